#!/usr/bin/env python3
"""A fax job file (".fxj") as a peer of the program writes it, from a JSON
description, so the program's job files can be compared with it byte for byte.

  header, 128 bytes: "FXJ0", u8 Status, String[20] JobName, String[40] Sender,
    double SendTime, u8 RecipientCount, u8 NextRecipient, i32 CoverOffset,
    i32 FaxOffset, zeros up to 128
  one record of 256 bytes per recipient: u8 Status, u8 Index, double SendTime,
    u8 Attempts, i16 LastError, String[50] PhoneNumber, String[100] HeaderLine,
    String[30] HeaderRecipient, String[30] HeaderTitle, zeros up to 256
  the cover text (when the cover file exists), then the whole fax image file

(String[n]: a length byte and n Windows-1252 bytes, unused ones zero;
little-endian; double: days since 1899-12-30)

A new job's header holds the first recipient's time; a recipient added later
with an earlier time becomes the header's time and next recipient.

  fax_jobs.py expect DESCRIPTION.json OUT

  {"job_name": "", "sender": "...", "cover": "path or empty", "image": "path",
   "recipients": [{"number": "...", "header": "...", "recipient": "...",
                   "title": "", "send_time": 46369.5}, ...]}
"""
import json
import os
import struct
import sys


def short_string(value, size):
    data = value.encode("cp1252")[:size]
    return bytes([len(data)]) + data + bytes(size - len(data))


def record(index, r):
    out = struct.pack("<BBdBh", 0, index, r["send_time"], 0, 0)
    out += short_string(r["number"], 50) + short_string(r["header"], 100)
    out += short_string(r["recipient"], 30) + short_string(r.get("title", ""), 30)
    assert len(out) == 227
    return out + bytes(256 - len(out))


def job(desc):
    recipients = desc["recipients"]
    cover_name = desc.get("cover", "")
    cover = b""
    has_cover = bool(cover_name) and os.path.isfile(cover_name)
    if has_cover:
        cover = open(cover_name, "rb").read()
    image = open(desc["image"], "rb").read()
    send_time, next_recipient = recipients[0]["send_time"], 0
    for i, r in enumerate(recipients[1:], start=1):
        if r["send_time"] < send_time:
            send_time, next_recipient = r["send_time"], i
    records_end = 128 + 256 * len(recipients)
    header = b"FXJ0" + bytes([0]) + short_string(desc.get("job_name", ""), 20)
    header += short_string(desc["sender"], 40)
    header += struct.pack("<dBBii", send_time, len(recipients), next_recipient,
                          records_end if has_cover else 0, records_end + len(cover))
    assert len(header) == 85
    header += bytes(128 - len(header))
    return header + b"".join(record(i, r) for i, r in enumerate(recipients)) + cover + image


if __name__ == "__main__":
    if sys.argv[1] != "expect":
        sys.exit("unknown mode " + sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        description = json.load(f)
    with open(sys.argv[3], "wb") as out:
        out.write(job(description))

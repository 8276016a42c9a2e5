#!/usr/bin/env python3
"""The fax log ("fax.log"), received-fax log ("rfax.log") and fax report (".rsd")
as a peer of the program writes and reads them. Little-endian, no header:

  fax log   text Sender, FaxNumber, Recipient, FaxFile, Cover, Header,
            int16 Result + 2 bytes, double SentAt
  received  text Sender, FaxFile, double ReceivedAt
  report    text Sender, FaxNumber, Recipient, FaxFile, Cover, Header,
            int32 Pages, double ReportedAt, uint32 Result (16-bit code, no sign)

(text: int32 n, then n Windows-1252 bytes; double: days since 1899-12-30)

  fax_logs.py batch FOLDER PREFIX   the three completions of the test batch:
                                    PREFIX + "fax.log" and PREFIX + ".rsd"
  fax_logs.py damaged PREFIX        logs whose result bytes 2-3 are not zero,
                                    each file ending in a cut record
  fax_logs.py read-log PATH         one line per record: the fields joined by |
  fax_logs.py expect JSON PREFIX    PREFIX + "fax.log" and PREFIX + ".rsd" holding
                                    the completions of a JSON list of objects with
                                    sender, number, recipient, fax, cover, header,
                                    result, sent_at, pages, reported_at
"""
import struct
import sys


def text(value):
    data = value.encode("cp1252")
    return struct.pack("<i", len(data)) + data


def log_record(sender, number, recipient, fax, cover, header, result, sent_at, high=0):
    return (text(sender) + text(number) + text(recipient) + text(fax) + text(cover) + text(header)
            + struct.pack("<hH", result, high) + struct.pack("<d", sent_at))


def report_record(sender, number, recipient, fax, cover, header, pages, reported_at, result):
    return (text(sender) + text(number) + text(recipient) + text(fax) + text(cover) + text(header)
            + struct.pack("<i", pages) + struct.pack("<d", reported_at) + struct.pack("<I", result & 0xFFFF))


def recu_record(sender, fax, received_at):
    return text(sender) + text(fax) + struct.pack("<d", received_at)


# (job sender, number, recipient, header, result, sent at, pages, reported at, cover)
BATCH = [
    ("Clients", "0144556677", "Anne Dupr\u00e9", "ACME fax 0100 tel :0101", 0, 46369.5, 2, 46369.52, "/covers/clients.txt"),
    ("Clients", "0155667788", "Bob Stone", "ACME fax 0100 tel :0101", -8050, 46369.5, 0, 46369.53, "/covers/clients.txt"),
    ("Suppliers", "0166778899", "Carl \u00d6st", "", -6005, 46369.25, 2, 46369.54, ""),
]


def batch(folder, prefix):
    fax = folder + "/F_12_13_26 14_05.fxi"
    with open(prefix + "fax.log", "wb") as out:
        for sender, number, recipient, header, result, sent_at, pages, reported_at, cover in BATCH:
            out.write(log_record(sender, number, recipient, fax, cover, header, result, sent_at))
    with open(prefix + ".rsd", "wb") as out:
        for sender, number, recipient, header, result, sent_at, pages, reported_at, cover in BATCH:
            out.write(report_record(sender, number, recipient, fax, cover, header, pages, reported_at, result))


def damaged(prefix):
    with open(prefix + "fax.log", "wb") as out:
        out.write(log_record("S", "1", "R", "/f.fxi", "", "H", -8050, 46000.0, high=0xBEEF))
        out.write(log_record("S2", "2", "R2", "/g.fxi", "c", "H2", 0, 46001.0, high=0xFFFF))
        out.write(log_record("cut", "3", "R3", "/h.fxi", "", "", 0, 46002.0)[:-5])
    with open(prefix + ".rsd", "wb") as out:
        out.write(report_record("S", "1", "R", "/f.fxi", "", "H", 3, 46000.5, -8050))
        out.write(report_record("cut", "1", "R", "/f.fxi", "", "H", 3, 46000.5, 0)[:-2])
    with open(prefix + "rfax.log", "wb") as out:
        out.write(recu_record("+33 1 44 55", "/in/FAX00001.fxi", 46000.75))
        out.write(recu_record("cut", "/in/FAX00002.fxi", 46000.8)[:3])


def expect(description, prefix):
    import json
    with open(description, encoding="utf-8") as f:
        done = json.load(f)
    with open(prefix + "fax.log", "wb") as out:
        for d in done:
            out.write(log_record(d["sender"], d["number"], d["recipient"], d["fax"], d["cover"], d["header"],
                                 d["result"], d["sent_at"]))
    with open(prefix + ".rsd", "wb") as out:
        for d in done:
            out.write(report_record(d["sender"], d["number"], d["recipient"], d["fax"], d["cover"], d["header"],
                                    d["pages"], d["reported_at"], d["result"]))


def read_log(path):
    data = open(path, "rb").read()
    pos = 0

    def take_text():
        nonlocal pos
        (n,) = struct.unpack_from("<i", data, pos)
        pos += 4
        value = data[pos:pos + n].decode("cp1252")
        pos += n
        return value

    while pos < len(data):
        fields = [take_text() for _ in range(6)]
        (result,) = struct.unpack_from("<h", data, pos)
        pos += 4
        (sent_at,) = struct.unpack_from("<d", data, pos)
        pos += 8
        print("|".join(fields + [str(result), repr(sent_at)]))


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "batch":
        batch(sys.argv[2], sys.argv[3])
    elif mode == "damaged":
        damaged(sys.argv[2])
    elif mode == "read-log":
        read_log(sys.argv[2])
    elif mode == "expect":
        expect(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown mode " + mode)

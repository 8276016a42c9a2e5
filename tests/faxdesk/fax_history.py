#!/usr/bin/env python3
"""The sent-fax history file (".fax") as a peer of the program writes and reads it.

Each record, little-endian, no header:
  date   int32 n, n bytes          (Windows-1252 text)
  time   int32 n, n bytes
  count  int32 m
  m contact indexes, int32 each
  file   int32 n, n bytes

  fax_history.py write PATH   writes the fixture records below
  fax_history.py read PATH    prints one line per record: date|time|i,j,...|file
"""
import struct
import sys

FIXTURE = [
    ("12 13 26", "14 05", [0, 2, 0], "/books/F_12_13_26 14_05.fxi"),
    ("01 02 27", "09 30", [], "/books/d\u00e9but.fxi"),
    ("01 02 27", "23 59", [3], ""),
]


def text(value):
    data = value.encode("cp1252")
    return struct.pack("<i", len(data)) + data


def write(path):
    with open(path, "wb") as out:
        for date, time, recipients, fax_file in FIXTURE:
            out.write(text(date) + text(time))
            out.write(struct.pack("<i%di" % len(recipients), len(recipients), *recipients))
            out.write(text(fax_file))


def read(path):
    data = open(path, "rb").read()
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values

    def read_text():
        nonlocal pos
        (n,) = take("<i")
        value = data[pos:pos + n].decode("cp1252")
        if len(data) - pos < n:
            raise ValueError("cut text")
        pos += n
        return value

    while pos < len(data):
        date, time = read_text(), read_text()
        (m,) = take("<i")
        recipients = take("<%di" % m)
        fax_file = read_text()
        print("%s|%s|%s|%s" % (date, time, ",".join(str(r) for r in recipients), fax_file))


if __name__ == "__main__":
    {"write": write, "read": read}[sys.argv[1]](sys.argv[2])

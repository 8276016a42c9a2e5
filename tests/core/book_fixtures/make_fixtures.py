#!/usr/bin/env python3
"""Writes the byte-exact fixtures of the phone book files, field by field from
their layouts, with Python's struct (independent of the C++ writers).

Run from this folder: python3 make_fixtures.py"""
import struct

HEADER = b"Vellichorum 1.0 written by the Vellichorum developers - https://vellichorum.example"


def i32(v):
    return struct.pack("<i", v)


def text(b):
    return i32(len(b)) + b


def indexes(values):
    return i32(len(values)) + b"".join(i32(v) for v in values)


# Contact 0: every text set, in record order 0..56 (children are 46..55, spouse 56).
HIGH = bytes(range(0x80, 0x100))
fields = [b"F%02d" % n for n in range(57)]
fields[0] = b"Ana"
fields[1] = b"L\xe9a"                       # e acute in Windows-1252
fields[4] = b"1 rue Haute\r\nB\xe2t 2"       # CR LF inside a multi-line field
fields[16] = b"13/12/1990"                  # birthday
fields[23] = b"Comment " + HIGH             # every byte 0x80..0xFF
fields[56] = b"Spouse"
STORAGE = list(range(46)) + [56] + list(range(46, 56))


def record(texts, locked, category):
    return b"".join(text(texts[n]) for n in STORAGE) + bytes([locked, category])


kxd = bytes([0]) + text(HEADER)
kxd += record(fields, 1, 3)
kxd += record([b""] * 57, 0, 0)             # a contact whose texts are all empty

mlt = i32(1)
mlt += text(b"Friends") + text(b"Close friends") + indexes([1, 0])
mlt += text(b"me@example.org") + text(b"reply@example.org") + text(b"text/html")

flf = i32(2)
flf += text(b"Office") + text(b"") + indexes([0]) + text(b"ACME \xa9") + text(b"/home/u/cover.txt")
flf += text(b"Nobody") + text(b"no members") + indexes([]) + text(b"") + text(b"")

fax = text(b"13/12/2026") + text(b"14:05:09") + indexes([0, 1]) + text(b"/home/u/F_12_13_26 14_05.fxi")
fax += text(b"14/12/2026") + text(b"09:00:00") + indexes([1]) + text(b"/home/u/b.fxi")

sdm = text(b"13/12/2026") + text(b"14:05:09") + text(b"Hello \xe9t\xe9")
sdm += i32(2) + text(b"x.txt") + text(b"y.doc")
sdm += indexes([0, 1, 0]) + text(b"<p>line 1</p>\r\n<p>line 2</p>")
sdm += text(b"14/12/2026") + text(b"10:00:00") + text(b"Empty")
sdm += i32(0) + indexes([1]) + i32(-2)      # an empty document is stored with length -2

for name, data in (("sample.kxd", kxd), ("sample.mlt", mlt), ("sample.flf", flf),
                   ("sample.fax", fax), ("sample.sdm", sdm)):
    with open(name, "wb") as f:
        f.write(data)
    print(name, len(data))

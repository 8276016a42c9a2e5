#!/usr/bin/env python3
"""Draws the eight default category icons (16x16 PNG) and writes them as the
image list file files/VellichorumImageList.def (layout in core/ImageList.h).

Run once from the repository root: python3 tools/make_default_icons.py
Only the standard library is used."""
import math
import struct
import sys
import zlib

SIZE = 16
SUB = 4  # samples per pixel side


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def both(f, g):
    return lambda x, y: f(x, y) and g(x, y)


def minus(f, g):
    return lambda x, y: f(x, y) and not g(x, y)


def render(layers):
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for shape, (cr, cg, cb) in layers:
                hits = sum(shape(px + (i + 0.5) / SUB, py + (j + 0.5) / SUB)
                           for i in range(SUB) for j in range(SUB))
                cov = hits / (SUB * SUB)
                if cov == 0:
                    continue
                # "over" compositing, straight alpha
                na = cov + a * (1 - cov)
                r = (cr * cov + r * a * (1 - cov)) / na
                g = (cg * cov + g * a * (1 - cov)) / na
                b = (cb * cov + b * a * (1 - cov)) / na
                a = na
            row.append((round(r), round(g), round(b), round(a * 255)))
        pixels.append(row)
    return pixels


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icons():
    grey, dark = (150, 156, 166), (90, 96, 106)
    yield [(ring(8, 8, 6.5, 1.6), grey)]                                   # None
    yield [(circle(8, 5.2, 3.2), (66, 133, 214)),                          # Personal
           (both(circle(8, 16.5, 7), rect(0, 9.2, 16, 15)), (46, 104, 180))]
    yield [(triangle((1, 8), (8, 1.5), (15, 8)), (212, 72, 58)),           # Family
           (rect(3, 7.5, 13, 14.5), (240, 196, 120)),
           (rect(6.8, 10, 9.2, 14.5), (150, 90, 50))]
    yield [(minus(rounded(5, 2.5, 11, 6, 1.2), rect(6.5, 4, 9.5, 6)), (110, 70, 40)),  # Business
           (rounded(1.5, 5, 14.5, 14, 1.5), (160, 105, 60)),
           (rect(1.5, 8.5, 14.5, 9.3), (120, 76, 42)),
           (rect(7, 7.8, 9, 10), (230, 200, 120))]
    yield [(rounded(1.5, 1.5, 14.5, 14.5, 2.5), (214, 48, 49)),             # Emergency
           (rect(6.5, 3.5, 9.5, 12.5), (255, 255, 255)),
           (rect(3.5, 6.5, 12.5, 9.5), (255, 255, 255))]
    globe = circle(8, 8, 6.8)
    yield [(globe, (52, 152, 219)),                                         # Web
           (both(globe, lambda x, y: abs(y - 8) < 0.55), (225, 240, 250)),
           (both(globe, lambda x, y: abs((x - 8) ** 2 / 9 + (y - 8) ** 2 / 46.24 - 1) < 0.16), (225, 240, 250)),
           (both(globe, lambda x, y: abs(x - 8) < 0.55), (225, 240, 250)),
           (ring(8, 8, 6.8, 0.9), (30, 100, 160))]
    wave = lambda x, y: 2.5 + 0.9 * math.sin((x - 3) * 0.8) <= y <= 9 + 0.9 * math.sin((x - 3) * 0.8)
    yield [(rect(2, 1.5, 3.3, 15), dark),                                   # International
           (both(rect(3.3, 0, 14.5, 16), wave), (46, 170, 98)),
           (both(both(rect(3.3, 0, 14.5, 16), wave), lambda x, y: 7.2 <= x <= 10.2), (245, 245, 245))]
    building = [(rect(2.5, 2, 10, 15), (120, 130, 145)),                    # Companies
                (rect(10, 6, 14, 15), (95, 104, 118))]
    for wx in (4, 7.3):
        for wy in (4, 7, 10):
            building.append((rect(wx, wy, wx + 1.5, wy + 1.5), (250, 220, 120)))
    building.append((rect(11.3, 8, 12.7, 9.5), (250, 220, 120)))
    building.append((rect(11.3, 11, 12.7, 12.5), (250, 220, 120)))
    building.append((rect(5.3, 12.5, 7.2, 15), (70, 76, 86)))
    yield building


def main(path="files/VellichorumImageList.def"):
    blobs = [png(render(layers)) for layers in icons()]
    data = b"VLIL" + struct.pack("<iiii", 1, SIZE, SIZE, len(blobs))
    for blob in blobs:
        data += struct.pack("<i", len(blob)) + blob
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path}: {len(blobs)} icons, {len(data)} bytes")


if __name__ == "__main__":
    main(*sys.argv[1:])

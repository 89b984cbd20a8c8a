#!/usr/bin/env python3
"""Counts the strongly coloured pixels (channels apart by more than 80) of a
rectangle of an 8-bit RGB or RGBA PNG: a colour emoji sprite has many, a
missing-glyph box or grey text has none. Usage: png_colourful.py FILE X0 Y0 X1 Y1"""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        size, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if depth != 8 or kind not in (2, 6):
                sys.exit("only 8-bit RGB or RGBA")
        elif tag == b"IDAT":
            idat += body
        pos += 12 + size
    bpp = 3 if kind == 2 else 4
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return rows, bpp


rows, bpp = pixels(sys.argv[1])
x0, y0, x1, y1 = map(int, sys.argv[2:6])
count = 0
for y in range(y0, y1):
    for x in range(x0, x1):
        px = rows[y][x * bpp:x * bpp + 3]
        count += max(px) - min(px) > 80
print(count)

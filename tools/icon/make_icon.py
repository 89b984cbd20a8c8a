#!/usr/bin/env python3
"""Draws the program's window icon, a disc in the launcher's colours with a
tail that makes it a Q, and writes it as an RGBA PNG:

    make_icon.py OUT.png [SIZE]    (SIZE pixels square, 128 by default)

Only the standard library: each pixel is the coverage of 4 x 4 samples.
"""
import math
import os
import struct
import sys
import zlib

BACKGROUND = (16, 20, 34)
RING = (46, 125, 255)
HUB = (56, 225, 230)
TAIL = (46, 125, 255)


def inside_rounded_square(x, y, radius):
    """(x, y) in the unit square with corners rounded by `radius`."""
    cx = min(max(x, radius), 1.0 - radius)
    cy = min(max(y, radius), 1.0 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def paint(x, y):
    """The colour at (x, y) in the unit square, or None outside the icon."""
    if not inside_rounded_square(x, y, 0.2):
        return None
    dx, dy = x - 0.47, y - 0.47
    r = math.hypot(dx, dy)
    # The tail: a bar from the ring's lower right outwards.
    t = (dx + dy) / math.sqrt(2.0)
    across = abs(dx - dy) / math.sqrt(2.0)
    if 0.22 <= t <= 0.46 and across <= 0.055:
        return TAIL
    if 0.25 <= r <= 0.36:
        return RING
    if r <= 0.08:
        return HUB
    return BACKGROUND


def render(size):
    rows = []
    n = 4
    for py in range(size):
        row = bytearray([0])  # filter byte: none
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    c = paint((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c is None:
                        continue
                    hits += 1
                    for i in range(3):
                        acc[i] += c[i]
            if hits:
                row += bytes(int(acc[i] / hits + 0.5) for i in range(3))
                row.append(int(255 * hits / (n * n) + 0.5))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 128
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(render(size), 9))
    png += chunk(b"IEND", b"")
    with open(out + ".tmp", "wb") as f:
        f.write(png)
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()

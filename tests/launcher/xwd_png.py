"""Turns an X window dump (xwd, TrueColor, 24 or 32 bits a pixel) into a PNG, and counts
pixels of given colours in a rectangle, for the launcher's window runs.

    xwd_png.py DUMP.xwd OUT.png [--count R,G,B[,X0,Y0,X1,Y1]]...

Prints "R,G,B: N" for each --count (N pixels of exactly that colour). OUT.png "-"
writes no picture (only the counts).
"""
import struct
import sys
import zlib


def read_xwd(path):
    return parse_xwd(open(path, "rb").read())


def parse_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, depth, width, height = fields[0], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    step = bits_per_pixel // 8
    if step not in (3, 4) or depth < 24 or any(m not in (0xFF, 0xFF00, 0xFF0000) for m in masks):
        raise SystemExit("only 8-bit channels in 24/32-bit pixels: depth %d, %d bits per pixel" % (depth, bits_per_pixel))
    # The byte of each channel within a pixel.
    at = [(m.bit_length() - 8) // 8 for m in masks]
    if byte_order != 0:
        at = [step - 1 - a for a in at]
    start = header_size + 12 * ncolors
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + step * width]
        row = bytearray(3 * width)
        for channel in range(3):
            row[channel::3] = line[at[channel]::step]
        rows.append(bytes(row))
    return width, height, rows


def box_planes(rows, width, height, box):
    """The box's red, green and blue bytes, each a plane of one byte a pixel."""
    x0, x1 = max(0, box[0]), min(width, box[2])
    part = b"".join(rows[y][3 * x0:3 * x1] for y in range(max(0, box[1]), min(height, box[3])))
    return part[0::3], part[1::3], part[2::3]


# Byte tables for bytes.translate: any byte but 0 becomes 1; one value becomes 1, the rest 0.
NONZERO = bytes([0] + [1] * 255)


def _equal_to(value):
    return bytes(1 if b == value else 0 for b in range(256))


def count(rows, width, height, colour, box):
    """Pixels of box that have exactly colour. Each channel's plane becomes 1
    where it matches and 0 elsewhere; the planes, read as integers, are
    and-ed, so the set bits are the matching pixels (all of it in C: a loop
    over the pixels in Python took a quarter of a second a window dump)."""
    mask = None
    for plane, value in zip(box_planes(rows, width, height, box), colour):
        bits = int.from_bytes(plane.translate(_equal_to(value)), "little")
        mask = bits if mask is None else mask & bits
    return mask.bit_count()


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    width, height, rows = read_xwd(args[0])
    if args[1] != "-":
        write_png(args[1], width, height, rows)
    rest = args[2:]
    while rest:
        if rest[0] != "--count" or len(rest) < 2:
            raise SystemExit(__doc__)
        v = [int(x) for x in rest[1].split(",")]
        colour, box = bytes(v[:3]), (v[3:] if len(v) == 7 else [0, 0, width, height])
        n = count(rows, width, height, colour, box)
        print("%s: %d" % (rest[1], n))
        rest = rest[2:]


if __name__ == "__main__":
    main()

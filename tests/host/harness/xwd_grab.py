"""Reads an X server's screen file (XWD, 32 bits a pixel) as the windowed
product tests grab it."""
import struct


def load(path):
    """(width, height, pixel) where pixel(x, y) is the 0xRRGGBB colour there."""
    grab = open(path, "rb").read()
    head = struct.unpack(">25I", grab[:100])
    start = head[0] + head[19] * 12
    width, height, pitch = head[4], head[5], head[12]

    def pixel(x, y):
        o = start + y * pitch + x * 4
        return struct.unpack("<I", grab[o:o + 4])[0] & 0xFFFFFF

    return width, height, pixel

#!/usr/bin/env python3
"""Whether a grab of the X screen shows the demo's picture: the one lit area
of the screen is the harness's 320 x 240 picture scaled up (4:3), and where
the harness's picture is flat (5 x 5 pixels alike, away from the X server's
cursor, the status row and the movie, which change as the demo runs) the
grab has its colour within a tolerance.

  windowed_match.py GRAB.xwd HARNESS.png TOLERANCE

Exit 0 when it matches, 1 with the reason when it does not (a grab taken
before the first picture, during the 24-bit start or while the window is
still being laid out differs: the caller grabs again).
"""
import struct
import sys
import zlib

import xwd_grab


def read_png(path):
    data = open(path, "rb").read()
    at, idat = 8, b""
    while at < len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, _, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    bpp = 4 if colour == 6 else 3
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width * bpp)
    stride = width * bpp
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def match(grab, harness_png, tolerance):
    pw, ph, pbpp, picture = read_png(harness_png)
    if (pw, ph) != (320, 240):
        return "the harness's picture is %dx%d" % (pw, ph)
    w, h, screen = xwd_grab.load(grab)

    def display(x, y):
        return tuple(picture[y][x * pbpp:x * pbpp + 3])

    lit = [(x, y) for y in range(0, h, 2) for x in range(0, w, 2) if screen(x, y)]
    if not lit:
        return "nothing on the screen"
    left, top = min(x for x, _ in lit), min(y for _, y in lit)
    right, bottom = max(x for x, _ in lit) + 2, max(y for _, y in lit) + 2
    scale = (right - left) / 320.0
    if abs((bottom - top) / 240.0 - scale) >= 0.05:
        return "the lit area %s is not 4:3" % ((left, top, right, bottom),)
    checked = wrong = 0
    first = []
    for y in range(2, 238, 3):
        for x in range(2, 318, 3):
            c = display(x, y)
            if any(display(x + dx, y + dy) != c for dx in range(-2, 3) for dy in range(-2, 3)):
                continue  # edges are filtered, and the renderers place them a pixel apart
            sx, sy = left + int((x + 0.5) * scale), top + int((y + 0.5) * scale)
            if abs(sx - w // 2) < 32 and abs(sy - h // 2) < 32:
                continue  # the X server's cursor
            if y >= 222 or (256 <= x < 304 and 152 <= y < 184):
                continue  # the status row and the movie (DEMO_STATUS_Y, DEMO_MOVIE_*)
            got = screen(sx, sy)
            checked += 1
            if any(abs(((got >> s) & 255) - v) > tolerance for s, v in zip((16, 8, 0), c)):
                wrong += 1
                if len(first) < 5:
                    first.append("(%d, %d) at (%d, %d): %06x, not %s" % (x, y, sx, sy, got, c))
    if checked <= 2000 or wrong:
        return "%d points checked, %d differ %s" % (checked, wrong, "; ".join(first))
    print("%d points checked, none differ" % checked)
    return None


if __name__ == "__main__":
    reason = match(sys.argv[1], sys.argv[2], int(sys.argv[3]))
    if reason:
        print(reason)
    sys.exit(1 if reason else 0)

"""Pictures as the macroblock decoder's run-length input.

A 16 x 16 macroblock is six 8 x 8 blocks in the order the decoder takes
them: Cr and Cb (each sampled once per 2 x 2 pixels), then the luminance
blocks Y1 (top left), Y2 (top right), Y3 (bottom left), Y4 (bottom right).
Each block is the 2-D DCT of its signed values (JPEG's scaling, so a flat
block of value v has DC coefficient 8 v), quantised and written as
    DC halfword:  quant scale << 10 | DC / table[0]           (10-bit signed)
    AC halfwords: zeros skipped << 10 | AC * 8 / (table[k] * quant scale)
in zigzag order, ended by FE00h. The decoder multiplies back, runs the
inverse DCT and turns YCbCr into RGB (R = Y + 1.402 Cr,
G = Y - 0.3437 Cb - 0.7143 Cr, B = Y + 1.772 Cb, plus 128).
"""

import math

# Scan position of each coefficient in natural (row-major) order.
ZIGZAG = (
    0, 1, 5, 6, 14, 15, 27, 28,
    2, 4, 7, 13, 16, 26, 29, 42,
    3, 8, 12, 17, 25, 30, 41, 43,
    9, 11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54,
    20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
)
END = 0xFE00

# One flat table for luminance and colour: DC in steps of 2 (a mean of
# -128..127 fits the 10-bit field), AC in steps of 2 * scale / 8.
QUANT_TABLE = bytes([2] * 64)
AC_SCALE = 6

# The inverse DCT's matrix as the decoder's set-scale command takes it, 15
# fractional bits rounded down: row k holds c(k) cos((2x + 1) k pi / 16),
# c(0) = sqrt(1/2), c(k) = 1.
SCALE_TABLE = tuple(
    math.floor((math.sqrt(0.5) if k == 0 else 1.0) * math.cos((2 * x + 1) * k * math.pi / 16) * 0x8000) & 0xFFFF
    for k in range(8) for x in range(8))

_COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]


def rgb_to_ycbcr(r, g, b):
    """Signed luminance (0..255 less 128) and colour differences."""
    y = 0.299 * r + 0.587 * g + 0.114 * b - 128
    cb = -0.168736 * r - 0.331264 * g + 0.5 * b
    cr = 0.5 * r - 0.418688 * g - 0.081312 * b
    return y, cb, cr


def ycbcr_to_rgb(y, cb, cr):
    """The decoder's conversion, unsigned and saturated."""
    def sat(v):
        return max(0, min(255, int(round(v)) + 128))
    return sat(y + 1.402 * cr), sat(y - 0.3437 * cb - 0.7143 * cr), sat(y + 1.772 * cb)


def fdct(block):
    """64 coefficients in natural order (row = vertical frequency)."""
    out = [0.0] * 64
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(8):
                cy = _COS[v][y]
                row = block[y * 8:(y + 1) * 8]
                for x in range(8):
                    s += row[x] * _COS[u][x] * cy
            cu = math.sqrt(0.5) if u == 0 else 1.0
            cv = math.sqrt(0.5) if v == 0 else 1.0
            out[v * 8 + u] = 0.25 * cu * cv * s
    return out


def encode_block(block):
    """The run-length halfwords of one 8 x 8 block of signed values."""
    coeffs = fdct(block)
    scan = [0.0] * 64
    for k in range(64):
        scan[ZIGZAG[k]] = coeffs[k]
    dc = max(-512, min(511, int(round(scan[0] / QUANT_TABLE[0]))))
    scale = AC_SCALE
    while True:
        levels = [int(round(scan[i] * 8 / (QUANT_TABLE[i] * scale))) for i in range(1, 64)]
        if all(-512 <= a <= 511 for a in levels) or scale == 63:
            break
        scale += 1
    out = [scale << 10 | (dc & 0x3FF)]
    run = 0
    for a in levels:
        if a == 0:
            run += 1
            continue
        a = max(-512, min(511, a))
        out.append(run << 10 | (a & 0x3FF))
        run = 0
    out.append(END)
    return out


def encode_macroblock(pixels, width, mx, my):
    """Cr, Cb, Y1..Y4 of the macroblock whose top-left pixel is (mx, my);
    pixels are (r, g, b) tuples, row by row, `width` to a row."""
    ys, cbs, crs = {}, {}, {}
    for y in range(16):
        for x in range(16):
            ys[x, y], cbs[x, y], crs[x, y] = rgb_to_ycbcr(*pixels[(my + y) * width + mx + x])

    def chroma(plane):
        return [sum(plane[2 * x + dx, 2 * y + dy] for dx in (0, 1) for dy in (0, 1)) / 4
                for y in range(8) for x in range(8)]

    def luma(ox, oy):
        return [ys[ox + x, oy + y] for y in range(8) for x in range(8)]

    out = []
    for block in (chroma(crs), chroma(cbs), luma(0, 0), luma(8, 0), luma(0, 8), luma(8, 8)):
        out += encode_block(block)
    return out


def macroblock_order(width, height):
    """Top-left corners, column by column as the console's movies store them."""
    return [(mx, my) for mx in range(0, width, 16) for my in range(0, height, 16)]


def encode_picture(pixels, width, height):
    """The halfwords of a whole picture, padded with FE00h to whole 32-word
    transfer blocks."""
    out = []
    for mx, my in macroblock_order(width, height):
        out += encode_macroblock(pixels, width, mx, my)
    while len(out) % 64:
        out.append(END)
    return out

"""The macroblock encoder: blocks whose coefficients are known by hand, the
stream layout, and a picture back through the decoder's arithmetic (from the
format's description, in floating point)."""

import math
import unittest

from democontent import mdec


def signed10(v):
    return v - 1024 if v & 0x200 else v & 0x3FF


def decode_block(halfwords, at):
    """Coefficients (natural order) of the block at `at`; the next position."""
    zagzig = [0] * 64
    for natural, scan in enumerate(mdec.ZIGZAG):
        zagzig[scan] = natural
    coeffs = [0.0] * 64
    first = halfwords[at]
    scale = first >> 10
    coeffs[0] = signed10(first & 0x3FF) * mdec.QUANT_TABLE[0]
    k, at = 0, at + 1
    while halfwords[at] != mdec.END:
        n = halfwords[at]
        k += (n >> 10) + 1
        coeffs[zagzig[k]] = signed10(n & 0x3FF) * mdec.QUANT_TABLE[k] * scale / 8.0
        at += 1
    return coeffs, at + 1


def idct(coeffs):
    out = []
    for y in range(8):
        for x in range(8):
            s = 0.0
            for v in range(8):
                for u in range(8):
                    cu = math.sqrt(0.5) if u == 0 else 1.0
                    cv = math.sqrt(0.5) if v == 0 else 1.0
                    s += cu * cv * coeffs[v * 8 + u] * math.cos((2 * x + 1) * u * math.pi / 16) * \
                        math.cos((2 * y + 1) * v * math.pi / 16)
            out.append(s / 4)
    return out


class BlockTest(unittest.TestCase):
    def test_coefficients_worked_by_hand(self):
        flat = mdec.encode_block([20.0] * 64)
        # DC = 8 x 20 = 160, in steps of table[0] = 2.
        self.assertEqual(flat, [mdec.AC_SCALE << 10 | 80, mdec.END])
        # One horizontal cosine cycle's first harmonic: natural index 1 is
        # scan position 1; one vertical is natural 8, scan position 2.
        across = [40 * math.cos((2 * x + 1) * math.pi / 16) for y in range(8) for x in range(8)]
        down = [40 * math.cos((2 * y + 1) * math.pi / 16) for y in range(8) for x in range(8)]
        # F(1, 0) = 1/4 x sqrt(1/2) x 8 rows x 40 x sum of cos^2 (4) = 4 sqrt(2) x 40.
        step = mdec.QUANT_TABLE[1] * mdec.AC_SCALE / 8.0
        level = int(round(4 * math.sqrt(2) * 40 / step))
        self.assertEqual(mdec.encode_block(across), [mdec.AC_SCALE << 10, level, mdec.END])
        self.assertEqual(mdec.encode_block(down), [mdec.AC_SCALE << 10, 1 << 10 | level, mdec.END])

    def test_strong_detail_raises_the_block_scale(self):
        edge = [127.0 if (x + y) % 2 else -128.0 for y in range(8) for x in range(8)]
        self.assertGreater(mdec.encode_block(edge)[0] >> 10, mdec.AC_SCALE)


class PictureTest(unittest.TestCase):
    def test_picture_decodes_to_its_colours(self):
        w, h = 32, 16
        pixels = [(8 * x, 255 - 15 * y, 128 + 3 * (x - y)) for y in range(h) for x in range(w)]
        stream = mdec.encode_picture(pixels, w, h)
        self.assertEqual(len(stream) % 64, 0)
        self.assertEqual(mdec.macroblock_order(32, 32), [(0, 0), (0, 16), (16, 0), (16, 16)])
        at, worst = 0, 0
        for mx, my in mdec.macroblock_order(w, h):
            blocks = []
            for _ in range(6):
                coeffs, at = decode_block(stream, at)
                blocks.append(idct(coeffs))
            cr, cb = blocks[0], blocks[1]
            for y in range(16):
                for x in range(16):
                    luma = blocks[2 + (y // 8) * 2 + x // 8][(y % 8) * 8 + x % 8]
                    c = (y // 2) * 8 + x // 2
                    got = mdec.ycbcr_to_rgb(luma, cb[c], cr[c])
                    want = pixels[(my + y) * w + mx + x]
                    worst = max(worst, max(abs(a - b) for a, b in zip(got, want)))
        self.assertTrue(all(v == mdec.END for v in stream[at:]))
        # Quantisation and the colour shared by each 2 x 2 pixels of the
        # gradients: within one 5-bit step.
        self.assertLessEqual(worst, 8)


if __name__ == "__main__":
    unittest.main()

"""SPU- and XA-ADPCM: the decoder against samples worked out by hand from
the format, and the encoder through that decoder."""

import math
import unittest

from democontent import adpcm


def sine(n, period, amplitude):
    return [int(round(amplitude * math.sin(2 * math.pi * i / period))) for i in range(n)]


def worst(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


class DecodeTest(unittest.TestCase):
    def test_units_worked_by_hand(self):
        cases = [
            # header, nibbles, history, samples: (t << (12 - shift)) + (old*f0 + older*f1 + 32) >> 6
            (0x00, [7, 8, 1], [0, 0], [28672, -32768, 4096]),
            (0x1C, [1, 0], [4096, 0], [1 + 3840, 3601]),  # filter 1 (60/64), shift 12
            (0x2C, [0], [1000, 2000], [(1000 * 115 - 2000 * 52 + 32) >> 6]),
            (0x0B, [7], [0, 0], [14]),  # shift 11
        ]
        for header, nibbles, history, want in cases:
            with self.subTest(header=header):
                self.assertEqual(adpcm.decode_unit(header, nibbles + [0] * (28 - len(nibbles)), list(history))[:len(want)],
                                 want)

    def test_xa_mono_unit_order_in_a_group(self):
        # Unit u's header is byte 4 + u; its j-th nibble is nibble (u & 1) of
        # byte 16 + 4 j + (u >> 1).
        group = bytearray(128)
        for u in range(8):
            group[4 + u] = 0x00  # shift 0, filter 0: samples are nibble << 12
        group[16 + 4 * 5 + 1] = 0x30  # unit 3, sample 5: nibble 3
        group[16 + 4 * 0 + 3] = 0x02  # unit 6, sample 0: nibble 2
        samples = adpcm.xa_decode_mono(bytes(group), [0, 0])
        self.assertEqual(samples[3 * 28 + 5], 3 << 12)
        self.assertEqual(samples[6 * 28 + 0], 2 << 12)
        self.assertEqual(sum(1 for s in samples if s), 2)


class SpuEncodeTest(unittest.TestCase):
    def test_looped_sample_repeats_seamlessly(self):
        wave = sine(112, 112, 26000)
        blocks = adpcm.spu_encode(wave, loop=True)
        self.assertEqual(len(blocks), 4 * 16)
        flags = [blocks[i + 1] for i in range(0, len(blocks), 16)]
        self.assertEqual(flags, [adpcm.LOOP_START, 0, 0, adpcm.LOOP_END | adpcm.LOOP_REPEAT])
        passes = adpcm.spu_decode(blocks * 3)
        self.assertLess(worst(passes[112:224], passes[224:]), 32)
        self.assertLess(worst(passes[112:224], wave), 300)

    def test_one_shot_ends_in_a_silent_loop(self):
        blocks = adpcm.spu_encode(sine(60, 30, 8000))
        self.assertEqual(len(blocks), 4 * 16)  # 60 samples in 3 blocks, then the silent one
        self.assertEqual(blocks[-16:], bytes((0, 7)) + bytes(14))


class XaEncodeTest(unittest.TestCase):
    def test_sector_decodes_to_its_samples_across_sectors(self):
        wave = sine(2 * adpcm.XA_MONO_SAMPLES, 37800 / 330.0, 8000)
        history = [0, 0]
        sectors = [adpcm.xa_encode_mono(wave[i:i + adpcm.XA_MONO_SAMPLES], history)
                   for i in (0, adpcm.XA_MONO_SAMPLES)]
        self.assertEqual([len(s) for s in sectors], [2304, 2304])
        for group in range(18):
            g = sectors[0][group * 128:(group + 1) * 128]
            self.assertEqual(g[0:4], g[4:8])
            self.assertEqual(g[12:16], g[8:12])
            self.assertTrue(all(h >> 4 < 4 for h in g[4:12]), "XA has four filters")
        decoded_history = [0, 0]
        decoded = adpcm.xa_decode_mono(sectors[0], decoded_history) + adpcm.xa_decode_mono(sectors[1], decoded_history)
        self.assertLess(worst(decoded, wave), 200)


if __name__ == "__main__":
    unittest.main()

import struct
import unittest
import zlib

from codegen import manifest as m

GOOD = ("F 80100000 E707D600\n"
        "R 80100000 00000020\n")
PROV = "# quelvaron overlay provenance hosted-v1\n"


def ranges_of(n, start=0x80100000):
    return "".join("R %08X 00000004\n" % (start + 8 * i) for i in range(n))


class Render(unittest.TestCase):
    def test_round_trip_and_records(self):
        data = bytes(range(64))
        fns = [m.Function(0x00100000, 0, ((0x80100000, 8), (0x80100010, 4))),
               m.Function(0x00100020, 0, ((0x80100020, 0x20),))]
        read = lambda s, n: data[(s & 0xFF):(s & 0xFF) + n]
        fns = [f._replace(crc=m.ranges_crc(f.ranges, read)) for f in fns]
        self.assertEqual(fns[0].crc, zlib.crc32(data[0:8] + data[0x10:0x14]))
        text = m.render(fns, m.SEGMENT_KUSEG)
        self.assertEqual(text.splitlines()[0], "S 00000000")
        self.assertEqual(len(text.splitlines()[-1]), 40)
        got = m.check(text)
        self.assertEqual((got.functions, got.segment, got.pair_id, got.provenance),
                         (tuple(fns), 0, m.pair_id(fns), 1))
        self.assertNotIn("P ", m.render(fns, m.SEGMENT_KUSEG, with_pair_id=False))
        self.assertNotEqual(m.pair_id(fns), m.pair_id(fns[:1]))


class LoaderRules(unittest.TestCase):
    def test_rejected_manifests(self):
        cases = [
            ("S after F", GOOD + "S 80000000\n"),
            ("two S lines", "S 80000000\nS 80000000\n" + GOOD),
            ("S not a segment base", "S 90000000\n" + GOOD),
            ("two P lines", "P 1\nP 2\n" + GOOD),
            ("R length 0", GOOD + "R 80100020 0\n"),
            ("17th range", "F 80100000 0\n" + ranges_of(17)),
            ("nine hex digits", "F 080100000 0\nR 80100000 4\n"),
            ("seventeen P digits", "P 00000000000000001\n" + GOOD),
            ("text after the last field", GOOD + "R 80100020 4 x\n"),
            ("entry outside its ranges", "F 80100040 0\nR 80100000 20\n"),
            ("two functions at one entry", GOOD + GOOD),
            ("same entry through KUSEG", GOOD + "F 00100000 0\nR 80100000 20\n"),
            ("entry not in the segment", "S 00000000\n" + GOOD),
            ("range start outside KSEG0 RAM", "F 80100000 0\nR 00100000 20\n"),
            ("range past 8 MiB", "F 807FFFF0 0\nR 807FFFF0 20\n"),
            ("overlapping ranges", "F 80100000 0\nR 80100000 10\nR 80100008 8\n"),
            ("misaligned entry", "F 80100002 0\nR 80100000 20\n"),
            ("line over 128 characters", GOOD + "#" + "x" * 128 + "\n"),
            ("not ASCII", GOOD + "# \u00e9\n"),
            ("no function", "P 1\n" + PROV),
        ]
        for what, text in cases:
            with self.subTest(what):
                with self.assertRaises(m.ManifestError):
                    m.check(text)

    def test_accepted_forms(self):
        self.assertEqual(len(m.check("R 80000000 4\n" + GOOD).functions), 1)  # R before any F
        self.assertEqual(m.check("  F\t80100000 e707d600\r\nR 80100000 20 \n").functions[0].crc, 0xE707D600)
        self.assertEqual(m.check("S A0000000\nF A0100000 0\nR 80100000 4\n").segment, 0xA0000000)

    def test_provenance(self):
        cases = [("", 0), (PROV, 1), ("# quelvaron overlay provenance orphan-v1\n", 2),
                 ("# quelvaron overlay provenance hosted-v2\n", -1),
                 ("# quelvaron overlay provenance hosted-v1 \n", -1), (PROV + PROV, -1)]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(m.check(GOOD + text).provenance, expected)


class DelaySlots(unittest.TestCase):
    def test_table(self):
        jr_ra, nop, beq, bltzl, regimm_odd, bc2f = 0x03E00008, 0, 0x10000002, 0x04020002, 0x04050002, 0x49000002
        cases = [
            ("slot inside", [nop, jr_ra, nop], ((0x80100000, 12),), True),
            ("slot past the range", [nop, jr_ra], ((0x80100000, 8),), False),
            ("slot in a second range", [jr_ra, nop], ((0x80100000, 4), (0x80100004, 4)), True),
            ("branch in a slot", [beq, jr_ra, nop], ((0x80100000, 12),), False),
            ("odd REGIMM form", [regimm_odd, nop], ((0x80100000, 8),), False),
            ("branch-likely REGIMM", [bltzl, nop], ((0x80100000, 8),), False),
            ("coprocessor branch", [bc2f, nop], ((0x80100000, 8),), False),
            ("no ranges", [nop], (), False),
            ("misaligned range", [nop, nop], ((0x80100002, 4),), False),
        ]
        for what, words, ranges, ok in cases:
            with self.subTest(what):
                data = struct.pack("<%dI" % len(words), *words)

                def word_at(phys):
                    off = phys - 0x100000
                    return struct.unpack_from("<I", data, off)[0] if 0 <= off < len(data) else 0

                self.assertEqual(m.delay_slots_inside(ranges, word_at), ok)


if __name__ == "__main__":
    unittest.main()

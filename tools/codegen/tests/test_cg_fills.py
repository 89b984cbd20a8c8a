"""What a direct callee's fills make its caller forget: the line indexes a
function may fill before it returns, and the caller's masks of them."""

import unittest

from codegen.cg_fills import BACK_TAKEN_LINE, back_line, clear_rows, own_lines, reach


class FilledLines(unittest.TestCase):
    def test_a_function_fills_its_own_lines_and_its_direct_callees_at_any_depth(self):
        own = {0xA: 1 << 1, 0xB: 1 << 2, 0xC: 1 << 3, 0xD: 0, 0xE: 1 << 5}
        calls = {
            0xA: {0xB, 0x99},  # 0x99: not bound directly (a call-out forgets everything)
            0xB: {0xC},
            0xC: {0xB},        # B and C call each other
            0xD: {0xD, 0xE},
        }
        got = reach(own, calls)
        self.assertEqual(got, {0xA: 0b1110, 0xB: 0b1100, 0xC: 0b1100, 0xD: 1 << 5, 0xE: 1 << 5})

    def test_the_caller_forgets_its_groups_in_the_lines_the_callee_fills(self):
        # (pc, tag word) per group; line index = tag word >> 2
        groups = [[(0x80010000, 0x000), (0x80010010, 0x004)],  # lines 0 and 1
                  [(0x80010020, 0x008)],                       # line 2
                  [(0x80011010, 0x004)]]                       # line 1 again, a cache's size on
        groups += [[(0x80010400 + 16 * k, 0x100 + 4 * k)] for k in range(64)]  # groups 4-67, lines 64-127
        rows = clear_rows(groups)
        self.assertEqual(own_lines(groups[:3]), 0b111)
        self.assertEqual(back_line(rows, 1 << 1), "    QV_BACK_FILLED(0x5ULL, 0x0ULL, 0x0ULL, 0x0ULL);\n")
        # group 67 (line 127) has its bit in the second word
        self.assertEqual(back_line(rows, 1 << 127), "    QV_BACK_FILLED(0x0ULL, 0x4ULL, 0x0ULL, 0x0ULL);\n")
        self.assertEqual(back_line(rows, 1 << 200), "    QV_BACK_FILLED(0x0ULL, 0x0ULL, 0x0ULL, 0x0ULL);\n")
        self.assertEqual(back_line(rows, 0), BACK_TAKEN_LINE)


if __name__ == "__main__":
    unittest.main()

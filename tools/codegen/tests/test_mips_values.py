import unittest

from codegen import mips_blocks as mb
from codegen import mips_values as mv
from codegen.tests.test_mips_blocks import BASE, addiu, branch, i_type, image, jalr, jr, jump, r_type

ZERO, AT, V0, V1, A0, A1, T0, T1, T4, S0, SP, RA = 0, 1, 2, 3, 4, 5, 8, 9, 12, 16, 29, 31
TABLE = BASE + 0x200


def lui(rt, value):
    return i_type(15, 0, rt, value >> 16)


def sltiu(rt, rs, imm):
    return i_type(11, rs, rt, imm)


def andi(rt, rs, imm):
    return i_type(12, rs, rt, imm)


def lw(rt, off, rs):
    return i_type(35, rs, rt, off)


def lbu(rt, off, rs):
    return i_type(36, rs, rt, off)


def sll(rd, rt, sa):
    return (rt << 16) | (rd << 11) | (sa << 6)


def addu(rd, rs, rt):
    return r_type(0x21, rs, rt, rd)


def sltu(rd, rs, rt):
    return r_type(0x2B, rs, rt, rd)


def beqz(rs, pc, target):
    return branch(4, rs, 0, pc, target)


def bnez(rs, pc, target):
    return branch(5, rs, 0, pc, target)


def table(count, first=0x100, step=8):
    """count words at TABLE holding the case labels first, first + step, ..."""
    return {TABLE - BASE + 4 * i: BASE + first + step * i for i in range(count)}


def cases(count, first=0x100, step=8):
    """A case label every step bytes from first: each returns (jr ra; nop)."""
    return {first + step * i: jr(RA) for i in range(count)}


def merged(*parts):
    out = {}
    for p in parts:
        out.update(p)
    return out


def analysed(words, entry=BASE):
    """The values of the function at entry after discovery (its tables' targets made blocks)."""
    data = image(words)
    fn = mb.discover(data, BASE, [entry]).functions[0]
    img = mb._Image(data, BASE)
    return fn, mv.analyse(entry, fn.blocks, img.at, img.word_at, img.contains)


JR_PC = BASE + 0x20


def switch(head):
    """A compiler's switch: head (0x00-0x0C) bounds the index in a0 and
    scales it; then the table's address, the sum, the load and jr; the
    default at 0x30."""
    return merged({
        0x10: lui(V1, TABLE),
        0x14: addiu(V1, V1, TABLE & 0xFFFF),
        0x18: addu(V1, V1, A0),
        0x1C: lw(V0, 0, V1),
        0x20: jr(V0),
        0x30: jr(RA),
    }, head)


BOUNDED = {0x00: sltiu(V0, A0, 5), 0x04: beqz(V0, BASE + 0x04, BASE + 0x30), 0x08: sll(A0, A0, 2)}


def labels(count):
    return tuple(BASE + 0x100 + 8 * i for i in range(count))


class JumpTables(unittest.TestCase):
    def test_bounded_switch_reads_exactly_its_table(self):
        words = merged(switch(BOUNDED), table(6), cases(6))  # the sixth word is no case of it
        fn, values = analysed(words)
        self.assertEqual(values.tables, {JR_PC: labels(5)})
        self.assertEqual(fn.tables, ((JR_PC, labels(5)),))
        self.assertEqual(values.table_spans, ((TABLE, 5),))
        starts = {b.start for b in fn.blocks}
        self.assertTrue(set(labels(5)) <= starts)
        self.assertNotIn(BASE + 0x128, starts)

    def test_index_forms(self):
        back = {0x100 + 8 * i: branch(4, 0, 0, BASE + 0x100 + 8 * i, BASE) for i in range(3)}
        variants = [
            # a byte reloaded each time round a loop back to the test, the
            # bound kept where the paths meet (the interpreter of a byte code)
            ("loop", merged({0x00: lbu(A0, 0, A1), 0x04: sltiu(T0, A0, 3), 0x08: beqz(T0, BASE + 0x08, BASE + 0x30),
                             0x0C: sll(A0, A0, 2)}, back), 3),
            # a mask bounds it with no test
            ("mask", {0x00: andi(A0, A0, 3), 0x04: sll(A0, A0, 2)}, 4),
            # the bound as "bound - 1 < index", taken to the default
            ("sltu reversed", {0x00: addiu(T0, ZERO, 5), 0x04: sltu(T1, T0, A0),
                               0x08: bnez(T1, BASE + 0x08, BASE + 0x30), 0x0C: sll(A0, A0, 2)}, 6),
            # a constant index (a loop's first round) tested as a variable one is
            ("constant", {0x00: addiu(A0, ZERO, 0), 0x04: sltiu(T0, A0, 4),
                          0x08: beqz(T0, BASE + 0x08, BASE + 0x30), 0x0C: sll(A0, A0, 2)}, 4),
        ]
        for name, head, count in variants:
            with self.subTest(name):
                _, values = analysed(merged(cases(8), switch(head), table(8)))
                self.assertEqual(values.tables, {JR_PC: labels(count)})

    def test_unbounded_or_outside_tables_are_not_read(self):
        outside = merged(switch(BOUNDED), {0x10: lui(V1, 0x80800000), 0x14: addiu(V1, V1, 0)})
        for name, words in (("no bound", switch({0x08: sll(A0, A0, 2)})), ("table outside the image", outside)):
            with self.subTest(name):
                fn, values = analysed(merged(words, table(5), cases(5)))
                self.assertEqual(values.tables, {})
                self.assertEqual(fn.tables, ())

    def test_a_table_of_data_is_dropped_not_refused(self):
        words = merged(switch(BOUNDED), table(5), cases(5))
        words[0x118] = 0x44000000  # the fourth label runs into a word the interpreter refuses
        fn = mb.discover(image(words), BASE, [BASE]).functions[0]
        self.assertEqual((fn.tables, fn.refused), ((), False))


class CodeAddresses(unittest.TestCase):
    def test_pairs_fed_to_register_calls_and_bounded_call_tables(self):
        words = {
            0x00: lui(T0, BASE + 0x100),
            0x04: addiu(T0, T0, 0x100),
            0x08: jalr(T0),
            0x10: lui(T1, BASE + 0x180),
            0x14: addiu(A0, T1, 0x180),            # an address handed on, not called here
            0x18: andi(S0, A0, 1),
            0x1C: sll(S0, S0, 2),
            0x20: lui(V1, TABLE),
            0x24: addiu(V1, V1, TABLE & 0xFFFF),
            0x28: addu(V1, V1, S0),
            0x2C: lw(T4, 0, V1),
            0x34: jalr(T4),
            0x3C: jr(RA),
            0x100: jr(RA), 0x180: jr(RA),
        }
        _, values = analysed(merged(words, cases(2, 0x140, 0x20), table(2, 0x140, 0x20)))
        self.assertEqual(values.pointers, (BASE + 0x100, BASE + 0x140, BASE + 0x160))
        self.assertEqual(values.addresses, (BASE + 0x100, BASE + 0x180, TABLE))

    def test_an_upper_half_kept_in_the_frame(self):
        # gcc keeps a function's upper half in a stack slot across a loop and
        # builds the address from the reloaded word; what runs between the
        # store and the reload decides whether the slot still holds it.
        nop = 0
        cases_ = (
            ("nothing between", 40, nop, True),
            ("a call between", 40, jump(3, BASE + 0x100), True),
            ("a call, the slot in the arguments' area", 8, jump(3, BASE + 0x100), False),
            ("a byte stored into the slot", 40, i_type(40, SP, ZERO, 41), False),
            ("sp moved", 40, addiu(SP, SP, -8), False),
        )
        for name, off, between, found in cases_:
            with self.subTest(name):
                words = {
                    0x00: lui(T0, BASE + 0x180), 0x04: i_type(43, SP, T0, off),
                    0x08: between, 0x0C: nop,
                    0x10: lw(V0, off, SP), 0x14: addiu(A0, V0, 0x180),
                    0x18: jr(RA), 0x100: jr(RA), 0x180: jr(RA),
                }
                _, values = analysed(words)
                self.assertEqual(BASE + 0x180 in values.addresses, found)


if __name__ == "__main__":
    unittest.main()

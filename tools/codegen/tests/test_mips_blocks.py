import struct
import unittest

from codegen import mips_blocks as mb
from codegen.tests import guest_tools as gt

BASE = 0x80100000
NOP = 0


def r_type(fn, rs=0, rt=0, rd=0):
    return (rs << 21) | (rt << 16) | (rd << 11) | fn


def i_type(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


def jump(op, target):
    return (op << 26) | ((target >> 2) & 0x03FFFFFF)


def branch(op, rs, rt, pc, target):
    return i_type(op, rs, rt, (target - pc - 4) >> 2)


def jr(rs):
    return r_type(8, rs=rs)


def jalr(rs, rd=31):
    return r_type(9, rs=rs, rd=rd)


def addiu(rt, rs, imm):
    return i_type(9, rs, rt, imm)


def image(words):
    """words: {offset: word}; gaps and the slot after the last word are NOPs."""
    size = max(words) + 8
    return b"".join(struct.pack("<I", words.get(off, NOP)) for off in range(0, size, 4))


def blocks_of(fn):
    return [(b.start - BASE, b.end - BASE, b.kind, tuple(s - BASE for s in b.successors)) for b in fn.blocks]


class Discovery(unittest.TestCase):
    def test_calls_branches_returns_and_indirect_ends(self):
        a = BASE
        data = image({
            0x00: addiu(29, 29, -8),
            0x04: branch(4, 4, 0, a + 0x04, a + 0x14),     # beqz a0 -> 0x14
            0x0C: jump(3, a + 0x40),                        # jal g
            0x14: r_type(0x21, 4, 5, 2),                    # addu v0,a0,a1
            0x18: jr(31),
            0x1C: addiu(29, 29, 8),
            0x40: jalr(25),                                 # g: indirect call, returns to 0x48
            0x48: branch(5, 2, 0, a + 0x48, a + 0x40),      # bnez v0 -> g (loop)
            0x50: jr(25),                                   # tail call through t9
        })
        prog = mb.discover(data, BASE, [BASE])
        self.assertEqual([f.entry for f in prog.functions], [BASE, BASE + 0x40])
        f, g = prog.functions
        self.assertEqual(blocks_of(f), [
            (0x00, 0x0C, "branch", (0x0C, 0x14)),
            (0x0C, 0x14, "call", (0x14,)),
            (0x14, 0x20, "return", ()),
        ])
        self.assertEqual(f.calls, ((BASE + 0x0C, BASE + 0x40),))
        self.assertEqual(f.returns, (BASE + 0x18,))
        self.assertEqual(blocks_of(g), [
            (0x40, 0x48, "indirect_call", (0x48,)),
            (0x48, 0x50, "branch", (0x40, 0x50)),
            (0x50, 0x58, "indirect_jump", ()),
        ])
        self.assertEqual(g.indirect, ((BASE + 0x40, "indirect_call"), (BASE + 0x50, "indirect_jump")))
        self.assertFalse(f.refused or g.refused)

    def test_unconditional_forms_do_not_fall_through(self):
        a = BASE
        data = image({
            0x00: branch(4, 0, 0, a, a + 0x10),              # b
            0x08: 0xFFFFFFFF,                               # data after b: never decoded
            0x10: i_type(1, 0, 1, 1),                        # bgez zero (b) -> 0x18
            0x18: jump(2, a + 0x20),                         # j
            0x20: jr(31),
        })
        fn = mb.discover(data, BASE, [BASE]).functions[0]
        self.assertEqual(blocks_of(fn), [
            (0x00, 0x08, "branch", (0x10,)),
            (0x10, 0x18, "branch", (0x18,)),
            (0x18, 0x20, "jump", (0x20,)),
            (0x20, 0x28, "return", ()),
        ])

    def test_long_run_entered_again_in_its_middle(self):
        # 40 plain words, then a loop branch back into the run's second half;
        # a second function starts inside the run the first one walked.
        a = BASE
        words = {off: addiu(2, 2, 1) for off in range(0x00, 0xA0, 4)}
        words[0xA0] = branch(5, 2, 0, a + 0xA0, a + 0x90)   # bnez v0 -> 0x90
        words[0xA8] = jr(31)
        prog = mb.discover(image(words), BASE, [BASE, BASE + 0x40])
        tail = [(0x90, 0xA8, "branch", (0x90, 0xA8)), (0xA8, 0xB0, "return", ())]
        self.assertEqual([blocks_of(fn) for fn in prog.functions], [
            [(0x00, 0x90, "fallthrough", (0x90,))] + tail,
            [(0x40, 0x90, "fallthrough", (0x90,))] + tail,
        ])

    def test_target_in_a_delay_slot_keeps_the_slot_with_its_branch(self):
        a = BASE
        data = image({
            0x00: branch(5, 4, 0, a, a + 0x10),              # bnez a0 -> 0x10
            0x04: addiu(2, 0, 1),                            # slot, also a target below
            0x08: jr(31),
            0x10: branch(4, 0, 0, a + 0x10, a + 0x04),       # b -> slot of the first branch
        })
        fn = mb.discover(data, BASE, [BASE]).functions[0]
        self.assertEqual(blocks_of(fn), [
            (0x00, 0x08, "branch", (0x08, 0x10)),
            (0x04, 0x08, "fallthrough", (0x08,)),
            (0x08, 0x10, "return", ()),
            (0x10, 0x18, "branch", (0x04,)),
        ])

    def test_refusals_are_recorded_with_the_interpreter_reason(self):
        a = BASE
        cases = [
            ("unknown opcode", {0x00: 0x44000000, 0x04: jr(31)}, (0x00, "primary opcode")),
            ("LWC0", {0x00: 0xC0000000}, (0x00, "primary opcode")),
            ("REGIMM rt", {0x00: i_type(1, 4, 2, 1)}, (0x00, "REGIMM rt")),
            ("COP0 op", {0x00: 0x42000001}, (0x00, "COP0 op")),
            ("branch in slot", {0x00: branch(4, 0, 0, a, a + 0x20), 0x04: jr(31), 0x20: jr(31)},
             (0x04, mb.DELAY_SLOT_TRANSFER)),
            ("unknown in slot", {0x00: jr(31), 0x04: 0x4C000000}, (0x04, "primary opcode")),
            ("slot outside", {0x00: NOP, 0x04: jr(31)}, (0x04, mb.SLOT_OUTSIDE)),
        ]
        for name, words, (pc, reason) in cases:
            with self.subTest(name):
                data = image(words)
                if name == "slot outside":
                    data = data[:8]
                fn = mb.discover(data, BASE, [BASE]).functions[0]
                self.assertTrue(fn.refused)
                self.assertEqual([(r.pc - BASE, r.reason) for r in fn.refusals], [(pc, reason)])
                self.assertEqual(fn.blocks[-1].kind, "refused")

    def test_undefined_special_word_does_not_refuse(self):
        data = image({0x00: r_type(0x3F, 1, 2, 3), 0x04: jr(31)})
        fn = mb.discover(data, BASE, [BASE]).functions[0]
        self.assertFalse(fn.refused)
        self.assertEqual(blocks_of(fn), [(0x00, 0x0C, "return", ())])

    def test_flow_leaving_the_image_and_external_targets(self):
        a = BASE
        data = image({
            0x00: jump(3, 0x80000500),                       # jal outside
            0x08: branch(5, 4, 0, a + 0x08, a - 0x100),      # bnez outside / fall on
            0x10: i_type(1, 0, 17, 2),                       # bal 0x1C inside
            0x1C: r_type(12),                                # syscall, then a NOP runs off the image
        })
        prog = mb.discover(data, BASE, [BASE, 0x80000000, BASE + 2])
        self.assertEqual(prog.external_calls, (0x80000500,))
        self.assertEqual([(r.pc, r.reason) for r in prog.seed_refusals],
                         [(0x80000000, mb.SEED_INVALID), (BASE + 2, mb.SEED_INVALID)])
        self.assertEqual([f.entry - BASE for f in prog.functions], [0x00, 0x1C])
        f = prog.functions[0]
        self.assertEqual(f.blocks[1].exits, (a - 0x100,))
        self.assertEqual(blocks_of(prog.functions[1]), [(0x1C, 0x20, "syscall", (0x20,)),
                                                        (0x20, 0x24, "outside", ())])
        self.assertEqual(prog.functions[1].blocks[1].exits, (a + 0x24,))

    def test_result_does_not_depend_on_seed_order(self):
        a = BASE
        data = image({
            0x00: jump(3, a + 0x20), 0x08: jr(31),
            0x20: jump(3, a + 0x40), 0x28: jr(31),
            0x40: jump(3, a + 0x00), 0x48: jr(31),
        })
        first = mb.discover(data, BASE, [BASE + 0x40, BASE])
        self.assertEqual(first, mb.discover(data, BASE, [BASE, BASE + 0x20, BASE, BASE + 0x40]))
        self.assertEqual([f.entry - BASE for f in first.functions], [0x00, 0x20, 0x40])

    def test_misaligned_base_is_rejected(self):
        with self.assertRaises(ValueError):
            mb.discover(b"\0" * 8, BASE + 2, [BASE + 2])


class Guesses(unittest.TestCase):
    def test_functions_named_by_data_words_where_a_function_may_start(self):
        a = BASE
        data = image({
            0x00: jump(3, a + 0x40), 0x08: jr(31),           # the entry calls f
            0x40: jr(31),                                    # f
            0x48: addiu(2, 0, 1), 0x4C: jr(31),              # g: named only by a data word, after f's end
            0x58: addiu(2, 2, 1), 0x5C: addiu(2, 2, 1),      # mid: after no end of a function
            0x60: jr(31),
            0x80: a + 0x48, 0x84: a + 0x60, 0x88: a + 0xA0,  # data: three code addresses
            0x8C: a + 0xC0,                                  # and the address of a table at the end
            0x98: jump(2, a),
            0xA0: 0x00240002, 0xA4: jr(31),                  # "data": a word no assembler writes
            0xB8: jump(2, a),
            0xC0: a + 0x48, 0xC4: a + 0x48,                  # read as code: loads running off the image
        })
        prog = mb.discover(data, BASE, [BASE], guess=True)
        self.assertEqual([f.entry - BASE for f in prog.functions], [0x00, 0x40, 0x48])
        self.assertEqual(prog.guessed, (a + 0x48,))
        self.assertEqual(prog.resumes, ((a + 0x08, a),))
        self.assertEqual([f.entry for f in mb.discover(data, BASE, [BASE]).functions], [a, a + 0x40])

    def test_jump_table_words_are_not_taken_for_functions(self):
        # A switch whose case labels follow unconditional ends (as every
        # compiled case does): its table's words name them, but as a table.
        from codegen.tests import test_mips_values as tv
        words = tv.merged(tv.switch(tv.BOUNDED), tv.table(5), tv.cases(5))
        prog = mb.discover(image(words), BASE, [BASE], guess=True)
        self.assertEqual(([f.entry for f in prog.functions], prog.guessed), ([BASE], ()))

    def test_workload_switches_and_function_tables(self):
        # The compiled workload: every register jump of its code reads a table
        # discovery finds, and every function it guesses is one of its symbols.
        found = [p for p in gt.guest_programs() if p[0] == "workload"]
        if not found:
            self.skipTest("the workload guest program is not built")
        _, bin_path, elf_path = found[0]
        entry, base = gt.elf_layout(elf_path)
        with open(bin_path, "rb") as f:
            prog = mb.discover(f.read(), base, [entry], guess=True)
        symbols = gt.text_symbols(elf_path)
        self.assertEqual([hex(f.entry) for f in prog.functions if f.entry not in symbols], [])
        self.assertGreater(len(prog.guessed), 10)
        jumps = {addr for addr, word, text in gt.objdump(elf_path) if text.startswith("jr\t") and text != "jr\tra"}
        tables = {pc for f in prog.functions for pc, _ in f.tables}
        self.assertEqual(sorted(hex(pc) for pc in jumps - tables), [])
        self.assertEqual([(hex(f.entry), f.refusals) for f in prog.functions if f.refused], [])


class GuestPrograms(unittest.TestCase):
    def test_built_guest_programs_translate_without_refusal(self):
        programs = gt.guest_programs()
        if not programs:
            self.skipTest("no guest programs built (build/guest/*.bin)")
        for name, bin_path, elf_path in programs:
            with self.subTest(program=name):
                entry, base = gt.elf_layout(elf_path)
                with open(bin_path, "rb") as f:
                    prog = mb.discover(f.read(), base, [entry])
                self.assertEqual(prog.functions[0].entry, entry)
                self.assertEqual([(hex(f.entry), f.refusals) for f in prog.functions if f.refused], [])
                self.assertEqual(prog.seed_refusals, ())


if __name__ == "__main__":
    unittest.main()

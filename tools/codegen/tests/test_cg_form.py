"""The form's loop analysis: which blocks lie on a cycle of the function's
edges, with a switch's table counted as edges, and a call to the function's
own entry where asked."""

import unittest
from types import SimpleNamespace

from codegen.cg_form import FormBlock, FunctionForm, looping_blocks
from codegen.mips_decode import decode


def _block(start, kind, successors, last_pc=None):
    last = SimpleNamespace(pc=last_pc if last_pc is not None else start + 4)
    return FormBlock(start, start + 8, kind, (), last, None, tuple(successors))


def _form(*blocks):
    return FunctionForm(blocks[0].start, tuple(blocks), tuple(b.start for b in blocks))


class LoopingBlocks(unittest.TestCase):
    # A byte-code loop: the head reads an opcode and jumps through a table
    # (no edge of its own); each case goes back to the head; the exit does not.
    HEAD, SWITCH, CASE_A, CASE_B, EXIT = 0x100, 0x108, 0x110, 0x118, 0x120
    FORM = _form(_block(HEAD, "branch", (SWITCH, EXIT)),
                 _block(SWITCH, "indirect_jump", (), last_pc=SWITCH + 0),
                 _block(CASE_A, "branch", (HEAD,)),
                 _block(CASE_B, "branch", (HEAD,)),
                 _block(EXIT, "return", ()))

    def test_a_switch_loop_is_a_loop_only_through_its_table(self):
        cases = [
            (None, frozenset()),
            ({self.SWITCH: (self.CASE_A, self.CASE_B)},
             frozenset((self.HEAD, self.SWITCH, self.CASE_A, self.CASE_B))),
            # a table that only leads out of the loop makes no cycle
            ({self.SWITCH: (self.EXIT,)}, frozenset()),
            # a table keyed at another word (not this block's jump) adds nothing
            ({self.CASE_A + 4: (self.CASE_A,)}, frozenset()),
        ]
        for tables, loops in cases:
            with self.subTest(tables=tables):
                self.assertEqual(looping_blocks(self.FORM, tables), loops)

    def test_plain_cycles_and_self_loops(self):
        form = _form(_block(0x0, "branch", (0x0, 0x8)),
                     _block(0x8, "branch", (0x10,)),
                     _block(0x10, "branch", (0x8, 0x18)),
                     _block(0x18, "return", ()))
        self.assertEqual(looping_blocks(form), frozenset((0x0, 0x8, 0x10)))

    def test_a_call_to_the_own_entry_goes_round_where_recursion_is_asked(self):
        # 0x100: the entry; 0x108: a call (jal target) returning to 0x110; 0x118: the return
        def form(target):
            call = FormBlock(0x108, 0x110, "call", (), SimpleNamespace(pc=0x108, insn=decode(0x0C000000 | target >> 2)),
                             None, (0x110,))
            return _form(_block(0x100, "branch", (0x108, 0x118)), call, _block(0x110, "branch", (0x118,)),
                         _block(0x118, "return", ()))
        cases = [
            # (the call's target, recursion asked, the blocks on a cycle)
            (0x100, True, frozenset((0x100, 0x108, 0x110, 0x118))),
            (0x100, False, frozenset()),
            (0x200, True, frozenset()),  # a call elsewhere comes back without going round
        ]
        for target, recursion, loops in cases:
            with self.subTest(target=target, recursion=recursion):
                self.assertEqual(looping_blocks(form(target), recursion=recursion), loops)


if __name__ == "__main__":
    unittest.main()

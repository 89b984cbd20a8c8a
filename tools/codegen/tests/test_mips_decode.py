import struct
import unittest

from codegen import mips_decode as md
from codegen.tests import guest_tools as gt

# (source line, mnemonic, class, fields the decoder must report)
ASM_TABLE = [
    ("sll $t0,$t1,3", "sll", "shift", dict(rd=8, rt=9, shamt=3)),
    ("srl $t0,$t1,31", "srl", "shift", dict(rd=8, rt=9, shamt=31)),
    ("sra $s0,$a0,7", "sra", "shift", dict(rd=16, rt=4, shamt=7)),
    ("sllv $t0,$t1,$t2", "sllv", "shift", dict(rd=8, rt=9, rs=10)),
    ("srlv $v0,$v1,$a0", "srlv", "shift", dict(rd=2, rt=3, rs=4)),
    ("srav $t0,$t1,$t2", "srav", "shift", dict(rd=8, rt=9, rs=10)),
    ("jr $ra", "jr", "jump", dict(rs=31)),
    ("jalr $t9", "jalr", "jump", dict(rs=25, rd=31)),
    ("jalr $t0,$t9", "jalr", "jump", dict(rs=25, rd=8)),
    ("syscall", "syscall", "syscall", {}),
    ("syscall 5", "syscall", "syscall", {}),
    ("break", "break", "break", {}),
    ("break 7", "break", "break", {}),
    ("break 7,3", "break", "break", {}),
    ("mfhi $t0", "mfhi", "muldiv", dict(rd=8)),
    ("mthi $t0", "mthi", "muldiv", dict(rs=8)),
    ("mflo $a0", "mflo", "muldiv", dict(rd=4)),
    ("mtlo $a0", "mtlo", "muldiv", dict(rs=4)),
    ("mult $t0,$t1", "mult", "muldiv", dict(rs=8, rt=9)),
    ("multu $t0,$t1", "multu", "muldiv", dict(rs=8, rt=9)),
    ("div $zero,$t0,$t1", "div", "muldiv", dict(rs=8, rt=9)),
    ("divu $zero,$t0,$t1", "divu", "muldiv", dict(rs=8, rt=9)),
    ("add $t0,$t1,$t2", "add", "alu", dict(rd=8, rs=9, rt=10)),
    ("addu $v0,$a0,$a1", "addu", "alu", dict(rd=2, rs=4, rt=5)),
    ("sub $t0,$t1,$t2", "sub", "alu", dict(rd=8, rs=9, rt=10)),
    ("subu $t0,$t1,$t2", "subu", "alu", dict(rd=8, rs=9, rt=10)),
    ("negu $t0,$t2", "subu", "alu", dict(rd=8, rs=0, rt=10)),
    ("and $t0,$t1,$t2", "and", "alu", dict(rd=8, rs=9, rt=10)),
    ("or $t0,$t1,$t2", "or", "alu", dict(rd=8, rs=9, rt=10)),
    ("move $v0,$a0", "or", "alu", dict(rd=2, rs=4, rt=0)),
    ("xor $t0,$t1,$t2", "xor", "alu", dict(rd=8, rs=9, rt=10)),
    ("nor $t0,$t1,$zero", "nor", "alu", dict(rd=8, rs=9, rt=0)),
    ("slt $t0,$t1,$t2", "slt", "alu", dict(rd=8, rs=9, rt=10)),
    ("sltu $t0,$t1,$t2", "sltu", "alu", dict(rd=8, rs=9, rt=10)),
    ("addi $t0,$t1,-5", "addi", "alu", dict(rt=8, rs=9, imm=-5, uimm=0xFFFB)),
    ("addiu $sp,$sp,-24", "addiu", "alu", dict(rt=29, rs=29, imm=-24)),
    ("li $t0,-5", "addiu", "alu", dict(rt=8, rs=0, imm=-5)),
    ("slti $t0,$t1,-1", "slti", "alu", dict(rt=8, rs=9, imm=-1, uimm=0xFFFF)),
    ("sltiu $t0,$t1,32767", "sltiu", "alu", dict(rt=8, rs=9, imm=32767)),
    ("andi $t0,$t1,0x8001", "andi", "alu", dict(rt=8, rs=9, uimm=0x8001, imm=-32767)),
    ("ori $t0,$t0,0xffff", "ori", "alu", dict(rt=8, rs=8, uimm=0xFFFF)),
    ("ori $t0,$zero,0x1234", "ori", "alu", dict(rt=8, rs=0, uimm=0x1234)),
    ("xori $t0,$t1,5", "xori", "alu", dict(rt=8, rs=9, uimm=5)),
    ("lui $at,0x8001", "lui", "alu", dict(rt=1, uimm=0x8001)),
    ("lb $t0,-1($a0)", "lb", "load", dict(rt=8, rs=4, imm=-1)),
    ("lh $t0,2($a0)", "lh", "load", dict(rt=8, rs=4, imm=2)),
    ("lwl $t0,3($a0)", "lwl", "load", dict(rt=8, rs=4, imm=3)),
    ("lw $ra,16($sp)", "lw", "load", dict(rt=31, rs=29, imm=16)),
    ("lbu $t0,0($a0)", "lbu", "load", dict(rt=8, rs=4, imm=0)),
    ("lhu $t0,-32768($a0)", "lhu", "load", dict(rt=8, rs=4, imm=-32768)),
    ("lwr $t0,0($a0)", "lwr", "load", dict(rt=8, rs=4, imm=0)),
    ("sb $t0,0($a0)", "sb", "store", dict(rt=8, rs=4)),
    ("sh $t0,6($a0)", "sh", "store", dict(rt=8, rs=4, imm=6)),
    ("swl $t0,3($a0)", "swl", "store", dict(rt=8, rs=4, imm=3)),
    ("sw $zero,-4($gp)", "sw", "store", dict(rt=0, rs=28, imm=-4)),
    ("swr $t0,0($a0)", "swr", "store", dict(rt=8, rs=4)),
    ("lwc2 $5,8($a0)", "lwc2", "load", dict(rt=5, rs=4, imm=8)),
    ("swc2 $31,-8($a0)", "swc2", "store", dict(rt=31, rs=4, imm=-8)),
    ("mfc0 $k0,$14", "mfc0", "cop0", dict(rt=26, rd=14)),
    ("mtc0 $t0,$12", "mtc0", "cop0", dict(rt=8, rd=12)),
    ("cfc0 $t0,$12", "cfc0", "cop0", dict(rt=8, rd=12)),
    ("ctc0 $t0,$13", "ctc0", "cop0", dict(rt=8, rd=13)),
    ("rfe", "rfe", "rfe", {}),
    ("mfc2 $t0,$5", "mfc2", "cop2", dict(rt=8, rd=5)),
    ("cfc2 $t0,$31", "cfc2", "cop2", dict(rt=8, rd=31)),
    ("mtc2 $t0,$5", "mtc2", "cop2", dict(rt=8, rd=5)),
    ("ctc2 $t0,$31", "ctc2", "cop2", dict(rt=8, rd=31)),
    (".word 0x4a180001", "cop2", "cop2", {}),   # RTPS
    (".word 0x4b400012", "cop2", "cop2", {}),   # MVMVA
    ("nop", "sll", "shift", dict(rd=0, rt=0, shamt=0)),
    # Branch targets are assembled against labels placed after the table.
    ("beq $t0,$t1,far", "beq", "branch", dict(rs=8, rt=9)),
    ("bne $t0,$zero,far", "bne", "branch", dict(rs=8, rt=0)),
    ("b far", "beq", "branch", dict(rs=0, rt=0)),
    ("blez $t0,far", "blez", "branch", dict(rs=8)),
    ("bgtz $t0,far", "bgtz", "branch", dict(rs=8)),
    ("bltz $t0,far", "bltz", "branch", dict(rs=8)),
    ("bgez $t0,far", "bgez", "branch", dict(rs=8)),
    ("bltzal $a0,far", "bltzal", "branch", dict(rs=4)),
    ("bgezal $a0,far", "bgezal", "branch", dict(rs=4)),
    ("bal far", "bgezal", "branch", dict(rs=0)),
    ("j 0x10040", "j", "jump", dict(target=0x10040 >> 2)),
    ("jal 0x1fffc", "jal", "jump", dict(target=0x1FFFC >> 2)),
]

FAR_LABEL = ["nop", "far: nop", "beq $t0,$t1,back", "nop", "back: nop"]


@unittest.skipIf(gt.binutils_missing(), "MIPS cross binutils not installed (scripts/bootstrap.sh)")
class BinutilsCrossCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data, cls.listing = gt.assemble([row[0] for row in ASM_TABLE] + FAR_LABEL)

    def test_table_decodes_to_the_assembled_fields(self):
        for i, (src, mnemonic, cls, fields) in enumerate(ASM_TABLE):
            with self.subTest(src=src):
                insn = md.decode_bytes(self.data, 4 * i)
                self.assertEqual((insn.mnemonic, insn.cls, insn.reason), (mnemonic, cls, ""))
                for name, value in fields.items():
                    self.assertEqual(getattr(insn, name), value, name)

    def test_disassembly_matches_objdump(self):
        self.assertEqual(len(self.listing), len(self.data) // 4)
        for addr, word, text in self.listing:
            with self.subTest(text=text):
                insn = md.decode_bytes(self.data, addr)
                self.assertEqual(insn.word, word)
                self.assertEqual(md.disassemble(insn, addr), text)

    def test_branch_targets_match_the_assembler(self):
        far = 4 * (len(ASM_TABLE) + 1)
        for i, (src, _, cls, _) in enumerate(ASM_TABLE):
            if cls == "branch":
                self.assertEqual(md.transfer_target(md.decode_bytes(self.data, 4 * i), 4 * i), far, src)
        back_branch = far + 4
        insn = md.decode_bytes(self.data, back_branch)
        self.assertEqual(md.transfer_target(insn, back_branch), far + 12)


def _word(op, rs=0, rt=0, rd=0, sa=0, fn=0):
    return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn


class InterpreterAcceptance(unittest.TestCase):
    """What the interpreter executes and what stops it, by encoding field."""

    PRIMARY_OK = set(range(2, 17)) | {18} | set(range(32, 39)) | {40, 41, 42, 43, 46, 50, 58}
    SPECIAL_DEFINED = {0, 2, 3, 4, 6, 7, 8, 9, 12, 13, 16, 17, 18, 19, 24, 25, 26, 27,
                       32, 33, 34, 35, 36, 37, 38, 39, 42, 43}

    def test_primary_opcodes(self):
        for op in range(2, 64):
            insn = md.decode(_word(op, rs=0x10 if op == 16 else 0, fn=16 if op == 16 else 0))
            with self.subTest(op=op):
                if op in self.PRIMARY_OK:
                    self.assertNotEqual(insn.cls, "unknown")
                else:
                    # COP1, COP3 and LWC0/SWC0 included: the executor stops on them
                    # even though the page scan counts LWC0/SWC0 as decodable.
                    self.assertEqual((insn.cls, insn.reason), ("unknown", "primary opcode"))

    def test_special_functions_undefined_are_skipped_not_refused(self):
        for fn in range(64):
            insn = md.decode(_word(0, 1, 2, 3, 4, fn))
            with self.subTest(fn=fn):
                if fn in self.SPECIAL_DEFINED:
                    self.assertNotIn(insn.cls, ("noop", "unknown"))
                else:
                    self.assertEqual((insn.cls, insn.reason), ("noop", ""))

    def test_regimm_and_coprocessor_selectors(self):
        cases = [
            (_word(1, 4, 0), "bltz", ""), (_word(1, 4, 1), "bgez", ""),
            (_word(1, 4, 16), "bltzal", ""), (_word(1, 4, 17), "bgezal", ""),
            (_word(1, 4, 2), "regimm", "REGIMM rt"), (_word(1, 4, 18), "regimm", "REGIMM rt"),
            (_word(16, 0, 8, 3), "mfc0", ""), (_word(16, 2, 8, 31), "cfc0", ""),
            (_word(16, 4, 8, 12), "mtc0", ""), (_word(16, 6, 8, 13), "ctc0", ""),
            (_word(16, 16, fn=16), "rfe", ""),
            (_word(16, 16, fn=1), "cop0", "COP0 op"),      # TLBR: no TLB on this CPU
            (_word(16, 17, fn=16), "cop0", "COP0 op"),     # RFE needs exactly rs 16
            (_word(16, 8), "cop0", "COP0 op"), (_word(16, 1), "cop0", "COP0 op"),
            (_word(18, 0), "mfc2", ""), (_word(18, 2), "cfc2", ""),
            (_word(18, 4), "mtc2", ""), (_word(18, 6), "ctc2", ""),
            (_word(18, 0x1F, fn=0x3F), "cop2", ""),        # any word with rs bit 4 is a command
            (_word(18, 1), "cop2", "COP2 op"), (_word(18, 8), "cop2", "COP2 op"),
        ]
        for word, mnemonic, reason in cases:
            with self.subTest(word="%08X" % word):
                insn = md.decode(word)
                self.assertEqual((insn.mnemonic, insn.reason), (mnemonic, reason))
                self.assertEqual(insn.cls == "unknown", bool(reason))

    def test_out_of_range_word_is_rejected(self):
        for bad in (-1, 1 << 32):
            with self.assertRaises(ValueError):
                md.decode(bad)


class Targets(unittest.TestCase):
    def test_targets_are_relative_to_the_delay_slot(self):
        cases = [
            (_word(4, 0, 0) | 0x0001, 0x80010000, 0x80010008),          # b +1
            (_word(4, 0, 0) | 0xFFFF, 0x80010000, 0x80010000),          # b self
            (_word(5, 8, 0) | 0x8000, 0x80020000, 0x80000004),          # most negative offset
            (_word(1, 0, 17) | 0x7FFF, 0x80000000, 0x80020000),         # bal, most positive
            (_word(2) | 0x0004000, 0x80010000, 0x80010000),             # j keeps the region
            (_word(3) | 0x3FFFFFF, 0x8FFFFFF8, 0x8FFFFFFC),
            # The slot of a J in a region's last word is in the next region.
            (_word(2) | 0x0000010, 0x8FFFFFFC, 0x90000040),
            (_word(4, 0, 0) | 0xFFFE, 0x00000000, 0xFFFFFFFC),          # wraps below zero
        ]
        for word, pc, target in cases:
            with self.subTest(word="%08X" % word, pc="%08X" % pc):
                self.assertEqual(md.transfer_target(md.decode(word), pc), target)

    def test_non_static_transfers_have_no_target(self):
        for word in (_word(0, 31, fn=8), _word(0, 25, 0, 31, fn=9), _word(9, 1, 2) | 4, 0):
            self.assertIsNone(md.transfer_target(md.decode(word), 0x80010000))

    def test_link_and_unconditional_forms(self):
        cases = [  # word, links, unconditional
            (_word(3), True, False), (_word(0, 25, 0, 31, fn=9), True, False),
            (_word(0, 25, 0, 0, fn=9), False, False), (_word(1, 4, 16), True, False),
            (_word(1, 0, 17), True, True), (_word(1, 0, 1), False, True),
            (_word(4, 0, 0), False, True), (_word(4, 9, 9), False, True),
            (_word(4, 9, 8), False, False), (_word(1, 0, 0), False, False),
        ]
        for word, links, always in cases:
            insn = md.decode(word)
            with self.subTest(word="%08X" % word):
                self.assertEqual((insn.links, md.is_unconditional_branch(insn)), (links, always))


@unittest.skipIf(gt.binutils_missing(), "MIPS cross binutils not installed (scripts/bootstrap.sh)")
class GuestPrograms(unittest.TestCase):
    def test_built_guest_programs_disassemble_like_objdump(self):
        programs = gt.guest_programs()
        if not programs:
            self.skipTest("no guest programs built (build/guest/*.bin)")
        for name, bin_path, elf_path in programs:
            with open(bin_path, "rb") as f:
                data = f.read()
            _, base = gt.elf_layout(elf_path)
            for addr, word, text in gt.objdump(elf_path):
                with self.subTest(program=name, addr="%08X" % addr):
                    self.assertEqual(struct.unpack_from("<I", data, addr - base)[0], word)
                    insn = md.decode(word)
                    if insn.cls in ("unknown", "noop"):
                        continue  # objdump names words the interpreter refuses; only the class matters
                    self.assertEqual(md.disassemble(insn, addr), text)


if __name__ == "__main__":
    unittest.main()

"""R3000A instruction decoder for the code generator.

Decodes exactly the set the runtime's interpreter executes, so that a word the
interpreter stops on ("REGIMM rt", "COP0 op", "COP2 op", "primary opcode") is
class "unknown" here and a translated function can never run something the
interpreter would have refused. Undefined SPECIAL function codes are the one
quirk: the interpreter silently skips them, so they decode as class "noop".
"""

import struct
import sys
from typing import NamedTuple, Optional

REG_NAMES = (
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
    "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
    "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra",
)

# objdump names only the coprocessor-0 registers of the R3000 that exist.
_COP0_NAMES = {
    0: "c0_index", 1: "c0_random", 2: "c0_entrylo", 4: "c0_context",
    8: "c0_badvaddr", 10: "c0_entryhi", 12: "c0_sr", 13: "c0_cause",
    14: "c0_epc", 15: "c0_prid",
}

REG_RA = 31

CLASSES = (
    "alu", "shift", "muldiv", "load", "store", "branch", "jump", "cop0",
    "cop2", "syscall", "break", "rfe", "noop", "unknown",
)


class Insn(NamedTuple):
    """One decoded instruction word; immutable and hashable."""

    word: int
    mnemonic: str
    cls: str
    rs: int
    rt: int
    rd: int
    shamt: int
    imm: int          # sign-extended 16-bit immediate
    uimm: int         # zero-extended 16-bit immediate
    target: int       # 26-bit J/JAL index
    reason: str       # the interpreter's refusal text for class "unknown", else ""

    @property
    def opcode(self) -> int:
        return self.word >> 26

    @property
    def funct(self) -> int:
        return self.word & 0x3F

    @property
    def has_delay_slot(self) -> bool:
        return self.cls in ("branch", "jump")

    @property
    def links(self) -> bool:
        """Writes a return address (JAL, JALR with rd != 0, BLTZAL, BGEZAL)."""
        if self.mnemonic == "jalr":
            return self.rd != 0
        return self.mnemonic in ("jal", "bltzal", "bgezal")

    @property
    def is_indirect(self) -> bool:
        return self.mnemonic in ("jr", "jalr")


_SPECIAL = {
    0: ("sll", "shift"), 2: ("srl", "shift"), 3: ("sra", "shift"),
    4: ("sllv", "shift"), 6: ("srlv", "shift"), 7: ("srav", "shift"),
    8: ("jr", "jump"), 9: ("jalr", "jump"),
    12: ("syscall", "syscall"), 13: ("break", "break"),
    16: ("mfhi", "muldiv"), 17: ("mthi", "muldiv"),
    18: ("mflo", "muldiv"), 19: ("mtlo", "muldiv"),
    24: ("mult", "muldiv"), 25: ("multu", "muldiv"),
    26: ("div", "muldiv"), 27: ("divu", "muldiv"),
    32: ("add", "alu"), 33: ("addu", "alu"), 34: ("sub", "alu"), 35: ("subu", "alu"),
    36: ("and", "alu"), 37: ("or", "alu"), 38: ("xor", "alu"), 39: ("nor", "alu"),
    42: ("slt", "alu"), 43: ("sltu", "alu"),
}

_REGIMM = {0: "bltz", 1: "bgez", 16: "bltzal", 17: "bgezal"}

_PRIMARY = {
    2: ("j", "jump"), 3: ("jal", "jump"),
    4: ("beq", "branch"), 5: ("bne", "branch"), 6: ("blez", "branch"), 7: ("bgtz", "branch"),
    8: ("addi", "alu"), 9: ("addiu", "alu"), 10: ("slti", "alu"), 11: ("sltiu", "alu"),
    12: ("andi", "alu"), 13: ("ori", "alu"), 14: ("xori", "alu"), 15: ("lui", "alu"),
    32: ("lb", "load"), 33: ("lh", "load"), 34: ("lwl", "load"), 35: ("lw", "load"),
    36: ("lbu", "load"), 37: ("lhu", "load"), 38: ("lwr", "load"),
    40: ("sb", "store"), 41: ("sh", "store"), 42: ("swl", "store"), 43: ("sw", "store"),
    46: ("swr", "store"),
    50: ("lwc2", "load"), 58: ("swc2", "store"),
}

_COP_MOVES = {0: "mf", 2: "cf", 4: "mt", 6: "ct"}


_UNKNOWN_PRIMARY = ("unknown", "unknown", "primary opcode")
_UNKNOWN_REGIMM = ("regimm", "unknown", "REGIMM rt")
_UNKNOWN_COP0 = ("cop0", "unknown", "COP0 op")
_UNKNOWN_COP2 = ("cop2", "unknown", "COP2 op")

# (mnemonic, class, reason) by field value, built once: a cold word then costs
# one or two list lookups instead of a chain of tests.
_SPECIAL_BY_FUNCT = [(e[0], e[1], "") if e else ("special", "noop", "")
                     for e in (_SPECIAL.get(f) for f in range(64))]
_REGIMM_BY_RT = [(_REGIMM[r], "branch", "") if r in _REGIMM else _UNKNOWN_REGIMM for r in range(32)]
_COP0_BY_RS = [(_COP_MOVES[r] + "c0", "cop0", "") if r in _COP_MOVES else _UNKNOWN_COP0 for r in range(32)]
_COP2_BY_RS = [("cop2", "cop2", "") if r & 0x10 else
               ((_COP_MOVES[r] + "c2", "cop2", "") if r in _COP_MOVES else _UNKNOWN_COP2) for r in range(32)]
_RFE = ("rfe", "rfe", "")
# None marks the primary opcodes whose meaning depends on another field.
_PRIMARY_BY_OP = [None if op in (0, 1, 16, 18) else
                  ((_PRIMARY[op][0], _PRIMARY[op][1], "") if op in _PRIMARY else _UNKNOWN_PRIMARY)
                  for op in range(64)]


def _classify(word: int):
    """(mnemonic, class, reason) for a word, mirroring the interpreter's dispatch."""
    op = word >> 26
    entry = _PRIMARY_BY_OP[op]
    if entry is not None:
        return entry
    if op == 0:
        return _SPECIAL_BY_FUNCT[word & 0x3F]
    if op == 1:
        return _REGIMM_BY_RT[(word >> 16) & 31]
    if op == 16:
        rs = (word >> 21) & 31
        if rs == 16 and (word & 0x3F) == 16:
            return _RFE
        return _COP0_BY_RS[rs]
    return _COP2_BY_RS[(word >> 21) & 31]


_new_tuple = tuple.__new__


def _build(word: int) -> Insn:
    mnemonic, cls, reason = _classify(word)
    uimm = word & 0xFFFF
    # Positional construction: the keyword form of a NamedTuple costs about
    # twice as much, and every distinct word of a cold image comes here.
    return _new_tuple(Insn, (word, mnemonic, cls, (word >> 21) & 31, (word >> 16) & 31, (word >> 11) & 31,
                             (word >> 6) & 31, uimm - 0x10000 if uimm & 0x8000 else uimm, uimm,
                             word & 0x03FFFFFF, reason))


# Guest code repeats the same few thousand words over and over; decoding each
# distinct word once keeps whole-image discovery fast.
_CACHE: dict = {}
_CACHE_LIMIT = 1 << 16


def decode(word: int) -> Insn:
    """Decode one 32-bit instruction word (already assembled from little-endian bytes)."""
    insn = _CACHE.get(word)
    if insn is None:
        if not 0 <= word <= 0xFFFFFFFF:
            raise ValueError("instruction word out of range: %r" % (word,))
        insn = _build(word)
        if len(_CACHE) < _CACHE_LIMIT:
            _CACHE[word] = insn
    return insn


_WORD = struct.Struct("<I")


def decoded_words() -> dict:
    """The decoder's word -> Insn memo, for hot loops that look a word up before calling decode."""
    return _CACHE


def decode_bytes(data: bytes, offset: int = 0) -> Insn:
    """Decode the little-endian word at data[offset:offset + 4]."""
    return decode(_WORD.unpack_from(data, offset)[0])


def image_words(data: bytes):
    """The whole words of data as a sequence of ints, without copying when the host is little-endian."""
    count = len(data) >> 2
    if sys.byteorder == "little":
        return memoryview(data)[:count * 4].cast("I")
    return struct.unpack("<%dI" % count, data[:count * 4])


def transfer_target(insn: Insn, pc: int) -> Optional[int]:
    """Static target of a branch or J/JAL at pc, or None (JR/JALR, non-transfers).

    Both forms are relative to the delay slot (pc + 4): a J in the last word of
    a 256 MiB region lands in the next region.
    """
    if insn.cls == "branch":
        return (pc + 4 + (insn.imm << 2)) & 0xFFFFFFFF
    if insn.mnemonic in ("j", "jal"):
        return ((pc + 4) & 0xF0000000) | (insn.target << 2)
    return None


def is_unconditional_branch(insn: Insn) -> bool:
    """BEQ of a register with itself and BGEZ/BGEZAL of $zero are always taken."""
    if insn.mnemonic == "beq":
        return insn.rs == insn.rt
    if insn.mnemonic in ("bgez", "bgezal"):
        return insn.rs == 0
    return False


# ---- disassembly (GNU objdump spelling for the common forms) ----

def _r(n: int) -> str:
    return REG_NAMES[n]


def _hex(v: int) -> str:
    return "0x%x" % v


def _mem(insn: Insn, first: str) -> str:
    return "%s,%d(%s)" % (first, insn.imm, _r(insn.rs))


def _dis_special(insn: Insn) -> str:
    m, rs, rt, rd = insn.mnemonic, insn.rs, insn.rt, insn.rd
    if insn.word == 0:
        return "nop"
    if m in ("sll", "srl", "sra"):
        return "%s\t%s,%s,%s" % (m, _r(rd), _r(rt), _hex(insn.shamt))
    if m in ("sllv", "srlv", "srav"):
        return "%s\t%s,%s,%s" % (m, _r(rd), _r(rt), _r(rs))
    if m == "jr":
        return "jr\t%s" % _r(rs)
    if m == "jalr":
        return "jalr\t%s" % _r(rs) if rd == REG_RA else "jalr\t%s,%s" % (_r(rd), _r(rs))
    if m in ("syscall", "break"):
        return _dis_trap(insn)
    if m in ("mfhi", "mflo"):
        return "%s\t%s" % (m, _r(rd))
    if m in ("mthi", "mtlo"):
        return "%s\t%s" % (m, _r(rs))
    if m in ("mult", "multu"):
        return "%s\t%s,%s" % (m, _r(rs), _r(rt))
    if m in ("div", "divu"):
        return "%s\tzero,%s,%s" % (m, _r(rs), _r(rt))
    if m in ("addu", "or") and rt == 0:
        return "move\t%s,%s" % (_r(rd), _r(rs))
    if m in ("sub", "subu") and rs == 0:
        return "%s\t%s,%s" % ("neg" if m == "sub" else "negu", _r(rd), _r(rt))
    return "%s\t%s,%s,%s" % (m, _r(rd), _r(rs), _r(rt))


def _dis_trap(insn: Insn) -> str:
    if insn.mnemonic == "syscall":
        code = (insn.word >> 6) & 0xFFFFF
        return "syscall\t%s" % _hex(code) if code else "syscall"
    hi, lo = (insn.word >> 16) & 0x3FF, (insn.word >> 6) & 0x3FF
    if lo:
        return "break\t%s,%s" % (_hex(hi), _hex(lo))
    return "break\t%s" % _hex(hi) if hi else "break"


def _dis_branch(insn: Insn, pc: int) -> str:
    m, rs, rt = insn.mnemonic, insn.rs, insn.rt
    t = _hex(transfer_target(insn, pc))
    if m in ("beq", "bne"):
        if m == "beq" and rs == 0 and rt == 0:
            return "b\t" + t
        if rt == 0:
            return "%sz\t%s,%s" % (m, _r(rs), t)
        return "%s\t%s,%s,%s" % (m, _r(rs), _r(rt), t)
    if rs == 0 and m in ("bgez", "bgezal"):
        return ("b\t" if m == "bgez" else "bal\t") + t
    return "%s\t%s,%s" % (m, _r(rs), t)


def _dis_immediate(insn: Insn) -> str:
    m, rs, rt = insn.mnemonic, insn.rs, insn.rt
    if m == "lui":
        return "lui\t%s,%s" % (_r(rt), _hex(insn.uimm))
    if m == "addiu" and rs == 0:
        return "li\t%s,%d" % (_r(rt), insn.imm)
    if m == "ori" and rs == 0:
        return "li\t%s,%s" % (_r(rt), _hex(insn.uimm))
    if m in ("andi", "ori", "xori"):
        return "%s\t%s,%s,%s" % (m, _r(rt), _r(rs), _hex(insn.uimm))
    return "%s\t%s,%s,%d" % (m, _r(rt), _r(rs), insn.imm)


def _dis_cop(insn: Insn) -> str:
    m, rt, rd = insn.mnemonic, insn.rt, insn.rd
    if m == "cop2":
        return "c2\t%s" % _hex(insn.word & 0x1FFFFFF)
    if m in ("mfc0", "mtc0"):
        return "%s\t%s,%s" % (m, _r(rt), _COP0_NAMES.get(rd, "$%d" % rd))
    return "%s\t%s,$%d" % (m, _r(rt), rd)


def _dis_shift(insn: Insn, pc: int) -> str:
    if insn.word == 0:
        return "nop"
    return "%s\t%s,%s,0x%x" % (insn.mnemonic, REG_NAMES[insn.rd], REG_NAMES[insn.rt], insn.shamt)


def _dis_shift_variable(insn: Insn, pc: int) -> str:
    return "%s\t%s,%s,%s" % (insn.mnemonic, REG_NAMES[insn.rd], REG_NAMES[insn.rt], REG_NAMES[insn.rs])


def _dis_three(insn: Insn, pc: int) -> str:
    return "%s\t%s,%s,%s" % (insn.mnemonic, REG_NAMES[insn.rd], REG_NAMES[insn.rs], REG_NAMES[insn.rt])


def _dis_add_or(insn: Insn, pc: int) -> str:
    if insn.rt == 0:
        return "move\t%s,%s" % (REG_NAMES[insn.rd], REG_NAMES[insn.rs])
    return _dis_three(insn, pc)


def _dis_sub(insn: Insn, pc: int) -> str:
    if insn.rs == 0:
        return "%s\t%s,%s" % ("neg" if insn.mnemonic == "sub" else "negu", REG_NAMES[insn.rd], REG_NAMES[insn.rt])
    return _dis_three(insn, pc)


def _dis_memory(insn: Insn, pc: int) -> str:
    return "%s\t%s,%d(%s)" % (insn.mnemonic, REG_NAMES[insn.rt], insn.imm, REG_NAMES[insn.rs])


def _dis_memory_cop2(insn: Insn, pc: int) -> str:
    return "%s\t$%d,%d(%s)" % (insn.mnemonic, insn.rt, insn.imm, REG_NAMES[insn.rs])


def _dis_add_immediate(insn: Insn, pc: int) -> str:
    if insn.mnemonic == "addiu" and insn.rs == 0:
        return "li\t%s,%d" % (REG_NAMES[insn.rt], insn.imm)
    return "%s\t%s,%s,%d" % (insn.mnemonic, REG_NAMES[insn.rt], REG_NAMES[insn.rs], insn.imm)


def _dis_logic_immediate(insn: Insn, pc: int) -> str:
    if insn.mnemonic == "ori" and insn.rs == 0:
        return "li\t%s,0x%x" % (REG_NAMES[insn.rt], insn.uimm)
    return "%s\t%s,%s,0x%x" % (insn.mnemonic, REG_NAMES[insn.rt], REG_NAMES[insn.rs], insn.uimm)


def _dis_jump(insn: Insn, pc: int) -> str:
    return "%s\t%s" % (insn.mnemonic, _hex(transfer_target(insn, pc)))


# The text of each valid mnemonic (unknown and no-op words are ".word"): one
# lookup per word instead of a chain of tests, the same spelling.
_DIS_FORM = {
    "sll": _dis_shift, "srl": _dis_shift, "sra": _dis_shift,
    "sllv": _dis_shift_variable, "srlv": _dis_shift_variable, "srav": _dis_shift_variable,
    "jr": lambda insn, pc: "jr\t%s" % REG_NAMES[insn.rs],
    "jalr": lambda insn, pc: _dis_special(insn),
    "syscall": lambda insn, pc: _dis_trap(insn), "break": lambda insn, pc: _dis_trap(insn),
    "mfhi": lambda insn, pc: "%s\t%s" % (insn.mnemonic, REG_NAMES[insn.rd]),
    "mflo": lambda insn, pc: "%s\t%s" % (insn.mnemonic, REG_NAMES[insn.rd]),
    "mthi": lambda insn, pc: "%s\t%s" % (insn.mnemonic, REG_NAMES[insn.rs]),
    "mtlo": lambda insn, pc: "%s\t%s" % (insn.mnemonic, REG_NAMES[insn.rs]),
    "mult": lambda insn, pc: "%s\t%s,%s" % (insn.mnemonic, REG_NAMES[insn.rs], REG_NAMES[insn.rt]),
    "multu": lambda insn, pc: "%s\t%s,%s" % (insn.mnemonic, REG_NAMES[insn.rs], REG_NAMES[insn.rt]),
    "div": lambda insn, pc: "%s\tzero,%s,%s" % (insn.mnemonic, REG_NAMES[insn.rs], REG_NAMES[insn.rt]),
    "divu": lambda insn, pc: "%s\tzero,%s,%s" % (insn.mnemonic, REG_NAMES[insn.rs], REG_NAMES[insn.rt]),
    "addu": _dis_add_or, "or": _dis_add_or, "sub": _dis_sub, "subu": _dis_sub,
    "add": _dis_three, "and": _dis_three, "xor": _dis_three, "nor": _dis_three, "slt": _dis_three,
    "sltu": _dis_three,
    "j": _dis_jump, "jal": _dis_jump,
    "lwc2": _dis_memory_cop2, "swc2": _dis_memory_cop2,
    "lui": lambda insn, pc: "lui\t%s,0x%x" % (REG_NAMES[insn.rt], insn.uimm),
    "addi": _dis_add_immediate, "addiu": _dis_add_immediate, "slti": _dis_add_immediate,
    "sltiu": _dis_add_immediate,
    "andi": _dis_logic_immediate, "ori": _dis_logic_immediate, "xori": _dis_logic_immediate,
    "rfe": lambda insn, pc: "rfe",
}
_DIS_FORM.update((m, _dis_branch) for m in ("beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"))
_DIS_FORM.update((m, _dis_memory) for m, c in _PRIMARY.values() if c in ("load", "store") and m not in _DIS_FORM)
_DIS_FORM.update((m, lambda insn, pc: _dis_cop(insn)) for m in ("mfc0", "cfc0", "mtc0", "ctc0", "mfc2", "cfc2",
                                                                "mtc2", "ctc2", "cop2"))


def disassemble(insn: Insn, pc: int = 0) -> str:
    """Text in objdump's spelling ("mnemonic<TAB>operands"); pc places branch targets."""
    cls = insn.cls
    if cls == "unknown" or cls == "noop":
        return ".word\t0x%x" % insn.word
    return _DIS_FORM[insn.mnemonic](insn, pc)

"""What a direct call may change in the register file: per function, the
general registers its own words and, through them, its direct callees write.

A caller keeps its register locals across a direct call for the registers
outside its callee's mask, where the callee's exit shows that nothing was
called out on the way (QV_KNOWN_UNMOVED): then only the words of the callee
and of the callees it entered the same way wrote the record.

word_writes(insn) -> int
    The registers one word writes (bit r: GPR r); a word of a class not known
    here counts as writing them all.
own_writes(blocks, at) -> int
    Those of every word of the blocks, whichever path runs it.
closed_writes(own, calls) -> dict
    Each function's mask joined with those of the functions it calls directly
    (calls: entry -> targets). A target without a mask of its own adds
    nothing: such a call goes through the runtime, and the return from it
    forgets QV_KNOWN_UNMOVED.
"""

from typing import Callable, Dict, Iterable, Mapping

try:
    from .mips_decode import REG_RA, Insn
except ImportError:  # run as a plain script beside the decoder
    from mips_decode import REG_RA, Insn

ALL_REGISTERS = 0xFFFFFFFE  # (r0 is never written)
_NONE = frozenset(("store", "syscall", "break", "rfe", "noop"))


def word_writes(insn: Insn) -> int:
    cls, m = insn.cls, insn.mnemonic
    if cls in _NONE:
        return 0
    if cls == "alu":
        r = insn.rd if insn.opcode == 0 else insn.rt
    elif cls == "shift":
        r = insn.rd
    elif cls == "muldiv":
        r = insn.rd if m in ("mfhi", "mflo") else 0
    elif cls == "load":
        r = 0 if m == "lwc2" else insn.rt
    elif cls == "jump":
        r = REG_RA if m == "jal" else insn.rd if m == "jalr" else 0
    elif cls == "branch":
        r = REG_RA if m in ("bltzal", "bgezal") else 0
    elif cls in ("cop0", "cop2"):
        r = insn.rt if m in ("mfc0", "cfc0", "mfc2", "cfc2") else 0
    else:
        return ALL_REGISTERS
    return (1 << r) & ALL_REGISTERS


def own_writes(blocks, at: Callable[[int], Insn]) -> int:
    mask = 0
    for b in blocks:
        for pc in range(b.start, b.end, 4):
            mask |= word_writes(at(pc))
    return mask


def closed_writes(own: Mapping[int, int], calls: Mapping[int, Iterable[int]]) -> Dict[int, int]:
    closed = dict(own)
    changed = True
    while changed:  # (until nothing grows: a call chain, a cycle of calls)
        changed = False
        for entry, mask in closed.items():
            joined = mask
            for target in calls.get(entry, ()):
                joined |= closed.get(target, 0)
            if joined != mask:
                closed[entry] = joined
                changed = True
    return closed

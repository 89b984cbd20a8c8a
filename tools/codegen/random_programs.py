"""Seeded random guest programs for the native-versus-interpreter check.

Each seed gives one function in a RAM window: straight-line ALU, shift,
multiply/divide, load and store runs with random registers, forward branches
whose outcome depends on the random start values, counted backward loops, load
and branch delay corners, COP0/COP2 moves, GTE loads, stores and commands. A
small register pool makes results, loads and delay slots collide often. Among
them the shapes where the timing of a straight run is easiest to get wrong: a
load whose value forms the next load's address, a multiply or divide read back
a few words later (a divide also about its latency later), loads right before a call to a small leaf (a function of
its own, which now and then calls a smaller one), and accesses to the scratchpad and to the root counters (whose count
a read finds is the cycle the access happens at) between RAM accesses, and
groups of loads through one base register across the data window's page edges
or outside RAM, and a byte-code machine's loop, its cases reached through a
table of their addresses.

The build writes one C file (see render) with the translated unit, the code
words, each program's start registers and its listing, so a failing seed can
print the code it ran. With --parts N the translated functions go into N
more files beside it (OUT_partK.c), which a build compiles in parallel.
"""

import argparse
import os
import random
import struct
import sys

try:
    from .emit_c import declaration, func_name, render_unit, translate
    from .emit_cases import entry_points
    from .mips_decode import REG_RA, decode, disassemble
except ImportError:  # run as a plain script beside the translator
    from emit_c import declaration, func_name, render_unit, translate
    from emit_cases import entry_points
    from mips_decode import REG_RA, decode, disassemble

BASE = 0x800A0000           # above the always-dirty floor, so the interpreter takes every program
SLOT_BYTES = 0x180          # one program per slot: a few thousand fit below the data window
DATA_REG = 16               # s0: the data window, never written by a program
LOOP_REG = 17               # s1: loop counter, written only by the loop frame
SCRATCH_REG = 18            # s2: the scratchpad, never written
TIMER_REG = 19              # s3: the root counters' registers, never written
STACK_REG = 29              # sp: moved only by a call segment, to another 64 KiB region
LINK_REG = 20               # s4: the return address while the program calls its leaf
INNER_REG = 21              # s5: an inner loop's counter, written only by the nest's frame
TWIG_LINK_REG = 22          # s6: the leaf's return address while it calls its own leaf
SCRATCH_BASE = 0x1F800000
TIMER_BASE = 0x1F801100
TIMER_READS = (0x00, 0x04, 0x08, 0x10, 0x14, 0x18, 0x20, 0x24, 0x28)  # count, mode, target of each counter
TIMER_WRITES = (0x08, 0x18, 0x28)  # the targets
POOL = (2, 3, 4, 5, 6, 7, 8, 9, 10)
COP0_READ = (12, 13, 14, 15)
COP0_WRITE = (3, 5)         # breakpoint address registers: plain storage while DCIC is 0


def _r(op, rs, rt, rd, shamt, funct):
    return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct


def _i(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


_ALU3 = (0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x04, 0x06, 0x07)  # addu..sltu, sllv, srlv, srav
_ALUI = (0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E)                                # addiu..xori
_LOADS = ((0x20, 1), (0x24, 1), (0x21, 2), (0x25, 2), (0x23, 4), (0x22, 1), (0x26, 1))  # lb lbu lh lhu lw lwl lwr
_STORES = ((0x28, 1), (0x29, 2), (0x2B, 4), (0x2A, 1), (0x2E, 1))                     # sb sh sw swl swr


class _Gen:
    def __init__(self, rng: random.Random):
        self.rng = rng
        self.twig = None  # where the leaf calls a leaf of its own

    def reg(self):
        return self.rng.choice(POOL)

    def src(self):
        # r0 now and then, and the data pointer as a plain operand
        x = self.rng.random()
        if x < 0.06:
            return 0
        if x < 0.1:
            return DATA_REG
        return self.reg()

    def plain(self):
        """One instruction that transfers no control."""
        rng = self.rng
        k = rng.random()
        if k < 0.30:
            return _r(0, self.src(), self.src(), self.reg(), 0, rng.choice(_ALU3))
        if k < 0.42:
            return _i(rng.choice(_ALUI), self.src(), self.reg(), rng.getrandbits(16))
        if k < 0.47:
            return _i(0x0F, 0, self.reg(), rng.getrandbits(16))  # lui
        if k < 0.55:
            return _r(0, 0, self.src(), self.reg(), rng.randrange(32), rng.choice((0, 2, 3)))
        if k < 0.62:
            return _r(0, self.src(), self.src(), 0, 0, rng.choice((0x18, 0x19, 0x1A, 0x1B)))
        if k < 0.67:
            return _r(0, 0, 0, self.reg(), 0, rng.choice((0x10, 0x12)))  # mfhi mflo
        if k < 0.69:
            return _r(0, self.src(), 0, 0, 0, rng.choice((0x11, 0x13)))  # mthi mtlo
        if k < 0.82:
            return self.load()
        if k < 0.92:
            return self.store()
        if k < 0.94:
            return (0x10 << 26) | (0 << 21) | (self.reg() << 16) | (rng.choice(COP0_READ) << 11)  # mfc0
        if k < 0.95:
            return (0x10 << 26) | (4 << 21) | (self.src() << 16) | (rng.choice(COP0_WRITE) << 11)  # mtc0
        move = rng.choice((0, 2, 4, 6, 8, 10, 16))  # mfc2 cfc2 mtc2 ctc2, lwc2 swc2, a command
        if move == 16:
            # NCLIP or RTPS: the GTE busy for a while, which the moves after it wait for
            return 0x4A000000 | rng.choice((0x1400006, 0x0180001))
        if move >= 8:
            # a GTE data register from or to a word of the data window, now and then of the scratchpad
            base = SCRATCH_REG if rng.random() < 0.15 else DATA_REG
            return _i(0x32 if move == 8 else 0x3A, base, rng.randrange(32), rng.randrange(0, 256, 4))
        rt = self.reg() if move < 4 else self.src()
        return (0x12 << 26) | (move << 21) | (rt << 16) | (rng.randrange(32) << 11)

    def alu(self):
        """An ALU word that cannot trap (a loop of these alone runs as a tight or counted copy)."""
        rng = self.rng
        k = rng.random()
        if k < 0.5:
            return _r(0, self.src(), self.src(), self.reg(), 0, rng.choice(_ALU3))
        if k < 0.75:
            return _i(rng.choice(_ALUI), self.src(), self.reg(), rng.getrandbits(16))
        if k < 0.85:
            return _i(0x0F, 0, self.reg(), rng.getrandbits(16))  # lui
        return _r(0, 0, self.src(), self.reg(), rng.randrange(32), rng.choice((0, 2, 3)))

    def load(self, rt=None):
        """A load from the data window, now and then from the scratchpad or a root counter."""
        rng = self.rng
        rt = self.reg() if rt is None else rt
        x = rng.random()
        if x < 0.04:
            op = rng.choice((0x25, 0x21, 0x23))  # lhu lh lw
            return _i(op, TIMER_REG, rt, rng.choice(TIMER_READS))
        op, size = rng.choice(_LOADS)
        return _i(op, SCRATCH_REG if x < 0.14 else DATA_REG, rt, rng.randrange(0, 256, size))

    def store(self):
        """A store to the data window, now and then to the scratchpad or a counter's target."""
        rng = self.rng
        x = rng.random()
        if x < 0.03:
            return _i(0x29, TIMER_REG, self.src(), rng.choice(TIMER_WRITES))  # sh
        op, size = rng.choice(_STORES)
        return _i(op, SCRATCH_REG if x < 0.13 else DATA_REG, self.src(), rng.randrange(0, 256, size))

    def alu_not_writing(self, reg):
        """An ALU word whose result goes to a pool register other than reg."""
        dest = self.rng.choice([r for r in POOL if r != reg])
        return _r(0, self.src(), self.src(), dest, 0, self.rng.choice(_ALU3))

    def branch(self, offset_words):
        """A conditional branch by offset_words (relative to the delay slot)."""
        rng = self.rng
        kind = rng.randrange(6)
        if kind < 2:
            return _i(4 + kind, self.src(), self.src(), offset_words)   # beq bne
        if kind < 4:
            return _i(6 + kind - 2, self.src(), 0, offset_words)        # blez bgtz
        return _i(1, self.src(), kind - 4, offset_words)                 # bltz bgez


def _straight(g, out, n):
    for _ in range(n):
        out.append(g.plain())


def _forward(g, out):
    skip = g.rng.randint(1, 4)
    out.append(g.branch(skip))
    out.append(g.plain())            # delay slot
    _straight(g, out, skip)


def _chase(g, out):
    """A load whose value, masked into the data window, is the next load's
    address (with the use right after the load's delay slot)."""
    rng = g.rng
    r = g.reg()
    loads = _LOADS
    if rng.random() < 0.5:
        out.append(_i(0x24, DATA_REG, r, rng.randrange(256)))           # lbu r: any byte, so byte loads
        out.append(g.alu_not_writing(r))
        loads = [(op, size) for op, size in _LOADS if size == 1]
    else:
        out.append(_i(0x25, DATA_REG, r, rng.randrange(0, 256, 2)))     # lhu r
        out.append(g.alu_not_writing(r))
        out.append(_i(0x0C, r, r, 0x1FC))                               # andi r, r, 0x1fc
    out.append(_r(0, r, DATA_REG, r, 0, 0x21))                          # addu r, r, s0
    out.append(_i(rng.choice(loads)[0], r, g.reg(), 0))
    if rng.random() < 0.5:
        out.append(g.load())                                            # and a load after it


def _grouped(g, out):
    """Loads, now and then a store, through one base register (now and then moved on the way):
    across an edge of the data window's page, within the page just below or at its top, or
    through the scratchpad (outside RAM, so each load goes its own way)."""
    rng = g.rng
    if rng.random() < 0.75:
        r = g.reg()
        d = rng.choice((4, 8, 12, 16))
        edge = 0 if rng.random() < 0.5 else 0x1000   # the page's start, or the next page's
        out.append(_i(0x09, DATA_REG, r, edge - d))  # addiu r, s0, edge - d
        reach = 2 * d
    else:
        r, reach = SCRATCH_REG, 256
    others = [x for x in POOL if x != r]
    for _ in range(rng.randint(2, 5)):
        if rng.random() < 0.2:
            op, size = rng.choice(_STORES)
            out.append(_i(op, r, g.src(), rng.randrange(0, reach, size)))
        else:
            op, size = rng.choice(_LOADS)
            out.append(_i(op, r, rng.choice(others), rng.randrange(0, reach, size)))
        x = rng.random()
        if x < 0.25:
            out.append(g.alu_not_writing(r))
        elif x < 0.35 and r != SCRATCH_REG:
            out.append(_i(0x09, r, r, rng.choice((-4, 4))))  # addiu r, r, +-4


def _edge(g, out):
    """Loads right before a forward branch or J with an ALU word in its delay slot, and more loads
    and their readers where it goes (either way): a load's latency is still in the scoreboard where
    the next block begins, the state one block's planned run leaves for the next one's."""
    rng = g.rng
    for _ in range(rng.randint(1, 2)):
        out.append(g.load())
    skip = rng.randint(1, 3)
    out.append(g.branch(skip) if rng.random() < 0.7 else None)
    at = len(out) - 1
    out.append(g.alu())              # delay slot
    for _ in range(skip):
        out.append(g.load() if rng.random() < 0.5 else g.plain())
    if out[at] is None:              # j over the words between
        out[at] = ("j", len(out))
    out.append(g.load() if rng.random() < 0.6 else g.alu())


def _way(g, out, loads, branches):
    """A loop's way to its jump back: a few words, loads among them (a share
    loads of them), now and then (a share branches) a branch over a word of
    its own."""
    rng = g.rng
    for _ in range(rng.randint(1, 3)):
        out.append(g.load() if rng.random() < loads else g.alu())
    if rng.random() < branches:
        out.append(g.branch(1))
        out.append(g.alu())
        out.append(g.load() if rng.random() < 0.5 else g.alu())


def _back(g, out):
    """A loop whose two ways each end in loads right before a jump back to its head (B or J, an
    ALU word or a store in the delay slot), the head a load or an ALU word and then the loop's
    count: the state each way's planned run leaves crosses the back edge into the head, as a
    byte-code machine's cases go back to its dispatch. A way may branch over a word of its own first (a
    case with an inner branch, a block further from the head), or multiply and wait for the
    product."""
    rng = g.rng
    out.append(_i(0x09, 0, LOOP_REG, rng.randint(2, 5)))          # addiu s1, zero, n
    top = len(out)
    out.append(g.load() if rng.random() < 0.6 else g.alu())
    out.append(_i(0x09, LOOP_REG, LOOP_REG, -1))                  # addiu s1, s1, -1
    leave = len(out)
    out.append(None)                                              # beq s1, zero, (after the loop)
    out.append(g.alu())
    choose = len(out)
    out.append(None)                                              # a branch to the second way
    out.append(g.alu())
    ways = []
    for _ in range(2):
        ways.append(len(out))
        _way(g, out, 0.6, 0.4)
        if rng.random() < 0.25:  # (a way that waits for a product: the unit found done at the edge)
            out.append(_r(0, g.src(), g.src(), 0, 0, 0x18))        # mult
            out.append(_r(0, 0, 0, g.reg(), 0, 0x12))               # mflo
        out.append(g.load())
        if rng.random() < 0.5:
            out.append(_i(4, 0, 0, top - (len(out) + 1)))          # b top
        else:
            out.append(("j", top))
        out.append(g.store() if rng.random() < 0.4 else g.alu())  # (a case's store in the slot)
    out[leave] = _i(4, LOOP_REG, 0, len(out) - (leave + 1))
    out[choose] = g.branch(ways[1] - (choose + 1))


def _table(g, out):
    """A byte-code machine's loop: the head counts down and leaves at zero,
    then jumps through a table of the cases (a JR of a word the head loads
    from it, its index masked from a register the cases change: the cases
    run in an order no translation can tell); each case ends with a jump
    back to the head, loads right before it now and then. Returns the
    table's words, which go after the program's code: ("case", word) an
    entry, ("table_hi", r) and ("table_lo", r) the words that form its
    address, all written once the places are known."""
    rng = g.rng
    ways = rng.choice((4, 8))
    out.append(_i(0x09, 0, LOOP_REG, rng.randint(3, 7)))          # addiu s1, zero, n
    top = len(out)
    out.append(_i(0x09, LOOP_REG, LOOP_REG, -1))                  # addiu s1, s1, -1
    leave = len(out)
    out.append(None)                                              # beq s1, zero, (after the loop)
    out.append(g.alu())
    r, x = g.reg(), g.reg()
    out.append(_r(0, LOOP_REG, x, r, 0, rng.choice((0x21, 0x26))))  # addu / xor r, s1, x
    out.append(_i(0x0C, r, r, ways - 1))                          # andi r, r, ways - 1
    out.append(_r(0, 0, r, r, 2, 0))                              # sll r, r, 2
    out.append(("table_hi", 1))                                   # lui at, table
    out.append(("table_lo", 1))                                   # addiu at, at, table
    out.append(_r(0, 1, r, r, 0, 0x21))                           # addu r, at, r
    out.append(_i(0x23, r, r, 0))                                 # lw r, 0(r)
    out.append(g.alu_not_writing(r) if rng.random() < 0.7 else 0)  # (the load's delay slot)
    out.append(_r(0, r, 0, 0, 0, 0x08))                           # jr r
    out.append(g.alu())
    cases = []
    for _ in range(rng.randint(2, ways)):
        cases.append(len(out))
        _way(g, out, 0.5, 0.3)
        out.append(_i(4, 0, 0, top - (len(out) + 1)) if rng.random() < 0.5 else ("j", top))  # b / j top
        out.append(g.store() if rng.random() < 0.3 else g.alu())
    out[leave] = _i(4, LOOP_REG, 0, len(out) - (leave + 1))
    entries = cases + [rng.choice(cases) for _ in range(ways - len(cases))]
    rng.shuffle(entries)
    return [("case", c) for c in entries]


# A few programs take a byte-code machine's loop (_table): a draw of its own,
# so the other programs stay as they were.
TABLE_SHARE = 0.06


def _muldiv_wait(g, out):
    """A multiply or divide whose result is read a few words later; now and
    then a divide read after about its latency in ALU words (a wait of a few
    cycles, one or none)."""
    rng = g.rng
    out.append(_r(0, g.src(), g.src(), 0, 0, rng.choice((0x18, 0x19, 0x1A, 0x1B))))
    if rng.random() < 0.3:
        out[-1] = (out[-1] & ~0x3F) | rng.choice((0x1A, 0x1B))
        for _ in range(rng.randint(32, 38)):
            out.append(g.alu())
    else:
        _straight(g, out, rng.randint(0, 4))
    out.append(_r(0, 0, 0, g.reg(), 0, rng.choice((0x10, 0x12))))


def _call(g, out, calls):
    """Loads, then a call to the program's leaf (its delay slot a random word). Now and then
    the stack pointer moves to another 64 KiB region first, where the dispatch hook takes its
    rare case (the tests' hook, as the runtime's recorder does)."""
    rng = g.rng
    for _ in range(rng.randint(0, 2)):
        out.append(g.load())
    if rng.random() < 0.3:
        out.append(_i(0x0F, 0, 1, rng.randint(1, 3)))          # lui at, k
        out.append(_r(0, STACK_REG, 1, STACK_REG, 0, 0x21))    # addu sp, sp, at
    calls.append(len(out))
    out.append(0)  # the call, written once the leaf's place is known
    out.append(g.load() if rng.random() < 0.4 else g.plain())


def _loop(g, out):
    rng = g.rng
    out.append(_i(0x09, 0, LOOP_REG, rng.randint(1, 4)))  # addiu s1, zero, n
    top = len(out)
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.3:
            _forward(g, out)
        else:
            _straight(g, out, rng.randint(1, 4))
    out.append(_i(0x09, LOOP_REG, LOOP_REG, -1))
    back = top - (len(out) + 1)
    out.append(_i(5, LOOP_REG, 0, back))                  # bne s1, zero, top
    out.append(g.plain())


def _nest(g, out):
    """A loop around an inner loop, of ALU words and loads only: the shape a settled copy takes.
    The outer block's loads (now and then from the scratchpad or a root counter, where the copy
    leaves) retire into the inner loop; the inner loop is ALU words alone (a counted loop) or
    has a load; a forward branch over a load now and then leaves an iteration's state depending
    on the way it went."""
    rng = g.rng
    out.append(_i(0x09, 0, LOOP_REG, rng.randint(2, 6)))      # addiu s1, zero, n
    top = len(out)
    for _ in range(rng.randint(1, 3)):
        out.append(g.load() if rng.random() < 0.5 else g.alu())
    out.append(_i(0x09, 0, INNER_REG, rng.randint(1, 5)))     # addiu s5, zero, m
    inner = len(out)
    for _ in range(rng.randint(1, 4)):
        out.append(g.load() if rng.random() < 0.15 else g.alu())
    out.append(_i(0x09, INNER_REG, INNER_REG, -1))
    out.append(_i(5, INNER_REG, 0, inner - (len(out) + 1)))   # bne s5, zero, inner
    out.append(g.alu())
    if rng.random() < 0.3:
        out.append(g.branch(1))
        out.append(g.alu())                                   # delay slot
        out.append(g.load())
    for _ in range(rng.randint(0, 2)):
        out.append(g.load() if rng.random() < 0.3 else g.alu())
    out.append(_i(0x09, LOOP_REG, LOOP_REG, -1))
    out.append(_i(5, LOOP_REG, 0, top - (len(out) + 1)))      # bne s1, zero, top
    out.append(g.alu() if rng.random() < 0.8 else g.plain())


def _select(g, out):
    """A loop whose body branches forward over a few ALU words, or to one of two short ways of ALU
    words that meet again, on a value that moves every iteration (the count's low bit, a compare of
    registers the ways change, or a random test): the branch goes both ways across the iterations,
    where a settled copy computes both ways and keeps the one taken."""
    rng = g.rng
    out.append(_i(0x09, 0, LOOP_REG, rng.randint(3, 7)))      # addiu s1, zero, n
    top = len(out)
    if rng.random() < 0.5:  # (a load the copy takes: lb..lw from the data window, an ALU word after it)
        op, size = rng.choice(_LOADS[:5])
        out.append(_i(op, DATA_REG, g.reg(), rng.randrange(0, 256, size)))
    out.append(g.alu())
    r, k = g.reg(), rng.random()
    if k < 0.4:
        out.append(_i(0x0C, LOOP_REG, r, 1))                  # andi r, s1, 1
    elif k < 0.7:
        out.append(_r(0, g.reg(), g.reg(), r, 0, rng.choice((0x2A, 0x2B))))  # slt / sltu r
    at = len(out)
    out.append(None)                                          # the branch, once its way is known
    out.append(g.alu())                                       # delay slot
    for _ in range(rng.randint(1, 4)):
        out.append(g.alu())
    if rng.random() < 0.6:
        off = len(out) - (at + 1)                             # over the way
    else:
        jump = len(out)
        out.append(None)                                      # j (where the ways meet)
        out.append(g.alu())
        off = len(out) - (at + 1)                             # to the second way
        for _ in range(rng.randint(1, 3)):
            out.append(g.alu())
        out[jump] = ("j", len(out))
    if k < 0.7:
        out[at] = _i(rng.choice((4, 5)), r, 0, off)           # beq / bne r, zero
    else:
        out[at] = g.branch(off)
    for _ in range(rng.randint(1, 2)):
        out.append(g.alu())
    out.append(_i(0x09, LOOP_REG, LOOP_REG, -1))
    out.append(_i(5, LOOP_REG, 0, top - (len(out) + 1)))      # bne s1, zero, top
    out.append(g.alu())


# A few programs take a loop that jumps to a piece of its body a cache's size
# ahead, in another slot (FAR_BYTES: the same line index as the loop's head).
# The head or the piece (or both) loops in itself, so its lines are known to
# hit when the other's fill takes their line index.
FAR_SHARE = 0.04
FAR_BYTES = 0x1000


def _inner(g, out):
    """A counted loop of a few words (the inner counter's)."""
    rng = g.rng
    out.append(_i(0x09, 0, INNER_REG, rng.randint(2, 4)))   # addiu s5, zero, m
    inner = len(out)
    _straight(g, out, rng.randint(1, 3))
    out.append(_i(0x09, INNER_REG, INNER_REG, -1))
    out.append(_i(5, INNER_REG, 0, inner - (len(out) + 1)))  # bne s5, zero, inner
    out.append(g.alu())


def _far(g, out):
    """The loop of a far program: its head's words, a jump to the far piece
    (("far",), written once the program's place is known), and the count's
    step and back edge, which the far piece's jump back ("j") comes to.
    Returns the far piece's words."""
    rng = g.rng
    near_loops = rng.random() < 0.5
    far_loops = not near_loops or rng.random() < 0.3
    out.append(_i(0x09, 0, LOOP_REG, rng.randint(2, 3)))  # addiu s1, zero, n
    top = len(out)
    if near_loops:
        _inner(g, out)
    else:
        _straight(g, out, rng.randint(1, 4))
    out.append(("far", top))
    out.append(g.alu())                                   # delay slot
    back = len(out)
    out.append(_i(0x09, LOOP_REG, LOOP_REG, -1))
    out.append(_i(5, LOOP_REG, 0, top - (len(out) + 1)))  # bne s1, zero, top
    out.append(g.alu())
    piece = []
    if far_loops:
        _inner(g, piece)
    else:
        _straight(g, piece, rng.randint(1, 3))
    piece.append(("j", back))
    piece.append(g.alu())
    return piece


# A few others call, from a loop, a leaf a cache's size ahead (the same line
# indexes as the loop's head, which loops in itself first), of ALU words only:
# its fills evict the head's lines, which the caller knew to hit at the call.
# Now and then the leaf only calls a twig after it, and the head's own loop
# lies past ALU words as many as the leaf's and a line more, where only the
# twig's fills reach.
FAR_CALL_SHARE = 0.04


def _alu_loop(g, out):
    """A counted loop of a few ALU words (the inner counter's)."""
    rng = g.rng
    out.append(_i(0x09, 0, INNER_REG, rng.randint(2, 3)))   # addiu s5, zero, m
    inner = len(out)
    out.extend(g.alu() for _ in range(rng.randint(2, 6)))
    out.append(_i(0x09, INNER_REG, INNER_REG, -1))
    out.append(_i(5, INNER_REG, 0, inner - (len(out) + 1)))  # bne s5, zero, inner
    out.append(g.alu())


def _far_call(g, out):
    """The loop of a far-calling program: its head's own loop, a call of the far
    leaf (("farcall",), written once the program's place is known), and the
    count's step and back edge. Returns the leaf's words (its twig's after
    them, ("twig",) the call of it)."""
    rng = g.rng
    twig = rng.random() < 0.4
    out.append(_i(0x09, 0, LOOP_REG, rng.randint(2, 3)))  # addiu s1, zero, n
    top = len(out)
    if twig:
        out.extend(g.alu() for _ in range(9))
    _alu_loop(g, out)
    out.append(("farcall", top))
    out.append(g.alu())                                   # delay slot
    out.append(_i(0x09, LOOP_REG, LOOP_REG, -1))
    out.append(_i(5, LOOP_REG, 0, top - (len(out) + 1)))  # bne s1, zero, top
    out.append(g.alu())
    leaf = []
    if twig:
        leaf.append(_r(0, REG_RA, 0, TWIG_LINK_REG, 0, 0x21))        # addu s6, ra, zero
        leaf.append(("twig",))
        leaf.append(g.alu())
        leaf.append(_r(0, TWIG_LINK_REG, 0, REG_RA, 0, 0x21))        # addu ra, s6, zero
    else:
        leaf.extend(g.alu() for _ in range(rng.randint(2, 8)))
    leaf.append(_r(0, REG_RA, 0, 0, 0, 0x08))  # jr ra
    leaf.append(g.alu())
    if twig:
        leaf.append(("twig_at",))
        leaf.extend(g.alu() for _ in range(rng.randint(6, 10)))
        leaf.append(_r(0, REG_RA, 0, 0, 0, 0x08))  # jr ra
        leaf.append(g.alu())
    return leaf


def program_words(seed: int, at: int = BASE):
    """The words of one program at address at: segments, then jr ra with a
    random delay slot; after it the leaf the program calls, if it calls.
    With them (address, words) of a far program's far piece, else None (a
    draw of its own, so the other programs stay as they were; a far-calling
    program's leaf likewise)."""
    g = _Gen(random.Random(seed))
    far_rng = random.Random(seed ^ 0x0FA40FA4)
    far_before = far_rng.randrange(3) if far_rng.random() < FAR_SHARE else -1
    if far_before < 0:
        far_rng = random.Random(seed ^ 0x0FCA110F)
        far_call_before = far_rng.randrange(3) if far_rng.random() < FAR_CALL_SHARE else -1
    else:
        far_call_before = -1
    table_rng = random.Random(seed ^ 0x7AB1E5)
    table_before = table_rng.randrange(3) if table_rng.random() < TABLE_SHARE else -1
    table = None
    piece = None
    out = []
    calls = []
    for k in range(g.rng.randint(3, 8)):
        if k == far_before:
            piece = _far(_Gen(far_rng), out)
        if k == far_call_before:
            piece = _far_call(_Gen(far_rng), out)
        if k == table_before:
            table = _table(_Gen(table_rng), out)
        k = g.rng.random()
        if k < 0.27:
            _straight(g, out, g.rng.randint(1, 8))
        elif k < 0.3:
            _select(g, out)
        elif k < 0.52:
            _forward(g, out)
        elif k < 0.55:
            _back(g, out)
        elif k < 0.69:
            _loop(g, out)
        elif k < 0.75:
            _nest(g, out)
        elif k < 0.83:
            _chase(g, out)
        elif k < 0.88:
            _grouped(g, out)
        elif k < 0.91:
            _muldiv_wait(g, out)
        elif k < 0.94:
            _edge(g, out)
        else:
            _call(g, out, calls)
    links = bool(calls) or far_call_before >= 0
    if links:  # ra kept in s4 around the calls
        out.insert(0, _r(0, REG_RA, 0, LINK_REG, 0, 0x21))          # addu s4, ra, zero
        calls = [c + 1 for c in calls]
        out.append(_r(0, LINK_REG, 0, REG_RA, 0, 0x21))             # addu ra, s4, zero
    out.append(_r(0, REG_RA, 0, 0, 0, 0x08))  # jr ra
    out.append(g.plain())
    shift = 1 if links else 0
    far = None
    if piece is not None:
        top = next(w[1] for w in out if isinstance(w, tuple) and w[0] in ("far", "farcall"))
        far = at + 4 * (top + shift) + FAR_BYTES
        twig = next((far + 4 * n for n, w in enumerate(piece) if w == ("twig_at",)), None)
        if twig is not None:
            piece.remove(("twig_at",))
    if table is not None:
        table_at = at + 4 * len(out)
        out.extend(table)
    for words in (out, piece or ()):
        for n, w in enumerate(words):  # (a J, its place known now: a word ahead or a loop's head, or the far piece)
            if w == ("twig",):
                words[n] = (3 << 26) | ((twig >> 2) & 0x3FFFFFF)    # jal twig
            elif isinstance(w, tuple) and w[0] == "table_hi":
                words[n] = _i(0x0F, 0, w[1], (table_at + 0x8000) >> 16)     # lui at, table
            elif isinstance(w, tuple) and w[0] == "table_lo":
                words[n] = _i(0x09, w[1], w[1], table_at)                   # addiu at, at, table
            elif isinstance(w, tuple) and w[0] == "case":
                words[n] = at + 4 * (w[1] + shift)
            elif isinstance(w, tuple):
                to = far if w[0] in ("far", "farcall") else at + 4 * (w[1] + shift)
                words[n] = (3 if w[0] == "farcall" else 2) << 26 | ((to >> 2) & 0x3FFFFFF)
    if calls:
        leaf = at + 4 * len(out)
        for c in calls:
            if g.rng.random() < 0.5:
                out[c] = (3 << 26) | ((leaf >> 2) & 0x3FFFFFF)       # jal leaf
            else:
                out[c] = _i(1, 0, 17, (leaf - (at + 4 * c + 4)) >> 2)  # bgezal zero, leaf
        if g.rng.random() < 0.3:
            _twig_call(g, out)
        else:
            _straight(g, out, g.rng.randint(0, 3))
        out.append(_r(0, REG_RA, 0, 0, 0, 0x08))  # jr ra
        out.append(g.plain())
        if g.twig is not None:
            out[g.twig] = (3 << 26) | (((at + 4 * len(out)) >> 2) & 0x3FFFFFF)  # jal twig
            _straight(g, out, g.rng.randint(0, 3))
            out.append(_r(0, REG_RA, 0, 0, 0, 0x08))  # jr ra
            out.append(g.plain())
    return out, (far, piece) if piece is not None else None


def _twig_call(g, out):
    """The leaf's own call of a smaller leaf after it (a callee of a callee: what the caller
    learnt comes back through both returns, or is forgotten at both), now and then with the
    stack moved first, so the dispatch hook takes its rare case at the inner call only."""
    rng = g.rng
    out.append(_r(0, REG_RA, 0, TWIG_LINK_REG, 0, 0x21))        # addu s6, ra, zero
    _straight(g, out, rng.randint(0, 2))
    if rng.random() < 0.3:
        out.append(_i(0x0F, 0, 1, rng.randint(1, 3)))          # lui at, k
        out.append(_r(0, STACK_REG, 1, STACK_REG, 0, 0x21))    # addu sp, sp, at
    g.twig = len(out)
    out.append(0)  # the call, written once the twig's place is known
    out.append(g.load() if rng.random() < 0.4 else g.plain())
    _straight(g, out, rng.randint(0, 2))
    out.append(_r(0, TWIG_LINK_REG, 0, REG_RA, 0, 0x21))        # addu ra, s6, zero


def start_registers(seed: int, data_addr: int):
    rng = random.Random(seed ^ 0x5EED5EED)
    regs = [0] * 32
    for r in range(1, 32):
        pick = rng.random()
        regs[r] = rng.choice((0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF)) if pick < 0.2 else rng.getrandbits(32)
    regs[DATA_REG] = data_addr
    regs[SCRATCH_REG] = SCRATCH_BASE
    regs[TIMER_REG] = TIMER_BASE
    return regs


def listing(words, base):
    """A program's words, one line each; a far piece's after its address (words: ..., "far", address, piece)."""
    if "far" in words:
        at = words.index("far")
        return listing(words[:at], base) + "\\n" + listing(words[at + 2:], words[at + 1])
    return "\\n".join("%08X %08X %s" % (base + 4 * i, w, disassemble(decode(w), base + 4 * i).replace("\t", " "))
                      for i, w in enumerate(words))


def build(first_seed: int, count: int, data_base: int):
    """Programs that translate completely: a seed the translator refuses moves on to the next one.
    A far program's piece takes the slots it lies in, which no program takes then."""
    image = bytearray()
    rows = []
    taken = set()  # the slots of far pieces
    slot = 0
    seed = first_seed
    while len(rows) < count:
        while slot in taken:
            slot += 1
        at = BASE + slot * SLOT_BYTES
        words, far = program_words(seed, at)
        seed += 1
        if len(words) * 4 > SLOT_BYTES:
            continue
        code = struct.pack("<%dI" % len(words), *words).ljust(SLOT_BYTES, b"\0")
        spans = [(at, code)]
        if far is not None:
            far_at, piece = far
            slots = set(range((far_at - BASE) // SLOT_BYTES, (far_at + 4 * len(piece) - 1 - BASE) // SLOT_BYTES + 1))
            if slots & taken:
                continue
            spans.append((far_at, struct.pack("<%dI" % len(piece), *piece)))
        probe_image = bytearray(spans[-1][0] + len(spans[-1][1]) - at)
        for where, text in spans:
            probe_image[where - at:where - at + len(text)] = text
        if translate(bytes(probe_image), at, [at]).refusals:
            continue
        for where, text in spans:
            end = where - BASE + len(text)
            if len(image) < end:
                image += bytes(end - len(image))
            image[where - BASE:end] = text
        if far is not None:
            taken |= slots
            words = words + ["far", far_at] + piece
        rows.append((seed - 1, at, words))
        slot += 1
    image += bytes(-len(image) % SLOT_BYTES)
    if BASE + len(image) > data_base:
        raise SystemExit("random_programs: the programs run into the data window")
    data_addr = data_base
    unit = translate(bytes(image), BASE, [at for _, at, _ in rows])
    return unit, image, rows, data_addr


def _part_source(unit, functions, number: int) -> str:
    """One share of the functions: external, the other shares' functions it
    calls declared, with its own callback table set by
    random_programs_init_part_N."""
    everyone = {f.name for f in unit.functions}
    own = {f.name for f in functions}
    called = sorted({func_name(t) for f in functions for t in f.calls} & everyone - own)
    first = functions[0]
    declared = "".join(declaration(n) for n in called)
    part = unit._replace(functions=(first._replace(source=declared + first.source),) + tuple(functions[1:]))
    return (render_unit(part, exported=True) +
            "\nvoid random_programs_init_part_%d(void *const *cb) {\n    qv_cb = cb;\n}\n" % number)


def _split_head(unit, parts: int):
    """The main file's head when the functions live in `parts` other files,
    and those files' texts."""
    n = len(unit.functions)
    if n < parts:
        raise SystemExit("random_programs: %d functions cannot fill %d parts" % (n, parts))
    shares = [unit.functions[k * n // parts:(k + 1) * n // parts] for k in range(parts)]
    texts = [_part_source(unit, share, k) for k, share in enumerate(shares)]
    head = ["/* Generated by the Quelvaron code generator: do not edit. */", "#include <stdint.h>",
            '#include "psx_codegen_abi.h"']
    head += ["void %s(CPUState *cpu);" % f.name for f in unit.functions]
    head += ["void random_programs_init_part_%d(void *const *cb);" % k for k in range(len(texts))]
    points = entry_points(unit, "random_programs", "RandomProgramFn")
    points[1] = ("void random_programs_init(void *const *cb) {%s }" %
                 "".join(" random_programs_init_part_%d(cb);" % k for k in range(len(texts))))
    return head + points, texts


def render(first_seed: int, count: int, data_base: int, parts: int = 0):
    """The main file's text, and with parts > 0 the texts of the files
    holding the translated functions."""
    unit, image, rows, data_addr = build(first_seed, count, data_base)
    texts = []
    if parts > 0:
        out, texts = _split_head(unit, parts)
    else:
        out = [render_unit(unit, exported=False)] + entry_points(unit, "random_programs", "RandomProgramFn")
    n = len(image) // 4
    out.append("const uint32_t random_programs_base = 0x%08Xu;" % BASE)
    out.append("const uint32_t random_programs_words = %du;" % n)
    out.append("const uint32_t random_programs_code[] = {")
    ws = struct.unpack("<%dI" % n, bytes(image))
    for i in range(0, n, 8):
        out.append("    " + ", ".join("0x%08Xu" % w for w in ws[i:i + 8]) + ",")
    out.append("};")
    out.append("typedef struct { uint32_t seed, entry; uint32_t regs[32]; const char *listing; } RandomProgram;")
    out.append("const RandomProgram random_programs[] = {")
    for seed, at, words in rows:
        regs = start_registers(seed, data_addr)
        out.append("    {%du, 0x%08Xu, {%s},\n     \"%s\"}," % (seed, at, ", ".join("0x%08Xu" % v for v in regs),
                                                          listing(words, at)))
    out.append("};")
    out.append("const uint32_t random_programs_count = %du;" % len(rows))
    return "\n".join(out) + "\n", texts


def main(argv) -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--count", type=int, required=True)
    p.add_argument("--data", type=lambda s: int(s, 0), required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--parts", type=int, default=0, help="the functions in this many files beside OUT")
    args = p.parse_args(argv)
    text, parts = render(args.first_seed, args.count, args.data, args.parts)
    stem = os.path.splitext(args.out)[0]
    for k, part in enumerate(parts):
        with open("%s_part%d.c" % (stem, k), "w") as f:
            f.write(part)
    with open(args.out, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

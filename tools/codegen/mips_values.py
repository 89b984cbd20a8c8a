"""What a function's registers hold, as far as discovery needs to know.

One forward pass over a function's blocks answers two questions about
compiled code:

- Which register jumps read a bounded table: the idiom a compiler emits for
  a `switch` (a bounds test of the index, the index times four added to the
  table's address, the word loaded from there, `jr`), and the same shape
  feeding `jalr` (a table of functions called by index).
- Which code addresses the function builds: `lui`/`addiu` (or `ori`) pairs,
  strong when a `jalr` or `jr` takes the result.

Per register the pass keeps only: a constant; a value named by where it was
made (a symbol); a symbol times four; a constant plus a symbol times four;
the word loaded from such an address; and the results of `sltiu`/`sltu`
that compare a symbol with a constant. Per word of the stack frame it keeps
a constant stored there (a compiler keeps an address's upper half in a slot
across a loop and builds the address from the word it reads back). Per path
it keeps the upper bounds that tests put on symbols: a `beq`/`bne` of such a
comparison against $zero, or an `andi` mask. Where paths meet, a register keeps its value only
when every path agrees, a bound only when every path has one (the larger),
a frame word only when every path stored the same constant. A call takes
away what it surely changes.

Everything this finds is a guess about compiled code, and callers treat it
so: a target becomes code only after a walk from it meets nothing the
translator refuses, and a wrong target only adds a native entry.
"""

from typing import Callable, Dict, Iterable, List, NamedTuple, Optional, Set, Tuple

try:
    from .mips_decode import REG_RA, Insn, transfer_target
except ImportError:  # run as a plain script beside the decoder
    from mips_decode import REG_RA, Insn, transfer_target

MAX_TABLE_ENTRIES = 4096

# Registers a call surely changes: the results v0-v1, ra, and at, k0-k1.
# The calling convention would add a0-a3 and t0-t9, but a compiler that
# knows its callee keeps values there across the call (gcc's -fipa-ra).
_CALL_CLOBBERS = (1, 2, 3, 26, 27, 31)

_SP = 29
_ARG_AREA = 16  # the bytes at sp a callee may store its register arguments into

# Block kinds whose last two words are a transfer and its delay slot.
_SLOT_KINDS = frozenset(("branch", "jump", "call", "return", "indirect_jump", "indirect_call"))

# Abstract values (None: nothing known):
#   ("c", v)        the constant v
#   ("s", name)     a value named by where it was made
#   ("x", name)     that value times four
#   ("a", v, name)  v plus that value times four
#   ("e", v, name)  the word loaded from v plus that value times four
#   ("lt", name, n) 1 when the value is below n (unsigned), else 0
#   ("gt", name, n) 1 when the value is above n (unsigned), else 0


class Values(NamedTuple):
    tables: Dict[int, Tuple[int, ...]]       # jr pc -> the targets its table holds inside the image
    table_spans: Tuple[Tuple[int, int], ...]  # (address, entries) of every table read
    pointers: Tuple[int, ...]                 # code addresses a call or jump takes
    addresses: Tuple[int, ...]                # code addresses built by lui pairs


class _State:
    __slots__ = ("regs", "bounds", "slots")

    def __init__(self, regs: List, bounds: Dict, slots: Optional[Dict[int, int]] = None):
        self.regs = regs
        self.bounds = bounds
        self.slots = {} if slots is None else slots  # offset from sp -> the constant word stored there

    def copy(self) -> "_State":
        return _State(list(self.regs), dict(self.bounds), dict(self.slots))

    def meet(self, other: "_State", start: int) -> bool:
        """Keeps what both know at the block start; True when something was
        lost. Two different values named by where they were made meet as one
        named by the join (so a loop that reloads its switch index each time
        round keeps it bounded where every path bounds it)."""
        before = (list(self.regs), dict(self.bounds), dict(self.slots))
        regs, mine, theirs = self.regs, self.bounds, other.bounds
        for off in [o for o, v in self.slots.items() if other.slots.get(o) != v]:
            del self.slots[off]
        joined = {}
        for r in range(1, 32):
            a, b = regs[r], other.regs[r]
            if a is None or a == b:
                continue
            if a[0] == "s" and b is not None and b[0] == "s":
                name = ("in", start, r)
                x, y = mine.get(a[1]), theirs.get(b[1])
                joined[name] = max(x, y) if x is not None and y is not None else None
                regs[r] = ("s", name)
            else:
                regs[r] = None
        for name in list(mine):
            if name in joined:
                continue
            if name not in theirs:
                del mine[name]
            elif theirs[name] > mine[name]:
                mine[name] = theirs[name]
        for name, bound in joined.items():
            if bound is None:
                mine.pop(name, None)
            else:
                mine[name] = bound
        return (regs, mine, self.slots) != before


def _written(insn: Insn) -> int:
    """The general register insn writes (0 for none)."""
    op, m = insn.opcode, insn.mnemonic
    if op == 0:
        if m in ("jr", "mult", "multu", "div", "divu", "mthi", "mtlo", "syscall", "break", "special"):
            return 0
        return insn.rd
    if 8 <= op <= 15 or insn.cls == "load":
        return 0 if m == "lwc2" else insn.rt
    if m in ("jal", "bltzal", "bgezal"):
        return REG_RA
    if m in ("mfc0", "cfc0", "mfc2", "cfc2"):
        return insn.rt
    return 0


class _Pass:
    def __init__(self, blocks, at: Callable[[int], Insn], word_at: Callable[[int], int],
                 contains: Callable[[int], bool]):
        self.blocks = {b.start: b for b in blocks}
        self.at = at
        self.word_at = word_at
        self.contains = contains
        self.tables: Dict[int, Tuple[int, ...]] = {}
        self.spans: Set[Tuple[int, int]] = set()
        self.pointers: Set[int] = set()
        self.addresses: Set[int] = set()
        self.record = False  # whether the visit notes spans, pointers and addresses

    # ---- reading a table ----

    def table(self, base: int, count: int) -> Optional[Tuple[int, ...]]:
        """The in-image code addresses of a table of count words at base; None
        when the table does not lie inside the image."""
        if not 0 < count <= MAX_TABLE_ENTRIES or not self.contains(base) or not self.contains(base + 4 * (count - 1)):
            return None
        if self.record:
            self.spans.add((base, count))
        words = [self.word_at(base + 4 * i) for i in range(count)]
        return tuple(sorted(set(w for w in words if self.contains(w))))

    # ---- one instruction ----

    def read(self, st: _State, r: int, start: int):
        if r == 0:
            return ("c", 0)
        v = st.regs[r]
        if v is None:
            # Unknown on entry to the block: named once, so that every use in
            # this path sees the same value.
            v = ("s", ("in", start, r))
            st.bounds.pop(v[1], None)
            st.regs[r] = v
        return v

    def fresh(self, st: _State, r: int, pc: int, bound: Optional[int] = None):
        if r == 0:
            return
        name = ("at", pc)
        st.bounds.pop(name, None)
        if bound is not None:
            st.bounds[name] = bound
        st.regs[r] = ("s", name)

    def step(self, st: _State, pc: int, insn: Insn, start: int) -> None:
        m = insn.mnemonic
        dest = _written(insn)
        if insn.cls == "store" and insn.rs == _SP:
            self.spill(st, insn)
        if not dest:
            return
        if dest == _SP:
            st.slots.clear()
        value = None
        if m == "lui":
            value = ("c", insn.uimm << 16)
        elif m in ("addiu", "addi"):
            a = self.read(st, insn.rs, start)
            if a[0] == "c":
                value = ("c", (a[1] + insn.imm) & 0xFFFFFFFF)
                if self.record and insn.rs and self.contains(value[1]):
                    self.addresses.add(value[1])
            elif a[0] == "a":
                value = ("a", (a[1] + insn.imm) & 0xFFFFFFFF, a[2])
        elif m == "ori":
            a = self.read(st, insn.rs, start)
            if a[0] == "c":
                value = ("c", a[1] | insn.uimm)
                if self.record and insn.rs and self.contains(value[1]):
                    self.addresses.add(value[1])
        elif m == "andi":
            self.fresh(st, dest, pc, insn.uimm + 1)
            return
        elif m == "sll":
            a = self.read(st, insn.rt, start)
            if a[0] == "c":
                value = ("c", (a[1] << insn.shamt) & 0xFFFFFFFF)
            elif a[0] == "s" and insn.shamt == 2:
                value = ("x", a[1])
        elif m in ("addu", "add", "or"):
            value = self.combine(m, self.read(st, insn.rs, start), self.read(st, insn.rt, start))
        elif m == "lw" and insn.rs == _SP:
            word = st.slots.get(insn.imm)
            value = None if word is None else ("c", word)
        elif m == "lw":
            a = self.read(st, insn.rs, start)
            if a[0] == "a":
                value = ("e", (a[1] + insn.imm) & 0xFFFFFFFF, a[2])
        elif m == "sltiu":
            a = self.read(st, insn.rs, start)
            if a[0] == "c" and insn.rs:
                # A constant tested against a bound is an index known only on
                # this path (a loop's first round, before the walk has found
                # the way back): it is named instead, so the table it reads
                # is read whole.
                a = st.regs[insn.rs] = ("s", ("k", pc, insn.rs))
                st.bounds.pop(a[1], None)
            if a[0] == "s":
                value = ("lt", a[1], insn.imm & 0xFFFFFFFF)
        elif m == "sltu":
            a, b = self.read(st, insn.rs, start), self.read(st, insn.rt, start)
            if a[0] == "s" and b[0] == "c":
                value = ("lt", a[1], b[1])
            elif a[0] == "c" and b[0] == "s":
                value = ("gt", b[1], a[1])
        if value is None:
            self.fresh(st, dest, pc)
        else:
            st.regs[dest] = value

    def spill(self, st: _State, insn: Insn) -> None:
        """A store into the frame: a constant word kept there is read back as
        that constant (a compiler that keeps a table's or a function's upper
        half on the stack across a loop); any other store there forgets what
        the words it touches held."""
        off = insn.imm
        for o in [o for o in st.slots if o < off + 4 and off < o + 4]:
            del st.slots[o]
        v = st.regs[insn.rt] if insn.rt else ("c", 0)
        if insn.mnemonic == "sw" and v is not None and v[0] == "c":
            st.slots[off] = v[1]

    @staticmethod
    def combine(m: str, a, b):
        if b == ("c", 0):
            return a
        if a == ("c", 0):
            return b
        if a[0] == "c" and b[0] == "c":
            return ("c", (a[1] | b[1]) if m == "or" else (a[1] + b[1]) & 0xFFFFFFFF)
        if m == "or":
            return None
        if a[0] == "x" and b[0] == "c":
            a, b = b, a
        if a[0] == "c" and b[0] == "x":
            return ("a", a[1], b[1])
        if a[0] == "a" and b[0] == "c":
            a, b = b, a
        if a[0] == "c" and b[0] == "a":
            return ("a", (a[1] + b[1]) & 0xFFFFFFFF, b[2])
        return None

    # ---- a register jump ----

    def indirect(self, st: _State, pc: int, insn: Insn, value) -> None:
        """A jr or jalr at pc reading value (before its delay slot)."""
        calls = insn.mnemonic == "jalr"
        self.tables.pop(pc, None)
        targets = None
        if value[0] == "c" and self.contains(value[1]):
            targets = (value[1],)
        elif value[0] == "e" and value[2] in st.bounds:
            targets = self.table(value[1], st.bounds[value[2]])
        if not targets:
            return
        if not calls:
            self.tables[pc] = targets
        elif self.record:
            self.pointers.update(targets)

    # ---- edges ----

    def branch_facts(self, insn: Insn, cond) -> Tuple[Optional[Tuple], Optional[Tuple]]:
        """(bound on the taken edge, bound on the other) a beq/bne of a
        comparison result against $zero gives, each (name, n) or None."""
        if insn.mnemonic not in ("beq", "bne") or cond is None or cond[0] not in ("lt", "gt"):
            return None, None
        kind, name, n = cond
        # holds: the edge on which the comparison result is non-zero
        below = (name, n) if kind == "lt" else None  # value < n
        at_most = (name, n + 1) if kind == "gt" and n < 0xFFFFFFFF else None  # value <= n
        if kind == "lt":
            when_true, when_false = below, None
        else:
            when_true, when_false = None, at_most
        # beq r, zero: taken when the result is 0; bne: taken when it is not.
        if insn.mnemonic == "beq":
            return when_false, when_true
        return when_true, when_false

    def successors(self, block, st: _State, last: Optional[int], facts) -> Iterable[Tuple[int, _State]]:
        kind = block.kind
        if kind in ("call", "indirect_call"):
            out = st.copy()
            for r in _CALL_CLOBBERS:
                out.regs[r] = None
            for off in [o for o in out.slots if o < _ARG_AREA]:
                del out.slots[off]  # (a callee may keep its arguments in its caller's frame)
            return [(s, out) for s in block.successors]
        if kind == "indirect_jump":
            return [(t, st) for t in self.tables.get(last, ()) if t in self.blocks]
        if kind != "branch" or facts == (None, None):
            return [(s, st) for s in block.successors]
        insn = self.at(last)
        taken, other = facts
        target, after = transfer_target(insn, last), last + 8
        out = []
        for s in block.successors:
            fact = taken if s == target and s != after else other if s == after and s != target else None
            if fact is None:
                out.append((s, st))
            else:
                edge = st.copy()
                name, n = fact
                edge.bounds[name] = min(n, edge.bounds.get(name, n))
                out.append((s, edge))
        return out

    # ---- the pass ----

    def visit(self, start: int, st: _State, record: bool) -> Tuple[Optional[int], Tuple]:
        """Runs the block at start from st (changed in place); (its transfer's
        pc or None, the bounds its branch gives each edge)."""
        block = self.blocks[start]
        last = block.end - 8 if block.kind in _SLOT_KINDS else None
        facts = (None, None)
        self.record = record
        for pc in range(block.start, block.end, 4):
            insn = self.at(pc)
            if pc == last:
                if insn.mnemonic in ("jr", "jalr") and insn.rs != REG_RA:
                    self.indirect(st, pc, insn, self.read(st, insn.rs, start))
                elif insn.mnemonic in ("beq", "bne"):
                    cond = self.read(st, insn.rs, start) if insn.rt == 0 else \
                        self.read(st, insn.rt, start) if insn.rs == 0 else None
                    facts = self.branch_facts(insn, cond)
            self.step(st, pc, insn, start)
        return last, facts

    def run(self, entry: int) -> Values:
        if entry not in self.blocks:
            return Values({}, (), (), ())
        states: Dict[int, _State] = {entry: _State([None] * 32, {})}
        work = [entry]
        queued = {entry}
        while work:
            start = work.pop()
            queued.discard(start)
            st = states[start].copy()
            last, facts = self.visit(start, st, False)
            for succ, out in self.successors(self.blocks[start], st, last, facts):
                if succ not in self.blocks:
                    continue
                have = states.get(succ)
                if have is None:
                    states[succ] = out.copy()
                elif not have.meet(out, succ):
                    continue
                if succ not in queued:
                    queued.add(succ)
                    work.append(succ)
        # What holds where the states settled: a table or an address seen on
        # the way there may have rested on something a later path took away.
        self.tables.clear()
        for start in sorted(states):
            self.visit(start, states[start].copy(), True)
        return Values(dict(self.tables), tuple(sorted(self.spans)), tuple(sorted(self.pointers)),
                      tuple(sorted(self.addresses)))


def analyse(entry: int, blocks, at: Callable[[int], Insn], word_at: Callable[[int], int],
            contains: Callable[[int], bool]) -> Values:
    """The tables and code addresses of the function entered at entry, from
    its blocks. at(pc) decodes the word at pc, word_at(a) reads a data word,
    contains(a) says whether a is a word address of the image."""
    return _Pass(blocks, at, word_at, contains).run(entry)

"""A loop's settled copy: the timing plan run over one iteration of the
loop's blocks, and where an iteration leaves the timing state it found, a
copy of the loop that writes none of it.

Analysis (settled_loops): a loop is the blocks of a backward branch or J to
a block start (its head) that reach that branch without passing the head.
It is taken when every word of it times statically and can be written
without the runtime: ALU words that cannot trap, LB/LBU/LH/LHU/LW from RAM
(each with a word after it in its block that is no load and does not write
its target, and with its base not written before it in the block), and
transfers that are a branch that does not link or J with an ALU word in the
delay slot, or a fall-through. The plan (cg_timing) is run over the blocks
in order from the head's state, each block from the state every way into it
leaves (they must all be the same), and the head's state is the one an
iteration leaves: from a settled record, iterations are run until one
leaves the state it began with. Then each block's cycles are constants, and
each block's state at its start and end is known statically.

The copy (SettledLoop.entry, SettledLoop.text) is entered at the head's back
edge, after its charge and interrupt check, when the record holds that state
(each byte the plan knows tested), the learnt bits it needs are known (no
interrupt pending, the loads' switches plain, the fetch hooks quiet), every
word's cache line is known to hit (its tag tested), no precision tracker is
live, slicing is off and the clock's open batch takes the way to the first
back edge. It runs in a function of its own, called there (its registers are
then allocated for the loop alone), with the guest registers it uses passed
through the record. Its blocks count their cycles down the batch's room (the
clock's batch and the settled interrupt checks are added where it leaves),
and its back edges test that the room takes the way to the next back edge; a
block that loops on itself and is made of ALU words alone counts its
iterations against a bound found on the way in instead (those the room takes
and one more, whose cycles are left to the step-by-step code's charge after
its delay slot when they may not fit), and where it goes round past the bound
the copy renews the batch itself as the step-by-step code would there (the
charge through slot 3, the back edge's check and entry test: _renewal). A
back edge goes on when the room takes the way to the next back edge, way out
or counted block (which takes what room is left). It leaves to the step-by-step code
with the record written as the plan has it there and every cycle so far
charged: at a block's start (a load whose address is not in RAM or not
aligned; the block then runs step by step from its first word), or after a
block's delay slot (the loop ends, or the batch would not take the way to
the next back edge), where the step-by-step code only has the transfer's
control flow left (L_<pc>_k, which the emitter places after the delay slot
of each of the loop's transfers)."""

from typing import Callable, Dict, List, NamedTuple, Optional, Tuple

try:
    from .cg_form import NO_TIMING_TARGET, PLAIN_ALU, TIMING_LOAD, UNCACHED_ABOVE, FormBlock, Op
    from .cg_timing import Plan, Unplanned
    from .cg_edges import known_update, tag_test
    from .mips_decode import Insn, transfer_target
except ImportError:  # run as a plain script beside the decoder
    from cg_form import NO_TIMING_TARGET, PLAIN_ALU, TIMING_LOAD, UNCACHED_ABOVE, FormBlock, Op
    from cg_timing import Plan, Unplanned
    from cg_edges import known_update, tag_test
    from mips_decode import Insn, transfer_target

# the most words a loop's copy takes (beyond that the second copy costs the compiler more than it saves)
MAX_WORDS = 64
_LOADS = {"lb": 0, "lbu": 0, "lh": 1, "lhu": 1, "lw": 3}  # mnemonic -> misalignment mask
ARM_WORDS = 4  # the most ALU words a branch's way computed beside the other takes (_diamond)
_ROUNDS = 4  # iterations tried until one leaves the state it found
_ENTRY_A = "A"  # (cg_timing's value of slot 32 at a settled entry: the record's latency)


class SettledLoop(NamedTuple):
    head: int
    blocks: Tuple[FormBlock, ...]   # the loop's blocks, ascending (the head first)
    state: Plan                     # the state at the head an iteration leaves there
    enter: Dict[int, Plan]          # block start -> the state where it begins
    leave: Dict[int, Plan]          # block start -> the state after its delay slot
    cycles: Dict[int, int]          # block start -> its cycles
    room: Dict[int, int]            # block start -> the most cycles from there to the next back edge, exit or counted block
    counted: Tuple[int, ...]        # blocks that loop on themselves, of ALU words alone, not the head
    bytes_: bool                    # any byte load (the byte path's switches are needed)
    loads: bool


def _key(p: Plan):
    return (p.target, p.absorb, p.fudge, p.which, tuple(sorted(p.slots.items())))


def _alu(op: Op) -> bool:
    return op.insn.cls in PLAIN_ALU and op.overflow is None


def _block_ok(b: FormBlock, quiet: Callable[[Op], bool]) -> bool:
    ops = b.body + ((b.last,) if b.slot is None else ())
    if b.slot is not None:
        insn = b.last.insn
        if not ((insn.cls == "branch" and not insn.links) or insn.mnemonic == "j"):
            return False
        if not _alu(b.slot) or not quiet(b.slot) or b.last.pc > UNCACHED_ABOVE or not quiet(b.last):
            return False
    elif b.kind != "fallthrough":
        return False
    written = set()
    for i, op in enumerate(ops):
        insn = op.insn
        if not quiet(op):
            return False
        if insn.mnemonic in _LOADS:
            nxt = ops[i + 1] if i + 1 < len(ops) else (b.last if b.slot is not None else None)
            if nxt is None or nxt.timing == TIMING_LOAD or (nxt.dest and nxt.dest == insn.rt):
                return False
            if insn.rs in written:
                return False
            if insn.rt:
                written.add(insn.rt)
        elif not _alu(op):
            return False
        if op.dest:
            written.add(op.dest)
    return True


def _run_block(p: Plan, b: FormBlock) -> None:
    for op in b.body + ((b.last,) if b.slot is None else ()):
        if op.timing == TIMING_LOAD:
            p.load(op.insn.rs, op.insn.rt)
        else:
            p.step(op.clears)
    if b.slot is not None:
        p.step(b.last.clears)
        p.step(b.slot.clears)


def _targets(b: FormBlock) -> List[Tuple[int, bool]]:
    """(successor, whether the edge is backward) of the block's control flow."""
    if b.slot is None:
        return [(b.end, False)] if b.kind == "fallthrough" else []
    insn = b.last.insn
    if not ((insn.cls == "branch" and not insn.links) or insn.mnemonic == "j"):
        return []
    t = transfer_target(insn, b.last.pc)
    out = [(t, t <= b.last.pc)]
    if b.last.insn.cls == "branch":
        out.append((b.end, False))
    return out


def _natural(head: int, tails: List[int], by_start: Dict[int, FormBlock]) -> Optional[List[int]]:
    preds: Dict[int, List[int]] = {}
    for b in by_start.values():
        for t in b.successors:
            preds.setdefault(t, []).append(b.start)
    body = {head}
    work = [t for t in tails if t != head]
    while work:
        x = work.pop()
        if x in body:
            continue
        body.add(x)
        work.extend(preds.get(x, ()))
    if any(s not in by_start for s in body):
        return None
    return sorted(body)


def _analyse(head: int, starts: List[int], by_start: Dict[int, FormBlock]) -> Optional[SettledLoop]:
    blocks = [by_start[s] for s in starts]
    inside = set(starts)
    state = Plan()
    try:
        for _ in range(_ROUNDS):
            enter, leave, cycles, same = _once(blocks, inside, head, state)
            end = leave.get("head")
            if end is None:
                return None
            if same and _key(end) == _key(state):
                break
            state = end
        else:
            return None
    except Unplanned:
        return None
    del leave["head"]
    counted = tuple(b.start for b in blocks if b.start != head and b.self_loop
                    and all(_alu(op) for op in b.body))
    # the most cycles from a block's start to the next back edge or way out (forward edges only), or
    # to a counted block, which takes what room is left (its bound) and tests it again after
    room: Dict[int, int] = {}
    for b in reversed(blocks):
        more = [0 if t in counted else room[t] for t, back in _targets(b)
                if t in inside and not back and t in room]
        room[b.start] = cycles[b.start] + (max(more) if more else 0)
    loads = [op for b in blocks for op in b.body + (b.last,) if op.insn.mnemonic in _LOADS]
    return SettledLoop(head, tuple(blocks), state, enter, leave, cycles, room, counted,
                       any(op.insn.mnemonic in ("lb", "lbu") for op in loads), bool(loads))


def _once(blocks, inside, head, state):
    """One iteration from state at the head: each block's state at its start (the first way into it
    found) and end, its cycles, and whether every way into each block brings the same state;
    leave["head"] the state the iteration's back edges bring to the head (the last one found)."""
    enter: Dict[int, Plan] = {head: state.copy()}
    leave: Dict[object, Plan] = {}
    cycles: Dict[int, int] = {}
    same = True
    for b in blocks:
        p = enter.get(b.start)
        if p is None:
            return enter, {}, cycles, False
        p = p.copy()
        p.cycles = 0
        _run_block(p, b)
        cycles[b.start] = p.take_cycles()
        leave[b.start] = p
        for t, _ in _targets(b):
            if t not in inside:
                continue
            key = "head" if t == head else t
            seen = leave.get("head") if t == head else enter.get(t)
            if seen is not None and _key(seen) != _key(p):
                same = False
            if t == head:
                leave["head"] = p
            elif seen is None:
                enter[t] = p
    return enter, leave, cycles, same


def settled_loops(blocks: Tuple[FormBlock, ...], quiet: Callable[[Op], bool],
                  plain_edge: Callable[[int, int], bool], skip: Callable[[int], bool]) -> Dict[int, SettledLoop]:
    """Head -> its settled loop, for each loop of the function's blocks the copy takes. quiet(op): the
    word is none the runtime must see (no hook, no polling store, cached); plain_edge(target, pc): the
    backward branch at pc has a plain interrupt check (no waiting or polling loop); skip(start): the
    block is not to be a loop's block (a block the record's load in flight may enter)."""
    by_start = {b.start: b for b in blocks}
    tails: Dict[int, List[int]] = {}
    for b in blocks:
        for t, back in _targets(b):
            if back and t in by_start:
                tails.setdefault(t, []).append(b.start)
    out = {}
    for head in sorted(tails):
        hb = by_start[head]
        if hb.self_loop and all(_alu(op) for op in hb.body):
            continue  # (its tight copy takes it)
        starts = _natural(head, tails[head], by_start)
        if starts is None or starts[0] != head:
            continue
        if sum((by_start[s].end - s) >> 2 for s in starts) > MAX_WORDS:
            continue
        if any(skip(s) or not _block_ok(by_start[s], quiet) for s in starts):
            continue
        if not all(plain_edge(t, by_start[s].last.pc) for s in starts for t, back in _targets(by_start[s])
                   if back):
            continue
        if any(t in set(starts) and not back and t <= s for s in starts for t, back in _targets(by_start[s])):
            continue
        loop = _analyse(head, starts, by_start)
        if loop is not None:
            out[head] = loop
    return out


# ---- the copy's text ----

def _value(v) -> str:
    return "cpu->read_absorb[32]" if v == _ENTRY_A else "%du" % v


def _state_tests(s: Plan, sel: str = "*qv_sel") -> List[str]:
    """What the record must hold where the copy is entered (sel: the selected slot)."""
    out = ["cpu->load_timing_target == %du" % s.target, "cpu->read_fudge == %du" % s.fudge]
    if s.absorb is not None:
        out.append("cpu->load_timing_absorb == %du" % s.absorb)
    else:
        out.append("cpu->read_absorb[32] == (uint8_t)cpu->load_timing_absorb")
    if s.which is not None:
        out.append("cpu->read_absorb_which == %du" % s.which)
    else:
        out.append("%s == 0" % sel)
    for n in sorted(s.slots):
        v = s.slots[n]
        if n == NO_TIMING_TARGET and v == _ENTRY_A:
            continue
        out.append("cpu->read_absorb[%d] == %s" % (n, _value(v)))
    return out


def _writes(p: Plan, sel: bool = True) -> List[str]:
    """The record as p has it (the copy may have been entered at any of its back edges' targets, each
    with the record as the state there); sel: and the calling function's qv_sel."""
    out = ["cpu->load_timing_target = %du;" % p.target, "cpu->read_fudge = %du;" % p.fudge]
    if p.absorb is not None:
        out.append("cpu->load_timing_absorb = %du;" % p.absorb)
    for n in sorted(p.slots):
        if not (n == NO_TIMING_TARGET and p.slots[n] == _ENTRY_A):
            out.append("cpu->read_absorb[%d] = %s;" % (n, _value(p.slots[n])))
    if p.which is not None:
        out.append("cpu->read_absorb_which = %du;" % p.which)
        if sel:
            out.append("qv_sel = &cpu->read_absorb[%d];" % p.which)
    return out


def _points(loop: SettledLoop) -> List[Tuple[int, int]]:
    """(pc, tag word) of the words where the fetch model runs in the step-by-step code: each block's
    first word and each word that begins a cache line."""
    out = []
    for b in loop.blocks:
        for pc in range(b.start, b.end, 4):
            if pc == b.start or pc & 0xF == 0:
                out.append((pc, (pc >> 2) & 0x3FF))
    return out


def targets(loop: SettledLoop) -> List[int]:
    """The blocks of the loop its back edges go to (where the copy is entered)."""
    inside = {b.start for b in loop.blocks}
    return sorted({t for b in loop.blocks for t, back in _targets(b) if back and t in inside})


def _learnt(loop: SettledLoop) -> str:
    """The learnt bits the copy needs, each asked as the step-by-step code asks it."""
    bits = ["QV_KNOWN_IC_QUIET"]
    asks = ["QV_IC_QUIET()"]
    if loop.loads:
        bits += ["QV_KNOWN_LOAD_PLAIN", "QV_KNOWN_RAM_DIRECT"]
        asks += ["QV_PLAN_LOADS()", "QV_RAM_DIRECT()"]
    if loop.bytes_:
        bits.append("QV_KNOWN_BYTE_PLAIN")
        asks.append("QV_BYTE_PLAIN()")
    return "QV_PLAN_KNOWN(%s, %s)" % (" | ".join(bits), " && ".join(asks))


def _arm(loop: SettledLoop, start: int, b: FormBlock, preds: Dict[int, List[int]]) -> Optional[FormBlock]:
    """The block at start as one way of b's branch that the copy computes beside the other and
    selects (None where it is not one): ALU words alone, at most ARM_WORDS of them, entered from
    b alone, and going on forward by its fall-through or a J to a block of the loop."""
    a = next((x for x in loop.blocks if x.start == start), None)
    if a is None or start == loop.head or start in loop.counted or preds.get(start) != [b.start]:
        return None
    ops = a.body + ((a.last,) if a.slot is None else (a.slot,))
    if len(ops) > ARM_WORDS or any(not _alu(op) for op in ops):
        return None
    if a.slot is not None and a.last.insn.mnemonic != "j":
        return None
    return a


def _diamond(loop: SettledLoop, b: FormBlock, preds: Dict[int, List[int]]):
    """(the way taken's arm or None, the fall-through's arm or None, the block both go on at) where
    b's branch goes forward over ALU words alone, one way or both, to one block of the loop; else
    None. Both ways are then computed and the result selected by the branch's outcome, so the host
    takes no branch on the guest's data: the words cannot trap, read and write only registers, and
    leave the timing state as they found it, but for the cycles, selected too."""
    if b.slot is None or b.last.insn.cls != "branch" or b.start in loop.counted:
        return None
    (t, back), (f, _) = _targets(b)
    if back or t == f:
        return None
    inside = {x.start for x in loop.blocks}
    ways = []
    for at in (t, f):
        a = _arm(loop, at, b, preds)
        join = at if a is None else (a.end if a.slot is None else transfer_target(a.last.insn, a.last.pc))
        ways.append((a, join))
    (ta, tj), (fa, fj) = ways
    if (ta is None and fa is None) or tj != fj or tj not in inside or tj == loop.head:
        return None
    if any(a is not None and not tj > a.start for a in (ta, fa)):
        return None
    return ta, fa, tj


# the ALU words that fold their other operand into the target with 0 as the operand that changes nothing:
# mnemonic -> (operator, whether the operands may be swapped)
_FOLDS = {"addu": ("+", True), "subu": ("-", False), "or": ("|", True), "xor": ("^", True),
          "addiu": ("+", False), "ori": ("|", False), "xori": ("^", False)}


def _fold(op: Op, writes: Dict[int, int], cq: Callable[..., str]) -> Optional[Tuple[str, str]]:
    """(operator, the other operand's text) where op is `d = d (op) x` with d written once in its way
    and x a register the way does not write or an immediate; else None."""
    insn = op.insn
    f = _FOLDS.get(insn.mnemonic)
    d = op.dest
    if f is None or not d or writes.get(d) != 1:
        return None
    if insn.opcode != 0:
        if insn.rs != d:
            return None
        return f[0], "0x%08Xu" % ((insn.uimm if insn.mnemonic in ("ori", "xori") else insn.imm) & 0xFFFFFFFF)
    x = insn.rt if insn.rs == d else (insn.rs if f[1] and insn.rt == d else None)
    if x is None or x == d or writes.get(x):
        return None
    return f[0], cq(x)


def _selected(loop: SettledLoop, ta: Optional[FormBlock], fa: Optional[FormBlock],
              alu: Callable[[Insn, Callable[..., str]], str], cq: Callable[..., str]) -> List[str]:
    """Both ways of a branch over ALU words (_diamond) computed, and the registers and the cycles of
    the way tk took kept, by masks (qv_mt all ones where the branch was taken, qv_mf where it was
    not), so that gcc makes no branch of it: a word `d = d + x` (or -, |, ^) adds x masked; any other
    register the way writes is computed into a local of its own and selected. Every way's locals are
    computed before any register is written, from the registers as the branch left them."""
    sides = []
    body: List[str] = []
    for mask, a in (("qv_mt", ta), ("qv_mf", fa)):
        own: Dict[int, str] = {}
        writes: Dict[int, int] = {}
        ops = () if a is None else a.body + ((a.last,) if a.slot is None else (a.slot,))
        for op in ops:
            if op.dest:
                writes[op.dest] = writes.get(op.dest, 0) + 1
        folds = {d: _fold(op, writes, cq) for op in ops for d in [op.dest] if d}
        sides.append((mask, own, folds))
        if all(f is not None for f in folds.values()) and not (ta is not None and fa is not None):
            continue  # (every register it writes adds its operand masked)
        for op in ops:
            d = op.dest
            if d and d not in own:
                own[d] = "qv_%s%d" % (mask[-1], d)
                body.append("        uint32_t %s = %s;" % (own[d], cq(d)))

        def nm(r: int, times: int = 1, written: bool = False, own=own) -> str:
            return own[r] if r in own else cq(r)
        for op in ops:
            line = alu(op.insn, nm)
            if line:
                body.append("    " + line)
    (_, town, tfold), (_, fown, ffold) = sides
    masks = set()
    for r in sorted(set(tfold) | set(ffold)):
        if r in tfold and r in ffold:
            masks.add("qv_mf")
            body.append("        %s = %s ^ ((%s ^ %s) & qv_mf);" % (cq(r, 1, True), town[r], town[r], fown[r]))
            continue
        mask, own, folds = sides[0] if r in tfold else sides[1]
        masks.add(mask)
        if folds[r] is not None:
            o, x = folds[r]
            body.append("        %s = %s %s (%s & %s);" % (cq(r, 1, True), cq(r), o, x, mask))
        else:
            body.append("        %s = %s ^ ((%s ^ %s) & %s);" % (cq(r, 1, True), cq(r), cq(r), own[r], mask))
    out = ["    {"]
    if masks:
        out.append("        const uint32_t qv_mf = (uint32_t)tk - 1u;")
    if "qv_mt" in masks:
        out.append("        const uint32_t qv_mt = ~qv_mf;")
    out += body
    # (the larger way's cycles counted down, the difference given back by tk: gcc folds it into the
    # block's own count)
    ct = loop.cycles[ta.start] if ta is not None else 0
    cf = loop.cycles[fa.start] if fa is not None else 0
    if ct <= cf:
        out.append("        qv_room -= %du;" % cf)
        if cf - ct:
            out.append("        qv_room += %du * (uint32_t)tk;" % (cf - ct))
    else:
        out.append("        qv_room -= %du;" % ct)
        out.append("        qv_room += %du * (uint32_t)(tk ^ 1);" % (ct - cf))
    out.append("    }")
    return out


def entry(loop: SettledLoop, at: int) -> str:
    """The test at a back edge to at (after its check) that goes into the copy there."""
    tests = ["QV_TIGHT_ENTRY()", "qv_loop", _learnt(loop), "QV_PLAN_OPEN()", "qv_room > %du" % loop.room[at]]
    tests += _state_tests(loop.enter[at])
    tests.append(tag_test(_points(loop)))
    return "if (%s) goto L_%08X_o%08X;" % (" && ".join(tests), at, loop.head)


Naming = Callable[..., str]


def text(loop: SettledLoop, entries: List[int], alu: Callable[[Insn, Naming], str],
         branch: Callable[[Insn, Naming], str], block_label: Callable[[int], str], func: str,
         reg: Naming = None) -> Tuple[List[str], List[int], List[str]]:
    """The copy entered at entries (some of its back edges' targets): the lines of the calling
    function's part, the transfers whose L_<pc>_k it goes on at, and the function the copy runs in.
    alu(insn, nm): an ALU word's line; branch(insn, nm): a branch's test into tk, both naming the
    registers they read by nm(r) and those they write by nm(r, written=True); block_label(start):
    where the step-by-step code takes a block from its first word; func: the calling function's name;
    reg(r, times, written): register r's name in the calling function's part, where it names it
    `times` times (written: as the target of `=`), for the caller's count of the registers named.

    The copy runs in a function of its own (qv_settled_<func>_<head>), called where it is entered:
    its registers are its own there, allocated for the loop alone, where the calling function's locals, live across
    the copy for its step-by-step code, would take the host registers from the loop. The guest
    registers it uses go through the record (written before the call, the ones it writes read back
    after); it takes the batch's room and which entry, and gives back the room, the room its last
    batch began with (a renewal's), the checks settled since, whether it renewed the batch, and
    which way out (with tk); the calling function then writes the record as the plan has it there
    and goes on in the step-by-step code."""
    reg = reg or _reg
    h = loop.head
    name = "qv_settled_%s_%08X" % (func, h)
    inside = {b.start for b in loop.blocks}
    used: Dict[int, bool] = {}  # the registers the copy names: whether it writes them

    def cq(r: int, times: int = 1, written: bool = False) -> str:
        """r's name in the copy's function (its local qc<r>)."""
        if not r:
            return "0u"
        used[r] = used.get(r, False) or written
        return "qc%d" % r

    body: List[str] = []
    renew: List[Tuple[FormBlock, str, str]] = []  # counted blocks whose batch the copy renews: label, way out
    exits: List[str] = []  # the ways out, in the order the copy's text first takes them
    ways: Dict[str, Tuple[Plan, str, int]] = {}  # label -> the state there, where it goes on, cycles left to charge

    def leave(label: str, p: Plan, to: str, cyc: int = 0) -> None:
        ways[label] = (p, to, cyc)

    ends = set()  # the transfers whose L_<pc>_k a way out goes on at
    charged = set()  # the ways out after a renewal whose entry test failed

    def out_to(label: str, end: Optional[int] = None) -> str:
        if label not in exits:
            exits.append(label)
        if end is not None:
            ends.add(end)
        return label

    def lab(start: int) -> str:
        return "L_%08X_z%08X" % (start, h)

    def edge(b: FormBlock, t: int, back: bool, indent: str) -> List[str]:
        if t in inside and not back:
            return [indent + "goto %s;" % lab(t)]
        x = out_to("L_%08X_x%08X" % (b.last.pc, h), b.last.pc)
        if t not in inside:
            return [indent + "goto %s;" % x]
        return [indent + "if (qv_room > %du) { ++qv_on; cpu->pc = 0x%08Xu; goto %s; }"
                % (loop.room[t], t, lab(t)),
                indent + "goto %s;" % x]

    preds: Dict[int, List[int]] = {}
    for b in loop.blocks:
        for t, _ in _targets(b):
            preds.setdefault(t, []).append(b.start)
    diamonds = {b.start: d for b in loop.blocks for d in [_diamond(loop, b, preds)] if d is not None}
    arms = {a.start for d in diamonds.values() for a in d[:2] if a is not None}

    for b in loop.blocks:
        if b.start in arms:
            continue  # (computed where its branch selects it)
        body.append("%s:;" % lab(b.start))
        ops = b.body + ((b.last,) if b.slot is None else ())
        loads = [op for op in ops if op.insn.mnemonic in _LOADS]
        if loads:
            tests = []
            for op in loads:
                insn = op.insn
                ea = "(%s + 0x%08Xu)" % (cq(insn.rs), insn.imm & 0xFFFFFFFF)
                tests.append("%s >= 0xC0000000u || (%s & 0x1F800000u) != 0" % (ea, ea))
                if _LOADS[insn.mnemonic]:
                    tests.append("(%s & %du) != 0" % (ea, _LOADS[insn.mnemonic]))
            y = out_to("L_%08X_y%08X" % (b.start, h))
            body.append("    if (QV_UNLIKELY(%s)) goto %s;" % (" || ".join(tests), y))
            leave(y, loop.enter[b.start], block_label(b.start))
        counted = b.start in loop.counted
        if counted:
            # (the iterations whose cycles the room takes, and one more: the reciprocal, below 1/c, makes
            # the product below room/c, so its floor is never above (room - 1)/c, and for any room the
            # batch gives, equal to it)
            body.append("    qv_sn = qv_sl = (uint32_t)((uint64_t)qv_room * 0x%XULL >> 32) + 1u;"
                        % (0xFFFFFFFF // loop.cycles[b.start]))
            body.append("L_%08X_i%08X:;" % (b.start, h))
        landing = None
        seq = list(ops) + ([b.last, b.slot] if b.slot is not None else [])
        for op in seq:
            insn = op.insn
            if op is b.last and b.slot is not None:
                if insn.cls == "branch":
                    body.append(branch(insn, cq))
            elif insn.mnemonic in _LOADS:
                at = "qv_or + ((%s + 0x%08Xu) & qv_om)" % (cq(insn.rs), insn.imm & 0xFFFFFFFF)
                val = {"lb": "(uint32_t)(int32_t)(int8_t)*(%s)", "lbu": "(uint32_t)*(%s)",
                       "lh": "(uint32_t)(int32_t)(int16_t)qv_at_half(%s)", "lhu": "qv_at_half(%s)",
                       "lw": "qv_at_word(%s)"}[insn.mnemonic] % at
                # (the value lands after the next word, in a variable of its own that dies there)
                body.append("    { uint32_t qv_lv = %s;" % val)
                landing = insn.rt
                continue
            else:
                line = alu(insn, cq)
                if line:
                    body.append(line)
            if landing is not None:
                body.append("    %s = qv_lv; }" % cq(landing, 1, True) if landing else "    (void)qv_lv; }")
                landing = None
        if counted:
            c, m = loop.cycles[b.start], loop.room[b.start]
            # The iterations before the last went round (each back edge's check settles: nothing was
            # called) and their cycles fit the room. The last one's are left to the step-by-step code's
            # charge after the delay slot when they may not fit, with the way after it: where the loop
            # goes round again (the bound), or the room would not take the way on. There the block's
            # words, ALU words alone, would have left them uncharged too, and a charge the batch does not
            # take opens the next one, where the copy is entered again.
            w = out_to("L_%08X_w%08X" % (b.last.pc, h), b.last.pc)
            leave(w, loop.leave[b.start], "L_%08X_k" % b.last.pc, c)
            body.append("    QV_OPAQUE(qv_sl);")
            body.append("    if (tk && --qv_sl) goto L_%08X_i%08X;" % (b.start, h))
            body.append("    qv_sn -= qv_sl + (tk != 0);")
            body.append("    qv_room -= %du * qv_sn; qv_on += qv_sn;" % c)
            body.append("    if (qv_sn) cpu->pc = 0x%08Xu;" % b.start)
            if b.start in entries:
                # (round again past the bound: the batch is renewed in the copy, below)
                n = "L_%08X_n%08X" % (b.last.pc, h)
                renew.append((b, n, w))
                body.append("    if (tk) goto %s;" % n)
                body.append("    if (qv_room <= %du) goto %s;" % (m, w))
            else:
                body.append("    if (tk || qv_room <= %du) goto %s;" % (m, w))
            body.append("    qv_room -= %du;" % c)
            body.extend(edge(b, b.end, False, "    "))
        else:
            body.append("    qv_room -= %du;" % loop.cycles[b.start])
            targets_ = _targets(b)
            if b.start in diamonds:
                ta, fa, join = diamonds[b.start]
                body.extend(_selected(loop, ta, fa, alu, cq))
                body.extend(edge(b, join, False, "    "))
            elif b.slot is not None and b.last.insn.cls == "branch":
                body.append("    if (tk) {")
                body.extend(edge(b, targets_[0][0], targets_[0][1], "        "))
                body.append("    }")
                body.extend(edge(b, targets_[1][0], targets_[1][1], "    "))
            elif b.slot is not None:
                body.extend(edge(b, targets_[0][0], targets_[0][1], "    "))
            else:
                t = targets_[0][0]
                if t in inside:
                    body.append("    goto %s;" % lab(t))
                else:
                    y = out_to("L_%08X_y%08X" % (t, h))
                    body.append("    goto %s;" % y)
                    leave(y, loop.leave[b.start], block_label(t))
        if b.slot is not None:
            leave("L_%08X_x%08X" % (b.last.pc, h), loop.leave[b.start], "L_%08X_k" % b.last.pc)
    regs = sorted(used)
    wrote = [r for r in regs if used[r]]
    helpers: List[str] = []
    for b, n, w in renew:
        # The loop goes round past the bound: its last iteration's cycles do not fit the batch. The
        # step-by-step code would charge them through slot 3 after the delay slot, with the record
        # written, then make the interrupt check and the entry test of the copy there; the renewal
        # does the same (the check settled only where nothing is pending, as the entry test needs),
        # and the copy goes on with the new batch's room. Where the entry test fails, the copy
        # leaves charged, to the step-by-step code's check.
        c, r_ = loop.cycles[b.start], "L_%08X_r%08X" % (b.last.pc, h)
        out_to(r_, b.last.pc)
        charged.add(r_)
        leave(r_, loop.leave[b.start], "L_%08X_k" % b.last.pc)
        fname = "qv_renew_%s_%08X_%08X" % (func, h, b.start)
        helpers += _renewal(loop, b, fname)
        body += ["%s:;" % n, "    if (%du < qv_room) goto %s;" % (c, w)]
        body += ["    cpu->gpr[%d] = qc%d;" % (r, r) for r in wrote]
        # (the room the batch began with kept in qv_io[2], out of the loop's registers)
        body.append("    qv_room = %s(cpu, qv_io[2] - qv_room, qv_on, %du); qv_io[2] = qv_room; qv_io[3] = 1u; qv_on = 0;"
                    % (fname, c))
        # (the registers read again: none is kept across the call)
        body += ["    qc%d = cpu->gpr[%d];" % (r, r) for r in regs]
        if loop.loads:
            body.append("    qv_or = QV_RAM->ram; qv_om = *QV_RAM->ram_mask;")
        body.append("    if (qv_room) goto %s;" % lab(b.start))
        body.append("    goto %s;" % r_)
    for k, label in enumerate(exits):
        body += ["%s:;" % label, "    qv_x = %du; goto qv_done;" % (k << 1)]

    # the copy's function: the guest registers are its locals (qc<n>), read from the record and
    # the ones it writes written back where it leaves
    fn = list(helpers)
    fn += ["static QV_APART uint32_t %s(CPUState *cpu, uint32_t *const qv_io) {" % name,
           "    uint32_t qv_room = qv_io[0], qv_on = 0, qv_sn = 0, qv_sl = 0, qv_x = 0;",
           "    int tk = 0;"]
    if regs:
        fn.append("    uint32_t %s;" % ", ".join("qc%d = cpu->gpr[%d]" % (r, r) for r in regs))
    if loop.loads:
        # (read again after a renewal)
        fn += ["    QV_RAM_LOCALS", "    const uint8_t *%sqv_or = QV_RAM->ram; %suint32_t qv_om = *QV_RAM->ram_mask;"
               % (("", "") if renew else ("const ", "const "))]
    fn.append("    (void)qv_sn; (void)qv_sl;")
    fn.append("    switch (qv_io[1]) {")
    fn += ["    case %du: goto %s;" % (k, lab(at)) for k, at in enumerate(entries[:-1])]
    fn += ["    default: goto %s;" % lab(entries[-1]), "    }"]
    fn += body
    fn += ["qv_done:;"] + ["    cpu->gpr[%d] = qc%d;" % (r, r) for r in wrote]
    fn += ["    qv_io[0] = qv_room; qv_io[1] = qv_on;", "    return qv_x | (tk != 0);", "}"]

    # the calling function's part: each entry, the call, and the ways out
    out = []
    for k, at in enumerate(entries):
        out += ["L_%08X_o%08X:;" % (at, h), "    qv_sn = %du;" % k]
        if k + 1 < len(entries):
            out.append("    goto L_%08X_v%08X;" % (h, h))
    if len(entries) > 1:
        out.append("L_%08X_v%08X:;" % (h, h))
    if renew:
        # (a renewal charges through slot 3, which sees the record as the step-by-step code leaves it)
        out.append("    QV_SPILL();")
    out += ["    cpu->gpr[%d] = %s;" % (r, reg(r)) for r in regs]
    if renew:
        out.append("    { uint32_t qv_io[4] = {qv_room, qv_sn, qv_room, 0u}; qv_sl = %s(cpu, qv_io); qv_room = qv_io[0];"
                   " qv_on = qv_io[1]; qv_ob = qv_io[2]; qv_sn = qv_io[3]; }" % name)
    else:
        out.append("    qv_ob = qv_room;")
        out.append("    { uint32_t qv_io[2] = {qv_room, qv_sn}; qv_sl = %s(cpu, qv_io); qv_room = qv_io[0];"
                   " qv_on = qv_io[1]; }" % name)
    out += ["    %s = cpu->gpr[%d];" % (reg(r, 1, True), r) for r in wrote]
    out.append("    tk = (int)(qv_sl & 1u);")
    if renew:
        # (after a renewal's call-out, what it did not learn again is forgotten)
        out.append("    if (qv_sn) { qv_known &= %s; qv_h = qv_h1 = qv_h2 = qv_h3 = 0; qv_hx = 0; }" % _relearnt(loop))
    out.append("    switch (qv_sl >> 1) {")
    out += ["    case %du: goto %s;" % (k, label) for k, label in enumerate(exits[:-1])]
    out += ["    default: goto %s;" % exits[-1], "    }"]
    for label in exits:
        p, to, left = ways[label]
        out.append("%s:;" % label)
        if label in charged:
            # (the record written and the batch charged in the copy: what follows knows nothing, as
            # after any call-out)
            out += ["    QV_FORGET(); cyc = 0u;", "    goto %s;" % to]
            continue
        out.extend("    " + l for l in _writes(p))
        # (the copy runs only with slicing off, where qv_loop is QV_KNOWN_LOOP)
        out.append("    " + known_update(p, " | QV_KNOWN_LOOP"))
        out.append("    QV_OUTER_FLUSH(); cyc = %du;" % left)
        out.append("    goto %s;" % to)
    return out, sorted(ends), fn


def _relearnt(loop: SettledLoop) -> str:
    """The learnt bits that hold after a renewal: those it asked again (and the copy's own)."""
    bits = ["QV_KNOWN_PLAIN_CLOCK", "QV_KNOWN_NONE_PENDING", "QV_KNOWN_LOOP", "QV_KNOWN_WARM", "QV_KNOWN_IC_QUIET"]
    if loop.loads:
        bits += ["QV_KNOWN_LOAD_PLAIN", "QV_KNOWN_RAM_DIRECT"]
    if loop.bytes_:
        bits.append("QV_KNOWN_BYTE_PLAIN")
    return "(%s)" % " | ".join(bits)


def _renewal(loop: SettledLoop, b: FormBlock, name: str) -> List[str]:
    """The function that renews the batch where the counted block b goes round past its bound: the
    record written as the plan has it after b's delay slot (the copy wrote the registers), the copy's
    cycles and settled checks added, b's cycles charged through slot 3, then b's back edge's check
    settled and the copy's entry test there, both as the step-by-step code makes them after that
    charge. The new batch's room, or 0 where the copy is not to go on (nothing counted then)."""
    tests = ["*(const uint32_t *)qv_cb[PSX_SLOT_PGXP_LIVE] == 0", "*qv_ci.gate == 0",
             "(*qv_ci.stat & *qv_ci.mask) == 0", _learnt(loop), "QV_PLAN_OPEN()",
             "qv_room > %du" % loop.room[b.start]]
    tests += _state_tests(loop.enter[b.start], "*QV_SELECTED()")
    tests.append(tag_test(_points(loop)))
    return (["static QV_APART uint32_t %s(CPUState *cpu, uint32_t qv_used, uint32_t qv_on, uint32_t qv_c) {" % name,
            "#if QV_REGS_IN_RECORD",
            "    (void)cpu; (void)qv_used; (void)qv_on; (void)qv_c;",
            "    return 0u;",
            "#else",
            "    QV_IC_LOCALS();",
            "    QV_CLOCK_LOCALS();",
            "    QV_CI_LOCALS();",
            "    uint32_t qv_known = 0, qv_room = 0;"]
            + ["    " + l for l in _writes(loop.leave[b.start], False)]
            + ["    *qv_k.batch += qv_used; *qv_ci.none_pending += qv_on;",
               "    ((psx_cg_charge_fn)qv_cb[PSX_SLOT_CPU_CHARGE])(qv_c);",
               "    cpu->pc = 0x%08Xu;" % b.start,
               "    if (!(%s)) return 0u;" % " && ".join(tests),
               "    ++*qv_ci.none_pending;",
               "    return qv_room;",
               "#endif",
               "}"])


def _reg(r: int, times: int = 1, written: bool = False) -> str:
    return "qr%d" % r if r else "0u"

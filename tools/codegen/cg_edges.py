"""Planned runs carried across block edges.

A planned run that takes its block's transfer (a branch that does not link
or a J ahead, or a JR through the switch's table) ends with a timing state
the generator knows to the byte. Its normal way on writes that state to the
record and goes to the successor's block, whose own planned run then tests
the record for what its plan assumed (or fails that test and goes step by
step: a load's latency still in the selected slot, mostly).

Here such an end goes instead to an edge copy of the successor block: the
block's words from its first on, planned from the state the predecessor's
run left (cg_timing.Plan goes on from it), so nothing of that state is
tested and none of it is written at the edge. The copy's entry tests only
what the predecessor's run did not already know: the precise-slice gate
off, the learnt bits the predecessor's entry did not ask, the slots the
copy selects that neither plan wrote, the copy's own fetch points (a group
of their own, points_test: once they hit, a bit until the next call-out or
fetch; the gate is asked with their tags, entry_tests). Where that fails it writes the predecessor's state and goes to the
block's label, as the normal way would have. Where the copy leaves (an access that is not plain
RAM, a charge past the batch, its end) it writes the record as its plan has
it there, the predecessor's bytes included, and goes on step by step at
that word (L_<pc>_g) as a normal run does. An edge copy that takes its own
block's transfer may go on into the next block's edge copy the same way, up
to MAX_DEPTH blocks from a normal run.

A branch or J back to an earlier block (a loop's head) goes into a back
copy of it where the edge's interrupt check settles inline and its cycles
fit the clock's open batch (QV_JUMP_QUIET, as the switch's jump does): the
edge writes the zeros of its state the copy leaves aside (widen), tests
what the copy needs, and the copy, shared by every edge that widens to the
same state, tests nothing and has no way back. A back edge starts the
chain's depth again, with a block more to go (BACK_REACH): a byte-code
machine's head, dispatch and case, and the case's inner way.

Only blocks the normal runs may plan are copied; a block entered with a
load in flight (qv_take) or that loops on itself is not. A block written
after the predecessor's is copied where the block begins (its step-by-step
code places the labels the copy goes on at); one written already is
copied at once, where every label the copy would go on at was placed (a
first writing that asks for no copies finds them). Each block takes at most
MAX_COPIES copies; two ends that leave the same state share one.
"""

from typing import Dict, List, NamedTuple, Optional, Set, Tuple

try:
    from .cg_form import NO_TIMING_TARGET, PLAIN_ALU, TIMING_GTE_READ, TIMING_GTE_WAIT, TIMING_LOAD, TIMING_MULDIV_WAIT
    from .cg_loops import wait_loop_period
    from .cg_timing import Plan
    from .mips_decode import REG_RA, transfer_target
except ImportError:  # run as a plain script beside the decoder
    from cg_form import NO_TIMING_TARGET, PLAIN_ALU, TIMING_GTE_READ, TIMING_GTE_WAIT, TIMING_LOAD, TIMING_MULDIV_WAIT
    from cg_loops import wait_loop_period
    from cg_timing import Plan
    from mips_decode import REG_RA, transfer_target

class InFlightMismatch(AssertionError):
    """Two writings of one point disagree on the load in flight there (a planned run or a copy's way
    on, and the step-by-step code it goes on in): a trial writing (Edges.now) refuses such a copy;
    anywhere else it is the emitter's fault."""


MAX_DEPTH = 2    # blocks an edge copy chain goes from a normal planned run
BACK_REACH = 3   # and from a back copy (a byte-code machine's head, dispatch, case and its inner way)
MAX_COPIES = 3   # edge copies of one block

_KNOWN_UPDATE = "qv_known = (qv_known & ~(QV_KNOWN_WARM | QV_KNOWN_FRESH | QV_KNOWN_FRESH_ONE))%s;"
_TAG_TEST = "(QV_IC_TAGS[%d] ^ 0x%08Xu)"


def known_update(plan: Plan, also: str = "") -> str:
    """The learnt bits where a planned run leaves in the state of plan (also:
    bits set besides, as " | NAME")."""
    return _KNOWN_UPDATE % (also + (" | QV_KNOWN_WARM" if plan.settled() else ""))


def fetch_points(ops, line) -> List[Tuple[int, int]]:
    """The fetch points (pc, tag word) the step-by-step code passes over ops,
    the cache line line's fetch having run already (None: none)."""
    points = []
    for op in ops:
        if op.pc >> 4 != line:
            points.append((op.pc, (op.pc >> 2) & 0x3FF))
            line = op.pc >> 4
        if op.insn.cls == "store":
            line = None
    return points


def tag_test(points) -> str:
    return "(*QV_IC_MODEL == 0 || (%s) == 0)" % " | ".join(_TAG_TEST % (w, pc) for pc, w in points)


def learnt_needed(ops, points) -> List[Tuple[str, str]]:
    """(bit, the step-by-step code's way to ask it) of the learnt bits a
    planned run over ops, passing points, needs known."""
    loads = any(op.timing == TIMING_LOAD or op.insn.mnemonic in ("swl", "swr") for op in ops)
    out = []
    if loads:
        out += [("QV_KNOWN_LOAD_PLAIN", "QV_PLAN_LOADS()"), ("QV_KNOWN_RAM_DIRECT", "QV_RAM_DIRECT()")]
    if any(op.insn.mnemonic in ("lb", "lbu") for op in ops):
        out.append(("QV_KNOWN_BYTE_PLAIN", "QV_BYTE_PLAIN()"))
    if points:
        out.append(("QV_KNOWN_IC_QUIET", "QV_IC_QUIET()"))
    return out


def _state_key(plan: Plan):
    return (plan.target, plan.absorb, plan.fudge, plan.which, tuple(sorted(plan.slots.items(), key=str)),
            tuple(sorted(set(plan.assumed))), plan.muldiv_idle, plan.gte_idle)


class _Copy(NamedTuple):
    label: str
    plan: Plan                  # the state the predecessor's run left (its cycles owed in cyc)
    known: frozenset            # the learnt bits known there
    fallback: Tuple[str, ...]   # that state written to the record
    depth: int
    tag: str                    # what the copy's exit labels carry (emit_c's exit_tag)


class Edges:
    """The edge copies of one function's blocks (emit_c._FunctionEmitter em)."""

    def __init__(self, em):
        self.em = em
        self.wanted: Dict[int, List[_Copy]] = {}
        self.labels: Dict[tuple, str] = {}
        self.count: Dict[int, int] = {}
        self.probing = False   # (a copy written to see where it goes on: it asks for no copies)
        self.opening: Optional[int] = None  # the block whose copies are being written (emit_copies)
        self.refused: Set[tuple] = set()  # copies of blocks written already that would miss a label
        self.point_groups: Dict[Tuple[frozenset, bool], int] = {}  # the fetch group of a planned entry's points

    def points_test(self, points, off: bool = False) -> str:
        """The test that a planned run's fetch points would do nothing: the
        points a group of the function's own (no step-by-step word opens or
        joins it), known while its bit holds, so a loop's runs test their
        tags once after each call-out or fetch. off: the test asks the
        precise-slice gate off too, with the tags (QV_POINTS_HIT_OFF); its
        group is one only such tests open, so a bit known answers both."""
        return "QV_POINTS_HIT%s(%du, %s)" % ("_OFF" if off else "", self.points_group(points, off), tag_test(points))

    def points_group(self, points, off: bool = False) -> int:
        """The group of points_test's points."""
        key = (frozenset(points), off)
        g = self.point_groups.get(key)
        if g is None:
            self.em.groups.append(list(points))
            g = self.point_groups[key] = len(self.em.groups)
        return g

    def entry_tests(self, points) -> List[str]:
        """A copy's or a back edge's first tests: the precise-slice gate off
        (where the function has one) and its fetch points, one test where
        there are points."""
        if points:
            return [self.points_test(points, self.em.gated)]
        return ["!qv_slice"] if self.em.gated else []

    # ---- where a planned run ends ----

    def leave(self, blk, plan: Plan, known: frozenset, label: str, depth: int = 0) -> Optional[bool]:
        """The end of a planned run that took blk's transfer (in the state of
        plan, with the learnt bits known, going on step by step at label):
        written here, going into its successors' edge copies where it can,
        and whether it goes to label too; None, with nothing written, where
        the normal end (em.plan_leave) is to be written."""
        em = self.em
        if em.copy or em.pend is not None or self.probing:
            return None
        insn, pc = blk.last.insn, blk.last.pc
        m = insn.mnemonic
        after = (pc + 8) & 0xFFFFFFFF
        fallback = tuple(plan.record_lines()) + (known_update(plan),)
        on = list(fallback) + ["goto %s;" % label]
        lines = em.plan_owed_lines(plan)
        falls = True  # (a way goes on at label: on)
        if insn.cls == "branch" and not insn.links:
            target = transfer_target(insn, pc)
            if pc in em.poll_exits or not (after > pc and target in em.first_insn and after in em.first_insn):
                return None
            if target > pc:
                to = self.request(target, plan, known, fallback, depth)
                taken = to and "goto %s;" % to
            else:
                to = taken = self.back(target, pc, plan, known)
                if taken:
                    taken = "{ %s %s }" % (taken, " ".join(on))
            always = insn.mnemonic == "beq" and insn.rs == insn.rt
            ahead = None if always else self.request(after, plan, known, fallback, depth)
            if taken is None and ahead is None:
                return None
            lines.append("if (tk) %s" % taken if taken else "if (tk) { %s }" % " ".join(on))
            lines += ["goto %s;" % ahead] if ahead else on
            falls = taken is None or target < pc or ahead is None
        elif m == "j":
            target = transfer_target(insn, pc)
            if target not in em.first_insn:
                return None
            if target > pc:
                to = self.request(target, plan, known, fallback, depth)
                if to is None:
                    return None
                lines.append("goto %s;" % to)
                falls = False
            else:
                to = self.back(target, pc, plan, known)
                if to is None:
                    return None
                lines += [to] + on
        elif m == "jr" and insn.rs != REG_RA and pc in em.tables and not em.u.rom:
            cases = []
            for start in dict.fromkeys(em.tables[pc]):
                to = self.request(start, plan, known, fallback, depth)
                if to is not None:
                    cases.append("case 0x%08Xu: QV_JUMP_COUNT(); cpu->pc = tgt; goto %s;" % (start, to))
            if not cases:
                return None
            # (any other target, or a jump the check must see, takes the normal way; the check's
            # room is asked once for every case)
            lines += ["if (QV_JUMP_ROOM()) switch (tgt) {"] + ["    " + c for c in cases] + ["default: break;", "}"] + on
        else:
            return None
        em.out.extend("    " + line for line in lines)
        return falls

    def request(self, start: int, plan: Plan, known: frozenset, fallback, depth: int) -> Optional[str]:
        """The label of block start's edge copy from the state of plan, or
        None where the block takes none."""
        em = self.em
        blk = em.form_at.get(start)
        if (depth >= MAX_DEPTH or self.probing or blk is None or (start == em.block_at and start != self.opening)
                or start not in em.planned_blocks or start in em.taken or (em.exact and blk.self_loop)):
            return None
        if not self.extent(blk, plan)[0]:
            return None  # (nothing of it planned: the normal way is as short)
        key = (start, _state_key(plan), known)
        label = self.labels.get(key)
        if label is not None:
            return label
        n = self.count.get(start, 0)
        if n >= MAX_COPIES:
            return None
        p = plan.copy()
        p.cycles = 0  # (the predecessor's end left them owed in cyc)
        copy = _Copy("L_%08X_e%d" % (start, n), p, known, fallback, depth + 1, "e%d_" % n)
        if start < em.block_at and start != self.opening:
            return self.now(blk, key, copy)
        self.count[start] = n + 1
        self.labels[key] = copy.label
        self.wanted.setdefault(start, []).append(copy)
        return copy.label

    def back(self, target: int, pc: int, plan: Plan, known: frozenset) -> Optional[str]:
        """The jump back to block target's copy from the state of plan, for
        the transfer at pc: where the edge's interrupt check settles inline
        and its cycles fit the clock's open batch (QV_JUMP_QUIET, as a
        switch's jump), it writes the part of the state the copy leaves
        aside (widen) and goes on in the copy, which tests nothing: the edge
        tests what the copy needs. Else (None) the normal way: the state
        written, the charge and the check, the block's label."""
        em = self.em
        blk = em.form_at.get(target)
        if (self.probing or em.u.rom or blk is None or target >= em.block_at or target in em.settled_at
                or target not in em.planned_blocks or target in em.taken or (em.exact and blk.self_loop)
                or wait_loop_period(em.u.at, target, pc) or em.polls(target, pc)):
            return None
        g, writes = widen(blk, plan, *self.extent(blk, plan)[1:])
        planned, ops, through = self.extent(blk, g)
        if not planned:
            return None
        points = fetch_points(ops + ([blk.last, blk.slot] if through else []), None)
        needed = learnt_needed(ops, points)
        key = (target, _state_key(g), None)
        label = self.labels.get(key)
        if label is None:
            n = self.count.get(target, 0)
            if n >= MAX_COPIES:
                return None
            copy = _Copy("L_%08X_e%d" % (target, n), g, frozenset(b for b, _ in needed), None,
                         MAX_DEPTH - BACK_REACH, "e%d_" % n)
            label = self.now(blk, key, copy)
            if label is None:
                return None
        test = self.entry_tests(points)
        ask = [(b, a) for b, a in needed if b not in known]
        if ask:
            test.append("QV_PLAN_KNOWN(%s, %s)" % (" | ".join(b for b, _ in ask), " && ".join(a for _, a in ask)))
        p = g.copy()
        for op in ops:
            em.plan_op(p, op)
        if through:
            p.step(blk.last.clears)
            em.plan_op(p, blk.slot)
        for n in sorted(set(p.assumed) - set(g.assumed)):
            v = plan.slots.get(n)  # (the copy took slot n as zero)
            if v is None:
                test.append("cpu->read_absorb[%d] == 0" % n)
            elif v != 0:
                return None
        # (last: it counts the check, having found the cycles owed within the batch's room; they join
        # the batch here, so that the chain of copies from the head, which leave their cycles owed
        # too, charges once a pass)
        test.append("QV_JUMP_QUIET()")
        return "if (QV_LIKELY(%s)) { %s }" % (" && ".join(test), " ".join(
            ["QV_PLAN_CHARGE(cyc);"] + writes + ["cpu->pc = 0x%08Xu;" % target, "goto %s;" % label]))

    def now(self, blk, key, copy: _Copy) -> Optional[str]:
        """copy of blk, a block written already, written at once (its label),
        or None where it would go on at a label blk's step-by-step code did
        not place: those are fixed once the block is written. A first
        writing, asking for no copies, finds where it goes on."""
        em = self.em
        if key in self.refused:
            return None
        jumped = em.jumped.get(blk.start)
        resumed = set(em.resume_pend)
        counts = (list(em.refs), em.wrote, em.uses, em.page_slots)
        goes_on, em.goes_on = em.goes_on, set()
        self.probing = True
        try:
            text = self.emit_copy(blk, copy, False)
        except InFlightMismatch:
            text = None
        finally:
            self.probing = False
            goes, em.goes_on = em.goes_on, goes_on
            for k in set(em.resume_pend) - resumed:
                del em.resume_pend[k]
            if jumped is None:
                em.jumped.pop(blk.start, None)
            else:
                em.jumped[blk.start] = jumped
            em.refs[:], em.wrote, em.uses, em.page_slots = counts
        if text is None or not goes <= em.placed:  # (a label it goes on at is not in the main text)
            self.refused.add(key)
            return None
        self.count[blk.start] = self.count.get(blk.start, 0) + 1
        self.labels[key] = copy.label
        em.segments.extend(self.emit_copy(blk, copy, False))
        return copy.label

    # ---- the copies ----

    def extent(self, blk, plan: Plan):
        """The ops of blk an edge copy from the state of plan takes, whether
        it takes the block's transfer too, and the plan after the ops."""
        em = self.em
        k, after = em.plan_follows(blk.body, 0, plan.copy())
        ops = list(blk.body[:k])
        through = k == len(blk.body) and em.plans_transfer(blk, after)
        return (ops or through), ops, through

    def emit_copies(self, blk) -> None:
        """blk's edge copies, into the function's copies (em.segments);
        written where the block begins, before its step-by-step code."""
        self.opening = blk.start  # (a copy asked for on the way is written here too)
        while blk.start in self.wanted:
            for copy in self.wanted.pop(blk.start):
                self.em.segments.extend(self.emit_copy(blk, copy, True))
        self.opening = None

    def emit_copy(self, blk, copy: _Copy, later: bool) -> List[str]:
        """copy's text; later: blk's step-by-step code is still to be
        written (it places the label the copy's transfer goes on at)."""
        em = self.em
        body = blk.body
        plan = copy.plan.copy()
        base = set(plan.assumed)
        _, ops, through = self.extent(blk, plan)
        k = len(ops)
        if copy.fallback is not None:
            em.jumped[blk.start] = em.jumped.get(blk.start, 0) + 1  # (the way back to the block's label)
            back = ["    " + line for line in copy.fallback] + ["    goto %s;" % em.way_on("L_%08X" % blk.start)]
        points = fetch_points(ops + ([blk.last, blk.slot] if through else []), None)
        needed = learnt_needed(ops, points)
        known = copy.known | frozenset(b for b, _ in needed)
        saved = (em.out, em.pend, em.retired, em.fresh, em.fresh_step, em.fetched_line,
                 em.exit_tag, em.plan_exits, em.page_groups, em.plan_ahead, em.plan_fits)
        em.out = []
        em.pend, em.retired, em.fresh, em.fresh_step, em.fetched_line = None, 0, None, False, None
        em.exit_tag = copy.tag
        em.plan_exits = {}
        em.page_groups = em.access_pages(ops, None)
        em.plan_ahead, em.plan_fits = (ops, blk if through else None), None
        try:
            if em.page_groups:
                em.page_slots = max(em.page_slots, 1 + max(g[0] for g in em.page_groups.values()))
            for op in ops:
                em.emit_planned(op, plan)
            end = None
            if through:
                em.emit_planned_transfer(blk, plan)
                label = "L_%08X_f" % blk.last.pc
                used = self.leave(blk, plan, known, label, copy.depth)
                if used is None:
                    em.plan_leave(plan, blk.last.pc, label)
                if used is not False:
                    end = (label, em.pend)
            else:
                em.plan_leave(plan, body[k].pc if k < len(body) else blk.last.pc)
            for pc in sorted(em.plan_exits):
                em.out.extend(em.plan_exits[pc])
            text = em.out
        finally:
            (em.out, em.pend, em.retired, em.fresh, em.fresh_step, em.fetched_line,
             em.exit_tag, em.plan_exits, em.page_groups, em.plan_ahead, em.plan_fits) = saved
        if end is not None and later:
            em.plan_end = end  # (the block's transfer places the label; its own run may name it too)
        lines = [copy.label + ":;"]
        if copy.fallback is not None:  # (else its ways in test what it needs: back)
            test = self.entry_tests(points)
            ask = [(b, a) for b, a in needed if b not in copy.known]
            if ask:
                test.append("QV_PLAN_KNOWN(%s, %s)" % (" | ".join(b for b, _ in ask),
                                                       " && ".join(a for _, a in ask)))
            test += ["cpu->read_absorb[%d] == 0" % n for n in sorted(set(plan.assumed) - base)]
            if test:
                lines.append("    if (QV_UNLIKELY(!(%s))) {" % " && ".join(test))
                lines.extend("    " + line for line in back)
                lines.append("    }")
        lines.extend(text)
        return lines


def widen(blk, plan: Plan, ops, through: bool) -> Tuple[Plan, List[str]]:
    """The state a back edge's copy of blk is planned from (its cycles
    none), and what the edge writes to reach it from plan: the zeros plan
    knows in the slots that neither the copy (ops, and the transfer where
    through) clears nor it selects go to the record, the selector with them
    where its slot is zero, so one copy serves the edges whose states differ
    only there. A slot blk's leading ALU words clear is neither written nor
    kept: the copy cannot leave before those words, which write it. What
    plan knows of the multiply/divide unit or the GTE is kept only where
    the copy waits for it."""
    dead = 0
    for op in blk.body:
        if op.insn.cls not in PLAIN_ALU:
            break
        dead |= op.clears
    cleared = 0
    taken = list(ops) + ([blk.last, blk.slot] if through else [])
    for op in taken:
        cleared |= op.clears
    g = plan.copy()
    g.cycles = 0
    # (what the edge knows of the multiply/divide unit or the GTE only counts at a wait for it)
    timings = {op.timing for op in taken}
    if TIMING_MULDIV_WAIT not in timings:
        g.muldiv_idle = False
    if not timings & {TIMING_GTE_WAIT, TIMING_GTE_READ}:
        g.gte_idle = False
    w = g.which
    free = w is not None and g.slots.get(w) == 0
    writes = []
    for n in sorted(k for k in g.slots if k < NO_TIMING_TARGET):
        if g.slots[n] != 0 or (n == w and not free) or (cleared >> n & 1 and not dead >> n & 1):
            continue
        if n not in plan.assumed and not dead >> n & 1:
            writes.append("cpu->read_absorb[%d] = 0u;" % n)
        del g.slots[n]
    g.assumed = [n for n in g.assumed if n in g.slots]
    if free:
        writes.append("cpu->read_absorb_which = %du; qv_sel = &cpu->read_absorb[%d];" % (w, w))
        g.which = None
    return g, writes

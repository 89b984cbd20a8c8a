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
copy selects that neither plan wrote, the copy's own fetch points. Where that
fails it writes the predecessor's state and goes to the block's label, as the
normal way would have. Where the copy leaves (an access that is not plain
RAM, a charge past the batch, its end) it writes the record as its plan has
it there, the predecessor's bytes included, and goes on step by step at
that word (L_<pc>_g) as a normal run does. An edge copy that takes its own
block's transfer may go on into the next block's edge copy the same way, up
to MAX_DEPTH blocks from a normal run.

Only blocks written after the predecessor's (their step-by-step code has not
been written yet, so the labels a copy goes on at are still placed) and that
the normal runs may plan are copied; a block entered with a load in flight
(qv_take) or that loops on itself is not. Each block takes at most
MAX_COPIES copies; two ends that leave the same state share one.
"""

from typing import Dict, List, NamedTuple, Optional, Tuple

try:
    from .cg_form import TIMING_LOAD
    from .cg_timing import Plan
    from .mips_decode import REG_RA, transfer_target
except ImportError:  # run as a plain script beside the decoder
    from cg_form import TIMING_LOAD
    from cg_timing import Plan
    from mips_decode import REG_RA, transfer_target

MAX_DEPTH = 2    # blocks an edge copy chain goes from a normal planned run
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
    plan: Plan                  # the state the predecessor's run left (its cycles charged or in cyc)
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

    # ---- where a planned run ends ----

    def leave(self, blk, plan: Plan, known: frozenset, label: str, depth: int = 0) -> Optional[bool]:
        """The end of a planned run that took blk's transfer (in the state of
        plan, with the learnt bits known, going on step by step at label):
        written here, going into its successors' edge copies where it can,
        and whether it goes to label too; None, with nothing written, where
        the normal end (em.plan_leave) is to be written."""
        em = self.em
        if em.copy or em.pend is not None or depth >= MAX_DEPTH:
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
            if pc in em.poll_exits or not (target > pc and after > pc and target in em.first_insn
                                           and after in em.first_insn):
                return None
            taken = self.request(target, plan, known, fallback, depth)
            ahead = self.request(after, plan, known, fallback, depth)
            if taken is None and ahead is None:
                return None
            lines.append("if (tk) goto %s;" % taken if taken else "if (tk) { %s }" % " ".join(on))
            lines += ["goto %s;" % ahead] if ahead else on
            falls = taken is None or ahead is None
        elif m == "j":
            target = transfer_target(insn, pc)
            if not (target > pc and target in em.first_insn):
                return None
            to = self.request(target, plan, known, fallback, depth)
            if to is None:
                return None
            lines.append("goto %s;" % to)
            falls = False
        elif m == "jr" and insn.rs != REG_RA and pc in em.tables and not em.u.rom:
            cases = []
            for start in dict.fromkeys(em.tables[pc]):
                to = self.request(start, plan, known, fallback, depth)
                if to is not None:
                    cases.append("case 0x%08Xu: if (QV_JUMP_QUIET()) { cpu->pc = tgt; goto %s; } break;" % (start, to))
            if not cases:
                return None
            # (any other target, or a jump the check must see, takes the normal way)
            lines += ["switch (tgt) {"] + ["    " + c for c in cases] + ["default: break;", "}"] + on
        else:
            return None
        em.out.extend("    " + line for line in lines)
        return falls

    def request(self, start: int, plan: Plan, known: frozenset, fallback, depth: int) -> Optional[str]:
        """The label of block start's edge copy from the state of plan, or
        None where the block takes none."""
        em = self.em
        blk = em.form_at.get(start)
        if (blk is None or start <= em.block_at or start not in em.planned_blocks or start in em.taken
                or (em.exact and blk.self_loop)):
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
        self.count[start] = n + 1
        label = self.labels[key] = "L_%08X_e%d" % (start, n)
        p = plan.copy()
        p.cycles = 0  # (the predecessor's end charged them or left them in cyc)
        self.wanted.setdefault(start, []).append(_Copy(label, p, known, fallback, depth + 1, "e%d_" % n))
        return label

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
        for copy in self.wanted.pop(blk.start, ()):
            self.emit_copy(blk, copy)

    def emit_copy(self, blk, copy: _Copy) -> None:
        em = self.em
        body = blk.body
        plan = copy.plan.copy()
        base = set(plan.assumed)
        _, ops, through = self.extent(blk, plan)
        k = len(ops)
        em.jumped[blk.start] = em.jumped.get(blk.start, 0) + 1  # (the way back to the block's label)
        back = ["    " + line for line in copy.fallback] + ["    goto L_%08X;" % blk.start]
        points = fetch_points(ops + ([blk.last, blk.slot] if through else []), None)
        needed = learnt_needed(ops, points)
        known = copy.known | frozenset(b for b, _ in needed)
        saved = (em.out, em.pend, em.retired, em.fresh, em.fresh_step, em.fetched_line, em.plan_charged,
                 em.exit_tag, em.plan_exits, em.page_groups)
        em.out = []
        em.pend, em.retired, em.fresh, em.fresh_step, em.fetched_line = None, 0, None, False, None
        em.plan_charged = None
        em.exit_tag = copy.tag
        em.plan_exits = {}
        em.page_groups = em.access_pages(ops, None)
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
                end = (label + ":;", em.pend)
        else:
            em.plan_leave(plan, body[k].pc if k < len(body) else blk.last.pc)
        for pc in sorted(em.plan_exits):
            em.out.extend(em.plan_exits[pc])
        text = em.out
        (em.out, em.pend, em.retired, em.fresh, em.fresh_step, em.fetched_line, em.plan_charged,
         em.exit_tag, em.plan_exits, em.page_groups) = saved
        if end is not None:
            em.plan_end = end  # (the block's transfer places the label; its own run may name it too)
        test = ["!qv_slice"] if em.gated else []
        ask = [(b, a) for b, a in needed if b not in copy.known]
        if ask:
            test.append("QV_PLAN_KNOWN(%s, %s)" % (" | ".join(b for b, _ in ask), " && ".join(a for _, a in ask)))
        test += ["cpu->read_absorb[%d] == 0" % n for n in sorted(set(plan.assumed) - base)]
        if points:
            test.append(tag_test(points))
        em.segments.append(copy.label + ":;")
        if test:
            em.segments.append("    if (QV_UNLIKELY(!(%s))) {" % " && ".join(test))
            em.segments.extend("    " + line for line in back)
            em.segments.append("    }")
        em.segments.extend(text)

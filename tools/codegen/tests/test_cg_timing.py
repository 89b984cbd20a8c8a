"""The timing plan against the interpreter's scoreboard step, run on concrete
records: from random settled records and random runs of steps, loads and
COP0 reads, the plan's cycles and the record it writes back (over the entry
record, as generated code writes it) must equal the interpreter's."""

import random
import re
import unittest

from codegen.cg_form import (DIV_LATENCY, TIMING_COP0_READ, TIMING_GTE_WAIT, TIMING_LOAD, TIMING_MULDIV_SET,
                             TIMING_MULDIV_WAIT, TIMING_STEP)
from codegen.cg_timing import Plan, Unplanned, enters_selected

NO_TARGET = 32


class Record:
    """The scoreboard fields of the record, stepped as the interpreter steps
    them (runtime/execution/interp_internal.h, runtime/machine/timed_loads.h)."""

    def __init__(self, rng: random.Random, selected: int = 0):
        self.slots = [rng.choice((0, 0, 0, 1, 3, 5)) for _ in range(33)]
        self.which = rng.randrange(32)
        self.slots[self.which] = selected  # a planned run starts with the selected slot empty, or see enters_selected
        self.absorb = rng.choice((0, 2, 5, 7))
        self.slots[32] = self.absorb  # settled: nothing in flight, the fudge at no register
        self.target = NO_TARGET
        self.fudge = NO_TARGET
        self.cycles = 0
        self.muldiv_ready = self.gte_ready = 0  # the units' busy-until cycles

    def copy(self):
        r = Record.__new__(Record)
        r.__dict__.update(self.__dict__)
        r.slots = list(self.slots)
        return r

    def cycle(self):
        w = self.which & 0x3F
        if self.slots[w] > 0:
            self.slots[w] -= 1
        else:
            self.cycles += 1

    def retire(self):
        t = self.target
        self.slots[t & 0x3F] = self.absorb & 0xFF
        self.fudge = t
        if t == NO_TARGET:
            return
        self.which |= t & 31
        self.target = NO_TARGET

    def step(self, clears):
        self.cycle()
        for r in range(1, 32):
            if clears >> r & 1:
                self.slots[r] = 0
        self.retire()

    def load(self, rs, rt):
        self.cycle()
        if rs:
            self.slots[rs] = 0
        pending = self.target
        if pending == rt:
            self.slots[0] = self.absorb & 0xFF
            self.fudge = 0
            cleared = self.which
        else:
            self.slots[min(pending, 32)] = self.absorb & 0xFF
            self.fudge = pending
            cleared = self.which | (pending & 31)
        self.target = NO_TARGET
        self.slots[min(cleared, 32)] = 0
        self.which = 0
        self.absorb = 5
        self.cycles += 5 + (2 if self.fudge & NO_TARGET else 0)
        self.target = rt

    def cop0_read(self, clears, rt):
        self.step(clears)
        self.target = rt
        self.absorb = 0

    def unit_start(self, clears, latency):  # MULT..DIVU (runtime/machine/cpu_timing.cpp)
        self.step(clears)
        self.muldiv_ready = self.cycles + latency

    def unit_wait(self, clears):  # MFHI/MFLO: the step, then the wait, which takes from the selected slot
        self.step(clears)
        ahead = self.muldiv_ready - self.cycles
        if ahead == 1:
            self.muldiv_ready = self.cycles
        elif ahead > 1:
            w = min(self.which, 32)
            self.slots[w] = max(0, self.slots[w] - ahead)
            self.cycles += ahead

    def gte_wait(self, clears):  # MTC2/CTC2: the step, then the wait for the GTE
        self.step(clears)
        self.cycles = max(self.cycles, self.gte_ready)

    def do(self, op):
        kind = op[0]
        if kind == "load":
            self.load(op[1], op[2])
        elif kind == "step":
            self.step(op[1])
        elif kind == "cop0":
            self.cop0_read(op[1], op[2])
        elif kind == "unit":
            self.unit_start(op[1], op[2])
        elif kind == "read":
            self.unit_wait(op[1])
        else:
            self.gte_wait(op[1])

    def settled(self):  # what QV_SETTLED reads
        return self.target == NO_TARGET and self.fudge == NO_TARGET and self.slots[32] == self.absorb & 0xFF

    def state(self):
        return (tuple(self.slots), self.which, self.absorb, self.target, self.fudge)


_ASSIGN = re.compile(r"^(cpu->\w+(?:\[(\d+)\])?) = (\d+)u;$")


def write_back(record: Record, plan: Plan) -> Record:
    """The entry record with the plan's record lines done to it."""
    r = record.copy()
    for line in plan.record_lines():
        for stmt in line.split("; "):
            stmt = stmt if stmt.endswith(";") else stmt + ";"
            if stmt.startswith("qv_sel"):
                continue
            if stmt.startswith("cpu->read_absorb[") and stmt.endswith("= cpu->read_absorb[32];"):
                n = int(stmt[len("cpu->read_absorb["):stmt.index("]")])
                r.slots[n] = record.slots[32]
                continue
            m = _ASSIGN.match(stmt)
            assert m, stmt
            field, index, value = m.group(1), m.group(2), int(m.group(3))
            if index is not None:
                r.slots[int(index)] = value
            else:
                name = field[len("cpu->"):]
                attr = {"read_absorb_which": "which", "read_fudge": "fudge", "load_timing_target": "target",
                        "load_timing_absorb": "absorb"}[name]
                setattr(r, attr, value)
    return r


def random_op(rng: random.Random):
    k = rng.random()
    regs = (0, 2, 3, 4, 5, 8, 31)
    if k < 0.35:
        mask = 0
        for _ in range(rng.randrange(4)):
            mask |= 1 << rng.choice(regs)
        return ("step", mask & ~1)
    if k < 0.8:
        return ("load", rng.choice(regs), rng.choice(regs))
    return ("cop0", (1 << rng.choice(regs)) & ~1, rng.choice(regs))


def run_both(plan: Plan, ref: Record, ops) -> bool:
    """ops done to the plan and to the record; False where the plan refuses one."""
    try:
        for op in ops:
            if op[0] == "step":
                plan.step(op[1])
                ref.step(op[1])
            elif op[0] == "load":
                plan.load(op[1], op[2])
                ref.load(op[1], op[2])
            else:
                plan.step(op[1])
                plan.cop0_read(op[2])
                ref.cop0_read(op[1], op[2])
    except Unplanned:
        return False
    return True


_TIMING = {"load": TIMING_LOAD, "step": TIMING_STEP, "cop0": TIMING_COP0_READ, "unit": TIMING_MULDIV_SET,
           "read": TIMING_MULDIV_WAIT, "gte": TIMING_GTE_WAIT}


def random_unit_op(rng: random.Random):
    """random_op's words and those that start, wait for and read the units: ("unit", clears,
    latency) a multiply (7, 10 or 14 cycles, found by the run) or a divide, ("read", clears)
    MFHI/MFLO, ("gte", clears) an MTC2/CTC2."""
    k = rng.random()
    clears = (1 << rng.choice((0, 2, 3, 4))) & ~1
    if k < 0.15:
        return ("unit", clears, rng.choice((7, 10, 14, DIV_LATENCY, DIV_LATENCY, DIV_LATENCY)))
    if k < 0.35:
        return ("read", clears)
    if k < 0.5:
        return ("gte", clears)
    return random_op(rng)


def run_planned(record: Record, ops, owed: int):
    """ops as a planned run does them, entered at record with owed cycles of the words before it
    not charged yet (emit_c's emit_planned and the QV_PLAN_* macros): (plan, the clock after it
    with what it leaves owed, the unit's busy-until cycle), or None where the plan refuses one."""
    plan = Plan()
    clock, cyc, ready = record.cycles - owed, owed, record.muldiv_ready
    try:
        for j, op in enumerate(ops):
            kind, before = op[0], plan.copy()
            plan.timed(_TIMING[kind], 0 if kind == "load" else op[1], op[1], op[2] if kind in ("load", "cop0") else 0)
            if kind == "load" and j == 0 and enters_selected(TIMING_LOAD) and record.slots[record.which]:
                cyc -= 1  # the slot's latency took the load's cycle; the run writes the slot zero
            elif kind == "unit":
                n = plan.start_unit(DIV_LATENCY if op[2] == DIV_LATENCY else None)
                clock, cyc = clock + cyc + n, 0
                ready = clock + op[2]
            elif kind == "read" and not before.muldiv_idle:
                n, wait, back = plan.unit_read()
                if wait is None:  # QV_PLAN_MULDIV_WAIT
                    now = clock + cyc + n
                    if ready == now + 1:
                        ready = now
                    clock = max(now, ready)
                else:
                    clock += cyc + n + wait
                    ready -= 1 if back else 0
                cyc = 0
            elif kind == "gte" and not before.gte_idle:  # QV_PLAN_GTE_WAIT
                clock, cyc = max(clock + cyc + plan.wait_unknown(), record.gte_ready), 0
    except Unplanned:
        return None
    return plan, clock + cyc + plan.cycles, ready


class PlanTest(unittest.TestCase):
    def test_planned_runs_leave_the_interpreters_record_and_cycles(self):
        rng = random.Random(1234)
        planned = 0
        for case in range(3000):
            record = Record(rng)
            ops = [random_op(rng) for _ in range(rng.randrange(1, 14))]
            plan, ref = Plan(), record.copy()
            if not run_both(plan, ref, ops):
                continue
            # the entry the run was planned for: the slots it assumed zero are
            assumed = [n for n in plan.assumed if record.slots[n] != 0]
            if assumed:
                continue
            planned += 1
            got = write_back(record, plan)
            self.assertEqual(plan.cycles, ref.cycles - record.cycles, (case, ops))
            self.assertEqual(got.state(), ref.state(), (case, ops))
            self.assertEqual(plan.settled(), ref.target == NO_TARGET and ref.fudge == NO_TARGET
                             and ref.slots[32] == ref.absorb & 0xFF, (case, ops))
        self.assertGreater(planned, 1000)

    def test_a_run_that_begins_with_a_load_takes_a_held_latency(self):
        # entered with the selected slot holding a latency: one cycle fewer, and the slot written
        # zero where the first load goes ahead; the rest is the plan from an empty slot
        self.assertTrue(enters_selected(TIMING_LOAD))
        self.assertFalse(enters_selected(TIMING_STEP))
        rng = random.Random(99)
        planned = 0
        for case in range(2000):
            record = Record(rng, rng.choice((1, 2, 5)))
            ops = [("load", rng.choice((0, 2, 3, 31)), rng.choice((2, 3, 4, 31)))]
            ops += [random_op(rng) for _ in range(rng.randrange(0, 10))]
            plan, ref = Plan(), record.copy()
            if not run_both(plan, ref, ops):
                continue
            if any(record.slots[n] for n in plan.assumed if n != record.which):
                continue
            planned += 1
            entered = record.copy()
            entered.slots[record.which] = 0
            self.assertEqual(plan.cycles - 1, ref.cycles - record.cycles, (case, ops))
            self.assertEqual(write_back(entered, plan).state(), ref.state(), (case, ops))
        self.assertGreater(planned, 1000)

    def test_waits_for_the_units_before_and_in_a_run_take_the_interpreters_cycles(self):
        # the step-by-step words before the entry may start and wait for the unit (a wait takes from
        # the selected slot and the entry then finds the record settled itself, QV_PLAN_WARM); the
        # run's own divide is waited for as a constant of the plan unless a GTE wait came between
        rng = random.Random(2064)
        planned = read_known = read_past_gte = 0
        for case in range(8000):
            record = Record(rng)
            record.cycles = 100
            record.muldiv_ready = 100 + rng.randrange(-4, 40)
            record.gte_ready = 100 + rng.randrange(-4, 30)
            for op in [random_unit_op(rng) for _ in range(rng.randrange(0, 5))]:
                record.do(op)
            ops = [random_unit_op(rng) for _ in range(rng.randrange(1, 12))]
            if not record.settled() or (record.slots[record.which] and ops[0][0] != "load"):
                continue  # the entry's test fails: the words go on step by step
            done = run_planned(record, ops, rng.choice((0, 0, 1, 3)))
            if done is None:
                continue
            plan, clock, ready = done
            if any(record.slots[n] for n in plan.assumed if n != record.which):
                continue
            planned += 1
            ref = record.copy()
            for op in ops:
                ref.do(op)
            entered = record.copy()
            entered.slots[record.which] = 0
            self.assertEqual((clock, ready), (ref.cycles, ref.muldiv_ready), (case, ops))
            self.assertEqual(write_back(entered, plan).state(), ref.state(), (case, ops))
            kinds = [op[0] for op in ops]
            for d in (j for j, op in enumerate(ops) if op[0] == "unit" and op[2] == DIV_LATENCY):
                after = kinds[d + 1:]
                if "read" in after:
                    read_known += 1
                    read_past_gte += "gte" in after[:after.index("read")]
        self.assertGreater(planned, 1500)
        self.assertGreater(read_known, 100)
        self.assertGreater(read_past_gte, 20)

    def test_what_cannot_be_known_is_refused(self):
        plan = Plan()
        plan.cop0_read(5)  # a target before any load: its retire joins the unknown selector
        with self.assertRaises(Unplanned):
            plan.step(0)


if __name__ == "__main__":
    unittest.main()

"""The timing plan of a straight run: the interpreter's load-use scoreboard
evaluated at generation time.

A planned run is entered only when the record is settled (no load in
flight, the fudge at no register, slot 32 holding the last latency) and the
selected slot is empty (or the run begins with a load: enters_selected);
from there every step's cost and every scoreboard
byte follow from the instructions alone, also across inline RAM loads
(their cost is fixed while they are inline). The run then charges its
cycles as constants and writes the scoreboard once, where it leaves.

Plan(assume_zero) starts from that entry state. Its fields are the plan's
values: an int, or None for "the record's value at the run's entry" (never
written since). What the plan had to assume of the record beyond the entry
state (a slot it selected before writing it) is in .assumed: each such slot
must be tested zero where the run is entered.

Operations follow the interpreter step for step (runtime/execution/
interp_internal.h, runtime/machine/timed_loads.h):
    step(clears)       a non-load instruction's step
    load(rs, rt)       an inline RAM load's timing (LB..LWR)
    cop0_read(rt)      MFC0/CFC0 after its step: a target of no latency
    selected()         the selected slot's value (assumed zero when unknown)
    timed(timing, ..)  an instruction by its timing kind (cg_form.TIMING_*)
Each raises Unplanned where the plan cannot know what follows.

Beside the scoreboard the plan knows whether the multiply/divide unit and
the GTE are done (muldiv_idle, gte_idle): a wait for one of them leaves its
busy-until cycle at or before the time after it, and time only goes on, so
a later wait in the run finds it done and waits for nothing, until the run
starts the unit again (MULT..DIVU; a GTE command is never planned). Nothing
of it is in the record: the run is entered knowing neither. Where the run
started the unit itself with a latency that does not depend on the operands
(DIV/DIVU), muldiv_left counts the cycles until it is done, down by the
cycles taken since, so the wait for it is a constant of the run
(start_unit, unit_read); a wait whose length only the run finds (the GTE's:
wait_unknown) adds cycles that are not the plan's, and after it the count
is lost, as it is in a copy of the plan.
"""

from typing import Dict, List, Optional, Tuple

try:
    from .cg_form import (FAST_LOAD_COST, NO_LOAD_BONUS, NO_TIMING_TARGET, TIMING_COP0_READ, TIMING_GTE_READ,
                          TIMING_GTE_WAIT, TIMING_LOAD, TIMING_MULDIV_SET, TIMING_MULDIV_WAIT)
except ImportError:  # run as a plain script beside the decoder
    from cg_form import (FAST_LOAD_COST, NO_LOAD_BONUS, NO_TIMING_TARGET, TIMING_COP0_READ, TIMING_GTE_READ,
                         TIMING_GTE_WAIT, TIMING_LOAD, TIMING_MULDIV_SET, TIMING_MULDIV_WAIT)

_ENTRY_A = "A"  # slot 32's value at a settled entry: the record's latency


def enters_selected(first_timing: str) -> bool:
    """Whether a run whose first op has timing first_timing may be entered
    with the selected slot holding a latency: a timed load's cycle is then
    absorbed by that slot (one cycle fewer than planned) and its retire
    empties the slot (at a settled entry no register is in flight to join
    the selector), so the record is as the plan has it once the slot is
    written zero there. Before any other run's first load its words would
    take from the slot as long as it lasts and clear it where they name the
    register it is selected by, which only the record knows."""
    return first_timing == TIMING_LOAD


class Unplanned(Exception):
    """The state after this instruction depends on what only the run knows."""


class Plan:
    def __init__(self):
        self.target = NO_TIMING_TARGET   # T: settled on entry
        self.absorb: Optional[int] = None  # A: the record's
        self.fudge = NO_TIMING_TARGET    # F
        self.which: Optional[int] = None   # W: the record's, whose slot is empty on entry
        self.slots: Dict[int, object] = {NO_TIMING_TARGET: _ENTRY_A}
        self.assumed: List[int] = []     # slots whose record value the plan took as zero
        self.cycles = 0                  # cycles charged since the plan began (or last taken)
        self.muldiv_idle = False         # a wait in the run found the unit done, no MULT..DIVU since
        self.gte_idle = False            # a wait in the run found the GTE done
        self.muldiv_left: Optional[int] = None  # cycles after the last take until the run's divide is done

    def copy(self) -> "Plan":
        p = Plan.__new__(Plan)
        p.target, p.absorb, p.fudge, p.which = self.target, self.absorb, self.fudge, self.which
        p.slots = dict(self.slots)
        p.assumed = list(self.assumed)
        p.cycles = self.cycles
        p.muldiv_idle, p.gte_idle = self.muldiv_idle, self.gte_idle
        p.muldiv_left = None
        return p

    # ---- the state ----

    def slot(self, n: int) -> int:
        """Slot n's value; the record's at entry is assumed zero (and noted)."""
        v = self.slots.get(n)
        if v is None:
            self.assumed.append(n)
            self.slots[n] = v = 0
        if not isinstance(v, int):
            raise Unplanned("slot %d holds the record's latency" % n)
        return v

    def selected(self) -> int:
        if self.which is None:
            return 0  # the entry's selected slot is empty, and only zeros are written while it is unknown
        return self.slot(self.which)

    def settled(self) -> bool:
        return (self.target == NO_TIMING_TARGET and self.fudge == NO_TIMING_TARGET
                and self.slots.get(NO_TIMING_TARGET) == (_ENTRY_A if self.absorb is None else self.absorb))

    def _write(self, n: int, v) -> None:
        if self.which is None and n < NO_TIMING_TARGET and v != 0:
            raise Unplanned("a latency written while the selected slot is unknown")
        self.slots[n] = v

    def _cycle(self) -> None:
        s = self.selected()
        if s:
            self.slots[self.which] = s - 1
        else:
            self.cycles += 1

    def _retire(self) -> None:
        t = self.target
        self._write(t if t <= NO_TIMING_TARGET else NO_TIMING_TARGET,
                    _ENTRY_A if self.absorb is None else self.absorb)
        self.fudge = t
        if t == NO_TIMING_TARGET:
            return
        if self.which is None:
            raise Unplanned("a load retired into an unknown selector")
        self.which |= t & 31
        self.target = NO_TIMING_TARGET

    # ---- instructions ----

    def step(self, clears: int) -> None:
        self._cycle()
        r = 1
        while clears >> r:
            if clears >> r & 1:
                self._write(r, 0)
            r += 1
        self._retire()

    def load(self, rs: int, rt: int) -> None:
        self._cycle()
        if rs:
            self._write(rs, 0)
        p = self.target
        a = _ENTRY_A if self.absorb is None else self.absorb
        if p == rt:
            self._write(0, a)
            self.fudge = 0
            cleared = self.which
        else:
            self._write(p if p <= NO_TIMING_TARGET else NO_TIMING_TARGET, a)
            self.fudge = p
            cleared = None if self.which is None else self.which | (p & 31)
            if self.which is None and p & 31:
                raise Unplanned("a load retired into an unknown selector")
        self.target = NO_TIMING_TARGET
        if cleared is not None:
            self._write(cleared if cleared <= NO_TIMING_TARGET else NO_TIMING_TARGET, 0)
        # (an unknown selector names the entry's selected slot, which is empty)
        self.which = 0
        self.absorb = FAST_LOAD_COST
        self.cycles += FAST_LOAD_COST + (NO_LOAD_BONUS if self.fudge & NO_TIMING_TARGET else 0)
        self.target = rt

    def cop0_read(self, rt: int) -> None:
        self.target = rt
        self.absorb = 0

    def timed(self, timing: str, clears: int, rs: int, rt: int) -> None:
        """An instruction of timing kind timing (its clears, rs and rt)."""
        if timing == TIMING_LOAD:
            self.load(rs, rt)
            return
        self.step(clears)
        if timing == TIMING_COP0_READ:
            self.cop0_read(rt)
        elif timing == TIMING_MULDIV_WAIT:
            if not self.muldiv_idle and self.selected():
                raise Unplanned("the unit's wait would take from the selected slot")
            self.muldiv_idle = True
        elif timing == TIMING_MULDIV_SET:
            self.muldiv_idle = False
        elif timing == TIMING_GTE_WAIT:
            self.gte_idle = True
        elif timing == TIMING_GTE_READ:
            # (with the GTE found done the read waits for nothing: the moved register's latency is none)
            if not self.gte_idle:
                raise Unplanned("the GTE's wait would be the moved register's latency")
            self.cop0_read(rt)

    def take_cycles(self) -> int:
        n, self.cycles = self.cycles, 0
        if self.muldiv_left is not None:
            self.muldiv_left -= n
        return n

    # ---- the multiply/divide unit and the waits of a run ----

    def start_unit(self, latency: Optional[int]) -> int:
        """MULT..DIVU after its step: the cycles taken, which are charged
        before the unit's busy-until cycle is set from the clock; latency
        the unit's where it does not depend on the operands (DIV/DIVU)."""
        n = self.take_cycles()
        self.muldiv_left = latency
        return n

    def unit_read(self) -> Tuple[int, Optional[int], bool]:
        """MFHI/MFLO after its step, where no wait in the run found the
        unit done: (n, wait, back), the cycles taken and, where the run's
        own divide is read, the cycles its wait adds (none where it is done
        or due next cycle, and back: its ready cycle goes back by one, as
        the runtime's wait takes it); wait None where only the run can find
        the wait (the unit started before the run, or a multiply)."""
        left = self.muldiv_left
        n = self.take_cycles()
        self.muldiv_left = None
        if left is None:
            return n, None, False
        ahead = left - n  # the busy-until cycle less the clock after the step
        return n, (ahead if ahead >= 2 else 0), ahead == 1

    def wait_unknown(self) -> int:
        """A wait whose length only the run finds (the GTE's): the cycles
        taken before it. The clock after it is not the plan's, so the cycles
        until the run's divide is done are no longer known."""
        n = self.take_cycles()
        self.muldiv_left = None
        return n

    # ---- writing it back ----

    # The fields of record_table's pairs past the slots (0..32).
    TABLE_WHICH, TABLE_FUDGE, TABLE_TARGET, TABLE_ABSORB = 33, 34, 35, 36
    TABLE_ENTRY_A = 0xFF  # a slot value: the record's slot 32 at entry

    def record_table(self) -> Tuple[int, ...]:
        """record_lines as data: the count of (field, value) pairs, then the
        pairs (qv_plan_put in the generated code writes them)."""
        pairs = []
        if self.target != NO_TIMING_TARGET:
            pairs.append((self.TABLE_TARGET, self.target))
        if self.absorb is not None:
            pairs.append((self.TABLE_ABSORB, self.absorb))
        if self.fudge != NO_TIMING_TARGET:
            pairs.append((self.TABLE_FUDGE, self.fudge))
        for n in sorted(self.slots):
            v = self.slots[n]
            if (n in self.assumed and v == 0) or (v == _ENTRY_A and n == NO_TIMING_TARGET):
                continue
            pairs.append((n, self.TABLE_ENTRY_A if v == _ENTRY_A else v))
        if self.which is not None:
            pairs.append((self.TABLE_WHICH, self.which))
        return (len(pairs),) + tuple(x for pair in pairs for x in pair)

    def record_lines(self) -> Tuple[str, ...]:
        """C statements that make the record hold this state (from the entry
        state it was planned from), and the generated code's view of it."""
        out = []
        if self.target != NO_TIMING_TARGET:
            out.append("cpu->load_timing_target = %du;" % self.target)
        if self.absorb is not None:
            out.append("cpu->load_timing_absorb = %du;" % self.absorb)
        if self.fudge != NO_TIMING_TARGET:
            out.append("cpu->read_fudge = %du;" % self.fudge)
        for n in sorted(self.slots):
            v = self.slots[n]
            if n in self.assumed and v == 0:
                continue  # the record holds that zero already
            if v == _ENTRY_A:
                if n != NO_TIMING_TARGET:
                    out.append("cpu->read_absorb[%d] = cpu->read_absorb[32];" % n)
                continue
            out.append("cpu->read_absorb[%d] = %du;" % (n, v))
        if self.which is not None:
            out.append("cpu->read_absorb_which = %du; qv_sel = &cpu->read_absorb[%d];" % (self.which, self.which))
        return tuple(out)

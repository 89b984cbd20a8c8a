"""Loop shapes over the instruction form: loops whose iterations the runtime
may skip at their back edge because each repeats the one before.

wait_loop_period(at, target, pc) -> int
    The instructions of one iteration of a loop that changes nothing but the
    clock (closed by the backward branch at pc to target), 0 for another loop.
poll_loop(at, target, pc) -> PollLoop or None
    A loop that only polls (loads, ALU words and stores of the same value to
    the same address, at most one counter): its exits, stores and counter.
at(pc) -> Insn reads the image's word at pc.
"""

from typing import Callable, List, NamedTuple, Optional, Set, Tuple

try:
    from .cg_form import OVERFLOW_ALU, PLAIN_ALU, plain_destination, reads_register
    from .mips_decode import Insn, transfer_target
except ImportError:  # run as a plain script beside the decoder
    from cg_form import OVERFLOW_ALU, PLAIN_ALU, plain_destination, reads_register
    from mips_decode import Insn, transfer_target

_WAIT_LOOP_MAX = 16  # instructions, the branch and its delay slot included
# May trap, or wait for the multiplier: not the same cost at every iteration.
_WAIT_LOOP_REFUSED = OVERFLOW_ALU | frozenset(("mfhi", "mflo"))


def wait_loop_period(at: Callable[[int], Insn], target: int, pc: int) -> int:
    """The instructions of one iteration when the backward branch at pc closes a
    loop that changes nothing but the clock (straight from target to the
    branch, every other word an ALU word writing $0 that cannot trap, no
    link): the same iteration repeats until an interrupt, and each costs one
    cycle per word once no load latency is left to absorb. 0 otherwise."""
    count = (pc + 8 - target) >> 2
    if target > pc or count > _WAIT_LOOP_MAX:
        return 0
    branch = at(pc)
    if not (branch.mnemonic == "j" or (branch.cls == "branch" and not branch.links)):
        return 0
    for a in range(target, pc + 8, 4):
        insn = at(a)
        if a != pc and (insn.cls not in PLAIN_ALU or insn.mnemonic in _WAIT_LOOP_REFUSED
                        or plain_destination(insn)[0] != 0):
            return 0
    return count


_POLL_LOADS = frozenset(("lb", "lbu", "lh", "lhu", "lw"))
_POLL_STORES = frozenset(("sb", "sh", "sw"))


class PollLoop(NamedTuple):
    """A loop that polls (see poll_loop)."""
    exits: Tuple[int, ...]   # forward branches on its way whose other side leaves it
    stores: Tuple[int, ...]  # its stores, each of the same value to the same address
    counter: int             # the register it counts by one and its back edge tests, 0: none


def _poll_path(at: Callable[[int], Insn], target: int, pc: int) -> Optional[Tuple[List[int], List[int]]]:
    """(words, forward branches) of one iteration from target to the backward
    branch at pc and its delay slot: straight on, except that a forward
    branch landing past its delay slot and at or before pc is taken (its
    other side leaves the loop). None when the way is longer than
    _WAIT_LOOP_MAX words or a word on it transfers otherwise."""
    path: List[int] = []
    exits: List[int] = []
    a = target
    while a != pc:
        if a > pc or len(path) + 2 > _WAIT_LOOP_MAX:
            return None
        insn = at(a)
        if insn.cls == "branch" and not insn.links:
            to = transfer_target(insn, a)
            if not a + 8 < to <= pc:
                return None
            path += [a, a + 4]
            exits.append(a)
            a = to
        else:
            path.append(a)
            a += 4
    return path + [pc, pc + 4], exits


def _poll_counter(at: Callable[[int], Insn], path: List[int], carried: Set[int], pc: int) -> Optional[int]:
    """The one register carried from one iteration to the next (0 when none)
    when it only counts: its single writer on the way adds 1 or -1 to it,
    and nothing else reads it but the back edge's test against $zero (bne).
    None otherwise."""
    if not carried:
        return 0
    if len(carried) != 1:
        return None
    c = next(iter(carried))
    branch = at(pc)
    if branch.mnemonic != "bne" or {branch.rs, branch.rt} != {c, 0}:
        return None
    writers = [a for a in path if a != pc and _poll_writes(at(a)) == c]
    if len(writers) != 1:
        return None
    step = at(writers[0])
    if step.mnemonic != "addiu" or step.rs != c or step.imm not in (1, -1):
        return None
    if any(reads_register(at(a), c) for a in path if a not in (writers[0], pc)):
        return None
    return c


def _poll_writes(insn: Insn) -> int:
    if insn.cls == "load":
        return insn.rt
    if insn.cls in PLAIN_ALU:
        return plain_destination(insn)[0]
    return 0


def poll_loop(at: Callable[[int], Insn], target: int, pc: int) -> Optional[PollLoop]:
    """Whether the backward branch at pc closes a loop that only polls: from
    target to the branch (see _poll_path), every other word a plain load, a
    store, or an ALU word that cannot trap, at least one load, no link, no
    register carried from one iteration to the next (each one the loop
    writes is written before it is read, and no word reads a load's target
    in its delay slot) but at most one counter (see _poll_counter), and each
    store reading only registers the loop never writes. Each iteration then
    computes the same from the same loaded values and stores the same, and
    only its counter moves; a value changes only when a device or memory
    does, which slot 68 watches (generated code stops the count at a store
    outside the I/O registers, which would not repeat unseen)."""
    if target > pc:
        return None
    branch = at(pc)
    if not (branch.mnemonic == "j" or (branch.cls == "branch" and not branch.links)):
        return None
    way = _poll_path(at, target, pc)
    if way is None:
        return None
    path, exits = way
    written, stores = set(), []
    for a in path:
        insn = at(a)
        if a == pc or a in exits:
            continue
        if insn.cls == "load":
            if insn.mnemonic not in _POLL_LOADS:
                return None
        elif insn.cls == "store":
            if insn.mnemonic not in _POLL_STORES:
                return None
            stores.append(a)
        elif insn.cls not in PLAIN_ALU or insn.mnemonic in _WAIT_LOOP_REFUSED:
            return None
        written.add(_poll_writes(insn))
    written.discard(0)
    if not any(at(a).cls == "load" for a in path if a != pc):
        return None
    if any(reads_register(at(a), r) for a in stores for r in written):
        return None
    done, loaded, carried = set(), 0, set()
    for a in path:
        insn = at(a)
        carried |= {r for r in written if r not in done and reads_register(insn, r)}
        if loaded and reads_register(insn, loaded):
            return None
        loaded = insn.rt if insn.cls == "load" and a != pc else 0
        if a != pc and a not in exits:
            done.add(_poll_writes(insn))
    counter = _poll_counter(at, path, carried, pc)
    if counter is None:
        return None
    return PollLoop(tuple(exits), tuple(stores), counter)

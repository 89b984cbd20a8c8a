"""Function and basic-block discovery over a guest code image.

Starting from seed addresses, every function is explored on its own: blocks
follow fallthrough, conditional branches and J targets inside the image; JAL,
BLTZAL and BGEZAL targets become further function seeds and the code after
their delay slot is followed as the return path; JR $ra returns; any other JR
and every JALR is an indirect end, recorded so the emitter can fall back to
the dispatcher. Nothing is guessed: a word the interpreter refuses, a transfer
in a delay slot or a slot outside the image is recorded as a refusal.

A branch always keeps its delay slot in its own block, even when the slot is
also the start of another block (a target pointing at a slot), so blocks may
overlap by that one word.
"""

import re
from heapq import heappop, heappush
from typing import Dict, Iterable, List, NamedTuple, Optional, Set, Tuple

try:
    from .mips_decode import (CLASSES, REG_RA, Insn, decode, decoded_words, image_words, is_unconditional_branch,
                              transfer_target)
except ImportError:  # run as a plain script beside the decoder
    from mips_decode import (CLASSES, REG_RA, Insn, decode, decoded_words, image_words, is_unconditional_branch,
                             transfer_target)

# How a block ends. "fallthrough": the next word starts another block;
# "outside": sequential flow leaves the image.
END_KINDS = (
    "fallthrough", "branch", "jump", "call", "return", "indirect_jump",
    "indirect_call", "syscall", "break", "refused", "outside",
)

DELAY_SLOT_TRANSFER = "control-transfer in delay slot"
SLOT_OUTSIDE = "delay slot outside image"
SEED_INVALID = "seed outside image or misaligned"


class Block(NamedTuple):
    start: int
    end: int                      # address after the last word (the delay slot included)
    kind: str                     # one of END_KINDS
    successors: Tuple[int, ...]   # blocks of the same function, ascending
    exits: Tuple[int, ...]        # static targets outside the image


class Refusal(NamedTuple):
    pc: int
    word: int
    reason: str                   # the interpreter's text for unknown words


class Function(NamedTuple):
    entry: int
    blocks: Tuple[Block, ...]     # ascending by start
    calls: Tuple[Tuple[int, int], ...]      # (call pc, static target)
    indirect: Tuple[Tuple[int, str], ...]   # (pc, "indirect_jump" | "indirect_call")
    returns: Tuple[int, ...]      # pcs of JR $ra
    refusals: Tuple[Refusal, ...]

    @property
    def refused(self) -> bool:
        return bool(self.refusals)


class Program(NamedTuple):
    base: int
    size: int
    functions: Tuple[Function, ...]          # ascending by entry
    seed_refusals: Tuple[Refusal, ...]       # seeds and call targets that could not be explored
    external_calls: Tuple[int, ...]          # call targets outside the image


class _Image:
    def __init__(self, data: bytes, base: int):
        if base & 3:
            raise ValueError("image base 0x%08X is not word-aligned" % base)
        self.data = bytes(data)
        self.base = base
        self.end = base + (len(self.data) & ~3)
        self.words = image_words(self.data)
        # Per word: 0 flow simply continues past it, 1 it ends a block, 2 not looked at yet.
        self.kinds = bytearray(b"\x02") * len(self.words)

    def next_step(self, index: int) -> Optional[int]:
        """The index of the first block-ending word at or after index, or None
        when flow runs off the image's end first."""
        kinds = self.kinds
        while True:
            found = _UNSETTLED.search(kinds, index)
            if found is None:
                return None
            index = found.start()
            if kinds[index] == 1:
                return index
            chunk = self.words[index:index + _SETTLE_CHUNK]
            kinds[index:index + len(chunk)] = bytes(map(_WORD_ENDS_BLOCK.__getitem__, chunk))

    def contains(self, pc: int) -> bool:
        return self.base <= pc < self.end and not pc & 3

    def at(self, pc: int) -> Insn:
        # The decoder keeps one Insn per distinct word, so no per-address cache.
        return decode(self.words[(pc - self.base) >> 2])


# Blocks and steps are made by the thousand: positional construction through
# tuple.__new__ skips the NamedTuple's own (Python-level) __new__.
_new = tuple.__new__


class _Step(NamedTuple):
    """What the instruction at a block's last pc does to control flow."""
    kind: str
    length: int                   # words in the block tail (2 with a delay slot)
    successors: Tuple[int, ...]
    exits: Tuple[int, ...]
    call: Optional[int]
    refusal: Optional[Refusal]


def _slot_refusal(word: int) -> Optional[str]:
    """Why a word cannot sit in a delay slot, or None when it can."""
    slot = decoded_words().get(word) or decode(word)
    if slot.has_delay_slot or slot.mnemonic == "regimm":
        return DELAY_SLOT_TRANSFER
    if slot.cls == "unknown":
        return slot.reason
    return None


def _transfer_kind(insn: Insn) -> Tuple[str, bool]:
    """(the step's kind when the slot is fine, whether a branch may fall through) of a transfer word."""
    if insn.is_indirect:
        if insn.links:
            return "indirect_call", False
        return ("return" if insn.rs == REG_RA else "indirect_jump"), False
    if insn.links:
        return "call", False
    if insn.cls == "jump":
        return "jump", False
    return "branch", not is_unconditional_branch(insn)


# Both depend on the word alone and are kept per word (bounded like the decoder's memo).
_SLOT_REFUSALS: Dict[int, Optional[str]] = {}
_TRANSFER_KINDS: Dict[int, Tuple[str, bool]] = {}
_MEMO_LIMIT = 1 << 16


def _transfer_step(image: _Image, pc: int, insn: Insn) -> _Step:
    slot_pc = pc + 4
    base, end = image.base, image.end
    if not (base <= slot_pc < end and not slot_pc & 3):
        return _Step("refused", 1, (), (), None, Refusal(pc, insn.word, SLOT_OUTSIDE))
    slot_word = image.words[(slot_pc - base) >> 2]
    if slot_word in _SLOT_REFUSALS:
        reason = _SLOT_REFUSALS[slot_word]
    else:
        reason = _slot_refusal(slot_word)
        if len(_SLOT_REFUSALS) < _MEMO_LIMIT:
            _SLOT_REFUSALS[slot_word] = reason
    if reason is not None:
        return _Step("refused", 2, (), (), None, Refusal(slot_pc, slot_word, reason))
    shape = _TRANSFER_KINDS.get(insn.word)
    if shape is None:
        shape = _transfer_kind(insn)
        if len(_TRANSFER_KINDS) < _MEMO_LIMIT:
            _TRANSFER_KINDS[insn.word] = shape
    kind, falls_through = shape
    after = pc + 8
    if kind == "indirect_call":
        return _new(_Step, (kind, 2, (after,), (), None, None))
    if kind == "return" or kind == "indirect_jump":
        return _new(_Step, (kind, 2, (), (), None, None))
    target = transfer_target(insn, pc)
    if kind == "call":
        # A linking branch that is not always taken still returns to pc + 8.
        return _new(_Step, ("call", 2, (after,), (), target, None))
    targets = [target, after] if falls_through else [target]
    inside = tuple([t for t in targets if base <= t < end and not t & 3])
    outside = tuple([t for t in targets if not (base <= t < end and not t & 3)])
    return _new(_Step, (kind, 2, inside, outside, None, None))


_TRANSFER_CLASSES = frozenset(("branch", "jump"))
_PLAIN_CLASSES = frozenset(c for c in CLASSES if c not in ("unknown", "branch", "jump", "syscall", "break"))


def _step(image: _Image, pc: int, insn: Insn) -> Optional[_Step]:
    """The block-ending effect of insn at pc, or None when flow simply continues."""
    cls = insn.cls
    if cls in _PLAIN_CLASSES:
        return None
    if cls == "unknown":
        return _Step("refused", 1, (), (), None, Refusal(pc, insn.word, insn.reason))
    if cls in _TRANSFER_CLASSES:
        return _transfer_step(image, pc, insn)
    if cls == "syscall":
        # The handler may resume at pc + 4 (cpu->pc left 0), so that path stays live.
        nxt = pc + 4
        return _Step("syscall", 1, (nxt,) if image.contains(nxt) else (), (), None, None)
    return _Step("break", 1, (), (), None, None)


class _EndsBlock(dict):
    """word -> 1 when the word ends a block (or refuses), 0 when flow continues past it."""

    def __missing__(self, word: int) -> int:
        ends = 0 if decode(word).cls in _PLAIN_CLASSES else 1
        if len(self) < _MEMO_LIMIT:
            self[word] = ends
        return ends


_WORD_ENDS_BLOCK = _EndsBlock()
_UNSETTLED = re.compile(b"[\x01\x02]")
# Words looked at together when the walk first reaches them: the flags of
# known words come from the dict at C speed, so a short look past the
# block's end costs little.
_SETTLE_CHUNK = 32


class _FunctionWalk:
    def __init__(self, image: _Image, entry: int):
        self.image = image
        self.entry = entry
        self.leaders: Set[int] = {entry}
        self.steps: Dict[int, _Step] = {}   # block-ending pc -> its step

    def explore(self) -> None:
        """Every block-ending word reachable from the entry, with its step.

        Flow from any word runs on to the first block-ending word after it (or
        off the image's end), so a walk that comes back into code walked
        before ends at a step already known: it stops there."""
        image = self.image
        base, end = image.base, image.end
        kinds, words = image.kinds, image.words
        search, next_step = _UNSETTLED.search, image.next_step
        known = decoded_words().get
        steps, leaders = self.steps, self.leaders
        work = [self.entry]
        while work:
            pc = work.pop()
            if not (base <= pc < end and not pc & 3):
                continue
            found = search(kinds, (pc - base) >> 2)
            if found is None:
                continue
            index = found.start()
            if kinds[index] != 1:  # words not looked at yet on the way
                index = next_step(index)
                if index is None:
                    continue
            last = base + (index << 2)
            if last in steps:
                continue
            word = words[index]
            insn = known(word) or decode(word)
            step = _transfer_step(image, last, insn) if insn.cls in _TRANSFER_CLASSES else _step(image, last, insn)
            steps[last] = step
            for s in step.successors:
                leaders.add(s)
                work.append(s)

    def blocks(self) -> List[Block]:
        """Each block runs word by word from its leader to the first block-ending
        step, the image's end or the word before the next leader, whichever
        comes first (in that order at the same word). The leaders are taken in
        ascending order, so the first step at or after each one is found by
        moving along the sorted steps."""
        leaders = sorted(self.leaders)
        ends = sorted(self.steps)
        steps = self.steps
        base, end = self.image.base, self.image.end
        outside = end - 4           # the last word of the image
        count, found = len(ends), 0
        following = leaders[1:] + [None]
        out = []
        for start, after in zip(leaders, following):
            if not (base <= start < end and not start & 3):
                continue
            while found < count and ends[found] < start:
                found += 1
            if found < count:
                last = ends[found]
                if last <= outside and (after is None or after - 4 >= last):
                    step = steps[last]
                    successors, exits = step.successors, step.exits
                    out.append(_new(Block, (start, last + 4 * step.length, step.kind,
                                            successors if len(successors) < 2 else tuple(sorted(set(successors))),
                                            exits if len(exits) < 2 else tuple(sorted(set(exits))))))
                    continue
            if after is not None and after - 4 < outside:
                out.append(_new(Block, (start, after, "fallthrough", (after,), ())))
            else:
                out.append(Block(start, end, "outside", (), (end,)))
        return out

    def function(self) -> Function:
        self.explore()
        blocks = self.blocks()
        calls, indirect, returns, refusals = [], [], [], []
        for pc in sorted(self.steps):
            step = self.steps[pc]
            if step.call is not None:
                calls.append((pc, step.call))
            if step.kind in ("indirect_jump", "indirect_call"):
                indirect.append((pc, step.kind))
            if step.kind == "return":
                returns.append(pc)
            if step.refusal is not None:
                refusals.append(step.refusal)
        return Function(self.entry, tuple(blocks), tuple(calls), tuple(indirect),
                        tuple(returns), tuple(refusals))


def discover(data: bytes, base: int, seeds: Iterable[int]) -> Program:
    """Discover every function reachable from seeds in the image data loaded at base.

    The result depends only on the inputs (sorted tuples throughout), so two
    runs over the same capture produce identical output.
    """
    image = _Image(data, base)
    pending = sorted(set(int(s) & 0xFFFFFFFF for s in seeds))  # a heap: the lowest entry first
    functions: Dict[int, Function] = {}
    seed_refusals: Dict[int, Refusal] = {}
    external: Set[int] = set()
    while pending:
        entry = heappop(pending)
        if entry in functions or entry in seed_refusals:
            continue
        if not image.contains(entry):
            seed_refusals[entry] = Refusal(entry, 0, SEED_INVALID)
            continue
        fn = _FunctionWalk(image, entry).function()
        functions[entry] = fn
        for _, target in fn.calls:
            if image.contains(target):
                if target not in functions:
                    heappush(pending, target)
            else:
                external.add(target)
    return Program(
        base=base,
        size=image.end - base,
        functions=tuple(functions[e] for e in sorted(functions)),
        seed_refusals=tuple(seed_refusals[e] for e in sorted(seed_refusals)),
        external_calls=tuple(sorted(external)),
    )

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

from bisect import bisect_left, bisect_right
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

    def contains(self, pc: int) -> bool:
        return self.base <= pc < self.end and not pc & 3

    def at(self, pc: int) -> Insn:
        # The decoder keeps one Insn per distinct word, so no per-address cache.
        return decode(self.words[(pc - self.base) >> 2])


class _Step(NamedTuple):
    """What the instruction at a block's last pc does to control flow."""
    kind: str
    length: int                   # words in the block tail (2 with a delay slot)
    successors: Tuple[int, ...]
    exits: Tuple[int, ...]
    call: Optional[int]
    refusal: Optional[Refusal]


def _transfer_step(image: _Image, pc: int, insn: Insn) -> _Step:
    slot_pc = pc + 4
    if not image.contains(slot_pc):
        return _Step("refused", 1, (), (), None, Refusal(pc, insn.word, SLOT_OUTSIDE))
    slot = image.at(slot_pc)
    if slot.has_delay_slot or slot.mnemonic == "regimm":
        return _Step("refused", 2, (), (), None, Refusal(slot_pc, slot.word, DELAY_SLOT_TRANSFER))
    if slot.cls == "unknown":
        return _Step("refused", 2, (), (), None, Refusal(slot_pc, slot.word, slot.reason))
    after = pc + 8
    if insn.is_indirect:
        if insn.links:
            return _Step("indirect_call", 2, (after,), (), None, None)
        kind = "return" if insn.rs == REG_RA else "indirect_jump"
        return _Step(kind, 2, (), (), None, None)
    target = transfer_target(insn, pc)
    if insn.links:
        # A linking branch that is not always taken still returns to pc + 8.
        return _Step("call", 2, (after,), (), target, None)
    targets = [target]
    if insn.cls == "branch" and not is_unconditional_branch(insn):
        targets.append(after)
    inside = tuple(t for t in targets if image.contains(t))
    outside = tuple(t for t in targets if not image.contains(t))
    return _Step("jump" if insn.cls == "jump" else "branch", 2, inside, outside, None, None)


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


class _FunctionWalk:
    def __init__(self, image: _Image, entry: int):
        self.image = image
        self.entry = entry
        self.leaders: Set[int] = {entry}
        self.steps: Dict[int, _Step] = {}   # block-ending pc -> its step
        self.visited: Set[int] = set()

    def explore(self) -> None:
        image = self.image
        base, end = image.base, image.end
        words = image.words
        known = decoded_words().get
        visited, steps, leaders = self.visited, self.steps, self.leaders
        plain = _PLAIN_CLASSES
        work = [self.entry]
        while work:
            pc = work.pop()
            while pc not in visited:
                if not (base <= pc < end and not pc & 3):
                    break
                visited.add(pc)
                word = words[(pc - base) >> 2]
                insn = known(word) or decode(word)
                if insn.cls in plain:
                    pc += 4
                    continue
                step = _step(image, pc, insn)
                steps[pc] = step
                for s in step.successors:
                    leaders.add(s)
                    work.append(s)
                break

    def blocks(self) -> List[Block]:
        leaders = sorted(self.leaders)
        ends = sorted(self.steps)
        out = []
        for start in leaders:
            if self.image.contains(start):
                out.append(self._block_from(start, leaders, ends))
        return out

    def _block_from(self, start: int, leaders: List[int], ends: List[int]) -> Block:
        """The block from start: it runs word by word to the first block-ending
        step, the image's end or the word before the next leader, whichever
        comes first (in that order at the same word)."""
        i = bisect_left(ends, start)
        last = ends[i] if i < len(ends) else None
        outside = self.image.end - 4 if start < self.image.end else start
        if last is not None and last <= outside:
            i = bisect_right(leaders, start)
            if i == len(leaders) or leaders[i] - 4 >= last:
                step = self.steps[last]
                end = last + 4 * step.length
                return Block(start, end, step.kind, tuple(sorted(set(step.successors))),
                             tuple(sorted(set(step.exits))))
        i = bisect_right(leaders, start)
        if i < len(leaders) and leaders[i] - 4 < outside:
            return Block(start, leaders[i], "fallthrough", (leaders[i],), ())
        return Block(start, outside + 4, "outside", (), (outside + 4,))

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
    pending = sorted(set(int(s) & 0xFFFFFFFF for s in seeds), reverse=True)
    functions: Dict[int, Function] = {}
    seed_refusals: Dict[int, Refusal] = {}
    external: Set[int] = set()
    while pending:
        entry = pending.pop()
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
                    pending.append(target)
            else:
                external.add(target)
        pending.sort(reverse=True)
    return Program(
        base=base,
        size=image.end - base,
        functions=tuple(functions[e] for e in sorted(functions)),
        seed_refusals=tuple(seed_refusals[e] for e in sorted(seed_refusals)),
        external_calls=tuple(sorted(external)),
    )

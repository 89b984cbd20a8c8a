"""Function and basic-block discovery over a guest code image.

Starting from seed addresses, every function is explored on its own: blocks
follow fallthrough, conditional branches and J targets inside the image; JAL,
BLTZAL and BGEZAL targets become further function seeds and the code after
their delay slot is followed as the return path; JR $ra returns; any other JR
and every JALR is an indirect end, recorded so the emitter can fall back to
the dispatcher. A word the interpreter refuses, a transfer in a delay slot or
a slot outside the image is recorded as a refusal.

Compiled code reaches more than that by register jumps, which discovery
finds by looking at what the function computes (mips_values): a `jr` that
reads a bounded table (a `switch`) gets the table's targets as blocks of
its function, and with `guess` the program gains the functions that code
addresses name: those a `jalr` takes, those `lui`/`addiu` pairs build and
those data words hold, each where the word before it ends a function (an
unconditional transfer and its slot, perhaps with padding after it).
Guesses are careful: a target or an entry is taken only when a walk from it
meets nothing refused, and the emitter drops a guessed function it would
refuse, so a wrong guess costs a native entry, never a result. Every call's
return address is a resumable entry of a function that holds it: control
comes back there through the dispatcher when a callee leaves by another
way than its return.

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
    from .mips_values import analyse
except ImportError:  # run as a plain script beside the decoder
    from mips_decode import (CLASSES, REG_RA, Insn, decode, decoded_words, image_words, is_unconditional_branch,
                             transfer_target)
    from mips_values import analyse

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
    tables: Tuple[Tuple[int, Tuple[int, ...]], ...] = ()  # (jr pc, its table's targets, all blocks here)
    table_spans: Tuple[Tuple[int, int], ...] = ()         # (address, entries) of the tables read
    pointers: Tuple[int, ...] = ()    # code addresses its jalr/jr take
    addresses: Tuple[int, ...] = ()   # code addresses its lui pairs build

    @property
    def refused(self) -> bool:
        return bool(self.refusals)


class Program(NamedTuple):
    base: int
    size: int
    functions: Tuple[Function, ...]          # ascending by entry
    seed_refusals: Tuple[Refusal, ...]       # seeds and call targets that could not be explored
    external_calls: Tuple[int, ...]          # call targets outside the image
    guessed: Tuple[int, ...] = ()            # entries found from code addresses, not seeds or calls
    resumes: Tuple[Tuple[int, int], ...] = ()  # (return address, entry of the function that resumes there)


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
        self.clean: Dict[int, bool] = {}  # guessed code address -> a walk from it meets no refusal

    def word_at(self, pc: int) -> int:
        return self.words[(pc - self.base) >> 2]

    def walks_clean(self, pc: int) -> bool:
        """Whether flow from pc, followed the way a function's is, meets
        nothing the translator refuses, only words an assembler writes and
        never runs off the image: what a guessed code address must show
        before it becomes code. (Data read as code soon shows fields an
        instruction leaves zero that are not, or an undefined function code,
        which the interpreter skips; a table of addresses reads as loads to
        the end.)"""
        known = self.clean.get(pc)
        if known is None:
            known = False
            if self.contains(pc):
                walk = _FunctionWalk(self, pc)
                walk.explore()
                blocks = walk.blocks()
                known = (not any(step.refusal is not None for step in walk.steps.values())
                         and not any(b.kind == "outside" for b in blocks)
                         and all(_assembled(self.word_at(a)) for b in blocks for a in range(b.start, b.end, 4)))
            self.clean[pc] = known
        return known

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


# SPECIAL functions by the fields they leave zero: (rs, rt, rd, shamt) as a mask of 8, 4, 2, 1.
_SPECIAL_ZERO = {"sll": 8, "srl": 8, "sra": 8, "jr": 7, "jalr": 5, "mfhi": 13, "mflo": 13, "mthi": 7,
                 "mtlo": 7, "mult": 3, "multu": 3, "div": 3, "divu": 3, "syscall": 0, "break": 0}
_COP_MOVES = frozenset(("mfc0", "mtc0", "cfc0", "ctc0", "mfc2", "mtc2", "cfc2", "ctc2"))


def _assembled(word: int) -> bool:
    """Whether an assembler could have written word: the fields its
    instruction does not use are zero, and a SPECIAL function is defined."""
    insn = decode(word)
    if insn.opcode == 0:
        m = insn.mnemonic
        if m == "special":
            return False
        zero = _SPECIAL_ZERO.get(m, 1)  # the three-register forms leave shamt zero
        fields = (insn.rs, insn.rt, insn.rd, insn.shamt)
        return not any(fields[i] for i in range(4) if zero & (8 >> i))
    if insn.mnemonic in _COP_MOVES:
        return word & 0x7FF == 0
    return True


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
        """Every block-ending word reachable from the entry, with its step."""
        self.work_from([self.entry])

    def work_from(self, starts) -> None:
        """Every block-ending word reachable from starts, with its step.

        Flow from any word runs on to the first block-ending word after it (or
        off the image's end), so a walk that comes back into code walked
        before ends at a step already known: it stops there."""
        image = self.image
        base, end = image.base, image.end
        kinds, words = image.kinds, image.words
        search, next_step = _UNSETTLED.search, image.next_step
        known = decoded_words().get
        steps, leaders = self.steps, self.leaders
        work = list(starts)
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
        """The function with the targets of its tables as blocks: found from
        its blocks, which they change, so until no table adds a target."""
        self.explore()
        image = self.image
        tables: Dict[int, Tuple[int, ...]] = {}
        spans, pointers, addresses = set(), set(), set()
        while True:
            blocks = self.blocks()
            values = analyse(self.entry, blocks, image.at, image.word_at, image.contains)
            # Kept from every round: the blocks a table added can hide the
            # idiom that found it (a loop back to the switch's test).
            spans.update(values.table_spans)
            pointers.update(values.pointers)
            addresses.update(values.addresses)
            added = []
            for pc, targets in values.tables.items():
                if tables.get(pc) == targets:
                    continue
                if all(t in self.leaders or image.walks_clean(t) for t in targets):
                    tables[pc] = targets
                    added += [t for t in targets if t not in self.leaders]
                else:
                    tables.pop(pc, None)  # not a table of code after all
            if not added:
                break
            self.leaders.update(added)
            self.work_from(added)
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
                        tuple(returns), tuple(refusals), tuple(sorted(tables.items())), tuple(sorted(spans)),
                        tuple(sorted(pointers)), tuple(sorted(addresses)))


# Words before a guessed entry that may be padding after the previous function.
_PADDING_WORDS = 8


def _ends_function(insn: Insn) -> bool:
    """Whether flow never falls through past insn and its slot: a jump, an
    always-taken branch, a register jump, a call (the code after a call that
    never returns may be another function) or a BREAK."""
    return (insn.mnemonic in ("j", "jr", "jal", "jalr", "break") or is_unconditional_branch(insn))


def _plausible_entry(image: _Image, pc: int) -> bool:
    """A guessed entry must follow the end of a function: the image's start,
    or an unconditional transfer and its delay slot, perhaps with zero words
    of padding after them."""
    if not image.contains(pc):
        return False
    for pad in range(_PADDING_WORDS + 1):
        at = pc - 4 * pad
        if at == image.base:
            return True
        if at - 8 < image.base:
            return False
        if _ends_function(image.at(at - 8)):
            return True
        if image.word_at(at - 4) != 0:
            return False
    return False


def _data_addresses(image: _Image, functions: Dict[int, Function], guessed: Set[int]) -> Set[int]:
    """Code addresses held by words outside every function's tables and the
    blocks of every function not guessed (a wrong guess must not hide the
    words it walked over)."""
    covered = bytearray(len(image.words))
    base = image.base
    for entry, fn in functions.items():
        for b in () if entry in guessed else fn.blocks:
            covered[(b.start - base) >> 2:(b.end - base) >> 2] = b"\x01" * ((b.end - b.start) >> 2)
        for at, count in fn.table_spans:
            covered[(at - base) >> 2:((at - base) >> 2) + count] = b"\x01" * count
    lo, hi = base, image.end
    found = set()
    for index, word in enumerate(image.words):
        if lo <= word < hi and not word & 3 and not covered[index]:
            found.add(word)
    return found


def _code_addresses(image: _Image, functions: Dict[int, Function], guessed: Set[int]) -> Tuple[Set[int], Set[int]]:
    """(code addresses calls and jumps take, those lui pairs build or data
    words hold) in the functions found so far."""
    strong, weak = set(), _data_addresses(image, functions, guessed)
    for fn in functions.values():
        strong.update(fn.pointers)
        weak.update(fn.addresses)
    return strong, weak


def discover(data: bytes, base: int, seeds: Iterable[int], guess: bool = False) -> Program:
    """Discover every function reachable from seeds in the image data loaded at base.

    guess: also take the functions the program's code addresses name (see
    the module's notes). The result depends only on the inputs (sorted
    tuples throughout), so two runs over the same capture produce identical
    output.
    """
    image = _Image(data, base)
    pending = sorted(set(int(s) & 0xFFFFFFFF for s in seeds))  # a heap: the lowest entry first
    functions: Dict[int, Function] = {}
    seed_refusals: Dict[int, Refusal] = {}
    external: Set[int] = set()
    guessed: Set[int] = set()
    ruled_out: Set[int] = set()

    def explore_pending() -> None:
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

    explore_pending()
    while guess:
        # Code addresses a call or a jump takes need only a clean walk; the
        # rest must also sit where a function may start.
        strong, weak = _code_addresses(image, functions, guessed)
        spans = [span for fn in functions.values() for span in fn.table_spans]
        new = []
        for pc in sorted(strong | weak):
            if pc in functions or pc in ruled_out or any(at <= pc < at + 4 * n for at, n in spans):
                continue
            if (pc in strong or _plausible_entry(image, pc)) and image.walks_clean(pc):
                new.append(pc)
            else:
                ruled_out.add(pc)
        if not new:
            break
        guessed.update(new)
        for pc in new:
            heappush(pending, pc)
        explore_pending()
        # A word that looked like a pointer may be an entry of a jump table
        # found only now, in a function taken in the same round.
        strong, weak = _code_addresses(image, functions, guessed)
        called = {t for fn in functions.values() for _, t in fn.calls}
        for pc in sorted(guessed - strong - weak - called):
            del functions[pc]
            guessed.discard(pc)
            ruled_out.add(pc)
    return Program(
        base=base,
        size=image.end - base,
        functions=tuple(functions[e] for e in sorted(functions)),
        seed_refusals=tuple(seed_refusals[e] for e in sorted(seed_refusals)),
        external_calls=tuple(sorted(external)),
        guessed=tuple(sorted(guessed - set(int(s) & 0xFFFFFFFF for s in seeds))),
        resumes=_resume_points(functions),
    )


def _resume_points(functions: Dict[int, Function]) -> Tuple[Tuple[int, int], ...]:
    """(address, owner) for the address after every call and SYSCALL that is
    not itself an entry; the owner is the lowest entry of a function making
    that call."""
    owners: Dict[int, int] = {}
    for entry in sorted(functions):
        fn = functions[entry]
        starts = {b.start for b in fn.blocks}
        after = [pc + 8 for pc, _ in fn.calls] + [pc + 8 for pc, kind in fn.indirect if kind == "indirect_call"]
        after += [b.end for b in fn.blocks if b.kind == "syscall"]
        for pc in after:
            if pc in starts and pc not in functions and pc not in owners:
                owners[pc] = entry
    return tuple(sorted(owners.items()))

"""The ".ranges" manifest written beside every overlay shard, and a checker
that applies the runtime loader's rules to one.

Text written (one record per line, LF endings):

    S 00000000                     only for KUSEG (00000000) or KSEG1 (A0000000) shards
    P 1234567890ABCDEF             only when the shard exports overlay_pair_id
    F <entry> <crc32>              per function, entry in the shard's segment form
    R <start> <length>             1..16 per function, starts in KSEG0 form
    # quelvaron overlay provenance hosted-v1

The CRC of a function is zlib.crc32 over the bytes of its ranges in R-line
order; the loader recomputes it over guest RAM, so a function only runs while
RAM still holds what it was compiled from. The pair id is an FNV-1a 64 over
the function records, so two shards with identical records are recognised as
the same pair.

`check` is the loader's acceptance test (grammar, then the whole-manifest and
per-function structural tests); `delay_slots_inside` is its delay-slot test.
The generator runs both on every manifest before it publishes a shard: a
manifest the loader would reject is a generator bug, never a shard.
"""

import zlib
from typing import Callable, List, NamedTuple, Optional, Sequence, Tuple

PROVENANCE_LINE = "# quelvaron overlay provenance hosted-v1"
_PROVENANCE_PREFIX = "# quelvaron overlay provenance "
MAX_RANGES = 16
MAX_LINE = 128
RAM_LIMIT = 0x800000          # 8 MiB: every range and entry lies below it (physical)
PHYSICAL_MASK = 0x1FFFFFFF
SEGMENT_KUSEG = 0x00000000
SEGMENT_KSEG0 = 0x80000000
SEGMENT_KSEG1 = 0xA0000000
SEGMENTS = (SEGMENT_KUSEG, SEGMENT_KSEG0, SEGMENT_KSEG1)

FNV64_OFFSET_BASIS = 0xCBF29CE484222325
FNV64_PRIME = 0x100000001B3

_BLANKS = " \t\v\f\r"
_HEX = "0123456789abcdefABCDEF"


class ManifestError(ValueError):
    """A manifest the runtime loader would reject, with the first reason."""


class Function(NamedTuple):
    entry: int
    crc: int
    ranges: Tuple[Tuple[int, int], ...]   # (start, length), in R-line order


class Manifest(NamedTuple):
    functions: Tuple[Function, ...]
    segment: int
    pair_id: Optional[int]
    provenance: int               # 0 none, 1 hosted-v1, 2 orphan-v1, -1 unknown or repeated


def ranges_crc(ranges: Sequence[Tuple[int, int]], read: Callable[[int, int], bytes]) -> int:
    """CRC-32 of the bytes of `ranges` in order; read(start, length) gives bytes."""
    crc = 0
    for start, length in ranges:
        crc = zlib.crc32(read(start, length), crc)
    return crc & 0xFFFFFFFF


def pair_id(functions: Sequence[Function]) -> int:
    """FNV-1a 64 over each record's entry, CRC, range count, then starts and lengths."""
    h = FNV64_OFFSET_BASIS
    for f in functions:
        words = [f.entry, f.crc, len(f.ranges)]
        for start, length in f.ranges:
            words += [start, length]
        for w in words:
            for b in (w & 0xFFFFFFFF).to_bytes(4, "little"):
                h = ((h ^ b) * FNV64_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def render(functions: Sequence[Function], segment: int = SEGMENT_KSEG0,
           with_pair_id: bool = True) -> str:
    """Manifest text; the P line is present exactly when with_pair_id."""
    if segment not in SEGMENTS:
        raise ValueError("segment 0x%08X is not KUSEG, KSEG0 or KSEG1" % segment)
    lines = []
    if segment != SEGMENT_KSEG0:
        lines.append("S %08X" % segment)
    if with_pair_id:
        lines.append("P %016X" % pair_id(functions))
    for f in functions:
        lines.append("F %08X %08X" % (f.entry, f.crc))
        lines.extend("R %08X %08X" % r for r in f.ranges)
    lines.append(PROVENANCE_LINE)
    return "\n".join(lines) + "\n"


# ---- the loader's rules -------------------------------------------------

def _hex_fields(rest: str, count: int, digits: int, where: str) -> List[int]:
    fields = []
    i = 0
    for _ in range(count):
        while i < len(rest) and rest[i] in _BLANKS:
            i += 1
        j = i
        while j < len(rest) and rest[j] in _HEX:
            j += 1
        if j == i or j - i > digits or (j < len(rest) and rest[j] not in _BLANKS):
            raise ManifestError("%s: bad hexadecimal field" % where)
        fields.append(int(rest[i:j], 16))
        i = j
    if rest[i:].strip(_BLANKS):
        raise ManifestError("%s: text after the last field" % where)
    return fields


def _record_kind(line: str) -> Optional[str]:
    body = line.lstrip(_BLANKS)
    if body and body[0] in "FPRS" and (len(body) == 1 or body[1] in _BLANKS):
        return body[0]
    return None


def _provenance(line: str, current: int) -> int:
    if not line.startswith(_PROVENANCE_PREFIX):
        return current
    if current != 0:
        return -1
    if len(line) == 40 and line.endswith("hosted-v1"):
        return 1
    if len(line) == 40 and line.endswith("orphan-v1"):
        return 2
    return -1


def structurally_valid(f: Function) -> Optional[str]:
    """None when the loader accepts this function record, else the reason."""
    if not 1 <= len(f.ranges) <= MAX_RANGES:
        return "function 0x%08X has %d ranges (1 to 16 allowed)" % (f.entry, len(f.ranges))
    if f.entry & 3 or (f.entry & PHYSICAL_MASK) >= RAM_LIMIT:
        return "entry 0x%08X is not a word below 8 MiB" % f.entry
    if f.entry & 0x60000000 and f.entry >> 29 != 0b101:
        return "entry 0x%08X is not in KUSEG, KSEG0 or KSEG1" % f.entry
    seen = []
    for start, length in f.ranges:
        if not SEGMENT_KSEG0 <= start < SEGMENT_KSEG0 + RAM_LIMIT:
            return "range start 0x%08X is not a KSEG0 RAM address" % start
        if start & 3 or length & 3 or length < 4 or start + length > SEGMENT_KSEG0 + RAM_LIMIT:
            return "range 0x%08X+0x%X is not a word run inside 8 MiB" % (start, length)
        if any(start < s + n and s < start + length for s, n in seen):
            return "range 0x%08X+0x%X overlaps an earlier one" % (start, length)
        seen.append((start, length))
    phys = f.entry & PHYSICAL_MASK
    if not any(0 <= phys - (s & PHYSICAL_MASK) <= n - 4 for s, n in f.ranges):
        return "entry 0x%08X is not inside its ranges" % f.entry
    return None


def _parse_lines(text: str):
    """Records of the text as (kind, fields, line number) plus the provenance."""
    records, provenance = [], 0
    for number, raw in enumerate(text.split("\n"), 1):
        line = raw[:-1] if raw.endswith("\r") else raw
        where = "line %d" % number
        if not line:
            continue
        if len(line) > MAX_LINE or "\0" in line or not line.isascii():
            raise ManifestError("%s: longer than 128 characters or not 7-bit ASCII" % where)
        provenance = _provenance(line, provenance)
        kind = _record_kind(line)
        if kind is None:
            continue
        rest = line.lstrip(_BLANKS)[1:]
        if kind == "F" or kind == "R":
            records.append((kind, _hex_fields(rest, 2, 8, where), where))
        else:
            records.append((kind, _hex_fields(rest, 1, 16 if kind == "P" else 8, where), where))
    return records, provenance


def check(text: str) -> Manifest:
    """The manifest as the loader reads it; ManifestError when it rejects it."""
    records, provenance = _parse_lines(text)
    segment, seen_segment, pid = SEGMENT_KSEG0, False, None
    functions: List[List] = []
    for kind, fields, where in records:
        if kind == "S":
            if seen_segment or functions or fields[0] not in SEGMENTS:
                raise ManifestError("%s: S line repeated, after an F line or not a segment base" % where)
            segment, seen_segment = fields[0], True
        elif kind == "P":
            if pid is not None:
                raise ManifestError("%s: second P line" % where)
            pid = fields[0]
        elif kind == "F":
            if fields[0] & 0xE0000000 != segment:
                raise ManifestError("%s: entry 0x%08X is not in segment 0x%08X" % (where, fields[0], segment))
            functions.append([fields[0], fields[1], []])
        elif functions:
            if fields[1] == 0 or len(functions[-1][2]) == MAX_RANGES:
                raise ManifestError("%s: empty range or a 17th range" % where)
            functions[-1][2].append((fields[0], fields[1]))
    if not functions:
        raise ManifestError("no F line")
    result = tuple(Function(e, c, tuple(r)) for e, c, r in functions)
    entries = set()
    for f in result:
        reason = structurally_valid(f)
        if reason:
            raise ManifestError(reason)
        if f.entry & PHYSICAL_MASK in entries:
            raise ManifestError("two functions at physical entry 0x%08X" % (f.entry & PHYSICAL_MASK))
        entries.add(f.entry & PHYSICAL_MASK)
    return Manifest(result, segment, pid, provenance)


def _is_transfer(word: int) -> bool:
    op, rt, funct = word >> 26, (word >> 16) & 31, word & 63
    return (op == 0 and funct in (8, 9)) or (op == 1 and rt in (0, 1, 16, 17)) or 2 <= op <= 7


def _fails_test(word: int, in_slot: bool) -> bool:
    """Words the loader never accepts: odd REGIMM forms, coprocessor branches,
    the branch-likely opcodes, and (in a delay slot) any transfer."""
    op, rs, rt = word >> 26, (word >> 21) & 31, (word >> 16) & 31
    if (16 <= op <= 19 and rs == 8) or 20 <= op <= 23:
        return True
    if op == 1:
        return in_slot or rt not in (0, 1, 16, 17)
    return in_slot and _is_transfer(word)


def delay_slots_inside(ranges: Sequence[Tuple[int, int]], word_at: Callable[[int], int]) -> bool:
    """The loader's delay-slot test: every branch or jump in the ranges has its
    delay slot inside them, and no slot holds a transfer."""
    if not 1 <= len(ranges) <= MAX_RANGES:
        return False
    phys = [(s & PHYSICAL_MASK, n) for s, n in ranges]
    if any(n < 4 or s & 3 or n & 3 or s + n > RAM_LIMIT for s, n in phys):
        return False

    def inside(a: int) -> bool:
        return a < RAM_LIMIT and any(s <= a < s + n for s, n in phys)

    for s, n in phys:
        for a in range(s, s + n, 4):
            word = word_at(a)
            if _fails_test(word, False):
                return False
            if _is_transfer(word):
                slot = a + 4
                if not inside(slot) or _fails_test(word_at(slot), True):
                    return False
    return True

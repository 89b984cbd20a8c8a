"""What a line fill leaves unknown of the fetch groups, in the filling
function and in the callers it returns to directly.

A fill rewrites only its line index's four tags (the index is (pc >> 4) &
0xFF, a tag word's w >> 2), so a group with no point in that index still
hits. In the function that fills, its head's table (QV_FILL_CLEARS) gives
by line index the groups to forget. A direct callee that returns without
having called out (QV_KNOWN_UNMOVED) but filled (QV_KNOWN_FILLED) filled
only at its own fetch points or in its own direct callees that came back
so: the line indexes of those points, known here once the unit's
functions are, and the caller forgets only its groups with a point in one
of them (QV_BACK_FILLED).

clear_rows(groups) -> {line index: [word per qv_h..qv_h3]}
    the bits of groups 1-256 with a point in each line index.
own_lines(groups) -> int
    the line indexes of the function's fetch points, as bits of an int.
reach(own, calls) -> {entry: int}
    per function, the line indexes it or a direct callee (at any depth)
    may fill before it returns.
back_line(rows, lines) -> str
    the line after a direct call's return for a caller with rows
    (clear_rows) and a callee that may fill lines.
"""

from typing import Dict, Iterable, List, Mapping, Tuple

Groups = List[List[Tuple[int, int]]]


def clear_rows(groups: Groups) -> Dict[int, List[int]]:
    rows: Dict[int, List[int]] = {}
    for number, points in enumerate(groups[:256], 1):
        word, bit = (number - 1) >> 6, 1 << ((number - 1) & 63)
        for _, w in points:
            rows.setdefault(w >> 2, [0, 0, 0, 0])[word] |= bit
    return rows


def own_lines(groups: Groups) -> int:
    lines = 0
    for points in groups:
        for _, w in points:
            lines |= 1 << (w >> 2)
    return lines


def reach(own: Mapping[int, int], calls: Mapping[int, Iterable[int]]) -> Dict[int, int]:
    """own: the line indexes of each function's own points; calls: its direct
    callees (those not in own are not bound directly and are left out)."""
    out = dict(own)
    edges = {e: [t for t in calls.get(e, ()) if t in out and t != e] for e in out}
    changed = True
    while changed:
        changed = False
        for e, targets in edges.items():
            lines = out[e]
            for t in targets:
                lines |= out[t]
            if lines != out[e]:
                out[e] = lines
                changed = True
    return out


BACK_TAKEN_LINE = "    QV_BACK_TAKEN();\n"


def back_line(rows: Mapping[int, List[int]], lines: int) -> str:
    if not lines:
        return BACK_TAKEN_LINE  # (the callee never fills: it comes back unmoved or not at all)
    mask = [0, 0, 0, 0]
    line = 0
    while lines:
        if lines & 1:
            row = rows.get(line)
            if row:
                for k in range(4):
                    mask[k] |= row[k]
        lines >>= 1
        line += 1
    return "    QV_BACK_FILLED(%s);\n" % ", ".join("0x%XULL" % m for m in mask)

"""A tight form of a loop around a tight loop.

The shape taken: a block that begins with an inline RAM byte load and goes
on with register results into the head of a loop that has a tight copy
(emit_tight's L_<X>_t), whose exit falls into a block of register results
and a branch back to the first block. Once the loop has run an iteration,
the timing state an iteration leaves in the record (the scoreboard slots,
the fudge, the selected slot, the load in flight) is the same every time,
so each further iteration costs a fixed number of cycles plus the inner
loop's back edges, and stores nothing.

That state and those costs are found here by running the function's own
text of one iteration twice (the second from what the first left) through
the few line shapes the generator writes on those blocks' settled paths;
any other line, or a state that does not repeat, and no form is built.
The form is entered from the outer back edge, after its charge and its
interrupt check, when what the iteration's first pass read is as it needs
(the selected slot, the learnt bits, the fetch groups known to hit, no
precision tracker, slicing off, the batch's room). Its iterations count the
clock's batch and the settled interrupt checks in locals; the address of
each byte is tested as the byte load tests it. It leaves where the
step-by-step code would be at that point with the record as that code
leaves it: at the first block (a byte outside RAM), in the inner loop's
exit (the batch ran out inside it) or at the outer branch (the batch would
not take another iteration, or the loop ends)."""

import re
from typing import Dict, List, Optional, Tuple

# the learnt bits the form follows, in the order their tests are written (by name: their values are
# the generated code's own)
_KNOWN = ("QV_KNOWN_NONE_PENDING", "QV_KNOWN_LOOP", "QV_KNOWN_WARM", "QV_KNOWN_LOAD_PLAIN", "QV_KNOWN_RAM_DIRECT",
          "QV_KNOWN_BYTE_PLAIN", "QV_KNOWN_FRESH", "QV_KNOWN_FRESH_ONE")
_NO_TARGET = 32

_TIGHT_LABEL = re.compile(r"^L_([0-9A-F]{8})_t:;$")
_BODY_LABEL = re.compile(r"^L_([0-9A-F]{8})_b:;$")
_GOTO_BODY = re.compile(r"^    goto L_([0-9A-F]{8})_b;$")
_GROUP_LINE = re.compile(r"^ *QV_FETCH_(?:GROUP|IN)\((\d+), .*\);$")
_CLEAR = re.compile(r"^ *cpu->read_absorb\[(\d+)\] = 0;$")
_STEP_CLEAR = re.compile(r"^ *QV_STEP\(\); cpu->read_absorb\[(\d+)\] = 0;$")
_CYC_ADD = re.compile(r"^ *cyc \+= (\d+)u;$")
_SETTLED = re.compile(r"^ *qv_retire_load_settled\(cpu\); cyc \+= (\d+)u;$")
_LOAD_SET = re.compile(r"^ *qv_sel = cpu->read_absorb; cpu->load_timing_absorb = (\d+)u; "
                       r"cpu->load_timing_target = (\d+)u;$")
_RETIRE_FRESH = re.compile(r"^ *qv_sel = \(qv_known & QV_KNOWN_FRESH\) \? QV_RETIRE_FRESH\((\d+)\) : qv_retire\(cpu\);$")
_RETIRE_FRESH_ONE = re.compile(r"^ *qv_sel = \(qv_known & QV_KNOWN_FRESH_ONE\) \? QV_RETIRE_FRESH_ONE\((\d+)\)"
                               r" : qv_retire\(cpu\);$")
_STEP_FRESH = re.compile(r"^ *QV_STEP_FRESH\((\d+)\);$")
_KNOWN_OR = re.compile(r"^ *qv_known \|= (QV_KNOWN_[A-Z_]+);$")
_KNOWN_AND_NOT = re.compile(r"^ *qv_known &= ~(QV_KNOWN_[A-Z_]+);$")
_FRESH_MARK = "qv_known = (qv_known & ~QV_KNOWN_FRESH_ONE) | QV_KNOWN_FRESH;"
# a settled run's test: the selected slot empty, maybe its groups' bits
_WARM_IF = re.compile(r"^ *if \(\(qv_known & QV_KNOWN_WARM\) && \*qv_sel == 0((?: && \(qv_h[0-3]? & 0x[0-9A-F]+ULL\)"
                      r" == 0x[0-9A-F]+ULL)*)\) \{$")
_GROUP_BITS = re.compile(r"\(qv_h[0-3]? & 0x[0-9A-F]+ULL\) == 0x[0-9A-F]+ULL")
_CODE = re.compile(r"^    (?:(?:qr\d+|tk|t|ldv) = [^;]*;|ldv = t; ldl = 1;|ldl = 0;)$")
_CALL = re.compile(r"\b(?!QV_A\()\w+\s*\(")
_BYTE_TEST = re.compile(r"^    if \(ea < 0xC0000000u && \(ea & 0x1F800000u\) == 0 && \(\(qv_known & QV_KNOWN_LOAD_PLAIN\)"
                        r" \|\| \(\*QV_RAM->dma_read_wait == 0u && \*QV_BYTE->timing_plain && \(qv_known \|= "
                        r"QV_KNOWN_LOAD_PLAIN\)\)\) && QV_RAM_DIRECT\(\) && QV_BYTE_PLAIN\(\)\) \{$")
_EA = re.compile(r"^    ea = (qr\d+) \+ 0x[0-9A-F]{8}u;$")
_BYTE_READ = "        t = QV_RAM->ram[ea & *QV_RAM->ram_mask];"
_CHARGE_IF = "if (cyc && !QV_CHARGE_INLINE(cyc)) {"
_BYTE_LEARNT = ("QV_KNOWN_LOAD_PLAIN", "QV_KNOWN_RAM_DIRECT", "QV_KNOWN_BYTE_PLAIN")
# How the step-by-step code learns each bit the form needs, as a statement (the interrupt check
# just before the form's entry learns QV_KNOWN_NONE_PENDING)
_LEARN = {"QV_KNOWN_WARM": "qv_known |= QV_SETTLED();",
          "QV_KNOWN_LOAD_PLAIN": "(void)((qv_known & QV_KNOWN_LOAD_PLAIN) || (*QV_RAM->dma_read_wait == 0u"
                                 " && *QV_BYTE->timing_plain && (qv_known |= QV_KNOWN_LOAD_PLAIN)));",
          "QV_KNOWN_RAM_DIRECT": "(void)QV_RAM_DIRECT();", "QV_KNOWN_BYTE_PLAIN": "(void)QV_BYTE_PLAIN();"}
_GROUP_OPEN = re.compile(r"^ *QV_FETCH_GROUP\((\d+), (.*), 0x[0-9A-F]{8}u, \d+u\);$")


def _bits(names) -> str:
    """The learnt bits named, as one C expression."""
    names = sorted(names, key=_KNOWN.index)
    return "(%s)" % " | ".join(names) if names else "0u"


class _Refused(Exception):
    pass


class _State:
    """The timing state one pass through the text sees. The first pass starts from nothing known and
    guesses (an empty selected slot, no slot cleared it cannot name); the second starts from what the
    first left (prior) and takes what it reads before writing it from there, as a need of its entry."""

    def __init__(self, sel: Optional[int], prior: Optional["_State"]):
        self.slots: Dict[int, Optional[int]] = {}
        self.fields: Dict[str, Optional[int]] = {}  # which, fudge, target, absorb
        self.sel = sel
        self.prior = prior
        self.known: Dict[str, bool] = {}
        self.written = set()  # slot numbers and field names written
        self.needs: Dict[object, int] = {}  # what was read before written, and the value taken
        self.needs_known = set()
        self.cyc = 0
        self.charges: List[int] = []

    def _was(self, k):
        if self.prior is None:
            return None
        return self.prior.slots.get(k) if isinstance(k, int) else self.prior.fields.get(k)

    def slot(self, n: int) -> int:
        if n in self.slots:
            v = self.slots[n]
            if v is None:
                raise _Refused()
            return v
        v = self._was(n)
        self.needs[n] = 0 if v is None else v
        self.slots[n] = self.needs[n]
        return self.needs[n]

    def field(self, name: str) -> Optional[int]:
        if name in self.fields:
            return self.fields[name]
        v = self._was(name)
        if v is None:
            if self.prior is not None:
                raise _Refused()
            return None
        self.needs[name] = v
        self.fields[name] = v
        return v

    def put(self, n: int, v: Optional[int]) -> None:
        self.slots[n] = v
        self.written.add(n)

    def set(self, name: str, v: Optional[int]) -> None:
        self.fields[name] = v
        self.written.add(name)

    def has(self, bit: str) -> bool:
        if bit not in self.known:
            self.needs_known.add(bit)
            self.known[bit] = True
        return self.known[bit]

    def selected_empty(self) -> bool:
        if self.sel is None:
            if self.prior is not None:
                raise _Refused()
            return True
        return self.slot(self.sel) == 0

    def step(self) -> None:
        if self.selected_empty():
            self.cyc += 1
        else:
            self.put(self.sel, self.slots[self.sel] - 1)

    def charge(self) -> None:
        if self.cyc:
            self.charges.append(self.cyc)
        self.cyc = 0

    def value(self, k):
        return self.slots.get(k) if isinstance(k, int) else self.fields.get(k)


def _skip_block(lines: List[str], i: int) -> int:
    """The index past the block opened at lines[i] (its else arm included)."""
    depth = 0
    while i < len(lines):
        line = lines[i]
        depth += line.count("{") - line.count("}")
        i += 1
        if depth == 0 and not lines[i - 1].rstrip().endswith("} else {"):
            return i
    raise _Refused()


def _then_arm(lines: List[str], i: int) -> Tuple[List[str], int]:
    """The then-arm of the if opened at lines[i] and the index past the whole if."""
    depth = 0
    arm = []
    j = i + 1
    while j < len(lines):
        line = lines[j]
        s = line.strip()
        if depth == 0 and (s == "}" or s == "} else {"):
            return arm, _skip_block(lines, i)
        depth += line.count("{") - line.count("}")
        arm.append(line)
        j += 1
    raise _Refused()


def _run(lines: List[str], st: _State, cost: int, code: List[str], groups: List[str]) -> None:
    """One pass of the settled path through lines; code collects the lines the form keeps."""
    i = 0
    while i < len(lines):
        line = lines[i]
        s = line.strip()
        m = _GROUP_LINE.match(line)
        if s.startswith("/*") and s.endswith("*/") and "*/" not in s[2:-2]:
            pass
        elif m:
            groups.append("QV_GROUP_KNOWN(%su)" % m.group(1))
        elif s == "QV_STEP();":
            st.step()
        elif _STEP_CLEAR.match(line):
            st.step()
            st.put(int(_STEP_CLEAR.match(line).group(1)), 0)
        elif _CLEAR.match(line):
            st.put(int(_CLEAR.match(line).group(1)), 0)
        elif _CYC_ADD.match(line):
            st.cyc += int(_CYC_ADD.match(line).group(1))
        elif _SETTLED.match(line):
            # two retires ran: the target and the fudge are both at no register
            w = st.field("which")
            st.put(_NO_TARGET, st.field("absorb"))
            if w is not None:
                st.put(min(w, _NO_TARGET), 0)
            st.set("which", 0)
            st.cyc += int(_SETTLED.match(line).group(1))
        elif _LOAD_SET.match(line):
            m = _LOAD_SET.match(line)
            st.sel = 0
            st.set("absorb", int(m.group(1)))
            st.set("target", int(m.group(2)))
        elif s == _FRESH_MARK:
            st.known["QV_KNOWN_FRESH_ONE"] = False
            st.known["QV_KNOWN_FRESH"] = True
        elif _RETIRE_FRESH.match(line):
            if not st.has("QV_KNOWN_FRESH"):
                raise _Refused()
            r = int(_RETIRE_FRESH.match(line).group(1))
            st.put(r, cost)
            st.set("fudge", r)
            st.set("which", r)
            st.set("target", _NO_TARGET)
            st.known["QV_KNOWN_FRESH_ONE"] = True
            st.sel = r
        elif _RETIRE_FRESH_ONE.match(line):
            if not st.has("QV_KNOWN_FRESH_ONE"):
                raise _Refused()
            st.put(_NO_TARGET, cost)
            st.set("fudge", _NO_TARGET)
            st.sel = int(_RETIRE_FRESH_ONE.match(line).group(1))
        elif _STEP_FRESH.match(line):
            if st.has("QV_KNOWN_FRESH_ONE"):
                st.put(int(_STEP_FRESH.match(line).group(1)), cost - 1)
            else:
                st.step()
        elif _KNOWN_OR.match(line) and _KNOWN_OR.match(line).group(1) in _KNOWN:
            st.known[_KNOWN_OR.match(line).group(1)] = True
        elif _KNOWN_AND_NOT.match(line) and _KNOWN_AND_NOT.match(line).group(1) in _KNOWN:
            st.known[_KNOWN_AND_NOT.match(line).group(1)] = False
        elif s == "qv_known |= qv_loop;":
            st.known["QV_KNOWN_LOOP"] = True  # (the form runs only with slicing off)
        elif _WARM_IF.match(line):
            m = _WARM_IF.match(line)
            if not st.has("QV_KNOWN_WARM") or not st.selected_empty():
                raise _Refused()
            groups.extend(_GROUP_BITS.findall(m.group(1)))
            arm, i = _then_arm(lines, i)
            _run(arm, st, cost, code, groups)
            continue
        elif s == "if (qv_known & QV_KNOWN_WARM) {":
            if not st.has("QV_KNOWN_WARM"):
                raise _Refused()
            arm, i = _then_arm(lines, i)
            _run(arm, st, cost, code, groups)
            continue
        elif s == "if (!(qv_known & QV_KNOWN_WARM)) qv_sel = qv_retire(cpu);":
            if not st.has("QV_KNOWN_WARM"):
                raise _Refused()  # (a retire on a cold record is not followed here)
        elif s == "if (!(qv_known & QV_KNOWN_WARM)) {":
            if not st.has("QV_KNOWN_WARM"):
                raise _Refused()
            i = _skip_block(lines, i)
            continue
        elif s == _CHARGE_IF:
            st.charge()
            i = _skip_block(lines, i)
            continue
        elif s == "cyc = 0;":
            if st.cyc:
                raise _Refused()
        elif _CODE.match(line) and not _CALL.search(line):
            code.append(line.replace("QV_A(", "QV_A_PLAIN("))
        elif line.startswith("    QV_PG_LOAD(") and line.endswith(");"):
            pass  # (no tracker is live in the form)
        else:
            raise _Refused()
        i += 1


def _byte_load(lines: List[str], st: _State, cost: int, groups: List[str]) -> Tuple[str, int]:
    """The block's opening byte load: its address line and the index past its if."""
    i = 0
    while i < len(lines) and (_GROUP_LINE.match(lines[i]) or lines[i].startswith("    /* ")):
        if _GROUP_LINE.match(lines[i]):
            groups.append("QV_GROUP_KNOWN(%su)" % _GROUP_LINE.match(lines[i]).group(1))
        i += 1
    if i + 1 >= len(lines) or not _EA.match(lines[i]) or not _BYTE_TEST.match(lines[i + 1]):
        raise _Refused()
    ea = lines[i]
    for bit in _BYTE_LEARNT:
        st.has(bit)
    arm, end = _then_arm(lines, i + 1)
    if _BYTE_READ not in arm or arm[-1] != _BYTE_READ:
        raise _Refused()
    _run(arm[:-1], st, cost, [], groups)
    return ea, end


def _pass(a: List[str], entry: List[str], b: List[str], words: int, cost: int, prior: Optional[_State]):
    """One iteration (a, the inner loop's entry, its words cycles per iteration, b) from prior's state,
    or from nothing known: (the state after it, the state where the inner loop runs, the byte's address
    line, the kept code of a and of b, the fetch group tests)."""
    st = _State(prior.sel if prior is not None else None, prior)
    groups: List[str] = []
    ea, end = _byte_load(a, st, cost, groups)
    code_a: List[str] = []
    _run(a[end:], st, cost, code_a, groups)
    _run(entry[:1], st, cost, [], groups)
    for bit in ("QV_KNOWN_WARM", "QV_KNOWN_LOOP", "QV_KNOWN_NONE_PENDING"):
        if not st.has(bit):
            raise _Refused()
    if not st.selected_empty():
        raise _Refused()
    _run(entry[1:], st, cost, [], groups)
    st.charge()
    inner = _State(st.sel, None)
    inner.slots, inner.fields, inner.known, inner.written = dict(st.slots), dict(st.fields), dict(st.known), set(st.written)
    inner.charges = list(st.charges)
    st.cyc = words
    code_b: List[str] = []
    _run(b, st, cost, code_b, groups)
    return st, inner, ea, code_a, code_b, groups


def _find(lines: List[str], line: str, start: int, stop: int) -> int:
    try:
        return lines.index(line, start, stop)
    except ValueError:
        raise _Refused()


def _back_edge(a: int) -> List[str]:
    return ["    if (tk) {",
            "        " + _CHARGE_IF, "        QV_SPILL();", "        QV_CHARGE_CALL();", "        QV_RELOAD();",
            "        }", "        cyc = 0;", "        cpu->pc = 0x%08Xu;" % a,
            "        if (QV_CI_NEEDED()) {", "        QV_SPILL();", "        QV_CHECK(0x%08Xu);" % a,
            "        QV_RELOAD();", "        QV_SPILL();",
            "        if (cpu->pc != 0x%08Xu && cpu->pc != 0) return;" % a, "        QV_RELOAD();",
            "        }", "        goto L_%08X;" % a, "    }"]


def _build(lines: List[str], t_at: int, cost: int) -> Tuple[str, str, int, List[str], int, List[str]]:
    """The form of the loop around the tight loop at lines[t_at]: (the outer loop's and the tight loop's
    addresses, where its entry goes, the entry lines, where its text goes, its text); refused where the
    shape differs."""
    x = _TIGHT_LABEL.match(lines[t_at]).group(1)
    head_at = _find(lines, "L_%s_b:;" % x, 0, len(lines))
    into = head_at - 1
    if lines[into].startswith("    QV_GATE(0x%su, " % x) and lines[into - 1] == "L_%s:;" % x:
        into -= 2  # (the inner loop's gate: slicing is off in the form)
    if lines[into] != "    goto L_%s_b;" % x:
        raise _Refused()
    a_at = into - 1
    while a_at >= 0 and not lines[a_at].startswith("L_"):
        a_at -= 1
    m = _BODY_LABEL.match(lines[a_at]) if a_at >= 0 else None
    if m is None:
        raise _Refused()
    a = int(m.group(1), 16)
    a_lines = lines[a_at + 1:into]
    # the inner loop's head: the jump into its tight copy
    entry_at = head_at + 2
    if lines[head_at + 1] != "    qv_known |= qv_loop;" or not lines[entry_at].startswith(
            "    if (QV_TIGHT_ENTRY_WARM() && *qv_sel == 0 && cyc < qv_room && "):
        raise _Refused()
    entry_end = _skip_block(lines, entry_at)
    entry_arm = lines[entry_at + 1:entry_end - 1]
    if entry_arm[-4:] != ["        qv_room -= cyc;", "        qv_tb += cyc;", "        cyc = 0;",
                          "        goto L_%s_t;" % x]:
        raise _Refused()
    entry_lines = [lines[head_at + 1]] + entry_arm[:-4]
    entry_groups = lines[entry_at][len("    if (QV_TIGHT_ENTRY_WARM() && *qv_sel == 0 && cyc < qv_room && "):-3]
    # the tight copy: its bound, body, back edge and exits
    bound = lines[t_at + 1]
    if lines[t_at + 2] != "L_%s_i:;" % x:
        raise _Refused()
    close = _find(lines, "    if (tk && --qv_tl) goto L_%s_i;" % x, t_at, len(lines))
    body = lines[t_at + 3:close]
    m = re.match(r"^    QV_TIGHT_END\((\d+)u\);$", lines[close + 2])
    if lines[close + 1] != "    qv_tn -= qv_tl + (tk != 0);" or m is None:
        raise _Refused()
    words = int(m.group(1))
    exit_at = _find(lines, "L_%s_n:;" % x, 0, len(lines))
    m = _GOTO_BODY.match(lines[exit_at + 1])
    if m is None:
        raise _Refused()
    b_at = _find(lines, "L_%s_b:;" % m.group(1), 0, len(lines))
    edge = _back_edge(a)
    b_end = _find(lines, edge[0], b_at, len(lines))
    if lines[b_end:b_end + len(edge)] != edge:
        raise _Refused()
    if any(line.startswith("L_") for line in lines[b_at + 1:b_end]):
        raise _Refused()
    b_lines = lines[b_at + 1:b_end]
    openers = {}
    for line in a_lines + entry_lines + b_lines + lines[entry_end:entry_end + 1]:  # (the inner block's own)
        m = _GROUP_OPEN.match(line)
        if m:
            openers.setdefault(m.group(1), m.group(2))
    # two passes: the first from nothing known, the second from what it left
    first = _pass(a_lines, entry_lines, b_lines, words, cost, None)[0]
    st, inner, ea, code_a, code_b, groups = _pass(a_lines, entry_lines, b_lines, words, cost, first)
    head = inner.charges
    if st.cyc == 0 or st.charges != head or st.sel != first.sel or st.written != first.written:
        raise _Refused()
    for k in st.written:
        if st.value(k) is None or st.value(k) != first.value(k):
            raise _Refused()
    # where the inner loop runs out of batch the step-by-step code has what the head wrote
    if inner.known != st.known or inner.sel != st.sel:
        raise _Refused()
    head_written = set()
    for k in st.written:
        if k in inner.written:
            if inner.value(k) != st.value(k):
                raise _Refused()
            head_written.add(k)
        else:
            st.needs.setdefault(k, st.value(k))  # written after the inner loop only: already so at the entry
            if st.needs[k] != st.value(k):
                raise _Refused()
    field_c = {"which": "cpu->read_absorb_which", "fudge": "cpu->read_fudge", "target": "cpu->load_timing_target",
               "absorb": "cpu->load_timing_absorb"}
    tests = ["QV_TIGHT_ENTRY()", "qv_loop"]
    bits = sorted(st.needs_known | {"QV_KNOWN_NONE_PENDING"}, key=_KNOWN.index)
    mask = _bits(bits)
    tests.append("(qv_known & %s) == %s" % (mask, mask))
    tests.append("qv_sel == &cpu->read_absorb[%d]" % st.sel)
    for k in sorted(st.needs, key=str):
        tests.append("%s == %du" % ("cpu->read_absorb[%d]" % k if isinstance(k, int) else field_c[k], st.needs[k]))
    seen = set()
    group_tests = []
    for g in groups + [g.strip() for g in entry_groups.split(" && ")]:
        if g not in seen:
            seen.add(g)
            group_tests.append(g)
    tests += group_tests
    total = sum(head)
    tests.append("qv_room > %du" % total)
    # the entry, at the outer back edge before its jump
    writes = []
    for k in sorted(head_written, key=str):
        if isinstance(k, int):
            writes.append("            cpu->read_absorb[%d] = %du;" % (k, st.value(k)))
        else:
            writes.append("            %s = %du;" % (field_c[k], st.value(k)))
    set_bits = _bits(b for b, v in st.known.items() if v)
    clear_bits = _bits(b for b, v in st.known.items() if not v)
    # after a call-out (the batch was full) the learnt bits, the groups and the room are learnt again
    # here as the step-by-step code would learn them in the iteration, which changes nothing else
    learn = ["            " + _LEARN[b] for b in bits if b in _LEARN]
    learn += ["            if (!QV_GROUP_KNOWN(%su) && %s) QV_GROUP_HITS(%su);" % (g, hits, g)
              for g, hits in sorted(openers.items(), key=lambda gh: int(gh[0]))]
    entry = ["        if (qv_loop && !qv_pg && ((qv_known & %s) != %s || !qv_room)) {" % (mask, mask)] + learn + [
             "            QV_OPEN_ROOM();", "        }"]
    entry += ["        if (%s) {" % " && ".join(tests)]
    entry += ["            ea = %s;" % ea.strip()[len("ea = "):-1],
              "            if (ea < 0xC0000000u && (ea & 0x1F800000u) == 0) {"]
    entry += ["    " + w for w in writes]
    entry += ["                qv_sel = &cpu->read_absorb[%d];" % st.sel,
              ("                qv_known = (qv_known | %s) & ~%s;" % (set_bits, clear_bits) if clear_bits != "0u"
               else "                qv_known |= %s;" % set_bits),
              "                goto L_%08X_o;" % a, "            }", "        }"]
    c3 = st.cyc
    text = ["L_%08X_o:;" % a,
            "    qv_ob = qv_room; qv_on = 0;",
            "    qv_or = QV_RAM->ram; qv_om = *QV_RAM->ram_mask;",
            "    goto L_%08X_r;" % a,
            "L_%08X_p:;" % a,
            ea,
            "    if (ea >= 0xC0000000u || (ea & 0x1F800000u) != 0) { QV_OUTER_FLUSH(); goto L_%08X; }" % a,
            "L_%08X_r:;" % a,
            "    t = qv_or[ea & qv_om];"]
    text += code_a
    text += ["    qv_room -= %du;" % total, bound, "L_%08X_q:;" % a]
    text += body
    text += ["    if (tk && --qv_tl) goto L_%08X_q;" % a,
             "    qv_tn -= qv_tl + (tk != 0);",
             "    if (tk) { QV_OUTER_FLUSH(); goto L_%s_x; }" % x,
             "    qv_room -= %du * qv_tn; qv_on += qv_tn;" % words]
    text += code_b
    text += ["    if (tk && qv_room > %du) { qv_room -= %du; ++qv_on; goto L_%08X_p; }" % (c3 + total, c3, a),
             "    QV_OUTER_FLUSH();",
             "    cyc = %du;" % c3,
             "    goto L_%08X_k;" % a]
    return "%08X" % a, x, b_end, entry, close + 2, text


def outer_tight(text: str, cost: int) -> str:
    """text (a function's body) with a tight form for each loop around a tight loop it can take."""
    if "_t:;" not in text or "QV_RAM->ram[" not in text:
        return text
    lines = text.split("\n")
    forms = []
    for at, line in enumerate(lines):
        if _TIGHT_LABEL.match(line):
            try:
                forms.append(_build(lines, at, cost))
            except _Refused:
                pass
    if not forms:
        return text
    inserts: Dict[int, List[str]] = {}
    for a, x, b_end, entry, x_at, form in forms:
        # the outer branch's label (the form leaves there), the entry before the back edge's jump
        lines[b_end] = "L_%s_k:;\n%s" % (a, lines[b_end])
        jump = b_end + len(_back_edge(0)) - 2
        lines[jump] = "\n".join(entry + [lines[jump]])
        # the inner loop's exhausted exit: the form adds its counts and joins it here
        lines[x_at] = "L_%s_x:;\n%s" % (x, lines[x_at])
        end = x_at + 3  # the tight copy's last line, "goto L_<x>_n;"
        inserts.setdefault(end, []).extend(form)
    out = []
    for at, line in enumerate(lines):
        out.append(line)
        if at in inserts:
            out.extend(inserts[at])
    return "\n".join(out)

"""The code generator's own instruction form: what each guest instruction
reads, writes and does to the timing state, and a function's blocks as
sequences of those instructions.

This is the first stage after decoding and discovery (mips_decode,
mips_blocks) and the one every later stage reads: the analyses and loop
shapes (cg_loops), the function emitter (emit_c) and the C printer's
prelude (c_prelude). Nothing here knows any C text.

Timing roles follow the interpreter's load-use model exactly: a step
charges the instruction's cycle (absorbed by the selected load-latency
slot while it holds any), clears the scoreboard slots of the registers the
instruction names (its roles: rs, rt, rd, r31) and retires the load in
flight; a load retires the one before it and starts its own latency.

Form:
    build_function(fn, at) -> FunctionForm
        fn a discovered mips_blocks.Function, at(pc) -> Insn the decoder's
        view of the image. Each FormBlock holds its body (the words that
        transfer no control, in order), then its transfer and the delay
        slot when it ends in one, or its last word when it ends otherwise.
    Op: pc, insn, in_slot, clears (bit n: register n's scoreboard slot, never
        r0's), dest (the register written at once, 0 for none), overflow
        (the ADD/SUB/ADDI whose write waits for no overflow, else None),
        delayed ("static" a load or readable MFC0, "cop2" MFC2/CFC2, else
        None), timing (TIMING_* below), callout (it always leaves
        generated code for the runtime).
"""

from typing import Callable, NamedTuple, Optional, Tuple

try:
    from .mips_decode import REG_RA, Insn, transfer_target
except ImportError:  # run as a plain script beside the decoder
    from mips_decode import REG_RA, Insn, transfer_target

# The interpreter's constants of the timing model.
NO_TIMING_TARGET = 32     # the load-timing target of no register
FAST_LOAD_COST = 5        # an inline RAM load's fixed cost (and the latency it starts)
NO_LOAD_BONUS = 2         # its extra when no load was in flight
DIV_LATENCY = 37
UNCACHED_ABOVE = 0x9FFFFFFF  # KSEG1/KSEG2 fetches bypass the instruction cache

# Register roles of the load-use model (bit 0 rs, 1 rt, 2 rd, 3 r31): which
# scoreboard slots an instruction clears, exactly as the interpreter does.
ROLE_RS, ROLE_RT, ROLE_RD, ROLE_R31 = 1, 2, 4, 8
SPECIAL_ROLES = {0: ROLE_RT | ROLE_RD, 2: ROLE_RT | ROLE_RD, 3: ROLE_RT | ROLE_RD,
                 4: ROLE_RS | ROLE_RT | ROLE_RD, 6: ROLE_RS | ROLE_RT | ROLE_RD, 7: ROLE_RS | ROLE_RT | ROLE_RD,
                 8: ROLE_RS | ROLE_RD, 9: ROLE_RS | ROLE_RD, 16: ROLE_RD, 18: ROLE_RD, 17: ROLE_RS, 19: ROLE_RS,
                 42: ROLE_RS | ROLE_RT | ROLE_RD, 43: ROLE_RS | ROLE_RT | ROLE_RD}
for _f in range(24, 28):
    SPECIAL_ROLES[_f] = ROLE_RS | ROLE_RT
for _f in range(32, 40):
    SPECIAL_ROLES[_f] = ROLE_RS | ROLE_RT | ROLE_RD
PRIMARY_ROLES = {1: ROLE_RS, 3: ROLE_R31, 4: ROLE_RS | ROLE_RT, 5: ROLE_RS | ROLE_RT, 6: ROLE_RS, 7: ROLE_RS,
                 15: ROLE_RT, 40: ROLE_RS | ROLE_RT, 41: ROLE_RS | ROLE_RT, 42: ROLE_RS | ROLE_RT,
                 43: ROLE_RS | ROLE_RT, 46: ROLE_RS | ROLE_RT}
for _o in range(8, 15):
    PRIMARY_ROLES[_o] = ROLE_RS | ROLE_RT
for _o in range(32, 39):
    PRIMARY_ROLES[_o] = ROLE_RS

# SPECIAL functions whose result lands in rd from rs and rt (shifts, ADD..NOR, SLT, SLTU).
SPECIAL_ALU_FUNCTIONS = frozenset((0, 2, 3, 4, 6, 7, 42, 43) + tuple(range(32, 40)))
PLAIN_ALU = frozenset(("alu", "shift", "noop"))
OVERFLOW_ALU = frozenset(("add", "sub", "addi"))
LINKS_RA = frozenset(("jal", "bltzal", "bgezal"))  # the mnemonics whose link register is ra
ENDS_IN_TRANSFER = frozenset(("branch", "jump", "call", "return", "indirect_jump", "indirect_call"))

# What an instruction does to the timing state (Op.timing).
TIMING_STEP = "step"            # the plain step: cycle, clears, retire
TIMING_LOAD = "load"            # a timed load (LB..LWR): retires the load before it, starts its latency
TIMING_COP0_READ = "cop0-read"  # MFC0/CFC0: a step, then its target's latency set to none
TIMING_MULDIV_SET = "muldiv-set"    # MULT..DIVU: a step, then the unit busy
TIMING_MULDIV_WAIT = "muldiv-wait"  # MFHI/MFLO: the wait for the unit (takes from the selected slot), a step
TIMING_GTE_WAIT = "gte-wait"    # MTC2/CTC2, LWC2/SWC2: a step, then the wait for the GTE
TIMING_GTE_READ = "gte-read"    # MFC2/CFC2: a step, the GTE's wait becomes the moved register's latency
TIMING_GTE_COMMAND = "gte-command"  # COP2 commands: a step, then the runtime


def alu_destination(insn: Insn) -> int:
    """The register an ALU instruction writes; 0 for none or another class."""
    if 8 <= insn.opcode <= 15:
        return insn.rt
    if insn.opcode == 0 and insn.funct in SPECIAL_ALU_FUNCTIONS:
        return insn.rd
    return 0


def reads_register(insn: Insn, reg: int) -> bool:
    """Whether insn reads GPR reg (LWL/LWR merge with their target)."""
    m = insn.mnemonic
    if reg == 0:
        return False
    if insn.opcode == 0:
        if m in ("sll", "srl", "sra"):
            reads = (insn.rt,)
        elif m in ("mthi", "mtlo", "jr", "jalr"):
            reads = (insn.rs,)
        elif m in ("mfhi", "mflo", "syscall", "break", "special"):
            reads = ()
        else:
            reads = (insn.rs, insn.rt)
    elif insn.cls == "branch":
        reads = (insn.rs, insn.rt) if m in ("beq", "bne") else (insn.rs,)
    elif m in ("j", "jal", "lui", "rfe", "mfc0", "cfc0", "mfc2", "cfc2", "cop2"):
        reads = ()
    elif m in ("mtc0", "ctc0", "mtc2", "ctc2"):
        reads = (insn.rt,)
    elif (insn.cls == "store" and m != "swc2") or m in ("lwl", "lwr"):
        reads = (insn.rs, insn.rt)
    else:
        reads = (insn.rs,)
    return reg in reads


def delayed_write_kind(insn: Insn) -> Optional[str]:
    """'static' for loads and readable MFC0, 'cop2' for MFC2/CFC2 (COP2-usable dependent)."""
    if insn.rt == 0:
        return None
    if insn.cls == "load" and insn.mnemonic != "lwc2":
        return "static"
    if insn.mnemonic in ("mfc0", "cfc0"):
        rd = insn.rd
        if rd == 3 or 5 <= rd <= 9 or 11 <= rd <= 15:
            return "static"
        return None
    if insn.mnemonic in ("mfc2", "cfc2"):
        return "cop2"
    return None


def plain_destination(insn: Insn) -> Tuple[int, Optional[str]]:
    """(register, overflow condition or None) an instruction writes at once."""
    m = insn.mnemonic
    if insn.opcode == 0:
        if m in ("sll", "srl", "sra", "sllv", "srlv", "srav", "mfhi", "mflo", "addu", "subu", "and", "or",
                 "xor", "nor", "slt", "sltu", "jalr"):
            return insn.rd, None
        if m in ("add", "sub"):
            return insn.rd, m
        return 0, None
    if m == "addi":
        return insn.rt, m
    if 9 <= insn.opcode <= 15:
        return insn.rt, None
    if m == "jal" or m in ("bltzal", "bgezal"):
        return REG_RA, None
    return 0, None


def clear_mask(insn: Insn) -> int:
    """The scoreboard slots the interpreter's load-use step clears for insn:
    bit n for register n among those its roles name, never r0."""
    word = insn.word
    op = word >> 26
    roles = SPECIAL_ROLES.get(word & 0x3F, 0) if op == 0 else PRIMARY_ROLES.get(op, 0)
    mask = (((1 << insn.rs) if roles & ROLE_RS else 0) | ((1 << insn.rt) if roles & ROLE_RT else 0)
            | ((1 << insn.rd) if roles & ROLE_RD else 0)
            | ((1 << REG_RA) if roles & ROLE_R31 or (op == 1 and insn.rt in (16, 17)) else 0))
    return mask & ~1


def timing_of(insn: Insn) -> str:
    """What insn does to the timing state (TIMING_*)."""
    c, m = insn.cls, insn.mnemonic
    if c == "load" and m != "lwc2":
        return TIMING_LOAD
    if m in ("mfc0", "cfc0"):
        return TIMING_COP0_READ
    if c == "muldiv":
        if m in ("mfhi", "mflo"):
            return TIMING_MULDIV_WAIT
        if m in ("mthi", "mtlo"):
            return TIMING_STEP
        return TIMING_MULDIV_SET
    if m in ("mtc2", "ctc2", "lwc2", "swc2"):
        return TIMING_GTE_WAIT
    if m in ("mfc2", "cfc2"):
        return TIMING_GTE_READ
    if m == "cop2":
        return TIMING_GTE_COMMAND
    return TIMING_STEP


# Classes that always leave generated code for the runtime (the system call,
# break and RFE hooks, the GTE's command); loads and stores do only on their
# slow paths, which the printer writes.
_CALLOUT_CLASSES = frozenset(("syscall", "break", "rfe"))


class Op(NamedTuple):
    pc: int
    insn: Insn
    in_slot: bool
    clears: int
    dest: int
    overflow: Optional[str]
    delayed: Optional[str]
    timing: str
    callout: bool


# The effects of a word depend on the word alone: kept per word, bounded like
# the decoder's cache.
_EFFECTS = {}
_EFFECTS_LIMIT = 1 << 16


def effects(insn: Insn) -> Tuple[int, int, Optional[str], Optional[str], str, bool]:
    """(clears, dest, overflow, delayed, timing, callout) of insn (see Op)."""
    e = _EFFECTS.get(insn.word)
    if e is None:
        delayed = delayed_write_kind(insn)
        dest, overflow = (0, None) if delayed is not None else plain_destination(insn)
        e = (clear_mask(insn), dest, overflow, delayed, timing_of(insn),
             insn.cls in _CALLOUT_CLASSES or insn.mnemonic == "cop2")
        if len(_EFFECTS) < _EFFECTS_LIMIT:
            _EFFECTS[insn.word] = e
    return e


def op_at(pc: int, insn: Insn, in_slot: bool = False) -> Op:
    return Op(pc, insn, in_slot, *effects(insn))


class FormBlock(NamedTuple):
    start: int
    end: int                      # the address after its last word (the delay slot included)
    kind: str                     # mips_blocks.END_KINDS
    body: Tuple[Op, ...]          # the words before its transfer, or all but its last word
    last: Op                      # its transfer, or its last word when it ends otherwise
    slot: Optional[Op]            # the transfer's delay slot
    successors: Tuple[int, ...]

    @property
    def self_loop(self) -> bool:
        """It ends in a branch or jump back to its own start."""
        return (self.kind in ("branch", "jump") and self.slot is not None
                and transfer_target(self.last.insn, self.last.pc) == self.start)


class FunctionForm(NamedTuple):
    entry: int
    blocks: Tuple[FormBlock, ...]  # ascending by start
    starts: Tuple[int, ...]


def build_block(blk, at: Callable[[int], Insn]) -> FormBlock:
    """One discovered block in the form."""
    transfer = blk.kind in ENDS_IN_TRANSFER
    last_pc = blk.end - (8 if transfer else 4)
    body = tuple(op_at(pc, at(pc)) for pc in range(blk.start, last_pc, 4))
    last = op_at(last_pc, at(last_pc))
    slot = op_at(last_pc + 4, at(last_pc + 4), True) if transfer else None
    return FormBlock(blk.start, blk.end, blk.kind, body, last, slot, blk.successors)


def build_function(fn, at: Callable[[int], Insn]) -> FunctionForm:
    blocks = tuple(build_block(b, at) for b in fn.blocks)
    return FunctionForm(fn.entry, blocks, tuple(b.start for b in blocks))


def looping_blocks(form: FunctionForm, tables=None, recursion: bool = False) -> frozenset:
    """The starts of the blocks that lie on a cycle of the function's edges
    (a loop's blocks), by Tarjan's strongly connected components. tables
    (register jump's pc -> the block starts its table holds) adds a switch's
    edges: a byte-code loop goes round through its table. With recursion, a
    call to the function's own entry goes round too: an edge from the call
    into the entry, and from each return to where such a call returns (a
    recursive function's entry and exit run once a call, as a loop's body
    runs once an iteration)."""
    succ = {b.start: [t for t in b.successors if t != b.start] for b in form.blocks}
    if tables:
        for b in form.blocks:
            targets = tables.get(b.last.pc) if b.kind == "indirect_jump" else None
            if targets:
                succ[b.start] = sorted(set(succ[b.start]) | {t for t in targets if t != b.start})
    selves = [b for b in form.blocks if recursion and b.kind == "call"
              and transfer_target(b.last.insn, b.last.pc) == form.entry]
    if selves:
        back = {t for b in selves for t in b.successors}
        for b in selves:
            succ[b.start] = sorted(set(succ[b.start]) | ({form.entry} - {b.start}))
        for b in form.blocks:
            if b.kind == "return":
                succ[b.start] = sorted(set(succ[b.start]) | (back - {b.start}))
    on_cycle = {b.start for b in form.blocks if b.start in b.successors}
    index, low, stack, on_stack = {}, {}, [], set()
    counter = 0
    for root in succ:
        if root in index:
            continue
        work = [(root, iter(succ[root]))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            v, it = work[-1]
            w = next(it, None)
            if w is not None:
                if w not in succ:
                    continue
                if w not in index:
                    index[w] = low[w] = counter
                    counter += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(succ[w])))
                elif w in on_stack:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                component = []
                while True:
                    x = stack.pop()
                    on_stack.discard(x)
                    component.append(x)
                    if x == v:
                        break
                if len(component) > 1:
                    on_cycle.update(component)
    return frozenset(on_cycle)


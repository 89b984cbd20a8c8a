"""Static translator from R3000A guest code to C.

Contract (callers: BIOS back ends, overlay shards, the BIOS module builder):

translate(data, base, seeds, *, rom=False, refuse_sites=(), exact_cycles=True, datashard_funcs=(),
          hooks=SiteHooks(), guess=False, max_ranges=MAX_RANGES) -> Unit
    data is a guest code image whose first byte sits at virtual address base;
    seeds are function entry addresses. Functions are discovered with
    mips_blocks.discover (calls become further functions, the targets of a
    register jump's table blocks of its function); guess=True also takes
    the functions code addresses name, and a guessed function the emitter
    would refuse is dropped instead of reported. max_ranges: the most
    ranges a function may cover (a shard manifest's limit), None for no
    limit (code linked into the program has no manifest).
    rom=True: the code lives in the BIOS ROM. The interpreter never fetches
    ROM, so such code cannot side-exit: a misaligned LH/LW/SH/SW or JR target
    calls the unaligned-access hook and goes on, an ADD/ADDI/SUB overflow calls
    the overflow hook, and every refusal is a build error for the caller.
    refuse_sites: guest addresses configured by the game (widescreen, mod and
    patch sites); a function covering one is refused ("configured-site").
    exact_cycles=True mirrors the interpreter's cycle model instruction by
    instruction (load-use scoreboard in cpu->read_absorb, the inline RAM load
    cost, multiply/divide and GTE stalls through the timing slots, and the
    instruction-cache fetch model through slot 21), so a native run charges
    the same cycles as the interpreter, with the instruction cache model on
    or off. False charges one cycle per instruction plus a flat load cost,
    and skips the scoreboard and the fetch model.
    datashard_funcs: entries of functions memoised as data shards (game.toml
    [data_shards] funcs, matched by physical address), only for code linked
    into the program (the shard
    callback table has no slot for the two hooks). Such a function calls
    `int psx_datashard_enter(CPUState *cpu, uint32_t key)` with its entry as
    the key before its first instruction and returns at once when it answers
    1 (a shard was replayed; cpu->pc holds the return address), and calls
    `void psx_datashard_ret(CPUState *cpu)` at every JR $ra exit, after the
    delay slot ran and the cycles were charged, before the interrupt check.
    hooks: SiteHooks of game sites whose hooks the code calls, through the
    callback table, as the interpreter applies them (runtime/execution/
    site_hooks.h): a draw-distance site whose word is the configured one
    (slots 71, 72), a streamer site that is an ALU instruction writing a
    register (slots 73-78; the cap site an SLTI or SLTIU), the first
    instruction of a sprite-submission function (slot 14), a widescreen
    signed-x-bound site whose word is the configured one (a LUI takes slot
    34's bound of its upper half, an ADDIU or ORI from $zero slot 44's of
    its immediate). A function whose
    site runs with a load in flight is refused ("configured-site"). Not in
    rom units. hooks.option_stores: the initial store sites of the game's
    own options (game_options.toml init_store_pc), only for code linked
    into the program (the shard callback table has no slot for it): an SB,
    SH or SW there stores what
    `uint32_t psx_game_option_store(uint32_t address, uint32_t value)`
    answers for its effective address and the value it would store (the
    byte or halfword it writes), so the game starts from the saved option.

Unit.functions: tuple of Emitted(entry, name, ranges, block_starts, source,
                                 loops, switches, head_at, calls, helpers)
    name "func_%08X" (upper case); ranges ((start, length), ...) word-aligned
    virtual ranges covering every block and delay slot, at most 16;
    block_starts ascending; source the C text of the function; loops: its
    code jumps back to the block it is in or one before it (the code after
    every block, where a call a precise run made goes on, counts as after
    them all); switches: it has a register jump through its switch;
    head_at: the offset in source just past the body's QV_FUNC_DECL, where
    an attribute of the body goes; calls: the entries of the unit's
    functions it calls directly (QV_CALL_DIRECT), ascending; helpers: the
    names of what the prelude holds only for a function that calls it
    (qv_retire, qv_fetch_point, qv_find, psx_game_option_store, ...).
Unit.refusals: tuple of Refused(entry, cls, text), cls one of
    REFUSAL_CLASSES.
Unit.resumes: tuple of (address, name): every return address discovery
    lists that is not an entry, with the function that resumes there.

render_unit(unit, *, exported) -> str
    A complete C translation unit: includes "psx_codegen_abi.h", defines the
    file-level callback-table pointer `static void *const *qv_cb;` and, for
    rom units, the two trap hooks
        static void (*qv_trap_unaligned)(CPUState *cpu, uint32_t address, uint32_t pc);
        static void (*qv_trap_overflow)(CPUState *cpu);
    then the functions (non-static with default visibility when exported,
    static otherwise). The wrapper appends its own code to the same file and
    must set qv_cb (the 85-slot table) before any function runs: a shard from
    overlay_init(cb), a BIOS back end from its init; a rom wrapper also sets
    the two hooks (psx_unaligned_access and psx_arith_overflow of the trap
    table). Functions carry a resume switch: when entered with cpu->pc equal
    to one of their block starts (other than the entry; in ROM any, so a BIOS
    table may list block starts, elsewhere the return addresses of
    Unit.resumes) they resume there; the wrapper sets cpu->pc to the
    dispatched address before the call.

Conventions of the generated code: inside a function the guest registers
r1-r31 it names most (up to LOCAL_REGISTERS; none in a large function but
the largest of a game's warm units, LOCAL_REGISTERS_LARGE_WARM there) live
in C locals (qr1..qr31), read from cpu->gpr at entry, written back before
every callback, memory access that calls out, call, side exit, trap,
interrupt check that reaches slot 2 and exit, and re-read after each; the
others, and HI/LO, stay in the record (their qrN names cpu->gpr[N]); r0
stays 0. Built by tcc (__TINYC__), which
keeps no value in a host register from one statement to the next, the unit
switches to QV_REGS_IN_RECORD: qr1..qr31 name cpu->gpr[1..31] themselves and
the write-back and re-read are empty, so the record is always current; the
short helpers (retire, inline charge, interrupt pre-test, RAM reads) are
macros there, and the fetch test, the inline charge, the interrupt pre-test
and the RAM and byte-load paths read their views and slots (64, 59-62, 67,
63, 66, 69) once per function. A unit that defines QV_UNIT_IN_RECORD before
the prelude (a game's warm unit of functions that do not loop) switches so too under gcc, where the inline
charge and the fetch points' test are calls instead (qv_charge_record,
qv_point_quiet). Either way the results are the same. Every warm unit of a
game defines QV_UNIT_WARM: its side exits and its charges past the room kept
then call one copy per unit (qv_side_exit, qv_charge_open), and where a fetch
group's test fails its first point tests only its tag and the hooks' bit inline
(the rest out of line, qv_point_quiet, where the fill does not take it), with
the same results.
Memory goes through cpu->read_* /
cpu->write_* or slots 17-20, except:
  - a RAM word or half load after the inline RAM timing (taken only while
    slot 63's DMA read wait is 0) reads the RAM of slot 63 itself while
    slot 63's switches are 0;
  - a RAM byte load (LB/LBU) takes the timed path's RAM timing inline and
    reads the byte itself while slot 63's DMA read wait and switches are 0
    and slot 66 says the timed path would do the same (load delays on, no
    poll-proof charge, no replay, no DMA transfer, no other timing profile);
    otherwise it calls slot 19;
  - an SB/SH/SW to RAM writes the RAM itself (and counts the store) while
    slot 65's switches are 0, the cache is not isolated, the offset is past
    the kernel area (and, for a word, is not the watched word and the value
    not 0x2000), outside the registered text image, and its page is marked
    in neither code bitmap; otherwise cpu->write_* takes it, so a store into
    a page that holds code still reaches the code-write check.
Those switches (all but the address tests and SR) change only in a call-out:
once found clear they are trusted, like the clock's, until the next one.
The last-store PC word (slot 46) is written before each store. An exit sets cpu->pc and returns; a side exit (something
only the interpreter can do: a misaligned RAM access or jump target) sets
cpu->pc to the instruction (the branch, for a fault in a delay slot) and
returns before anything of it ran. Calls (JAL, JALR rd=ra, taken BLTZAL/
BGEZAL) go to a function of the same unit directly (a JALR finds its target
among the unit's entries at run time) or through slot 0, then
return when the bail word (slot 9) is set or cpu->pc is neither 0 nor the
return address. A direct call enters the callee's body (QV_BODY) with a
place where each of the body's exits leaves what it learnt (qv_known,
qv_room); past the return the caller goes on from that (QV_KNOWN_KEPT's
bits) instead of from nothing. Where the dispatch hook (slot 82) answers
that it took its usual case, the body starts from what the caller knew
(qv_in, qv_in_room), and the caller's fetch groups come back after the
return when nothing in the callee called out or fetched (QV_KNOWN_UNMOVED).
The instruction-cache fetch model (slot 21) runs before an
instruction wherever it can charge: at the first word of each cache line a
block enters (a miss fills the line from that word to its end, so the words
after it hit), after a store (a store with the cache isolated writes tags),
a call, a syscall or an interrupt check, and at every uncached (KSEG1/KSEG2)
word; its cycles land in the clock directly, so the local count is charged
first. At a cached word the fetch point first tests the word's tag, the
cache model's switch, the step-boundary hook and the histogram switch (slot
69): a hit, or the model off, with neither hook on would charge nothing, so
it neither charges the local count nor calls slot 21. The cached fetch points
that follow one another with no call, syscall or interrupt check in between
form a group (a store only makes the next word a point of the same group: a
store with the cache isolated goes through the runtime, a call-out, so the
group is not known to hit there any more): the group's first point tests every line of the group
at once and, when none of them would do anything, records the group as known
to hit in a local, which every call-out and fetch clears (only those can
change the tags, the model's switch or the hooks); until then the group's
points do nothing, also when a loop comes back to them. A point the group
test does not settle tests its own line; where it misses, with the model on,
no hook and the local cycles and the fill's within the clock's open batch,
one helper per unit adds the local cycles to the batch and calls slot 84,
which only fills the line, ends the load overlap and adds the fill's cycles,
so what the function knew stays known (but the groups in the line's index,
the loop's and the fresh load's bits; a direct caller forgets its groups in
the line indexes the callee can fill, cg_fills); otherwise another helper
charges and calls slot 21 with
the locals written back around it. Uncached words call slot 21 at once;
the locals are not written back around that call (the step-boundary hook it
also runs sees the record as of the last write-back). Cycles are counted locally and charged before every memory
access, callback and exit: added to the clock's open batch (slot 64) when
they fit it, through slot 3 otherwise; the clock's switches, once read, are
trusted until the next call-out. A run of ALU words after the block's
first two steps (a branch or J right after it and the fetch points of a group
among it included) is charged as its length at once when the selected
load-latency slot is empty on entry to the run and the run's fetch points are
known to do nothing, and step by step otherwise. A block that branches back
to itself is emitted twice: its back edge goes to the second copy when
nothing called out since the block began, and there the block's first two
retires, which would rewrite the same bytes, are left out, so its first words
join the run. Interrupt checks run at
backward branches, indirect jumps inside the function and before exits,
after the cycles are charged: each tests the gate word (slot 61), I_STAT &
I_MASK (slots 59, 60) and SR's IEc and IM2 inline and calls slot 2 only when
the gate word is non-zero or a pending line gets through SR (a gate word of 0
with nothing pending is trusted until the next call-out); otherwise it
adds one to the skip counter of nothing pending (slot 62) or of SR masking
(slot 67) and goes on without writing the register locals back. A register
jump inside the function whose check is known to settle so, with the local
cycles within the clock's open batch, counts the check and keeps the cycles
local for its target. At the
backward branch of a short loop that changes nothing but the clock (ALU words
writing $0 that cannot trap, a branch that does not link), a check settled
inline is followed by slot 68 with the iteration's cycle count: the runtime
charges the iterations that end before the next device service at once.
Outside rom units, a block entered by a branch, jump, call or return (where
the interpreter checks for interrupts) starts with the precise-slice gate:
while the switch of slot 70 (read once per function) is on, the local
cycles are charged and slot 28 is asked with the block's PC and the
instruction count of the straight run from there to its next transfer; when
it ran that work in the interpreter, the function goes on at cpu->pc: at a
block of its own (past that block's gate), by the call the run made (the
callee entered with the call's delay-slot load still in the record), or by
returning with cpu->pc set. Flow that falls into a block enters past its
gate; with the switch off the gate is one test of a local, and a loop's warm
copy (entered only with the switch off) has none.
Outside rom units every function starts by testing the mod runtime's two
published hook counts (slots 79, 80): while either is non-zero, one entered
at its entry calls slot 45 (entry hooks and filters) and then slot 54 (a
replacement), and returns when either handled the call; then, and at a
resumed return address, slot 81 with the function's extent runs the call in
the interpreter when an instruction or memory-address hook lies in it (the
interpreter runs those hooks before each instruction), and the function
returns with cpu->pc where that run left.
SYSCALL goes through slot 5, BREAK through slot 57, RFE through slot 33, an
MTC0 to SR/CAUSE that unmasks a software interrupt checks through slot 2.
Outside rom units and with exact cycles, a stretch of a loop's block (or of
a small function's) whose words time statically (ALU, LB..LWR, SB..SWR,
multiply/divide, MTC2/CTC2, COP0 reads) also has a planned copy (cg_timing),
entered at its first access while the record is settled, the selected slot
empty and the slots the plan selects zero, its fetch points known to hit, no
precision tracker live, the load switches plain and the clock's batch open
(opened first with the cycles before it, through slot 3, on a plain clock).
It tests the interpreter's cycles, constants, against the clock's open
batch (one test for the accesses up to its next charge) and leaves them owed
where it leaves, reads and writes RAM inline, writes the scoreboard only where it leaves and calls
nothing: where a word would need the runtime it writes the scoreboard as it
stands before that word and goes on in the step-by-step code there. A
copy that ends a block's body also takes the block's transfer (a branch
that does not link, J, JR) and an ALU word in its delay slot, and goes on
after the slot's step, where only the transfer's control flow is left. tcc
builds never enter it.
A load's delay slot follows the interpreter inside a block; a load still in
flight at an exit is handed over in cpu->load_delay_*; at a block end inside
the function it commits at once, and the function is refused ("load-delay")
when the next instruction there reads the register. Where code goes on with
the record as another function or the interpreter left it (a function's
entry outside data shards, the word after a call, a resumed return address)
a load the record holds whose delay slot that word is, and whose register
the word reads or writes, stays in flight for that word: the word runs in a
copy of its own with the load as the interpreter keeps it (the old value
read, a write or a second load into the register dropping it, an LWL/LWR
merging with it), then the load lands and the copy goes on in the block's
own code; any other load lands at once. A configured site there takes no
load in flight: the load lands at once. The generated C is plain C99 (gcc
and tcc).
"""

import gc
import sys
from typing import Dict, List, NamedTuple, Optional, Sequence, Set, Tuple

try:
    from . import cg_form as _form
    from .c_prelude import declaration, render_unit
    from .cg_form import (DIV_LATENCY as _DIV_LATENCY, FAST_LOAD_COST as _FAST_LOAD_COST, LINKS_RA as _LINKS_RA,
                          NO_TIMING_TARGET as _NO_TIMING_TARGET, OVERFLOW_ALU as _OVERFLOW_ALU, PLAIN_ALU as _PLAIN_ALU,
                          UNCACHED_ABOVE as _UNCACHED_ABOVE, alu_destination, clear_mask, reads_register)
    from .cg_form import delayed_write_kind as _is_delayed_write, plain_destination as _plain_destination
    from .cg_loops import PollLoop as _PollLoop, poll_loop as _poll_loop, wait_loop_period as _wait_loop_period
    from .cg_timing import Plan, Unplanned, enters_selected
    from .mips_blocks import DELAY_SLOT_TRANSFER, SLOT_OUTSIDE, discover
    from .mips_decode import REG_NAMES, REG_RA, Insn, decode, decoded_words, disassemble, image_words, transfer_target
    from . import cg_settled as _settled
    from . import cg_edges as _edges
    from . import cg_fills as _fills
except ImportError:  # run as a plain script beside the decoder
    import cg_form as _form
    from c_prelude import declaration, render_unit
    from cg_form import (DIV_LATENCY as _DIV_LATENCY, FAST_LOAD_COST as _FAST_LOAD_COST, LINKS_RA as _LINKS_RA,
                         NO_TIMING_TARGET as _NO_TIMING_TARGET, OVERFLOW_ALU as _OVERFLOW_ALU, PLAIN_ALU as _PLAIN_ALU,
                         UNCACHED_ABOVE as _UNCACHED_ABOVE, alu_destination, clear_mask, reads_register)
    from cg_form import delayed_write_kind as _is_delayed_write, plain_destination as _plain_destination
    from cg_loops import PollLoop as _PollLoop, poll_loop as _poll_loop, wait_loop_period as _wait_loop_period
    from cg_timing import Plan, Unplanned, enters_selected
    from mips_blocks import DELAY_SLOT_TRANSFER, SLOT_OUTSIDE, discover
    from mips_decode import REG_NAMES, REG_RA, Insn, decode, decoded_words, disassemble, image_words, transfer_target
    import cg_settled as _settled
    import cg_edges as _edges
    import cg_fills as _fills

REFUSAL_CLASSES = ("delay-slot-branch", "unknown-opcode", "configured-site", "load-delay", "ranges>16")
MAX_RANGES = 16

# Callback-table slots the generated code calls (values of psx_codegen_abi.h).
SLOT_CALL = 0
SLOT_CI_AT = 2
SLOT_CHARGE = 3
SLOT_GTE_EXECUTE = 4
SLOT_SYSCALL = 5
SLOT_BAIL = 9
SLOT_LOAD_WORD = 17
SLOT_LOAD_HALF = 18
SLOT_LOAD_BYTE = 19
SLOT_LWC2_READ = 20
SLOT_ICACHE_FETCH = 21
SLOT_ICACHE_FILL = 84
SLOT_MULDIV_SET = 22
SLOT_MULDIV_STALL = 23
SLOT_MULT_LAT_S = 24
SLOT_MULT_LAT_U = 25
SLOT_GTE_STALL = 26
SLOT_GTE_READ_DATA = 29
SLOT_GTE_READ_CTRL = 30
SLOT_GTE_WRITE_DATA = 31
SLOT_GTE_WRITE_CTRL = 32
SLOT_RFE_MARK = 33
SLOT_GTE_PRECISION_STORE = 35
SLOT_LAST_STORE_PC = 46
SLOT_GAME_BREAK = 57

_SR, _CAUSE = 12, 13
_MAC0 = 24  # the GTE data register NCLIP leaves its product in
_SR_COP2_USABLE = 0x40000000
_BREAK_VECTOR = 0x80000080

class Emitted(NamedTuple):
    entry: int
    name: str
    ranges: Tuple[Tuple[int, int], ...]
    block_starts: Tuple[int, ...]
    source: str
    # What the emitter wrote, beside the text: a jump back to the block it is
    # in or one before it (the function's code repeats), a register jump
    # through the function's switch, and where the body's head takes an
    # attribute (the offset in source just past its QV_FUNC_DECL), the
    # functions of the unit it calls directly (their entries, ascending), and
    # the prelude's helpers it calls (render_unit keeps those).
    loops: bool = False
    switches: bool = False
    head_at: int = 0
    calls: Tuple[int, ...] = ()
    helpers: frozenset = frozenset()


class Refused(NamedTuple):
    entry: int
    cls: str
    text: str


class Unit(NamedTuple):
    functions: Tuple[Emitted, ...]
    refusals: Tuple[Refused, ...]
    rom: bool = False
    exact_cycles: bool = True
    datashard: bool = False  # some function calls the data-shard hooks
    resumes: Tuple[Tuple[int, str], ...] = ()  # (return address, name of the function resuming there)


# The stores a game option's initial store site may hold: the bits they write.
_OPTION_STORE_MASKS = {"sb": 0xFF, "sh": 0xFFFF, "sw": 0xFFFFFFFF}

# The callback slot of each streamer site kind's hook, indexed as the
# runtime numbers the kinds (cfghash.BG2D_HOOKED_SITES: count, start column,
# start x, left and right stream x, packet cap).
_BG2D_SLOTS = ("PSX_SLOT_BG2D_COLS", "PSX_SLOT_BG2D_STARTCOL", "PSX_SLOT_BG2D_STARTX",
               "PSX_SLOT_BG2D_STREAM_LEFT", "PSX_SLOT_BG2D_STREAM_RIGHT", "PSX_SLOT_BG2D_UNDERCAP")
_BG2D_CAP = 5


class SiteHooks(NamedTuple):
    """Game sites whose hooks generated code calls (addresses as the unit's
    code is addressed, or through any segment: matched by physical address)."""
    clamps: Tuple[Tuple[int, int, int], ...] = ()  # draw distance: (address, expected word, register)
    bg2d: Tuple[Tuple[int, int], ...] = ()         # streamer: (address, kind as indexed above)
    sprite_tags: Tuple[int, ...] = ()               # entries of sprite-submission functions
    x_bounds: Tuple[Tuple[int, int], ...] = ()      # widescreen signed x bound: (address, expected word)
    option_stores: Tuple[int, ...] = ()             # game options' initial stores (linked code only)
    nclip_exact: Tuple[int, ...] = ()               # exact-NCLIP sites: an MFC2 of MAC0 takes slot 50's sign


class _Refuse(Exception):
    def __init__(self, cls: str, text: str):
        super().__init__(text)
        self.cls = cls
        self.text = text


def func_name(entry: int, prefix: str = "func_") -> str:
    return "%s%08X" % (prefix, entry)


# Text and facts that depend on the instruction word alone, kept per word:
# guest code repeats the same words, and the caches stay bounded like the
# decoder's.
_CACHE_LIMIT = 1 << 16


def _remember(cache: Dict, word: int, value):
    if len(cache) < _CACHE_LIMIT:
        cache[word] = value
    return value


# Branch conditions from (rs text, rt text); the one-operand forms ignore rt.
_BRANCH_COND = {"beq": "%s == %s", "bne": "%s != %s", "blez": "(int32_t)%s <= 0%.0s",
                "bgtz": "(int32_t)%s > 0%.0s", "bltz": "(int32_t)%s < 0%.0s", "bgez": "(int32_t)%s >= 0%.0s",
                "bltzal": "(int32_t)%s < 0%.0s", "bgezal": "(int32_t)%s >= 0%.0s"}
_GPR = ("0u",) + tuple("qr%d" % r for r in range(1, 32))
_QR = tuple("qr%d" % r for r in range(32))
# What a text names of the guest registers: the register of each naming (read
# or written), and the bits of those it writes.
_Names = Tuple[Tuple[int, ...], int]
_NO_NAMES: _Names = ((), 0)


def _imm(insn: Insn) -> str:
    return "0x%08Xu" % (insn.imm & 0xFFFFFFFF)


def _uimm(insn: Insn) -> str:
    return "0x%04Xu" % insn.uimm


# C expression of each ALU/shift result from (rs text, rt text, insn); the
# destination is rd for SPECIAL forms and rt for immediates.
_ALU_EXPR = {
    "sll": lambda a, b, i: "%s << %d" % (b, i.shamt),
    "srl": lambda a, b, i: "%s >> %d" % (b, i.shamt),
    "sra": lambda a, b, i: "(uint32_t)((int32_t)%s >> %d)" % (b, i.shamt),
    "sllv": lambda a, b, i: "%s << (%s & 31)" % (b, a),
    "srlv": lambda a, b, i: "%s >> (%s & 31)" % (b, a),
    "srav": lambda a, b, i: "(uint32_t)((int32_t)%s >> (%s & 31))" % (b, a),
    "addu": lambda a, b, i: "%s + %s" % (a, b),
    "subu": lambda a, b, i: "%s - %s" % (a, b),
    "and": lambda a, b, i: "%s & %s" % (a, b),
    "or": lambda a, b, i: "%s | %s" % (a, b),
    "xor": lambda a, b, i: "%s ^ %s" % (a, b),
    "nor": lambda a, b, i: "~(%s | %s)" % (a, b),
    "slt": lambda a, b, i: "(uint32_t)((int32_t)%s < (int32_t)%s)" % (a, b),
    "sltu": lambda a, b, i: "(uint32_t)(%s < %s)" % (a, b),
    "add": lambda a, b, i: "%s + %s" % (a, b),
    "sub": lambda a, b, i: "%s - %s" % (a, b),
    "addi": lambda a, b, i: "%s + %s" % (a, _imm(i)),
    "addiu": lambda a, b, i: "%s + %s" % (a, _imm(i)),
    "slti": lambda a, b, i: "(uint32_t)((int32_t)%s < (int32_t)%s)" % (a, _imm(i)),
    "sltiu": lambda a, b, i: "(uint32_t)(%s < %s)" % (a, _imm(i)),
    "andi": lambda a, b, i: "%s & %s" % (a, _uimm(i)),
    "ori": lambda a, b, i: "%s | %s" % (a, _uimm(i)),
    "xori": lambda a, b, i: "%s ^ %s" % (a, _uimm(i)),
    "lui": lambda a, b, i: "0x%08Xu" % (i.uimm << 16),
}


# How often each _ALU_EXPR names rs and rt.
_ALU_READS = {"sll": (0, 1), "srl": (0, 1), "sra": (0, 1), "sllv": (1, 1), "srlv": (1, 1), "srav": (1, 1),
              "addu": (1, 1), "subu": (1, 1), "and": (1, 1), "or": (1, 1), "xor": (1, 1), "nor": (1, 1),
              "slt": (1, 1), "sltu": (1, 1), "add": (1, 1), "sub": (1, 1), "addi": (1, 0), "addiu": (1, 0),
              "slti": (1, 0), "sltiu": (1, 0), "andi": (1, 0), "ori": (1, 0), "xori": (1, 0), "lui": (0, 0)}


def _alu_line_names(insn: Insn, dest: int) -> _Names:
    """The registers an ALU word's result line names: dest written, the
    expression's operands, and those _pgxp_alu shows the tracker (rs, and rt
    for a SPECIAL form); r0 is the constant."""
    ns, nt = _ALU_READS[insn.mnemonic]
    rs, rt = insn.rs, insn.rt
    return ((dest,) + (rs,) * ((ns + 1) * (rs != 0)) + (rt,) * ((nt + (insn.word < 0x04000000)) * (rt != 0)),
            1 << dest)


class _Pending(NamedTuple):
    reg: int
    stage: int          # 0: the next instruction is the delay slot; 1: the next one commits
    maybe: bool         # live flag only known at run time (ldl)


# The pending cycles charged: inline when the budget allows, else through slot 3.
_FLUSH_LINES = ("    if (cyc && !QV_CHARGE_INLINE(cyc)) {", "    QV_SPILL();", "    QV_CHARGE_KEEPING();", "    }",
                "    cyc = 0;")
_FLUSH_LINES_IN = tuple("    " + l for l in _FLUSH_LINES)


class _FirstWords(dict):
    """Block start -> the instruction there, decoded when first asked for: most
    functions only ask whether an address starts a block."""

    def __init__(self, unit: "_UnitBuilder", starts: Tuple[int, ...]):
        dict.__init__(self, dict.fromkeys(starts))
        self.unit = unit

    def get(self, start: int, default=None):
        if start not in self:
            return default
        insn = dict.__getitem__(self, start)
        if insn is None:
            insn = self[start] = self.unit.at(start)
        return insn

    def __getitem__(self, start: int) -> Insn:
        if start not in self:
            raise KeyError(start)
        return self.get(start)


class _FunctionEmitter:
    def __init__(self, unit: "_UnitBuilder", fn):
        self.u = unit
        self.fn = fn
        self.out: List[str] = []
        self.pend: Optional[_Pending] = None
        self.retired = 0
        self.fresh: Optional[int] = None  # the register of a load the retires out follow in this straight run
        self.fresh_step = False  # the first of those retires was written from it: the next step is the one between
        self.mark_fresh = False  # the byte load being written sets the fresh bits (its first retire follows it)
        self.form = _form.build_function(fn, unit.at)
        self.form_at = {b.start: b for b in self.form.blocks}
        self.block_starts = self.form.starts
        self.first_insn = _FirstWords(unit, self.block_starts)
        self.tables = dict(fn.tables)
        # Where the function may be entered besides its entry: any block start
        # in ROM (a BIOS table lists them), the resumable return addresses
        # elsewhere.
        self.resumes = self.block_starts if unit.rom else unit.resumes.get(fn.entry, ())
        self.rom = unit.rom
        self.exact = unit.exact
        self.prefix = unit.prefix
        self.datashard = (fn.entry & 0x1FFFFFFF) in unit.datashard
        self.main = self.out
        # What the text holds, noted as it is written (Emitted.loops, .switches):
        # the block being written, and jumps back to it or before it.
        self.block_at = 0
        self.loops = False
        self.jumped: Dict[int, int] = {}  # block start -> the jumps to its label written
        # The lines of the branch just written, and whether its step joined the ALU run before it
        # (emit_transfer, for emit_tight): its "if (tk) {", the "}" closing it, the jump to the warm
        # copy inside (else -1), whether the plain jump ahead where it falls through follows the "}".
        self.branch_lines: Optional[Tuple[int, int, int, bool]] = None
        self.warm_back = -1
        self.joined = False
        # (index in the main text, group) of the fetch points that join a group (QV_FETCH_IN)
        self.group_joins: List[Tuple[int, int]] = []
        self.switches = False
        self.head_at = 0
        self.uses = 0  # the _USES_* bits of what the text names: the locals and helpers wrap declares
        # The guest registers the text names: per register the times it is named (read or written),
        # and the bits of those it writes. wrap gives the most named C locals and writes back the
        # written ones; a cached text carries its own (a _Names) as it carries its uses bits.
        self.refs = [0] * 32
        self.wrote = 0
        self.holes = _NO_HOLES  # the holes a word's template being written keeps (holed)
        # (index in out, step texts, [slots known zero at its first step, slots its steps clear, the
        # groups of the fetch points among the steps, one per point, whether a step retires, the points
        # as (pc, tag word)]) of ALU runs
        self.runs: List[Tuple[int, List[str], list]] = []
        self.run_end = -1  # len(out) after the last ALU word of the current run
        # The scoreboard slots known zero where the next line goes (zero_now).
        self.zero = 0
        self.zero_out: Optional[List[str]] = None
        self.zero_len = -1
        self.fetched_line = None  # cache line whose fetch model already ran for the words that follow
        self.groups: List[List[Tuple[int, int]]] = []  # (pc, tag word) of each group's fetch points
        self.group = 0  # the group the next cached fetch point joins, 0: it opens one
        self.group_lines: List[Tuple[int, int]] = []  # (index in the main text, group) of opening points
        self.copy_group_lines: List[Tuple[int, int]] = []  # the same in the copies' text (self.segments)
        self.loop_start: Optional[int] = None  # start of the block being emitted when it branches back to itself
        self.loop_begin = 0  # index in the main text where that block's words begin
        self.loop_head = 0  # index of its line that notes the loop entered (qv_known |= ...LOOP)
        self.warm_wanted = False  # its back edge goes to the warm copy (emit_warm)
        self.templates = _PLAIN_TEMPLATES.setdefault((self.exact, self.rom), {})
        self.memory_templates = _MEMORY_TEMPLATES.setdefault((self.exact, self.rom), {})
        # The precise-slice gate at block entries: not in ROM, which the
        # interpreter's precise run cannot fetch.
        self.gated = not self.rom
        self.hooks = unit.hooks
        self.calls_after_gate: List[Tuple[int, str, Optional[int], int]] = []  # (block, target text, target, ret)
        # The direct calls' lines, bound once the unit's functions are known (_bind_calls): (index in
        # the main text, whether the index is in self.segments, the call's hook text or None for its
        # line after the return, target, return address)
        self.call_slots: List[Tuple[int, bool, Optional[str], int, int]] = []
        self.gates = 0
        self.gate_labels: Dict[int, int] = {}  # block start -> index of its label line
        self.after_syscall: List[int] = []  # blocks entered past their gate after a system call
        # Planned runs (emit_segment): their text, written after the function's
        # blocks, and per step-by-step instruction a planned run may go on at,
        # the load in flight there.
        # (a word two blocks share would be written twice, and so would the
        # label a planned run goes on at)
        self.planning = self.exact and not self.rom and all(
            a.end <= b.start for a, b in zip(self.form.blocks, self.form.blocks[1:]))
        # Planned where the time goes: a loop's blocks (a recursive function's
        # way round through its own call too), and every block of a small
        # function (a loop's callee, mostly); elsewhere the second copy would
        # cost the C compiler more than it saves.
        words = sum((b.end - b.start) >> 2 for b in self.form.blocks)
        self.planned_blocks = (frozenset(self.form.starts) if words <= PLAN_SMALL_FUNCTION
                               else _form.looping_blocks(self.form, self.tables,
                                                         recursion=words <= PLAN_RECURSIVE_FUNCTION))
        self.segments: List[str] = []
        self.page_groups: Dict[int, Tuple[int, int, int, bool, bool, bool]] = {}
        self.page_slots = 0
        self.resume_pend: Dict[Tuple[str, int], Optional[_Pending]] = {}
        # (the label after the delay slot's step a planned run that took the block's transfer goes on
        # at, and the load in flight there: emit_transfer writes it)
        self.plan_end: Optional[Tuple[str, Optional[_Pending]]] = None
        # The labels placed in the main text that a planned run may go on at (a block's, L_<pc>_g,
        # L_<pc>_f), and, while an edge copy is written to see where it goes on (cg_edges), those
        # its ways on name (None otherwise).
        self.placed: Set[str] = set()
        self.goes_on: Optional[Set[str]] = None
        # (in a planned run: its ops, the block's transfer and slot after them where it takes them;
        # and the cycles since the last charge an access's test found to fit the batch: fits_test)
        self.plan_ahead: Tuple[list, Optional[object]] = ([], None)
        self.plan_fits: Optional[int] = None
        # (a normal run's first load, entered with the selected slot as it found it: enters_selected)
        self.entry_sel = False
        self.copy = ""  # "w" while a loop block's warm copy is written: its labels are apart
        self.exit_tag = ""  # apart from the copy's, the labels of an edge copy's ways out (cg_edges)
        self.plan_exits: Dict[int, List[str]] = {}
        self.option_store = False  # the store being written is a game option's initial store
        self.nclip_site: Optional[int] = None  # the exact-NCLIP site whose MFC2 is being written
        # The forward branches and stores of the function's polling loops:
        # leaving a loop that way, or storing outside the I/O registers,
        # starts its count again.
        self.poll_exits: Set[int] = set()
        self.poll_stores: Set[int] = set()
        for b in self.form.blocks:
            insn, at = b.last.insn, b.last.pc
            if b.slot is not None and (insn.mnemonic == "j" or (insn.cls == "branch" and not insn.links)):
                loop = self.polls(transfer_target(insn, at), at)
                if loop:
                    self.poll_exits.update(loop.exits)
                    self.poll_stores.update(loop.stores)
        self.taken = self.loaded_entries()
        # The loops whose iteration leaves the timing state it found: a settled copy each (cg_settled),
        # entered at the head's back edge, leaving at a transfer's L_<pc>_k after its delay slot.
        self.settled = _settled.settled_loops(
            self.form.blocks, self.quiet, lambda t, pc: not self.polls(t, pc) and not _wait_loop_period(
                unit.at, t, pc), self.taken.__contains__) if self.planning else {}
        # (a block several loops' back edges go to enters the largest one's copy)
        self.settled_at: Dict[int, object] = {}
        for loop in sorted(self.settled.values(), key=lambda lp: len(lp.blocks)):
            for at in _settled.targets(loop):
                self.settled_at[at] = loop
        self.settled_text = {}
        self.settled_fns: List[str] = []  # (each copy runs in a function of its own, before the body)
        for h, loop in self.settled.items():
            entries = [at for at in _settled.targets(loop) if self.settled_at[at] is loop]
            if entries:
                copy, ends, helper = _settled.text(loop, entries, self.settled_alu, _settled_branch, self.body_label,
                                                   func_name(self.fn.entry, self.prefix), self.settled_reg)
                self.settled_text[h] = (copy, ends)
                self.settled_fns.extend(helper)
        self.settled_ends = {pc for _, ends in self.settled_text.values() for pc in ends}
        self.settled_placed: Set[int] = set()
        # Planned runs that take their block's transfer go on into the next block's edge copy.
        self.edges = _edges.Edges(self)

    def quiet(self, op) -> bool:
        """Nothing but the word's own work runs there: cached, no game hook, no polling store."""
        return (op.pc <= _UNCACHED_ABOVE and op.pc not in self.poll_stores
                and not (self.hooks and (op.pc & 0x1FFFFFFF) in self.hooks))

    def loaded_entries(self) -> Dict[int, Tuple[int, ...]]:
        """The blocks code goes on at while the record may hold a load whose
        delay slot is their first word (the function's entry, the word after
        each call), with the registers that word meets: there the load stays
        in flight for that word, as in the interpreter (take_text). A
        configured site there is written without a load in flight: the
        load commits at once."""
        starts = [] if self.datashard else [self.fn.entry]
        for b in self.form.blocks:
            insn = b.last.insn
            if b.slot is not None and (insn.mnemonic in _LINKS_RA or (insn.mnemonic == "jalr" and insn.rd == REG_RA)):
                starts.append((b.last.pc + 8) & 0xFFFFFFFF)
        out = {}
        for start in starts:
            first = self.first_insn.get(start)
            if first is None or start in out or (self.hooks and ((start & 0x1FFFFFFF) in self.hooks
                                                                 or ((start + 4) & 0x1FFFFFFF) in self.hooks)):
                continue
            regs = _meets(first)
            if regs:
                out[start] = regs
        return out

    def take_text(self, start: int) -> str:
        """Where code goes on at block start with the record as whoever ran
        before left it: a load in flight commits at once, unless its delay
        slot is that block's first word and the word meets its register;
        qv_take then names the register, and the block's first word runs
        with the load in flight (emit_taken)."""
        regs = self.taken.get(start)
        if not regs:
            return "qv_commit_record(cpu);"
        return ("qv_take = qv_load_meets(cpu, 0x%08Xu); if (!qv_take) qv_commit_record(cpu);"
                % sum(1 << r for r in regs))

    def emit_taken(self, blk, before, group: int, emit_word, after) -> None:
        """The block's first word once more per register take_text may
        name, with that load in flight (its delay slot), from the state
        before the word (before: pend, retired, fresh, fetched line, group,
        fresh step); written after the function's blocks (into
        self.segments). after: the state the plain word leaves, where the
        copy goes on at L_<pc>_a with the load landed; None when the copy
        writes the block's end itself."""
        pc = blk.start
        regs = self.taken[pc]
        saved = (self.out, self.pend, self.retired, self.fresh, self.fetched_line, self.group, self.loop_start,
                 self.warm_wanted, self.run_end, self.fresh_step)
        self.loop_start = None  # (a copy's back edge takes the cold block)
        out = self.out = self.segments
        out.extend(("L_%08X_d:;" % pc,
                    "    ldv = cpu->load_delay_value; ldl = 1; cpu->load_delay_reg = 0; cpu->load_delay_pending = 0;",
                    "    t = qv_take; qv_take = 0;"))
        out.extend("    if (t == %du) goto L_%08X_d%d;" % (r, pc, r) for r in regs[1:])  # (the first copy follows)
        for r in regs:
            if r != regs[0]:
                out.append("L_%08X_d%d:;" % (pc, r))
            self.pend = _Pending(r, 0, False)
            _, self.retired, self.fresh, self.fetched_line, self.group, self.fresh_step = before
            if group:  # the plain word's fetch point: its group's line, written whole with the main text's
                self.copy_group_lines.append((len(out), group))
                out.append("")
                self.fetched_line = pc >> 4
                self.group = group
            emit_word()
            if after is not None:
                p = self.pend
                if p is not None and p.reg == r and p.stage == 1:
                    self.commit_pending()
                if (self.pend, self.retired, self.fresh, self.fetched_line) != after[:4]:
                    raise _edges.InFlightMismatch("the copy of 0x%08X with $%d in flight leaves another state" % (pc, r))
                self.w("goto L_%08X_a;" % pc)
        (self.out, self.pend, self.retired, self.fresh, self.fetched_line, self.group, self.loop_start,
         self.warm_wanted, self.run_end, self.fresh_step) = saved

    def state(self):
        return (self.pend, self.retired, self.fresh, self.fetched_line, self.group, self.fresh_step)

    def opened_group(self, count: int, pc: int) -> int:
        """The fetch group the word at pc opened, the groups being count before it; else 0."""
        if len(self.groups) > count and self.groups[count][0][0] == pc:
            return count + 1
        return 0

    # ---- small emitters ----

    def w(self, line: str) -> None:
        self.out.append("    " + line)

    def g(self, r: int) -> str:
        """r's value where the text names it once (r0: the constant)."""
        if r:
            self.refs[r] += 1
        return _GPR[r]

    def gn(self, r: int, times: int) -> str:
        """r's value where the text names it `times` times."""
        if r:
            self.refs[r] += times
        return _GPR[r]

    def q(self, r: int) -> str:
        """r's local where the text reads it once."""
        self.refs[r] += 1
        return _QR[r]

    def qw(self, r: int) -> str:
        """r's local where the text writes it (`qrN = `)."""
        self.refs[r] += 1
        self.wrote |= 1 << r
        return _QR[r]

    def named(self, names: "_Names") -> None:
        """A cached text is written: the registers it names join the record."""
        regs, wrote = names
        refs = self.refs
        for r in regs:
            refs[r] += 1
        self.wrote |= wrote

    def alu_expr(self, insn: Insn) -> str:
        """The ALU word's result expression (_ALU_EXPR)."""
        m, rs, rt = insn.mnemonic, insn.rs, insn.rt
        ns, nt = _ALU_READS[m]
        if ns and rs:
            self.refs[rs] += ns
        if nt and rt:
            self.refs[rt] += nt
        return _ALU_EXPR[m](_GPR[rs], _GPR[rt], insn)

    def pgxp_alu(self, insn: Insn, expr: str) -> str:
        """expr shown to the precision tracker as insn's result (_pgxp_alu: rs, and rt for a SPECIAL form)."""
        self.g(insn.rs)
        if insn.word < 0x04000000:
            self.g(insn.rt)
        return _pgxp_alu(insn, expr)

    def branch_line(self, insn: Insn) -> str:
        line, names = _branch_line(insn)
        self.named(names)
        return line

    def set_reg(self, r: int, expr: str) -> None:
        if r:  # (a register result writes no slot)
            self.wn("%s = %s;" % (self.qw(r), expr))

    def wc(self, line: str) -> None:
        """A line that calls out: the register locals go back to the record around it."""
        self.out.extend(("    QV_SPILL();", "    " + line, "    QV_RELOAD();"))

    def holed(self, *parts):
        """A line where the word's pc, its offset or its comment's disassembly
        stands ((hole, its text) among the text of parts): the line, or while
        a word's template is written (plain_template), its parts with the
        holes the template keeps left open."""
        keep = self.holes
        if not keep:
            return "".join([p if p.__class__ is str else p[1] for p in parts])
        return tuple([p if p.__class__ is str else (p[0] if p[0] in keep else p[1]) for p in parts])

    def wh(self, *parts) -> None:
        """holed's line, indented."""
        self.out.append(self.holed("    ", *parts))

    def wch(self, *parts) -> None:
        """holed's line, calling out (wc)."""
        self.out.extend(("    QV_SPILL();", self.holed("    ", *parts), "    QV_RELOAD();"))

    def flush(self) -> None:
        self.out.extend(_FLUSH_LINES)
        self.uses |= _USES_CLOCK

    def zero_now(self) -> int:
        """The scoreboard slots known zero where the next line goes (bit n:
        register n's): those the steps written since cleared. A slot becomes
        non-zero only by a retire's or a load's latency or in the runtime
        (a call-out), and a step only counts the selected slot down, so the
        knowledge holds across the words zero_keep follows (steps, ALU
        results, the load-delay pair, cached fetch points, the second
        retire); any other line written since (a load, a store's access, a
        call-out, a label or anything else that may be jumped to) ends it,
        which also makes every join start from nothing known."""
        return self.zero if self.out is self.zero_out and len(self.out) == self.zero_len else 0

    def zero_keep(self, zero: int) -> None:
        """zero (see zero_now) holds where the next line goes."""
        self.zero, self.zero_out, self.zero_len = zero, self.out, len(self.out)

    def wn(self, line: str) -> None:
        """A line that writes no scoreboard slot: what was known zero before it holds after it."""
        zero = self.zero_now()
        self.out.append("    " + line)
        self.zero_keep(zero)

    def after_callback(self) -> None:
        self.cool()

    def recount(self) -> None:
        """A wait settled inline (it may take from the selected latency slot):
        the retires after it count from none again, and none is written from a
        load's known state."""
        self.retired = 0
        self.fresh = None
        self.fresh_step = False

    def cool(self) -> None:
        """A load or a call-out: the retires after it count from none again."""
        self.retired = 0
        self.fresh = None
        self.fresh_step = False
        self.out.append(_COOL_LINE)

    def fetch(self, pc: int) -> None:
        """The instruction-cache fetch model before the instruction at pc, where
        it can charge: once per cache line entered (a miss fills the line from
        the missed word to its end, so the words after it hit), again after
        anything that may change the cache (stores, calls, interrupt checks),
        and at every uncached word."""
        if not self.exact:
            return
        line = pc >> 4
        if pc <= _UNCACHED_ABOVE and self.fetched_line == line:
            return
        # One line: the charge (the locals go back only around slot 3), then the
        # fetch model, which reads no guest register. A cached word tests its
        # tag and the model's switch first: a hit, or the model off, would
        # charge nothing.
        #
        # The cached fetch points that follow one another with nothing in
        # between that may change the cache form a group: the first tests
        # every line of the group at once, and while no call-out or fetch has
        # run since (qv_h still holds the group's bit) the others, and the
        # first again when control comes back (a loop), do nothing.
        if pc > _UNCACHED_ABOVE:
            self.w("QV_FETCH(0x%08Xu);" % pc)
            self.uses |= _USES_FETCH
            self.fetched_line = None
            return
        tag = (pc >> 2) & 0x3FF
        group = self.group
        out = self.out
        # (a cached point writes no slot: a miss charges the clock and fills the line, its stall only
        # zeroes the selected slot)
        zero = self.zero_now()
        if self.fetched_line is None or not group:
            groups = self.groups
            groups.append([(pc, tag)])
            group = self.group = len(groups)
            # (the line is written whole once the group's points are known, wrap)
            if out is self.main:
                self.group_lines.append((len(out), group))
            elif out is self.segments:  # a copy of a word (emit_taken)
                self.copy_group_lines.append((len(out), group))
            else:
                raise AssertionError("a fetch group opened at 0x%08X outside the function's text" % pc)
            out.append("")
        else:
            if (pc, tag) not in self.groups[group - 1]:  # (a copy of a word, emit_taken, passes the point again)
                self.groups[group - 1].append((pc, tag))
            line_text = "    QV_FETCH_IN(%d, 0x%08Xu, %du);" % (group, pc, tag)
            if out is self.main:
                self.group_joins.append((len(out), group))
            if out is self.main and self.run_end == len(out) and self.runs:
                # Inside an ALU run: the run's steps go first, this point among
                # them; the run charged at once also needs the group known to hit.
                self.runs[-1][1].append(line_text)
                self.runs[-1][2][2].append(group)
                self.runs[-1][2][4].append((pc, tag))
            else:
                out.append(line_text)
        self.fetched_line = line
        self.zero_keep(zero)

    # ---- load delay ----

    def commit_pending(self) -> None:
        p = self.pend
        if p is None:
            return
        if p.maybe:
            self.wn("if (ldl) %s = ldv;" % self.qw(p.reg))
        else:
            self.wn("%s = ldv;" % self.qw(p.reg))
        self.wn("ldl = 0;")
        self.pend = None

    def materialize(self) -> None:
        """Hands a load in flight to the record, where the interpreter keeps it."""
        p = self.pend
        if p is None:
            return
        cond = "if (ldl) " if p.maybe else ""
        self.w("%s{ cpu->load_delay_reg = %du; cpu->load_delay_value = ldv; cpu->load_delay_pending = %du; }"
               % (cond, p.reg, p.stage))

    def exit_to(self, expr: str, check: bool = True, returns: bool = False) -> None:
        self.materialize()
        self.flush()
        if returns and self.datashard:
            self.wc("psx_datashard_ret(cpu);")
        self.w("cpu->pc = %s;" % expr)
        if check:
            self.check("cpu->pc", None)
        self.w("QV_BACK();")
        self.wc("return;")

    def check(self, resume: str, stay: Optional[str], spin: int = 0, poll: Optional[_PollLoop] = None) -> None:
        """An interrupt check: slot 2 only when an unmasked line is pending or
        the gate asks for every check; stay: the PC execution goes on at, else
        none (an exit follows). spin: the cycles of one iteration of a loop
        that waits (see _wait_loop_period); a check settled inline then lets
        slot 68 take the iterations up to the next device service at once.
        poll: the back edge of a loop that polls (see _poll_loop); a check
        settled inline hands slot 68 the iteration's number, counted from
        the loop's entry (qv_poll, back to 0 when the loop is left or a check
        reaches slot 2), so it can compare one iteration with the next, and
        the loop's counter, which slot 68 moves over the iterations it skips."""
        self.fetched_line = None
        self.w("if (QV_CI_NEEDED()) {")
        self.uses |= _USES_CHECK
        if poll:
            self.w("    qv_poll = 0;")
            self.uses |= _USES_POLL
        self.wc("QV_CHECK(%s);" % resume)
        if stay is not None:
            self.wc("if (cpu->pc != %s && cpu->pc != 0) return;" % stay)
        if spin:
            self.w("} else QV_SPIN(%du);" % spin)
        elif poll and poll.counter:
            self.w("} else QV_POLL_COUNTED(%d);" % poll.counter)
        elif poll:
            self.w("} else QV_POLL();")
        else:
            self.w("}")

    def polls(self, target: int, pc: int) -> Optional[_PollLoop]:
        """The polling loop of the function the branch at pc closes (a check
        settled inline at its back edge calls slot 68), else None."""
        if target > pc or target not in self.first_insn or _wait_loop_period(self.u.at, target, pc):
            return None
        return _poll_loop(self.u.at, target, pc)

    def side_exit(self, pc: int) -> None:
        self.materialize()
        self.wh("QV_SIDE_EXIT(0x", (_HOLE_PC, "%08X" % pc), "u);")
        self.w("return;")
        self.uses |= _USES_CLOCK

    # ---- cycles ----

    def step(self, insn: Insn, clear: bool = True) -> None:
        if not self.exact:
            self.out.append("    cyc += 1;")
            return
        # One entry for the step and its clears: step output never lands in a
        # body that is re-indented afterwards. A slot known zero is not
        # cleared again.
        zero = self.zero_now()
        if clear:
            mask = clear_mask(insn)
            text = _step_text(insn) if not zero & mask else _step_known(mask, zero)
            zero |= mask
        else:
            text = _STEP_LINE
        self.out.append(self.fresh_step_text(text) if self.fresh_step else text)
        if self.retired < 2:
            if not self.retired:
                zero = 0  # the first retire fills its target's slot
            self.retire()
        self.zero_keep(zero)

    def fresh_step_text(self, text: str) -> str:
        """The step text of the step after a fresh load's first retire: where
        the second follows it (QV_STEP_FRESH), the step only takes one from
        the slot the first filled."""
        self.fresh_step = False
        if self.retired == 1 and self.fresh is not None:
            return _FRESH_STEP_LINES[self.fresh] + text[len(_STEP_LINE):]
        return text

    def retire(self) -> None:
        # The first retire after a load moves its latency to the target's
        # slot; the second is no no-op either: it retires the no-register
        # target, leaving read_fudge 32 and read_absorb[32] = the last load's
        # latency, as the interpreter's record shows at the next exit. Only
        # from then on does a retire rewrite the same bytes (read_absorb[32]
        # is stepped only when the selector holds bit 5, which no retire sets).
        if self.retired >= 2:
            return
        self.out.append(self.retire_line())

    def retire_line(self) -> str:
        """The next retire's text; one retire fewer is out after it."""
        fresh = self.fresh
        if fresh is None:
            line = _RETIRE_LINES[self.retired]
            if not self.retired:
                self.uses |= _USES_RETIRE
        else:
            self.uses |= _USES_RETIRE
            line = _FRESH_RETIRE_LINES[fresh][self.retired]
            self.fresh_step = not self.retired  # (the step after the first is the one between the two)
        self.retired += 1
        if self.retired == 2:
            self.fresh = None
        return line

    # ---- instruction context (commit / flip / drop), like the interpreter ----

    def context(self, insn: Insn) -> Optional[str]:
        """Load-delay bookkeeping before insn executes; returns the delayed-write kind."""
        p = self.pend
        if p is not None:
            if p.stage == 1:
                self.commit_pending()
            else:
                self.pend = _Pending(p.reg, 1, p.maybe)
        effect = _WRITE_EFFECT.get(insn.word)
        if effect is None:
            kind = _is_delayed_write(insn)
            effect = _remember(_WRITE_EFFECT, insn.word,
                               (kind, 0, None) if kind is not None else (None,) + _plain_destination(insn))
        kind, dest, ovf = effect
        if kind is not None:
            return kind
        if self.pend is not None and dest and dest == self.pend.reg:
            if ovf is None:
                self.wn("ldl = 0;")
                self.pend = None
            else:
                self.wn("if (!(%s)) ldl = 0;" % self.overflow_expr(insn, ovf))
                p = self.pend
                self.pend = _Pending(p.reg, p.stage, True)
        return None

    def overflow_expr(self, insn: Insn, kind: str) -> str:
        """(a names rs three times, b rt twice)"""
        a = self.g(insn.rs)
        self.g(insn.rs), self.g(insn.rs)
        if kind == "addi":
            b = "0x%08Xu" % (insn.imm & 0xFFFFFFFF)
            return "((~(%s ^ %s) & (%s ^ (uint32_t)(%s + %s))) >> 31)" % (a, b, a, a, b)
        b = self.g(insn.rt)
        self.g(insn.rt)
        if kind == "add":
            return "((~(%s ^ %s) & (%s ^ (uint32_t)(%s + %s))) >> 31)" % (a, b, a, a, b)
        return "(((%s ^ %s) & (%s ^ (uint32_t)(%s - %s))) >> 31)" % (a, b, a, a, b)

    def delayed_result(self, insn: Insn, value_expr: str, kind: str) -> None:
        """Writes the result of a delayed-write instruction as the interpreter does.
        value_expr needs no hand-over of the registers: it is the value read
        (t, or an LWL/LWR merge with it), a COP0 register, or a GTE register's
        read, whose call-out touches neither the guest registers nor the clock."""
        old = self.pend
        self.w("t = %s;" % value_expr)
        if kind == "cop2":
            # Only a usable COP2 delays the move; otherwise it writes at once
            # and a load in flight (due at the next instruction) lands now.
            keep = ""
            if old is not None and old.reg != insn.rt:
                keep = "if (ldl) %s = ldv; " % self.qw(old.reg)
            land = "if (ldl) %s = ldv; " % self.qw(old.reg) if old is not None else ""
            self.w("if (cpu->cop0[%d] & 0x%08Xu) { %sldv = t; ldl = 1; } else { %s = t; %sldl = 0; }"
                   % (_SR, _SR_COP2_USABLE, keep, self.qw(insn.rt), land))
            self.pend = _Pending(insn.rt, 0, True)
            return
        if old is not None and old.reg != insn.rt:
            self.commit_pending()
        self.w("ldv = t; ldl = 1;")
        self.pend = _Pending(insn.rt, 0, False)

    def reg_value_now(self, r: int) -> str:
        """Value of r an LWL/LWR merges with: the load in flight to it, if any."""
        p = self.pend
        if p is not None and p.reg == r:
            return "(ldl ? ldv : %s)" % self.q(r)
        return self.g(r)

    # ---- emission of one instruction ----

    def misaligned_mask(self, insn: Insn) -> int:
        m = insn.mnemonic
        if m in ("lh", "lhu", "sh"):
            return 1
        if m in ("lw", "sw"):
            return 3
        return 0

    def emit_misaligned_check(self, insn: Insn, pc: int, base_expr: str, exit_pc: int) -> None:
        mask = self.misaligned_mask(insn)
        if not mask:
            return
        if self.u.rom:
            return  # rom code reports through the hook at the access itself
        test = ("if ((uint32_t)(%s + 0x" % base_expr, (_HOLE_OFFSET, "%08X" % (insn.imm & 0xFFFFFFFF)), "u) & %du) {" % mask)
        if self.pend is None:  # side_exit's lines, nothing in flight to hand over
            self.out.extend((self.holed("    ", *test),
                             self.holed("        QV_SIDE_EXIT(0x", (_HOLE_PC, "%08X" % exit_pc), "u);"),
                             "        return;", "    }"))
            self.uses |= _USES_CLOCK
            return
        self.wh(*test)
        saved = self.out
        self.out = []
        self.side_exit(exit_pc)
        body = self.out
        self.out = saved
        self.out.extend([("    " + l) if l.__class__ is str else ("    ",) + l for l in body])
        self.w("}")

    def emit_plain(self, insn: Insn, pc: int, in_slot: bool, checked: bool) -> None:
        """Any instruction that is not a transfer. checked: misalignment already tested."""
        if self.hooks and (pc & 0x1FFFFFFF) in self.hooks:
            self.emit_hooked(insn, pc, in_slot, checked, self.hooks[pc & 0x1FFFFFFF])
            return
        if self.u.option_stores and insn.mnemonic in _OPTION_STORE_MASKS and (pc & 0x1FFFFFFF) in self.u.option_stores:
            self.emit_option_store(insn, pc, in_slot, checked)
            return
        exact = self.exact
        if exact and (pc > _UNCACHED_ABOVE or self.fetched_line != pc >> 4):
            self.fetch(pc)
        c = insn.cls
        quiet = self.pend is None
        if (c in _PLAIN_ALU and not (self.rom and insn.mnemonic in _OVERFLOW_ALU)
                and (self.pend is None or ((not exact or self.retired < 2)
                                           and self.alu_after_load(insn, checked, in_slot)))):
            # ALU results are not delayed, so after the load-delay bookkeeping
            # the text is a function of the word alone. (A load in flight
            # leaves fewer than two retires out: no run to join then.)
            text = _ALU_TEXT.get(insn.word)
            if text is None:
                text = _alu_text(insn)
            out = self.out
            zero = self.zero_now()
            out.append("    /* %08X: %s */" % (pc, text[0]))
            in_run = False
            if not exact:
                out.append("    cyc += 1;")
                if text[2]:
                    out.append(text[2])
                    self.named(text[4])
                return
            mask = text[3]
            step = text[1] if not zero & mask else _step_known(mask, zero)
            before = zero
            zero |= mask
            retiring = self.retired < 2
            if retiring:
                # retire(), which writes this while retired < 2; once two retires ran since the last
                # load or call-out (QV_KNOWN_WARM) it changes nothing, so the step still joins a run
                if not self.retired:
                    zero = 0  # the first retire fills its target's slot
                step = (self.fresh_step_text(step) if self.fresh_step else step) + "\n" + self.retire_line()
            if out is not self.main or (retiring and not quiet):
                out.append(step)
            elif self.run_end == len(out) - 1:
                self.runs[-1][1].append(step)  # joins the run before: only ALU lines since
                self.runs[-1][2][1] |= mask
                self.runs[-1][2][3] |= retiring
                in_run = True
            else:
                self.runs.append((len(out), [step], [before, mask, [], retiring, []]))
                out.append(step)
                in_run = True
            if text[2]:
                out.append(text[2])
                self.named(text[4])
            if in_run:
                self.run_end = len(out)
            self.zero_keep(zero)
            return
        out = self.out
        if c in _TEMPLATED and out is self.main:
            # A load other than lwc2 retires nothing before its timed read, which
            # leaves none out: with exact cycles its text and state do not
            # depend on the retires out (a byte load's on whether it sets the
            # fresh bits).
            load = c == "load" and insn.word < _LWC2_WORDS and exact
            # (and the slots its step would clear known zero: those it does not clear again)
            zero = self.zero_now()
            key = ((insn.word, self.pend, 0, checked, in_slot, None, self.mark_fresh, 0) if load else
                   (insn.word, self.pend, self.retired, checked, in_slot, self.fresh, self.fresh_step,
                    zero & clear_mask(insn) if exact else 0))
            tpl = self.templates.get(key)
            if not tpl:  # (False: an ALU word after a load, seen once before)
                if c in _MEMORY:
                    # One text for every offset, with holes where the pc, the
                    # offset and the comment's disassembly go: the word's own
                    # text is its offset and comment filled in, the pieces
                    # between the pc's holes.
                    mkey = (insn.word >> 16,) + key[1:]
                    parts, pend, retired, clears, fresh, fresh_step, after, uses, names = (
                        self.memory_templates.get(mkey) or self.plain_template(
                            decode((insn.word & 0xFFFF0000) | _TEMPLATE_IMM), mkey, self.memory_templates))
                    tpl = _remember(self.templates, key, (
                        _fill_template(parts, "%08X" % (insn.imm & 0xFFFFFFFF), _memory_dis(insn)), pend, retired,
                        clears, fresh, fresh_step, after, uses, names))
                else:
                    tpl = self.plain_template(insn, key, self.templates)
            pieces, self.pend, self.retired, clears, self.fresh, self.fresh_step, after, uses, names = tpl
            self.uses |= uses
            self.named(names)
            out.append(("%08X" % pc).join(pieces) if len(pieces) > 1 else pieces[0])
            self.zero_keep(((zero if after & _ZERO_IN else 0) | after) & ~_ZERO_IN)
            if pc in self.poll_stores:
                self.poll_store_io()
            if clears:
                self.fetched_line = None if clears is True else clears
            return
        self.emit_plain_body(insn, pc, in_slot, checked)

    def emit_hooked(self, insn: Insn, pc: int, in_slot: bool, checked: bool, hooks) -> None:
        """An instruction at configured game sites, with their hooks as the
        interpreter applies them (runtime/execution/site_hooks.h): the sprite
        tag, then the draw-distance clamp of the register read, the
        instruction, the register put back, the streamer's hook on the result."""
        if self.pend is not None:
            raise _Refuse("configured-site", "configured site 0x%08X runs with a load in flight" % pc)
        tag, clamp, bg2d, x_bound, nclip = hooks
        if tag:
            self.emit_sprite_tag(pc)
        dest = alu_destination(insn)
        if clamp is not None and clamp[0] != insn.word:
            clamp = None  # another word there: the site is not hooked
        if x_bound != insn.word or not dest or not (
                insn.mnemonic == "lui" or (insn.mnemonic in ("addiu", "ori") and insn.rs == 0)):
            x_bound = None  # another word, or no screen edge the interpreter would bound
        if bg2d is not None and (not dest or (bg2d == _BG2D_CAP and insn.mnemonic not in ("slti", "sltiu"))):
            bg2d = None  # only a result an ALU instruction writes, and the cap's comparison
        if self.exact and (pc > _UNCACHED_ABOVE or self.fetched_line != pc >> 4):
            self.fetch(pc)
        if clamp is not None:
            r = clamp[1]
            self.w("qv_kept = 0; qv_keep = %s;" % self.q(r))
            self.uses |= _USES_CLAMP
            self.w("if (*(const int32_t *)qv_cb[PSX_SLOT_DRAW_DISTANCE_LIVE]) {")
            self.w("    const PsxCgDrawDistanceSite *qv_site = ((psx_cg_draw_distance_find_fn)"
                   "qv_cb[PSX_SLOT_DRAW_DISTANCE_FIND])(0x%08Xu, 0x%08Xu);" % (pc, insn.word))
            self.w("    if (qv_site && (int32_t)%s > qv_site->max) { %s = (uint32_t)qv_site->max; qv_kept = 1; }"
                   % (self.q(r), self.qw(r)))
            self.w("}")
        if bg2d == _BG2D_CAP:
            self.w("qv_operand = %s;" % self.g(insn.rs))
            self.uses |= _USES_CAP
        if nclip and insn.mnemonic == "mfc2" and insn.rd == _MAC0:
            self.nclip_site = pc
        try:
            self.emit_plain_body(insn, pc, in_slot, checked)
        finally:
            self.nclip_site = None
        if x_bound is not None:
            # The game's screen edge as the widescreen engine bounds it.
            self.flush()
            if insn.mnemonic == "lui":
                call = "((psx_cg_ws_value_fn)qv_cb[PSX_SLOT_WS_PLAYER_X_BOUND])((int32_t)0x%08Xu)" % (insn.uimm << 16)
            else:
                imm = insn.uimm if insn.mnemonic == "ori" else insn.imm
                call = "((psx_cg_ws_value_fn)qv_cb[PSX_SLOT_WS_SCREEN_X_BOUND])(%d)" % imm
            self.wc("t = (uint32_t)%s;" % call)
            self.set_reg(dest, "t")
            self.after_callback()
        if clamp is not None and clamp[1] != dest:
            self.w("if (qv_kept) %s = qv_keep;" % self.qw(clamp[1]))
        if bg2d is not None:
            self.flush()
            slot = _BG2D_SLOTS[bg2d]
            if bg2d == _BG2D_CAP:
                call = "((psx_cg_ws_value2_fn)qv_cb[%s])((int32_t)qv_operand, %d)" % (slot, insn.imm)
            elif bg2d == 1:
                mask = insn.uimm if insn.mnemonic == "andi" else -1
                call = "((psx_cg_ws_value2_fn)qv_cb[%s])((int32_t)%s, %d)" % (slot, self.q(dest), mask)
            else:
                call = "((psx_cg_ws_value_fn)qv_cb[%s])((int32_t)%s)" % (slot, self.q(dest))
            self.wc("t = (uint32_t)%s;" % call)
            self.set_reg(dest, "t")
            self.after_callback()

    def emit_option_store(self, insn: Insn, pc: int, in_slot: bool, checked: bool) -> None:
        """A game option's initial store: written out on its own (no template),
        emit_store asking for the saved value."""
        if self.exact and (pc > _UNCACHED_ABOVE or self.fetched_line != pc >> 4):
            self.fetch(pc)
        self.option_store = True
        try:
            self.emit_plain_body(insn, pc, in_slot, checked)
        finally:
            self.option_store = False

    def emit_sprite_tag(self, pc: int) -> None:
        if self.pend is not None:
            raise _Refuse("configured-site", "configured site 0x%08X runs with a load in flight" % pc)
        self.flush()
        self.wc("((psx_cg_cpu_hook_fn)qv_cb[PSX_SLOT_WS_SPRITE_TAG])(cpu);")
        self.after_callback()
        self.fetched_line = None

    def alu_after_load(self, insn: Insn, checked: bool, in_slot: bool) -> bool:
        """The first time an ALU word comes with this load in flight and these
        retires out: its load-delay bookkeeping, True (the word's own text
        follows). Else False: its template is made, or used."""
        key = (insn.word, self.pend, self.retired, checked, in_slot, self.fresh, self.fresh_step,
               self.zero_now() & clear_mask(insn))
        if key in self.templates:
            return False
        _remember(self.templates, key, False)
        self.context(insn)
        return True

    def plain_template(self, insn: Insn, key, templates: Dict):
        """(text, pend, retired, whether the fetch model must run again, fresh,
        fresh step, the slots known zero after it, the uses bits, the
        registers named) the body of insn writes in the state of key, written
        once with holes where the word's pc stands (holed). In templates of
        memory words the text is its parts with the holes of the pc, the
        offset and the comment's disassembly (_template_parts); elsewhere the
        pieces between the pc's holes. The slots known zero before it are
        key's last part (of those its step clears, the only ones its text
        depends on); after it, _ZERO_IN among them says those known before
        it still are."""
        saved, fetched, uses, refs, wrote = self.out, self.fetched_line, self.uses, self.refs, self.wrote
        memory = templates is self.memory_templates
        self.out = self.main = []
        self.uses = 0
        self.refs, self.wrote = [0] * 32, 0
        self.holes = _MEMORY_HOLES if memory else _PLAIN_HOLES
        self.fetched_line = _TEMPLATE_FETCHED
        self.zero_keep(key[7] | _ZERO_IN)
        try:
            self.emit_plain_body(insn, _TEMPLATE_PC, key[4], key[3])
            text = _template_parts(self.out)
            if not memory:
                text = text[0::2]  # (the pieces between the pc's holes, its only ones)
            ends = self.fetched_line
            tpl = (text, self.pend, self.retired, True if ends is None else (ends is _AFTER_STORE and ends),
                   self.fresh, self.fresh_step, self.zero_now(), self.uses,
                   (tuple(r for r, n in enumerate(self.refs) for _ in range(n)), self.wrote))
        finally:
            self.out = self.main = saved
            self.holes = _NO_HOLES
            self.uses |= uses
            self.refs, self.wrote = refs, wrote
            self.pend, self.retired, self.fresh = key[1], key[2], key[5]
            self.fresh_step = False if key[5] is None else key[6]
            self.fetched_line = fetched
        return _remember(templates, key, tpl)

    def emit_plain_body(self, insn: Insn, pc: int, in_slot: bool, checked: bool) -> None:
        """emit_plain after the fetch model, for a word the ALU path above does not take."""
        c = insn.cls
        if not checked and c in ("load", "store") and self.misaligned_mask(insn) and not self.u.rom:
            self.emit_misaligned_check(insn, pc, self.g(insn.rs) if self.pend is None or self.pend.stage == 0
                                       or self.pend.reg != insn.rs else "(ldl ? ldv : %s)" % self.q(insn.rs),
                                       pc)
        kind = self.context(insn)
        zero = self.zero_now()  # (wn's)
        self.wh("/* ", (_HOLE_PC, "%08X" % pc), ": ", (_HOLE_DIS, _dis(insn, pc)), " */")
        self.zero_keep(zero)
        c = insn.cls
        m = insn.mnemonic
        if c == "load" and m != "lwc2":
            self.emit_load(insn, pc, kind)
        elif m == "lwc2" or m == "swc2":
            self.emit_cop2_memory(insn, pc)
        elif c == "store":
            self.emit_store(insn, pc)
        elif c in ("alu", "shift"):
            self.step(insn)
            self.emit_alu(insn, pc)
        elif c == "muldiv":
            self.step(insn)
            self.emit_muldiv(insn)
        elif c == "cop0":
            self.step(insn)
            self.emit_cop0(insn, pc, kind)
        elif c == "rfe":
            self.step(insn)
            self.w("t = cpu->cop0[%d]; cpu->cop0[%d] = (t & ~0xFu) | ((t >> 2) & 0xFu);" % (_SR, _SR))
            self.flush()
            self.wc("((psx_cg_rfe_mark_fn)qv_cb[PSX_SLOT_RFE_MARK_ESCAPE])();")
            self.after_callback()
        elif c == "cop2":
            self.step(insn)
            self.emit_cop2(insn, kind)
        elif c == "syscall":
            self.step(insn)
            self.materialize()
            self.pend = None
            self.flush()
            self.wh("cpu->pc = 0x", (_HOLE_PC, "%08X" % pc), "u;")
            self.wc("((psx_cg_syscall_fn)qv_cb[PSX_SLOT_SYSCALL])(cpu);")
            self.after_callback()
            self.wc("if (cpu->pc != 0) return;")
            self.wc("qv_commit_record(cpu);")
            self.fetched_line = None
        elif c == "break":
            self.step(insn)
            self.materialize()
            self.flush()
            self.wch("if (((psx_cg_game_break_fn)qv_cb[PSX_SLOT_GAME_BREAK])(cpu, 0x%05Xu, 0x" % ((insn.word >> 6) & 0xFFFFF),
                     (_HOLE_PC, "%08X" % pc), "u, %d)) cpu->pc = 0x%08Xu;" % (1 if in_slot else 0, _BREAK_VECTOR))
            self.wc("return;")
            self.pend = None
        elif c == "noop":
            self.step(insn)
        else:
            raise _Refuse("unknown-opcode", "%s at 0x%08X" % (insn.reason or "unknown", pc))

    def emit_alu(self, insn: Insn, pc: int) -> None:
        m = insn.mnemonic
        if m in ("add", "sub", "addi"):
            dest = insn.rd if m != "addi" else insn.rt
            if self.u.rom:
                self.uses |= _USES_CLOCK
                self.wch("if (%s) { QV_FLUSH(); cpu->pc = 0x" % self.overflow_expr(insn, m), (_HOLE_PC, "%08X" % pc),
                         "u; qv_trap_overflow(cpu); }")
            if dest:  # the interpreter wraps instead of trapping
                self.set_reg(dest, self.pgxp_alu(insn, self.alu_expr(insn)))
            return
        dest = insn.rd if insn.opcode == 0 else insn.rt
        if dest:
            self.set_reg(dest, self.pgxp_alu(insn, self.alu_expr(insn)))

    def emit_muldiv(self, insn: Insn) -> None:
        m = insn.mnemonic
        rs, rt = insn.rs, insn.rt
        if m in ("mfhi", "mflo"):
            self.flush()
            if self.u.exact:
                self.w("QV_MULDIV_STALL();")
                self.recount()
            if insn.rd:
                self.w("t = %s;" % ("cpu->hi" if m == "mfhi" else "cpu->lo"))
                self.w("QV_PG_ALU(0x%08Xu, %s, %s);" % (insn.word, self.g(rs), self.g(rt)))
                self.set_reg(insn.rd, "t")
            return
        if m in ("mthi", "mtlo"):
            self.w("cpu->%s = t = %s;" % (m[2:], self.g(rs)))
            self.w("QV_PG_ALU(0x%08Xu, t, %s);" % (insn.word, self.g(rt)))
            return
        # (a names rs, b rt: three and two times for a multiply, twice each for a divide)
        mult = m in ("mult", "multu")
        a, b = self.gn(rs, 3 if mult else 2), self.gn(rt, 2)
        if mult:
            if m == "mult":
                self.w("{ uint64_t p = (uint64_t)((int64_t)(int32_t)%s * (int64_t)(int32_t)%s);" % (a, b))
            else:
                self.w("{ uint64_t p = (uint64_t)%s * (uint64_t)%s;" % (a, b))
            self.w("  t = %s; cpu->lo = (uint32_t)p; cpu->hi = (uint32_t)(p >> 32); }" % a)
            lat = "QV_MULT_LAT_S(t)" if m == "mult" else "QV_MULT_LAT_U(t)"
        else:
            self.emit_divide(m, a, b)
            lat = "%du" % _DIV_LATENCY
        self.w("QV_PG_MULDIV(0x%08Xu, %s, %s);" % (insn.word, a, b))
        self.flush()
        if self.u.exact:
            self.w("QV_MULDIV_SET(%s);" % lat)
            self.recount()

    def emit_divide(self, m: str, a: str, b: str) -> None:
        """DIV/DIVU of a by b into LO and HI, the interpreter's results for a zero divisor and overflow."""
        self.w("{ uint32_t n = %s, d = %s;" % (a, b))
        if m == "div":
            self.w("  if (d == 0) { cpu->lo = (int32_t)n >= 0 ? 0xFFFFFFFFu : 1u; cpu->hi = n; }")
            self.w("  else if (n == 0x80000000u && d == 0xFFFFFFFFu) { cpu->lo = 0x80000000u; cpu->hi = 0; }")
            self.w("  else { cpu->lo = (uint32_t)((int32_t)n / (int32_t)d);"
                   " cpu->hi = (uint32_t)((int32_t)n % (int32_t)d); } }")
        else:
            self.w("  if (d == 0) { cpu->lo = 0xFFFFFFFFu; cpu->hi = n; }")
            self.w("  else { cpu->lo = n / d; cpu->hi = n % d; } }")

    def emit_load(self, insn: Insn, pc: int, kind: Optional[str]) -> None:
        m, rs, rt = insn.mnemonic, insn.rs, insn.rt
        self.wh("ea = %s + 0x" % self.g(rs), (_HOLE_OFFSET, "%08X" % (insn.imm & 0xFFFFFFFF)), "u;")
        if self.u.rom and self.misaligned_mask(insn):
            self.flush()
            self.wch("if (ea & %du) qv_trap_unaligned(cpu, ea, 0x" % self.misaligned_mask(insn), (_HOLE_PC, "%08X" % pc),
                     "u);")
        if m in ("lb", "lbu"):
            self.emit_byte_load(insn)
            val = "(uint32_t)(int32_t)(int8_t)t" if m == "lb" else "t"
        else:
            size = 2 if m in ("lh", "lhu") else 4
            addr = "ea & ~3u" if m in ("lwl", "lwr") else "ea"
            self.emit_timed_load(insn, addr, size)
            if m == "lh":
                val = "(uint32_t)(int32_t)(int16_t)t"
            elif m in ("lhu", "lw"):
                val = "t"
            else:
                base = self.reg_value_now(rt)
                val = "qv_%s(%s, t, ea & 3u)" % (m, base)
        if kind is None:  # a load to r0 only costs time
            return
        if m in _USES_MERGE:
            self.uses |= _USES_MERGE[m]
        self.delayed_result(insn, val, kind)
        # (t holds the value the register receives; the upper half and the
        # offset spell the word in a shared load text)
        self.wh("QV_PG_LOAD(0x%08Xu, 0x" % (insn.word & 0xFFFF0000), (_HOLE_OFFSET, "%08X" % (insn.imm & 0xFFFFFFFF)),
                "u);")

    def emit_timed_load(self, insn: Insn, addr: str, size: int) -> None:
        rs, rt = insn.rs, insn.rt
        read = "cpu->read_word" if size == 4 else "cpu->read_half"
        slot = "PSX_SLOT_LOAD_WORD_SLOW" if size == 4 else "PSX_SLOT_LOAD_HALF_SLOW"
        mask = "0xFFFFu" if size == 2 else "0xFFFFFFFFu"
        if not self.u.exact:
            self.w("cyc += %d;" % _FAST_LOAD_COST)
            self.flush()
            self.wc("t = (uint32_t)%s(%s) & %s;" % (read, addr, mask))
            return
        # The lines depend on the registers, the address and the size alone.
        key = (addr, size, rs, rt)
        lines = _TIMED_LOAD.get(key)
        if lines is None:
            saved = self.out
            self.out = []
            self.emit_timed_load_lines(insn, addr, size, read, slot, mask)
            lines = _remember(_TIMED_LOAD, key, tuple(self.out))
            self.out = saved
        self.out.extend(lines)
        self.uses |= _USES_CLOCK | _USES_RAM | _USES_BYTE
        self.cool()

    def fast_load_steps(self, rs: int, rt: int, fresh: bool = False) -> None:
        """An inline RAM load's scoreboard steps and fixed cost. Two retires
        since the last load or call-out leave no load in flight and the fudge
        at no target, so the retire of the load before it only moves the
        stale latency into the no-target slot and clears the selected one,
        and the cost takes its no-target extra. fresh: the retires written
        right after it know what it left (QV_KNOWN_FRESH; the byte load only:
        after the inline word and half loads the C compiler already carries
        the stores into the retire, and the extra branch cost more than it
        saved)."""
        clear = " cpu->read_absorb[%d] = 0;" % rs if rs else ""
        self.w(_STEP_LINE + clear)
        self.w("    if (qv_known & QV_KNOWN_WARM) {")
        self.w("        qv_retire_load_settled(cpu); cyc += %du;" % (_FAST_LOAD_COST + 2))
        self.w("    } else {")
        self.w("        qv_retire_load(cpu, %du);" % rt)
        self.w("        cyc += %du + ((cpu->read_fudge & %du) ? 2u : 0u);" % (_FAST_LOAD_COST, _NO_TIMING_TARGET))
        self.w("    }")
        self.w("    qv_sel = cpu->read_absorb; cpu->load_timing_absorb = %du; cpu->load_timing_target = %du;"
               % (_FAST_LOAD_COST, rt))
        if fresh:
            self.out.append(_FRESH_SET_LINE)

    def emit_timed_load_lines(self, insn: Insn, addr: str, size: int, read: str, slot: str, mask: str) -> None:
        rs, rt = insn.rs, insn.rt
        # The interpreter reads main RAM inline with a fixed cost and the
        # timed load's scoreboard steps (the base slot cleared unless it is
        # r0, the load in flight retired and the selected slot dropped) while
        # no DMA read wait is published and the timed load's RAM case is the
        # plain one (load timing on, no poll-proof charge); everything else
        # takes the timed slow path.
        self.w("if ((uint32_t)(%s) < 0xC0000000u && ((%s) & 0x1F800000u) == 0 && (QV_LIKELY(qv_known & QV_KNOWN_LOAD_PLAIN)"
               " || (*QV_RAM->dma_read_wait == 0u && *QV_BYTE->timing_plain && (qv_known |= QV_KNOWN_LOAD_PLAIN)))) {"
               % (addr, addr))
        self.fast_load_steps(rs, rt)
        self.flush()
        self.w("    if (QV_RAM_DIRECT()) {")
        self.w("        t = qv_ram_%s(%s);" % ("word" if size == 4 else "half", addr))
        self.w("    } else {")
        self.wc("    t = (uint32_t)%s(%s) & %s;" % (read, addr, mask))
        self.w("    }")
        self.w("} else {")
        self.wc("    QV_FLUSH(); t = ((psx_cg_timed_load_fn)qv_cb[%s])(cpu, %s, %du, 0x%08Xu) & %s;"
               % (slot, addr, rt, (1 << rs) & 0xFFFFFFFF, mask))
        self.w("}")

    def emit_byte_load(self, insn: Insn) -> None:
        rs, rt = insn.rs, insn.rt
        timed = "((psx_cg_timed_load_fn)qv_cb[PSX_SLOT_LOAD_BYTE])(cpu, ea, %du, 0x%08Xu) & 0xFFu" % (
            rt, (1 << rs) & 0xFFFFFFFF)
        if not self.u.exact:
            self.flush()
            self.wc("t = %s;" % timed)
            self.after_callback()
            return
        # The timed path's RAM case, step for step, while nothing else it
        # would do (replay, DMA wait, poll-proof charge, another profile,
        # a hook on the read) applies.
        self.w("if (ea < 0xC0000000u && (ea & 0x1F800000u) == 0 && (QV_LIKELY(qv_known & QV_KNOWN_LOAD_PLAIN)"
               " || (*QV_RAM->dma_read_wait == 0u && *QV_BYTE->timing_plain && (qv_known |= QV_KNOWN_LOAD_PLAIN)))"
               " && QV_RAM_DIRECT() && QV_BYTE_PLAIN()) {")
        self.fast_load_steps(rs, rt, self.mark_fresh)
        self.flush()
        self.w("    t = QV_RAM->ram[ea & *QV_RAM->ram_mask];")
        self.w("} else {")
        self.wc("    QV_FLUSH(); t = %s;" % timed)
        self.uses |= _USES_CLOCK | _USES_RAM | _USES_BYTE
        self.w("}")
        self.after_callback()
        self.fresh = rt

    def emit_store(self, insn: Insn, pc: int) -> None:
        m = insn.mnemonic
        self.step(insn)
        self.wh("ea = %s + 0x" % self.g(insn.rs), (_HOLE_OFFSET, "%08X" % (insn.imm & 0xFFFFFFFF)), "u;")
        self.w("t = %s;" % self.g(insn.rt))
        if self.option_store:
            mask = _OPTION_STORE_MASKS[m]
            self.uses |= _USES_OPTION_STORE
            self.w("t = psx_game_option_store(ea, %s); /* the option's saved value */"
                   % ("t & 0x%Xu" % mask if mask != 0xFFFFFFFF else "t"))
        self.flush()
        if self.u.rom and self.misaligned_mask(insn):
            self.wch("if (ea & %du) qv_trap_unaligned(cpu, ea, 0x" % self.misaligned_mask(insn), (_HOLE_PC, "%08X" % pc),
                     "u);")
        self.wh("QV_LAST_STORE(0x", (_HOLE_PC, "%08X" % pc), "u);")
        lines = _STORE_WRITE.get(m)
        if lines is None:  # the write itself depends on the mnemonic alone
            saved = self.out
            self.out = []
            self.emit_store_write(m)
            lines = _STORE_WRITE[m] = tuple(self.out)
            self.out = saved
        self.out.extend(lines)
        if m in ("swl", "swr"):  # (the merged word goes to RAM inline: emit_store_write)
            self.uses |= _USES_RAM
        self.wh("QV_PG_STORE(0x%08Xu, 0x" % (insn.word & 0xFFFF0000), (_HOLE_OFFSET, "%08X" % (insn.imm & 0xFFFFFFFF)),
                "u, %d, %s);" % (insn.rt, self.g(insn.rt)))
        if pc in self.poll_stores:
            self.poll_store_io()
        # (a store with the cache isolated writes its tags, but only through the runtime's store, a
        # call-out, which clears the groups known to hit: the next word tests its line again, in the
        # same group)
        self.fetched_line = _AFTER_STORE

    def poll_store_io(self) -> None:
        """A polling loop's store keeps its count only on an I/O register."""
        self.w("if (((ea & 0x1FFFFFFFu) - 0x1F801000u) >= 0x3000u) qv_poll = 0; /* not an I/O register */")
        self.uses |= _USES_POLL

    def emit_store_write(self, m: str) -> None:
        plain = {"sb": (1, "cpu->write_byte(ea, (uint8_t)t);"), "sh": (2, "cpu->write_half(ea, (uint16_t)t);"),
                 "sw": (4, "cpu->write_word(ea, t);")}.get(m)
        if plain:
            self.w("if (!qv_store_direct(&qv_known, ea, t, %du)) {" % plain[0])
            self.wc("    " + plain[1])
            self.w("}")
        else:
            # (the merged word written to RAM as SW's is, while nothing needs to see the read)
            self.uses |= _USES_MERGE[m]
            self.w("if (!(QV_RAM_DIRECT() && qv_store_direct(&qv_known, ea & ~3u, qv_%s(qv_ram_word(ea & ~3u), t,"
                   " ea & 3u), 4u))) {" % m)
            self.wc("    cpu->write_word(ea & ~3u, qv_%s(cpu->read_word(ea & ~3u), t, ea & 3u));" % m)
            self.w("}")

    def emit_cop0(self, insn: Insn, pc: int, kind: Optional[str]) -> None:
        m, rt, rd = insn.mnemonic, insn.rt, insn.rd
        if m in ("mfc0", "cfc0"):
            if kind is not None:
                self.delayed_result(insn, "cpu->cop0[%d]" % rd, kind)
            else:
                self.set_reg(rt, "cpu->cop0[%d]" % rd)
            if self.u.exact:
                self.w("cpu->load_timing_target = %du; cpu->load_timing_absorb = 0;" % rt)
                self.cool()
            return
        v = self.g(rt)
        if rd == _CAUSE:
            self.w("cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (%s & 0x300u);" % v)
        else:
            self.w("cpu->cop0[%d] = %s;" % (rd, v))
        if rd == _SR:
            self.w("qv_known &= ~QV_KNOWN_STORE_PLAIN;")
        if rd not in (_SR, _CAUSE):
            return
        nxt = (pc + 4) & 0xFFFFFFFF
        self.w("if ((cpu->cop0[13] & cpu->cop0[12] & 0x300u) && (cpu->cop0[12] & 1u)) {")
        saved = self.out
        self.out = []
        self.materialize()
        self.flush()
        self.w("cpu->pc = 0x%08Xu;" % nxt)
        self.wc("((psx_cg_ci_at_fn)qv_cb[PSX_SLOT_CI_AT])(cpu, 0x%08Xu);" % nxt)
        self.wc("if (cpu->pc != 0x%08Xu && cpu->pc != 0) return;" % nxt)
        if self.pend is not None:
            self.w("if (cpu->load_delay_reg == 0) ldl = 0;")
            self.w("cpu->load_delay_reg = 0; cpu->load_delay_pending = 0;")
        body = self.out
        self.out = saved
        self.out.extend("    " + l for l in body)
        self.w("}")
        self.after_callback()
        self.fetched_line = None

    def emit_cop2(self, insn: Insn, kind: Optional[str]) -> None:
        m, rt, rd = insn.mnemonic, insn.rt, insn.rd
        self.flush()
        if m == "cop2":
            self.wc("((psx_cg_gte_execute_fn)qv_cb[PSX_SLOT_GTE_EXECUTE])(cpu, 0x%07Xu);" % (insn.word & 0x1FFFFFF))
            self.after_callback()
            return
        if m in ("mfc2", "cfc2"):
            # A read waits for the GTE as a load does: the wait is the moved
            # register's latency.
            if self.u.exact:
                self.w("QV_GTE_READ(%du);" % rt)
            fn = ("((psx_cg_gte_read_fn)qv_cb[PSX_SLOT_GTE_READ_DATA])" if m == "mfc2"
                  else "((psx_cg_gte_read_fn)qv_cb[PSX_SLOT_GTE_READ_CTRL])")
            val = "%s(cpu, %du)" % (fn, rd)
            if self.nclip_site is not None:
                # The sign slot 50 answers for the NCLIP just read, in place
                # of MAC0's when they differ (precision tracking on).
                self.wc("t = %s;" % val)
                self.w("if (QV_PGXP()) t = QV_NCLIP_EXACT(0x%08Xu);" % self.nclip_site)
                val = "t"
            if kind is not None:
                # (a GTE register read touches neither the guest registers nor the clock: no hand-over)
                self.delayed_result(insn, val, kind)
                self.w("QV_PG_COP2(0x%08Xu, t, 0u);" % insn.word)
            elif val != "t":
                self.w("(void)%s;" % val)
            # (the wait set the load timing: the retires count from none again)
            self.cool()
        else:
            if self.u.exact:
                self.w("QV_GTE_STALL();")
            fn = ("((psx_cg_gte_write_fn)qv_cb[PSX_SLOT_GTE_WRITE_DATA])" if m == "mtc2"
                  else "((psx_cg_gte_write_fn)qv_cb[PSX_SLOT_GTE_WRITE_CTRL])")
            self.w("%s(cpu, %du, %s);" % (fn, rd, self.g(rt)))
            self.w("QV_PG_COP2(0x%08Xu, %s, 0u);" % (insn.word, self.g(rt)))
            self.recount()

    def emit_cop2_memory(self, insn: Insn, pc: int) -> None:
        self.step(insn)
        self.wh("ea = %s + 0x" % self.g(insn.rs), (_HOLE_OFFSET, "%08X" % (insn.imm & 0xFFFFFFFF)), "u;")
        self.flush()
        if self.u.exact:
            self.w("QV_GTE_STALL();")
        if insn.mnemonic == "lwc2":
            if self.u.exact:
                self.emit_lwc2_read()
            else:
                self.wc("t = ((psx_cg_lwc2_read_fn)qv_cb[PSX_SLOT_LWC2_READ])(cpu, ea);")
            # (the GTE's register moves and the precision store read no guest register and change
            # nothing generated code knows: no write-back around them)
            self.w("((psx_cg_gte_write_fn)qv_cb[PSX_SLOT_GTE_WRITE_DATA])(cpu, %du, t);" % insn.rt)
        else:
            self.w("t = ((psx_cg_gte_read_fn)qv_cb[PSX_SLOT_GTE_READ_DATA])(cpu, %du);" % insn.rt)
            self.wh("QV_LAST_STORE(0x", (_HOLE_PC, "%08X" % pc), "u);")
            # (an aligned word to RAM that nothing needs to see goes in as SW's does)
            self.w("if (!((ea & 3u) == 0 && qv_store_direct(&qv_known, ea, t, 4u))) {")
            self.wc("    cpu->write_word(ea, t);")
            self.w("}")
            self.w("((psx_cg_precision_store_fn)qv_cb[PSX_SLOT_GTE_PRECISION_STORE_WORD])(ea, %du);" % insn.rt)
            self.fetched_line = None
        self.wh("QV_PG_COP2(0x%08Xu | (0x" % (insn.word & 0xFFFF0000), (_HOLE_OFFSET, "%08X" % (insn.imm & 0xFFFFFFFF)),
                "u & 0xFFFFu), t, ea);")
        if insn.mnemonic == "lwc2":
            self.after_callback()
        else:
            # (the store leaves the load timing alone; the wait for the GTE may have taken from
            # the selected slot, as MTC2's does)
            self.recount()

    def emit_lwc2_read(self) -> None:
        """LWC2's timed read. An aligned word from main RAM while a RAM load
        is timed inline (QV_KNOWN_LOAD_PLAIN) is the timed read's RAM case
        step for step: the selected slot dropped, the COP2 column's cost
        (and the no-target extra) charged before the read, that cost left
        as the latency of a load to no register. Everything else takes the
        runtime's timed read."""
        self.w("if ((uint32_t)ea < 0xC0000000u && (ea & 0x1F800003u) == 0 && (QV_LIKELY(qv_known & QV_KNOWN_LOAD_PLAIN)"
               " || (*QV_RAM->dma_read_wait == 0u && *QV_BYTE->timing_plain && (qv_known |= QV_KNOWN_LOAD_PLAIN)))) {")
        self.w("    cpu->read_absorb[cpu->read_absorb_which <= %du ? cpu->read_absorb_which : %du] = 0;"
               " cpu->read_absorb_which = 0; qv_sel = cpu->read_absorb;" % (_NO_TIMING_TARGET, _NO_TIMING_TARGET))
        self.w("    cyc += %du + ((cpu->read_fudge & %du) ? 2u : 0u);" % (_LWC2_RAM_COST, _NO_TIMING_TARGET))
        self.w("    cpu->load_timing_absorb = %du; cpu->load_timing_target = %du;"
               % (_LWC2_RAM_COST, _NO_TIMING_TARGET))
        self.out.extend(_FLUSH_LINES_IN)
        self.uses |= _USES_CLOCK | _USES_RAM | _USES_BYTE
        self.w("    if (QV_RAM_DIRECT()) {")
        self.w("        t = qv_ram_word(ea);")
        self.w("    } else {")
        self.wc("        t = (uint32_t)cpu->read_word(ea);")
        self.w("    }")
        self.w("} else {")
        self.wc("    t = ((psx_cg_lwc2_read_fn)qv_cb[PSX_SLOT_LWC2_READ])(cpu, ea);")
        self.w("}")

    # ---- transfers ----

    def emit_transfer(self, block, pc: int) -> None:
        u = self.u
        if self.out is self.main:
            self.branch_lines = None
        insn = block.last.insn
        slot_pc = pc + 4
        slot = block.slot.insn
        m = insn.mnemonic
        link = REG_RA if m in _LINKS_RA else (insn.rd if m == "jalr" else 0)
        if self.hooks and (pc & 0x1FFFFFFF) in self.hooks and self.hooks[pc & 0x1FFFFFFF][0]:
            self.emit_sprite_tag(pc)  # (a transfer is no ALU instruction: only the tag applies)
        self.fetch(pc)
        # A fault in the slot restarts at the branch: test before anything of it runs.
        if slot.mnemonic in _MISALIGNED_MASK and not u.rom:
            r = slot.rs
            if r and r == link:
                base = "0x%08Xu" % ((pc + 8) & 0xFFFFFFFF)
            elif self.pend is not None and self.pend.reg == r:
                base = "(ldl ? ldv : %s)" % self.q(r)
            else:
                base = self.g(r)
            self.emit_misaligned_check(slot, slot_pc, base, pc)
        if m in ("jr", "jalr") and not u.rom:
            rv = self.g(insn.rs) if self.pend is None or self.pend.reg != insn.rs or self.pend.stage == 0 \
                else "(ldl ? ldv : %s)" % self.q(insn.rs)
            self.w("if (%s & 3u) {" % rv)
            saved = self.out
            self.out = []
            self.side_exit(pc)
            body = self.out
            self.out = saved
            self.out.extend("    " + l for l in body)
            self.w("}")
        if self.pend is not None:  # else nothing to commit, flip or drop
            self.context(insn)
        self.wn("/* %08X: %s */" % (pc, _dis(insn, pc)))
        # A branch or J right after an ALU run joins it (its step is one more
        # word of the run, the condition one more line that touches no timing).
        # (A retire on the way joins too: the run then asks for retires that change nothing.)
        joins = (self.exact and not link and (insn.cls == "branch" or m == "j")
                 and (self.retired >= 2 or self.pend is None)
                 and self.out is self.main and self.run_end == len(self.out) - 1)
        if joins:
            zero = self.zero_now()
            mask = clear_mask(insn)
            step = _step_text(insn) if not zero & mask else _step_known(mask, zero)
            zero |= mask
            if self.retired < 2:
                if not self.retired:
                    zero = 0  # the first retire fills its target's slot
                if self.fresh_step:
                    step = self.fresh_step_text(step)
                step += "\n" + self.retire_line()
                self.runs[-1][2][3] = True
            self.runs[-1][1].append(step)
            self.runs[-1][2][1] |= mask
            self.zero_keep(zero)
        else:
            self.step(insn)
        target = transfer_target(insn, pc)
        if insn.cls == "branch":
            zero = self.zero_now()
            self.out.append(self.branch_line(insn))
            self.zero_keep(zero)
        self.joined = joins
        if joins:
            self.run_end = len(self.out)
        elif m in ("jr", "jalr"):
            self.w("tgt = %s;" % self.g(insn.rs))
            if u.rom:
                self.wc("if (tgt & 3u) { QV_FLUSH(); qv_trap_unaligned(cpu, tgt, 0x%08Xu); }" % pc)
                self.uses |= _USES_CLOCK
        if link:
            self.set_reg(link, "0x%08Xu" % ((pc + 8) & 0xFFFFFFFF))
        # the delay slot
        self.emit_plain(slot, slot_pc, True, True)
        after = (pc + 8) & 0xFFFFFFFF
        pend_at_end = self.pend
        if self.plan_end is not None:
            # A planned run that took the transfer's and the slot's steps goes on here.
            label, pend = self.plan_end
            self.plan_end = None
            if pend != pend_at_end:
                raise _edges.InFlightMismatch(
                    "planned run and step-by-step code disagree on the load in flight after 0x%08X" % slot_pc)
            self.out.append(label + ":;")
            if self.out is self.main:
                self.placed.add(label)
        if (pc in self.settled_ends and pc not in self.settled_placed and self.copy == "" and self.out is self.main
                and pend_at_end is None):
            self.out.append("L_%08X_k:;" % pc)  # (a settled copy goes on here, cg_settled)
            self.settled_placed.add(pc)
        if m == "j" or (insn.cls == "branch" and m not in ("bltzal", "bgezal")):
            if (insn.cls == "branch" and pend_at_end is None and target > pc and after > pc
                    and target in self.first_insn and after in self.first_insn):
                # goto_or_exit's plain jumps ahead, both ways (leaving a polling loop starts its count again)
                leave = "    qv_poll = 0;\n" if pc in self.poll_exits else ""
                if leave:
                    self.uses |= _USES_POLL
                self.out.append("    if (tk) {\n        goto L_%08X;\n    }\n%s    goto L_%08X;" % (target, leave, after))
                self.jumps_to(target, self.out)
                self.jumps_to(after, self.out)
                self.pend = None
            elif insn.cls == "branch":
                taken = len(self.out)
                self.w("if (tk) {")
                self.warm_back = -1
                self.goto_or_exit(target, pc, pend_at_end, indent=True)
                close = len(self.out)
                self.w("}")
                if pc in self.poll_exits or self.polls(target, pc):
                    self.w("qv_poll = 0;")
                    self.uses |= _USES_POLL
                at = len(self.out)
                ahead = self.goto_or_exit(after, pc, pend_at_end) and at == close + 1
                if self.out is self.main:  # (where the lines went: the tight copy of a loop rewrites them)
                    self.branch_lines = (taken, close, self.warm_back, ahead)
            else:
                self.goto_or_exit(target, pc, pend_at_end)
        elif m == "jal" or m in ("bltzal", "bgezal"):
            if m != "jal":
                self.w("if (tk) {")
            self.emit_call("0x%08Xu" % target, target, after, pend_at_end)
            self.w("goto L_%08X;" % after)
            if m != "jal":
                self.w("}")
                self.end_internal(after, pend_at_end, pc)
                self.w("goto L_%08X;" % after)
                self.jumps_to(after, self.out)
            self.jumps_to(after, self.out)
            self.pend = None
        elif m == "jr" or (m == "jalr" and link != REG_RA):
            if m == "jr" and insn.rs == REG_RA:
                self.exit_to("tgt", returns=True)
            else:
                self.emit_switch(pend_at_end, pc)
        else:  # jalr with the link in ra: a call
            self.emit_call("tgt", None, after, pend_at_end)
            self.w("goto L_%08X;" % after)
            self.jumps_to(after, self.out)

    def end_internal(self, target: int, pend: Optional[_Pending], pc: int) -> None:
        """A load in flight at a block end inside the function commits at once,
        unless the first word there loads into its register again."""
        if pend is None:
            return
        first = self.first_insn.get(target)
        if pend.stage == 0 and first is not None and reads_register(first, pend.reg):
            raise _Refuse("load-delay", "load into $%d at 0x%08X is read at 0x%08X in its delay slot"
                          % (pend.reg, pc, target))
        if pend.stage == 0 and first is not None and first.rt == pend.reg and _is_delayed_write(first):
            # The first word there loads into the same register (or moves
            # into it from a coprocessor): the load in flight never lands,
            # and its delay slot sees the register as it was.
            self.w("ldl = 0;")
            self.pend = pend
            return
        self.pend = pend
        self.commit_pending()
        self.pend = pend

    def goto_or_exit(self, target: int, pc: int, pend: Optional[_Pending], indent: bool = False) -> bool:
        """The jump to target, or the exit there; True when it is a plain jump ahead (one line)."""
        if pend is None and target > pc and target in self.first_insn:  # a plain jump ahead
            self.out.append(("        goto L_%08X;" if indent else "    goto L_%08X;") % target)
            self.jumps_to(target, self.out)
            self.pend = None
            return True
        warm = False
        saved = self.out
        self.out = []
        self.pend = pend
        if target in self.first_insn:
            self.end_internal(target, pend, pc)
            self.pend = None
            if target <= pc:
                self.flush()
                self.w("cpu->pc = 0x%08Xu;" % target)
                spin = _wait_loop_period(self.u.at, target, pc)
                poll = not spin and self.polls(target, pc)
                self.check("0x%08Xu" % target, "0x%08Xu" % target, spin, poll)
                if target in self.settled_at and not spin and not poll:
                    self.w(_settled.entry(self.settled_at[target], target))
                # (a waiting or polling loop's skip calls out after every
                # check, so it never comes back warm)
                if target == self.loop_start and self.retired >= 2 and self.pend is None and not spin and not poll:
                    self.w("if (qv_known & QV_KNOWN_LOOP) goto L_%08X_w;" % target)
                    self.warm_wanted = True
                    warm = True
            self.w("goto L_%08X;" % target)
            self.jumps_to(target, saved)
        else:
            self.exit_to("0x%08Xu" % target)
        body = self.out
        self.out = saved
        self.out.extend(("    " + l) if indent else l for l in body)
        if warm:  # (the line before the jump)
            self.warm_back = len(saved) - 2
        self.pend = pend
        return False

    def emit_switch(self, pend: Optional[_Pending], pc: int) -> None:
        """A register jump inside the function: to the targets its table
        holds when discovery found one, else to any block start; anywhere
        else is an exit. Where the check would settle inline and the cycles
        fit the clock's open batch (QV_JUMP_QUIET), the jump goes on with
        both as they stand."""
        self.w("switch (tgt) {")
        self.switches = True
        for start in self.tables.get(pc, self.block_starts):
            saved = self.out
            self.out = []
            self.pend = pend
            try:
                self.end_internal(start, pend, pc)
                self.w("if (QV_JUMP_QUIET()) {")
                self.w("    cpu->pc = tgt;")
                self.w("    goto L_%08X;" % start)
                self.w("}")
                self.flush()
                self.w("cpu->pc = tgt;")
                self.check("tgt", "tgt")
                self.w("goto L_%08X;" % start)
                ok = True
            except _Refuse:
                ok = False  # that block start is left to the exit below
            body = self.out
            self.out = saved
            if ok:
                self.jumps_to(start, saved, 2)
                self.w("case 0x%08Xu: {" % start)
                self.out.extend("    " + l for l in body)
                self.w("}")
        self.w("default: break;")
        self.w("}")
        self.pend = pend
        self.exit_to("tgt")

    def emit_call(self, target_expr: str, target: Optional[int], ret: int, pend: Optional[_Pending],
                  shown: bool = False) -> None:
        """shown: the dispatch hook saw the call already (a precise run made it
        and stopped at the callee's entry)."""
        self.pend = pend
        self.materialize()
        self.flush()
        # The dispatch hook sees the call first, with every register in the
        # record (it may replace an argument), whichever way the call goes.
        hook = "" if shown else "QV_DISPATCHED(%s); " % ("0x%08Xu" % target if target is not None else "tgt")
        if target is not None:
            # bound once refusals are known (a slot: an empty line for now)
            call = None
            self.u.called.add(target)
        elif self.u.rom:
            # through the dispatcher, where the runtime's BIOS hooks (the boot
            # skip at the shell's entry) see every register call of the ROM
            call = "%sQV_CALL_SLOT(tgt, 0x%08Xu);" % (hook, ret)
        else:
            call = "%sQV_CALL_INDIRECT(tgt, 0x%08Xu);" % (hook, ret)
            self.uses |= _USES_CALL_INDIRECT
        # The record holds the registers from the call until the reload: a
        # return on the way leaves them there.
        out = self.out
        if call is None:
            if out is not self.main and out is not self.segments:
                raise AssertionError("a call to 0x%08X outside the function's text" % target)
            self.call_slots.append((len(out) + 1, out is not self.main, hook, target, ret))
        self.out.extend(("    QV_SPILL();", "    " + call if call is not None else "",
                         "    if (*(volatile uint32_t *)qv_cb[PSX_SLOT_CALL_BAIL]) return;",
                         "    if (cpu->pc != 0 && cpu->pc != 0x%08Xu) return;" % ret,
                         "    " + self.take_text(ret), "    QV_RELOAD();"))
        if pend is not None:
            self.w("ldl = 0;")
        self.pend = None
        self.after_callback()
        if target is not None:
            # (bound with the call: what a callee of the unit learnt at its exit holds on)
            self.call_slots.append((len(out), out is not self.main, None, target, ret))
            self.out.append("")
            self.uses |= _USES_BACK
        self.fetched_line = None

    # ---- function ----

    def emit(self) -> str:
        u = self.u
        emit_plain = self.emit_plain
        form = self.form
        by_start = {b.start: b for b in form.blocks} if self.gated else None
        for blk in form.blocks:
            self.pend = None
            self.retired = 0
            self.fresh = None
            self.fresh_step = False
            self.w_label(blk.start)
            if self.gated:
                self.gate_labels[blk.start] = len(self.out) - 1
                self.emit_gate(blk, by_start)
            last = blk.last.pc
            self.loop_start = None
            if self.exact and blk.self_loop:
                self.loop_start = blk.start
                self.loop_begin = len(self.out)
                self.warm_wanted = False
                # With slicing on every entry goes through the gate, so the back
                # edge never takes the warm copy, which has none.
                self.w("qv_known |= qv_loop;" if self.gated else "qv_known |= QV_KNOWN_LOOP;")
                self.uses |= _USES_SLICE_LOOP if self.gated else 0
                self.loop_head = len(self.out) - 1
            body = blk.body
            planned = (self.plan_extents(blk) if self.planning and blk.start in self.planned_blocks else {})
            self.edges.emit_copies(blk)
            taken = blk.start in self.taken
            if taken:
                self.w("if (QV_UNLIKELY(qv_take)) goto L_%08X_d;" % blk.start)
            for i, op in enumerate(body):
                if i in planned:
                    self.emit_segment(blk, i, planned[i])
                if (self.copy, op.pc) in self.resume_pend:
                    self.resume_label(op.pc)
                if i == 0 and taken:
                    before, count = self.state(), len(self.groups)
                    emit_plain(op.insn, op.pc, False, False)
                    self.out.append("L_%08X_a:;" % op.pc)  # (a byte load here: its retires follow the label)
                    self.emit_taken(blk, before, self.opened_group(count, op.pc),
                                    lambda op=op: self.emit_plain(op.insn, op.pc, False, False), self.state())
                    continue
                if op.insn.mnemonic in _BYTE_LOADS:
                    self.mark_fresh = self.fresh_read(blk, i, planned)
                emit_plain(op.insn, op.pc, False, False)
                self.mark_fresh = False
            if (self.copy, last) in self.resume_pend:
                self.resume_label(last)
            taken = taken and not body
            before, count = self.state(), len(self.groups)
            if blk.slot is not None:
                self.emit_transfer(blk, last)
                if taken:
                    self.emit_taken(blk, before, self.opened_group(count, last),
                                    lambda: self.emit_transfer(blk, last), None)
                if self.loop_start is not None and self.warm_wanted:
                    self.emit_warm(blk, last)
                continue
            self.emit_plain(blk.last.insn, last, False, False)
            self.end_block(blk, last)
            if taken:
                self.emit_taken(blk, before, self.opened_group(count, last),
                                lambda: (self.emit_plain(blk.last.insn, last, False, False), self.end_block(blk, last)),
                                None)
        if self.edges.wanted:
            raise AssertionError("an edge copy of 0x%08X was asked for after its block" % min(self.edges.wanted))
        for head, (copy, ends) in self.settled_text.items():
            if not self.settled_placed.issuperset(ends):
                raise AssertionError("a settled copy of the loop at 0x%08X has no way back" % head)
            self.segments.extend(copy)
        at = len(self.out)
        self.out.extend(self.segments)
        self.group_lines.extend((at + k, group) for k, group in self.copy_group_lines)
        self.call_slots = [(k + at if apart else k, False, hook, target, ret)
                           for k, apart, hook, target, ret in self.call_slots]
        if self.gates:
            self.emit_resume()
        return self.wrap()

    def end_block(self, blk, last: int) -> None:
        """Where a block that ends in no transfer goes after its last word."""
        if blk.kind in ("syscall",):
            nxt = last + 4
            if nxt in self.first_insn:
                self.goto_body(nxt)
                self.after_syscall.append(nxt)
            else:
                self.exit_to("0x%08Xu" % nxt)
        elif blk.kind == "break":
            pass
        elif blk.kind == "fallthrough":
            nxt = blk.end
            p = self.pend
            self.end_internal(nxt, p, last)
            self.pend = None
            self.goto_body(nxt)
        elif blk.kind == "outside":
            self.exit_to("0x%08Xu" % blk.end)
        else:
            raise _Refuse("unknown-opcode", "block at 0x%08X ends in %s" % (blk.start, blk.kind))

    # ---- planned runs (cg_timing) ----
    #
    # A stretch of a block's body whose instructions time statically (ALU
    # words, inline RAM loads and stores, multiply/divide, COP0 reads) gets a
    # second copy, entered from the step-by-step code where the stretch
    # begins when the record is settled, the selected slot empty, the slots
    # the plan selects before writing zero, the stretch's fetch points would
    # do nothing, no precision tracker is live and the clock's batch is
    # open. It charges constants, writes no scoreboard byte until it leaves,
    # and calls nothing: an access that is not plain RAM, a charge past the
    # batch or a wait that does not fit writes the scoreboard as it stands
    # before that instruction and goes on in the step-by-step code there
    # (L_<pc>_g), which then does what the interpreter does. The run itself
    # begins at L_<pc>_s.

    @staticmethod
    def settled_alu(insn: Insn, nm) -> str:
        """An ALU word's result in a settled copy (no tracker is live there), its registers named by
        nm (the copy's own locals: cg_settled.text)."""
        dest = insn.rd if insn.opcode == 0 else insn.rt
        if insn.cls == "noop" or not dest:
            return ""
        ns, nt = _ALU_READS[insn.mnemonic]
        expr = _ALU_EXPR[insn.mnemonic](nm(insn.rs) if ns else "0u", nm(insn.rt) if nt else "0u", insn)
        return "    %s = %s;" % (nm(dest, 1, True), expr)

    def settled_reg(self, r: int, times: int = 1, written: bool = False) -> str:
        """r's name in a settled copy, where the copy names it `times` times (written: as `qrN = `)."""
        if r:
            self.refs[r] += times
            if written:
                self.wrote |= 1 << r
        return _GPR[r]

    def plannable(self, op) -> bool:
        insn, pc = op.insn, op.pc
        if pc > _UNCACHED_ABOVE or pc in self.poll_stores:
            return False
        if (self.hooks and (pc & 0x1FFFFFFF) in self.hooks) or (
                self.u.option_stores and (pc & 0x1FFFFFFF) in self.u.option_stores):
            return False
        m = insn.mnemonic
        return (insn.cls in _PLAIN_ALU or m in _PLAN_LOADS or m in _PLAN_STORES or insn.cls == "muldiv"
                or m in ("mfc0", "cfc0", "mtc2", "ctc2", "mfc2", "cfc2"))

    @staticmethod
    def plan_op(plan: Plan, op) -> None:
        """The op's timing in the plan (Unplanned where it cannot follow)."""
        plan.timed(op.timing, op.clears, op.insn.rs, op.insn.rt)

    def plan_extents(self, blk) -> Dict[int, int]:
        """Start index -> end index (exclusive) of the block body's planned
        runs: each as long as the plan follows, with at least one memory
        access or multiply/divide in it and two words from it on, or one that
        ends the body where the run also takes the block's transfer
        (plans_transfer); or of ALU words alone, long enough (alu_run_worth)."""
        body = blk.body
        out = {}
        i, n = 0, len(body)
        while i < n:
            if not self.plannable(body[i]):
                i += 1
                continue
            k, plan = self.plan_follows(body, i, Plan())
            worth = any(op.insn.cls in ("load", "store", "muldiv", "cop2") for op in body[i:k])
            # (its ALU words before the first access stay step by step, where they are
            # charged at once anyway: by then the cycles before the run are there to
            # open the clock's batch with, QV_PLAN_BATCH)
            first = next((j for j in range(i, k) if body[j].insn.cls in ("load", "store", "muldiv", "cop2")), k)
            if worth and (k - first >= 2 or (k == n and k - first == 1
                                             and self.plans_transfer(blk, self.plan_of(body[first:k])))):
                out[first] = k
            elif not worth and k > i and self.alu_run_worth(blk, i, k):
                out[i] = k
            i = max(k, i + 1)
        return out

    def alu_run_worth(self, blk, i: int, k: int) -> bool:
        """Whether a stretch body[i:k] of ALU words alone is a planned run: it
        spares each word's step (the selected slot's test, the retire) where it
        takes PLAN_ALU_STEPS steps or more, the block's transfer and delay slot
        counting two where the run takes them."""
        if blk.self_loop or not all(op.insn.cls in _PLAIN_ALU for op in blk.body[i:k]):
            # (a block that loops on itself has its tight copy; a COP0 read would see the charge
            # the entry makes before the step-by-step code's next access)
            return False
        steps = k - i
        if k == len(blk.body) and steps + 2 >= PLAN_ALU_STEPS and steps < PLAN_ALU_STEPS:
            return self.plans_transfer(blk, self.plan_of(blk.body[i:k]))
        return steps >= PLAN_ALU_STEPS

    def plan_follows(self, body, i: int, plan: Plan) -> Tuple[int, Plan]:
        """How far from body[i] a run planned from plan goes (the end, exclusive) and the plan there."""
        k = i
        while k < len(body) and self.plannable(body[k]):
            probe = plan.copy()
            try:
                self.plan_op(probe, body[k])
            except Unplanned:
                break
            plan = probe
            k += 1
        return k, plan

    def plan_of(self, ops) -> Plan:
        """The plan of a run of ops from its entry state."""
        plan = Plan()
        for op in ops:
            self.plan_op(plan, op)
        return plan

    def fresh_read(self, blk, i: int, planned: Dict[int, int]) -> bool:
        """Whether the retire after the byte load body[i] is written from what
        it left (the load sets the fresh bits only then): the word after it
        in the block is no timed load (which retires it itself) nor a
        sprite tag's site (a call-out first), and no label comes between,
        where a planned run goes on step by step at that word (one noted
        already, or the run that begins there and leaves before its first
        access: every first access but MTHI/MTLO may)."""
        body = blk.body
        nxt = body[i + 1] if i + 1 < len(body) else blk.last
        if nxt.timing == _form.TIMING_LOAD or (self.copy, nxt.pc) in self.resume_pend:
            return False
        if i + 1 in planned and nxt.insn.mnemonic not in ("mthi", "mtlo"):
            return False
        return not (self.hooks and self.hooks.get(nxt.pc & 0x1FFFFFFF, (None,))[0])

    def resume_label(self, pc: int) -> None:
        """Where a planned run goes on step by step: the load in flight there
        is the one the run had."""
        if self.resume_pend[(self.copy, pc)] != self.pend:
            raise _edges.InFlightMismatch("planned run and step-by-step code disagree on the load in flight at 0x%08X" % pc)
        self.out.append("L_%08X_%sg:;" % (pc, self.copy))
        if self.out is self.main:
            self.placed.add("L_%08X_%sg" % (pc, self.copy))
        self.fresh_step = False  # (the retire before the label is not the one its step follows)

    def plan_leave(self, plan: Plan, pc: int, label: Optional[str] = None) -> None:
        """The planned run's end: it goes on step by step at pc (or at label,
        after the block's transfer and delay slot) with the scoreboard as the
        plan has it, the learnt bits that follow it, the cycles not charged
        yet."""
        lines = list(plan.record_lines())
        lines.append(_edges.known_update(plan))
        lines += self.plan_owed_lines(plan)
        if label is not None:
            lines.append("goto %s;" % self.way_on(label))
            self.out.extend("    " + l for l in lines)
            return
        lines.append("goto %s;" % self.way_on("L_%08X_%sg" % (pc, self.copy)))
        self.out.extend("    " + l for l in lines)
        self.note_resume(pc, self.pend)

    def way_on(self, label: str) -> str:
        """label, where a planned run goes on step by step (noted in goes_on)."""
        if self.goes_on is not None:
            self.goes_on.add(label)
        return label

    def plans_transfer(self, blk, plan: Plan) -> bool:
        """Whether a planned run that ends the block's body (in the state of
        plan) also takes the block's transfer and its delay slot: a branch
        that does not link, J or JR, with an ALU word in the slot, or a B or
        J back with a store there (a case's way back to a byte-code
        machine's head). The transfer's step and the slot's are then two
        more steps of the plan, and the run goes on after the slot's step
        (L_<pc>_f), where only the transfer's control flow is left."""
        last, slot = blk.last, blk.slot
        if slot is None or not self.plannable(slot) or not (
                slot.insn.cls in _PLAIN_ALU or (slot.insn.mnemonic in _SLOT_STORES and not self.u.rom)):
            return False
        insn, pc = last.insn, last.pc
        if not (insn.mnemonic in ("j", "jr") or (insn.cls == "branch" and not insn.links)):
            return False
        if pc > _UNCACHED_ABOVE or (self.hooks and (pc & 0x1FFFFFFF) in self.hooks):
            return False
        if slot.insn.cls not in _PLAIN_ALU:
            always = insn.mnemonic == "j" or (insn.mnemonic == "beq" and insn.rs == insn.rt)
            if not always or transfer_target(insn, pc) > pc:
                return False
        probe = plan.copy()
        try:
            probe.step(last.clears)
            self.plan_op(probe, slot)
        except Unplanned:
            return False
        return True

    def emit_planned_transfer(self, blk, plan: Plan) -> None:
        """The block's transfer in a planned run (plans_transfer): as
        emit_transfer writes it up to its control flow, with the steps the
        plan's; a JR's misaligned target leaves before it."""
        insn, pc = blk.last.insn, blk.last.pc
        self.op_pend = self.pend
        slot = blk.slot
        store = slot.insn.cls not in _PLAIN_ALU
        if store:
            # A store in the slot: its tests go before the transfer, and where one fails the run
            # leaves there (a fault in the slot restarts at the transfer anyway); the word the slot
            # reads is the one a load in flight lands by then.
            s = slot.insn
            p = self.pend
            at = lambda r: "(ldl ? ldv : %s)" % self.q(r) if p is not None and r and p.reg == r else self.g(r)
            probe = plan.copy()
            probe.step(blk.last.clears)
            self.plan_op(probe, slot)
            mask = _MISALIGNED_MASK.get(s.mnemonic, 0)
            if mask:
                self.plan_check(plan, pc, "((uint32_t)(%s + 0x%08Xu) & %du) == 0" % (at(s.rs), s.imm & 0xFFFFFFFF, mask))
            self.w("ea = %s + 0x%08Xu;" % (at(s.rs), s.imm & 0xFFFFFFFF))
            self.w("t = %s;" % at(s.rt))
            self.plan_check(plan, pc, " && ".join(self.fits_test(plan, slot.pc, probe.cycles) + [
                "(qv_sp = qv_store_ram(&qv_known, ea, t, %du))" % _PLAN_STORES[s.mnemonic]]))
        if insn.mnemonic == "jr":
            p = self.pend
            rv = self.g(insn.rs) if p is None or p.reg != insn.rs or p.stage == 0 else "(ldl ? ldv : %s)" % self.q(insn.rs)
            self.plan_check(plan, pc, "(%s & 3u) == 0" % rv)
        if self.pend is not None:
            self.context(insn)
        self.out.append("    /* %08X: %s */" % (pc, _dis(insn, pc)))
        plan.step(blk.last.clears)
        if insn.cls == "branch":
            self.out.append(self.branch_line(insn))
        elif insn.mnemonic == "jr":
            self.w("tgt = %s;" % self.g(insn.rs))
        if not store:
            self.emit_planned(slot, plan)
            return
        self.context(slot.insn)
        self.out.append("    /* %08X: %s */" % (slot.pc, _dis(slot.insn, slot.pc)))
        self.plan_op(plan, slot)
        self.w("QV_LAST_STORE(0x%08Xu);" % slot.pc)
        self.w("qv_store_put(qv_sp, t, %du);" % _PLAN_STORES[slot.insn.mnemonic])

    def plan_check(self, plan: Plan, pc: int, cond: str) -> None:
        """Unless cond, the run leaves before the instruction at pc: the way
        out (rare) written once per instruction after the run, the
        scoreboard it writes kept as data (qv_plan_put)."""
        self.w("if (QV_UNLIKELY(!(%s))) goto L_%08X_%s%sl;" % (cond, pc, self.copy, self.exit_tag))
        if pc in self.plan_exits:
            return
        table = plan.record_table()
        lines = ["L_%08X_%s%sl:; {" % (pc, self.copy, self.exit_tag)]
        if table[0]:
            lines.append("    static const uint8_t qv_t[] = {%s};" % ", ".join(map(str, table)))
            lines.append("    qv_plan_put(cpu, qv_t); qv_sel = QV_SELECTED();")
            self.uses |= _USES_PLAN_PUT
        lines.append("    " + _edges.known_update(plan))
        lines += ["    " + l for l in self.plan_owed_lines(plan)]
        lines.append("    goto %s;" % self.way_on("L_%08X_%sg" % (pc, self.copy)))
        lines.append("}")
        self.plan_exits[pc] = lines
        self.note_resume(pc, self.op_pend)

    def fits_test(self, before: Plan, pc: int, n: int) -> List[str]:
        """The test that the n cycles up to the planned access at pc (in the
        state before, with those owed in cyc) fit what the open batch still
        takes: none where an earlier access tested a sum as large, nothing
        charged since; else a test of the sum up to the run's last access
        before it next charges, which then serves every access up to there.
        Where that sum does not fit, the run leaves at this access instead of
        a later one, as exactly: the step-by-step code does what it would."""
        if self.plan_fits is not None and n <= self.plan_fits:
            return []
        m = n
        ops, blk = self.plan_ahead
        at = next((j for j, op in enumerate(ops) if op.pc == pc), None)
        if at is not None:
            p = before.copy()
            try:
                for op in ops[at:]:
                    if op.insn.cls in ("muldiv", "cop2"):
                        break  # (a wait or a unit's start charges; the tests after it start again)
                    self.plan_op(p, op)
                    if op.insn.cls in ("load", "store"):
                        m = max(m, p.cycles)
                else:
                    if blk is not None and blk.slot.insn.cls == "store":
                        p.step(blk.last.clears)
                        self.plan_op(p, blk.slot)
                        m = max(m, p.cycles)
            except Unplanned:
                pass
        self.plan_fits = m
        return ["QV_PLAN_FITS(cyc + %du)" % m]

    def plan_owed_lines(self, plan: Plan) -> List[str]:
        """Where a planned run leaves (in the state of plan): its cycles join
        the ones owed before it in cyc, for the step-by-step code's charge or
        the next run's tests. Its accesses tested them to fit the open batch,
        and the step-by-step code charges before anything reads the clock, so
        every charge between the run's entry and that one is saved."""
        return ["cyc += %du;" % plan.cycles] if plan.cycles else []

    def note_resume(self, pc: int, pend: Optional[_Pending]) -> None:
        """A planned run goes on step by step at pc with pend in flight (the
        load in flight before that instruction: the step-by-step code does
        its bookkeeping again)."""
        prior = self.resume_pend.get((self.copy, pc), pend)
        if prior != pend:
            raise _edges.InFlightMismatch("two planned runs disagree on the load in flight at 0x%08X" % pc)
        self.resume_pend[(self.copy, pc)] = pend

    def emit_segment(self, blk, i: int, k: int) -> None:
        body = blk.body
        saved = (self.out, self.pend, self.retired, self.fresh, self.fetched_line)
        through = False
        if k == len(body):
            through = self.plans_transfer(blk, self.plan_of(body[i:k]))
        # The fetch points the step-by-step code passes on the way.
        points = _edges.fetch_points(list(body[i:k]) + ([blk.last, blk.slot] if through else []), self.fetched_line)
        # (the learnt bits the entry needs in one test of qv_known; where one is not known yet, each
        # is asked as the step-by-step code asks it)
        learnt = _edges.learnt_needed(body[i:k], points)
        start = body[i].pc
        self.out = [("L_%08X_%ss:;" % (start, self.copy))]
        self.plan_exits = {}
        self.page_groups = self.access_pages(body[i:k], self.pend)
        if self.page_groups:
            self.page_slots = max(self.page_slots, 1 + max(g[0] for g in self.page_groups.values()))
        plan = Plan()
        self.plan_ahead, self.plan_fits = (list(body[i:k]), blk if through else None), None
        selected = enters_selected(body[i].timing)
        self.entry_sel = selected
        for op in body[i:k]:
            self.emit_planned(op, plan)
        end = body[k].pc if k < len(body) else blk.last.pc
        if through:
            self.emit_planned_transfer(blk, plan)
            label = "L_%08X_%sf" % (end, self.copy)
            used = self.edges.leave(blk, plan, frozenset(b for b, _ in learnt), label)
            if used is None:
                self.plan_leave(plan, end, label)
            if used is not False:  # (an edge copy of the block may have named the label already)
                self.plan_end = (label, self.pend)
        else:
            self.plan_leave(plan, end)
        for pc in sorted(self.plan_exits):
            self.out.extend(self.plan_exits[pc])
        text = self.out
        settled = self.retired >= 2
        self.out, self.pend, self.retired, self.fresh, self.fetched_line = saved
        if not settled:
            learnt.insert(0, ("QV_KNOWN_WARM", "QV_PLAN_WARM()"))
        test = ["QV_PLAN_ON()"]
        if learnt:
            test.append("QV_PLAN_KNOWN(%s, %s)" % (" | ".join(b for b, _ in learnt), " && ".join(a for _, a in learnt)))
        # (QV_PLAN_BATCH found the batch open or opened it: its room is then non-zero)
        test.append("QV_PLAN_ROOM()")
        assumed = ["cpu->read_absorb[%d]" % n for n in sorted(set(plan.assumed))]
        if not selected:
            assumed.insert(0, "*qv_sel")
        if assumed:
            test.append("(%s) == 0" % " | ".join(assumed))
        if points:
            hit = self.edges.points_test(points)
            ahead = None if selected else _words_before_points(
                list(body[i:k]) + ([blk.last, blk.slot] if through else []), points, self.rom)
            if ahead is not None:
                # (every point comes before the run's first word that is not a plain ALU one: where
                # one misses, the entry may take the fills itself, QV_ENTRY_FILLS)
                hit = "QV_OR_ENTRY_FILLS(%s, %du, %du, %s)" % (
                    hit, self.edges.points_group(points), ahead + 7 * len(points), _fills_text(points))
            test.append(hit)
        self.out.append("    QV_PLAN_BATCH();")
        self.out.append("    if (QV_LIKELY(%s)) goto L_%08X_%ss;" % (" && ".join(test), start, self.copy))
        self.segments.extend(text)

    @staticmethod
    def access_pages(ops, pend: Optional[_Pending]) -> Dict[int, Tuple[int, int, int, bool, bool, bool]]:
        """The loads and stores of a planned run that share one page test: per access's pc, (slot,
        lowest offset, span, any word store, first of its group, any store). A group's accesses go
        through one base register holding one value: a register's version moves after each word
        that writes it and after the word after that (a load's write lands a word late), and an
        access whose base may be landing is in no group. A group's span is at most a page. One
        with a store is tested as stores are (qv_store_page) and takes two accesses or more; one of
        loads alone is tested only for the RAM window (qv_load_page) and takes three or more (for
        two the test, the pointer kept and the way back cost what the second window test saves).
        At most _PAGE_SLOTS groups are open at a time."""
        version: Dict[int, int] = {}
        moving: Dict[int, int] = {}  # register -> the index whose end moves its version again
        if pend is not None and pend.reg:
            moving[pend.reg] = 1  # (the load in flight at the run's start)
        found: Dict[Tuple[int, int], List[object]] = {}  # (base, version) -> its group
        members: Dict[int, List[object]] = {}
        for j, op in enumerate(ops):
            insn = op.insn
            m = insn.mnemonic
            size = _PLAN_STORES.get(m) or _PLAN_LOAD_SIZES.get(m)
            if size and insn.rs not in moving:
                lo = insn.imm - 3 if m in ("swl", "swr", "lwl", "lwr") else insn.imm
                hi = insn.imm + size
                key = (insn.rs, version.get(insn.rs, 0))
                group = found.get(key)
                if group is not None and max(group[2], hi) - min(group[1], lo) > 4096:
                    group = None
                if group is None:
                    group = found[key] = [len(members), lo, hi, False, [], False]
                    members[group[0]] = group
                group[1], group[2] = min(group[1], lo), max(group[2], hi)
                group[3] = group[3] or _PLAN_STORES.get(m) == 4
                group[4].append(j)
                group[5] = group[5] or m in _PLAN_STORES
            for r in [r for r, at in moving.items() if at == j]:
                del moving[r]
                version[r] = version.get(r, 0) + 1
            if op.dest:
                version[op.dest] = version.get(op.dest, 0) + 1
            if insn.rt and (insn.cls == "load" or op.delayed or m in ("mfc0", "cfc0")):
                version[insn.rt] = version.get(insn.rt, 0) + 1
                moving[insn.rt] = j + 1
        out: Dict[int, Tuple[int, int, int, bool, bool, bool]] = {}
        open_until: List[int] = []  # per slot, the op index of its group's last access
        for group in sorted(members.values(), key=lambda g: g[4][0]):
            at = group[4]
            if len(at) < (2 if group[5] else 3):
                continue
            slot = next((n for n, last in enumerate(open_until) if last < at[0]), None)
            if slot is None:
                if len(open_until) == _PAGE_SLOTS:
                    continue
                slot = len(open_until)
                open_until.append(0)
            open_until[slot] = at[-1]
            for n, j in enumerate(at):
                out[ops[j].pc] = (slot, group[1], group[2] - group[1], group[3], n == 0, group[5])
        return out

    def page_open(self, rs: int, page) -> None:
        """At a group's first access, its page test (where it fails, qv_g<slot> is 0)."""
        slot, lo, span, words, first, stores = page
        if not first:
            return
        at = "%s + 0x%08Xu" % (self.g(rs), lo & 0xFFFFFFFF)
        if stores:
            self.w("qv_g%d = qv_store_page(&qv_known, %s, %du, %d);" % (slot, at, span, words))
        else:
            self.w("qv_g%d = qv_load_page(%s, %du);" % (slot, at, span))

    def page_into(self, rs: int, imm: int, whole: bool, page) -> str:
        """The access's place in its group's page: imm's from the group's lowest offset, or
        for an LWL..SWR the aligned word's (ea & ~3u)."""
        lo = page[1]
        if not whole:
            return "%du" % (imm - lo)
        return "((ea & ~3u) - (%s + 0x%08Xu))" % (self.g(rs), lo & 0xFFFFFFFF)

    def emit_planned(self, op, plan: Plan) -> None:
        """One instruction of a planned run."""
        insn, pc = op.insn, op.pc
        c, m = insn.cls, insn.mnemonic
        rs, rt = insn.rs, insn.rt
        self.op_pend = self.pend
        mask = _MISALIGNED_MASK.get(m, 0)
        if mask:
            base = (self.g(rs) if self.pend is None or self.pend.stage == 0 or self.pend.reg != rs
                    else "(ldl ? ldv : %s)" % self.q(rs))
            self.plan_check(plan, pc, "((uint32_t)(%s + 0x%08Xu) & %du) == 0" % (base, insn.imm & 0xFFFFFFFF, mask))
        kind = self.context(insn)
        self.out.append("    /* %08X: %s */" % (pc, _dis(insn, pc)))
        before = plan.copy()
        self.plan_op(plan, op)
        if c in _PLAIN_ALU:
            dest = insn.rd if insn.opcode == 0 else insn.rt
            if c != "noop" and dest:
                self.set_reg(dest, self.alu_expr(insn))
            return
        if m in ("mfc0", "cfc0"):
            if kind is not None:
                self.delayed_result(insn, "cpu->cop0[%d]" % insn.rd, kind)
            else:
                self.set_reg(rt, "cpu->cop0[%d]" % insn.rd)
            return
        if c == "load":
            self.w("ea = %s + 0x%08Xu;" % (self.g(rs), insn.imm & 0xFFFFFFFF))
            addr = "ea & ~3u" if m in ("lwl", "lwr") else "ea"
            n = plan.cycles
            page = self.page_groups.get(pc)
            if page is None:
                self.plan_check(before, pc, " && ".join(["(uint32_t)(%s) < 0xC0000000u && ((%s) & 0x1F800000u) == 0"
                                                         % (addr, addr)] + self.fits_test(before, pc, n)))
                at = None
            else:
                # (the group's page tested once, at its first access; where that fails each load
                # tests its own address)
                self.page_open(rs, page)
                self.plan_check(before, pc, " && ".join(["(qv_lp = qv_g%d ? qv_g%d + %s : qv_load_ram(%s)) != 0" % (
                    page[0], page[0], self.page_into(rs, insn.imm, m in ("lwl", "lwr"), page), addr)]
                    + self.fits_test(before, pc, n)))
                at = "qv_lp"
            if self.entry_sel:
                # (the slot's latency, where it holds one, took this load's cycle; its retire empties it)
                self.w("if (QV_UNLIKELY(*qv_sel)) { cyc--; *qv_sel = 0; }")
                self.entry_sel = False
            if m in ("lb", "lbu"):
                self.w("t = QV_RAM->ram[ea & *QV_RAM->ram_mask];" if at is None else "t = *qv_lp;")
                val = "(uint32_t)(int32_t)(int8_t)t" if m == "lb" else "t"
            elif m in ("lh", "lhu"):
                self.w("t = qv_ram_half(ea);" if at is None else "t = qv_at_half(qv_lp);")
                val = "(uint32_t)(int32_t)(int16_t)t" if m == "lh" else "t"
            else:
                self.w("t = qv_ram_word(%s);" % addr if at is None else "t = qv_at_word(qv_lp);")
                val = "t" if m == "lw" else "qv_%s(%s, t, ea & 3u)" % (m, self.reg_value_now(rt))
            if kind is not None:
                if m in _USES_MERGE:
                    self.uses |= _USES_MERGE[m]
                self.delayed_result(insn, val, kind)
            return
        if c == "store":
            n = plan.cycles
            self.w("ea = %s + 0x%08Xu;" % (self.g(rs), insn.imm & 0xFFFFFFFF))
            if m in ("swl", "swr"):
                # (the word it merges into, read as an inline word load reads it: the run's entry
                # tested that nothing needs to see the read)
                self.w("t = qv_%s(qv_ram_word(ea & ~3u), %s, ea & 3u);" % (m, self.g(rt)))
                self.uses |= _USES_MERGE[m]
                at, size = "ea & ~3u", 4
            else:
                self.w("t = %s;" % self.g(rt))
                at, size = "ea", _PLAN_STORES[m]
            direct = "(qv_sp = qv_store_ram(&qv_known, %s, t, %du))" % (at, size)
            page = self.page_groups.get(pc)
            if page is not None:
                # (the group's page tested once, at its first access; where that fails each store
                # takes its own test)
                self.page_open(rs, page)
                direct = "(qv_g%d ? (qv_sp = qv_g%d + %s, %s) : %s != 0)" % (
                    page[0], page[0], self.page_into(rs, insn.imm, at != "ea", page),
                    "t != 0x2000u" if size == 4 else "1", direct)
            self.plan_check(before, pc, " && ".join(self.fits_test(before, pc, n) + [direct]))
            self.w("QV_LAST_STORE(0x%08Xu);" % pc)
            self.w("qv_store_put(qv_sp, t, %du);" % size)
            return
        if m in ("mfc2", "cfc2"):
            # (a wait before it in the run found the GTE done; the read touches neither the guest
            # registers nor the clock)
            fn = "PSX_SLOT_GTE_READ_DATA" if m == "mfc2" else "PSX_SLOT_GTE_READ_CTRL"
            val = "((psx_cg_gte_read_fn)qv_cb[%s])(cpu, %du)" % (fn, insn.rd)
            if kind is not None:
                self.delayed_result(insn, val, kind)
            else:
                self.w("(void)%s;" % val)
            return
        if m in ("mtc2", "ctc2") and before.gte_idle:
            # (a wait before it in the run found the GTE done: the move waits for nothing, and it
            # reads no clock, so its step's cycle stays owed as an ALU word's)
            fn = "PSX_SLOT_GTE_WRITE_DATA" if m == "mtc2" else "PSX_SLOT_GTE_WRITE_CTRL"
            self.w("((psx_cg_gte_write_fn)qv_cb[%s])(cpu, %du, %s);" % (fn, insn.rd, self.g(rt)))
            return
        if m in ("mtc2", "ctc2"):
            # the wait for the GTE (which takes nothing from the scoreboard), then the register move
            n = plan.wait_unknown()
            self.plan_check(before, pc, "QV_PLAN_GTE_WAIT(cyc + %du)" % n)
            self.plan_fits = None
            self.w("cyc = 0;")
            fn = "PSX_SLOT_GTE_WRITE_DATA" if m == "mtc2" else "PSX_SLOT_GTE_WRITE_CTRL"
            self.w("((psx_cg_gte_write_fn)qv_cb[%s])(cpu, %du, %s);" % (fn, insn.rd, self.g(rt)))
            return
        # multiply/divide (a names rs, b rt: twice and once for a multiply, once each for a divide)
        if m in ("mthi", "mtlo"):
            self.w("cpu->%s = %s;" % (m[2:], self.g(rs)))
            return
        if m in ("mfhi", "mflo") and before.muldiv_idle:
            # (a wait before it in the run found the unit done, and nothing started it since: the
            # step is an ALU word's)
            self.set_reg(insn.rd, "cpu->hi" if m == "mfhi" else "cpu->lo")
            return
        if m in ("mfhi", "mflo"):
            n, wait, back = plan.unit_read()
        else:
            n, wait, back = plan.start_unit(None if m in ("mult", "multu") else _DIV_LATENCY), None, False
        if m in ("mfhi", "mflo") and wait is not None:
            # The run's own divide: the unit's ready cycle is the clock at its set plus its latency,
            # and the clock since has gone on by the run's cycles alone, so the wait is known here:
            # the cycles left beyond the step's (one left is not waited, the ready cycle taken back
            # by one), charged with the step's as the runtime's wait would add them.
            self.plan_check(before, pc, "QV_PLAN_FITS(cyc + %du)" % (n + wait))
            self.plan_fits = None
            self.w("QV_PLAN_CHARGE(cyc + %du);" % (n + wait))
            if back:
                self.w("cpu->muldiv_ready -= 1u;")
            self.set_reg(insn.rd, "cpu->hi" if m == "mfhi" else "cpu->lo")
            return
        if m in ("mfhi", "mflo"):
            self.plan_check(before, pc, "QV_PLAN_MULDIV_WAIT(cyc + %du)" % n)
            self.plan_fits = None
            self.w("cyc = 0;")
            self.set_reg(insn.rd, "cpu->hi" if m == "mfhi" else "cpu->lo")
            return
        self.plan_check(before, pc, "QV_PLAN_FITS(cyc + %du)" % n)
        self.plan_fits = None
        mult = m in ("mult", "multu")
        a, b = self.gn(rs, 2 if mult else 1), self.g(rt)
        if mult:
            if m == "mult":
                self.w("{ uint64_t p = (uint64_t)((int64_t)(int32_t)%s * (int64_t)(int32_t)%s);" % (a, b))
            else:
                self.w("{ uint64_t p = (uint64_t)%s * (uint64_t)%s;" % (a, b))
            self.w("  t = %s; cpu->lo = (uint32_t)p; cpu->hi = (uint32_t)(p >> 32); }" % a)
            lat = "QV_MULT_LAT_S(t)" if m == "mult" else "QV_MULT_LAT_U(t)"
        else:
            self.emit_divide(m, a, b)
            lat = "%du" % _DIV_LATENCY
        self.w("QV_PLAN_CHARGE(cyc + %du);" % n)
        self.w("QV_PLAN_MULDIV_SET(%s);" % lat)

    # ---- the precise-slice gate ----
    #
    # At a block entry reached by a branch, jump, call or return (the places
    # where the interpreter checks for interrupts), generated code asks the
    # gate of slot 28 whether the straight run from there to its next transfer
    # must run in the interpreter's precise run instead. Flow that merely falls
    # into a block (after a non-transfer instruction, or a system call that
    # went on) enters past the gate: the run that began before covers it. With
    # slicing off the gate costs one test of a local read at function entry.

    def body_label(self, start: int) -> str:
        return "L_%08X_b" % start if self.gated else "L_%08X" % start

    def goto_body(self, start: int) -> None:
        """A jump into block start past its gate."""
        self.w("goto %s;" % self.body_label(start))
        if not self.gated:
            self.jumps_to(start, self.out)

    def straight_count(self, blk, by_start) -> int:
        """Instructions from the block's start to its run's first transfer (its delay slot included)."""
        count = 0
        while True:
            count += (blk.end - blk.start) >> 2
            if blk.kind not in ("fallthrough", "syscall") or blk.end not in by_start:
                return count
            blk = by_start[blk.end]

    def emit_gate(self, blk, by_start) -> None:
        start = blk.start
        if self.datashard and blk.kind == "return":
            # (a precise run through the return would skip the data-shard return hook)
            self.out.append("L_%08X_b:;" % start)
            return
        on_fire = "goto qv_resume;"
        if blk.kind == "call":
            last = blk.end - 8
            insn = self.u.at(last)
            if insn.mnemonic != "jalr":
                target = transfer_target(insn, last)
                self.calls_after_gate.append((start, "0x%08Xu" % target, target, blk.end))
                on_fire = "if (cpu->pc == 0x%08Xu) goto L_%08X_call; goto qv_resume;" % (target, start)
            elif insn.rd == REG_RA:
                self.calls_after_gate.append((start, "tgt", None, blk.end))
                on_fire = ("if (cpu->pc != 0x%08Xu && cpu->gpr[31] == 0x%08Xu) { tgt = cpu->pc; goto L_%08X_call; } "
                           "goto qv_resume;" % (start, blk.end, start))
        if start in self.taken:  # (the precise run took the load in flight)
            on_fire = "qv_take = 0; " + on_fire
        self.gates += 1
        self.uses |= _USES_GATE
        self.out.append("    QV_GATE(0x%08Xu, %du, %s);\nL_%08X_b:;"
                        % (start, self.straight_count(blk, by_start), on_fire, start))

    def emit_resume(self) -> None:
        """Where native code goes on after the gate ran a block precisely: the
        block the run ended at (a load it left in flight lands at once), a
        call the run made (its callee entered with the call's delay-slot load
        still in flight), or, anywhere else, the caller, with cpu->pc where
        the run ended and any load in flight in the record."""
        out = self.out
        out.append("qv_resume:;")
        out.append("    if (*(volatile uint32_t *)qv_cb[PSX_SLOT_CALL_BAIL]) return;")
        out.append("    switch (cpu->pc) {")
        out.extend("    QV_RESUME_AT(0x%08Xu, L_%08X_b);" % (s, s) for s in self.block_starts)
        out.append("    default: return;")
        out.append("    }")
        for start, target_text, target, ret in self.calls_after_gate:
            out.append("L_%08X_call:;" % start)
            # (the interpreter's run showed the call to the dispatch hook)
            self.emit_call(target_text, target, ret, None, shown=True)
            self.w("goto L_%08X;" % ret)
            self.jumps_to(ret, None)

    def emit_warm(self, blk, last: int) -> None:
        """The loop block again, for its own back edge when nothing called out
        in the iteration before: the two retires at its start would rewrite
        the same bytes then, so its first words join the ALU runs."""
        cold_lines = self.branch_lines  # (the loop block's own transfer, written last in the main text)
        self.pend = None
        self.retired = 2
        self.fresh = None
        self.fresh_step = False
        begin = len(self.out)
        self.out.append("L_%08X_w:;" % blk.start)
        self.fetched_line = None
        self.w("qv_known |= QV_KNOWN_LOOP;")
        self.copy = "w"
        body = blk.body
        planned = self.plan_extents(blk) if self.planning else {}
        for i, op in enumerate(body):
            if i in planned:
                self.emit_segment(blk, i, planned[i])
            if ("w", op.pc) in self.resume_pend:
                self.resume_label(op.pc)
            if op.insn.mnemonic in _BYTE_LOADS:
                self.mark_fresh = self.fresh_read(blk, i, planned)
            self.emit_plain(op.insn, op.pc, False, False)
            self.mark_fresh = False
        if ("w", last) in self.resume_pend:
            self.resume_label(last)
        self.copy = ""
        self.emit_transfer(blk, last)
        if not planned and self.alu_loop(blk):
            self.emit_tight(blk, begin, cold_lines)

    def alu_loop(self, blk) -> bool:
        """Whether every word of the loop block is a plain ALU step (a register
        result, or none) and its transfer a branch that does not link: the
        warm copy then writes them all as one run (emit_plain's ALU text)."""
        insn, pc = blk.last.insn, blk.last.pc
        hooks = self.hooks
        if insn.cls != "branch" or insn.links or (hooks and (pc & 0x1FFFFFFF) in hooks):
            return False
        for op in blk.body + (blk.slot,):
            word = op.insn
            if (word.cls not in _PLAIN_ALU or (self.rom and word.mnemonic in _OVERFLOW_ALU)
                    or (hooks and (op.pc & 0x1FFFFFFF) in hooks)):
                return False
        return True

    def emit_tight(self, blk, begin: int, cold_lines) -> None:
        """The warm copy once more, for a loop whose every word is an ALU step
        of one run (nothing but register results and the branch test): when
        a back edge finds the run would be charged at once (nothing to
        absorb, the loop's fetch groups known to hit), no precision tracker
        live and no interrupt pending, the iterations that follow store
        nothing. The run's clears are made once on the way in (no word of
        the loop writes a slot, and its retires change nothing once the
        loop block ran), the clock's batch and the settled checks are
        counted in locals while the batch still takes an iteration whole,
        and cpu->pc already holds the loop's start. Leaving (the branch
        falls through, or the batch is full) adds the counts and charges the
        last iteration where the warm copy would. The loop block is
        alu_loop's: its words were one run of the warm copy (the fetch
        points of the group the copy opened among them) when the copy
        opened one group, began one run and its branch joined it."""
        out = self.out
        runs = [(at, steps, cleared) for at, steps, cleared in self.runs if at >= begin]
        openers = [g for at, g in self.group_lines if at >= begin]
        lines = self.branch_lines
        if len(runs) != 1 or len(openers) != 1 or not self.joined or lines is None or lines[2] < 0:
            return
        start = blk.start
        taken, close, back, ahead = lines
        cleared = runs[0][2]
        groups = set(openers)  # (the run's fetch points join the group its first word opened)
        clears = _clear_lines(cleared[1], "        ")
        words = len(blk.body) + 2  # (and the branch, and its slot)
        body = []
        for op in blk.body:
            self.tight_word(op, body)
        insn = blk.last.insn
        body += ("    /* %08X: %s */" % (blk.last.pc, _dis(insn, blk.last.pc)), self.branch_line(insn))
        self.tight_word(blk.slot, body)
        entry = "".join(["            if (QV_TIGHT_ENTRY() && *qv_sel == 0 && %s) {\n",
                         "".join(c + "\n" for c in _clear_lines(cleared[1], "                ")),
                         "                goto L_%08X_t;\n            }\n" % start])
        points = self.group_points(groups)
        out[back] = ("        if (qv_known & QV_KNOWN_LOOP) {\n%s            goto L_%08X_w;\n        }"
                     % (entry % self.groups_known(groups), start))
        # The loop block's own back edge too, where its groups test the same words.
        cold = self.cold_groups(begin)
        cold_back = cold_lines[2] if cold_lines is not None else -1
        if cold_back >= 0 and cold and self.group_points(cold) == points:
            out[cold_back] = ("        if (qv_known & QV_KNOWN_LOOP) {\n%s            goto L_%08X_w;\n        }"
                              % (entry % self.groups_known(cold), start))
            # And where the loop is entered: its retires change nothing once two ran since the last
            # load or call-out, and the cycles before it join the first iteration's charge.
            self.uses |= _USES_TIGHT
            out[self.loop_head] += "\n" + "\n".join([
                "    if (QV_TIGHT_ENTRY_WARM() && *qv_sel == 0 && cyc < qv_room && %s) {" % self.groups_known(cold)]
                + clears
                + ["        qv_room -= cyc;", "        qv_tb += cyc;", "        cyc = 0;",
                   "        goto L_%08X_t;" % start, "    }"])
        out[taken] += "\nL_%08X_e:;" % start
        out[close] += "\nL_%08X_n:;" % start
        # (the warm copy and the tight loop run only with slicing off, whose gates do nothing: where
        # the loop is left the next block is entered past its gate)
        if ahead:
            out[close + 1] = "    goto %s;" % self.body_label(blk.end)
            if self.gated:
                self.jumped[blk.end] -= 1
        # (qv_tl: the back edges the batch still takes whole, each of the loop's words cycles; the
        # reciprocal's product is never above the quotient and at most one below it, so the loop
        # may only leave one back edge early, for the warm copy's back edge to take). It counts down
        # from one above the bound, one decrement per back edge taken, so the loop's own test is one
        # decrement; an exhausted count stopped the last taken branch after its decrement.
        out.append("L_%08X_t:;" % start)
        out.append("    qv_tn = qv_tl = (qv_room ? (uint32_t)((uint64_t)(qv_room - 1u) * 0x%XULL >> 32) : 0u) + 1u;"
                   % ((1 << 32) // words))
        out.append("L_%08X_i:;" % start)
        out.extend(body)
        out.append("    if (tk && --qv_tl) goto L_%08X_i;" % start)
        out.append("    qv_tn -= qv_tl + (tk != 0);")
        out.append("    QV_TIGHT_END(%du);" % words)
        out.append("    cyc += %du;" % words)
        out.append("    if (tk) goto L_%08X_e;" % start)
        out.append("    goto L_%08X_n;" % start)

    def tight_word(self, op, body: List[str]) -> None:
        """An ALU word's lines in the tight loop: its comment and result, the
        result shown to the precision tracker's plain form (QV_A_PLAIN: no
        tracker is live there)."""
        insn = op.insn
        text = _ALU_TEXT.get(insn.word) or _alu_text(insn)
        body.append("    /* %08X: %s */" % (op.pc, text[0]))
        if text[2]:  # (the ALU text's line, written the general way: its registers are the same)
            body.append("    qr%d = %s;" % (insn.rd if insn.word < 0x04000000 else insn.rt, _pgxp_alu(
                insn, _ALU_EXPR[insn.mnemonic](_GPR[insn.rs], _GPR[insn.rt], insn), "QV_A_PLAIN")))
            self.named(text[4])

    @staticmethod
    def groups_known(groups) -> str:
        return " && ".join("QV_GROUP_KNOWN(%du)" % g for g in sorted(groups))

    def group_points(self, groups) -> Set[Tuple[int, int]]:
        return {p for g in groups for p in self.groups[g - 1]}

    def cold_groups(self, end: int) -> Set[int]:
        """The fetch groups the loop block's words open or join (its text before end)."""
        begin = self.loop_begin
        return {g for at, g in self.group_lines + self.group_joins if begin <= at < end}

    def w_label(self, start: int) -> None:
        self.out.append("L_%08X:;" % start)
        if self.out is self.main:
            self.placed.add("L_%08X" % start)
        self.fetched_line = None
        self.block_at = start

    def jumps_to(self, target: int, into: Optional[List[str]], times: int = 1) -> None:
        """`times` jumps to block target's label are written into `into` (None:
        the main text after the blocks): the code loops when they go back
        to the block being written or before it, or come from after the
        blocks (the copies, self.segments, the way on after a precise run's
        call), where every block lies before."""
        self.jumped[target] = self.jumped.get(target, 0) + times
        if into is not self.main or target <= self.block_at:
            self.loops = True

    def views_at_use(self) -> bool:
        """Whether the function reads its views where it uses them: it has at most
        VIEWS_AT_USE_WORDS words and no loop of the guest's but one that waits or polls (whose
        iterations wait for a device anyway). Its planned runs' jumps back into the main text
        go on after the word they left, so they do not count as loops here."""
        words = sum((b.end - b.start) >> 2 for b in self.form.blocks)
        if words > VIEWS_AT_USE_WORDS or self.settled_text or self.uses & _USES_TIGHT:
            return False
        looping = _form.looping_blocks(self.form, self.tables)
        if not looping:
            return True
        spans = []
        for b in self.form.blocks:
            if b.slot is None or b.kind not in ("branch", "jump"):
                continue
            pc = b.last.pc
            target = transfer_target(b.last.insn, pc)
            if target <= pc and (_wait_loop_period(self.u.at, target, pc) or self.polls(target, pc)):
                spans.append((target, pc))
        return all(any(lo <= s <= hi for lo, hi in spans) for s in looping)

    def wrap(self) -> str:
        fn = self.fn
        out = self.out
        for at, steps, (zero, cleared, fetches, retires, points) in self.runs:
            if len(steps) > 1:
                out[at] = _run_text(steps, cleared & ~zero, fetches, retires, points)
        groups = self.groups
        one = _GROUP_LINE_ONE
        for at, number in self.group_lines:
            points = groups[number - 1]
            if len(points) == 1:
                pc, w = points[0]
                out[at] = one % (number, w, pc, pc, w)
            else:
                out[at] = _group_line(number, points)
        if self.after_syscall:
            # A block entered only past its gate, after a system call: its own
            # label is not jumped to (an unused label would warn), unless the
            # function resumes there.
            resumed = frozenset(self.resumes)
            unused = [s for s in self.after_syscall if s not in resumed and not self.jumped.get(s)]
            for s in unused:
                out[self.gate_labels[s]] = ""
        # The text between the direct calls' lines (each its own line: call_slots), and its size as
        # the lines stand before the calls are bound (a call's as QV_CALL_<target>(<return>);, the
        # line after it as QV_BACK_<target>();).
        slots = sorted(self.call_slots)
        if slots:
            chunks, k = [], 0
            size = 0
            for at, _, hook, _, _ in slots:
                part = out[k:at]
                chunks.append("\n".join(part) + "\n" if part else "")
                size += (_BACK_WIDTH if hook is None else _CALL_WIDTH + len(hook)) + 1
                k = at + 1
            chunks.append("\n".join(out[k:]))
            size += sum(map(len, chunks))
            text = ""  # (the chunks go round the head and tail below)
        else:
            text = "\n".join(out)
            size = len(text)
        uses = self.uses
        # (the registers the text names, and how often: the record kept as it was written)
        refs = {r: n for r, n in enumerate(self.refs) if n}
        large = size > LOCAL_LARGE_BYTES
        # (the largest functions' budget depends on their unit's kind, which the unit's defines tell)
        budgets = ((LOCAL_REGISTERS_LARGE_WARM, LOCAL_REGISTERS_LARGE) if size > LOCAL_WARM_BYTES else
                   (LOCAL_REGISTERS_LARGE,) if large else (LOCAL_REGISTERS,))
        forms = [_RegisterForm(refs, self.wrote, _registers_in_record(refs, budget)) for budget in budgets]
        if forms[0] == forms[-1]:
            del forms[1:]
        used = any(f.used for f in forms)
        head = _register_macros(forms)
        if large:
            head += ["#undef QV_CLOCK_APART", "#define QV_CLOCK_APART 1"]
        reload = " QV_RELOAD();" if used else " QV_FORGET();"
        # A small function that does not loop passes each of its views' uses at most once a call:
        # there they are read where they are used, not all copied in at its head (the views never
        # change, so both read the same).
        at_use = self.views_at_use()
        if at_use:
            head += ["#if !QV_REGS_IN_RECORD"] + [d for d, _ in _VIEWS_AT_USE] + ["#endif"]
        head += self.settled_fns
        self.head_at = sum(map(len, head)) + len(head) + len("QV_FUNC_DECL ")
        name = func_name(fn.entry, self.prefix)
        head += ["QV_FUNC_DECL void QV_BODY(%s)(CPUState *cpu, uint32_t *const qv_out, uint32_t qv_in, uint32_t qv_in_room) {"
                 % name,
                "    uint32_t cyc = 0, ldv = 0, t = 0, ea = 0, tgt = 0;",
                "    int ldl = 0, tk = 0;",
                "    uint64_t qv_h = 0, qv_h1 = 0, qv_h2 = 0, qv_h3 = 0; /* the fetch groups known to hit (QV_FETCH_GROUP) */",
                "    uint32_t qv_hx = 0, qv_known = 0; /* past the 256th group, the one known to hit; QV_KNOWN_* */",
                "    uint32_t qv_room = 0; /* what the clock's open batch still takes inline (QV_CHARGE_INLINE) */",
                "    uint8_t *qv_sel = 0; /* the selected load-latency slot (QV_SELECTED) */",
                "    const uint32_t *const qv_pgl = (const uint32_t *)qv_cb[PSX_SLOT_PGXP_LIVE];",
                "    (void)ldv; (void)ldl; (void)t; (void)ea; (void)tgt; (void)tk; (void)qv_h; (void)qv_h1; (void)qv_h2; (void)qv_h3;"
                " (void)qv_hx; (void)qv_known; (void)qv_room;"
                " (void)qv_sel; (void)qv_pgl; (void)qv_out; (void)qv_in; (void)qv_in_room;"]
        if uses & _USES_BACK:
            head.append("    uint32_t qv_back[2]; (void)qv_back; /* what a direct callee learnt (QV_CALL_DIRECT) */")
            head.append("    uint64_t qv_s[6]; (void)qv_s; /* the fetch groups and bits at the call (QV_BACK_TAKEN) */")
        if self.groups:
            head += _fill_clears(self.groups)
        views = []
        if self.groups or uses & _USES_FETCH:
            views.append("    QV_IC_LOCALS();")
        if uses & (_USES_CLOCK | _USES_FETCH):
            views.append("    QV_CLOCK_LOCALS();")
        if uses & _USES_CHECK:
            views.append("    QV_CI_LOCALS();")
        head += ["#if QV_REGS_IN_RECORD"] + views + ["#endif"] if at_use and views else views
        if uses & _USES_TIGHT:
            head.append("    uint32_t qv_tb = 0, qv_tn = 0, qv_tl = 0; /* a tight loop's cycles before it, back edges"
                        " and their bound (QV_TIGHT_END) */")
        if self.settled_text:
            head.append("    uint32_t qv_ob = 0, qv_on = 0, qv_om = 0, qv_sn = 0, qv_sl = 0; /* a settled copy (cg_settled):"
                        " the room at its entry, the checks settled since, the RAM's mask, a counted loop's back edges"
                        " and their bound */")
            head.append("    const uint8_t *qv_or = 0; (void)qv_or; (void)qv_om; (void)qv_sn; (void)qv_sl;"
                        " /* and the RAM (QV_OUTER_FLUSH) */")
        if self.segments:
            head.append("    uint8_t *qv_sp = 0; (void)qv_sp; /* where a planned run's store goes (qv_store_ram) */")
        if self.page_slots:
            head.append("    uint8_t %s; /* where a planned run's accesses to one page go (qv_store_page, qv_load_page) */"
                        % ", ".join("*qv_g%d = 0" % n for n in range(self.page_slots)))
            head.append("    const uint8_t *qv_lp = 0; (void)qv_lp; /* where a planned run's grouped load reads */")
        if self.taken:
            head.append("    uint32_t qv_take = 0; (void)qv_take; /* a load in flight a block's first word meets (take_text) */")
        if uses & _USES_POLL:
            head.append("    uint32_t qv_poll = 0; /* back edges of the polling loop running (QV_POLL) */")
        if uses & _USES_CLAMP:
            head.append("    uint32_t qv_keep = 0, qv_kept = 0; /* a draw-distance site's register and its clamp */")
        if uses & _USES_CAP:
            head.append("    uint32_t qv_operand = 0; /* the streamer's cap site: the count compared */")
        if self.gated:
            head.append("    const uint32_t qv_slice = *(const uint32_t *)qv_cb[PSX_SLOT_SLICE_ON]; (void)qv_slice;")
            if self.settled_text or uses & _USES_SLICE_LOOP:
                head.append("    const uint32_t qv_loop = qv_slice ? 0u : QV_KNOWN_LOOP;")
        # (a planned run's entry tests the load switches through both views: QV_PLAN_LOADS)
        if self.segments or uses & _USES_RAM:
            head.append("    QV_RAM_LOCALS")
        if self.segments or uses & _USES_BYTE:
            head.append("    QV_BYTE_LOCALS")
        head += _by_unit_kind(forms, "declaration")
        resumes = [s for s in self.resumes if s != fn.entry]
        # Outside ROM (which the interpreter cannot run) the mod runtime's
        # hooks are asked on entry while it has any: the function's extent
        # tells it whether an instruction hook lies in the code.
        modded = not self.rom
        extent = (min(b.start for b in fn.blocks), max(b.end for b in fn.blocks)) if modded else None
        if resumes:
            head.append("    if (cpu->pc != 0x%08Xu) switch (cpu->pc) {" % fn.entry)
            resume_hook = " QV_MOD_RESUME(0x%08Xu, 0x%08Xu);" % extent if modded else ""
            for s in resumes:
                head.append("    case 0x%08Xu:%s %s%s goto L_%08X;" % (s, resume_hook, self.take_text(s), reload, s))
            head.append("    default: break;")
            head.append("    }")
        if modded:
            # (the mod runtime asked: nothing the caller knew holds)
            head.append("    if (QV_MOD_HOOKS() && (qv_in = qv_in_room = 0u, qv_mod_entry(cpu, 0x%08Xu, 0x%08Xu, 0x%08Xu))) return;"
                        % ((fn.entry,) + extent))
        head.append("    " + self.take_text(fn.entry))
        if self.datashard:
            head.append("    if (psx_datashard_enter(cpu, 0x%08Xu)) return;" % fn.entry)
        head.append("   " + reload)
        if not self.datashard:
            # (what the caller knew where the dispatch hook took its usual case: QV_CALL_DIRECT)
            head.append("    qv_known = qv_in; qv_room = qv_in_room;")
        if self.exact:
            head.append("    if (!(qv_known & QV_KNOWN_WARM)) qv_known |= QV_SETTLED();")
        head.append("    goto L_%08X;" % fn.entry)
        body_at = len(head)
        head.append(text)
        head += ("}", "QV_FUNC_DECL void %s(CPUState *cpu) {" % name,
                 "    QV_BODY(%s)(cpu, qv_sink, 0u, 0u);" % name, "}", "#undef QV_RELOAD", "#undef QV_SPILL")
        if at_use:
            head += ["#if !QV_REGS_IN_RECORD"] + [u for _, u in _VIEWS_AT_USE] + ["#endif"]
        head += _by_unit_kind(forms, "undefines")
        if large:
            head += ["#undef QV_CLOCK_APART", "#define QV_CLOCK_APART 0"]
        head.append("")
        # (where the loop around a tight loop rewrote the text, its helpers are still found in it)
        self.helpers = _helpers(uses, bool(self.group_lines), modded)
        if not slots:
            return "\n".join(head)
        chunks[0] = "\n".join(head[:body_at]) + "\n" + chunks[0]
        chunks[-1] += "\n" + "\n".join(head[body_at + 1:])
        return tuple(chunks), tuple((hook, target, ret) for _, _, hook, target, ret in slots)


# A group's test, of the tag tests of its points joined by " | ": 1 when no
# fetch point of the group would do anything (every line's tag equals its
# address or the model is off, and no hook watches).
_GROUP_TEST = "(QV_IC_QUIET() && (*QV_IC_MODEL == 0 || (%s) == 0))"
_TAG_TEST = "(QV_IC_TAGS[%d] ^ 0x%08Xu)"


def _fill_clears(groups: List[List[Tuple[int, int]]]) -> List[str]:
    """The head's table of what a line fill leaves unknown (QV_FILL_CLEARS):
    by line index, the bits of the groups 1-256 with a point in it, one word
    per qv_h..qv_h3 (cg_fills.clear_rows). A fill rewrites only its line
    index's four tags, so the other groups' bits still hold. (Read at
    constant indexes only, the table folds into the fill paths' masks.)"""
    rows = _fills.clear_rows(groups)
    cells = []
    for line in sorted(rows):
        row = list(rows[line])
        while not row[-1]:
            row.pop()
        cells.append("[%d] = {%s}" % (line, ", ".join("0x%XULL" % m for m in row)))
    return ["#if !QV_REGS_IN_RECORD",
            "    static const uint64_t qv_fc[256][4] = {%s}; (void)qv_fc;" % ", ".join(cells),
            "#endif"]


# Per number of fetch points: the format of a group's opening line (number,
# then tag word and pc of each point, then pc and tag word of the first).
_GROUP_LINE: Dict[int, str] = {}


def _group_line_format(n: int) -> str:
    return "    QV_FETCH_GROUP(%%d, %s, 0x%%08Xu, %%du);" % (_GROUP_TEST % " | ".join([_TAG_TEST] * n))


def _group_line(number: int, points: List[Tuple[int, int]]) -> str:
    """A group's opening line: QV_FETCH_GROUP with the group's test (_GROUP_TEST)."""
    n = len(points)
    fmt = _GROUP_LINE.get(n)
    if fmt is None:
        fmt = _GROUP_LINE[n] = _group_line_format(n)
    pc, w = points[0]
    args = [number]
    for point in points:
        args += (point[1], point[0])
    args += (pc, w)
    return fmt % tuple(args)


_GROUP_LINE_ONE = _group_line_format(1)  # the common group of one point: number, tag word, pc, pc, tag word

# Per step text of a run: its lines indented one level more.
_RUN_STEP: Dict[str, str] = {}


def _settled_branch(insn: Insn, nm) -> str:
    """The branch's test, into tk, in a settled copy, its registers named by nm."""
    m = insn.mnemonic
    return "    tk = (%s);" % (_BRANCH_COND[m] % (nm(insn.rs), nm(insn.rt) if m in ("beq", "bne") else "0u"))


def _branch_line(insn: Insn) -> Tuple[str, _Names]:
    """The branch's test, into tk, and the registers it names (BEQ and BNE both, the others rs)."""
    line = _BRANCH_LINE.get(insn.word)
    if line is None:
        m = insn.mnemonic
        regs = (insn.rs, insn.rt) if m in ("beq", "bne") else (insn.rs,)
        line = _remember(_BRANCH_LINE, insn.word, (
            "    tk = (%s);" % (_BRANCH_COND[m] % (_GPR[insn.rs], _GPR[insn.rt])), (tuple(r for r in regs if r), 0)))
    return line


def _run_text(steps: List[str], clears: int, fetches: List[int], warm: bool,
              points: List[Tuple[int, int]]) -> str:
    """A run of ALU steps charged at once when the selected load-latency slot
    is empty; clears: the slots its steps clear that are not known zero where
    it begins; fetches: the group of each fetch point among the steps; warm:
    a step retires, so the run is charged at once only while retires change
    nothing; points: the fetch points, as (pc, tag word).

    With nothing left to absorb every step of the run costs one cycle and the
    clears only zero slots, so the run costs its length; otherwise the steps
    run one by one as the interpreter does them. The ALU result lines touch
    neither, so the run's timing sits at its first step. A fetch point of a
    group inside the run does nothing while the group is known to hit, which
    nothing in the run can change; where the groups are not known the run
    may still be charged at once once its points' fills are taken at its
    head (QV_RUN_FILLS, which says why that times the same); otherwise the
    points run among the steps.
    """
    body = []
    add = body.append
    get = _RUN_STEP.get
    for st in steps:
        known = get(st)
        if known is None:
            known = _remember(_RUN_STEP, st, "    " + st.replace("\n", "\n    "))
        add(known)
    if not fetches and not warm:
        head = _RUN_HEAD
    else:
        groups = set(fetches)
        known = []
        for word, name in enumerate(_GROUP_WORDS):
            bits = sum(1 << (g - 1 - 64 * word) for g in groups if 64 * word < g <= 64 * word + 64)
            if bits:
                known.append("(%s & 0x%XULL) == 0x%XULL" % (name, bits, bits))
        known += ["qv_hx == %du" % g for g in sorted(groups) if g > 64 * len(_GROUP_WORDS)]
        if points:
            known = ["QV_OR_RUN_FILLS(%s, %du, %s)" % (" && ".join(known), len(steps) - len(fetches) + 7 * len(points),
                                                      _fills_text(points))]
        head = "    if (%s*qv_sel == 0%s) {" % ("(qv_known & QV_KNOWN_WARM) && " if warm else "",
                                                "".join(" && " + k for k in known))
    lines = [head, "        cyc += %du;" % (len(steps) - len(fetches))]
    if clears:
        lines += _clear_lines(clears, "        ")
    lines.append("    } else {")
    lines += body
    lines.append("    }")
    return "\n".join(lines)



def _fills_text(points: List[Tuple[int, int]]) -> str:
    """The fills of points (pc, tag word), in order, as QV_OR_RUN_FILLS and QV_OR_ENTRY_FILLS take them."""
    return "(%s)" % ", ".join("QV_RUN_FILL(0x%08Xu, %du)" % p for p in points)


def _words_before_points(ops, points: List[Tuple[int, int]], rom: bool) -> Optional[int]:
    """The words of ops before the last of points where all of them are plain ALU words (each a
    cycle with the selected slot empty, nothing called; in ROM code the words that may trap on
    overflow are not), else None."""
    last = points[-1][0]
    for n, op in enumerate(ops):
        if op.pc == last:
            return n
        if op.insn.cls not in _PLAIN_ALU or (rom and op.insn.mnemonic in _OVERFLOW_ALU):
            return None
    return None


def _clear_lines(mask: int, indent: str) -> List[str]:
    """The clears of the slots of mask, one line each, in the order of their text."""
    return sorted(["%scpu->read_absorb[%d] = 0;" % (indent, r) for r in range(1, 32) if mask >> r & 1])
_GROUP_WORDS = ("qv_h", "qv_h1", "qv_h2", "qv_h3")  # the bits of groups 1-64, 65-128, 129-192, 193-256
_RUN_HEAD = "    if (*qv_sel == 0) {"


# What a function's text names that its head declares (_FunctionEmitter.uses,
# set where the emitter writes it; a cached text carries its own): a direct
# callee's learnt bits (QV_BACK_), an uncached fetch point (QV_FETCH), the
# inline charge (QV_FLUSH, QV_CHARGE_INLINE), an interrupt check
# (QV_CI_NEEDED), a tight loop's counts (qv_tb), a polling loop's count
# (qv_poll), a draw-distance clamp (qv_kept), the streamer's cap operand
# (qv_operand), a gated loop's entry (qv_loop), the RAM and byte-load views
# (QV_RAM, QV_BYTE).
_USES_BACK = 1
_USES_FETCH = 2
_USES_CLOCK = 4
_USES_CHECK = 8
_USES_TIGHT = 16
_USES_POLL = 32
_USES_CLAMP = 64
_USES_CAP = 128
_USES_SLICE_LOOP = 256
_USES_RAM = 512
_USES_BYTE = 1024
# And what it calls of what the prelude holds only for a function that calls it (Emitted.helpers,
# which c_prelude.render_unit keeps): psx_game_option_store, QV_CALL_INDIRECT (qv_find), QV_GATE
# (qv_slice_gate), qv_plan_put, qv_retire and the merges of the partial-word loads and stores.
_USES_OPTION_STORE = 1 << 11
_USES_CALL_INDIRECT = 1 << 12
_USES_GATE = 1 << 13
_USES_PLAN_PUT = 1 << 14
_USES_RETIRE = 1 << 15
_USES_MERGE = {"lwl": 1 << 16, "lwr": 1 << 17, "swl": 1 << 18, "swr": 1 << 19}
# Per such helper: the bits of the lines that call it (the fetch groups' opening lines,
# qv_fetch_point, and the mod runtime's entry test, qv_mod_entry, are noted apart in wrap).
_HELPER_BITS = (("psx_game_option_store", _USES_OPTION_STORE), ("qv_find", _USES_CALL_INDIRECT),
                ("qv_ci_needed", _USES_CHECK), ("qv_slice_gate", _USES_GATE), ("qv_plan_put", _USES_PLAN_PUT),
                ("qv_lwl", _USES_MERGE["lwl"]), ("qv_lwr", _USES_MERGE["lwr"]), ("qv_retire", _USES_RETIRE),
                ("qv_swl", _USES_MERGE["swl"]), ("qv_swr", _USES_MERGE["swr"]))
_HELPERS: Dict[Tuple[int, bool, bool], frozenset] = {}  # (uses, fetch groups, mod entry) -> helper names


def _helpers(uses: int, groups: bool, modded: bool) -> frozenset:
    """The prelude helpers a function calls, from its uses bits."""
    key = (uses, groups, modded)
    names = _HELPERS.get(key)
    if names is None:
        names = {name for name, bits in _HELPER_BITS if uses & bits}
        if groups:
            names.add("qv_fetch_point")
        if modded:
            names.add("qv_mod_entry")
        names = _remember(_HELPERS, key, frozenset(names))
    return names

# Guest registers live in C locals qr1..qr31 inside a function, so the
# compiler can keep them in host registers. A line that may look at or change
# the record (a callback, a memory access, a call, an exit: written through
# wc or flush) has them written back first and re-read after. Which registers
# a function names, and how often, the emitter counts where it prints them
# (_FunctionEmitter.g, q, qw; a kept text carries its own _Names).

# How many guest registers a function keeps in C locals. Every call-out
# writes the locals back and reads them again, and each read is a new value
# the C compiler carries to the join after the call-out, so a function costs
# it about its call-outs times its locals. Past the budget, the registers it
# names least live in the record itself (qrN names cpu->gpr[N], as for tcc):
# one memory access where they are named, and nothing at a call-out. The
# host has no room for more registers than about this many anyway, so the
# rest would sit in stack slots, copied to and from the record at every
# call-out. A large function (over LOCAL_LARGE_BYTES of C) keeps none: its
# timing state, fetch groups and views already take more values than the host
# has registers, so gcc gave its locals stack slots (one load where named, the
# same as the record's) and the write-back and re-read only added text at each
# call-out. With none (and the tracker's word as a bit of qv_known,
# QV_KNOWN_PG_OFF), the script engine's byte-code machine lost 8% of its hot
# text, the script's game code 7% of its instruction-cache misses, and the
# arena and mixed programs 4-5% of their host instructions.
#
# The largest functions of a game's warm units (QV_UNIT_WARM: -Og without
# the passes that merge repeated loads, the kit's _qv_warm_passes; -O1 for a
# dispatch loop) are the exception: over LOCAL_WARM_BYTES of C, one keeps
# LOCAL_REGISTERS_LARGE_WARM there. Its head has both forms, the unit's
# define choosing (a warm unit of functions that do not loop keeps every
# register in the record anyway). Counted function by function in the game
# kit's builds of the three compiler-built programs (600 frames), 8 locals
# against none ran 1-13% more host instructions in each of their warm
# functions of 64-172 KB of C and 1-10% fewer in most of those of 230 KB
# and more (the arena's largest loop 1138 M -> 1026 M, the script's
# byte-code machine 1122 M -> 1072 M; three within 1% or in little run
# time). The optimised units' large functions, and the benchmarks' (one
# unit at -O2), ran best with none.
LOCAL_REGISTERS = 12
LOCAL_REGISTERS_LARGE = 0
LOCAL_REGISTERS_LARGE_WARM = 8
LOCAL_LARGE_BYTES = 64 * 1024
LOCAL_WARM_BYTES = 192 * 1024


def _registers_in_record(refs: Dict[int, int], budget: int) -> frozenset:
    """Of the registers a function names (register -> times named), those
    past a budget of `budget` locals: the least named, the higher number
    first on a tie."""
    ranked = sorted((r for r in refs if 0 < r < 32), key=lambda r: (-refs[r], r))
    return frozenset(ranked[budget:])


class _RegisterForm(NamedTuple("_RegisterForm", [("used", tuple), ("written", tuple), ("in_record", frozenset)])):
    """A function's registers in locals (those it names, in order of first
    naming, less `in_record`), those of them it writes, and the others."""

    def __new__(cls, refs: Dict[int, int], wrote: int, in_record: frozenset):
        return super().__new__(cls, tuple(r for r in refs if r not in in_record),
                               tuple(r for r in refs if wrote >> r & 1 and r not in in_record), in_record)

    def lines(self, part: str) -> List[str]:
        """The form's lines of a function's text for gcc's form of the unit
        (not QV_REGS_IN_RECORD): the write-back and re-read macros
        (`macros`) and the record's names (`names`) before the function,
        the locals' declaration in it (`declaration`), the names' ends after
        it (`undefines`)."""
        if part == "macros":
            return ["#define QV_RELOAD() do {%s QV_FORGET(); } while (0)" % "".join([_RELOAD_ONE[r] for r in self.used]),
                    "#define QV_SPILL() do {%s } while (0)" % "".join([_SPILL_ONE[r] for r in self.written])]
        if part == "names":
            return ["#define qr%d cpu->gpr[%d]" % (r, r) for r in self.in_record]
        if part == "declaration":
            return ["    uint32_t %s;" % ", ".join([_LOCAL_DECL[r] for r in self.used])] if self.used else []
        return ["#undef qr%d" % r for r in self.in_record]


def _register_macros(forms: List[_RegisterForm]) -> List[str]:
    """The lines before a function that define its write-back, re-read and
    record's names: with two forms, the first for a game's warm unit and the
    second for any other."""
    head = ["#if QV_REGS_IN_RECORD", "#define QV_RELOAD() do { QV_FORGET(); } while (0)",
            "#define QV_SPILL() do { } while (0)"]
    if len(forms) == 1:
        return head + ["#else"] + forms[0].lines("macros") + ["#endif"] + _by_unit_kind(forms, "names")
    return (head + ["#elif defined(QV_UNIT_WARM)"] + forms[0].lines("macros") + forms[0].lines("names") + ["#else"] +
            forms[1].lines("macros") + forms[1].lines("names") + ["#endif"])


def _by_unit_kind(forms: List[_RegisterForm], part: str) -> List[str]:
    """A part of the register forms' lines (_RegisterForm.lines) for gcc's
    form of the unit: with two forms, the first for a game's warm unit and
    the second for any other."""
    lines = [form.lines(part) for form in forms]
    if not any(lines):
        return []
    if len(forms) == 1 or lines[0] == lines[1]:
        return ["#if !QV_REGS_IN_RECORD"] + lines[0] + ["#endif"]
    return (["#if !QV_REGS_IN_RECORD && defined(QV_UNIT_WARM)"] + lines[0] + ["#elif !QV_REGS_IN_RECORD"] + lines[1] +
            ["#endif"])


# Per register: its part of the reload and spill macros and its declaration.
_RELOAD_ONE = tuple(" qr%d = cpu->gpr[%d];" % (r, r) for r in range(32))
_SPILL_ONE = tuple(" cpu->gpr[%d] = qr%d;" % (r, r) for r in range(32))
_LOCAL_DECL = tuple("qr%d = 0" % r for r in range(32))
_DIS: Dict[int, str] = {}
_DIS_HEAD: Dict[int, str] = {}
# A block's first two retires, and those after a load or a call-out. Once two
# retires ran with neither since (QV_KNOWN_WARM), the record holds no load in
# flight, the fudge 32 and slot 32 the last latency: a retire would rewrite
# the same bytes, so one reached warm (a block entered by a jump inside the
# function, or its entry when the record is so: QV_SETTLED) is skipped. A
# load or a call-out (QV_RELOAD forgets) cools it.
# The second follows the first with no load between: the first left no load
# in flight (the target 32), so the second only writes slot 32 and the fudge
# (the selector and the selected slot stay); reached warm, it writes the
# bytes they hold.
_RETIRE_LINES = ("    if (!(qv_known & QV_KNOWN_WARM)) qv_sel = qv_retire(cpu);",
                 "    if (!(qv_known & QV_KNOWN_WARM)) {\n"
                 "        cpu->read_absorb[32] = (uint8_t)cpu->load_timing_absorb;\n"
                 "        cpu->read_fudge = 32;\n"
                 "    }\n"
                 "    qv_known |= QV_KNOWN_WARM;")
_COOL_LINE = "    qv_known &= ~QV_KNOWN_WARM;"
_STEP_LINE = "    QV_STEP();"
# The step between the two retires after a byte load of register r when the
# first was written from it (_FunctionEmitter.fresh_step).
_FRESH_STEP_LINES = tuple("    QV_STEP_FRESH(%d);" % r for r in range(32))
_BYTE_LOADS = frozenset(("lb", "lbu"))
_FRESH_SET_LINE = "        qv_known = (qv_known & ~QV_KNOWN_FRESH_ONE) | QV_KNOWN_FRESH;"
# The two retires written right after a load of register r, with no label or
# call-out between (_FunctionEmitter.fresh): where the inline RAM load ran
# (QV_KNOWN_FRESH, then QV_KNOWN_FRESH_ONE) the record's load state is known,
# so they are written from r without reading it. (The load cooled it: no
# QV_KNOWN_WARM to test. A stale fresh bit is never read: these lines come
# only after a load, which sets both bits anew.)
_FRESH_RETIRE_LINES = tuple((
    "    qv_sel = (qv_known & QV_KNOWN_FRESH) ? QV_RETIRE_FRESH(%d) : qv_retire(cpu);" % r,
    "    qv_sel = (qv_known & QV_KNOWN_FRESH_ONE) ? QV_RETIRE_FRESH_ONE(%d) : qv_retire(cpu);\n"
    "    qv_known |= QV_KNOWN_WARM;" % r) for r in range(32))
_ABSORB_CLEAR = tuple("\n    cpu->read_absorb[%d] = 0;" % r for r in range(32))
_STEP_TEXT: Dict[int, str] = {}
_STEP_BY_MASK: Dict[int, str] = {}
_ALU_TEXT: Dict[int, Tuple[str, str, str, int, _Names]] = {}
_WRITE_EFFECT: Dict[int, Tuple[Optional[str], int, Optional[str]]] = {}  # delayed kind, else destination
_STORE_WRITE: Dict[str, Tuple[str, ...]] = {}
_TIMED_LOAD: Dict[Tuple[str, int, int, int], Tuple[str, ...]] = {}
_BRANCH_LINE: Dict[int, str] = {}
_MISALIGNED_MASK = {"lh": 1, "lhu": 1, "sh": 1, "lw": 3, "sw": 3}
# LWC2's access cost on main RAM (the timed read's COP2 column).
_LWC2_RAM_COST = 4
_PLAN_LOAD_SIZES = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2, "lw": 4, "lwl": 4, "lwr": 4}
_PLAN_LOADS = frozenset(_PLAN_LOAD_SIZES)
# A function of at most this many words gets planned runs in every block (see _FunctionEmitter.planning).
PLAN_SMALL_FUNCTION = 96
# A recursive function of at most this many words gets them where it goes round through its own call
# (a search, a sort, a tree walk); in a larger one that is most of its blocks, whose copies cost the
# C compiler more than its calls save (the workload's 773-word expression evaluator: its unit's C
# 4.6% larger, and no faster).
PLAN_RECURSIVE_FUNCTION = 256
# A stretch of ALU words alone is a planned run where it takes this many steps (its entry's tests
# cost about what the steps of two words do).
PLAN_ALU_STEPS = 4
# A function that does not loop (but to wait or poll) and has at most this many words reads its
# views (the fetch test's, the clock's, the interrupt check's) where it uses them: copied in at the
# head, they cost a call of a small callee more than its few uses do (the copies took host
# registers, most of them spilled to the stack).
VIEWS_AT_USE_WORDS = 64
_VIEWS_AT_USE = (("#define qv_ic (*QV_IC)", "#undef qv_ic"),
                 ("#define qv_k (*(const PsxCgClock *)qv_cb[PSX_SLOT_CLOCK])", "#undef qv_k"),
                 ("#define qv_ci ((const QvCi)QV_CI_VIEW)", "#undef qv_ci"))
_PLAN_STORES = {"sb": 1, "sh": 2, "sw": 4, "swl": 4, "swr": 4}
_SLOT_STORES = ("sb", "sh", "sw")  # (the stores a planned transfer's delay slot may hold)
# Groups of a planned run's accesses whose page test is open at a time (_FunctionEmitter.access_pages).
_PAGE_SLOTS = 4
# The text of a non-ALU word outside a transfer, per (exact, rom) and (word,
# load in flight, retires out, misalignment tested, in a delay slot, fresh
# load, the slots its step clears that are known zero already): the
# body is written once at _TEMPLATE_PC with holes where the pc stands
# (plain_template), kept as the pieces between them. cop0 writes pc + 4, and
# an unknown word's refusal names its pc: both always take the slow path.
_PLAIN_TEMPLATES: Dict[Tuple[bool, bool], Dict[tuple, tuple]] = {}
_TEMPLATED = frozenset(("load", "store", "alu", "shift", "noop", "muldiv", "rfe", "cop2", "syscall", "break"))
# The holes of a word's text (holed): its pc, its offset, its comment's disassembly. A word's
# template keeps the pc's open, a memory word's all three (one text for every offset).
_HOLE_PC, _HOLE_OFFSET, _HOLE_DIS = 0, 1, 2
_NO_HOLES = frozenset()
_PLAIN_HOLES = frozenset((_HOLE_PC,))
_MEMORY_HOLES = frozenset((_HOLE_PC, _HOLE_OFFSET, _HOLE_DIS))


def _template_parts(lines) -> tuple:
    """The text of lines (holed's, or text), one after the other: its pieces of text with the
    holes between them (text, hole, text, ..., text)."""
    parts, cur = [], []
    add = cur.append
    for k, line in enumerate(lines):
        if k:
            add("\n")
        if line.__class__ is str:
            add(line)
            continue
        for p in line:
            if p.__class__ is str:
                add(p)
            else:
                parts.append("".join(cur))
                parts.append(p)
                cur.clear()
    parts.append("".join(cur))
    return tuple(parts)


def _fill_template(parts: tuple, offset: str, dis: str) -> Tuple[str, ...]:
    """A memory word's template with its offset and comment filled in: the pieces between the pc's holes."""
    pieces, cur = [], []
    for p in parts:
        if p.__class__ is str:
            cur.append(p)
        elif p == _HOLE_PC:
            pieces.append("".join(cur))
            cur.clear()
        else:
            cur.append(offset if p == _HOLE_OFFSET else dis)
    pieces.append("".join(cur))
    return tuple(pieces)


_TEMPLATE_PC = 0x7E57AB1C  # (where a template is written: its holes stand for the pc)
_TEMPLATE_FETCHED = object()
# The line after a store (fetched_line): the next cached word is a fetch point of the group before it.
_AFTER_STORE = object()
# In a template's slots known zero after it (plain_template): those known before it still are.
_ZERO_IN = 1 << 40
# Loads and stores share a text per (opcode, base, register) and state: their
# offset stands only in its hex form and in the comment's disassembly.
_MEMORY_TEMPLATES: Dict[Tuple[bool, bool], Dict[tuple, tuple]] = {}
_MEMORY = frozenset(("load", "store"))
_TEMPLATE_IMM = 0x7B3C
_LWC2_WORDS = 0x32 << 26  # the first word of opcode lwc2: every other load's word is below it


def _meets(insn: Insn) -> Tuple[int, ...]:
    """The registers insn reads or writes, at once or delayed."""
    dest = _plain_destination(insn)[0]
    late = insn.rt if _is_delayed_write(insn) is not None else 0
    return tuple(r for r in range(1, 32) if r == dest or r == late or reads_register(insn, r))


def _dis(insn: Insn, pc: int) -> str:
    """Disassembly for a C comment; only branch and J/JAL text depends on pc."""
    # Disassembly is made of names, numbers and ",()$-": it can never close the comment.
    if insn.cls == "branch" or insn.mnemonic in ("j", "jal"):
        # The text ends in the target: the part before it is kept per word.
        target = "0x%x" % transfer_target(insn, pc)
        head = _DIS_HEAD.get(insn.word)
        if head is not None:
            return head + target
        text = disassemble(insn, pc).replace("\t", " ")
        if text.endswith(target):
            _remember(_DIS_HEAD, insn.word, text[:-len(target)])
        return text
    text = _DIS.get(insn.word)
    if text is None:
        text = _remember(_DIS, insn.word, disassemble(insn, pc).replace("\t", " "))
    return text


def _memory_dis(insn: Insn) -> str:
    """_dis of a load or store, formatted at once in disassemble's spelling."""
    rt = insn.rt
    return "%s %s,%d(%s)" % (insn.mnemonic, "$%d" % rt if insn.opcode in (50, 58) else REG_NAMES[rt], insn.imm,
                             REG_NAMES[insn.rs])


def _step_text(insn: Insn) -> str:
    """The cycle step and the scoreboard clears of insn, as one entry of lines."""
    word = insn.word
    # The bits the scoreboard roles depend on: no shift amount, no immediate.
    key = word & (0xFFFFF83F if word < 0x04000000 else 0xFFFF0000)
    text = _STEP_TEXT.get(key)
    if text is None:
        text = _remember(_STEP_TEXT, key, _step_text_of(insn))
    return text


def _step_text_of(insn: Insn) -> str:
    """_step_text without the per-word memo: the scoreboard slots the
    interpreter's load-use step clears for insn (cg_form.clear_mask) as a
    mask, whose text is shared."""
    mask = clear_mask(insn)
    return _STEP_BY_MASK.get(mask) or _step_by_mask(mask)


def _step_by_mask(mask: int) -> str:
    """The step text clearing the slots of mask (bit n: register n, never 0)."""
    text = _STEP_BY_MASK[mask] = "    QV_STEP();" + "".join([_ABSORB_CLEAR[r] for r in range(1, 32) if mask >> r & 1])
    return text


def _step_known(mask: int, zero: int) -> str:
    """The step text of a word whose step clears the slots of mask where
    those of zero are known zero: it does not clear them again."""
    mask &= ~zero
    return _STEP_BY_MASK.get(mask) or _step_by_mask(mask)


def _alu_text(insn: Insn) -> Tuple[str, str, str, int, _Names]:
    """(comment text, step text, result line or "", the slots its step
    clears, the registers the line names) of an ALU, shift or no-op word."""
    word, m = insn.word, insn.mnemonic
    form = _ALU_FORM.get(m) if insn.cls != "noop" else None
    if form is None:  # written the general way
        line = ""
        if insn.cls != "noop":
            dest = insn.rd if word < 0x04000000 else insn.rt
            if dest:
                line = "    qr%d = %s;" % (dest, _pgxp_alu(insn, _ALU_EXPR[m](_GPR[insn.rs], _GPR[insn.rt], insn)))
        dis = disassemble(insn, 0).replace("\t", " ")
        # (Most ALU words are seen once: their step text skips _step_text's memo.)
        mask = clear_mask(insn)
        step = _STEP_BY_MASK.get(mask) or _step_by_mask(mask)
    else:
        # The comment in disassemble's spelling, the line of _ALU_EXPR and
        # the step text, each made at once from the word's fields.
        kind, expr = form
        rs, rt = insn.rs, insn.rt
        if kind == 0:  # rd, rs, rt
            rd = insn.rd
            if rt == 0 and (m == "addu" or m == "or"):
                dis = "move %s,%s" % (REG_NAMES[rd], REG_NAMES[rs])
            elif rs == 0 and (m == "sub" or m == "subu"):
                dis = "%s %s,%s" % ("neg" if m == "sub" else "negu", REG_NAMES[rd], REG_NAMES[rt])
            else:
                dis = "%s %s,%s,%s" % (m, REG_NAMES[rd], REG_NAMES[rs], REG_NAMES[rt])
            line = _alu_line(rd, expr % (_GPR[rs], _GPR[rt]), word, _GPR[rs], _GPR[rt]) if rd else ""
            mask = (1 << rs) | (1 << rt) | (1 << rd)
        elif kind == 1:  # rd, rt, shift amount
            rd, sa = insn.rd, insn.shamt
            dis = "nop" if word == 0 else "%s %s,%s,0x%x" % (m, REG_NAMES[rd], REG_NAMES[rt], sa)
            line = _alu_line(rd, expr % (_GPR[rt], sa), word, _GPR[rs], _GPR[rt]) if rd else ""
            mask = (1 << rt) | (1 << rd)
        elif kind == 2:  # rd, rt, rs
            rd = insn.rd
            dis = "%s %s,%s,%s" % (m, REG_NAMES[rd], REG_NAMES[rt], REG_NAMES[rs])
            line = _alu_line(rd, expr % (_GPR[rt], _GPR[rs]), word, _GPR[rs], _GPR[rt]) if rd else ""
            mask = (1 << rs) | (1 << rt) | (1 << rd)
        elif kind == 3:  # rt, rs, signed immediate
            imm = insn.imm
            dis = ("li %s,%d" % (REG_NAMES[rt], imm) if rs == 0 and m == "addiu"
                   else "%s %s,%s,%d" % (m, REG_NAMES[rt], REG_NAMES[rs], imm))
            line = _alu_line(rt, expr % (_GPR[rs], imm & 0xFFFFFFFF), word, _GPR[rs],
                             "0x%08Xu" % (imm & 0xFFFFFFFF)) if rt else ""
            mask = (1 << rs) | (1 << rt)
        elif kind == 4:  # rt, rs, zero-extended immediate
            uimm = insn.uimm
            dis = ("li %s,0x%x" % (REG_NAMES[rt], uimm) if rs == 0 and m == "ori"
                   else "%s %s,%s,0x%x" % (m, REG_NAMES[rt], REG_NAMES[rs], uimm))
            line = _alu_line(rt, expr % (_GPR[rs], uimm), word, _GPR[rs], "0x%04Xu" % uimm) if rt else ""
            mask = (1 << rs) | (1 << rt)
        else:  # lui
            uimm = insn.uimm
            dis = "lui %s,0x%x" % (REG_NAMES[rt], uimm)
            line = ("    qr%d = QV_A(0x%08Xu, 0x%08Xu, %s, 0x%04Xu);" % (rt, word, uimm << 16, _GPR[rs], uimm)
                    if rt else "")
            mask = 1 << rt
        # The slots the form's roles clear (see cg_form.clear_mask).
        mask &= ~1
        step = _STEP_BY_MASK.get(mask) or _step_by_mask(mask)
    names = _alu_line_names(insn, insn.rd if word < 0x04000000 else insn.rt) if line else _NO_NAMES
    # The whole triple is kept per word, so the comment text skips _dis's own memo.
    return _remember(_ALU_TEXT, word, (dis, step, line, mask, names))


def _alu_line(dest: int, expr: str, word: int, a: str, b: str) -> str:
    """The result line "    qrD = EXPR;" with EXPR shown to the precision
    tracker (QV_A) with the word and the operand values the interpreter
    gives it: rs's, and rt's or the immediate (sign-extended for ADDI..SLTIU,
    zero-extended for ANDI..LUI)."""
    return "    qr%d = QV_A(0x%08Xu, %s, %s, %s);" % (dest, word, expr, a, b)


def _pgxp_alu(insn: Insn, expr: str, shown: str = "QV_A") -> str:
    """expr shown to the precision tracker as insn's result (through `shown`, QV_A or its plain form)."""
    op = insn.word >> 26
    if op == 0:
        b = _GPR[insn.rt]
    elif op <= 11:  # ADDI..SLTIU
        b = "0x%08Xu" % (insn.imm & 0xFFFFFFFF)
    else:
        b = "0x%04Xu" % insn.uimm
    return "%s(0x%08Xu, %s, %s, %s)" % (shown, insn.word, expr, _GPR[insn.rs], b)


# (operand form, result expression format) of each ALU and shift mnemonic, the
# same text as _ALU_EXPR and disassemble write: 0 rd,rs,rt; 1 rd,rt,shift
# amount; 2 rd,rt,rs; 3 rt,rs,signed immediate; 4 rt,rs,zero-extended
# immediate; 5 lui.
_ALU_FORM = {
    "sll": (1, "%s << %d"), "srl": (1, "%s >> %d"),
    "sra": (1, "(uint32_t)((int32_t)%s >> %d)"),
    "sllv": (2, "%s << (%s & 31)"), "srlv": (2, "%s >> (%s & 31)"),
    "srav": (2, "(uint32_t)((int32_t)%s >> (%s & 31))"),
    "addu": (0, "%s + %s"), "subu": (0, "%s - %s"), "and": (0, "%s & %s"),
    "or": (0, "%s | %s"), "xor": (0, "%s ^ %s"), "nor": (0, "~(%s | %s)"),
    "slt": (0, "(uint32_t)((int32_t)%s < (int32_t)%s)"), "sltu": (0, "(uint32_t)(%s < %s)"),
    "add": (0, "%s + %s"), "sub": (0, "%s - %s"),
    "addi": (3, "%s + 0x%08Xu"), "addiu": (3, "%s + 0x%08Xu"),
    "slti": (3, "(uint32_t)((int32_t)%s < (int32_t)0x%08Xu)"),
    "sltiu": (3, "(uint32_t)(%s < 0x%08Xu)"),
    "andi": (4, "%s & 0x%04Xu"), "ori": (4, "%s | 0x%04Xu"), "xori": (4, "%s ^ 0x%04Xu"),
    "lui": (5, None),
}


class _UnitBuilder:
    def __init__(self, data: bytes, base: int, rom: bool, exact: bool):
        self.data = bytes(data)
        self.base = base
        self.rom = rom
        self.exact = exact
        self.called = set()
        self.prefix = "func_"  # the functions' names: this, then the entry
        self.datashard = frozenset()
        self.option_stores = frozenset()  # physical addresses of game options' initial stores
        self.resumes: Dict[int, Tuple[int, ...]] = {}  # entry -> the return addresses it resumes at
        self.hooks: Dict[int, tuple] = {}  # physical address -> (sprite tag, (word, register), streamer kind, x-bound word)
        self.words = image_words(self.data)
        self._known = decoded_words().get

    def at(self, pc: int) -> Insn:
        word = self.words[(pc - self.base) >> 2]
        return self._known(word) or decode(word)


def _ranges(fn) -> Tuple[Tuple[int, int], ...]:
    """(start, length) of each stretch of the function's blocks, merged where
    they touch or overlap. The blocks come ascending by start, each start once."""
    out = []
    first = last = None
    for start, end, *_ in fn.blocks:
        if last is not None and start <= last:
            if end > last:
                last = end
        else:
            if last is not None:
                out.append((first, last - first))
            first, last = start, end
    if last is not None:
        out.append((first, last - first))
    return tuple(out)


def _discovery_refusal(fn) -> Optional[Refused]:
    for r in fn.refusals:
        if r.reason in (DELAY_SLOT_TRANSFER, SLOT_OUTSIDE):
            return Refused(fn.entry, "delay-slot-branch", "%s at 0x%08X" % (r.reason, r.pc))
        return Refused(fn.entry, "unknown-opcode", "%s (word 0x%08X) at 0x%08X" % (r.reason, r.word, r.pc))
    return None


def _hook_table(hooks: SiteHooks) -> Dict[int, tuple]:
    table: Dict[int, list] = {}

    def at(address):
        return table.setdefault(int(address) & 0x1FFFFFFF, [False, None, None, None, False])

    for address in hooks.sprite_tags:
        at(address)[0] = True
    for address, word, reg in hooks.clamps:
        at(address)[1] = (int(word) & 0xFFFFFFFF, int(reg))
    for address, kind in hooks.bg2d:
        if address:
            at(address)[2] = int(kind)
    for address, word in hooks.x_bounds:
        at(address)[3] = int(word) & 0xFFFFFFFF
    for address in hooks.nclip_exact:
        at(address)[4] = True
    return {a: tuple(v) for a, v in table.items()}


def translate(data: bytes, base: int, seeds, *, rom: bool = False, refuse_sites=(),
              exact_cycles: bool = True, datashard_funcs=(), hooks: SiteHooks = SiteHooks(), guess: bool = False,
              max_ranges: Optional[int] = MAX_RANGES, prefix: str = "func_") -> Unit:
    """Translate every function reachable from seeds; see the module docstring.
    prefix: what the functions' names begin with, before their entry."""
    # Translation allocates a great many short-lived lines and tuples but no
    # cycles; the collector's passes over them are pure overhead here.
    collecting = gc.isenabled()
    gc.disable()
    try:
        return _translate(data, base, seeds, rom, refuse_sites, exact_cycles, datashard_funcs, hooks, guess,
                          max_ranges, prefix)
    finally:
        if collecting:
            if not gc.get_freeze_count():
                # What translation leaves alive (the per-word caches, the
                # unit) is long-lived: it joins the oldest generation at once,
                # with the caller's younger objects, instead of the next young
                # collection walking each of its tens of thousands of new
                # tuples (~5-10 ms after a cold run). Skipped when the caller
                # froze objects itself: unfreezing would release those too.
                gc.freeze()
                gc.unfreeze()
            gc.enable()


def _translate(data: bytes, base: int, seeds, rom: bool, refuse_sites, exact_cycles: bool,
               datashard_funcs, hooks: SiteHooks, guess: bool, max_ranges: Optional[int], prefix: str) -> Unit:
    program = discover(data, base, seeds, guess=guess)
    builder = _UnitBuilder(data, base, rom, exact_cycles)
    builder.prefix = prefix
    builder.datashard = frozenset(int(f) & 0x1FFFFFFF for f in datashard_funcs)
    if not rom:
        builder.hooks = _hook_table(hooks)
        builder.option_stores = frozenset(int(a) & 0x1FFFFFFF for a in hooks.option_stores)
    owners: Dict[int, List[int]] = {}
    for address, owner in program.resumes:
        owners.setdefault(owner, []).append(address)
    builder.resumes = {owner: tuple(addresses) for owner, addresses in owners.items()}
    guessed = frozenset(program.guessed)
    sites = sorted(set(int(s) & 0xFFFFFFFF for s in refuse_sites))
    emitted: Dict[int, Emitted] = {}
    refusals: Dict[int, Refused] = {}
    calls: Dict[int, set] = {}
    # (per function, the groups a fill clears by line index and the line indexes it fills: cg_fills)
    fills: Dict[int, Tuple[Dict[int, List[int]], int]] = {}
    for r in program.seed_refusals:
        refusals[r.pc] = Refused(r.pc, "unknown-opcode", "%s: 0x%08X" % (r.reason, r.pc))
    for fn in program.functions:
        refused = _discovery_refusal(fn)
        ranges = _ranges(fn)
        if refused is None and max_ranges is not None and len(ranges) > max_ranges:
            refused = Refused(fn.entry, "ranges>16", "%d ranges (at most %d)" % (len(ranges), max_ranges))
        if refused is None:
            hit = [s for s in sites if any(st <= s < st + ln for st, ln in ranges)]
            if hit:
                refused = Refused(fn.entry, "configured-site", "configured site 0x%08X" % hit[0])
        if refused is None:
            builder.called = set()
            try:
                emitter = _FunctionEmitter(builder, fn)
                source = emitter.emit()
            except _Refuse as e:
                refused = Refused(fn.entry, e.cls, e.text)
            else:
                calls[fn.entry] = set(builder.called)
                fills[fn.entry] = (_fills.clear_rows(emitter.groups), _fills.own_lines(emitter.groups))
                emitted[fn.entry] = Emitted(fn.entry, func_name(fn.entry, prefix), ranges, tuple(b.start for b in fn.blocks),
                                            source, emitter.loops, emitter.switches, emitter.head_at,
                                            helpers=emitter.helpers)
                emitter = None
        if refused is not None and fn.entry not in guessed:  # a guess the emitter would refuse is dropped
            refusals[fn.entry] = refused
    # Each text is bound in a new string: the unbound one is let go first, so
    # its memory serves the next function's instead of the heap growing by a
    # second copy of the unit.
    functions = []
    filled = _fills.reach({e: lines for e, (_, lines) in fills.items()}, calls)
    for e in sorted(emitted):
        f = emitted[e]
        emitted[e] = None  # (the key stays: calls to it are bound directly)
        rows = fills.pop(e)[0]
        functions.append(f._replace(source=_bind_calls(f.source, emitted, prefix,
                                                       lambda t, rows=rows: _fills.back_line(rows, filled[t])),
                                    calls=tuple(sorted(t for t in calls[e] if t in emitted))))
    functions = tuple(functions)
    memoised = any((f.entry & 0x1FFFFFFF) in builder.datashard for f in functions)
    resumes = tuple((a, func_name(o, prefix)) for a, o in program.resumes if o in emitted)
    return Unit(functions, tuple(refusals[e] for e in sorted(refusals)), rom, exact_cycles, memoised, resumes)


def _bind_calls(source, emitted: Dict[int, Emitted], prefix: str, back=None) -> str:
    """A function's text with its calls bound: the pieces between its direct
    calls' lines, and per line (hook text, target, return address; hook None:
    the line after the return). A call to a function of the unit goes there
    directly and goes on from what the callee learnt (back(target): the line
    after its return, what its fills leave unknown; QV_BACK_TAKEN without);
    anything else goes through slot 0, with no line after the return. A text
    with no such call is whole already."""
    if isinstance(source, str):
        return source
    pieces, slots = source
    parts = [pieces[0]]
    for (hook, target, ret), piece in zip(slots, pieces[1:]):
        if hook is None:
            if target in emitted:
                parts.append(back(target) if back else _BACK_TAKEN_LINE)
        elif target in emitted:
            # (the hook's answer goes with the call; none where a precise run called it already)
            quiet = hook.rstrip().rstrip(";") or "0u"
            parts.append("    QV_CALL_DIRECT(%s, 0x%08Xu, 0x%08Xu, %s);\n" % (func_name(target, prefix), target, ret, quiet))
        else:
            parts.append("    %sQV_CALL_SLOT(0x%08Xu, 0x%08Xu);\n" % (hook, target, ret))
        parts.append(piece)
    return "".join(parts)


# The widths of a direct call's line (without its hook) and the line after it before they are bound
# (QV_CALL_<target>(<return>);, QV_BACK_<target>();): a function's size counts them so.
_CALL_WIDTH = len("    QV_CALL_%08X(0x%08Xu);" % (0, 0))
_BACK_WIDTH = len("    QV_BACK_%08X();" % 0)
_BACK_TAKEN_LINE = _fills.BACK_TAKEN_LINE


def _main(argv: Sequence[str]) -> int:
    import argparse
    p = argparse.ArgumentParser(description="Translate a flat guest code image to C.")
    p.add_argument("image")
    p.add_argument("--base", type=lambda s: int(s, 0), required=True)
    p.add_argument("--seed", type=lambda s: int(s, 0), action="append", default=[])
    p.add_argument("--rom", action="store_true")
    p.add_argument("--exported", action="store_true")
    p.add_argument("--out", required=True)
    args = p.parse_args(argv)
    with open(args.image, "rb") as f:
        data = f.read()
    unit = translate(data, args.base, args.seed or [args.base], rom=args.rom)
    for r in unit.refusals:
        print("refused [%s] 0x%08X: %s" % (r.cls, r.entry, r.text))
    with open(args.out, "w") as f:
        f.write(render_unit(unit, exported=args.exported))
    return 1 if (args.rom and unit.refusals) else 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))

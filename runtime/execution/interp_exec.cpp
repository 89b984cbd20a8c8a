// The per-instruction chain in one file, so its small steps inline into each
// other: the load delay, the executed-PC bookkeeping and instruction cache,
// the load-use step, then decode and semantics of the instruction with the
// enhancement sites of the widescreen engine asked in their fixed order.
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interp_cop.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/native_share.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/site_hooks.h"
#include "runtime/execution/traps.h"
#include "runtime/execution/ws_detectors.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/gte/gte.h"
#include "runtime/machine/gte/pgxp_hooks.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/timed_loads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace interp {

bool g_mode_faithful = false;

namespace {

int delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t branch_target, int taken);

// Where the interpreter goes on in the game's own text, at a point the linked
// game code has (a function's entry or a return address it resumes at): on a
// page lent to the interpreter (where a state load or a precise run left the
// CPU), or on one marked as code whose bytes there are still those the code
// was translated from, native code goes on from there, as the dispatcher would
// run it, wherever the interpreter came from.
inline bool native_takes_over(uint32_t to) {
    const uint32_t p = to & 0x1FFFFFFFu;
    if (p >= g_overlay_region_floor || !psx_game_code_takes(to)) return false;
    return (g_dirty_ram_lent_pages != 0 && dirty_ram_page_lent(p)) || dirty_ram_text_native_ok(p);
}

constexpr uint32_t kFastLoadCost = 5;
constexpr uint32_t kNoLoadInFlightBonus = 2;
constexpr uint32_t kRamMirrorBits = 0x1F800000u;
constexpr uint32_t kLowGuestCode = 0x10000u;

int s_icache_on = -1;
// The instruction cache switch as the faithful fetch asks it, read once per
// run (it changes only between runs).
bool s_icache_fetch = false;
// Whether the timed load's RAM case is the plain one (load timing on, no
// poll-proof charge; read once): only then do RAM loads of any width take
// the inline path, which is that case step for step.
int s_load_plain = -1;
// Whether the widescreen engine has any site interpreted code asks about by
// PC (read per run): while it has none, every site query gives the plain
// result and is skipped.
bool s_ws_sites = false;

// How many more cycles the open charge batch takes from this file's charges
// before one of them would fold it or service the devices: while it lasts a
// charge is one add to the batch, exactly what the clock's own charge does
// there. 0 sends the next charge through the clock, which arms it again.
// Anything that may change the clock's state (a call out of the plain
// instruction path, the run loop's checks, a nested entry) zeroes it.
// It is armed only while the observers and mod hooks are off, and only host
// code reached by such a call turns them on: a step that finds room need not
// test them.
uint32_t s_cycle_room = 0;

// Cycle-faithful mode: the last full step boundary found nothing due and no
// interrupt requested, and nothing since could have changed that (no call
// out of the plain instruction path, no charge through the clock). While
// it holds the room may be armed, and a step that finds room skips the
// boundary, which would find the same and do nothing.
bool s_faithful_quiet = false;
uint64_t s_quiet_epoch = 0;  // the device epoch the quiet was found at

// The step-boundary hook's idle answer last found yes, kept while the device
// epoch it was given at stays: only a device service, an I/O sync or an
// owner's own count can make the hook's boundary due again. Dropped at each
// run's start and after each boundary that runs.
bool s_idle_kept = false;
uint64_t s_idle_epoch = 0;

inline bool observers_on() {
    return ((uintptr_t)g_psx_cpu_step_boundary_callback | (uint32_t)g_input_instruction_histogram_active |
            g_ls_replay_active) != 0;
}

// Mod hooks, and the hooks at configured game sites (site_hooks.h).
inline bool mod_hooks_on() {
    return (g_psx_mod_instruction_hooks | g_psx_mod_immediate_live | g_psx_site_hooks |
            (uint32_t)g_psx_draw_distance_clamp_live) != 0;
}

// A run counts its steps' cycles into the interpreted share from *from (the
// run's own, so a nested run left by a long jump cannot disturb it); it is
// settled before anything that could look at the share: an instruction that
// calls out or moves control, the run loop's own checks. Null outside a run.
inline void settle_share(uint64_t* from) {
    if (!from) return;
    const uint64_t now = psx_get_cycle_count_inline();
    g_native_share_interpreted_cycles += now - *from;
    *from = now;
}

__attribute__((noinline)) void charge_and_arm(uint32_t n) {
    s_cycle_room = 0;
    if (__builtin_expect(!psx_cyc_charge_goes_to_batch(), 0)) {
        s_faithful_quiet = false;
        psx_cyc_charge(n);
        return;
    }
    const uint64_t epoch = g_psx_device_epoch;
    const uint32_t room = psx_cyc_batch_charge_room(n);
    // The charge may have serviced the devices (and opened the next batch).
    if (room == 0 || g_psx_device_epoch != epoch) s_faithful_quiet = false;
    if (room == 0) return;
    // A deferred batch may run past the next service, which a faithful
    // boundary's fold would not.
    if (mod_hooks_on() || (g_mode_faithful ? !s_faithful_quiet || g_psx_cyc_bb_defer > 0 : observers_on())) return;
    s_cycle_room = room;
}

__attribute__((always_inline)) inline void charge_cycles(uint32_t n) {
    if (__builtin_expect(s_cycle_room >= n, 1)) {
        s_cycle_room -= n;
        g_psx_cyc_batch += n;
        return;
    }
    charge_and_arm(n);
}

__attribute__((always_inline)) inline void charge_step_cycle(CPUState* cpu) {
    charge_instruction_cycle_with<charge_cycles>(cpu);
}

// The room armed where a straight line starts, as the line's first charge
// would arm it (charge_and_arm), without charging anything: a charge from it
// then adds to the batch exactly as the clock's own charge would. Not in
// cycle-faithful mode, whose boundaries run while the room is 0.
// known_plain: nothing has called out since the room was last armed, so the
// switches it asks about stand as they were then.
inline void arm_room(bool known_plain = false) {
    s_cycle_room = 0;
    if (!known_plain &&
        (g_mode_faithful || !psx_cyc_charge_goes_to_batch() || mod_hooks_on() || observers_on()))
        return;
    s_cycle_room = psx_cyc_batch_charge_room(0);
}

// Before a call out of an instruction that otherwise keeps to the straight
// line (its slow paths): the call may change the clock.
inline void drop_cycle_room() {
    s_cycle_room = 0;
    s_faithful_quiet = false;
}

// The precision hooks, skipped with one load while tracking is off.
inline void pgxp_alu(CPUState* cpu, uint32_t insn, uint32_t r, uint32_t a, uint32_t b) {
    if (__builtin_expect(g_psx_pgxp_active != 0, 0)) psx_pgxp_alu(cpu, insn, r, a, b);
}
inline void pgxp_muldiv(CPUState* cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    if (__builtin_expect(g_psx_pgxp_active != 0, 0)) psx_pgxp_muldiv(cpu, insn, hi, lo, a, b);
}
inline void pgxp_load(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t v) {
    if (__builtin_expect(g_psx_pgxp_active != 0, 0)) psx_pgxp_load(cpu, insn, address, v);
}
inline void pgxp_store(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t v) {
    if (__builtin_expect(g_psx_pgxp_active != 0, 0)) psx_pgxp_store(cpu, insn, address, v);
}

// The backdrop detector's query, skipped with one load while the engine's
// automatic backdrop is off (the query then answers 0).
inline bool backdrop_preload() {
    return g_psx_ws_auto_backdrop != 0 && psx_ws_backdrop_preload() != 0;
}

inline uint32_t effective_address(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fetched) {
    uint32_t address = cpu->gpr[rs_of(insn)] + imm_s(insn);
    if (g_psx_mod_instruction_hooks) {
        drop_cycle_room();
        address = psx_mod_memory_address(cpu, pc, fetched, address);
    }
    return address;
}

// The inline timing is chosen by the address alone (as native code chooses
// it), so a load/store trace or a data-shard capture never changes the
// timing of the run it observes; while one is on, the value itself is read
// through the public load so that its hooks see it.
inline bool fast_load_ok(uint32_t address) {
    return s_load_plain > 0 && address < 0xC0000000u && (address & kRamMirrorBits) == 0 && g_dma_cpu_read_wait == 0;
}

inline bool access_hooks_on() {
    return (g_ls_mode | (uint32_t)g_ds_recording) != 0;
}

// The RAM timing of a timed load done inline, step for step: the issue
// cycle, the base register's slot (never r0's), the load in flight retired
// as a timed load retires it, the access and its no-load-in-flight extra.
__attribute__((always_inline)) inline void fast_ram_load_timing(CPUState* cpu, uint32_t rs, uint32_t rt) {
    charge_step_cycle(cpu);
    if (rs) cpu->read_absorb[rs] = 0;
    psx_cyc_retire_pending_load(cpu, rt);
    cpu->load_timing_absorb = kFastLoadCost;
    charge_cycles(kFastLoadCost + ((cpu->read_fudge & kNoTimingTarget) ? kNoLoadInFlightBonus : 0));
    cpu->load_timing_target = (uint8_t)rt;
}

// The cycle-timed load of a RAM word done inline: the common case of every
// interpreted LW/LH, kept free of calls.
__attribute__((always_inline)) inline uint32_t fast_ram_load(CPUState* cpu, uint32_t insn, uint32_t address,
                                                             uint32_t size) {
    fast_ram_load_timing(cpu, rs_of(insn), rt_of(insn));
    if (access_hooks_on()) {
        drop_cycle_room();
        return size == 4 ? psx_read_word(address) : psx_read_half(address);
    }
    uint32_t offset = address & g_psx_ram_mask;
    uint32_t value = psx_le_load(g_psx_ram + offset, size);
    if (g_ram_read_watch_active) {
        drop_cycle_room();
        debug_server_trace_ram_read_watch(offset, value);
    }
    return value;
}

uint32_t load_word_any(CPUState* cpu, uint32_t insn, uint32_t address) {
    if (fast_load_ok(address)) return fast_ram_load(cpu, insn, address, 4);
    drop_cycle_room();
    return psx_cyc_load_word_slow(cpu, address, rt_of(insn), 1u << rs_of(insn));
}

// The cycle-timed RAM byte load done inline while the timed load would do
// exactly the same: load timing on without a poll-proof charge, and no
// replay, DMA transfer, source-runtime profile, trace, capture or read watch.
inline bool fast_byte_ok(uint32_t address) {
    return !g_mode_faithful && fast_load_ok(address) &&
           ((uint32_t)g_ls_replay_active | (uint32_t)g_dma_exec_depth | g_ls_mode | (uint32_t)g_ds_recording |
            (uint32_t)g_ram_read_watch_active) == 0;
}

uint32_t load_byte_any(CPUState* cpu, uint32_t insn, uint32_t address) {
    const uint32_t rs = rs_of(insn), rt = rt_of(insn);
    if (fast_byte_ok(address)) {
        fast_ram_load_timing(cpu, rs, rt);
        return g_psx_ram[address & g_psx_ram_mask];
    }
    drop_cycle_room();
    return psx_cyc_load_byte(cpu, address, rt, 1u << rs) & 0xFF;
}

uint32_t load_half_any(CPUState* cpu, uint32_t insn, uint32_t address) {
    if (fast_load_ok(address)) return fast_ram_load(cpu, insn, address, 2);
    drop_cycle_room();
    return psx_cyc_load_half_slow(cpu, address, rt_of(insn), 1u << rs_of(insn)) & 0xFFFF;
}

int address_error(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t code) {
    drop_cycle_room();
    return raise_address_error(cpu, pc, address, code);
}

// ---- what the step needs from an instruction word, decoded once ----

// Register roles of the load-use model: bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31.
constexpr uint8_t kRoleRs = 1, kRoleRt = 2, kRoleRd = 4, kRoleR31 = 8;

struct RoleTable {
    uint8_t v[64] = {};
};

constexpr RoleTable kSpecialRoles = [] {
    RoleTable t;
    t.v[kFnSll] = t.v[kFnSrl] = t.v[kFnSra] = kRoleRt | kRoleRd;
    t.v[kFnSllv] = t.v[kFnSrlv] = t.v[kFnSrav] = kRoleRs | kRoleRt | kRoleRd;
    t.v[kFnJr] = t.v[kFnJalr] = kRoleRs | kRoleRd;
    t.v[kFnMfhi] = t.v[kFnMflo] = kRoleRd;
    t.v[kFnMthi] = t.v[kFnMtlo] = kRoleRs;
    for (uint32_t f = kFnMult; f <= kFnDivu; f++) t.v[f] = kRoleRs | kRoleRt;
    for (uint32_t f = kFnAdd; f <= kFnNor; f++) t.v[f] = kRoleRs | kRoleRt | kRoleRd;
    t.v[kFnSlt] = t.v[kFnSltu] = kRoleRs | kRoleRt | kRoleRd;
    return t;
}();

constexpr RoleTable kPrimaryRoles = [] {
    RoleTable t;
    t.v[kOpRegimm] = kRoleRs;
    t.v[kOpJal] = kRoleR31;
    t.v[kOpBeq] = t.v[kOpBne] = kRoleRs | kRoleRt;
    t.v[kOpBlez] = t.v[kOpBgtz] = kRoleRs;
    for (uint32_t o = kOpAddi; o <= kOpXori; o++) t.v[o] = kRoleRs | kRoleRt;
    t.v[kOpLui] = kRoleRt;
    for (uint32_t o = kOpLb; o <= kOpLwr; o++) t.v[o] = kRoleRs;
    t.v[kOpSb] = t.v[kOpSh] = t.v[kOpSwl] = t.v[kOpSw] = t.v[kOpSwr] = kRoleRs | kRoleRt;
    return t;
}();

// How an instruction names the register it writes when it is not a
// delayed-write instruction. ADD/ADDI/SUB/JALR only write when they complete.
enum DestKind : uint8_t { kDestNone, kDestRd, kDestRt, kDestRa, kDestAdd, kDestSub, kDestAddi, kDestJalr, kDestLink };

struct KindTable {
    uint8_t v[64] = {};
};

constexpr KindTable kSpecialDest = [] {
    KindTable t;
    const uint32_t plain[] = {kFnSll,  kFnSrl,  kFnSra, kFnSllv, kFnSrlv, kFnSrav, kFnMfhi, kFnMflo,
                              kFnAddu, kFnSubu, kFnAnd, kFnOr,   kFnXor,  kFnNor,  kFnSlt,  kFnSltu};
    for (uint32_t f : plain) t.v[f] = kDestRd;
    t.v[kFnAdd] = kDestAdd;
    t.v[kFnSub] = kDestSub;
    t.v[kFnJalr] = kDestJalr;
    return t;
}();

constexpr KindTable kPrimaryDest = [] {
    KindTable t;
    for (uint32_t o = kOpAddiu; o <= kOpLui; o++) t.v[o] = kDestRt;
    t.v[kOpAddi] = kDestAddi;
    t.v[kOpJal] = kDestRa;
    t.v[kOpRegimm] = kDestLink;
    return t;
}();

// When the instruction reaches its register one instruction late.
enum DelayedKind : uint8_t { kDelayedNever, kDelayedAlways, kDelayedIfCop2Usable };

// The decoded form of one word. A plain destination (rd or rt) is held in
// dest with kind kDestNone; the other kinds are settled per execution. The
// entries start as the decoded form of word 0 (s_decoded_start).
struct alignas(16) Decoded {
    uint32_t word;
    uint8_t touched[kTouchedSlots];
    uint8_t kind;
    uint8_t dest;
    uint8_t delayed;
    // 1 when the instruction ends a run's straight line: it moves control or
    // may call out to code that changes the clock's state or looks at the
    // line's bookkeeping (the line is settled before it, the cycle room
    // dropped after it).
    uint8_t ends_line;
    // 0 when the step needs none of ends_line, delayed and kind: the line
    // goes on, the write is never delayed and the destination is plain.
    uint8_t step_checks;
    // Non-zero for an ALU instruction that only computes its destination
    // from its operands: no hook but the enhancement sites and precision
    // tracking asks about it, and, when this is kBackdropAsks (ADDI, ADDIU,
    // ADDU, OR), the backdrop detector.
    uint8_t plain_alu;
    // 1 for LW: while no site, precision or mod hook asks about it, an
    // aligned RAM word is loaded in the step.
    uint8_t plain_lw;
    // What the run loop's straight lane (run_lane) does with the word
    // itself (a LaneOp).
    uint8_t lane;
    // The registers of touched, one bit each, and bit 0 set (the lane's
    // quiet bit, which its one test of the step asks about with them).
    uint32_t touched_mask;
    // Kept by PC, whatever word the entry holds: the executed bits of
    // marked_pc were set when the bitmaps' clear count was marked_clears.
    uint32_t marked_pc;
    uint64_t marked_clears;
};

// The SPECIAL functions that compute rd from rs/rt/sa, one bit per function.
constexpr uint64_t kSpecialAluFunctions = [] {
    uint64_t m = 0;
    for (uint32_t fn = 0; fn < 64; fn++) {
        bool alu = fn <= kFnSrav ? fn != 1 && fn != 5 : (fn >= kFnAdd && fn <= kFnNor) || fn == kFnSlt || fn == kFnSltu;
        if (alu) m |= 1ull << fn;
    }
    return m;
}();

constexpr uint8_t kBackdropAsks = 2;

// The lane's operations: the plain ALU instructions with a plain
// destination (up to kLaneLastAlu), an LW to a register (the load's delayed
// write), and the branches and jumps that neither link nor call (kLaneJ to
// kLaneBgez).
enum LaneOp : uint8_t {
    kLaneSll, kLaneSrl, kLaneSra, kLaneSllv, kLaneSrlv, kLaneSrav, kLaneAddu, kLaneSubu, kLaneAnd, kLaneOr,
    kLaneXor, kLaneNor, kLaneSlt, kLaneSltu, kLaneAddiu, kLaneSlti, kLaneSltiu, kLaneAndi, kLaneOri, kLaneXori,
    kLaneLui,
    kLaneLw,
    kLaneJ, kLaneBeq, kLaneBne, kLaneBlez, kLaneBgtz, kLaneBltz, kLaneBgez,
    kLaneNone = 0xFF,
};
constexpr uint8_t kLaneLastAlu = kLaneLui;

uint8_t lane_op_of(uint32_t insn, const uint8_t plain_alu, uint8_t step_checks, uint8_t delayed) {
    const uint32_t op = op_of(insn), fn = fn_of(insn);
    if (plain_alu && !step_checks) {
        if (op == kOpSpecial) {
            switch (fn) {
                case kFnSll: return kLaneSll;
                case kFnSrl: return kLaneSrl;
                case kFnSra: return kLaneSra;
                case kFnSllv: return kLaneSllv;
                case kFnSrlv: return kLaneSrlv;
                case kFnSrav: return kLaneSrav;
                case kFnAddu: return kLaneAddu;
                case kFnSubu: return kLaneSubu;
                case kFnAnd: return kLaneAnd;
                case kFnOr: return kLaneOr;
                case kFnXor: return kLaneXor;
                case kFnNor: return kLaneNor;
                case kFnSlt: return kLaneSlt;
                case kFnSltu: return kLaneSltu;
                default: return kLaneNone;  // ADD, SUB: their destination is checked
            }
        }
        switch (op) {
            case kOpAddiu: return kLaneAddiu;
            case kOpSlti: return kLaneSlti;
            case kOpSltiu: return kLaneSltiu;
            case kOpAndi: return kLaneAndi;
            case kOpOri: return kLaneOri;
            case kOpXori: return kLaneXori;
            case kOpLui: return kLaneLui;
            default: return kLaneNone;  // ADDI: its destination is checked
        }
    }
    switch (op) {
        case kOpLw: return delayed == kDelayedAlways ? kLaneLw : kLaneNone;
        case kOpJ: return kLaneJ;
        case kOpBeq: return kLaneBeq;
        case kOpBne: return kLaneBne;
        case kOpBlez: return kLaneBlez;
        case kOpBgtz: return kLaneBgtz;
        case kOpRegimm: return rt_of(insn) == 0 ? kLaneBltz : rt_of(insn) == 1 ? kLaneBgez : kLaneNone;
        default: return kLaneNone;
    }
}


// Direct-mapped by PC and checked against the fetched word, so a rewritten
// word is decoded again without any invalidation.
constexpr uint32_t kDecodedEntries = 1024;
Decoded s_decoded[kDecodedEntries];

inline bool is_load(uint32_t op) {
    return op >= kOpLb && op <= kOpLwr;
}

// Loads, MFC0 of a readable register and MFC2/CFC2 with COP2 usable reach
// their register one instruction late.
uint8_t delayed_kind(uint32_t insn) {
    uint32_t op = op_of(insn);
    if (op < kOpCop0 || rt_of(insn) == 0) return kDelayedNever;
    if (is_load(op)) return kDelayedAlways;
    if (op == kOpCop0 && rs_of(insn) == 0) {
        uint32_t rd = rd_of(insn);
        bool readable = rd == 3 || (rd >= 5 && rd <= 9) || (rd >= 11 && rd <= 15);
        return readable ? kDelayedAlways : kDelayedNever;
    }
    if (op == kOpCop2 && (rs_of(insn) == 0 || rs_of(insn) == 2)) return kDelayedIfCop2Usable;
    return kDelayedNever;
}

// Instructions that keep to the straight line and touch the clock only
// through this file's charges (widescreen and precision hooks never read or
// charge it); the loads among them leave the line themselves on their slow
// paths.
bool keeps_line(uint32_t insn) {
    uint32_t op = op_of(insn);
    if (op == kOpSpecial) {
        uint32_t fn = fn_of(insn);
        return !(fn == kFnJr || fn == kFnJalr || fn == kFnSyscall || fn == kFnBreak || fn == kFnMfhi ||
                 fn == kFnMflo || (fn >= kFnMult && fn <= kFnDivu));
    }
    return (op >= kOpAddi && op <= kOpLui) || is_load(op);
}

__attribute__((noinline)) void decode_into(Decoded& d, uint32_t insn) {
    uint32_t op = op_of(insn);
    uint32_t roles = op == kOpSpecial ? kSpecialRoles.v[fn_of(insn)] : kPrimaryRoles.v[op];
    if (op == kOpRegimm && (rt_of(insn) == 16 || rt_of(insn) == 17)) roles |= kRoleR31;
    const uint32_t named[4] = {(roles & kRoleRs) ? rs_of(insn) : 0, (roles & kRoleRt) ? rt_of(insn) : 0,
                               (roles & kRoleRd) ? rd_of(insn) : 0, (roles & kRoleR31) ? kRa : 0};
    uint32_t n = 0;
    for (uint32_t r : named) {
        if (r != 0 && n < kTouchedSlots) d.touched[n++] = (uint8_t)r;
    }
    for (uint32_t i = n; i < kTouchedSlots; i++) d.touched[i] = n ? d.touched[0] : 0;
    uint32_t kind = op == kOpSpecial ? kSpecialDest.v[fn_of(insn)] : kPrimaryDest.v[op];
    d.dest = (uint8_t)(kind == kDestRd ? rd_of(insn) : kind == kDestRt ? rt_of(insn) : 0);
    d.kind = (uint8_t)(kind == kDestRd || kind == kDestRt ? (uint32_t)kDestNone : kind);
    d.delayed = delayed_kind(insn);
    d.ends_line = keeps_line(insn) ? 0 : 1;
    d.step_checks = (uint8_t)(d.ends_line | (d.delayed != kDelayedNever) | (d.kind != kDestNone));
    const bool backdrop_asks =
        op == kOpAddi || op == kOpAddiu || (op == kOpSpecial && (fn_of(insn) == kFnAddu || fn_of(insn) == kFnOr));
    const bool plain = op == kOpSpecial ? (kSpecialAluFunctions >> fn_of(insn)) & 1 : (op >= kOpAddi && op <= kOpLui);
    d.plain_alu = (uint8_t)(!plain ? 0 : backdrop_asks ? kBackdropAsks : 1);
    d.plain_lw = (uint8_t)(op == kOpLw);
    d.lane = lane_op_of(insn, d.plain_alu, d.step_checks, d.delayed);
    d.touched_mask = 1;
    for (uint32_t i = 0; i < kTouchedSlots; i++) d.touched_mask |= d.touched[i] ? 1u << d.touched[i] : 0u;
    d.word = insn;
}

// Every entry starts as the decoded form of word 0 (NOP), as if a NOP had
// been decoded there, marked at no PC.
const bool s_decoded_start = [] {
    for (Decoded& d : s_decoded) decode_into(d, 0);
    return true;
}();

inline const Decoded& decoded(uint32_t pc, uint32_t insn) {
    Decoded& d = s_decoded[(pc >> 2) & (kDecodedEntries - 1)];
    if (__builtin_expect(d.word != insn, 0)) decode_into(d, insn);
    return d;
}

// ---- branches and calls ----

int take_branch(CPUState* cpu, uint32_t pc, uint32_t target, bool taken) {
    uint32_t next = taken ? target : pc + 8;
    if (delay_slot(cpu, pc + 4, next, taken)) return kInterpTransfer;
    cpu->pc = next;
    return kInterpTransfer;
}

int take_branch_and_link(CPUState* cpu, uint32_t pc, uint32_t target) {
    if (delay_slot(cpu, pc + 4, target, true)) return kInterpTransfer;
    fntrace_record(cpu, target);
    cpu->pc = target;
    return kInterpTransfer;
}

bool keep_site_blocks(uint32_t pc) {
    return s_ws_sites && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0;
}

int exec_regimm(CPUState* cpu, uint32_t pc, uint32_t insn) {
    uint32_t rt = rt_of(insn);
    uint32_t v = cpu->gpr[rs_of(insn)];
    uint32_t target = pc + 4 + (imm_s(insn) << 2);
    bool taken;
    if (rt == 0) {
        taken = s_ws_sites ? dirty_ram_bltz_taken(pc, insn, v) != 0 : (int32_t)v < 0;
    } else if (rt == 1 || rt == 16 || rt == 17) {
        taken = (int32_t)v >= 0;
        if (rt == 16) taken = !taken;
        if (rt == 1 && s_ws_sites && psx_ws_is_cull_bgez_site(pc)) taken = psx_ws_cull_bgez((int32_t)v) != 0;
        if (rt >= 16) set_reg(cpu, kRa, pc + 8);
        if (s_ws_sites) {
            if (taken && keep_site_blocks(pc)) taken = false;
            taken = psx_ws_masked_reject_site(pc, insn, v, taken) != 0;
            taken = psx_ws_nclip_branch(pc, insn, v, taken) != 0;
        }
    } else {
        return unsupported("REGIMM rt", insn, pc);
    }
    // A taken BLTZAL/BGEZAL is a call, as native code makes it: the dispatch
    // hook sees it (the callee then runs here, as a branch).
    if (rt >= 16 && taken) return take_branch_and_link(cpu, pc, target);
    return take_branch(cpu, pc, target, taken);
}

// After a call that ran natively and came back: the caller goes on natively
// when its return address is a point the game code resumes at, else here.
int continue_after_native_call(CPUState* cpu, uint32_t return_pc, uint32_t* next_pc_out) {
    if (native_takes_over(return_pc)) {
        cpu->pc = return_pc;
        return kInterpTransfer;
    }
    cpu->pc = 0;
    *next_pc_out = return_pc;
    return kInterpContinue;
}

// Calls that leave the interpreter: a native function or the BIOS back end.
// *outcome says how the call ended for the call/return ring (0: dispatched
// non-locally, no outcome).
int finish_call_traced(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_pc_out,
                       uint32_t* outcome) {
    uint32_t return_pc = pc + 8;
    uint32_t sp_at_call = cpu->gpr[29];
    if (g_precise_mode || g_ls_replay_active || dirty_ram_span_contains(target)) {
        *outcome = kCallRetInterpreted;
        cpu->pc = target;
        return kInterpTransfer;
    }
    uint32_t phys = target & 0x1FFFFFFFu;
    if (int ran = dirty_ram_try_native_call(cpu, target)) {
        if (g_psx_call_bail || cpu->pc != 0) {
            *outcome = g_psx_call_bail ? kCallRetNativeBail : kCallRetNativeLeftPc;
            return kInterpTransfer;
        }
        if (psx_call_contract(cpu, return_pc, sp_at_call)) {
            *outcome = kCallRetContractBroken;
            return kInterpTransfer;
        }
        *outcome = ran == kNativeCallOverride ? kCallRetOverride : kCallRetNativeReturned;
        if (dirty_ram_pump_boundary(cpu, return_pc, 5)) {
            *outcome |= kCallRetMustLeave;
            return kInterpTransfer;
        }
        return continue_after_native_call(cpu, return_pc, next_pc_out);
    }
    bool local = false;
    if (phys < g_psx_ram_size && phys >= kLowGuestCode && dirty_ram_is_dirty(phys)) {
        if (!is_jal) {
            local = true;
        } else {
            uint32_t word = psx_le_load(memory_get_ram_ptr() + (phys & g_psx_ram_mask & ~3u), 4);
            local = dirty_ram_word_looks_decodable(word) != 0;
        }
    }
    if (local) {
        *outcome = kCallRetInterpretedLocally;
        cpu->pc = target;
        return kInterpTransfer;
    }
    if (dispatch_nonlocal_call(cpu, target, return_pc, next_pc_out)) return kInterpTransfer;
    return continue_after_native_call(cpu, return_pc, next_pc_out);
}

int finish_call(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_pc_out) {
    // Every call reaches the dispatch hook here, before its callee runs,
    // whichever way it goes on (a dispatch loop leaves the entry of a call
    // to its caller).
    fntrace_record(cpu, target);
    CallRetEntry* trace = is_jal ? nullptr : callret_begin(cpu, pc, target);
    uint32_t outcome = 0;
    int r = finish_call_traced(cpu, pc, target, is_jal, next_pc_out, &outcome);
    if (outcome) callret_end(trace, cpu, outcome);
    return r;
}

int exec_jal(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out) {
    uint32_t target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
    set_reg(cpu, kRa, pc + 8);
    if (delay_slot(cpu, pc + 4, target, 1)) return kInterpTransfer;
    return finish_call(cpu, pc, target, true, next_pc_out);
}

int exec_jr_jalr(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out, bool link) {
    uint32_t target = cpu->gpr[rs_of(insn)];
    if (target & 3) return address_error(cpu, pc, target, kExcAdEL);
    uint32_t rd = rd_of(insn);
    if (link && rd) set_reg(cpu, rd, pc + 8);
    if (delay_slot(cpu, pc + 4, target, 1)) return kInterpTransfer;
    if (!link || rd != kRa) {
        cpu->pc = target;
        if (link) callret_end(callret_begin(cpu, pc, target), cpu, kCallRetInterpretedLocally);
        return kInterpTransfer;
    }
    return finish_call(cpu, pc, target, false, next_pc_out);
}

// ---- arithmetic and logic ----

int32_t slti_result(CPUState* cpu, uint32_t pc, uint32_t insn) {
    int32_t x = (int32_t)cpu->gpr[rs_of(insn)];
    int32_t imm = (int32_t)imm_s(insn);
    uint32_t plain = x < imm, out = 0;
    if (!s_ws_sites) return (int32_t)plain;
    if (psx_ws_aspect_cone_site(cpu, pc, insn, plain, &out)) return (int32_t)out;
    if (psx_ws_cull_keep_site(pc, insn, plain, &out)) return (int32_t)out;
    if (psx_ws_is_cull_depth_site(pc)) return x < psx_ws_depth_bound(imm);
    if (imm == 0 && psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_bltz_hi(x);
    if (psx_ws_is_cull_slti_lower_site(pc)) return psx_ws_cull_slti_lower(x, imm);
    if (psx_ws_is_cull_slti_site(pc) ||
        (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc)))
        return psx_ws_cull_slti(x, imm);
    return (int32_t)plain;
}

uint32_t sltiu_result(CPUState* cpu, uint32_t pc, uint32_t insn) {
    uint32_t x = cpu->gpr[rs_of(insn)];
    uint32_t imm = imm_s(insn);
    uint32_t plain = x < imm, out = 0;
    if (!s_ws_sites) return plain;
    if (psx_ws_cull_keep_site(pc, insn, plain, &out)) return out;
    if (psx_ws_is_cull_depth_site(pc)) return (int32_t)x < psx_ws_depth_bound((int32_t)imm);
    if (psx_ws_is_cull_vxrange_site(pc)) return psx_ws_cull_vxrange(x, imm);
    if (psx_ws_is_cull_range_site(pc)) return x < imm + 2u * (uint32_t)psx_ws_activation_margin();
    if (psx_ws_is_cull_screen_x_site(pc) ||
        (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm((int32_t)imm) && ws_cull_site(pc)))
        return psx_ws_cull_sltiu(x, imm);
    return plain;
}

// The immediate ALU instructions without any enhancement site.
__attribute__((always_inline)) inline uint32_t immediate_plain(uint32_t op, uint32_t insn, uint32_t a) {
    switch (op) {
        case kOpAddi:
        case kOpAddiu:
            return a + imm_s(insn);  // ADDI overflow traps on hardware; the interpreter wraps
        case kOpSlti:
            return (int32_t)a < (int32_t)imm_s(insn);
        case kOpSltiu:
            return a < imm_s(insn);
        case kOpAndi:
            return a & imm_u(insn);
        case kOpOri:
            return a | imm_u(insn);
        case kOpXori:
            return a ^ imm_u(insn);
        default:  // LUI
            return imm_u(insn) << 16;
    }
}

// The immediate ALU instructions with the widescreen engine's sites asked.
uint32_t immediate_at_sites(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t a) {
    uint32_t op = op_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    switch (op) {
        case kOpAddi:
        case kOpAddiu: {
            uint32_t angle = 0;
            if (psx_ws_angle_site(pc, insn, &angle)) return angle;
            if (op == kOpAddiu && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
                return (uint32_t)psx_ws_screen_x_bound((int32_t)imm_s(insn));
            uint32_t r = a + imm_s(insn);
            if (psx_ws_is_cull_bias_lower_site(pc)) return r - (uint32_t)psx_ws_activation_margin();
            if (psx_ws_is_cull_bias_site(pc)) return r + (uint32_t)psx_ws_activation_margin();
            return r;
        }
        case kOpSlti:
            return (uint32_t)slti_result(cpu, pc, insn);
        case kOpSltiu:
            return sltiu_result(cpu, pc, insn);
        case kOpOri:
            if (rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
                return (uint32_t)psx_ws_screen_x_bound((int32_t)imm_u(insn));
            break;
        case kOpLui:
            if (psx_ws_is_signed_x_bound_site(pc, insn))
                return (uint32_t)psx_ws_player_x_bound((int32_t)(imm_u(insn) << 16));
            if (psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_lui_hi(imm_u(insn));
            break;
        default:
            break;
    }
    return immediate_plain(op, insn, a);
}

int exec_immediate(CPUState* cpu, uint32_t pc, uint32_t insn) {
    uint32_t op = op_of(insn), rt = rt_of(insn);
    uint32_t a = cpu->gpr[rs_of(insn)];
    // ADDI, ADDIU, SLTI and SLTIU take the immediate sign-extended.
    uint32_t b = op <= kOpSltiu ? imm_s(insn) : imm_u(insn);
    uint32_t r = s_ws_sites ? immediate_at_sites(cpu, pc, insn, a) : immediate_plain(op, insn, a);
    set_reg(cpu, rt, r);
    if (rt) pgxp_alu(cpu, insn, r, a, b);
    cpu->gpr[0] = 0;
    return kInterpContinue;
}

void exec_div(CPUState* cpu, uint32_t insn, bool is_signed) {
    uint32_t n = cpu->gpr[rs_of(insn)], d = cpu->gpr[rt_of(insn)];
    if (is_signed) {
        if (d == 0) {
            cpu->lo = (int32_t)n >= 0 ? 0xFFFFFFFFu : 1u;
            cpu->hi = n;
        } else if (n == 0x80000000u && d == 0xFFFFFFFFu) {
            cpu->lo = 0x80000000u;
            cpu->hi = 0;
        } else {
            cpu->lo = (uint32_t)((int32_t)n / (int32_t)d);
            cpu->hi = (uint32_t)((int32_t)n % (int32_t)d);
        }
    } else if (d == 0) {
        cpu->lo = 0xFFFFFFFFu;
        cpu->hi = n;
    } else {
        cpu->lo = n / d;
        cpu->hi = n % d;
    }
    psx_muldiv_set(cpu, kPsxDivLatency);
    pgxp_muldiv(cpu, insn, cpu->hi, cpu->lo, n, d);
}

void exec_mult(CPUState* cpu, uint32_t insn, bool is_signed) {
    uint32_t a = cpu->gpr[rs_of(insn)], b = cpu->gpr[rt_of(insn)];
    uint64_t p = is_signed ? (uint64_t)((int64_t)(int32_t)a * (int64_t)(int32_t)b) : (uint64_t)a * b;
    cpu->lo = (uint32_t)p;
    cpu->hi = (uint32_t)(p >> 32);
    psx_muldiv_set(cpu, is_signed ? psx_mult_latency_s((int32_t)a) : psx_mult_latency_u(a));
    pgxp_muldiv(cpu, insn, cpu->hi, cpu->lo, a, b);
}

// The SPECIAL ALU functions without any enhancement site (SLT/SLTU default).
__attribute__((always_inline)) inline uint32_t special_alu_plain(uint32_t insn, uint32_t fn, uint32_t a,
                                                                uint32_t b) {
    switch (fn) {
        case kFnSll:
            return b << sa_of(insn);
        case kFnSrl:
            return b >> sa_of(insn);
        case kFnSra:
            return (uint32_t)((int32_t)b >> sa_of(insn));
        case kFnSllv:
            return b << (a & 31);
        case kFnSrlv:
            return b >> (a & 31);
        case kFnSrav:
            return (uint32_t)((int32_t)b >> (a & 31));
        case kFnAdd:
        case kFnAddu:
            return a + b;
        case kFnSub:
        case kFnSubu:
            return a - b;
        case kFnAnd:
            return a & b;
        case kFnOr:
            return a | b;
        case kFnXor:
            return a ^ b;
        case kFnNor:
            return ~(a | b);
        case kFnSlt:
            return (int32_t)a < (int32_t)b;
        default:  // SLTU
            return a < b;
    }
}

inline bool is_special_alu(uint32_t fn) {
    return ((kSpecialAluFunctions >> (fn & 63)) & 1) != 0;
}

uint32_t special_alu(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fn, uint32_t a, uint32_t b) {
    switch (fn) {
        case kFnSub:
        case kFnSubu:
            if (rs_of(insn) == 0 && s_ws_sites && psx_ws_is_cull_negsub_site(pc))
                return (uint32_t) - (psx_ws_x_margin() + (int32_t)b);
            break;
        case kFnAnd:
            if (g_psx_ws_sxy_cull_n > 0) {
                uint32_t vreg = psx_ws_sxy_cull_vertex_reg(pc, insn, sxy_fold_word);
                if (vreg == rs_of(insn)) return psx_ws_cull_sxy_and(b, a);
                if (vreg && vreg == rt_of(insn)) return psx_ws_cull_sxy_and(a, b);
            }
            break;
        case kFnSlt: {
            uint32_t plain = (int32_t)a < (int32_t)b, out = 0;
            if (!s_ws_sites) return plain;
            if (psx_ws_cull_scale_site(pc, insn, a, b, &out)) return out;
            if (psx_ws_aspect_cone_site(cpu, pc, insn, plain, &out)) return out;
            if (psx_ws_cull_keep_site(pc, insn, plain, &out)) return out;
            return plain;
        }
        case kFnSltu: {
            uint32_t plain = a < b, out = 0;
            if (!s_ws_sites) return plain;
            if (psx_ws_cull_packed_x_site(pc, insn, a, b, &out)) return out;
            if (psx_ws_cull_scale_site(pc, insn, a, b, &out)) return out;
            if (psx_ws_cull_keep_site(pc, insn, plain, &out)) return out;
            if (psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_sltu_band(a, b);
            return plain;
        }
        default:
            break;
    }
    return special_alu_plain(insn, fn, a, b);
}

int exec_special(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out) {
    uint32_t fn = fn_of(insn);
    uint32_t a = cpu->gpr[rs_of(insn)], b = cpu->gpr[rt_of(insn)];
    switch (fn) {
        case kFnJr:
            return exec_jr_jalr(cpu, pc, insn, next_pc_out, false);
        case kFnJalr:
            return exec_jr_jalr(cpu, pc, insn, next_pc_out, true);
        case kFnSyscall:
            cpu->pc = pc;
            psx_syscall(cpu);
            if (cpu->pc == 0) return kInterpContinue;
            if (cop0_slot.active) g_slot_took_control = true;
            return kInterpTransfer;
        case kFnBreak:
            if (!(cop0_slot.active && cop0_slot.slot_pc == pc) && psx_break_enter_guest_vector(cpu, pc))
                return kInterpTransfer;
            psx_break(cpu, insn >> 6, pc);
        case kFnMfhi:
        case kFnMflo: {
            psx_muldiv_stall(cpu);
            const uint32_t v = fn == kFnMfhi ? cpu->hi : cpu->lo;
            set_reg(cpu, rd_of(insn), v);
            if (rd_of(insn)) pgxp_alu(cpu, insn, v, a, b);
            return kInterpContinue;
        }
        case kFnMthi:
            cpu->hi = a;
            pgxp_alu(cpu, insn, a, a, b);
            return kInterpContinue;
        case kFnMtlo:
            cpu->lo = a;
            pgxp_alu(cpu, insn, a, a, b);
            return kInterpContinue;
        case kFnMult:
            exec_mult(cpu, insn, true);
            return kInterpContinue;
        case kFnMultu:
            exec_mult(cpu, insn, false);
            return kInterpContinue;
        case kFnDiv:
            exec_div(cpu, insn, true);
            return kInterpContinue;
        case kFnDivu:
            exec_div(cpu, insn, false);
            return kInterpContinue;
        default:
            break;
    }
    if (!is_special_alu(fn)) return kInterpContinue;  // undefined functions do nothing
    uint32_t r = special_alu(cpu, pc, insn, fn, a, b);
    set_reg(cpu, rd_of(insn), r);
    // A result into $zero moves no shadow: the hook is left out, as the
    // translated code leaves it out.
    if (rd_of(insn)) pgxp_alu(cpu, insn, r, a, b);
    return kInterpContinue;
}

// ---- loads and stores ----

uint32_t merge_lwl(uint32_t reg, uint32_t w, uint32_t k) {
    switch (k) {
        case 0:
            return (reg & 0x00FFFFFFu) | w << 24;
        case 1:
            return (reg & 0x0000FFFFu) | w << 16;
        case 2:
            return (reg & 0x000000FFu) | w << 8;
        default:
            return w;
    }
}

uint32_t merge_lwr(uint32_t reg, uint32_t w, uint32_t k) {
    switch (k) {
        case 0:
            return w;
        case 1:
            return (reg & 0xFF000000u) | w >> 8;
        case 2:
            return (reg & 0xFFFF0000u) | w >> 16;
        default:
            return (reg & 0xFFFFFF00u) | w >> 24;
    }
}

uint32_t merge_swl(uint32_t mem, uint32_t reg, uint32_t k) {
    switch (k) {
        case 0:
            return (mem & 0xFFFFFF00u) | reg >> 24;
        case 1:
            return (mem & 0xFFFF0000u) | reg >> 16;
        case 2:
            return (mem & 0xFF000000u) | reg >> 8;
        default:
            return reg;
    }
}

uint32_t merge_swr(uint32_t mem, uint32_t reg, uint32_t k) {
    switch (k) {
        case 0:
            return reg;
        case 1:
            return (mem & 0x000000FFu) | reg << 8;
        case 2:
            return (mem & 0x0000FFFFu) | reg << 16;
        default:
            return (mem & 0x00FFFFFFu) | reg << 24;
    }
}

int exec_load(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fetched) {
    uint32_t op = op_of(insn), rt = rt_of(insn);
    uint32_t address = effective_address(cpu, pc, insn, fetched);
    uint32_t v = 0;
    switch (op) {
        case kOpLb:
        case kOpLbu: {
            uint32_t b = load_byte_any(cpu, insn, address);
            v = op == kOpLb ? (uint32_t)(int32_t)(int8_t)b : b;
            break;
        }
        case kOpLh:
        case kOpLhu: {
            if (address & 1) return address_error(cpu, pc, address, kExcAdEL);
            uint32_t h = load_half_any(cpu, insn, address);
            v = op == kOpLh ? (uint32_t)(int32_t)(int16_t)h : h;
            if (s_ws_sites && psx_ws_is_cull_clip_edge_x_load_site(pc))
                v = (uint32_t)psx_ws_clip_edge_x((int32_t)v, psx_ws_clip_edge_width());
            break;
        }
        case kOpLw:
            if (address & 3) return address_error(cpu, pc, address, kExcAdEL);
            v = load_word_any(cpu, insn, address);
            if (s_ws_sites) {
                if (psx_ws_is_local_viewport_width_site(pc))
                    v = (uint32_t)psx_ws_local_viewport_width((int32_t)v);
                else if (psx_ws_is_cull_plane_nx_site(pc))
                    v = (uint32_t)psx_ws_plane_nx((int32_t)v);
                else if (psx_ws_is_cull_xclip_load_site(pc))
                    v = (uint32_t)psx_ws_xclip_bound((int32_t)v);
            }
            break;
        default: {  // LWL, LWR merge into the value the register will hold
            uint32_t w = load_word_any(cpu, insn, address & ~3u);
            uint32_t base = (cpu->load_delay_reg == rt) ? cpu->load_delay_value : cpu->gpr[rt];
            v = op == kOpLwl ? merge_lwl(base, w, address & 3) : merge_lwr(base, w, address & 3);
            break;
        }
    }
    set_reg(cpu, rt, v);
    pgxp_load(cpu, insn, address, v);
    return kInterpContinue;
}

int exec_store(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fetched) {
    uint32_t op = op_of(insn);
    uint32_t address = effective_address(cpu, pc, insn, fetched);
    uint32_t v = cpu->gpr[rt_of(insn)];
    if ((op == kOpSh && (address & 1)) || (op == kOpSw && (address & 3)))
        return address_error(cpu, pc, address, kExcAdES);
    g_debug_last_store_pc = pc;
    // A game option's initial store writes the player's saved value, as the
    // generated code's does (SB, SH and SW only).
    if (__builtin_expect(g_psx_game_option_sites != 0, 0) && op != kOpSwl && op != kOpSwr)
        v = psx_game_option_store_at(pc, address, op == kOpSb ? v & 0xFFu : op == kOpSh ? v & 0xFFFFu : v);
    switch (op) {
        case kOpSb:
            cpu->write_byte(address, (uint8_t)v);
            break;
        case kOpSh:
            if (s_ws_sites && psx_ws_is_backdrop_site(pc)) v = (uint32_t)psx_ws_backdrop_x((int32_t)(int16_t)v);
            cpu->write_half(address, (uint16_t)v);
            break;
        case kOpSw:
            cpu->write_word(address, v);
            break;
        default: {
            uint32_t aligned = address & ~3u;
            uint32_t mem = cpu->read_word(aligned);
            uint32_t merged = op == kOpSwl ? merge_swl(mem, v, address & 3) : merge_swr(mem, v, address & 3);
            cpu->write_word(aligned, merged);
            break;
        }
    }
    pgxp_store(cpu, insn, address, v);
    return kInterpContinue;
}

int exec_lwc2(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fetched) {
    uint32_t address = effective_address(cpu, pc, insn, fetched);
    psx_gte_stall(cpu);
    uint32_t v = psx_cyc_lwc2_read(cpu, address);
    gte_write_data(cpu, rt_of(insn), v);
    pgxp_cop2(cpu, insn, v, address);
    return kInterpContinue;
}

int exec_swc2(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fetched) {
    uint32_t address = effective_address(cpu, pc, insn, fetched);
    psx_gte_stall(cpu);
    uint32_t v = gte_read_data(cpu, rt_of(insn));
    g_debug_last_store_pc = pc;
    cpu->write_word(address, v);
    pgxp_store_gte_reg(address, rt_of(insn));
    pgxp_cop2(cpu, insn, v, address);
    return kInterpContinue;
}

}  // namespace

inline int exec_decoded(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out, uint32_t fetched,
                        const Decoded& d) {
    uint32_t op = op_of(insn);
    if (op < kOpLb || op > kOpLwr) {
        if (op == kOpCop2 && g_mode_faithful) {
            load_use_step_faithful_cop2(cpu, insn);
        } else {
            load_use_step_with<charge_cycles>(cpu, d.touched);
        }
    }
    if ((op == kOpAddi || op == kOpAddiu ||
         (op == kOpSpecial && (fn_of(insn) == kFnAddu || fn_of(insn) == kFnOr))) &&
        backdrop_preload() && ws_backdrop_step(cpu, pc, insn)) {
        return kInterpContinue;
    }
    switch (op) {
        case kOpSpecial: {
            // The common ALU case with no enhancement site or precision hook to ask.
            const uint32_t fn = fn_of(insn);
            if (is_special_alu(fn) && !s_ws_sites && g_psx_ws_sxy_cull_n == 0 && !g_psx_pgxp_active) {
                set_reg(cpu, rd_of(insn), special_alu_plain(insn, fn, cpu->gpr[rs_of(insn)], cpu->gpr[rt_of(insn)]));
                return kInterpContinue;
            }
            return exec_special(cpu, pc, insn, next_pc_out);
        }
        case kOpRegimm:
            return exec_regimm(cpu, pc, insn);
        case kOpJ:
            return take_branch(cpu, pc, ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2), true);
        case kOpJal:
            return exec_jal(cpu, pc, insn, next_pc_out);
        case kOpBeq: {
            bool taken = cpu->gpr[rs_of(insn)] == cpu->gpr[rt_of(insn)];
            if (taken && keep_site_blocks(pc)) taken = false;
            return take_branch(cpu, pc, pc + 4 + (imm_s(insn) << 2), taken);
        }
        case kOpBne: {
            uint32_t a = cpu->gpr[rs_of(insn)];
            bool taken = a != cpu->gpr[rt_of(insn)];
            if (taken && keep_site_blocks(pc)) taken = false;
            if (s_ws_sites) taken = psx_ws_masked_reject_site(pc, insn, a, taken) != 0;
            return take_branch(cpu, pc, pc + 4 + (imm_s(insn) << 2), taken);
        }
        case kOpBlez:
        case kOpBgtz: {
            int32_t a = (int32_t)cpu->gpr[rs_of(insn)];
            bool taken = op == kOpBlez ? a <= 0 : a > 0;
            if (taken && keep_site_blocks(pc)) taken = false;
            if (s_ws_sites) taken = psx_ws_nclip_branch(pc, insn, (uint32_t)a, taken) != 0;
            return take_branch(cpu, pc, pc + 4 + (imm_s(insn) << 2), taken);
        }
        case kOpAddi:
        case kOpAddiu:
        case kOpSlti:
        case kOpSltiu:
        case kOpAndi:
        case kOpOri:
        case kOpXori:
        case kOpLui:
            // The common case with no enhancement site or precision hook to ask.
            if (!s_ws_sites && !g_psx_pgxp_active) {
                set_reg(cpu, rt_of(insn), immediate_plain(op, insn, cpu->gpr[rs_of(insn)]));
                return kInterpContinue;
            }
            return exec_immediate(cpu, pc, insn);
        case kOpCop0:
            return exec_cop0(cpu, pc, insn);
        case kOpCop2:
            return exec_cop2(cpu, pc, insn);
        case kOpLb:
        case kOpLh:
        case kOpLwl:
        case kOpLw:
        case kOpLbu:
        case kOpLhu:
        case kOpLwr:
            return exec_load(cpu, pc, insn, fetched);
        case kOpSb:
        case kOpSh:
        case kOpSwl:
        case kOpSw:
        case kOpSwr:
            return exec_store(cpu, pc, insn, fetched);
        case kOpLwc2:
            return exec_lwc2(cpu, pc, insn, fetched);
        case kOpSwc2:
            return exec_swc2(cpu, pc, insn, fetched);
        default:
            return unsupported("primary opcode", insn, pc);
    }
}

// ---- one instruction with its load delay ----

namespace {

// The usually-off observers and the instruction cache model, then the
// instruction: kept out of line so the common step needs no saved registers.
__attribute__((noinline)) int exec_observed(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                                            uint32_t fetched, const Decoded& entry, uint64_t* share) {
    const Decoded d = entry;  // the calls below may run steps that reuse the entry
    settle_share(share);
    if (!g_mode_faithful && g_psx_cpu_step_boundary_callback) psx_cpu_step_boundary_fn(cpu, pc);
    if (g_input_instruction_histogram_active) input_instruction_histogram_sample(pc);
    if (!g_ls_replay_active && s_icache_on && g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc) {
        s_faithful_quiet = false;  // the refill's charge may service the devices
        psx_icache_fetch_miss(cpu, pc);
    }
    s_cycle_room = 0;
    return exec_decoded(cpu, pc, insn, next_pc_out, fetched, d);
}

__attribute__((noinline)) int exec_after_miss(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                                              uint32_t fetched, const Decoded& entry, uint64_t* share) {
    const Decoded d = entry;  // the calls below may run steps that reuse the entry
    settle_share(share);
    s_faithful_quiet = false;
    psx_icache_fetch_miss(cpu, pc);
    s_cycle_room = 0;
    return exec_decoded(cpu, pc, insn, next_pc_out, fetched, d);
}

__attribute__((noinline)) void mark_executed(uint32_t pc, Decoded& e) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys >= g_psx_ram_size || (pc & 3) != 0) return;
    const uint32_t w = phys >> 2;
    g_dirty_ram_exec_pc_bitmap[w >> 5] |= 1u << (w & 31);
    const uint32_t page = phys >> 12, bit = 1u << (page & 31);
    // (a page already marked is already in the store map)
    if ((g_dirty_ram_exec_page_bitmap[page >> 5] & bit) == 0) {
        g_dirty_ram_exec_page_bitmap[page >> 5] |= bit;
        memory_store_map_refresh_page(page);
    }
    e.marked_pc = pc;
    e.marked_clears = g_dirty_ram_exec_clears;
}

// Sets the executed bits of a RAM word and its page. A word its entry notes
// as marked since the bitmaps were last cleared needs neither write.
inline void note_executed(uint32_t pc) {
    Decoded& e = s_decoded[(pc >> 2) & (kDecodedEntries - 1)];
    if (__builtin_expect(e.marked_pc != pc || e.marked_clears != g_dirty_ram_exec_clears, 0)) mark_executed(pc, e);
}

// kLoadWord: the caller runs delayed writes, so LW is worth a test.
template <bool kLoadWord = false>
__attribute__((always_inline)) inline int exec_inner(CPUState* cpu, uint32_t pc, uint32_t insn,
                                                     uint32_t* next_pc_out, uint32_t fetched, const Decoded& d,
                                                     uint64_t* share) {
    note_executed(pc);
    *next_pc_out = pc + 4;
    // One test for the three observers that are usually off. A quiet
    // faithful step has none but the boundary hook, which it has answered.
    if (__builtin_expect(s_cycle_room == 0 && observers_on(), 0) && !(g_mode_faithful && s_faithful_quiet))
        return exec_observed(cpu, pc, insn, next_pc_out, fetched, d, share);
    if (s_icache_on && g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc)
        return exec_after_miss(cpu, pc, insn, next_pc_out, fetched, d, share);
    // A plain ALU instruction whose cycle needs no charge through the clock
    // runs here, without the calls (and so the frame) of exec_decoded.
    // The backdrop query only reads settings, so asking it before the cycle
    // (charged here without servicing anything) gives the same answer.
    if (d.plain_alu && !s_ws_sites && (g_psx_ws_sxy_cull_n | g_psx_pgxp_active) == 0) {
        uint8_t& slot = cpu->read_absorb[cpu->read_absorb_which & 0x3F];
        if ((slot > 0 || s_cycle_room > 0) && (d.plain_alu != kBackdropAsks || !backdrop_preload())) {
            if (slot > 0) {
                slot--;
            } else {
                s_cycle_room -= 1;
                g_psx_cyc_batch += 1;
            }
            load_use_clear_and_retire(cpu, d.touched);
            const uint32_t a = cpu->gpr[rs_of(insn)];
            if (op_of(insn) == kOpSpecial) {
                set_reg(cpu, rd_of(insn), special_alu_plain(insn, fn_of(insn), a, cpu->gpr[rt_of(insn)]));
            } else {
                set_reg(cpu, rt_of(insn), immediate_plain(op_of(insn), insn, a));
            }
            return kInterpContinue;
        }
    }
    // LW as exec_load runs it when nothing asks about it and the word is an
    // aligned one of RAM.
    if (kLoadWord && d.plain_lw && !s_ws_sites && (g_psx_pgxp_active | g_psx_mod_instruction_hooks) == 0) {
        const uint32_t address = cpu->gpr[rs_of(insn)] + imm_s(insn);
        if ((address & 3) == 0 && fast_load_ok(address)) {
            set_reg(cpu, rt_of(insn), fast_ram_load(cpu, insn, address, 4));
            return kInterpContinue;
        }
    }
    // Other loads go to exec_load as exec_decoded would send them, without
    // its frame.
    if (kLoadWord && is_load(op_of(insn))) return exec_load(cpu, pc, insn, fetched);
    return exec_decoded(cpu, pc, insn, next_pc_out, fetched, d);
}

inline bool in_bios_rom(uint32_t pc) {
    uint32_t p = pc & 0x1FFFFFFFu;
    return p >= 0x1FC00000u && p < 0x1FC80000u;
}

// The destinations whose write depends on the operands or the form.
inline uint32_t checked_destination(const CPUState* cpu, uint32_t insn, uint32_t kind) {
    uint32_t a = cpu->gpr[rs_of(insn)], b = cpu->gpr[rt_of(insn)];
    switch (kind) {
        case kDestAdd: {
            uint32_t r = a + b;
            return ((~(a ^ b) & (a ^ r)) >> 31) ? 0 : rd_of(insn);
        }
        case kDestSub: {
            uint32_t r = a - b;
            return (((a ^ b) & (a ^ r)) >> 31) ? 0 : rd_of(insn);
        }
        case kDestAddi: {
            uint32_t c = imm_s(insn), r = a + c;
            return ((~(a ^ c) & (a ^ r)) >> 31) ? 0 : rt_of(insn);
        }
        case kDestJalr:
            return (a & 3) ? 0 : rd_of(insn);
        case kDestRa:
            return kRa;
        default:  // REGIMM: only BLTZAL/BGEZAL link
            return (rt_of(insn) == 16 || rt_of(insn) == 17) ? kRa : 0;
    }
}

// The destination an instruction writes when it is not a delayed-write
// instruction; 0 when none.
inline uint32_t plain_destination(const CPUState* cpu, uint32_t insn, const Decoded& d) {
    if (d.kind == kDestNone) return d.dest;
    return checked_destination(cpu, insn, d.kind);
}

inline bool is_delayed_write(const CPUState* cpu, const Decoded& d) {
    if (d.delayed == kDelayedNever) return false;
    return d.delayed == kDelayedAlways || (cpu->cop0[kCop0Sr] & kSrCop2Usable) != 0;
}

// A load's value waits one instruction in the delay slot; the one already
// waiting lands now unless the new load overwrites its register.
__attribute__((always_inline)) inline void start_delayed_load(CPUState* cpu, uint32_t rt, uint32_t value) {
    if (cpu->load_delay_reg && cpu->load_delay_reg != rt) {
        cpu->gpr[cpu->load_delay_reg] = cpu->load_delay_value;
        cpu->gpr[0] = 0;
    }
    cpu->load_delay_reg = rt;
    cpu->load_delay_value = value;
    cpu->load_delay_pending = 0;
}

// Inline with its RAM word load, so the common delayed LW of a run costs no
// call and no second look-up of its decoded entry.
__attribute__((always_inline)) inline int run_delayed_write(CPUState* cpu, uint32_t pc, uint32_t insn,
                                                            uint32_t* next_pc_out, uint32_t fetched,
                                                            const Decoded& d, uint64_t* share) {
    uint32_t rt = rt_of(insn);
    uint32_t before = cpu->gpr[rt];
    int r = exec_inner<true>(cpu, pc, insn, next_pc_out, fetched, d, share);
    if (r != kInterpContinue) return r;
    uint32_t value = cpu->gpr[rt];
    cpu->gpr[rt] = before;
    start_delayed_load(cpu, rt, value);
    return kInterpContinue;
}

// Cycle-faithful mode only: the step boundary and the precise interrupt test
// come before the instruction.
int precise_boundary(CPUState* cpu, uint32_t pc, uint32_t insn, int in_slot, uint32_t target, int taken) {
    dirty_ram_checkpoint_enter(pc, in_slot ? 1 : 0, target, taken ? 1 : 0);
    g_interp_boundary_in_progress = 1;
    psx_cpu_step_boundary_fn(cpu, pc);
    g_interp_boundary_in_progress = 0;
    dirty_ram_checkpoint_leave();
    const int deliverable = op_of(insn) != kOpCop2 && precise_irq_deliverable(cpu);
    if (!g_sd_watch_off) sd_watch(in_slot ? "exec_ctx_slot" : "exec_ctx", cpu, pc, deliverable);
    if (!deliverable) return 0;
    if (!in_slot) {
        if (in_bios_rom(pc) && !psx_is_dispatchable(pc)) return 0;
        uint64_t before = psx_irq_delivery_count();
        cpu->pc = pc;
        uint32_t saved = g_dirty_safe_resume_pc;
        g_dirty_safe_resume_pc = pc;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = saved;
        if (cpu->pc == 0) cpu->pc = pc;
        const int delivered = psx_irq_delivery_count() != before;
        precise_note_boundary_check(pc, delivered);
        if (!delivered) return 0;
        g_slice_irq_taken++;
        return 1;
    }
    uint32_t branch = pc - 4;
    if (in_bios_rom(branch) && !psx_is_dispatchable(branch)) return 0;
    const int delivered = psx_check_interrupts_delay_slot(cpu, pc, target, taken, insn);
    precise_note_boundary_check(pc, delivered);
    if (!delivered) return 0;
    g_slice_irq_taken++;
    return 1;
}


}  // namespace

namespace {

// The delayed-write or plain kind of the instruction, then the instruction.
__attribute__((always_inline)) inline int step_fetched(CPUState* cpu, uint32_t pc, uint32_t insn,
                                                       uint32_t* next_pc_out, uint32_t fetched, uint64_t* share) {
    // The entry is used only before anything that could run a nested step
    // (which may reuse it); the rare paths that call out first copy it.
    const Decoded& d = decoded(pc, insn);
    if (__builtin_expect(d.step_checks == 0, 1)) {
        if (d.dest && d.dest == cpu->load_delay_reg) {
            cpu->load_delay_reg = 0;
            cpu->load_delay_pending = 0;
        }
        return exec_inner(cpu, pc, insn, next_pc_out, fetched, d, share);
    }
    const bool ends_line = d.ends_line;
    if (ends_line) settle_share(share);
    int r;
    if (is_delayed_write(cpu, d)) {
        r = run_delayed_write(cpu, pc, insn, next_pc_out, fetched, d, share);
    } else {
        uint32_t dest = plain_destination(cpu, insn, d);
        if (dest && dest == cpu->load_delay_reg) {
            cpu->load_delay_reg = 0;
            cpu->load_delay_pending = 0;
        }
        r = exec_inner(cpu, pc, insn, next_pc_out, fetched, d, share);
    }
    if (ends_line) s_cycle_room = 0;
    return r;
}

__attribute__((noinline)) int step_modded(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                                          uint64_t* share) {
    settle_share(share);
    const uint32_t fetched = insn;
    if (g_psx_mod_instruction_hooks) psx_mod_instruction(cpu, pc, insn);
    if (g_psx_mod_immediate_live) insn = psx_mod_immediate_patch(pc, insn);
    s_cycle_room = 0;
    SiteHookStep site;
    if (!(g_psx_site_hooks | (uint32_t)g_psx_draw_distance_clamp_live) ||
        !psx_site_hooks_before(cpu, pc, insn, &site))
        return step_fetched(cpu, pc, insn, next_pc_out, fetched, share);
    const int r = step_fetched(cpu, pc, insn, next_pc_out, fetched, share);
    psx_site_hooks_after(cpu, insn, &site);
    return r;
}

// The load in flight one instruction further: its register written when its
// delay is over.
__attribute__((always_inline)) inline void advance_load_delay(CPUState* cpu) {
    if (cpu->load_delay_reg) {
        if (cpu->load_delay_pending == 0) {
            cpu->load_delay_pending = 1;
        } else {
            cpu->gpr[cpu->load_delay_reg] = cpu->load_delay_value;
            cpu->gpr[0] = 0;
            cpu->load_delay_reg = 0;
            cpu->load_delay_pending = 0;
        }
    }
}

// The load delay's register write, the mod hooks, then the instruction.
__attribute__((always_inline)) inline int step_body(CPUState* cpu, uint32_t pc, uint32_t insn,
                                                    uint32_t* next_pc_out, uint64_t* share) {
    advance_load_delay(cpu);
    if (__builtin_expect(s_cycle_room == 0 && mod_hooks_on(), 0))
        return step_modded(cpu, pc, insn, next_pc_out, share);
    return step_fetched(cpu, pc, insn, next_pc_out, insn, share);
}

// After a full boundary that moved nothing: whether every boundary up to the
// next call out or clock charge would do nothing. The step-boundary hook
// must be off or vouched for by its owner's idle query, no observer or
// diagnostic may want each instruction, and the CPU may request no
// interrupt (the precise check and the hook's hand-off then answer no
// without side effects).
bool boundary_stays_quiet(const CPUState* cpu) {
    const PsxCpuStepBoundaryCallback hook = g_psx_cpu_step_boundary_callback;
    if (hook) {
        if (hook != g_psx_cpu_step_boundary_idle_for || !g_psx_cpu_step_boundary_idle) return false;
        if (!s_idle_kept || s_idle_epoch != g_psx_device_epoch) {
            if (!g_psx_cpu_step_boundary_idle()) return false;
            s_idle_kept = true;
            s_idle_epoch = g_psx_device_epoch;
        }
    }
    return (g_ls_replay_active | (uint32_t)g_input_instruction_histogram_active) == 0 && g_sd_watch_off &&
           !s_ws_sites && !precise_irq_requested(cpu);
}

// Whether the pending cycles fold without servicing anything, as the
// boundary's fold would.
inline bool fold_is_plain() {
    return g_psx_cyc_local_acc == nullptr && g_psx_cyc_bb_defer <= 0 &&
           psx_cycle_count + g_psx_cyc_batch < psx_next_service_cycle;
}

// A boundary found quiet now does nothing but fold the pending cycles,
// which changes no outcome while the fold services nothing. The share is
// settled only before a boundary that runs (the quiet check reads none).
// While the quiet found last still holds and the device epoch has stayed,
// only the CPU's own interrupt request can have changed (an MTC0, RFE or
// exception on the straight line or in a slot): the hook's idle answer
// follows the epoch, and the observers and diagnostics change only in host
// code that drops the quiet or moves the epoch.
inline bool quiet_fold_and_boundary(const CPUState* cpu) {
    if (!fold_is_plain()) return false;
    if (s_faithful_quiet && s_quiet_epoch == g_psx_device_epoch && !precise_irq_requested(cpu)) return true;
    if (!boundary_stays_quiet(cpu)) return false;
    s_faithful_quiet = true;
    s_quiet_epoch = g_psx_device_epoch;
    return true;
}

// The boundary that runs, then the step.
__attribute__((noinline)) int step_faithful_boundary(CPUState* cpu, uint32_t pc, uint32_t insn,
                                                     uint32_t* next_pc_out, int in_delay_slot,
                                                     uint32_t branch_target, int branch_taken, uint64_t* share) {
    settle_share(share);
    s_faithful_quiet = false;
    const int moved = precise_boundary(cpu, pc, insn, in_delay_slot, branch_target, branch_taken);
    s_cycle_room = 0;
    s_idle_kept = false;  // the boundary may have changed what the hook answers
    if (moved) return kInterpTransfer;
    s_faithful_quiet = boundary_stays_quiet(cpu);
    s_quiet_epoch = g_psx_device_epoch;
    return step_body(cpu, pc, insn, next_pc_out, share);
}

__attribute__((noinline)) int step_faithful(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                                            int in_delay_slot, uint32_t branch_target, int branch_taken,
                                            uint64_t* share) {
    // Room is armed in this mode only while the last boundary's quiet holds.
    if (s_cycle_room != 0 || quiet_fold_and_boundary(cpu)) return step_body(cpu, pc, insn, next_pc_out, share);
    return step_faithful_boundary(cpu, pc, insn, next_pc_out, in_delay_slot, branch_target, branch_taken, share);
}

}  // namespace

int exec_step_cached(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out, int in_delay_slot,
                     uint32_t branch_target, int branch_taken) {
    if (g_mode_faithful)
        return step_faithful(cpu, pc, insn, next_pc_out, in_delay_slot, branch_target, branch_taken, nullptr);
    return step_body(cpu, pc, insn, next_pc_out, nullptr);
}

namespace {

// Branches, jumps and JR/JALR: what a delay slot may not hold.
inline bool is_control_transfer(uint32_t word) {
    const uint32_t op = op_of(word);
    if (op == kOpSpecial) return fn_of(word) == kFnJr || fn_of(word) == kFnJalr;
    return op - kOpRegimm <= kOpBgtz - kOpRegimm;
}

// The delay slot's word: what the instruction cache holds in cycle-faithful
// mode, else memory's.
inline uint32_t slot_word(uint32_t slot_pc, bool faithful) {
    if (faithful && s_icache_fetch && slot_pc <= 0x9FFFFFFFu) {
        const uint32_t i = (slot_pc >> 2) & 0x3FF;
        if (g_psx_icache_tv[i] == slot_pc && g_psx_icache_held[i]) return g_psx_icache_data[i];
    }
    const uint32_t phys = slot_pc & 0x1FFFFFFFu;
    if (phys < 0x00800000u) return psx_le_load(g_psx_ram + (phys & g_psx_ram_mask), 4);
    uint32_t word = 0;
    memory_peek_instruction_word(slot_pc, &word);
    return word;
}

int delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t branch_target, int taken) {
    const bool faithful = g_mode_faithful;
    const uint32_t word = slot_word(slot_pc, faithful);
    if (is_control_transfer(word)) {
        interp_note_unsupported("control-transfer in delay slot", word, slot_pc);
        return 0;
    }
    uint64_t irq_before = g_slice_irq_taken;
    cop0_slot = {slot_pc, branch_target, (uint32_t)taken, 1};
    g_slot_took_control = false;
    uint32_t scratch = 0;
    // Faithful with room armed: the boundary is skipped, as step_faithful would.
    if (faithful && s_cycle_room == 0) {
        step_faithful(cpu, slot_pc, word, &scratch, 1, branch_target, taken, nullptr);
    } else {
        step_body(cpu, slot_pc, word, &scratch, nullptr);
    }
    g_dirty_ram_insns_run++;
    cop0_slot.active = 0;
    bool took = g_slot_took_control;
    g_slot_took_control = false;
    return (g_slice_irq_taken != irq_before || took) ? 1 : 0;
}

}  // namespace

namespace {

constexpr uint32_t kPollEvery = 4096;
constexpr uint32_t kSwiBits = 0x300u;

bool is_mtc0_sr_or_cause(uint32_t word) {
    uint32_t rs = (word >> 21) & 31, rd = (word >> 11) & 31;
    return (word >> 26) == 16 && (rs == 4 || rs == 6) && (rd == kCop0Sr || rd == kCop0Cause);
}

bool software_irq_pending(const CPUState* cpu) {
    uint32_t sr = cpu->cop0[kCop0Sr];
    return (cpu->cop0[kCop0Cause] & sr & kSwiBits) && (sr & kSrIec);
}

// Where the straight line from pc stops needing the loop's checks: the next
// PCs past pc and below this one stay on pc's page (so its dirty answer
// holds), are no return PC and no low kernel address. 0 when every next PC
// is checked (a run that entered clean code, low code, a page ending at the
// top of the address space).
inline uint32_t line_stop_after(uint32_t pc, uint32_t return_pc, bool entry_dirty) {
    if (!entry_dirty || (pc & kPhysMask) < kLowGuestCode) return 0;
    const uint32_t page_end = (pc | ((1u << kDirtyRamPageShift) - 1)) + 1;
    return return_pc > pc && return_pc < page_end ? return_pc : page_end;
}

}  // namespace

// ---- the straight lane ----
//
// While the cycle room is armed nothing has called out since it was (only
// this file's own charges and RAM reads ran), so no mod hook, observer or
// unsupported note can have appeared; with the run's modes leaving every
// enhancement site, precision hook and the backdrop detector out as well,
// the run loop steps the lane's kinds itself: the very steps step_body would
// take, without asking again what cannot have changed, and with the room,
// the batch and the other words only a call out could change held in
// locals. The lane never calls out: a word it cannot take so is declined
// untouched and goes to step_body, a branch whose slot it cannot take goes
// on in take_branch, each after the locals are written back.

inline bool lane_open(bool seen_at_entry) {
    return s_cycle_room != 0 && !g_mode_faithful && !s_ws_sites &&
           (g_psx_ws_sxy_cull_n | g_psx_pgxp_active | g_psx_mod_instruction_hooks | g_psx_ws_auto_backdrop) == 0 &&
           !(seen_at_entry && g_unsupported_seen);
}

// The slots 1 to 31 of the scoreboard that hold a count.
inline uint32_t live_slots(const CPUState* cpu) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cpu->read_absorb));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cpu->read_absorb + 16));
    const uint32_t empty = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(lo, zero)) |
                           (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(hi, zero)) << 16;
    return ~empty & ~1u;
#else
    uint32_t live = 0;
    for (uint32_t r = 1; r < 32; r++) live |= cpu->read_absorb[r] ? 1u << r : 0u;
    return live;
#endif
}

// The lane's copies of what only a call out could change, written back
// before it hands over (lane_leave). Every charge of the lane takes from the
// room what it adds to the batch, so the batch is where it was plus what
// the room lost.
struct Lane {
    uint32_t room;   // s_cycle_room
    uint32_t room0;
    uint32_t batch0;  // g_psx_cyc_batch
    // Bit 0 (quiet): warm, and the selected slot holds no count, so an
    // instruction's cycle comes from the room and its retire changes
    // nothing. Bits 1 to 31: the registers' latency slots that may hold a
    // count (a clear of any other would store the 0 it holds).
    uint32_t state;
    // The last retire found no load in flight, and the two bytes it writes
    // still hold what it wrote: another would change nothing.
    bool warm;
    // An aligned RAM word load is timed inline and read directly (no DMA
    // read wait, the plain load timing, nothing that watches the read).
    bool lw_direct;
};
constexpr uint32_t kLaneQuiet = 1u;

inline void lane_leave(const Lane& L, uint64_t ran) {
    s_cycle_room = L.room;
    g_psx_cyc_batch = L.batch0 + (L.room0 - L.room);
    g_dirty_ram_insns_run = ran;
}

// The scoreboard as the lane starts from it: nothing known but which slots
// hold a count.
inline void lane_look(const CPUState* cpu, Lane& L) {
    L.state = live_slots(cpu);
    L.warm = false;
    L.lw_direct = s_load_plain > 0 && g_dma_cpu_read_wait == 0 && !access_hooks_on() && !g_ram_read_watch_active;
}

// A fetch that hits the instruction cache (a miss calls out).
template <bool kIcache>
inline bool lane_fetch_hits(uint32_t pc) {
    return !kIcache || *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(g_psx_icache_tv) +
                                                          (pc & 0xFFCu)) == pc;
}

// The decoded entry of pc (as decoded() finds it).
inline Decoded& lane_entry(uint32_t pc) {
    static_assert(sizeof(Decoded) == 32 && kDecodedEntries == 1024, "the entry of pc is 8 bytes per PC byte");
    return *reinterpret_cast<Decoded*>(reinterpret_cast<uint8_t*>(s_decoded) + (uintptr_t)(pc & 0xFFCu) * 8);
}

// Whether the word's executed bits are set (note_executed would do
// nothing): the lane takes only such words, so it never calls out.
inline bool lane_marked(uint32_t pc, const Decoded& e) {
    return e.marked_pc == pc && e.marked_clears == g_dirty_ram_exec_clears;
}

inline uint8_t& lane_selected(CPUState* cpu) {
    return cpu->read_absorb[cpu->read_absorb_which & 0x3F];
}

// The instruction's cycle, absorbed by the selected slot or taken from the
// room (the caller made sure one of them has it).
inline void lane_cycle(CPUState* cpu, Lane& L) {
    uint8_t& slot = lane_selected(cpu);
    if (slot > 0) {
        slot--;
    } else {
        L.room -= 1;
    }
}

// The load delay one instruction on, and the load in flight dropped when the
// instruction writes its register (step_fetched's plain destination).
inline void lane_load_delay(CPUState* cpu, uint32_t dest) {
    if (__builtin_expect(cpu->load_delay_reg != 0, 0)) {
        advance_load_delay(cpu);
        if (dest && dest == cpu->load_delay_reg) {
            cpu->load_delay_reg = 0;
            cpu->load_delay_pending = 0;
        }
    }
}

// The instruction's cycle and load_use_clear_and_retire: the clears only of
// slots that may hold a count, the retire skipped while warm; the quiet bit
// found again after it.
inline void lane_cycle_clear_and_retire(CPUState* cpu, Lane& L, const Decoded& d) {
    lane_cycle(cpu, L);
    const uint32_t touched = d.touched_mask & ~kLaneQuiet;
    if (L.state & touched) {
        uint8_t* slot = cpu->read_absorb;
        slot[d.touched[0]] = 0;
        slot[d.touched[1]] = 0;
        slot[d.touched[2]] = 0;
        L.state &= ~touched;
    }
    if (!L.warm) {
        const uint32_t t = cpu->load_timing_target;
        retire_timing_target(cpu);
        if (t < kNoTimingTarget) L.state |= (1u << t) & ~kLaneQuiet;
        // (a selector past the registers' slots could take cycles from the spare one)
        L.warm = t == kNoTimingTarget && cpu->read_absorb_which < kNoTimingTarget;
    }
    L.state &= ~kLaneQuiet;
    if (L.warm && lane_selected(cpu) == 0) L.state |= kLaneQuiet;
}

// The same where it is quiet with nothing to clear: the cycle from the room.
inline void lane_step_cycle(CPUState* cpu, Lane& L, const Decoded& d) {
    if (__builtin_expect((L.state & d.touched_mask) == kLaneQuiet, 1)) {
        L.room -= 1;
        return;
    }
    lane_cycle_clear_and_retire(cpu, L, d);
}

// (each case reads only the registers it names)
__attribute__((always_inline)) inline uint32_t lane_alu_value(uint8_t op, const CPUState* cpu, uint32_t w) {
    const uint32_t* r = cpu->gpr;
    switch (op) {
        case kLaneSll: return r[rt_of(w)] << sa_of(w);
        case kLaneSrl: return r[rt_of(w)] >> sa_of(w);
        case kLaneSra: return (uint32_t)((int32_t)r[rt_of(w)] >> sa_of(w));
        case kLaneSllv: return r[rt_of(w)] << (r[rs_of(w)] & 31);
        case kLaneSrlv: return r[rt_of(w)] >> (r[rs_of(w)] & 31);
        case kLaneSrav: return (uint32_t)((int32_t)r[rt_of(w)] >> (r[rs_of(w)] & 31));
        case kLaneAddu: return r[rs_of(w)] + r[rt_of(w)];
        case kLaneSubu: return r[rs_of(w)] - r[rt_of(w)];
        case kLaneAnd: return r[rs_of(w)] & r[rt_of(w)];
        case kLaneOr: return r[rs_of(w)] | r[rt_of(w)];
        case kLaneXor: return r[rs_of(w)] ^ r[rt_of(w)];
        case kLaneNor: return ~(r[rs_of(w)] | r[rt_of(w)]);
        case kLaneSlt: return (int32_t)r[rs_of(w)] < (int32_t)r[rt_of(w)];
        case kLaneSltu: return r[rs_of(w)] < r[rt_of(w)];
        case kLaneAddiu: return r[rs_of(w)] + imm_s(w);
        case kLaneSlti: return (int32_t)r[rs_of(w)] < (int32_t)imm_s(w);
        case kLaneSltiu: return r[rs_of(w)] < imm_s(w);
        case kLaneAndi: return r[rs_of(w)] & imm_u(w);
        case kLaneOri: return r[rs_of(w)] | imm_u(w);
        case kLaneXori: return r[rs_of(w)] ^ imm_u(w);
        case kLaneLui: return imm_u(w) << 16;
        case kLaneLastAlu + 1 ... 255: return 0;  // never: the table covers every value, with no bound test
    }
    return 0;
}

// exec_inner's plain ALU path.
__attribute__((always_inline)) inline void lane_alu(CPUState* cpu, Lane& L, const Decoded& d, uint32_t w,
                                                    uint8_t op) {
    lane_load_delay(cpu, d.dest);
    lane_step_cycle(cpu, L, d);
    set_reg(cpu, d.dest, lane_alu_value(op, cpu, w));
}

// Whether the lane takes an LW here: the aligned word of RAM the inline
// timing reads (its base as the load delay will leave it), nothing that
// would watch the read, and both of its charges within the room.
inline bool lane_lw_takes(const CPUState* cpu, const Lane& L, uint32_t w, uint32_t* address) {
    const uint32_t rs = rs_of(w), rt = rt_of(w);
    uint32_t base = cpu->gpr[rs];
    if (rs && cpu->load_delay_reg == rs && cpu->load_delay_pending) base = cpu->load_delay_value;
    const uint32_t a = base + imm_s(w);
    // (fast_load_ok's address tests; its switches are in lw_direct)
    if (!L.lw_direct || (a & 3) || a >= 0xC0000000u || (a & kRamMirrorBits) != 0) return false;
    // (the most both charges take: the step's cycle and the access with
    // its no-load-in-flight extra)
    if (L.room < 1 + kFastLoadCost + kNoLoadInFlightBonus) return false;
    (void)rt;
    *address = a;
    return true;
}

// run_delayed_write of exec_inner's LW path with fast_ram_load's steps (the
// register itself keeps its value until the load delay writes it).
__attribute__((always_inline)) inline void lane_lw(CPUState* cpu, Lane& L, uint32_t w, uint32_t address) {
    advance_load_delay(cpu);
    const uint32_t rs = rs_of(w), rt = rt_of(w);
    if (L.state & kLaneQuiet) {
        // No load in flight, the spare slot and the fudge as its retire
        // leaves them, the selected slot empty: the retire only resets the
        // selector, and the access takes its no-load-in-flight extra.
        L.room -= 1 + kFastLoadCost + kNoLoadInFlightBonus;
        if (rs && (L.state >> rs & 1)) {
            cpu->read_absorb[rs] = 0;
            L.state &= ~(1u << rs);
        }
        cpu->read_absorb_which = 0;
    } else {
        lane_cycle(cpu, L);
        if (rs) cpu->read_absorb[rs] = 0;
        const uint32_t pending = cpu->load_timing_target;
        psx_cyc_retire_pending_load(cpu, rt);
        if (pending < kNoTimingTarget && pending != rt) L.state |= (1u << pending) & ~kLaneQuiet;
        L.room -= kFastLoadCost + ((cpu->read_fudge & kNoTimingTarget) ? kNoLoadInFlightBonus : 0);
    }
    L.state &= ~kLaneQuiet;
    L.warm = false;
    cpu->load_timing_absorb = kFastLoadCost;
    cpu->load_timing_target = (uint8_t)rt;
    const uint32_t value = psx_le_load(g_psx_ram + (address & g_psx_ram_mask), 4);
    start_delayed_load(cpu, rt, value);
}

// Whether a branch or jump is taken, and its target.
inline bool lane_taken(const CPUState* cpu, uint32_t pc, uint32_t w, uint8_t op, uint32_t* target) {
    const int32_t a = (int32_t)cpu->gpr[rs_of(w)];
    *target = pc + 4 + (imm_s(w) << 2);
    switch (op) {
        case kLaneJ:
            *target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
            return true;
        case kLaneBeq: return (uint32_t)a == cpu->gpr[rt_of(w)];
        case kLaneBne: return (uint32_t)a != cpu->gpr[rt_of(w)];
        case kLaneBlez: return a <= 0;
        case kLaneBgtz: return a > 0;
        case kLaneBltz: return a < 0;
        default: return a >= 0;  // BGEZ
    }
}

// A run of run_dirty as the run loop and the lane share it: where it
// entered (target) and must stop (return_pc), whether its entry page was
// dirty and an unsupported note was left from before it; the step's PC and
// index, where its straight line stops (line_stop_after), the step's word
// and result, and where the interpreted share was last settled.
struct RunState {
    uint32_t target, return_pc;
    bool entry_dirty, seen_at_entry;
    bool entry_low;  // the run entered below the lowest guest code address
    uint32_t pc, j, line_stop, word;
    int r;
    uint64_t share_from;
    uint64_t* insns_out;
};

// After a step at rs.pc moved control (the run loop's post-step done): the
// interrupt check at where it went, then whether the run goes on there (0,
// rs.pc holding it, the room armed, the share restarted) or ends (1).
// *quiet: nothing called out (the check ran nothing), so whatever only a
// call out could change stands; plain: the step kept the room armed up to
// its end (the room's switches stood then).
__attribute__((always_inline)) inline int continue_after_transfer(CPUState* cpu, RunState& rs, bool* quiet,
                                                                  bool plain = false) {
    *quiet = false;
    settle_share(&rs.share_from);
    if (g_psx_call_bail) return 1;
    const bool escape = g_rfe_escape_pending != 0;
    if (escape) psx_rfe_escape_check(cpu);
    uint32_t to = cpu->pc;
    if (to == 0) return 1;
    bool ran_nothing = false;
    if (pump_boundary(cpu, to, kSiteBranch, &ran_nothing)) return 1;
    ran_nothing = ran_nothing && !escape;
    to = cpu->pc;
    if (to == 0 || rs.entry_low || (rs.return_pc && to == rs.return_pc) ||
        (to & kPhysMask) < kLowGuestCode || !page_dirty(to) || native_takes_over(to))
        return 1;
    if (g_psx_mod_function_entry_hooks) {
        ran_nothing = false;
        if (psx_mod_function_entry(cpu, to) || psx_mod_try_function_replacement(cpu, to)) return 1;
    }
    rs.pc = to;
    if (((rs.j + 1) % kPollEvery) == 0) {
        ran_nothing = false;
        debug_server_poll();
        debug_server_wait_if_paused();
    }
    arm_room(plain && ran_nothing);
    // (a check that ran nothing moved the clock's count by nothing)
    if (!ran_nothing) rs.share_from = psx_get_cycle_count_inline();
    // (a line stopping at the end of to's page, which holds no return PC,
    // stops there again)
    if (!rs.line_stop || ((to ^ (rs.line_stop - 1)) >> kDirtyRamPageShift) != 0 ||
        ((rs.return_pc ^ to) >> kDirtyRamPageShift) == 0)
        rs.line_stop = line_stop_after(rs.pc, rs.return_pc, rs.entry_dirty);
    *quiet = ran_nothing;
    return 0;
}

// The instruction guard after step rs.j: 1 when the run stops there.
inline int stops_at_guard(CPUState* cpu, RunState& rs) {
    if (rs.j + 1 != kDirtyInstructionGuard) return 0;
    settle_share(&rs.share_from);
    run_stop_at_guard(cpu, rs.pc, fetch_ram_word(rs.pc));
    return 1;
}

// Where the lane hands over: the word at rs.pc is for step_body (nothing of
// it ran); it ran straight or moved control (a branch, rs.r its result) and
// the run loop's post-step follows; the run loop goes on at rs.pc with step
// rs.j; or the run ends.
enum LaneEnd : int { kLaneToStep, kLanePostStep, kLaneLoopTop, kLaneRunEnds };

// Whether the lane takes the word at pc as its decoded entry d: d holds it,
// it is of the lane's, its fetch hits the instruction cache and it is marked
// executed; its operation (kLaneNone when not).
template <bool kIcache>
inline uint8_t lane_op(uint32_t pc, uint32_t word, const Decoded& d) {
    const bool takes = d.word == word && lane_fetch_hits<kIcache>(pc) && lane_marked(pc, d);
    return takes ? d.lane : (uint8_t)kLaneNone;
}

// The lane's steps from rs.pc on, counted as run_dirty counts them (every
// straight one but the last, which the run loop's post-step counts), while
// lane_open. A branch or jump is stepped as exec_decoded steps it only when
// its delay slot is an ALU step the lane takes, run as delay_slot runs it,
// with both cycles within the room (so the share, which step_fetched
// settles before a branch, is settled after it with the same sum: nothing
// between looks at it); then the run loop's post-step of a transfer, and the
// lane goes on where it went.
// The words the lane has taken since its last call out that ran anything
// ([seen_lo, seen_hi), one straight line of a page) are taken again without
// their tests: nothing the lane runs stores, fills the instruction cache,
// clears the executed bits or decodes, so each still holds its decoded
// entry's word, hits the cache and is marked.
template <bool kIcache>
__attribute__((noinline)) int run_lane(CPUState* cpu, RunState& rs) {
    Lane L;
    lane_look(cpu, L);
    uint32_t seen_lo = 0, seen_hi = 0;
    for (;;) {
        L.room = L.room0 = s_cycle_room;
        L.batch0 = g_psx_cyc_batch;
        const uint32_t pc0 = rs.pc;
        const uint64_t ran0 = g_dirty_ram_insns_run;
        // The straight line stays on pc0's page of RAM (or stops at once),
        // so its words are fetched from that page's bytes; the guard's step
        // is turned into the PC it falls on.
        const uintptr_t fetch = (uintptr_t)(g_psx_ram + ((pc0 & kPhysMask & ~3u) & g_psx_ram_mask)) - pc0;
        const uint64_t guard_pc = (uint64_t)pc0 + 4ull * (kDirtyInstructionGuard - rs.j);
        const uint32_t stop = (uint32_t)(guard_pc < rs.line_stop ? guard_pc : rs.line_stop);
        if (pc0 < seen_lo || pc0 >= seen_hi) seen_lo = seen_hi = pc0;
        uint32_t pc = pc0;
        uint32_t word;
        int end;
        for (;;) {
            const Decoded& d = lane_entry(pc);
            uint8_t op;
            if (pc < seen_hi) {
                word = d.word;
                op = d.lane;
            } else {
                word = psx_le_load(reinterpret_cast<const uint8_t*>(fetch + pc), 4);
                op = lane_op<kIcache>(pc, word, d);
                seen_hi = pc + 4;
            }
            if (__builtin_expect(op <= kLaneLastAlu, 1)) {
                lane_alu(cpu, L, d, word, op);
            } else if (op == kLaneLw) {
                uint32_t address;
                if (!lane_lw_takes(cpu, L, word, &address)) {
                    end = kLaneToStep;
                    break;
                }
                lane_lw(cpu, L, word, address);
            } else if (op != kLaneNone) {
                const uint32_t slot_pc = pc + 4;
                const uint32_t slot_phys = slot_pc & kPhysMask;
                if (L.room < 2 || slot_phys >= 0x00800000u) {
                    end = kLaneToStep;
                    break;
                }
                const Decoded& sd = lane_entry(slot_pc);
                uint32_t slot_word;
                uint8_t slot_op;
                if (slot_pc < seen_hi) {
                    slot_word = sd.word;
                    slot_op = sd.lane;
                } else {
                    slot_word = psx_le_load(g_psx_ram + (slot_phys & g_psx_ram_mask), 4);
                    slot_op = lane_op<kIcache>(slot_pc, slot_word, sd);
                }
                if (slot_op > kLaneLastAlu) {
                    end = kLaneToStep;
                    break;
                }
                // (a slot on the line's page is the line's next word)
                if (slot_pc == seen_hi && (slot_pc & 0xFFFu) != 0) seen_hi = slot_pc + 4;
                advance_load_delay(cpu);
                lane_step_cycle(cpu, L, d);
                uint32_t target;
                const bool taken = lane_taken(cpu, pc, word, op, &target);
                const uint32_t next = taken ? target : pc + 8;
                lane_alu(cpu, L, sd, slot_word, slot_op);
                cop0_slot = {slot_pc, next, (uint32_t)taken, 0};
                g_slot_took_control = false;
                cpu->pc = next;
                end = kLanePostStep;
                rs.r = kInterpTransfer;
                lane_leave(L, ran0 + (pc - pc0) / 4 + 1);
                s_cycle_room = 0;  // the line ends with the branch
                break;
            } else {
                end = kLaneToStep;
                break;
            }
            if (L.room == 0 || pc + 4 >= stop) {
                rs.r = kInterpContinue;
                end = kLanePostStep;
                break;
            }
            pc += 4;
        }
        if (rs.r != kInterpTransfer || end != kLanePostStep) lane_leave(L, ran0 + (pc - pc0) / 4);
        rs.pc = pc;
        rs.word = word;
        rs.j += (pc - pc0) / 4;
        // A branch: the run loop's post-step of a transfer here, unless an
        // unsupported note would stop the run there.
        if (end != kLanePostStep || rs.r != kInterpTransfer || g_unsupported_seen) return end;
        g_dirty_ram_insns_run++;
        *rs.insns_out = rs.j + 1;
        bool quiet;
        if (continue_after_transfer(cpu, rs, &quiet, true) || stops_at_guard(cpu, rs)) return kLaneRunEnds;
        // After a check that ran nothing, only the room is new.
        if (quiet ? s_cycle_room == 0 : !lane_open(rs.seen_at_entry)) return kLaneLoopTop;
        rs.j++;
        if (!quiet) {
            lane_look(cpu, L);
            seen_lo = seen_hi = 0;
        }
    }
}

// A word the lane would hand straight back (its decoded entry, of this very
// word, is no lane step): rs.word holds it for the step, as the lane leaves it.
inline bool lane_refuses(RunState& rs) {
    const Decoded& d = lane_entry(rs.pc);
    if (d.lane != kLaneNone) return false;
    rs.word = fetch_ram_word(rs.pc);
    return d.word == rs.word;
}

int run_dirty(CPUState* cpu, uint32_t target, uint32_t return_pc, uint64_t* insns_out) {
    const bool entry_dirty = page_dirty(target);
    refresh_modes();
    // The interpreted share counts each step's cycles, not those of the
    // loop's own checks (which may move the clock): it is settled before
    // them and restarted after them.
    // A step that leaves the cycle room armed kept to the straight line: it
    // called nothing that could note an unsupported word, and it was no MTC0.
    // A note left from before the run is still seen after the first step.
    RunState rs{target,
                return_pc,
                entry_dirty,
                g_unsupported_seen != 0,
                (target & kPhysMask) < kLowGuestCode,
                target,
                0,
                line_stop_after(target, return_pc, entry_dirty),
                0,
                kInterpContinue,
                psx_get_cycle_count_inline(),
                insns_out};
    for (;; rs.j++) {
        uint32_t next;
        int r;
        int end = kLaneToStep;
        if (lane_open(rs.seen_at_entry) && !lane_refuses(rs)) {
            end = s_icache_on ? run_lane<true>(cpu, rs) : run_lane<false>(cpu, rs);
            if (end == kLaneRunEnds) return 1;
            if (end == kLaneLoopTop) continue;
        }
        uint32_t& pc = rs.pc;
        next = pc + 4;
        if (end == kLanePostStep) {
            r = rs.r;
        } else if (end == kLaneToStep && lane_open(rs.seen_at_entry)) {
            r = step_body(cpu, pc, rs.word, &next, &rs.share_from);
        } else {
            const bool faithful = __builtin_expect(g_mode_faithful, 0);
            rs.word = faithful ? fetch_run_word(pc, s_icache_fetch) : fetch_ram_word(pc);
            // In cycle-faithful mode with room armed, or a boundary found
            // quiet (as step_faithful would find it), the boundary is
            // skipped: the step runs here, as in the other mode.
            if (faithful && s_cycle_room == 0 && !quiet_fold_and_boundary(cpu)) {
                r = step_faithful_boundary(cpu, pc, rs.word, &next, 0, 0, 0, &rs.share_from);
            } else {
                r = step_body(cpu, pc, rs.word, &next, &rs.share_from);
            }
        }
        const uint32_t j = rs.j;
        const bool line_ended = s_cycle_room == 0;
        if ((line_ended || rs.seen_at_entry) && g_unsupported_seen) {
            settle_share(&rs.share_from);
            if (j == 0) return 0;
            run_stop_unsupported(cpu, target);
            *insns_out = j;
            return 1;
        }
        g_dirty_ram_insns_run++;
        *insns_out = j + 1;
        // When the executor's own check already moved control, a second check
        // at PC + 4 would overwrite where it went; only an undelivered request
        // is checked again.
        if (line_ended && r == kInterpContinue && is_mtc0_sr_or_cause(rs.word) && software_irq_pending(cpu)) {
            settle_share(&rs.share_from);
            if (run_recheck_after_mtc0(cpu, next)) r = kInterpTransfer;
            s_cycle_room = 0;
            rs.share_from = psx_get_cycle_count_inline();
        }
        if (r != kInterpContinue) {
            bool quiet;
            if (continue_after_transfer(cpu, rs, &quiet)) return 1;
        } else if (__builtin_expect(next > pc && next < rs.line_stop, 1)) {
            pc = next;
        } else {
            if (return_pc && next == return_pc) {
                settle_share(&rs.share_from);
                cpu->pc = next;
                dirty_ram_pump_boundary(cpu, next, kSiteReturnPc);
                return 1;
            }
            uint32_t np = next & kPhysMask;
            if (np < kLowGuestCode) {
                settle_share(&rs.share_from);  // before the kernel queries, as the step ended
                if (!cpu->load_delay_reg && !dirty_ram_ld_delay_armed() &&
                    psx_kernel_patch_range_ends_at(np & g_psx_ram_mask) && psx_kernel_bless_dispatchable(np)) {
                    cpu->pc = next;
                    g_dirty_ram_native_handoffs++;
                    return 1;
                }
            }
            bool new_page = (next >> 12) != (pc >> 12);
            if ((new_page || !entry_dirty) && !page_dirty(next)) {
                settle_share(&rs.share_from);
                cpu->pc = next;
                psx_publish_note(kPublishInterpExit, next, target);
                dirty_ram_pump_boundary(cpu, next, kSiteLeave);
                return 1;
            }
            pc = next;
            rs.line_stop = line_stop_after(pc, return_pc, entry_dirty);
        }
        if (stops_at_guard(cpu, rs)) return 1;
    }
}

void refresh_modes() {
    s_cycle_room = 0;
    s_faithful_quiet = false;
    s_idle_kept = false;
    g_mode_faithful = source_gpu_runtime_active() != 0;
    if (s_icache_on < 0) s_icache_on = psx_icache_enabled();
    s_icache_fetch = g_mode_faithful && psx_icache_enabled();
    if (s_load_plain < 0) s_load_plain = (int)*psx_cyc_cg_byte_load()->timing_plain;
    s_ws_sites = psx_ws_interp_sites_any() != 0;
}

}  // namespace interp

extern "C" {

int exec_one_fetched_context(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                             int in_delay_slot, uint32_t branch_target, int branch_taken) {
    interp::refresh_modes();
    return interp::exec_step_cached(cpu, pc, insn, next_pc_out, in_delay_slot, branch_target, branch_taken);
}

int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                           uint32_t fetched_insn) {
    interp::refresh_modes();
    const interp::Decoded d = interp::decoded(pc, insn);
    return interp::exec_inner(cpu, pc, insn, next_pc_out, fetched_insn, d, nullptr);
}

int exec_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t branch_target, int taken) {
    interp::refresh_modes();
    return interp::delay_slot(cpu, slot_pc, branch_target, taken);
}

}  // extern "C"

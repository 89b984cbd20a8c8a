// The per-instruction chain in one file, so its small steps inline into each
// other: the load delay, the executed-PC bookkeeping and instruction cache,
// the load-use step, then decode and semantics of the instruction with the
// enhancement sites of the widescreen engine asked in their fixed order.
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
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
#include "runtime/machine/timed_loads.h"

namespace interp {

bool g_mode_faithful = false;

namespace {

int delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t branch_target, int taken);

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
    const uint32_t room = psx_cyc_batch_charge_room(n);
    if (room == 0) {
        s_faithful_quiet = false;  // the charge may have serviced the devices
        return;
    }
    // A deferred batch may run past the next service, which a faithful
    // boundary's fold would not.
    if (mod_hooks_on() || (g_mode_faithful ? !s_faithful_quiet || g_psx_cyc_bb_defer > 0 : observers_on())) return;
    s_cycle_room = room;
}

inline void charge_cycles(uint32_t n) {
    if (__builtin_expect(s_cycle_room >= n, 1)) {
        s_cycle_room -= n;
        g_psx_cyc_batch += n;
        return;
    }
    charge_and_arm(n);
}

inline void charge_step_cycle(CPUState* cpu) {
    charge_instruction_cycle_with<charge_cycles>(cpu);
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
inline void pgxp_cop2(CPUState* cpu, uint32_t insn, uint32_t v, uint32_t address) {
    if (__builtin_expect(g_psx_pgxp_active != 0, 0)) psx_pgxp_cop2(cpu, insn, v, address);
}

// The backdrop detector's query, skipped with one load while the engine's
// automatic backdrop is off (the query then answers 0).
inline bool backdrop_preload() {
    return g_psx_ws_auto_backdrop != 0 && psx_ws_backdrop_preload() != 0;
}

inline void set_reg(CPUState* cpu, uint32_t r, uint32_t v) {
    cpu->gpr[r] = v;
    cpu->gpr[0] = 0;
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

int unsupported(const char* reason, uint32_t insn, uint32_t pc) {
    interp_note_unsupported(reason, insn, pc);
    return kInterpTransfer;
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
// all-zero entry is the decoded form of word 0.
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
    d.word = insn;
}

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
        cpu->pc = 0;
        *next_pc_out = return_pc;
        return kInterpContinue;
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
    return dispatch_nonlocal_call(cpu, target, return_pc, next_pc_out);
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
inline uint32_t immediate_plain(uint32_t op, uint32_t insn, uint32_t a) {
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
    pgxp_alu(cpu, insn, r, a, b);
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
inline uint32_t special_alu_plain(uint32_t insn, uint32_t fn, uint32_t a, uint32_t b) {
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
            pgxp_alu(cpu, insn, v, a, b);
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
    pgxp_alu(cpu, insn, r, a, b);
    return kInterpContinue;
}

// ---- coprocessors ----

int exec_cop0(CPUState* cpu, uint32_t pc, uint32_t insn) {
    uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    if (rs == 0 || rs == 2) {
        set_reg(cpu, rt, cpu->cop0[rd]);
        cpu->load_timing_target = (uint8_t)rt;
        cpu->load_timing_absorb = 0;
        return kInterpContinue;
    }
    if (rs == 4 || rs == 6) {
        uint32_t v = cpu->gpr[rt];
        if (rd == kCop0Cause) {
            cpu->cop0[rd] = (cpu->cop0[rd] & ~0x300u) | (v & 0x300u);
        } else {
            cpu->cop0[rd] = v;
        }
        if (rd != kCop0Sr && rd != kCop0Cause) return kInterpContinue;
        uint32_t sr = cpu->cop0[kCop0Sr];
        if (!((cpu->cop0[kCop0Cause] & sr & 0x300u) && (sr & kSrIec))) return kInterpContinue;
        cpu->pc = pc + 4;
        g_dirty_safe_resume_pc = pc + 4;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = 0;
        return cpu->pc != pc + 4 ? kInterpTransfer : kInterpContinue;
    }
    if (rs == 16 && fn_of(insn) == 16) {
        uint32_t sr = cpu->cop0[kCop0Sr];
        cpu->cop0[kCop0Sr] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        psx_rfe_mark_escape();
        return kInterpContinue;
    }
    return unsupported("COP0 op", insn, pc);
}

int exec_cop2(CPUState* cpu, uint32_t pc, uint32_t insn) {
    uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    if (rs & 0x10) {
        gte_execute(cpu, insn & 0x1FFFFFFu);
        return kInterpContinue;
    }
    uint32_t v = 0;
    switch (rs) {
        case 0:
            psx_gte_read(cpu, rt);  // the wait becomes the register's load latency
            v = gte_read_data(cpu, rd);
            set_reg(cpu, rt, v);
            break;
        case 2:
            psx_gte_read(cpu, rt);
            v = gte_read_ctrl(cpu, rd);
            set_reg(cpu, rt, v);
            break;
        case 4:
            psx_gte_stall(cpu);
            v = cpu->gpr[rt];
            gte_write_data(cpu, rd, v);
            break;
        case 6:
            psx_gte_stall(cpu);
            v = cpu->gpr[rt];
            gte_write_ctrl(cpu, rd, v);
            break;
        default:
            return unsupported("COP2 op", insn, pc);
    }
    pgxp_cop2(cpu, insn, v, 0);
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
    const uint32_t page = phys >> 12;
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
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
    if (cpu->load_delay_reg && cpu->load_delay_reg != rt) {
        cpu->gpr[cpu->load_delay_reg] = cpu->load_delay_value;
        cpu->gpr[0] = 0;
    }
    cpu->load_delay_reg = rt;
    cpu->load_delay_value = value;
    cpu->load_delay_pending = 0;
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

// The load delay's register write, the mod hooks, then the instruction.
__attribute__((always_inline)) inline int step_body(CPUState* cpu, uint32_t pc, uint32_t insn,
                                                    uint32_t* next_pc_out, uint64_t* share) {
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

// A transfer into a page of the game's text lent to the interpreter, at an
// entry the linked game code has: native code goes on from there.
inline bool native_takes_over(uint32_t to) {
    return __builtin_expect(g_dirty_ram_lent_pages != 0, 0) && dirty_ram_page_lent(to & kPhysMask) &&
           psx_game_code_takes(to);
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

int run_dirty(CPUState* cpu, uint32_t target, uint32_t return_pc, uint64_t* insns_out) {
    uint32_t pc = target;
    const bool entry_dirty = page_dirty(target);
    refresh_modes();
    // The interpreted share counts each step's cycles, not those of the
    // loop's own checks (which may move the clock): it is settled before
    // them and restarted after them.
    uint64_t share_from = psx_get_cycle_count_inline();
    // A step that leaves the cycle room armed kept to the straight line: it
    // called nothing that could note an unsupported word, and it was no MTC0.
    // A note left from before the run is still seen after the first step.
    const bool seen_at_entry = g_unsupported_seen != 0;
    uint32_t line_stop = line_stop_after(pc, return_pc, entry_dirty);
    for (uint32_t j = 0;; j++) {
        uint32_t next = pc + 4;
        const bool faithful = __builtin_expect(g_mode_faithful, 0);
        const uint32_t word = faithful ? fetch_run_word(pc, s_icache_fetch) : fetch_ram_word(pc);
        // In cycle-faithful mode with room armed, or a boundary found quiet
        // (as step_faithful would find it), the boundary is skipped: the step
        // runs here, as in the other mode.
        int r;
        if (faithful && s_cycle_room == 0 && !quiet_fold_and_boundary(cpu)) {
            r = step_faithful_boundary(cpu, pc, word, &next, 0, 0, 0, &share_from);
        } else {
            r = step_body(cpu, pc, word, &next, &share_from);
        }
        const bool line_ended = s_cycle_room == 0;
        if ((line_ended || seen_at_entry) && g_unsupported_seen) {
            settle_share(&share_from);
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
        if (line_ended && r == kInterpContinue && is_mtc0_sr_or_cause(word) && software_irq_pending(cpu)) {
            settle_share(&share_from);
            if (run_recheck_after_mtc0(cpu, next)) r = kInterpTransfer;
            s_cycle_room = 0;
            share_from = psx_get_cycle_count_inline();
        }
        if (r != kInterpContinue) {
            settle_share(&share_from);
            if (g_psx_call_bail) return 1;
            if (g_rfe_escape_pending) psx_rfe_escape_check(cpu);
            uint32_t to = cpu->pc;
            if (to == 0) return 1;
            if (pump_boundary(cpu, to, kSiteBranch)) return 1;
            to = cpu->pc;
            if (to == 0 || (target & kPhysMask) < kLowGuestCode || (return_pc && to == return_pc) ||
                (to & kPhysMask) < kLowGuestCode || !page_dirty(to) || native_takes_over(to))
                return 1;
            if (g_psx_mod_function_entry_hooks &&
                (psx_mod_function_entry(cpu, to) || psx_mod_try_function_replacement(cpu, to)))
                return 1;
            pc = to;
            if (((j + 1) % kPollEvery) == 0) {
                debug_server_poll();
                debug_server_wait_if_paused();
            }
            s_cycle_room = 0;
            share_from = psx_get_cycle_count_inline();
            line_stop = line_stop_after(pc, return_pc, entry_dirty);
        } else if (__builtin_expect(next > pc && next < line_stop, 1)) {
            pc = next;
        } else {
            if (return_pc && next == return_pc) {
                settle_share(&share_from);
                cpu->pc = next;
                dirty_ram_pump_boundary(cpu, next, kSiteReturnPc);
                return 1;
            }
            uint32_t np = next & kPhysMask;
            if (np < kLowGuestCode) {
                settle_share(&share_from);  // before the kernel queries, as the step ended
                if (!cpu->load_delay_reg && !dirty_ram_ld_delay_armed() &&
                    psx_kernel_patch_range_ends_at(np & g_psx_ram_mask) && psx_kernel_bless_dispatchable(np)) {
                    cpu->pc = next;
                    g_dirty_ram_native_handoffs++;
                    return 1;
                }
            }
            bool new_page = (next >> 12) != (pc >> 12);
            if ((new_page || !entry_dirty) && !page_dirty(next)) {
                settle_share(&share_from);
                cpu->pc = next;
                psx_publish_note(kPublishInterpExit, next, target);
                dirty_ram_pump_boundary(cpu, next, kSiteLeave);
                return 1;
            }
            pc = next;
            line_stop = line_stop_after(pc, return_pc, entry_dirty);
        }
        if (j + 1 == kDirtyInstructionGuard) {
            settle_share(&share_from);
            run_stop_at_guard(cpu, pc, fetch_ram_word(pc));
            return 1;
        }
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

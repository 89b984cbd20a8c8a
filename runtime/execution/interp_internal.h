// Shared between the interpreter's files: field decoding, the load-use
// scoreboard step and the guest exceptions the executor raises.
#pragma once

#include <stdint.h>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/interpreter.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/gte/pgxp_hooks.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"

namespace interp {

constexpr uint32_t kOpSpecial = 0, kOpRegimm = 1, kOpJ = 2, kOpJal = 3, kOpBeq = 4, kOpBne = 5, kOpBlez = 6,
                   kOpBgtz = 7, kOpAddi = 8, kOpAddiu = 9, kOpSlti = 10, kOpSltiu = 11, kOpAndi = 12,
                   kOpOri = 13, kOpXori = 14, kOpLui = 15, kOpCop0 = 16, kOpCop2 = 18, kOpLb = 32, kOpLh = 33,
                   kOpLwl = 34, kOpLw = 35, kOpLbu = 36, kOpLhu = 37, kOpLwr = 38, kOpSb = 40, kOpSh = 41,
                   kOpSwl = 42, kOpSw = 43, kOpSwr = 46, kOpLwc2 = 50, kOpSwc2 = 58;
constexpr uint32_t kFnSll = 0, kFnSrl = 2, kFnSra = 3, kFnSllv = 4, kFnSrlv = 6, kFnSrav = 7, kFnJr = 8,
                   kFnJalr = 9, kFnSyscall = 12, kFnBreak = 13, kFnMfhi = 16, kFnMthi = 17, kFnMflo = 18,
                   kFnMtlo = 19, kFnMult = 24, kFnMultu = 25, kFnDiv = 26, kFnDivu = 27, kFnAdd = 32,
                   kFnAddu = 33, kFnSub = 34, kFnSubu = 35, kFnAnd = 36, kFnOr = 37, kFnXor = 38, kFnNor = 39,
                   kFnSlt = 42, kFnSltu = 43;
constexpr uint32_t kRa = 31;
constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kSrCop2Usable = 1u << 30;
constexpr uint32_t kCauseBd = 1u << 31;
constexpr uint32_t kExcAdEL = 4, kExcAdES = 5;
constexpr uint32_t kVectorRam = 0x80000080u, kVectorRom = 0xBFC00180u;
constexpr uint32_t kNoTimingTarget = 32;

inline uint32_t op_of(uint32_t i) {
    return i >> 26;
}
inline uint32_t rs_of(uint32_t i) {
    return (i >> 21) & 31;
}
inline uint32_t rt_of(uint32_t i) {
    return (i >> 16) & 31;
}
inline uint32_t rd_of(uint32_t i) {
    return (i >> 11) & 31;
}
inline uint32_t sa_of(uint32_t i) {
    return (i >> 6) & 31;
}
inline uint32_t fn_of(uint32_t i) {
    return i & 63;
}
inline uint32_t imm_u(uint32_t i) {
    return i & 0xFFFF;
}
inline uint32_t imm_s(uint32_t i) {
    return (uint32_t)(int32_t)(int16_t)(i & 0xFFFF);
}

// Sub-step a: the instruction's cycle, absorbed by a load's latency or charged.
// During a load/store replay the clock keeps a charge only inside an active
// cycle replay (the shadow diff's native run, whose interpreted callees
// count towards it); otherwise it drops it.
// Charge is the charge to use (the interpreter's run keeps its own).
template <void (*Charge)(uint32_t)>
__attribute__((always_inline)) inline void charge_instruction_cycle_with(CPUState* cpu) {
    uint8_t& slot = cpu->read_absorb[cpu->read_absorb_which & 0x3F];
    if (slot > 0) {
        slot--;
    } else {
        Charge(1);
    }
}
inline void charge_instruction_cycle(CPUState* cpu) {
    charge_instruction_cycle_with<psx_cyc_charge_inline>(cpu);
}

// Retires the load in flight into the scoreboard.
// With none in flight only the spare slot and the fudge are written: the
// other two stores would leave their fields as they are.
inline void retire_timing_target(CPUState* cpu) {
    uint32_t t = cpu->load_timing_target;
    cpu->read_absorb[t & 0x3F] = (uint8_t)cpu->load_timing_absorb;
    cpu->read_fudge = (uint8_t)t;
    if (t == kNoTimingTarget) return;
    cpu->read_absorb_which |= (uint8_t)(t & 31);
    cpu->load_timing_target = kNoTimingTarget;
}

// Load-use model of every non-load instruction (scoreboard step a-d). touched
// holds the load-timing slots the instruction clears: the non-zero registers
// it names (at most three), the first repeated in the unused entries, or 0
// in the first entry when it names none; or touched is null.
constexpr uint32_t kTouchedSlots = 3;

// Step b-d, after the instruction cycle.
__attribute__((always_inline)) inline void load_use_clear_and_retire(CPUState* cpu, const uint8_t* touched) {
    if (touched && touched[0]) {
        uint8_t* slot = cpu->read_absorb;
        slot[touched[0]] = 0;
        slot[touched[1]] = 0;
        slot[touched[2]] = 0;
    }
    retire_timing_target(cpu);
}

template <void (*Charge)(uint32_t)>
__attribute__((always_inline)) inline void load_use_step_with(CPUState* cpu, const uint8_t* touched) {
    charge_instruction_cycle_with<Charge>(cpu);
    load_use_clear_and_retire(cpu, touched);
}
__attribute__((always_inline)) inline void load_use_step(CPUState* cpu, const uint8_t* touched) {
    load_use_step_with<psx_cyc_charge_inline>(cpu, touched);
}

// Cycle-faithful mode's step for COP2 instructions (no touched-register clear).
void load_use_step_faithful_cop2(CPUState* cpu, uint32_t insn);
// Address error: exception entry at the vector; always kInterpTransfer.
int raise_address_error(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t code);
// Set when the instruction in a delay slot moved control itself (exception,
// system call): the branch must then not overwrite the CPU pc.
extern bool g_slot_took_control;

// The cycle-faithful mode as last read by refresh_modes: a run reads it once
// and its instructions use the copy.
extern bool g_mode_faithful;
void refresh_modes();
// One instruction with its load delay, in the mode last read.
int exec_step_cached(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out, int in_delay_slot,
                     uint32_t branch_target, int branch_taken);

// ---- a run of interpreted RAM code (the dispatcher's loop) ----

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kCachedLimit = 0x9FFFFFFFu;
// Where the run loop asks for an interrupt check.
enum PumpSite : int { kSiteBranch = 1, kSiteReturnPc = 2, kSiteLeave = 3, kSiteGuard = 4, kSiteExitGap = 6 };

// A pump of a run at pc (dirty_ram_pump_boundary, inline for the run loop's
// taken branches): the interrupt check unless this cycle was checked at pc;
// 1 when the run must end (a bail, control moved, a deferred switch due at
// a branch), with cpu->pc holding where to go on. *quiet (when given): the
// check ran nothing (psx_check_interrupts_pump).
inline int pump_boundary(CPUState* cpu, uint32_t pc, int site, bool* quiet = nullptr) {
    g_dirty_ram_last_pump_insns = g_dirty_ram_insns_run;
    const int was_quiet = psx_check_interrupts_pump(cpu, pc, site);
    if (quiet) *quiet = was_quiet != 0;
    // The quiet exit left the bail word, the CPU pc (pc) and the deferred
    // switch (none) as the tests below want them.
    if (quiet && was_quiet == 2 && !g_psx_call_bail) return 0;
    if (g_psx_call_bail) return 1;
    if (cpu->pc == 0) {
        g_async_rfe_fire_count++;
        cpu->pc = pc;
    }
    if ((cpu->pc & kPhysMask) != (pc & kPhysMask)) return 1;
    cpu->pc = pc;
    if (site == kSiteBranch && psx_defer_switch_pending() && !psx_get_in_exception()) return 1;
    return 0;
}

inline uint32_t fetch_ram_word(uint32_t pc) {
    return psx_le_load(g_psx_ram + ((pc & kPhysMask & ~3u) & g_psx_ram_mask), 4);
}

// In cycle-faithful mode with the instruction cache on (`cached`), the CPU
// runs what its instruction cache holds, which may be older than RAM after
// the guest rewrote code without a flush.
inline uint32_t fetch_run_word(uint32_t pc, bool cached) {
    if (cached && pc <= kCachedLimit) {
        const uint32_t i = (pc >> 2) & (kIcacheWords - 1);
        if (g_psx_icache_tv[i] == pc && g_psx_icache_held[i]) return g_psx_icache_data[i];
    }
    return fetch_ram_word(pc);
}

inline bool page_dirty(uint32_t pc) {
    uint32_t p = pc & kPhysMask;
    return p < g_psx_ram_size && dirty_ram_offset_is_dirty(p);
}

// A register write; $zero stays 0.
inline void set_reg(CPUState* cpu, uint32_t r, uint32_t v) {
    cpu->gpr[r] = v;
    cpu->gpr[0] = 0;
}

// The precision hook of a coprocessor 2 move, skipped with one load while
// tracking is off.
inline void pgxp_cop2(CPUState* cpu, uint32_t insn, uint32_t v, uint32_t address) {
    if (__builtin_expect(g_psx_pgxp_active != 0, 0)) psx_pgxp_cop2(cpu, insn, v, address);
}

// A word the interpreter does not run: noted, and the run hands back.
inline int unsupported(const char* reason, uint32_t insn, uint32_t pc) {
    interp_note_unsupported(reason, insn, pc);
    return kInterpTransfer;
}

// Runs from target until the run ends; returns 0 to decline (first
// instruction unsupported), 1 when the CPU pc holds the next PC (0 = none).
// The loop lives with the instruction step so that the step inlines into it.
int run_dirty(CPUState* cpu, uint32_t target, uint32_t return_pc, uint64_t* insns_out);
// The dispatcher's side of a run (dirty_dispatch.cpp): the stop after an
// unsupported instruction, the software-interrupt check after an MTC0 (the
// PC it moved control to, or 0), and the stop at the instruction guard.
void run_stop_unsupported(CPUState* cpu, uint32_t entry);
uint32_t run_recheck_after_mtc0(CPUState* cpu, uint32_t next);
void run_stop_at_guard(CPUState* cpu, uint32_t pc, uint32_t word);

}  // namespace interp

/*
 * Decides at each check whether the guest takes an interrupt, and carries a taken one through the
 * guest's handler and back. A check folds pending cycles, then leaves by a cheap exit or weighs
 * requests, nesting, cooldown and SR. Delivery saves the registers, runs the handler under a
 * setjmp, and judges from the PC and thread it ended on whether to restore them, hand over to the
 * scheduler or switch threads. The state is shared through s_irq, the exported latches and one
 * jump buffer, so a nested delivery saves and puts back what it borrows.
 */
#include "runtime/execution/interrupts.h"

#include <stdlib.h>
#include <string.h>

#include "platform/plat_env.h"
#include "platform/plat_fiber.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/vblank.h"

extern "C" {

// A nonzero slot_pc means the check stands between a branch and its delay slot. The delay-slot
// check fills it, and entering the exception consumes it.
SourceIrqSlot source_irq_slot = {0, 0, 0};
// The EPC given to the handler, kept here because the guest can change the coprocessor register;
// the exit PC is compared with this copy.
uint32_t g_exception_real_epc = 0;
// Tells how the handler came back. It is set to the sentinel reason before the handler runs if
// there was no PC to return to, and it also blocks re-entry while nonzero.
uint32_t g_exc_escape_reason = 0;
uint32_t g_rfe_escape_pending = 0;
// The fiber whose stack holds the frame that armed exception_jmpbuf. A jump from another fiber
// would land on the wrong stack.
plat_fiber* g_exception_owner_fiber = nullptr;
uint32_t g_pending_exception_longjmp = 0;
// Single buffer for all nesting levels; each delivery copies the outer contents into its frame
// before arming it again.
jmp_buf exception_jmpbuf;
uint64_t g_exc_setjmp_epoch = 0;
uint64_t g_exc_call_bail_anomalies = 0;
uint32_t dispatch_count = 0;

}  // extern "C"

namespace {

constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kSrEnabled = kSrIec | kSrIm2;
constexpr uint32_t kCauseSoftware = 0x300u;
// Keeps the interrupt pending bits 8 to 15 and clears the rest, which leaves exception code 0, the
// code for an interrupt.
constexpr uint32_t kCauseKeepOnEntry = 0xFF00u;
constexpr uint32_t kCauseBd = 1u << 31;
constexpr uint32_t kCauseBt = 1u << 30;
constexpr uint32_t kCauseCeMask = 0x30000000u;
constexpr uint32_t kCop0BranchTarget = 6;
constexpr uint32_t kVectorStubHi = 0x80000080u;
constexpr uint32_t kVectorStubLo = 0x80000084u;
constexpr uint32_t kVectorRom = 0xBFC00180u;
constexpr uint32_t kPcbPointer = 0x108;
constexpr uint32_t kTcbResumePc = 0x88;
constexpr uint32_t kTcbInUse = 0x4000;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRomPhysLo = 0x1FC00000u, kRomPhysHi = 0x1FC80000u;
constexpr uint32_t kIrqSioBit = 1u << 7;
constexpr uint32_t kNetplayVblankHoldA = 0x8006CD54u, kNetplayVblankHoldB = 0x800768C8u;
constexpr uint32_t kOpCop2 = 18;
// Stands for no check yet: the cycle counter does not reach it, so the test for a repeated check
// fails.
constexpr uint64_t kNoCycle = ~0ull;

// From and target are thread control block addresses. The switch is dropped if the current thread
// is no longer from when it comes due.
struct DeferredSwitch {
    uint32_t pending, from, target;
};

struct DeliveryState {
    // Flag for being inside a handler, while nest_depth counts how many deliveries are open. A
    // nested delivery puts the flag back to its previous value, not to 0.
    uint32_t in_exception = 0;
    int32_t nest_depth = 0;
    uint64_t cooldown_until = 0;
    // Resume PC given by compiled code. The interpreter's g_dirty_safe_resume_pc takes precedence
    // where both are set.
    uint32_t compiled_resume_pc = 0;
    uint32_t last_check_pc = 0;
    uint64_t last_check_cycle = kNoCycle;
    DeferredSwitch defer = {0, 0, 0};
    uint32_t changethread_noted = 0;
    uint64_t total_checks = 0;
    uint32_t fast_maintenance = 0;
    uint32_t last_refusal = 0;
    uint32_t last_slow_istat = 0;
    uint32_t suppression_raised = 0;  // raises of the load/store suppression not yet lowered
    // The host polls: checks_seen() at the last ones, the fast-path count at
    // which the quiet exit leaves the next check to the full one, and the
    // flag the device service raises when checks elsewhere made them due.
    uint64_t maintenance_from = 0;
    uint32_t quiet_until = kIrqMaintenancePeriod;
    uint32_t maintenance_flag = 0;
};

// Each switch is read once and cached until the next init. The restore mode needs its own unread
// mark because -1 is one of its settings.
struct EnvSwitches {
    int clear_resume_latch = -1;
    int same_thread_restore = -2;  // -2 = not read yet
    int defer_switch = -1;
    int idle_skip = -1;
};

DeliveryState s_irq;
EnvSwitches s_env;

bool clear_resume_latch_on() {
    if (s_env.clear_resume_latch < 0) {
        const char* v = plat_env_cached("PSX_EXC_CLEAR_RESUME_LATCH");
        // Unset or empty means on. Text that atoi reads as 0, including a word such as off, turns
        // it off.
        s_env.clear_resume_latch = (v && *v) ? (atoi(v) != 0) : 1;
    }
    return s_env.clear_resume_latch != 0;
}

// -1 (unset or out of range) picks per delivery: the netplay-safe mode 3
// while netplay or the self-check runs, mode 1 otherwise.
int restore_mode() {
    if (s_env.same_thread_restore == -2) {
        const char* v = plat_env_cached("PSX_SAME_THREAD_RESTORE");
        int m = (v && *v) ? atoi(v) : -1;
        s_env.same_thread_restore = (m < -1 || m > 3) ? -1 : m;
    }
    if (s_env.same_thread_restore >= 0) return s_env.same_thread_restore;
    return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

bool defer_switch_on() {
    if (s_env.defer_switch < 0) s_env.defer_switch = plat_env_starts_with("PSX_DEFER_SWITCH", '0') ? 0 : 1;
    return s_env.defer_switch != 0;
}

bool idle_skip_on() {
    if (s_env.idle_skip < 0) s_env.idle_skip = psx_idle_skip_is_enabled() ? 1 : 0;
    return s_env.idle_skip != 0;
}

bool in_rom(uint32_t pc) {
    uint32_t p = pc & kPhysMask;
    return p >= kRomPhysLo && p < kRomPhysHi;
}

bool in_ram(uint32_t pc) {
    return (pc & kPhysMask) < g_psx_ram_size;
}

// A resume PC the handler may return to: word-aligned, in RAM, or in ROM at
// a PC the dispatcher can enter.
bool epc_acceptable(uint32_t pc) {
    if (pc & 3) return false;
    return in_ram(pc) || (in_rom(pc) && psx_is_dispatchable(pc));
}

// Two counts move together: the shared one that the load/store recording looks at, and a private
// one that tells how many raises this code still owes.
void raise_suppression() {
    g_ls_suppress_record++;
    s_irq.suppression_raised++;
}

void lower_suppression() {
    // With nothing owed this does nothing, so an extra call cannot take down a raise made
    // elsewhere.
    if (!s_irq.suppression_raised) return;
    s_irq.suppression_raised--;
    if (g_ls_suppress_record > 0) g_ls_suppress_record--;
}

void note_refusal(uint32_t code) {
    // A run of equal refusals is logged once. A delivery also passes through here, so the same
    // refusal after it is logged again.
    if (code == s_irq.last_refusal) return;
    s_irq.last_refusal = code;
    event_ring_record(2, (int)code);
}

void record_check(uint32_t pc) {
    // The PC and the cycle form a pair: a second check at the same PC in the same cycle is
    // recognised by them and skipped.
    s_irq.last_check_pc = pc;
    s_irq.last_check_cycle = psx_get_cycle_count_inline();
}

void host_polls(CPUState* cpu, uint32_t pc) {
    savestate_poll(cpu, pc);
    psx_netplay_poll_snap(cpu, pc);
    psx_selfcheck_poll(cpu, pc);
    psx_rewind_poll(cpu, pc);
}

// ---- the host polls' period ----
// Every check counts toward the period: the ones made here and the ones
// native code settles without calling (overlay_native_checks_settled), so
// the polls come as often natively as interpreted.
uint64_t checks_seen() {
    return s_irq.fast_maintenance + s_irq.total_checks + overlay_native_checks_settled();
}

bool maintenance_due() {
    const uint64_t seen = checks_seen();
    if (seen < s_irq.maintenance_from) s_irq.maintenance_from = seen;  // a count started again
    return seen - s_irq.maintenance_from >= kIrqMaintenancePeriod;
}

void maintenance_done() {
    s_irq.maintenance_from = checks_seen();
    // The quiet exit counts its own passes alone, so its limit is set from the fast count and not
    // from the sum of all checks.
    s_irq.quiet_until = s_irq.fast_maintenance + kIrqMaintenancePeriod;
    s_irq.maintenance_flag = 0;
    // A waiting save state keeps the gate raised, so native code goes on calling in until the
    // state has been handled.
    if (!g_psx_savestate_pending) overlay_ci_gate_maintenance(0);
}

void fast_exit(CPUState* cpu, uint32_t rp, bool need) {
    // Counted before the period is tested, so this check is part of the period it may end.
    s_irq.fast_maintenance++;
    const bool due = maintenance_due();
    if (due || g_psx_savestate_pending) {
        // A waiting save state runs the polls early without restarting the period.
        if (due) maintenance_done();
        host_polls(cpu, rp);
        debug_server_poll();
    }
    if (need) gpu_vblank_flush_present();
}

uint32_t current_tcb_by_read() {
    // The kernel keeps a pointer to the process control block at 0x108, and that block's first
    // word names the current thread. Before the kernel has set it up the pointer is 0 and the
    // result is 0.
    uint32_t pcb = psx_read_word(kPcbPointer);
    return pcb ? psx_read_word(pcb & kPhysMask) : 0;
}

bool gte_command_word(uint32_t w) {
    // The top seven bits are opcode 18 plus the command bit: 0x4A180001 matches, while a register
    // move such as 0x48020000 does not.
    return (w & 0xFE000000u) == 0x4A000000u;
}

void log_thread_event(int kind, CPUState* cpu, uint32_t from, uint32_t to, uint32_t pc) {
    debug_server_log_thread_event(kind, cpu, from, to, pc);
}

// ---- deferred thread switch (a switch a handler made, taken later) ----

// Returns true when the check must return at once (the shard loader bailed).
bool deferred_switch_step(CPUState* cpu, uint32_t pc) {
    // The switch waits here until a check stands at a place where the old thread can be left; a
    // refusal further down leaves it pending.
    if (!s_irq.defer.pending || !psx_hle_scheduler_enabled()) return false;
    uint32_t from = s_irq.defer.from, target = s_irq.defer.target;
    // Something else has already changed the thread, so carrying out the old request would save
    // this context into the wrong block.
    if (!from || !target || psx_sched_current_tcb(cpu) != from) {
        s_irq.defer = {0, 0, 0};
        log_thread_event(kThreadEventDeferredDropped, cpu, from, target, pc);
        return false;
    }
    // The PC becomes the old thread's resume point, so it must be one the dispatcher can enter,
    // and the check must not come from the interpreter's pump.
    if (!pc || (pc & 3) || g_cosim_dirty_pump_site || !psx_is_dispatchable(pc)) return false;
    if (overlay_loader_shadow_native_thread_switch_bail()) return true;
    s_irq.defer = {0, 0, 0};
    // The old thread's context is stored while it is still the current one; then the target is
    // made current. The request was cleared first, since the escape at the end does not return.
    psx_sched_save_context(cpu, from, pc);
    psx_sched_set_current_tcb(cpu, target);
    log_thread_event(kThreadEventDeferredTaken, cpu, from, target, pc);
    lower_suppression();  // the long jump skips the check's own return
    s_irq.compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    g_sched_escape = {kSchedEscapeThreadSwitch, target, 0};
    psx_scheduler_escape();
}

// ---- delivery ----

// Everything the delivery keeps across the handler. It lives in the
// delivering frame; the setjmp sits in a callee, so nothing here is an
// automatic variable of the function that arms the jump buffer.
struct DeliveryFrame {
    uint32_t handler;
    // Zero marks the outermost delivery. Thread switches and handovers are considered for that one
    // alone.
    uint32_t prev_in_exception;
    uint32_t istat_entry;
    // SR before the mode stack was pushed, needed when the interrupted code is resumed without the
    // handler's own RFE.
    uint32_t sr_entry;
    uint32_t latch_entry;
    uint32_t tcb_entry;
    uint32_t regs[32];
    uint32_t hi, lo;
    plat_fiber* owner;
    uint32_t pending_code;
    int interp_active;
    uint32_t resume_latch;
    bool latch_cleared;
    int phase;
    int32_t depth;
    PsxModEntryContext mod;
    uint32_t host_call_depth;
    // The enclosing delivery's jump target, put back when this one leaves.
    jmp_buf outer;
    IrqCtxRecord* record;
};

// A long jump skips the unwinding of nested dispatches and host calls. Their bookkeeping is
// therefore reset to what it was when the handler was entered.
void resume_after_escape(DeliveryFrame* f) {
    mod_runtime_function_entry_context_restore(&f->mod);
    psx_snapshot_host_call_restore(f->host_call_depth);
    g_psx_dispatch_depth = 0;
}

// Runs the handler; returns when it came back by a plain return or by the
// return-from-exception escape. A state restore inside the handler escapes
// with 2 and the guest continues at the restored PC, still inside this frame.
void run_handler(CPUState* cpu, DeliveryFrame* f) {
    // Changed after setjmp and read after a long jump; without volatile its value would be
    // indeterminate then.
    volatile uint32_t target = f->handler;
    for (;;) {
        // Armed again on every pass, so that a second state restore during the continued run lands
        // here as well.
        int code = setjmp(exception_jmpbuf);
        if (code == 0) {
            psx_dispatch(cpu, target);
            return;
        }
        if (code == kExcEscapeStateRestore) {
            resume_after_escape(f);
            f->record->restore_dispatches++;
            debug_server_log_restore_event(3, cpu->pc, 2);
            target = cpu->pc;
            continue;
        }
        if (code == kExcEscapeRfe) {
            resume_after_escape(f);
            debug_server_log_restore_event(4, cpu->pc, 1);
        }
        return;
    }
}

// Borrows the global execution state for the handler. leave_escape_frame undoes it, so a field
// saved here needs its counterpart there or in resume_after_escape.
void enter_escape_frame(DeliveryFrame* f) {
    f->owner = g_exception_owner_fiber;
    f->pending_code = g_pending_exception_longjmp;
    g_exception_owner_fiber = plat_fiber_current();
    g_pending_exception_longjmp = 0;
    // A leftover bail request belongs to the interrupted call and would make the handler's first
    // call unwind; it is dropped and counted.
    if (g_psx_call_bail) {
        g_psx_call_bail = 0;
        g_exc_call_bail_anomalies++;
    }
    f->interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    f->latch_cleared = clear_resume_latch_on();
    f->resume_latch = g_dirty_safe_resume_pc;
    // With the latch left set, checks inside the handler would take the interrupted PC as their
    // own resume point.
    if (f->latch_cleared) g_dirty_safe_resume_pc = 0;
    // Has to precede run_handler, whose setjmp overwrites the buffer.
    memcpy(f->outer, exception_jmpbuf, sizeof(jmp_buf));
    f->phase = g_exec_phase;
    g_exec_phase = 3;
    f->depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    mod_runtime_function_entry_context_save(&f->mod);
    f->host_call_depth = psx_snapshot_host_call_depth();
    g_exc_setjmp_epoch++;
}

// Runs on every way out of the handler that comes back to this frame. The mod context and host
// call depth are missing because resume_after_escape has already put them back after a jump.
void leave_escape_frame(const DeliveryFrame* f) {
    memcpy(exception_jmpbuf, f->outer, sizeof(jmp_buf));
    g_exception_owner_fiber = f->owner;
    g_pending_exception_longjmp = f->pending_code;
    g_dirty_interp_active = f->interp_active;
    if (f->latch_cleared) g_dirty_safe_resume_pc = f->resume_latch;
    g_exec_phase = f->phase;
    g_psx_dispatch_depth = f->depth;
}

// Cycle-faithful mode: the interrupted instruction is fetched (and charged)
// before the exception replaces it, as on hardware. Returns false when the
// interrupted instruction is a GTE command, which the hardware lets finish.
bool model_interrupted_fetch(CPUState* cpu, uint32_t ip, uint32_t* ce_bits) {
    // Tested before anything is charged, so a declined delivery leaves no trace and a later check
    // can take the interrupt.
    if (!psx_irq_opcode_eligible(ip)) return false;
    // A PC that cannot be fetched is delivered without a charge; it does not stop the interrupt.
    if ((ip & 3) || !(in_ram(ip) || in_rom(ip))) return true;
    g_psx_irq_delivering = 1;
    const SourceIrqSlot& slot = source_irq_slot;
    dirty_ram_checkpoint_enter(ip, slot.slot_pc != 0, slot.target, (slot.cause_bits & kCauseBt) ? 1 : 0);
    psx_icache_fetch(cpu, ip);
    dirty_ram_checkpoint_leave();
    interp::load_use_step(cpu, nullptr);
    psx_cycles_fold_pending();
    g_psx_irq_delivering = 0;
    uint32_t w = 0;
    // The coprocessor number sits in opcode bits 26 and 27 and moves to Cause bits 28 and 29: an
    // LWC2 word 0xC8000000 gives 0x20000000, coprocessor 2. In a delay slot the slot record
    // already carries these bits.
    if (!source_irq_slot.slot_pc && memory_peek_instruction_word(ip, &w)) *ce_bits = (w << 2) & kCauseCeMask;
    return true;
}

// The delay slot comes first because its instruction is the one being replaced, even though both
// resume latches name the branch.
uint32_t interrupted_pc(CPUState* cpu) {
    if (source_irq_slot.slot_pc) return source_irq_slot.slot_pc;
    if (g_dirty_safe_resume_pc) return g_dirty_safe_resume_pc;
    if (s_irq.compiled_resume_pc) return s_irq.compiled_resume_pc;
    return psx_scheduler_top_level_resume_active() ? cpu->pc : 0;
}

// Picks the address the handler returns to: the latched candidate, then the CPU pc if the
// scheduler is resuming at top level, then the sentinel. For a delay slot the candidate is the
// branch, as the BD bit requires.
void write_epc(CPUState* cpu, uint32_t* candidate_out) {
    uint32_t cand = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_irq.compiled_resume_pc;
    *candidate_out = cand;
    uint32_t epc = 0;
    if (cand && epc_acceptable(cand)) {
        epc = cand;
    } else if (psx_scheduler_top_level_resume_active() && cpu->pc && epc_acceptable(cpu->pc)) {
        epc = cpu->pc;
    }
    if (epc) {
        g_exc_escape_reason = kExcEscapeNone;
    } else {
        // No PC to return to: the handler returns to a harmless word the
        // dispatcher recognises and escapes from.
        psx_host_write_word(kIrqSentinelEpc, 0);
        epc = kIrqSentinelEpc;
        // Set before the handler runs, so that the return path can tell this made-up address from
        // a real one.
        g_exc_escape_reason = kExcEscapeSentinel;
    }
    cpu->cop0[kCop0Epc] = epc;
    g_exception_real_epc = epc;
}

// The kernel's vector stub is LUI k0, hi / ADDIU k0, k0, lo / JR k0; its
// effect is performed here and its target entered directly.
uint32_t handler_address(CPUState* cpu) {
    // With BEV set the ROM vector is used and the RAM stub is not read.
    if (cpu->cop0[kCop0Sr] & kSrBev) return kVectorRom;
    uint32_t w0 = cpu->read_word(kVectorStubHi), w1 = cpu->read_word(kVectorStubLo);
    // The low half is sign-extended as ADDIU does: a high half of 1 and a low half of 0x8000 give
    // 0x10000 - 0x8000 = 0x8000.
    uint32_t handler = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFF);
    uint32_t rt = (w1 >> 16) & 31;
    // The stub would have left the handler address in this register, so it is written as if the
    // stub had run.
    if (rt) cpu->gpr[rt] = handler;
    return handler;
}

void enter_exception(CPUState* cpu, DeliveryFrame* f, uint32_t ce_bits) {
    f->prev_in_exception = s_irq.in_exception;
    s_irq.in_exception = 1;
    s_irq.nest_depth++;
    exception_entries_total++;
    // Sampled before the handler can acknowledge anything; the cooldown compares it with the value
    // afterwards.
    f->istat_entry = i_stat;
    uint32_t cause = cpu->cop0[kCop0Cause] & kCauseKeepOnEntry;
    if (source_irq_slot.slot_pc) {
        cause |= source_irq_slot.cause_bits;
        cpu->cop0[kCop0BranchTarget] = source_irq_slot.target;
        // Consumed here, otherwise an interrupt taken inside the handler would be reported as
        // lying in this delay slot.
        source_irq_slot = {0, 0, 0};
    } else {
        cause |= ce_bits;
    }
    cpu->cop0[kCop0Cause] = cause;
    // Cause was just rebuilt from its old pending bits, so the hardware request bit is brought up
    // to date with the controller.
    psx_irq_refresh_cause_ip2();
    g_rfe_escape_pending = 0;
    uint32_t sr = cpu->cop0[kCop0Sr];
    f->sr_entry = sr;
    // Pushes the mode stack: 0x401 becomes 0x404, which disables interrupts and keeps the old
    // enable bit for the return.
    cpu->cop0[kCop0Sr] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
}

void save_registers(CPUState* cpu, DeliveryFrame* f) {
    // A load still in flight lands before the copy is taken. Otherwise the saved set would hold
    // the old value and a restore would lose the load.
    if (cpu->load_delay_reg) cpu->gpr[cpu->load_delay_reg] = cpu->load_delay_value;
    cpu->gpr[0] = 0;
    cpu->load_delay_reg = 0;
    cpu->load_delay_pending = 0;
    memcpy(f->regs, cpu->gpr, sizeof(f->regs));
    f->hi = cpu->hi;
    f->lo = cpu->lo;
}

struct Decision {
    bool restore, handover, same_thread;
    uint32_t x;
};

// Judges how the handler ended. The cases run from the most specific to the configured mode: no
// return address, a return to the sentinel, a return to a different PC on the same thread, and
// last the plain comparison.
Decision decide_context(CPUState* cpu, const DeliveryFrame* f, uint32_t tcb_now, uint32_t reason, int mode) {
    uint32_t p = g_exception_real_epc;
    uint32_t x = cpu->pc;
    // A zero thread pointer does not count as the same thread, so nothing is matched before the
    // kernel has threads.
    bool same = f->tcb_entry != 0 && tcb_now == f->tcb_entry;
    bool top = f->prev_in_exception == 0 && f->latch_entry == 0;
    bool returned = reason == kExcEscapeRfe || reason == kExcEscapeStateRestore;
    Decision d = {false, false, same, x};
    // The reason still says sentinel, so no return was seen through the escape path; the
    // interrupted registers are the state to go on with.
    if (reason == kExcEscapeSentinel) {
        d.restore = true;
        return d;
    }
    if (p == kIrqSentinelEpc && same && returned) {
        if (!psx_scheduler_top_level_resume_active()) {
            d.x = 0;
        } else if (s_irq.compiled_resume_pc || s_irq.last_check_pc) {
            // This PC goes into the record and the k0 test; cpu->pc itself is left alone.
            d.x = s_irq.compiled_resume_pc ? s_irq.compiled_resume_pc : s_irq.last_check_pc;
        }
        d.restore = true;
        return d;
    }
    if (top && returned && p && p != kIrqSentinelEpc && same && x && x != p) {
        // BIOS handlers step EPC past an interrupted GTE command. If 0x80012340 holds one and the
        // handler returns to 0x80012344, that is an ordinary return and not a new destination.
        bool gte_restart = x == p + 4 && gte_command_word(cpu->read_word(p));
        // The handler chose another PC for the same thread. It is believed only if the thread's
        // stored resume PC agrees and the scheduler can start there.
        if (psx_scheduler_can_resume_at(x) && cpu->read_word(tcb_now + kTcbResumePc) == x && !gte_restart) {
            d.handover = true;
            return d;
        }
    }
    // Mode 1 restores when the PC matches, mode 2 also wants the same thread, mode 3 ignores the
    // PC but wants a real return on the same thread, and mode 0 keeps the handler's registers.
    switch (mode) {
        case 1:
            d.restore = x == p;
            break;
        case 2:
            d.restore = x == p && same;
            break;
        case 3:
            d.restore = returned && same;
            break;
        default:
            break;
    }
    return d;
}

// Called before the registers are restored, so the exit values are those the handler left behind.
void close_record(CPUState* cpu, const DeliveryFrame* f, const Decision& d, uint32_t reason) {
    IrqCtxRecord* r = f->record;
    r->exit_pc = d.x;
    r->reason = reason;
    r->restored = d.restore;
    r->same_thread = d.same_thread;
    r->v0_exit = cpu->gpr[2];
    r->v0_saved = f->regs[2];
    r->v1_exit = cpu->gpr[3];
    r->v1_saved = f->regs[3];
    r->ra_exit = cpu->gpr[31];
    r->ra_saved = f->regs[31];
    irqctx_close(r);
}

void restore_registers(CPUState* cpu, const DeliveryFrame* f, bool keep_k0, bool keep_k0_k1) {
    // Read before the copy overwrites them, since the kernel registers may have to keep the
    // handler's values.
    uint32_t k0 = cpu->gpr[26], k1 = cpu->gpr[27];
    memcpy(cpu->gpr, f->regs, sizeof(f->regs));
    cpu->hi = f->hi;
    cpu->lo = f->lo;
    if (keep_k0 || keep_k0_k1) cpu->gpr[26] = k0;
    if (keep_k0_k1) cpu->gpr[27] = k1;
}

void set_cooldown(const DeliveryFrame* f) {
    uint64_t now = psx_get_cycle_count();
    // An enabled request with the status word unchanged means the handler acknowledged nothing;
    // that gets its own delay, so the same request does not re-enter at once.
    uint32_t pending = i_stat & i_mask;
    if (pending && i_stat == f->istat_entry) {
        s_irq.cooldown_until = now + kIrqCooldownUnacked;
        return;
    }
    // Bits cleared since entry plus bits still pending. An entry value of 0x81 that is now 0x01,
    // with bit 0 enabled, gives 0x81; bit 7 is the serial port, so no cooldown is set.
    uint32_t acked = (f->istat_entry & ~i_stat) | pending;
    // Acknowledging the serial port lets the next byte of a pad or card
    // exchange interrupt at once; the protocol times out otherwise.
    s_irq.cooldown_until = (acked & kIrqSioBit) ? 0 : now + kIrqCooldownAcked;
}

// Returns true when the check must return at once.
bool switch_made_in_handler(CPUState* cpu, const DeliveryFrame* f, uint32_t tcb_now, uint32_t noted) {
    uint32_t e = f->tcb_entry, a = tcb_now, p = g_exception_real_epc;
    // Matters for the outermost delivery with a real change of thread. A nested one leaves the
    // decision to the frame outside it.
    if (f->prev_in_exception || !psx_hle_scheduler_enabled() || !e || !a || e == a) return false;
    // The new block must be marked in use, unless the handler announced the switch through a noted
    // thread change.
    if (cpu->read_word(a) != kTcbInUse && !noted) return false;
    if (overlay_loader_shadow_native_thread_switch_bail()) return true;
    bool nested = g_call_unit_depth || g_psx_dispatch_depth;
    // Deferral needs a return address the native code can continue at. The 0x1FFF0000 mask
    // excludes the first 64 KB of RAM, the kernel's area: 0x80000C80 fails and 0x80012340 passes.
    if (defer_switch_on() && nested && !noted && (p & 0x1FFF0000u) && p && !(p & 3) && p != kIrqSentinelEpc &&
        psx_is_dispatchable(p)) {
        // The interrupted native frame is still on the host stack: finish it
        // on the old thread and switch at a later check.
        memcpy(cpu->gpr, f->regs, sizeof(f->regs));
        cpu->hi = f->hi;
        cpu->lo = f->lo;
        // The handler's SR may belong to the new thread, so the old thread goes on with its own
        // from before the entry.
        cpu->cop0[kCop0Sr] = f->sr_entry;
        cpu->pc = p;
        // Memory must name the old thread again while it runs on; deferred_switch_step drops the
        // request if it finds another one there.
        psx_sched_set_current_tcb(cpu, e);
        s_irq.defer = {1, e, a};
        s_irq.compiled_resume_pc = 0;
        log_thread_event(kThreadEventDeferred, cpu, e, a, cpu->pc);
        return false;
    }
    log_thread_event(kThreadEventSwitchInHandler, cpu, e, a, cpu->pc);
    // The resume latches and the interpreter flag describe the host frames that the escape below
    // abandons.
    s_irq.compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    g_sched_escape = {kSchedEscapeThreadSwitch, a, 0};
    psx_scheduler_escape();
}

void deliver(CPUState* cpu, bool need) {
    uint32_t ip = interrupted_pc(cpu);
    uint32_t ce_bits = 0;
    // The GTE test comes before any counter or register changes, so turning back here is as if the
    // check had found nothing.
    if (source_gpu_runtime_active() && !model_interrupted_fetch(cpu, ip, &ce_bits)) return;

    note_refusal(kIrqRefusalDelivered);
    event_ring_record(1, (int)ip);
    g_irq_deliver_count++;
    dispatch_count++;
    uint32_t pending = i_stat & i_mask;
    if (pending & (1u << kPsxIrqVblank)) g_vblank_deliver_count++;
    if (pending & (1u << kPsxIrqCdrom)) g_cdrom_deliver_count++;

    DeliveryFrame f;
    memset(&f, 0, sizeof(f));
    // Read before enter_escape_frame clears the latch; decide_context uses it to tell whether the
    // interpreter was interrupted.
    f.latch_entry = g_dirty_safe_resume_pc;
    f.record = irqctx_open(cpu, 0, 0);
    ls_note_exception_entry();
    enter_exception(cpu, &f, ce_bits);
    write_epc(cpu, &f.record->resume_candidate);
    f.record->epc = g_exception_real_epc;
    // Comes before handler_address, which writes the stub's register; the saved set must hold the
    // interrupted value.
    save_registers(cpu, &f);
    f.tcb_entry = current_tcb_by_read();
    f.handler = handler_address(cpu);

    enter_escape_frame(&f);
    run_handler(cpu, &f);
    leave_escape_frame(&f);

    uint32_t tcb_now = current_tcb_by_read();
    uint32_t reason = g_exc_escape_reason;
    int mode = restore_mode();
    Decision d = decide_context(cpu, &f, tcb_now, reason, mode);
    close_record(cpu, &f, d, reason);
    if (d.restore) {
        // In mode 1 an ordinary return on the same thread leaves k0 as the handler had it, since
        // the kernel's return sequence uses that register.
        bool keep_k0 = mode == 1 && reason == kExcEscapeRfe && f.prev_in_exception == 0 && d.same_thread &&
                       d.x == g_exception_real_epc;
        restore_registers(cpu, &f, keep_k0, input_route_source_raster != 0);
    }

    g_rfe_escape_pending = 0;
    g_exc_escape_reason = kExcEscapeNone;
    uint32_t noted = s_irq.changethread_noted;
    s_irq.changethread_noted = 0;
    uint32_t sr = cpu->cop0[kCop0Sr];
    // A handler that ended without an RFE leaves interrupts disabled, so the stack is popped for
    // it: 0x404 becomes 0x401. If the enable bit is already set, the pop is skipped.
    if (!(sr & kSrIec)) cpu->cop0[kCop0Sr] = (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu);
    s_irq.in_exception = f.prev_in_exception;
    // Nesting, cooldown and suppression are settled before the steps below, because a handover or
    // a thread switch leaves through the scheduler and does not return here.
    if (s_irq.nest_depth > 0) s_irq.nest_depth--;
    set_cooldown(&f);
    lower_suppression();

    if (d.handover) {
        if (overlay_loader_shadow_native_thread_switch_bail()) return;
        // Cycles still in the batch are booked to this thread before another context starts.
        psx_cycles_fold_pending();
        s_irq.compiled_resume_pc = 0;
        g_dirty_interp_active = 0;
        psx_scheduler_rfe_resume(cpu, d.x, g_exception_real_epc);
    }
    if (switch_made_in_handler(cpu, &f, tcb_now, noted)) return;
    if (psx_netplay_active() && need && !s_irq.defer.pending) gpu_vblank_flush_present();
}

// ---- the check's evaluation ----

bool refuse_reentry(uint32_t sr) {
    // A nested interrupt is allowed for a single open delivery whose handler has re-enabled
    // interrupts and is not on its way out. The order of the tests decides which gate counter is
    // charged.
    if (!s_irq.in_exception) return false;
    if (s_irq.nest_depth > 1) {
        g_nestgate_depth++;
    } else if (g_rfe_escape_pending) {
        g_nestgate_rfepend++;
    } else if (g_exc_escape_reason) {
        g_nestgate_escreason++;
    } else if (!(sr & kSrIec)) {
        g_nestgate_iec++;
    } else {
        return false;
    }
    exception_reentry_blocks++;
    note_refusal(kIrqRefusalReentry);
    return true;
}

// Tests run from no request at all to masked requests, and the first that fails is the refusal
// logged.
void evaluate(CPUState* cpu, bool need) {
    if (i_stat != s_irq.last_slow_istat) {
        s_irq.last_slow_istat = i_stat;
        event_ring_record(4, (int)i_stat);
    }
    uint32_t sr = cpu->cop0[kCop0Sr];
    uint32_t hw = i_stat & i_mask;
    uint32_t sw = sr & cpu->cop0[kCop0Cause] & kCauseSoftware;
    if (!(hw | sw)) {
        note_refusal(kIrqRefusalNone);
        return;
    }
    if (refuse_reentry(sr)) return;
    if (s_irq.cooldown_until) {
        if (psx_get_cycle_count() < s_irq.cooldown_until) {
            note_refusal(kIrqRefusalCooldown);
            return;
        }
        // Cleared once it has passed, so later checks skip the cycle comparison.
        s_irq.cooldown_until = 0;
    }
    if (!(sr & kSrIec)) {
        note_refusal(kIrqRefusalIecClear);
        return;
    }
    // Software requests were already masked with their own SR bits, so they do not depend on the
    // hardware mask bit.
    if (!((hw && (sr & kSrIm2)) || sw)) {
        note_refusal(kIrqRefusalMasked);
        return;
    }
    deliver(cpu, need);
}

void slow_evaluation(CPUState* cpu, uint32_t rp, bool need) {
    g_irq_paths.entry++;
    // A handler running with interrupts off cannot be interrupted, so nothing is recorded,
    // serviced or raised for it.
    if (s_irq.in_exception && !(cpu->cop0[kCop0Sr] & kSrIec)) return;
    record_check(rp);
    s_irq.total_checks++;
    g_irq_paths.eval++;
    raise_suppression();
    if (maintenance_due()) {
        // The period ends with the host polls below, which wait outside a handler.
        if (!s_irq.in_exception) maintenance_done();
        debug_server_poll();
    }
    // Must precede the evaluation: a device event that falls due now can raise the request tested
    // below.
    interrupts_service_scheduled_events();
    if (!(i_stat & i_mask) && idle_skip_on()) psx_idle_note_check(cpu, rp);
    if (!s_irq.in_exception) {
        host_polls(cpu, rp);
        // Taken ahead of new interrupts, so a handler does not run on a thread that is due to be
        // left.
        if (deferred_switch_step(cpu, rp)) return;
        dispatch_count++;
    }
    evaluate(cpu, need);
}

// For a hardware request outside a handler with no switch waiting. Unlike the slow path it
// services no scheduled events itself and goes from the due polls straight to the evaluation.
void hardware_evaluation(CPUState* cpu, uint32_t rp, bool need) {
    record_check(rp);
    raise_suppression();
    s_irq.total_checks++;
    g_irq_paths.eval++;
    const bool due = maintenance_due();
    if (due || g_psx_savestate_pending) {
        if (due) maintenance_done();
        host_polls(cpu, rp);
        debug_server_poll();
    }
    evaluate(cpu, need);
}

// Sorts checks by cost. A running handler or a deferred switch needs the slow path, a request that
// SR blocks and the absence of any request leave by fast_exit, and an enabled hardware request
// goes to hardware_evaluation.
void check(CPUState* cpu) {
    if (g_psx_guest_time_frozen) return;
    psx_cycles_fold_pending_inline();
    uint32_t rp = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_irq.compiled_resume_pc;
    bool need = false;
    if (__builtin_expect(psx_netplay_active() != 0, 0)) {
        if (rp) s_irq.last_check_pc = rp;
        // A postponed present is flushed before the delivery query; need then carries the answer
        // on, so the present is flushed again afterwards.
        if (!s_irq.in_exception && !s_irq.defer.pending) {
            gpu_vblank_flush_present();
            need = psx_interrupt_delivery_needed(cpu) != 0;
        }
        // The game's VBlank wait loops: a lone VBlank is taken at the next
        // check elsewhere so every peer takes it at the same point.
        if ((i_stat & i_mask) == 1 &&
            (s_irq.last_check_pc == kNetplayVblankHoldA || s_irq.last_check_pc == kNetplayVblankHoldB))
            return;
    }
    if (s_irq.in_exception) return slow_evaluation(cpu, rp, need);
    if (g_psx_savestate_pending) savestate_poll(cpu, rp);
    g_irq_paths.entry++;
    uint32_t hw = i_stat & i_mask;
    uint32_t sr = cpu->cop0[kCop0Sr];
    if (!s_irq.defer.pending && hw && (sr & kSrEnabled) != kSrEnabled) {
        g_irq_paths.fast_sr++;
        return fast_exit(cpu, rp, need);
    }
    uint32_t sw = sr & cpu->cop0[kCop0Cause] & kCauseSoftware;
    if (!(hw | sw) && !s_irq.defer.pending) {
        if (idle_skip_on()) {
            record_check(rp);
            psx_idle_note_check(cpu, rp);
            // The idle note can move time forward and make a device raise its request, so the bits
            // are read once more.
            if (i_stat & i_mask) return hardware_evaluation(cpu, rp, need);
        }
        g_irq_paths.fast_none++;
        return fast_exit(cpu, rp, need);
    }
    // A waiting switch must not come this way, since the slow path is the one that carries it out.
    if (hw && !s_irq.defer.pending) return hardware_evaluation(cpu, rp, need);
    slow_evaluation(cpu, rp, need);
}

// The quiet exit of the check (see psx_check_interrupts_quiet).
__attribute__((always_inline)) inline int quiet_exit(CPUState* cpu) {
    // A result of 1 means the check is complete and 0 means the caller must run the full one. With
    // guest time frozen there is nothing to do.
    if (g_psx_guest_time_frozen) return 1;
    if (((g_ls_replay_active | g_event_step_conservative) != 0) || g_psx_cyc_local_acc != 0) return 0;
    // Only the cycle batch is folded here, so the full check's own fold
    // finds nothing left to do.
    psx_cycles_fold_pending_inline();
    // Read after the fold, because servicing a device there can change these flags as well as the
    // request bits below.
    if (s_irq.in_exception || s_irq.defer.pending || (g_psx_savestate_pending | s_irq.maintenance_flag)) return 0;
    uint32_t sw = cpu->cop0[kCop0Sr] & cpu->cop0[kCop0Cause] & kCauseSoftware;
    if ((i_stat & i_mask) | sw) return 0;
    // Stops one short of the limit, so the full check makes the pass that ends the period and runs
    // the host polls.
    if (s_irq.fast_maintenance + 1 == s_irq.quiet_until) return 0;
    if (psx_netplay_active() || idle_skip_on()) return 0;
    // The same counters as the full check's path without a request, so the statistics do not
    // depend on which exit was used.
    g_irq_paths.entry++;
    g_irq_paths.fast_none++;
    s_irq.fast_maintenance++;
    return 1;
}

}  // namespace

extern "C" {

void psx_check_interrupts(CPUState* cpu) {
    // Returns inside the check may leave the suppression raised. Unwinding to the level on entry,
    // not to zero, keeps the raises of an enclosing check intact.
    uint32_t raised = s_irq.suppression_raised;
    check(cpu);
    while (s_irq.suppression_raised > raised) lower_suppression();
}

int psx_check_interrupts_quiet(CPUState* cpu) {
    return quiet_exit(cpu);
}

int psx_check_interrupts_run(CPUState* cpu, uint32_t pc, int site) {
    // Site and resume PC are set even for the quiet exit, since its cycle fold can service devices
    // that look at them.
    g_cosim_dirty_pump_site = site;
    const uint32_t saved = g_dirty_safe_resume_pc;
    g_dirty_safe_resume_pc = pc;
    const uint64_t epoch = g_psx_device_epoch;
    const int quiet = quiet_exit(cpu);
    if (!quiet) psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = saved;
    g_cosim_dirty_pump_site = 0;
    // Nonzero only if the quiet exit sufficed and no device was serviced meanwhile; the caller
    // must otherwise look at the machine afresh.
    return quiet && g_psx_device_epoch == epoch;
}

// Returns 1 if this PC was already checked in this cycle, 2 if the check changed nothing beyond
// its counts, and 0 if the full check ran or a device was serviced.
int psx_check_interrupts_pump(CPUState* cpu, uint32_t pc, int site) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return 1;
    cpu->pc = pc;
    // A quiet exit whose fold services no device reads neither the site nor
    // the resume PC, and leaves the device epoch alone.
    if (!g_psx_guest_time_frozen && (g_ls_replay_active | g_event_step_conservative) == 0 && !g_psx_cyc_local_acc &&
        (psx_in_device_service || psx_cycle_count + g_psx_cyc_batch < psx_next_service_cycle) && quiet_exit(cpu))
        return 2;
    return psx_check_interrupts_run(cpu, pc, site) ? 2 : 0;
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t pc) {
    // Saved and put back because a check can run inside a handler that interrupted another
    // compiled check.
    uint32_t saved = s_irq.compiled_resume_pc;
    s_irq.compiled_resume_pc = pc;
    psx_check_interrupts(cpu);
    s_irq.compiled_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    // A block that ends with a check and is followed by a dispatch to the same PC would otherwise
    // be checked twice in one cycle.
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

void psx_check_interrupts_maintenance_at(CPUState* cpu, uint32_t pc) {
    // As the full check: never inside a handler (the next check outside it
    // runs them; the gate stays raised until then).
    if (g_psx_guest_time_frozen || s_irq.in_exception) return;
    // Without a PC from the caller the polls get the same resume point the full check would use.
    if (pc == 0) pc = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_irq.compiled_resume_pc;
    const uint32_t saved = s_irq.compiled_resume_pc;
    s_irq.compiled_resume_pc = pc;
    if (maintenance_due()) {
        maintenance_done();
        host_polls(cpu, pc);
        debug_server_poll();
    } else if (g_psx_savestate_pending) {
        savestate_poll(cpu, pc);
    }
    s_irq.compiled_resume_pc = saved;
    // The polls may have left a save state waiting, or a tick may have raised the flag again; the
    // gate goes down once neither holds.
    if (!g_psx_savestate_pending && !s_irq.maintenance_flag) overlay_ci_gate_maintenance(0);
}

// Raises the flag that makes the quiet exit decline, and the gate that makes native code call in.
// With a save state waiting the gate goes up even if the period has not ended.
void interrupts_maintenance_tick(void) {
    if (maintenance_due()) {
        s_irq.maintenance_flag = 1;
    } else if (!g_psx_savestate_pending) {
        return;
    }
    overlay_ci_gate_maintenance(1);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_get_cycle_count_inline() == s_irq.last_check_cycle &&
           ((pc ^ s_irq.last_check_pc) & kPhysMask) == 0;
}

// Offers an interrupt between a branch and its delay slot. EPC names the branch, so both
// instructions run again after the handler; the result is 1 if something was delivered and the
// slot must not be executed now.
int psx_check_interrupts_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t target, int taken,
                                    uint32_t slot_insn) {
    if (source_gpu_runtime_active() && (slot_insn >> 26) == kOpCop2) return 0;
    uint32_t branch = slot_pc - 4;
    cpu->pc = branch;
    // A NOP in the slot of a taken branch gives 0xC0000000: BD and BT set, coprocessor number 0.
    uint32_t cause_bits = ((slot_insn << 2) & kCauseCeMask) | kCauseBd | (taken ? kCauseBt : 0u);
    source_irq_slot = {slot_pc, target, cause_bits};
    uint32_t saved_latch = g_dirty_safe_resume_pc;
    // Both latches name the branch, so write_epc reaches the same address whichever it consults.
    g_dirty_safe_resume_pc = branch;
    psx_publish_note(kPublishEpcDelaySlot, branch, slot_pc);
    uint64_t before = g_irq_deliver_count;
    uint32_t saved_compiled = s_irq.compiled_resume_pc;
    s_irq.compiled_resume_pc = branch;
    psx_check_interrupts(cpu);
    s_irq.compiled_resume_pc = saved_compiled;
    g_dirty_safe_resume_pc = saved_latch;
    // Cleared here too, because a check that delivers nothing does not consume it.
    source_irq_slot = {0, 0, 0};
    // The check has no result of its own, so a delivery is recognised by the change in the count.
    bool delivered = g_irq_deliver_count != before;
    if (delivered && cpu->pc == 0) cpu->pc = branch;
    return delivered ? 1 : 0;
}

// Predicts a delivery without making one. A deferred switch counts as needed, and the other tests
// look at hardware requests alone; each outcome has its own counter.
int psx_interrupt_delivery_needed(CPUState* cpu) {
    if (g_psx_guest_time_frozen) return 0;
    if (s_irq.defer.pending) {
        g_irq_paths.need_defer++;
        return 1;
    }
    uint32_t sr = cpu->cop0[kCop0Sr];
    if (!(i_stat & i_mask)) {
        g_irq_paths.skip_none++;
        return 0;
    }
    if ((sr & kSrEnabled) != kSrEnabled) {
        g_irq_paths.skip_sr++;
        return 0;
    }
    if (psx_interrupt_cooldown_active()) {
        g_irq_paths.skip_cooldown++;
        return 0;
    }
    // The same nesting gates as refuse_reentry; the enable bit is missing because the SR test
    // above has already required it.
    if (s_irq.in_exception && (s_irq.nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        g_irq_paths.skip_nested++;
        return 0;
    }
    g_irq_paths.need_irq++;
    return 1;
}

int psx_irq_opcode_eligible(uint32_t pc) {
    if (!source_gpu_runtime_active()) return 1;
    uint32_t w = 0;
    // A word that cannot be read does not hold the interrupt back.
    if (!memory_peek_instruction_word(pc, &w)) return 1;
    return (w >> 26) == kOpCop2 ? 0 : 1;
}

int psx_interrupt_cooldown_active(void) {
    return s_irq.cooldown_until != 0 && psx_get_cycle_count() < s_irq.cooldown_until;
}

uint64_t psx_interrupt_cooldown_deadline(void) {
    // An absolute cycle, 0 for none. It can lie in the past until the next evaluation clears it.
    return s_irq.cooldown_until;
}
int psx_defer_switch_pending(void) {
    return (int)s_irq.defer.pending;
}

void interrupts_delivery_timing_get(uint64_t* cooldown, uint32_t slot[3], uint32_t defer[3]) {
    *cooldown = s_irq.cooldown_until;
    slot[0] = source_irq_slot.slot_pc;
    slot[1] = source_irq_slot.target;
    slot[2] = source_irq_slot.cause_bits;
    // The array order is from, target, pending, unlike the struct, which starts with pending; the
    // setter reorders it the same way.
    defer[0] = s_irq.defer.from;
    defer[1] = s_irq.defer.target;
    defer[2] = s_irq.defer.pending;
}

void interrupts_delivery_timing_set(uint64_t cooldown, const uint32_t slot[3], const uint32_t defer[3]) {
    s_irq.cooldown_until = cooldown;
    source_irq_slot = {slot[0], slot[1], slot[2]};
    s_irq.defer = {defer[2] ? 1u : 0u, defer[0], defer[1]};
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    // A zero or unaligned PC leaves the previous latch in place, as it could not serve as a return
    // address.
    if (!pc || (pc & 3)) return;
    s_irq.compiled_resume_pc = pc;
    s_irq.last_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
    s_irq.compiled_resume_pc = 0;
    s_irq.last_check_pc = 0;
    s_irq.last_check_cycle = kNoCycle;
}

void psx_note_changethread_in_handler_switch(void) {
    // Holds until the next delivery finishes, which reads it once and clears it.
    s_irq.changethread_noted = 1;
}

int psx_get_in_exception(void) {
    return (int)s_irq.in_exception;
}
int32_t psx_exception_nest_depth(void) {
    return s_irq.nest_depth;
}
uint32_t psx_last_irq_check_pc(void) {
    return s_irq.last_check_pc;
}
uint32_t psx_compiled_irq_resume_pc(void) {
    return s_irq.compiled_resume_pc;
}
uint64_t psx_last_irq_check_cycle(void) {
    return s_irq.last_check_cycle;
}
uint64_t psx_interrupt_total_checks(void) {
    return s_irq.total_checks;
}
uint32_t psx_interrupt_fast_maintenance(void) {
    return s_irq.fast_maintenance;
}
uint64_t psx_exception_setjmp_epoch(void) {
    return g_exc_setjmp_epoch;
}
uint32_t psx_interrupt_last_refusal(void) {
    return s_irq.last_refusal;
}
uint64_t psx_irq_delivery_count(void) {
    return g_irq_deliver_count;
}
uint32_t psx_irq_pending_enabled(void) {
    return i_stat & i_mask;
}

int psx_rfe_mark_escape(void) {
    g_rfe_escape_pending = 1;
    // A sentinel reason is left for psx_rfe_escape_check to replace, because that is where the CPU
    // pc shows whether the return went somewhere real.
    if (s_irq.in_exception && g_exc_escape_reason != kExcEscapeSentinel) g_exc_escape_reason = kExcEscapeRfe;
    return (int)s_irq.in_exception;
}

void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_rfe_escape_pending) return;
    if (s_irq.in_exception) {
        // A return to the sentinel is not an escape to a real PC, and a foreign fiber may not use
        // the jump buffer; the mark stays set in both cases.
        if (cpu->pc == kIrqSentinelEpc || plat_fiber_current() != g_exception_owner_fiber) return;
        g_rfe_escape_pending = 0;
        if (g_exc_escape_reason == kExcEscapeSentinel) g_exc_escape_reason = kExcEscapeRfe;
        overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
        // Lands in run_handler of the innermost delivery and discards the host frames the handler
        // built up.
        longjmp(exception_jmpbuf, kExcEscapeRfe);
    }
    // An RFE outside a handler is a BIOS thread switch returning into the
    // new thread; a nested dispatch cannot continue there, the loop can.
    g_rfe_escape_pending = 0;
    uint32_t pc = cpu->pc;
    // A dispatch that is not nested can simply go on at this PC, so the scheduler is needed only
    // with host frames to discard.
    if (!(g_psx_dispatch_depth > 1 || g_call_unit_depth) || !psx_scheduler_can_resume_at(pc)) return;
    uint32_t pcb = 0, tcb = 0, epc = 0;
    if (!psx_peek_word(kPcbPointer, &pcb) || !pcb) return;
    if (!psx_peek_word(pcb & kPhysMask, &tcb) || !tcb) return;
    // Confirms that this is a thread switch: the PC must equal the resume PC stored in the current
    // thread's block, compared without segment bits.
    if (!psx_peek_word((tcb + kTcbResumePc) & kPhysMask, &epc) || ((epc ^ pc) & kPhysMask)) return;
    if (overlay_loader_shadow_native_thread_switch_bail()) return;
    psx_cycles_fold_pending();
    s_irq.compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_rfe_resume(cpu, pc, 0);
}

void deferred_exception_longjmp(int code) {
    // Shadow state is unwound for the current epoch before the jump, since the skipped frames will
    // not get to do it.
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    if (g_exception_owner_fiber && plat_fiber_current() != g_exception_owner_fiber) {
        // The jump buffer lives on the owner's stack; only the owner may jump.
        g_pending_exception_longjmp = (uint32_t)code;
        plat_fiber_switch(g_exception_owner_fiber);
        // The owner is expected to make the jump itself, so control reaching this point means the
        // escape was lost.
        trap_crash("exception escape handed to its owner fiber came back");
    }
    longjmp(exception_jmpbuf, code);
}

void psx_exception_longjmp(void) {
    debug_server_log_restore_event(2, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 1);
    deferred_exception_longjmp(kExcEscapeRfe);
}

int psx_restore_state_escape(void) {
    // Outside a handler there is no frame to leave, so the caller gets 0 and carries on. Inside
    // one the call does not return.
    if (!s_irq.in_exception) return 0;
    debug_server_log_restore_event(1, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 2);
    deferred_exception_longjmp(kExcEscapeStateRestore);
}

// The delivery cooldown, the deferred thread switch and the memory-card
// tracking came back with the state's interrupt-timing section; clearing
// them here would make the loaded machine run on differently from the saved
// one, so only what no state carries is cleared.
void interrupts_resync_after_restore(void) {
    dispatch_count = 0;
    s_irq.in_exception = 0;
    s_irq.nest_depth = 0;
    s_irq.changethread_noted = 0;
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    psx_irq_clear_resume_latches();
    s_irq.fast_maintenance = 0;
    s_irq.total_checks = 0;
    s_irq.quiet_until = kIrqMaintenancePeriod;
    // Taken after the two counts above are zeroed, because checks_seen adds them up; the period
    // starts anew at the restored state.
    s_irq.maintenance_from = checks_seen();
    // Both suppression counts drop together, or a later lowering would not match the shared one.
    s_irq.suppression_raised = 0;
    g_ls_suppress_record = 0;
    gpu_vblank_clear_deferred_present();
}

void interrupts_delivery_reset_for_init(void) {
    s_irq = DeliveryState{};
    // Makes the environment switches be read again after an init, along with the fresh delivery
    // state.
    s_env = EnvSwitches{};
    source_irq_slot = {0, 0, 0};
    dispatch_count = 0;
    exception_entries_total = 0;
    exception_reentry_blocks = 0;
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    g_exception_owner_fiber = nullptr;
}

}  // extern "C"

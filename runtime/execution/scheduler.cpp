/*
 * Runs the guest inside one host frame and decides, after each dispatch or long jump, where it
 * goes on. psx_scheduler_run sets the jump buffer, reads the pending request in g_sched_escape (a
 * resume address, or else the current TCB's saved context) and dispatches. Code deep in the call
 * chain fills that record and calls psx_scheduler_escape, which lands back in the loop. The record
 * must be filled before the jump, since the loop has nothing else to tell it what was asked for.
 * The current thread is kept in guest memory, so the guest kernel and this code share it.
 */
#include "runtime/execution/scheduler.h"

#include <setjmp.h>
#include <stdio.h>

#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"

extern "C" {

SchedEscape g_sched_escape = {0, 0, 0};
int g_in_scheduler_run = 0;
uint32_t g_sched_return_tcb = 0;
int g_sched_top_level_resume = 0;
int g_sched_restore_edge_check = 0;
int g_return_to_lobby_req = 0;
SchedEscapeRecord g_sched_escape_ring[kSchedEscapeRingSize];
uint64_t g_sched_escape_seq = 0;
int32_t g_psx_dispatch_depth = 0;
jmp_buf g_scheduler_jmpbuf;

}  // extern "C"

namespace {

// Guest addresses. The word at 0x108 points to a block whose first word is the current TCB; 0x110
// and 0x114 hold the TCB table's base and its size in bytes.
constexpr uint32_t kPcbPointer = 0x108;
constexpr uint32_t kTcbTable = 0x110;
constexpr uint32_t kTcbTableBytes = 0x114;

int s_hle_sched_default = 1;
// -1 until the first query decides; then 0 or 1.
int s_hle_sched_cached = -1;

// The host-side bookkeeping that frames abandoned by a long jump owned.
void reset_after_escape() {
    // A long jump runs no epilogue in the frames it drops, so depths and modes they raised would
    // stay raised. Each goes back to its idle value before the loop dispatches again.
    psx_snapshot_host_call_depth_reset();
    static const PsxModEntryContext kZero = {};
    mod_runtime_function_entry_context_restore(&kZero);
    overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    g_precise_mode = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    psx_clock_note_switches();
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
}

// The format may use one of the two words; printf ignores surplus arguments. Text beyond 127
// characters is cut.
[[noreturn]] void crash_with(const char* format, uint32_t a, uint32_t b) {
    char message[128];
    snprintf(message, sizeof(message), format, a, b);
    trap_crash(message);
}

}  // namespace

extern "C" {

int psx_is_dispatchable(uint32_t pc) {
    return pc != 0 && pc != kExceptionReturnSentinel;
}

int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb) {
    uint32_t base = cpu->read_word(kTcbTable);
    uint32_t size = cpu->read_word(kTcbTableBytes);
    // The unsigned difference covers the lower bound too. With base 0x8000E000 and size 0x300,
    // 0x8000E0C0 gives 0xC0 and passes, 0x8000E0C4 fails the remainder test, and 0x8000DF40 wraps
    // to 0xFFFFFF40 and fails the size test.
    uint32_t off = tcb - base;
    return base != 0 && size != 0 && off < size && off % kTcbBytes == 0;
}

uint32_t psx_sched_current_tcb(CPUState* cpu) {
    uint32_t pcb = cpu->read_word(kPcbPointer);
    return pcb ? cpu->read_word(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb) {
    uint32_t pcb = cpu->read_word(kPcbPointer);
    // With no block to write to, the request is dropped and the caller is not told.
    if (pcb) cpu->write_word(pcb, tcb);
}

void psx_scheduler_escape_ring_append(CPUState* cpu, uint32_t site, uint32_t target_tcb, uint32_t target_pc) {
    // The mask works as a modulo because the ring size is a power of two: sequence 256 overwrites
    // entry 0.
    SchedEscapeRecord& r = g_sched_escape_ring[g_sched_escape_seq & (kSchedEscapeRingSize - 1)];
    r = {(uint32_t)g_sched_escape_seq,
         (uint32_t)s_frame_count,
         site,
         psx_sched_current_tcb(cpu),
         target_tcb,
         target_pc,
         cpu->pc,
         cpu->gpr[31],
         cpu->gpr[29]};
    g_sched_escape_seq++;
}

void psx_scheduler_escape(void) {
    // The jump buffer lives on the main fiber; only that fiber may take it.
    psx_threads_route_scheduler_escape();
    longjmp(g_scheduler_jmpbuf, 1);
}

// Returns 0 when a dispatch comes back with no thread to switch to and no recovered address, or
// the escape kind (3 or 4) when an escape ended the run.
int psx_scheduler_run(CPUState* cpu) {
    g_in_scheduler_run = 1;
    g_sched_escape.kind = kSchedEscapeNone;
    // Locals live across the long jump only when volatile; the loop needs none.
    if (setjmp(g_scheduler_jmpbuf) != 0) reset_after_escape();
    for (;;) {
        uint32_t kind = g_sched_escape.kind;
        if (kind == kSchedEscapeRunOver || kind == kSchedEscapeLobby) {
            g_in_scheduler_run = 0;
            return (int)kind;
        }
        // A resume request with address 0 takes the other branch and restores the current TCB.
        if (kind == kSchedEscapeResumeAt && g_sched_escape.resume_pc != 0) {
            uint32_t pc = g_sched_escape.resume_pc;
            // The request is used up before the dispatch. An escape that leaves the record
            // untouched then restores the current TCB and does not come back to this address.
            g_sched_escape.kind = kSchedEscapeNone;
            cpu->pc = pc;
            psx_irq_arm_compiled_resume_pc(pc);
            if (g_sched_restore_edge_check) {
                g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(cpu, pc);
            }
        } else {
            uint32_t tcb = psx_sched_current_tcb(cpu);
            // Without a valid current TCB no context is loaded, and the dispatch goes on from the
            // registers and pc already in cpu.
            if (psx_sched_tcb_valid(cpu, tcb)) {
                uint32_t pc = psx_restore_context_from_tcb(cpu, tcb);
                if (!psx_is_dispatchable(pc))
                    crash_with("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
                cpu->pc = pc;
            }
            g_sched_escape.kind = kSchedEscapeNone;
        }
        psx_dispatch(cpu, cpu->pc);

        uint32_t ret = g_sched_return_tcb;
        // A return TCB equal to the current one is no switch. Otherwise it becomes current, and
        // the next pass, finding neither a resume address nor an end, loads its saved context.
        if (psx_sched_tcb_valid(cpu, ret) && ret != psx_sched_current_tcb(cpu)) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(cpu, ret);
            g_sched_escape.kind = kSchedEscapeThreadSwitch;
            psx_scheduler_escape_ring_append(cpu, 1, ret, 0);
            continue;
        }
        uint32_t pc = 0;
        if (psx_netplay_rb_recover_null_pc(cpu, &pc) && pc != 0) {
            // Control is already in the loop's frame, so the recovered address goes through the
            // record without a long jump.
            g_sched_escape = {kSchedEscapeResumeAt, 0, pc};
            continue;
        }
        g_sched_escape.kind = kSchedEscapeRunOver;
        g_in_scheduler_run = 0;
        return 0;
    }
}

// Needs a running loop, which psx_scheduler_can_resume_at tests: a long jump into a frame that has
// returned is undefined. The loop uses up the edge-check flag once, while the top-level flag stays
// set until psx_scheduler_top_level_resume_clear.
void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) crash_with("savestate restore: non-dispatchable resume PC 0x%08X", pc, 0);
    g_sched_escape = {kSchedEscapeResumeAt, 0, pc};
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_scheduler_escape();
}

int psx_scheduler_can_resume_at(uint32_t pc) {
    return g_in_scheduler_run && psx_hle_scheduler_enabled() && psx_is_dispatchable(pc);
}

void psx_scheduler_rfe_resume(CPUState* cpu, uint32_t pc, uint32_t source_pc) {
    uint32_t pcb = 0, tcb = 0;
    // tcb stays 0 when the pointer cannot be read or is zero. The ring entry is therefore filled
    // by hand below, with site 2, where the append function would read the TCB through cpu.
    if (psx_peek_word(kPcbPointer, &pcb) && pcb) psx_peek_word(pcb & 0x1FFFFFFFu, &tcb);
    psx_publish_note(kPublishRfe, pc, source_pc);
    g_sched_escape = {kSchedEscapeResumeAt, 0, pc};
    SchedEscapeRecord& r = g_sched_escape_ring[g_sched_escape_seq & (kSchedEscapeRingSize - 1)];
    r = {(uint32_t)g_sched_escape_seq,
         (uint32_t)s_frame_count,
         2,
         tcb,
         0,
         pc,
         cpu->pc,
         cpu->gpr[31],
         cpu->gpr[29]};
    g_sched_escape_seq++;
    psx_scheduler_escape();
}

int psx_scheduler_top_level_resume_active(void) {
    return g_sched_top_level_resume;
}
void psx_scheduler_top_level_resume_clear(void) {
    g_sched_top_level_resume = 0;
}

void psx_request_return_to_lobby(void) {
    // The flag is set even when nothing runs, so a caller can poll it later. During a run the
    // function does not return.
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run != 1) return;
    g_sched_escape = {kSchedEscapeLobby, g_sched_escape.target_tcb, 0};
    psx_scheduler_escape();
}

int psx_return_to_lobby_requested(void) {
    return g_return_to_lobby_req;
}
void psx_clear_return_to_lobby(void) {
    g_return_to_lobby_req = 0;
}

int psx_hle_scheduler_enabled(void) {
    // The first answer stays for good, so psx_hle_scheduler_set_default must come before the first
    // query to have an effect.
    if (s_hle_sched_cached == 0 || s_hle_sched_cached == 1) return s_hle_sched_cached;
    const char* v = plat_env_cached("PSX_HLE_SCHEDULER");
    // Any text that does not start with '0' turns the mode on; an empty one counts as unset.
    s_hle_sched_cached = (v && *v) ? (*v != '0') : s_hle_sched_default;
    return s_hle_sched_cached;
}

void psx_hle_scheduler_set_default(int flag) {
    s_hle_sched_default = flag ? 1 : 0;
}

void psx_scheduler_reset_for_tests(void) {
    s_hle_sched_default = 1;
    s_hle_sched_cached = -1;
    g_sched_escape = {0, 0, 0};
    g_in_scheduler_run = 0;
    g_sched_return_tcb = 0;
    g_sched_top_level_resume = 0;
    g_sched_restore_edge_check = 0;
    g_return_to_lobby_req = 0;
    g_psx_dispatch_depth = 0;
}

}  // extern "C"

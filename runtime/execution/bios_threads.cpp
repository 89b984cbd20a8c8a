/*
 * Carries out the guest's thread switch by moving register sets between CPUState and the TCBs in
 * guest RAM. psx_syscall_change_thread picks one of three paths: inside an exception handler the
 * switch ends as a return through the new current TCB, in scheduler mode it saves the old thread
 * and escapes to the scheduler loop, and otherwise it changes host fibers. The fibers share one
 * CPUState, so the fiber path reloads it from a TCB around a switch. s_threads ties TCBs to fibers
 * and holds the flag that hands a scheduler escape over to the main fiber.
 */
#include "runtime/execution/bios_threads.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/plat_env.h"
#include "platform/plat_fiber.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"

namespace {

// Must not be a thread's resume PC: saving or restoring a context with this value stops the
// program.
constexpr uint32_t kSentinel = 0x80000048u;
// Guest address of the word holding the table's base; the word after it holds the size in bytes.
constexpr uint32_t kTcbTable = 0x110;
constexpr uint32_t kTcbTableBytes = 0x114;
constexpr uint32_t kCauseIp2 = 1u << 10;
// Clears bits 2 to 6 of Cause, the exception code; kExcSyscall then puts code 8 there (8 << 2 =
// 0x20).
constexpr uint32_t kSyscallCauseKeep = 0xFFFFFF83u;
constexpr uint32_t kExcSyscall = 0x20;
constexpr uint32_t kRegV0 = 2, kRegK0 = 26, kRegSp = 29, kRegRa = 31;

// Ties one guest TCB to the host fiber that runs it. A slot stays claimed until the test reset,
// even after its thread has ended.
struct HostThread {
    uint32_t tcb;
    plat_fiber* fiber;
    // Where control goes when the guest code of this fiber returns; return_tcb is the thread to
    // load at that point.
    plat_fiber* return_fiber;
    uint32_t return_tcb;
    CPUState* cpu;
    uint32_t used;
    // 0 for the main fiber, which must outlive the guest threads.
    uint32_t deletable;
    // The fiber must not be resumed; fiber_for starts a fresh one when the thread is next switched
    // to.
    uint32_t exited;
};

struct ThreadsState {
    HostThread slots[kHostThreadSlots];
    // Null until the first switch in fiber mode, which also tells the escape routing that there is
    // nothing to route.
    plat_fiber* main_fiber;
    uint32_t sched_escape_pending;  // an escape raised on another fiber, for the main fiber to take
    ChangeThreadStats stats;
    bool first_recorded;
    long stack_kb;  // 0 = not read yet
};

ThreadsState s_threads;

void saturating_inc(uint32_t* v) {
    if (*v != 0xFFFFFFFFu) (*v)++;
}

[[noreturn]] void sentinel_stop(uint32_t tcb, const char* site) {
    char message[160];
    snprintf(message, sizeof(message),
             "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", kSentinel, tcb, site);
    trap_crash(message);
}

// The stack pointer, return address, SR and EPC come from the CPU at the time of the call, so a
// restore entry shows the registers just loaded.
void ring_append(CPUState* cpu, uint8_t op, uint32_t tcb, uint32_t resume) {
    ThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq % kThreadCtxRingSize];
    r = ThreadCtxRecord{(uint32_t)g_thread_ctx_ring_seq,
                        (uint32_t)s_frame_count,
                        op,
                        tcb,
                        resume,
                        cpu->gpr[kRegSp],
                        cpu->gpr[kRegRa],
                        cpu->cop0[kCop0Sr],
                        cpu->cop0[kCop0Epc]};
    g_thread_ctx_ring_seq++;
}

// Undoes the shift made when a context is saved: low bits 0x04 in the TCB become 0x01 again. Bits
// 4 and 5 come out clear.
uint32_t pop_sr(uint32_t s) {
    return (s & ~0x3Fu) | ((s >> 2) & 0xFu);
}

// Loads the CPU from a TCB but leaves cpu->pc alone: the resume address is returned and also put
// in k0, whose own TCB slot is not read.
uint32_t restore_context(CPUState* cpu, uint32_t t, const char* site) {
    for (uint32_t n = 1; n < 32; n++) {
        if (n == kRegK0) continue;
        cpu->gpr[n] = cpu->read_word(t + kTcbRegs + 4 * n);
    }
    cpu->hi = cpu->read_word(t + kTcbHi);
    cpu->lo = cpu->read_word(t + kTcbLo);
    cpu->cop0[kCop0Sr] = pop_sr(cpu->read_word(t + kTcbSr));
    // The saved interrupt line bit may be out of date by now, so it is rebuilt from the interrupt
    // registers as they stand.
    uint32_t cause = cpu->read_word(t + kTcbCause) & ~kCauseIp2;
    if (i_stat & i_mask & kPsxIrqLines) cause |= kCauseIp2;
    cpu->cop0[kCop0Cause] = cause;
    uint32_t resume = cpu->read_word(t + kTcbResumePcOffset);
    cpu->gpr[kRegK0] = resume;
    if (resume == kSentinel) sentinel_stop(t, site);
    ring_append(cpu, 1, t, resume);
    return resume;
}

// The syscall finishes on whatever thread the kernel tables now name: the
// registers come from the current TCB (the kernel's own return path).
int return_via_tcb(CPUState* cpu) {
    uint32_t cur = psx_sched_current_tcb(cpu);
    // With no current TCB this acts as a plain return from exception: the SR pairs move down by
    // two bits, bits 4 and 5 stay, and the guest goes on at EPC. Low bits 0x3C become 0x3F.
    if (!cur) {
        uint32_t sr = cpu->cop0[kCop0Sr];
        cpu->cop0[kCop0Sr] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        cpu->pc = cpu->cop0[kCop0Epc];
        return 1;
    }
    // Unlike restore_context this loads k0 from its slot as well, and it sets cpu->pc itself.
    for (uint32_t n = 1; n < 32; n++) cpu->gpr[n] = cpu->read_word(cur + kTcbRegs + 4 * n);
    cpu->hi = cpu->read_word(cur + kTcbHi);
    cpu->lo = cpu->read_word(cur + kTcbLo);
    cpu->pc = cpu->read_word(cur + kTcbResumePcOffset);
    cpu->cop0[kCop0Sr] = pop_sr(cpu->read_word(cur + kTcbSr));
    // The host frames of the exception handler are left by a long jump, so registers, pc and SR
    // must be complete before it.
    if (psx_get_in_exception()) {
        g_exc_escape_reason = kExcEscapeStateRestore;
        g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
    return 1;
}

void escape_ring_record(CPUState* cpu, uint32_t current, uint32_t target) {
    // The mask stands for a modulo, which holds only while the ring size is a power of two.
    SchedEscapeRecord& r = g_sched_escape_ring[g_sched_escape_seq & (kSchedEscapeRingSize - 1)];
    r = {(uint32_t)g_sched_escape_seq,
         (uint32_t)s_frame_count,
         1,
         current,
         target,
         0,
         cpu->pc,
         cpu->gpr[kRegRa],
         cpu->gpr[kRegSp]};
    g_sched_escape_seq++;
}

// ---- inside a guest exception handler ----

int switch_in_handler(CPUState* cpu, uint32_t p, uint32_t k) {
    ChangeThreadStats& st = s_threads.stats;
    // A switch to the running thread saves nothing; the guest resumes from what its TCB already
    // holds.
    if (k == p) {
        saturating_inc(&st.same_thread);
        return return_via_tcb(cpu);
    }
    // A switch is made only from the outermost exception and with the scheduler on, so in fiber
    // mode a request made in a handler is counted as not taken and the current thread goes on.
    if (!(psx_sched_tcb_valid(cpu, p) && psx_sched_tcb_valid(cpu, k) && psx_hle_scheduler_enabled() &&
          psx_exception_nest_depth() == 1)) {
        saturating_inc(&st.not_taken);
        return return_via_tcb(cpu);
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    if (!s_threads.first_recorded) {
        s_threads.first_recorded = true;
        st.first_epc = cpu->cop0[kCop0Epc];
        st.first_target = k;
        st.first_frame = (uint32_t)s_frame_count;
    }
    saturating_inc(&st.switches);
    // The old thread resumes behind the SYSCALL: with pc 0x80010000 it gets 0x80010004.
    psx_save_context_to_tcb(cpu, p, cpu->pc + 4);
    // These two writes replace the Cause and v0 that the save has just stored, so they must come
    // after it. The old thread finds 1 in v0 when it runs again.
    cpu->write_word(p + kTcbCause, (cpu->cop0[kCop0Cause] & kSyscallCauseKeep) | kExcSyscall);
    cpu->write_word(p + kTcbRegs + 4 * kRegV0, 1);
    // return_via_tcb loads whichever TCB is current, so the pointer has to change first.
    psx_sched_set_current_tcb(cpu, k);
    psx_note_changethread_in_handler_switch();
    return return_via_tcb(cpu);
}

// ---- scheduler mode ----

int switch_by_scheduler(CPUState* cpu, uint32_t p, uint32_t k) {
    if (!psx_sched_tcb_valid(cpu, p) || !psx_sched_tcb_valid(cpu, k)) return return_via_tcb(cpu);
    // Return 0 lets the caller go on behind the SYSCALL with no state changed.
    if (k == p) {
        cpu->pc = 0;
        return 0;
    }
    if (cpu->read_word(k + kTcbStatus) != kTcbStatusInUse) return return_via_tcb(cpu);
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    // The resume address is ra here, not pc + 4, so the thread comes back in the caller of the
    // code that made the SYSCALL. A TCB with any other status is left unwritten.
    uint32_t status = cpu->read_word(p + kTcbStatus);
    if (status == kTcbStatusInUse || status == kTcbStatusFree)
        psx_save_context_to_tcb(cpu, p, cpu->gpr[kRegRa]);
    // psx_scheduler_escape does not come back, so the current TCB, the escape request and the
    // return TCB must be set before it.
    psx_sched_set_current_tcb(cpu, k);
    g_sched_escape = {kSchedEscapeThreadSwitch, k, 0};
    g_sched_return_tcb = p;
    escape_ring_record(cpu, p, k);
    if (parity_trace_is_armed())
        parity_trace_record(3, cpu->pc, cpu->gpr[kRegRa], cpu->gpr[kRegSp], k, traps_parity_rw, cpu);
    psx_scheduler_escape();
}

// ---- host-fiber mode ----

HostThread* find_slot(uint32_t tcb) {
    for (HostThread& s : s_threads.slots)
        if (s.used && s.tcb == tcb) return &s;
    return nullptr;
}

HostThread* slot_of_fiber(plat_fiber* f) {
    for (HostThread& s : s_threads.slots)
        if (s.used && s.fiber == f) return &s;
    return nullptr;
}

// Gives out a zeroed slot whose tcb the caller has to fill in. Running out of slots is fatal,
// because slots are not given back as threads end.
HostThread* claim_slot() {
    for (HostThread& s : s_threads.slots) {
        if (s.used) continue;
        s = HostThread{};
        s.used = 1;
        return &s;
    }
    trap_crash("BIOS thread fiber table full");
}

// Control came back to this fiber: an escape another fiber started may be
// waiting for it.
void take_pending_escapes() {
    plat_fiber* cur = plat_fiber_current();
    // The flag is cleared before the escape, since nothing after that call would run.
    if (s_threads.sched_escape_pending && cur == s_threads.main_fiber) {
        s_threads.sched_escape_pending = 0;
        psx_scheduler_escape();
    }
}

void take_pending_exception_escape() {
    // A long jump is valid only on the stack that made the jump buffer, so any fiber but the owner
    // leaves the request pending.
    if (!g_pending_exception_longjmp || plat_fiber_current() != g_exception_owner_fiber) return;
    int code = (int)g_pending_exception_longjmp;
    g_pending_exception_longjmp = 0;
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, code);
}

plat_fiber* fiber_for(HostThread* k, uint32_t tcb, CPUState* cpu) {
    // A suspended fiber is reused and carries on inside its own earlier plat_fiber_switch.
    if (k && k->fiber && !k->exited) return k->fiber;
    plat_fiber* cur = plat_fiber_current();
    // A fiber cannot delete the stack it is running on, and the main fiber is not deletable.
    if (k && k->fiber && k->exited && k->deletable && k->fiber != cur) {
        plat_fiber_delete(k->fiber);
        k->fiber = nullptr;
    }
    if (!k) k = claim_slot();
    k->tcb = tcb;
    k->cpu = cpu;
    k->return_fiber = nullptr;
    k->return_tcb = 0;
    k->deletable = 1;
    k->exited = 0;
    // The fiber keeps the slot pointer as its argument; it stays valid because slots is a fixed
    // array.
    k->fiber = psx_fiber_create(psx_fiber_stack_bytes(), psx_thread_fiber_entry, k);
    if (!k->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
    return k->fiber;
}

int switch_by_fibers(CPUState* cpu, uint32_t p, uint32_t k) {
    ds_note_thread_switch();
    if (!psx_sched_tcb_valid(cpu, p) || !psx_sched_tcb_valid(cpu, k)) return return_via_tcb(cpu);
    if (k == p) {
        cpu->pc = 0;
        return 0;
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    // The host thread has to be a fiber itself before it can switch to one.
    if (!s_threads.main_fiber) {
        s_threads.main_fiber = psx_fiber_convert_thread();
        if (!s_threads.main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    plat_fiber* cur = plat_fiber_current();
    // Records which fiber the old thread is suspended on, while its return link from an earlier
    // switch is kept.
    HostThread* ps = find_slot(p);
    if (!ps) ps = claim_slot();
    *ps = HostThread{p, cur, ps->return_fiber, ps->return_tcb, cpu, 1, cur != s_threads.main_fiber ? 1u : 0u,
                     0};

    uint32_t status = cpu->read_word(p + kTcbStatus);
    // Taken before the switch, since other threads may change the status before control returns
    // here.
    bool p_live = status == kTcbStatusInUse;
    if (status == kTcbStatusInUse || status == kTcbStatusFree)
        psx_save_context_to_tcb(cpu, p, cpu->gpr[kRegRa]);
    // A thread that has freed its own TCB must not continue on this fiber if the TCB is used
    // again.
    if (status == kTcbStatusFree) ps->exited = 1;

    HostThread* ks = find_slot(k);
    if (cpu->read_word(k + kTcbStatus) != kTcbStatusInUse) return return_via_tcb(cpu);
    plat_fiber* to = fiber_for(ks, k, cpu);
    // Looked up again because fiber_for may have claimed the slot only now, which leaves the
    // earlier pointer null.
    ks = find_slot(k);
    ks->return_fiber = cur;
    ks->return_tcb = p;
    psx_sched_set_current_tcb(cpu, k);
    psx_restore_context_from_tcb(cpu, k);
    plat_fiber_switch(to);

    // Reached when another fiber switches back. A waiting scheduler escape goes first, as it
    // abandons this frame.
    take_pending_escapes();
    // CPUState still holds another thread's registers, so this thread's are loaded again, before
    // any exception jump that would carry them along.
    if (p_live && psx_sched_tcb_valid(cpu, p)) {
        psx_sched_set_current_tcb(cpu, p);
        psx_restore_context_from_tcb(cpu, p);
    }
    take_pending_exception_escape();
    cpu->pc = 0;
    return 0;
}

uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// An address below the base wraps to a huge offset and fails the size test. With base 0xA000E000,
// 0xA000E0C0 is the second 192-byte entry, while 0xA000E0C4 is refused for its remainder of 4.
bool tcb_in_table(uint32_t tcb, uint32_t base, uint32_t size) {
    uint32_t off = tcb - base;
    return base != 0 && size != 0 && off < size && off % kTcbBytes == 0;
}

// The section is one little-endian TCB address followed by three words that must be zero.
bool section_shape_ok(const uint8_t* buffer, uint32_t size) {
    return buffer && size == kSchedulerSnapshotBytes && le32(buffer + 4) == 0 && le32(buffer + 8) == 0 &&
           le32(buffer + 12) == 0;
}

}  // namespace

extern "C" {

ThreadCtxRecord g_thread_ctx_ring[kThreadCtxRingSize];
uint64_t g_thread_ctx_ring_seq = 0;

// The sentinel test comes first, so a bad resume address never reaches guest RAM. The slot of k0
// keeps its old content.
void psx_save_context_to_tcb(CPUState* cpu, uint32_t t, uint32_t resume) {
    if (resume == kSentinel) sentinel_stop(t, "save_context_to_tcb");
    for (uint32_t n = 1; n < 32; n++) {
        if (n == kRegK0) continue;
        cpu->write_word(t + kTcbRegs + 4 * n, cpu->gpr[n]);
    }
    uint32_t sr = cpu->cop0[kCop0Sr];
    cpu->write_word(t + kTcbResumePcOffset, resume);
    cpu->write_word(t + kTcbHi, cpu->hi);
    cpu->write_word(t + kTcbLo, cpu->lo);
    // Pushes the SR pairs up by two bits, as exception entry does, so that pop_sr gives them back:
    // 0x40000401 is stored as 0x40000404.
    cpu->write_word(t + kTcbSr, ((sr << 2) & 0x3Cu) | (sr & ~0x3Fu));
    cpu->write_word(t + kTcbCause, cpu->cop0[kCop0Cause]);
    ring_append(cpu, 0, t, resume);
}

uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t t) {
    return restore_context(cpu, t, "restore_context_from_tcb");
}

void psx_sched_save_context(CPUState* cpu, uint32_t t, uint32_t resume) {
    psx_save_context_to_tcb(cpu, t, resume);
}

int psx_syscall_change_thread(CPUState* cpu) {
    uint32_t p = psx_sched_current_tcb(cpu);
    uint32_t k = cpu->gpr[5];
    // Tested before the mode, because a switch inside a handler must end as a return from the
    // exception.
    if (psx_get_in_exception()) return switch_in_handler(cpu, p, k);
    if (psx_hle_scheduler_enabled()) return switch_by_scheduler(cpu, p, k);
    return switch_by_fibers(cpu, p, k);
}

void psx_thread_fiber_entry(void* arg) {
    HostThread* slot = static_cast<HostThread*>(arg);
    CPUState* cpu = slot->cpu;
    psx_sched_set_current_tcb(cpu, slot->tcb);
    uint32_t pc = restore_context(cpu, slot->tcb, "thread_fiber_entry dispatch");
    if (pc) psx_dispatch(cpu, pc);
    // Set once the guest code has returned; the fiber then hands control to the one that last
    // switched to it.
    slot->exited = 1;
    if (slot->return_fiber) {
        if (psx_sched_tcb_valid(cpu, slot->return_tcb)) {
            psx_sched_set_current_tcb(cpu, slot->return_tcb);
            psx_restore_context_from_tcb(cpu, slot->return_tcb);
        }
        plat_fiber_switch(slot->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

plat_fiber* psx_fiber_convert_thread(void) {
    if (plat_fiber* cur = plat_fiber_current()) return cur;  // already a fiber
    return plat_fiber_convert_thread();
}
plat_fiber* psx_fiber_current(void) {
    return plat_fiber_current();
}

// Returns null on failure; the error text is dropped.
plat_fiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* parameter) {
    std::string err;
    return plat_fiber_create(stack_bytes, entry, parameter, &err);
}

void psx_fiber_switch(plat_fiber* fiber) {
    plat_fiber_switch(fiber);
}

void psx_fiber_destroy(plat_fiber* fiber) {
    if (fiber) plat_fiber_delete(fiber);
}

size_t psx_fiber_stack_bytes(void) {
    if (s_threads.stack_kb == 0) {
        const char* v = plat_env_cached("PSX_FIBER_STACK_KB");
        // An unset or empty variable gives the default, while text without a number parses as 0
        // and is raised to the minimum: "100" gives 256 KB, or 262144 bytes. The stored value is
        // thus never 0, the mark for not read.
        long kb = (v && *v) ? strtol(v, nullptr, 10) : (long)kFiberStackKbDefault;
        s_threads.stack_kb = kb < (long)kFiberStackKbMin ? (long)kFiberStackKbMin : kb;
    }
    return (size_t)s_threads.stack_kb * 1024;
}

void psx_threads_route_scheduler_escape(void) {
    plat_fiber* cur = plat_fiber_current();
    if (!s_threads.main_fiber || cur == s_threads.main_fiber) return;
    // The abandoned fiber is never resumed: a later switch to its thread
    // starts a fresh fiber from the TCB.
    if (HostThread* s = slot_of_fiber(cur)) s->exited = 1;
    // Set before the switch, because the main fiber tests it as soon as it wakes in
    // switch_by_fibers.
    s_threads.sched_escape_pending = 1;
    plat_fiber_switch(s_threads.main_fiber);
    trap_crash("scheduler escape handed to the main fiber came back");
}

void psx_scheduler_snapshot_write(uint8_t* buffer, uint32_t size) {
    if (!buffer || size != kSchedulerSnapshotBytes) return;
    memset(buffer, 0, kSchedulerSnapshotBytes);
    for (int i = 0; i < 4; i++) buffer[i] = (uint8_t)(g_sched_return_tcb >> (8 * i));
}

// Checks the TCB against the table described in the saved RAM image, not in the running guest. 0
// means no return thread and is accepted.
int psx_scheduler_snapshot_validate(const uint8_t* buffer, uint32_t size, const uint8_t* ram_image) {
    if (!ram_image || !section_shape_ok(buffer, size)) return 0;
    uint32_t tcb = le32(buffer);
    return tcb == 0 || tcb_in_table(tcb, le32(ram_image + kTcbTable), le32(ram_image + kTcbTableBytes));
}

int psx_scheduler_snapshot_read(const uint8_t* buffer, uint32_t size, CPUState* cpu) {
    if (!cpu || !section_shape_ok(buffer, size)) return 0;
    uint32_t tcb = le32(buffer);
    // Uses the table in live guest RAM, so the RAM belonging to the snapshot must be in place
    // before this call. A refusal changes nothing.
    if (tcb != 0 && !tcb_in_table(tcb, cpu->read_word(kTcbTable), cpu->read_word(kTcbTableBytes))) return 0;
    g_sched_return_tcb = tcb;
    // An escape or resume left from before the load would act on the wrong thread.
    g_sched_escape = {kSchedEscapeNone, 0, 0};
    g_sched_top_level_resume = 0;
    return 1;
}

void psx_changethread_in_handler_stats(ChangeThreadStats* out) {
    if (out) *out = s_threads.stats;
}

const char* psx_thread_scheduler_name(void) {
    return psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)";
}

void bios_threads_reset_for_tests(void) {
    plat_fiber* cur = plat_fiber_current();
    // Deleting has to come before the table is cleared, which drops the fiber pointers.
    for (HostThread& s : s_threads.slots)
        if (s.fiber && s.deletable && s.fiber != cur) plat_fiber_delete(s.fiber);
    plat_fiber* main_fiber = s_threads.main_fiber;
    s_threads = ThreadsState{};
    s_threads.main_fiber = main_fiber;  // the thread stays converted
    memset(g_thread_ctx_ring, 0, sizeof(g_thread_ctx_ring));
    g_thread_ctx_ring_seq = 0;
}

uint32_t bios_threads_slots_used(void) {
    uint32_t n = 0;
    for (const HostThread& s : s_threads.slots) n += s.used;
    return n;
}

}  // extern "C"

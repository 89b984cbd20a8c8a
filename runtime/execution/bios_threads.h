// BIOS threads: the guest kernel keeps its threads in 192-byte thread control
// blocks (TCBs) in guest RAM and switches with SYSCALL function 3. The old
// thread's host frames must not stay under the new thread, so a switch either
// unwinds to the scheduler loop, which restores the new thread from its TCB
// (scheduler mode, the default), or gives every guest thread its own host
// fiber (PSX_HLE_SCHEDULER=0).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct plat_fiber;

enum {
    kTcbStatus = 0x00,
    kTcbRegs = 0x08,  // + 4n for register n
    kTcbResumePcOffset = 0x88,
    kTcbHi = 0x8C,
    kTcbLo = 0x90,
    kTcbSr = 0x94,
    kTcbCause = 0x98,
    kTcbStatusInUse = 0x4000,
    kTcbStatusFree = 0x1000,
    kHostThreadSlots = 32,
    kThreadCtxRingSize = 256,
    kSchedulerSnapshotBytes = 16,
    kFiberStackKbDefault = 1024,
    kFiberStackKbMin = 256,
};

typedef struct ThreadCtxRecord {
    uint32_t seq;
    uint32_t frame;
    uint8_t op;  // 0 save, 1 restore
    uint32_t tcb;
    uint32_t resume_pc;
    uint32_t sp;
    uint32_t ra;
    uint32_t sr;
    uint32_t epc;
} ThreadCtxRecord;

// Order of the switch statistics copied by psx_changethread_in_handler_stats.
typedef struct ChangeThreadStats {
    uint32_t switches;
    uint32_t same_thread;
    uint32_t not_taken;
    uint32_t first_epc;
    uint32_t first_target;
    uint32_t first_frame;
} ChangeThreadStats;

extern ThreadCtxRecord g_thread_ctx_ring[kThreadCtxRingSize];
extern uint64_t g_thread_ctx_ring_seq;

void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb);
void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);

// SYSCALL function 3 (a1 = target TCB): 0 = continue after the SYSCALL,
// 1 = the CPU pc says where the guest continues.
int psx_syscall_change_thread(CPUState* cpu);

[[noreturn]] void psx_thread_fiber_entry(void* slot);
struct plat_fiber* psx_fiber_convert_thread(void);
struct plat_fiber* psx_fiber_current(void);
struct plat_fiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* parameter);
void psx_fiber_switch(struct plat_fiber* fiber);
void psx_fiber_destroy(struct plat_fiber* fiber);
// PSX_FIBER_STACK_KB in bytes (read once).
size_t psx_fiber_stack_bytes(void);
// Called before every long jump to the scheduler loop: its jump buffer lives
// on the main fiber, so an escape raised on a guest-thread fiber first moves
// to the main fiber, which then takes the jump. Returns on the main fiber.
void psx_threads_route_scheduler_escape(void);

void psx_scheduler_snapshot_write(uint8_t* buffer, uint32_t size);
int psx_scheduler_snapshot_validate(const uint8_t* buffer, uint32_t size, const uint8_t* ram_image);
int psx_scheduler_snapshot_read(const uint8_t* buffer, uint32_t size, CPUState* cpu);
void psx_changethread_in_handler_stats(ChangeThreadStats* out);
// "HLE (deterministic TCB)" in scheduler mode, "LLE (host fibers)" otherwise:
// the name the start-up line prints.
const char* psx_thread_scheduler_name(void);

// Test support: forget statistics, the ring and the slot table (fibers are
// deleted unless one of them is running).
void bios_threads_reset_for_tests(void);
// Slots in use (diagnostics and tests).
uint32_t bios_threads_slots_used(void);

#ifdef __cplusplus
}
#endif

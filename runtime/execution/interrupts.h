// Interrupt checks and exception delivery. Guest code cannot be stopped at an
// arbitrary instruction, so interrupts are taken only where native code, the
// interpreter or the dispatcher call the check. A delivery performs the
// R3000A exception entry and runs the guest's handler to completion nested
// inside the check; the handler's return comes back as a long jump (an
// escape) to the innermost delivering check. The check is also the
// heartbeat of the host services that need a guest-consistent point.
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct plat_fiber;

enum {
    kIrqSentinelEpc = 0x80000048u,
    kIrqMaintenancePeriod = 16384,
    kIrqCooldownUnacked = 0x2000,
    kIrqCooldownAcked = 128,
    kExcEscapeNone = 0,
    kExcEscapeRfe = 1,
    kExcEscapeStateRestore = 2,
    kExcEscapeSentinel = 3,
    kIrqRefusalNone = 0,
    kIrqRefusalDelivered = 0x100,
    kIrqRefusalReentry = 0x201,
    kIrqRefusalCooldown = 0x202,
    kIrqRefusalIecClear = 0x203,
    kIrqRefusalMasked = 0x204,
    kThreadEventSwitchInHandler = 0x1E,
    kThreadEventDeferred = 0x1F,
    kThreadEventDeferredTaken = 0x20,
    kThreadEventDeferredDropped = 0x21,
};

// Delay-slot resume context, live while slot_pc is non-zero.
typedef struct SourceIrqSlot {
    uint32_t slot_pc;
    uint32_t target;
    uint32_t cause_bits;
} SourceIrqSlot;

extern SourceIrqSlot source_irq_slot;
extern uint32_t g_exception_real_epc;
extern uint32_t g_exc_escape_reason;
extern uint32_t g_rfe_escape_pending;
extern struct plat_fiber* g_exception_owner_fiber;
extern uint32_t g_pending_exception_longjmp;
extern jmp_buf exception_jmpbuf;
extern uint64_t g_exc_setjmp_epoch;
extern uint64_t g_exc_call_bail_anomalies;

void psx_check_interrupts(CPUState* cpu);
// The check's most frequent outcome taken in one short step: nothing raised
// or requested, no exception, deferred switch, netplay, idle detector or host
// poll due. Answers 1 having done what psx_check_interrupts does then;
// answers 0 having done nothing that psx_check_interrupts would not repeat
// unchanged, and the caller then makes the full check.
int psx_check_interrupts_quiet(CPUState* cpu);
// The check of an interpreted run at pc (site: where in the run, published
// in g_cosim_dirty_pump_site meanwhile, with pc as the safe resume PC): the
// quiet exit, else the full check. Answers 1 when it took the quiet exit
// and no device was serviced meanwhile (nothing but its own bookkeeping ran,
// so whatever only a call out could change stands), else 0.
int psx_check_interrupts_run(CPUState* cpu, uint32_t pc, int site);
// The same at a pump of the run, unless this cycle was already checked at pc
// (answering 1); cpu->pc is set to pc when it checks. It answers 2 for the
// quiet exit without a device service: no deferred switch is pending then.
int psx_check_interrupts_pump(CPUState* cpu, uint32_t pc, int site);
void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);
// The host polls of a check that native code settled (nothing to deliver),
// resuming at pc: run when they are due (every kIrqMaintenancePeriod checks,
// counted over every engine) or a save-state request waits.
void psx_check_interrupts_maintenance_at(CPUState* cpu, uint32_t pc);
// From the device service: when the host polls are due, or a save-state
// request waits, every check (native ones too, through the check gate)
// reaches the full check until they have run.
void interrupts_maintenance_tick(void);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_check_interrupts_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t target, int taken,
                                    uint32_t slot_insn);
int psx_interrupt_delivery_needed(CPUState* cpu);
int psx_irq_opcode_eligible(uint32_t pc);
int psx_interrupt_cooldown_active(void);
uint64_t psx_interrupt_cooldown_deadline(void);
int psx_defer_switch_pending(void);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
void psx_note_changethread_in_handler_switch(void);

int psx_get_in_exception(void);
int32_t psx_exception_nest_depth(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_interrupt_last_refusal(void);
uint64_t psx_irq_delivery_count(void);
uint32_t psx_irq_pending_enabled(void);

int psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);
[[noreturn]] void psx_exception_longjmp(void);
int psx_restore_state_escape(void);
[[noreturn]] void deferred_exception_longjmp(int code);

void interrupts_resync_after_restore(void);
void interrupts_delivery_reset_for_init(void);

#ifdef __cplusplus
}
#endif

// The host frame in which the guest runs. Anything that must abandon the
// native or interpreted call chain records an escape and long-jumps here; no
// frame between the jump buffer and an escape may own a C++ object with a
// non-trivial destructor, because the long jump skips it.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kSchedEscapeNone = 0,
    kSchedEscapeThreadSwitch = 1,
    kSchedEscapeResumeAt = 2,
    kSchedEscapeRunOver = 3,
    kSchedEscapeLobby = 4,
    kSchedEscapeRingSize = 256,
    kTcbBytes = 0xC0,
    kExceptionReturnSentinel = 0x80000048u,
};

typedef struct SchedEscape {
    uint32_t kind;
    uint32_t target_tcb;
    uint32_t resume_pc;
} SchedEscape;

typedef struct SchedEscapeRecord {
    uint32_t seq, frame, site, current_tcb, target_tcb, target_pc, pc, ra, sp;
} SchedEscapeRecord;

extern SchedEscape g_sched_escape;
extern int g_in_scheduler_run;
extern uint32_t g_sched_return_tcb;
extern int g_sched_top_level_resume;
extern int g_sched_restore_edge_check;
extern int g_return_to_lobby_req;
extern SchedEscapeRecord g_sched_escape_ring[kSchedEscapeRingSize];
extern uint64_t g_sched_escape_seq;

int psx_scheduler_run(CPUState* cpu);
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_can_resume_at(uint32_t pc);
[[noreturn]] void psx_scheduler_rfe_resume(CPUState* cpu, uint32_t pc, uint32_t source_pc);
[[noreturn]] void psx_scheduler_escape(void);  // long jump with the escape record as set
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
int psx_hle_scheduler_enabled(void);
void psx_hle_scheduler_set_default(int flag);
int psx_is_dispatchable(uint32_t pc);
// Current TCB by the kernel tables (0 when none), and the TCB test.
uint32_t psx_sched_current_tcb(CPUState* cpu);
int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb);
void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb);
void psx_scheduler_escape_ring_append(CPUState* cpu, uint32_t site, uint32_t target_tcb, uint32_t target_pc);
// Test support: forget the cached mode decision and the escape record.
void psx_scheduler_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

// The saved-register trace of the debug server: a ring of snapshots of a
// guest thread's registers, stack words and task fields, read by a dump and
// a search command. Nothing adds records, so both answer empty forms.
#pragma once

#include <stdint.h>

extern "C" {

inline constexpr uint32_t kSregTraceRing = 262144;

struct SavedRegRecord {
    uint64_t seq;
    uint32_t tcb, func, ra, sp, s0, s1, s2, s3, s4, s5, s6, s7, prev_s0, prev_s1, prev_s2, prev_s3, a0, a1,
        a2, a3;
    uint32_t stk10, stk14, stk18, stk1c, stk20, stk28, stk40, task_ptr, task_state, task_mode, task_submode,
        frame;
    uint8_t reason;
};

void handle_sreg_trace_stats(int id, const char* line);
void handle_sreg_trace_clear(int id, const char* line);
void handle_sreg_trace_dump(int id, const char* line);
void handle_sreg_trace_find(int id, const char* line);

}  // extern "C"

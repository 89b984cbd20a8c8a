// Guest thread and restore traces of the debug server: the thread-event
// ring and the restore-event ring (both fed by hooks that record nothing),
// the commands reading them and the execution's context ring, and their
// freeze-dump exporters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CPUState;

extern "C" {

inline constexpr uint32_t kThreadTraceRing = 65536;
inline constexpr uint32_t kRestoreTraceRing = 65536;

struct ThreadTraceRecord {
    uint64_t seq;
    uint32_t kind, current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func,
        store_pc;
    uint32_t ra, sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc;
    uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3, saved_sp,
        saved_ra, saved_pc, saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode, istat, imask, frame;
    uint8_t in_exc;
};

struct RestoreTraceRecord {
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq;
    uint32_t ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc, istat, imask, frame;
    uint8_t in_exc;
};

const char* thread_kind_name(uint32_t kind);
size_t append_thread_entry(char* buf, size_t pos, size_t size, const ThreadTraceRecord* r, int first);

void debug_server_log_restore_event(int kind, uint32_t target, int jmp);
void debug_server_log_thread_event(int kind, CPUState* cpu, uint32_t first_tcb, uint32_t second_tcb,
                                   uint32_t pc);
void debug_server_freeze_dump_thread_trace_json(FILE* file, unsigned count);
void debug_server_freeze_dump_restore_trace_json(FILE* file, unsigned count);

void handle_thread_trace(int id, const char* line);
void handle_thread_trace_clear(int id, const char* line);
void handle_thread_ctx_ring(int id, const char* line);
void handle_restore_trace(int id, const char* line);
void handle_restore_trace_window(int id, const char* line);
void handle_restore_trace_clear(int id, const char* line);

}  // extern "C"

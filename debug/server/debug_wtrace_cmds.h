// The guest write traces of the debug server: the window ring (writes into
// the armed ranges, with a register snapshot), the linear boot ring, the
// all-writes ring and the transition ring, the commands that arm ranges and
// read the rings, and two freeze-dump exporters. Nothing records into the
// rings (the write-check hook does nothing), so readers give empty forms.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

inline constexpr uint32_t kWtraceRing = 262144;
inline constexpr uint32_t kWtraceBootRing = 262144;
inline constexpr uint32_t kWtraceAllRing = 4194304;
inline constexpr uint32_t kWtraceTransRing = 1048576;

struct WriteTraceRecord {
    uint64_t seq;
    uint32_t addr, old, value, ra, func, pc, cpu_pc, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4,
        s5;
    uint32_t frame;
    uint8_t w;
    int8_t dma_ch;
};

struct WriteAllRecord {
    uint64_t seq;
    uint32_t addr, value, pc, ra, frame;
    uint8_t w;
};

struct WriteTransRecord {
    uint64_t seq;
    uint32_t addr, old, value, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t w;
};

void debug_server_trace_write_check(void);
// Allocates the four rings zeroed (kept when they exist), counters 0; a ring
// whose allocation fails stays absent.
void wtrace_setup(void);
void debug_server_freeze_dump_wtrace_all_json(FILE* f, unsigned max);
void debug_server_freeze_dump_wtrace_json(FILE* f, unsigned max);

void handle_wtrace_arm(int id, const char* line);
void handle_wtrace_range(int id, const char* line);
void handle_wtrace_disarm(int id, const char* line);
void handle_wtrace_disarm_all(int id, const char* line);
void handle_wtrace_ranges(int id, const char* line);
void handle_wtrace_reset(int id, const char* line);
void handle_wtrace_stats(int id, const char* line);
void handle_wtrace_dump(int id, const char* line);
void handle_wtrace_boot_stats(int id, const char* line);
void handle_wtrace_boot_reset(int id, const char* line);
void handle_wtrace_boot_dump(int id, const char* line);
void handle_wtrace_boot_summary(int id, const char* line);
void handle_wtrace_all_stats(int id, const char* line);
void handle_wtrace_all_reset(int id, const char* line);
void handle_wtrace_all_dump(int id, const char* line);
void handle_wtrace_trans_stats(int id, const char* line);
void handle_wtrace_trans_reset(int id, const char* line);
void handle_wtrace_trans_dump(int id, const char* line);

}  // extern "C"

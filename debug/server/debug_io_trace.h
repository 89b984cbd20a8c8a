// The I/O register traces of the debug server: the MMIO write trace and the
// read trace (loads inside up to eight address ranges). The machine's I/O
// paths call the two hooks, which record nothing, so the rings exist from the
// server's start-up and can be armed, cleared, counted and dumped empty.
#pragma once

#include <stdint.h>

extern "C" {

inline constexpr uint32_t kIoTraceRing = 262144;

struct IoTraceRecord {
    uint64_t seq;
    uint32_t addr, value, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t width;
};

void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint32_t width);
// Allocates both rings zeroed (kept when they exist) with empty counters.
void io_trace_setup(void);

void handle_rtrace_arm(int id, const char* line);
void handle_rtrace_ranges(int id, const char* line);
void handle_rtrace_stats(int id, const char* line);
void handle_rtrace_clear(int id, const char* line);
void handle_mmio_clear(int id, const char* line);
void handle_rtrace_dump(int id, const char* line);
void handle_mmio_dump(int id, const char* line);

}  // extern "C"

// Dispatch diagnostics of the debug server: the ring of dispatch targets the
// runtime could neither run natively nor interpret (with a table of distinct
// targets), and the commands that read it and the dispatch tail.
#pragma once

#include <stdint.h>

extern "C" {

// One unresolved dispatch, as recorded.
struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
};

inline constexpr uint32_t kUnknownDispatchRing = 65536;
inline constexpr uint32_t kUnknownDispatchUnique = 1024;

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t crash_trace_unknown_seq_get(void);
// Copies the record at `index` (a sequence number, taken modulo the ring).
UnknownDispatchRecord* crash_trace_unknown_get(UnknownDispatchRecord* out, uint64_t index);

void debug_server_trace_dispatch(void);

// The dispatch tail as the fatal reports read it: dispatches recorded, and
// the target of dispatch `index` (a sequence number, taken modulo the ring).
uint64_t crash_trace_dispatch_count(void);
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);

void handle_unknown_dispatch_log(int id, const char* line);
void handle_dispatch_stats(int id, const char* line);
void handle_segment_misses(int id, const char* line);
void handle_dispatch_check(int id, const char* line);
void handle_dispatch_tail(int id, const char* line);

}  // extern "C"

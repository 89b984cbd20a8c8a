// Function-entry and function-exit rings of the debug server, their counters
// and address filter, and the commands that read them. The rings are
// allocated when the server starts listening.
#pragma once

#include <stdint.h>
#include <stdio.h>

extern "C" {

inline constexpr uint32_t kFnRingCapacity = 262144;

struct FnEntryRecord {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
};

struct FnExitRecord {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
};

// Guest registers ra and sp of the CPU record the server was given (0 while
// there is none).
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

// The function-entry ring (null until the server allocated it) and its
// sequence count.
const FnEntryRecord* debug_fn_entry_ring(uint64_t* total);

// Freeze-dump exporter: the newest `count` entry records still held, "[]"
// while the ring does not exist or is empty.
void debug_server_freeze_dump_fn_entry_json(FILE* file, unsigned count);

// Stores the function being entered for the samplers.
void debug_server_log_call_entry_fn(uint32_t func);

void handle_fn_stats(int id, const char* line);
void handle_fn_filter(int id, const char* line);
void handle_fn_disable(int id, const char* line);
void handle_fn_clear(int id, const char* line);
void handle_fn_entry_dump(int id, const char* line);
void handle_fn_exit_dump(int id, const char* line);
void handle_fn_entry_tail(int id, const char* line);

}  // extern "C"

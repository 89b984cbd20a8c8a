// State shared by the load/store trace's protocol and its lockstep half.
#pragma once

#include <stdint.h>

#include "runtime/execution/trace/ls_shadow.h"

namespace ls_trace {

struct Entry {
    uint8_t is_write;
    uint8_t size;
    uint32_t address;
    uint32_t value;
};

// The first replay mismatch: the replaying run's value first, then the
// recorded one (addresses for the address kinds).
struct Mismatch {
    int found;
    int kind;
    uint32_t pc;
    uint32_t address;
    uint32_t expected;
    uint32_t actual;
};

struct Trace {
    Entry entries[kLsTraceEntries];
    int count;
    int index;
    int overflow;
    Mismatch mismatch;
    uint32_t cur_pc;  // instruction being replayed by the lockstep, 0 otherwise
    uint32_t replay_done;
    int shadow_owner;  // 0 none, 1 recording, 2 replaying
    int unreplayable;
    int shadow_saw_exception;
};

extern Trace g_trace;

// Clears entries, index, overflow, mismatch and exhaustion.
void trace_reset();
void replay_reset();
// Sets g_ls_replay_active and the dispatch watch's replay bit: the only
// writer of the flag.
void set_replay_active(uint32_t on);
// Lockstep state that the shadow protocol must see (refusals) and reset.
bool func_check_armed();
bool block_recording_waits();
void note_func_exception();
void lockstep_reset();

}  // namespace ls_trace

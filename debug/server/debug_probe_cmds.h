// Probes, cycle watches and call focus of the debug server: the probe
// trace, armed PC probes with samples, the cycle watch (one address, or the
// cycles between two), the call-focus ring, readers of the dispatch tail and
// the stack-domain ring, and the one-shot freeze check.
#pragma once

#include <stdint.h>

extern "C" {

inline constexpr int kPcProbeSlots = 16;
inline constexpr uint32_t kCallFocusRing = 1048576;

struct FnEntryRecord;

// Histogram of the functions entered last: 16 slots busiest first, the
// smallest and largest function and the records looked at.
struct FuncHistogram {
    struct Slot {
        uint32_t func, count;
    } slots[16];
    int used;
    uint32_t min, max, total;
};
// Over the newest `window` records of a function-entry ring holding `end`
// records (null or empty: nothing counted). A newcomer to a full table
// replaces the least-counted slot (the lowest on ties) only when that count
// is at most 1.
FuncHistogram debug_recent_functions(const FnEntryRecord* ring, uint64_t end, int window);

// Adds the PCs of a list (commas, blanks, tabs, newlines; C numbers, masked
// to 29 bits) to the free probe slots; zero and duplicates are skipped.
void pc_probe_parse_list(const char* text);
// The cycle-watch step for one dispatch of guest address `addr`.
void cyc_watch_step(uint32_t addr);
// Allocates the call-focus ring zeroed (kept when it exists), count 0.
void call_focus_setup(void);

void handle_probe_trace(int id, const char* line);
void handle_probe_clear(int id, const char* line);
void handle_pc_probe_arm(int id, const char* line);
void handle_pc_probe_dump(int id, const char* line);
void handle_pc_probe_clear(int id, const char* line);
void handle_cyc_watch(int id, const char* line);
void handle_cyc_watch_dump(int id, const char* line);
void handle_cyc_watch_clear(int id, const char* line);
void handle_call_focus_dump(int id, const char* line);
void handle_call_focus_stats(int id, const char* line);
void handle_call_focus_reset(int id, const char* line);
void handle_sp_ring(int id, const char* line);
void handle_disp_ring(int id, const char* line);
void handle_freeze_check(int id, const char* line);

}  // extern "C"

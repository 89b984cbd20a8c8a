// The freeze watchdog: a thread samples the emulation (main) thread every
// 100 ms, rewrites psx_freeze_heartbeat.json, classifies wedges over the
// last 20 samples and writes freeze dumps (psx_freeze_dump_<name>_<epoch>_<n>.json)
// with the sample ring and a symbolised main-thread stack, at most one per
// wedge episode and four per process. The fatal paths add one fatal dump;
// PSX_DUMP_AT_FRAME asks for one at a given frame.
#pragma once

#include <cstddef>
#include <cstdint>

enum FreezeWedgeKind : int32_t {
    FREEZE_WEDGE_NONE = 0,
    FREEZE_WEDGE_HARD = 1,
    FREEZE_WEDGE_REENTRY_STORM = 2,
    FREEZE_WEDGE_SLOW_FRAMES = 3,
    FREEZE_WEDGE_FATAL = 4,
    FREEZE_WEDGE_SPIN = 5,
    FREEZE_WEDGE_REQUESTED = 6,
};

// A sample reduced to what classification looks at.
struct FreezeWindowSample {
    uint64_t frame;
    uint64_t reentry_blocks;
    uint64_t insns;
    uint32_t cur_fn;
    uint32_t store_pc;
};

struct FreezeDumpPolicy {
    uint32_t dumps_written, dumps_failed, events_suppressed, window_ticks;
    uint32_t armed_kind, pending_kind;
    uint32_t other_failures, hard_failures, other_done, hard_done;
    uint32_t armed, healthy_ticks, other_refilled, hard_refilled;
};

struct FreezeDistinctSet {
    uint32_t values[9];
    uint32_t count;
};

// Reads guest-cycle-profile sample i: its function, and whether it was taken
// while a guest exception handler ran; false when the sample is not kept.
typedef bool (*FreezeProfileSample)(uint64_t index, uint32_t* fn, bool* in_exception);

extern "C" {

// Starts the watchdog once per process, naming files after name (at most
// 31 characters; "psx-runtime" when null or empty). The calling thread is
// the one sampled.
void freeze_heartbeat_start(const char* name);
// Stops and joins the watchdog thread (at exit).
void freeze_heartbeat_stop(void);
// While paused, classification is reset and no automatic dump is written;
// the heartbeat file keeps being written. Returns the stored 0 or 1.
int freeze_heartbeat_set_paused(int paused);
// The one fatal dump of the process, written on the calling thread.
void freeze_heartbeat_fatal_dump(const char* reason);

int32_t freeze_wedge_classify(const FreezeWindowSample* window, uint32_t n, int32_t diversity,
                              int32_t (*mdec_active)(uint32_t frames));
int32_t freeze_window_fn_diversity(uint64_t from, uint64_t to, uint64_t floor, FreezeProfileSample sample);
int32_t freeze_dump_policy_observe(FreezeDumpPolicy* policy, int32_t kind, int32_t suppress);
void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int32_t ok);
int32_t freeze_dump_format_path(char* buf, size_t size, const char* name, int64_t epoch, uint32_t n);
int32_t freeze_distinct_add(FreezeDistinctSet* set, uint32_t value);

}  // extern "C"

// Seams for tests: make the calling thread the sampled one without starting
// the thread, and run one watchdog tick on the calling thread.
void freeze_heartbeat_attach(const char* name);
void freeze_heartbeat_tick(void);
// The policy, the dump counter and the paused flag as the heartbeat reports them.
const FreezeDumpPolicy* freeze_heartbeat_policy(void);

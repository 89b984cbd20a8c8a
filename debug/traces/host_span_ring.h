// Host-side timing: a microsecond clock, a ring of timed spans of host work
// that took 50 µs or more (shard loading, capture, compilation, disc reads,
// the present) and a ring of per-frame stamps with the process's page
// faults and kilobytes read. Any thread writes; each slot has its own busy
// flag and is published with its sequence number, so a reader never blocks
// a writer and never returns a torn or overwritten slot.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr uint32_t kHostSpanEntries = 65536;
// Nine minutes of frames at 60 Hz (docs/diagnostics.md has the budget of
// the rings written in every run).
inline constexpr uint32_t kHostFrameStampEntries = 32768;
inline constexpr uint64_t kHostSpanMinUs = 50;

struct HostSpan {
    uint64_t start_us;
    uint32_t duration_us;  // 0xFFFFFFFF when longer
    uint32_t frame;        // of the last frame stamp
    uint32_t arg;
    uint16_t kind;
    uint16_t on_emu_thread;
};

// Microseconds since the first call.
uint64_t host_clock_us(void);
uint64_t host_span_begin(void);
// Records the span from `start_us` to now when it lasted 50 µs or more;
// then returns whether this thread made the last frame stamp, else 0.
int host_span_end(int32_t kind, uint64_t start_us, int32_t arg);
// The same for a measured span.
int host_span_record(int32_t kind, uint64_t start_us, uint64_t duration_us, int32_t arg);
uint64_t host_span_total(void);
// 1 and the span when seq is among the last 65,536 and its slot is readable.
int host_span_get(uint64_t seq, HostSpan* out);
const char* host_span_kind_name(int kind);

// Stamps a host frame (the emulation thread's) with two caller counters;
// returns the published mark, 0 when the slot was busy or already newer.
uint64_t host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b);
uint64_t host_frame_stamp_total(void);
// 1 with the stamp when seq is among the last 131,072 and readable (outputs
// may be null).
int host_frame_stamp_get(uint64_t seq, uint32_t* frame, uint64_t* us, uint32_t* a, uint32_t* b,
                         uint32_t* faults, uint32_t* read_kb);

}  // extern "C"

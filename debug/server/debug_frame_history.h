// The debug server's look-back: one compact record per frame for the last
// 36,000 frames, four 128-byte RAM snapshot slots, the recorder of one armed
// frame's guest RAM reads inside the read-watch window, and the commands that
// read them back. The per-frame hook owns the run's frame counter while the
// server records.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

inline constexpr uint32_t kFrameHistoryFrames = 36000;
inline constexpr uint32_t kFrameRecorderMax = 400000;
inline constexpr int kFrameSnapshotSlots = 4;
inline constexpr int kFrameSnapshotBytes = 128;

// One access of the armed frame. Kinds: 0 ramw, 1 spw, 2 mmiow, 3 mmior, 4 ramr.
struct FrameRecorderEntry {
    uint8_t kind;
    uint32_t addr;
    uint32_t value;
    uint32_t pc;
    uint32_t ra;
    uint64_t cycle;
};

// Records the current frame and advances the frame counter; without a
// history (server not started) or a CPU record it does nothing, so the
// caller advances the counter itself.
void debug_server_record_frame(void);
// Guest RAM read of the read-watch window (called while the watch is on).
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value);
// The last n valid records as a JSON array.
void debug_server_freeze_dump_frame_history_json(FILE* file, unsigned n);

// Start-up: the history created empty and the snapshot slots cleared.
void frame_history_setup(void);
// Start-up settings: the frame to record, and the read-watch window [lo, hi).
void frame_history_arm_recorder(int64_t frame);
void frame_history_set_read_watch(uint32_t lo, uint32_t hi);
int frame_history_read_watch(uint32_t* lo, uint32_t* hi);
// Snapshot slot k (0..3): the guest address read every frame while active.
void frame_history_set_snapshot(int k, uint32_t addr, int active);
// The recorder as it stands: armed frame (negative: off), entries, overflow.
int64_t frame_history_recorder(const FrameRecorderEntry** entries, uint32_t* count, uint32_t* overflow);
uint64_t frame_history_count(void);

void handle_frame(int id, const char* line);
void handle_record_frame(int id, const char* line);
void handle_record_frame_dump(int id, const char* line);
void handle_record_reads_dump(int id, const char* line);
void handle_get_frame(int id, const char* line);
void handle_frame_range(int id, const char* line);
void handle_frame_timeseries(int id, const char* line);
void handle_history(int id, const char* line);
void handle_first_failure(int id, const char* line);
void handle_read_frame_ram(int id, const char* line);
void handle_set_snapshot(int id, const char* line);
void handle_get_snapshots(int id, const char* line);

}  // extern "C"

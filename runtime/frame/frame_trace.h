// Frame trace: a diagnostic ring of per-pair records for stereo and VR
// rendering (stage times in microseconds, the pair's identity and outcome,
// primitive counts, cycles per eye, flags, two short texts), exported as
// JSON, CSV or a Chrome trace-event document. Main thread; file-level state.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    kFrameTraceStages = 29,
    kFrameTraceRing = 4096,
};

enum : uint32_t {
    kTracePublished = 0x1,
    kTraceStale = 0x2,
    kTraceShed = 0x4,
    kTraceFailed = 0x8,
    kTraceXrEmpty = 0x10,
    kTraceScene = 0x20,
    kTraceIo = 0x40,
    kTraceNoTelemetry = 0x80,
    kTraceBaselineReused = 0x100,
    kTraceXrRepeat = 0x200,
};

struct FrameTraceRecord {
    uint64_t seq, open_ms;
    uint64_t guest_frame, guest_cycle, attempt, pair_id, pair_age_ms;
    uint32_t stages_us[kFrameTraceStages];
    uint32_t shed, shed_ms;
    uint32_t prims, tex_prims, prims_l, prims_r, tex_prims_l, tex_prims_r, cycles_l, cycles_r, vram_leaks;
    uint64_t tex_bytes;
    uint32_t xr_display_delta_us, flags;
    int32_t eye_failed;
    uint8_t source, xr_submit_fresh;
    char note[24];
    char failure[24];
};

extern "C" {

typedef uint64_t (*FrameTraceClock)(void);

const char* psx_frame_trace_stage_name(uint32_t index);
const char* psx_frame_trace_flag_names(uint32_t flags, char* out, int32_t size);

void psx_frame_trace_configure_from_env(void);
int32_t psx_frame_trace_enabled(void);
int32_t psx_frame_trace_set_enabled(int32_t flag);
void psx_frame_trace_set_clock(FrameTraceClock clock);
void psx_frame_trace_reset(void);

int32_t psx_frame_trace_open(void);
void psx_frame_trace_add(uint32_t stage, uint32_t us);
int32_t psx_frame_trace_ids(uint64_t frame, uint64_t cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint32_t streak, uint32_t streak_ms);
int32_t psx_frame_trace_result(int32_t ok, uint64_t pair_id, int32_t eye, const char* reason);
int32_t psx_frame_trace_source(uint8_t value);
void psx_frame_trace_draw(int32_t eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(int32_t eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t bytes, uint32_t leaks);
int32_t psx_frame_trace_xr_cadence(uint32_t delta_us, int32_t fresh);
int32_t psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
int32_t psx_frame_trace_io(const char* text);
void psx_frame_trace_session(const char* runtime, uint32_t period_us);
void psx_frame_trace_commit(void);

uint32_t psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_missing(void);
uint64_t psx_frame_trace_dropped(void);
uint32_t psx_frame_trace_read(FrameTraceRecord* out, uint32_t max);

// Exports of the newest n records (0 or more than kept: all), oldest first.
// A null out measures only; text past size is cut but counted.
int32_t psx_frame_trace_to_json(char* out, int32_t size, uint32_t n);
int32_t psx_frame_trace_to_csv(char* out, int32_t size, uint32_t n);
int32_t psx_frame_trace_to_chrome_json(char* out, int32_t size, uint32_t n);

}  // extern "C"

// Diagnostics run at the start of every VBlank, each switched on by an
// environment variable read once: the periodic frame report, the timed exit
// for scripted runs, the runtime performance diagnostics with their bench
// window, frame-rate telemetry and the stack profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
// Pacing-wait ticks since the last frame report (the pacer adds to it).
extern uint64_t g_frame_report_wait_ticks;
extern uint32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, g_stack_prof_seq;
struct StackProfRecord {
    uint32_t frame;
    uint32_t used_kb;
};
inline constexpr uint32_t kStackProfRecords = 512;
extern StackProfRecord g_stack_prof[kStackProfRecords];

void frame_report_tick(uint64_t frame);
// Ends the process with code 0 once PSX_EXIT_AFTER_MS have passed since the
// first VBlank.
void exit_after_tick(void);
void runtime_perf_bench_tick(uint64_t frame);
void fps_telemetry_tick(uint64_t frame);
// The FPS counter starts a new measure at its next tick (after a state load).
void fps_telemetry_restart(void);
// The FPS readout hotkey: on or off, restoring the window title when off.
void fps_readout_toggle(void);
void stack_profile_tick(uint64_t frame);
// The stack profile as JSON: current and deepest use, stride, and the kept
// samples oldest first. Always inside `size` bytes and, when at least three
// bytes are given, ending in "]}"; returns the length written.
int32_t stack_profile_json(char* buf, size_t size);
// Present gaps the netplay glue collects (milliseconds).
void netplay_note_present_gap(uint32_t gap_ms);
}

// PSX_BENCH_WINDOW as "start:end" (start >= 1, end > start); false for
// anything else.
bool bench_window_parse(const char* text, uint64_t* start, uint64_t* end);
// The gap at sorted index (n - 1) * 95 / 100; sorts `gaps` in place.
uint32_t present_gap_p95(uint32_t* gaps, uint32_t n);
// The status line "Game %.0f FPS  %.2fx[ | Display %.0f FPS]".
std::string fps_status_line(double game_fps, bool pal, double display_fps);

// Forgets every switch and reference time (tests run several sessions).
void frame_telemetry_reset_for_tests(void);

// Dynamic resolution, host side: the scale range from the internal
// resolution settings, one measurement per guest frame, holds through boot,
// movies, loads, resizes, fast-forward, background compilation and netplay
// resimulation, the switch between the VBlank and render-thread
// controllers, the scale steps, an optional CSV trace and the debug
// server's queries. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
void dynres_setup(void);
void dynres_tick(void);
void dynres_apply_level(int32_t level);
void psx_dynres_summary(int32_t* out_enabled, int32_t* out_level, int32_t* out_floor, int32_t* out_ceiling);
int32_t psx_dynres_force(int32_t level);
void psx_dynres_status_json(char* buf, size_t size);
// Level and load for the performance line.
void host_dynres_stats(int32_t* level, double* load);
}

bool dynres_enabled(void);
void dynres_set_enabled(int on);
// Seconds to hold after a state load or the end of a pause (consumed by the
// next tick).
void dynres_note_load_hold(double seconds);
// Frame-pacer wait added by the VBlank routine while enabled.
void dynres_note_pacer_wait(uint64_t ticks);
// The hold text ("" when none).
const char* dynres_hold_text(void);
// Closes the trace and clears the record (tests).
void dynres_reset(void);

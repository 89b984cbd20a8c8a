// One presented host frame from the GPU's display area: what kind of
// picture it is (blank, plain 4:3, widescreen, native width, a netplay
// half), the CPU image in the host pixel buffer, the present ring record and
// the hand-off to the presenter.
#pragma once

#include <cstdint>

#include "debug/server/debug_server_neighbours.h"

extern "C" {
extern int32_t s_disabled_frame_presented, s_force_present_after_load;

PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t display_width, uint16_t height,
                                       uint16_t present_width);
uint64_t present_ring_total(void);
int present_ring_get(uint64_t index, PresentRingRecord* out);
// After a state load the next frame is shown even while the display is off.
void psx_frontend_on_savestate_loaded(void);
// After a netplay rollback snapshot load: a movie in progress (24-bit
// display or the decoder recently active) keeps being shown, and the GPU
// copies of VRAM follow the loaded array. Returns netplay's answer.
int psx_frontend_on_rb_snap_loaded(void);
}

// Step 43 of the VBlank: presents the current display area. The frame
// counts as presented whatever path it takes.
void host_present_frame(void);
// Keeps the local half (port 0 left, port 1 right) of each row of a
// w x h image in place: w/2 pixels a row from column 0 or w - w/2.
void present_keep_local_half(uint32_t* pixels, int32_t w, int32_t h, int32_t port);
// Keeps the rw x rh rectangle at (x, y) of a w x h image, moved row by row
// to the top left; a rectangle that does not fit leaves the image alone.
void present_keep_rect(uint32_t* pixels, int32_t w, int32_t h, int32_t x, int32_t y, int32_t rw, int32_t rh);
// The 24-bit cut-over rule for one frame; returns the blank count armed.
void present_depth24_cutover(bool depth24, bool active_recent3, bool active_recent30);
// Present-state reset at a session start or the end of a pause.
void host_present_step_reset(void);
void present_step_reset_for_tests(void);

// The rewind panel: a 640 x 176 film strip of the rewind history's
// thumbnails that slides up from the bottom of the picture, its navigation
// (edges and auto-repeat), the 180 ms slide, and the blocking pause loop the
// per-VBlank work runs while it is open. A chosen snapshot is loaded by the
// history at its next poll, once the guest runs again.
#pragma once

#include <cstdint>

extern "C" {

int psx_rewind_toggle(void);
int psx_rewind_is_open(void);
int psx_rewind_needs_present(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now_ms);
void psx_rewind_present_tick(uint64_t now_ms);
double psx_rewind_slide(void);
int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int psx_rewind_cancel(void);
int psx_rewind_accept(void);
int psx_rewind_move(int step);
void rewind_poll_nav(uint64_t now_ms);
void rewind_host_pause_loop(void);
// The software renderer's paused present: the held frame with the overlays.
void rewind_pause_present(void);

}  // extern "C"

inline constexpr int32_t kRewindPanelW = 640, kRewindPanelH = 176;

void rewind_panel_reset_for_tests(void);

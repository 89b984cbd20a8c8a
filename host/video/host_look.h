// The host look (screen-colour model, scanlines, output smoothing, texture
// and movie filters, enhanced audio, rewind) merged from the game's
// configuration and the builtin enhancements; the widescreen projection
// handed to the GTE and the widescreen engine; the field-of-view scale; the
// netplay split-screen aspect; the debug server's display aspect. Main
// thread.
#pragma once

#include <cstdint>

extern "C" {
extern int32_t g_ws_projection_mode;  // -1 unset, 0 4:3, 1 wide, 2 native wide
extern int32_t g_ws_projection_num, g_ws_projection_den;
extern int32_t g_ws_adaptive_view;

void session_host_look(void);
int host_look_apply_live(void);
void refresh_widescreen_projection(void);
void apply_netplay_local_viewport_aspect(int on);
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive);

void psx_video_set_scanlines(int32_t on, float strength);
int32_t psx_video_get_scanlines(float* strength);
void psx_ws_set_native_wide(int32_t on);
int32_t psx_ws_get_native_wide(void);
}

// Per-frame steps of the VBlank routine: the adaptive display aspect for a
// window of w x h pixels (while adaptive view is on), and widescreen
// engagement at game start with the projection refreshed every frame after.
void adaptive_display_aspect_step(int32_t w, int32_t h);
void widescreen_engagement_step(void);

// The projection state back to unset (tests and a new session).
void host_look_reset(void);
// A session's start: the adaptive view as the title offers and the player
// chose it (up to 16:9), never in netplay, where peers keep one aspect.
void host_look_session_adaptive_view(bool netplay);

// The picture's internal resolution: the user's choice (a multiplier, a
// target height in lines, match display, or auto with dynamic resolution)
// and the supersample factor turned into the back end's integer render
// scale at session start, when the game window opens and on live changes;
// the video settings record the in-game menu and the debug server exchange.
// Main thread, except the applied pair and the live flags.
#pragma once

#include <cstdint>

struct SDL_Window;

// Exchanged with the in-game menu and the debug server.
struct PsxHostVideoSettings {
    int32_t fullscreen;      // 0 windowed, 1 desktop, 2 exclusive
    int32_t frame_gen;       // 0/1
    int32_t renderer;        // 0 software, 1 OpenGL, 2 Vulkan
    int32_t internal_res;    // -2 whenever dynamic resolution is requested
    int32_t scale;           // 1..32
    int32_t render_thread;   // 0/1
    int32_t present_thread;  // 0/1
    int32_t ss_milli;        // 1000..4000
};

extern "C" {

extern int32_t g_video_internal_res_env;  // 0 none
extern int32_t g_video_dynres_env;        // -1 not set, 0 off, 1 on
extern int32_t g_video_dynres_min_env;    // 0 none
extern int32_t g_video_requested_scale;
extern bool g_video_scale_applies, g_video_hidpi_window;

// "1.0".."4.0" with an optional "x" into thousandths; false for any other
// form or a value outside 1000..4000.
bool psx_supersample_parse(const char* text, int32_t* milli);
// The scale rule: internal resolution `ir`, reference lines, display lines,
// the back end's maximum, supersample thousandths and the match-display cap.
int32_t psx_resolve_internal_scale_ss_cap(int32_t ir, int32_t ref_lines, int32_t display_lines,
                                          int32_t max_scale, int32_t ss_milli, int32_t match_max_lines);
// Environment, then the builtin enhancement's request, then the current
// value; -2 reads as -1; 0 when nothing is set.
int32_t effective_internal_resolution(void);
// Pixel height of the window's display (the primary one without a window);
// 0 without a display mode.
int32_t psx_sdl_display_pixel_height(SDL_Window* window);
void apply_internal_resolution(int32_t display_lines);
void session_internal_resolution(void);

int video_resolution_apply_live(int32_t ir, int32_t dynamic, int32_t ss_milli);
int host_resolution_apply_live(void);
void psx_video_current(PsxHostVideoSettings* out);
uint32_t psx_video_apply_live(const PsxHostVideoSettings* want);
// A game session starts: the applied resolution back to 0 and 1000 and the
// next snapshot taken as the session's boot snapshot.
void psx_video_session_boot_reset(void);
// The game session's first snapshot (zero before it is taken).
void psx_video_boot_settings(PsxHostVideoSettings* out);
void psx_video_resolution_applied(int32_t* out_ir, int32_t* out_ss, int32_t* out_live_capable,
                                  int32_t* out_live_failed);
void psx_video_resolution_info(int32_t* out_ir, int32_t* out_ref_lines, int32_t* out_requested_scale,
                               int32_t* out_hidpi, int32_t* out_win_w, int32_t* out_win_h, int32_t* out_px_w,
                               int32_t* out_px_h);
// Netplay start: the software rasteriser owns VRAM; OpenGL only presents
// (dual raster) or the software back end draws at scale 1.
void psx_frontend_netplay_force_sw_gpu(void);

}  // extern "C"

// Session start, after gpu_init: the enhancement's request, the environment,
// the scale rule, the back end's limit and netplay's pin, then the host look
// and the live appliers.
void host_resolution_session_start(bool netplay);
// The session's internal-resolution summary lines.
void host_resolution_report(void);
// The game window was created with high pixel density when this is true.
bool host_resolution_wants_hidpi(void);
// OpenGL window open: the scale measured again on the window's display, the
// back end told about dynamic resolution; before the context exists.
void host_resolution_window_open(SDL_Window* window);
// After the OpenGL context: dynamic resolution set up and the boot snapshot.
void host_resolution_context_ready(void);
// Dynamic resolution wanted: the environment when set, else the setting.
bool host_dynres_wanted(void);
// Everything above back to its start value (tests).
void host_resolution_reset(void);

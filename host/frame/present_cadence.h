// How each guest frame is timed on the host: the guest cadence that follows
// the video standard, the panel probe that adopts a matching refresh rate,
// the swap interval every presenter requests and its report, manual
// fast-forward, the 60 FPS smoothing of 30 FPS games and the per-session
// reset of the present state.
#pragma once

#include <cstdint>

#include "runtime/render_gl/gl_renderer.h"  // the watchdogs' shared vsync flag and count

extern "C" {

inline constexpr double kNtscFramePeriodMs = 16.683350016683352;
inline constexpr double kPalFramePeriodMs = 20.0;

extern double g_guest_frame_period_ms;
extern double g_frame_period_ms;  // 0: no pacing
extern double g_host_refresh_hz, g_host_refresh_max_hz;
extern int32_t g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern int32_t g_video_timing_generation_seen;
extern uint8_t g_mod_native_vblank_rate;  // a mod owns the guest rate (session_mods.cpp)
extern int32_t g_netplay_vsync_forced_off;
extern int32_t s_window_fullscreen;  // 2: exclusive fullscreen
extern uint64_t s_frame_pacer;
extern int32_t g_manual_turbo_latched;
extern int32_t s_presentation_fast_forward;
extern bool g_gl_active, g_vk_active;

void sync_guest_cadence_to_video_standard(void);
void refresh_host_display_cadence(int force_log, int force);
int32_t present_effective_swap_interval(void);
void apply_present_cadence(void);
void log_present_cadence(void);
bool present_should_wall_pace(void);
bool psx_present_vsync_owns_cadence(void);
void present_session_reset(void);

// The fast-forward speed, or -1 for "as fast as possible".
double manual_fast_forward_multiplier(void);
double psx_fast_forward_preference(double x);
void fast_forward_toggle_flip(void);
int32_t psx_presentation_fast_forward(void);
void psx_smooth_60fps_set(int on);
void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, int enabled);

}  // extern "C"

// Fast-forward in the VBlank while it is held or latched: paces the frame at
// the shortened period and answers whether its present is skipped. Not
// held: clears the skip counter and the press edge, answers false.
bool fast_forward_vblank(bool held);

// What the panel probe reads; tests replace it. `display` 0 means the
// primary display. Rates are 0 when unknown.
struct HostDisplayRates {
    int32_t display;
    double refresh_hz;
    double max_hz;
};
using HostDisplayProbeFn = HostDisplayRates (*)(void);
void host_cadence_set_display_probe(HostDisplayProbeFn probe);

// Forgets the cadence and smoothing state (tests run several sessions).
void present_cadence_reset_for_tests(void);

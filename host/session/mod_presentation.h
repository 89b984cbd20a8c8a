// The presentation and loading settings builtin plug-ins and title code may
// change: each answers 1 and prints its line to standard output when it
// accepts, or answers 0, prints its rejection to standard error and changes
// nothing.
#pragma once

#include <cstdint>
#include <string>

// The frames load acceleration lasts after a load's last read, unless a mod
// gives its own.
inline constexpr uint32_t kLoadReleaseFramesDefault = 6;

extern "C" {
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_auto_skip_fmv(int32_t on);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den);
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_frame_interpolation_source(uint32_t source);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_widescreen_hud_size(int32_t mode);
int psx_mod_set_texture_filter(int32_t mode);

// Adaptive aspect: on, and its widest ratio (0:0 none).
extern int32_t g_ws_adaptive_max_num, g_ws_adaptive_max_den;
extern int32_t g_frame_interpolation_blend, g_frame_interpolation_source;

// Neighbour (stand-in until the mod runtime exists).
void mod_runtime_note_vsync_forced_off(void);
}

// The bezel artwork a mod chose (read-only input for the renderer).
extern std::string g_bezel_path;

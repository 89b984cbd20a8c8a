// The session's set-up with the mod runtime: every mod-owned value back to
// neutral, the player's presentation restored from a baseline captured once
// per process, a few environment overrides, the mod runtime's per-session
// resources and plug-ins, and what the active mods chose for this session.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The presentation the player chose, captured on the first session so that a
// mod's changes never carry into the next one.
struct ModOwnedBaseline {
    int32_t captured = 0;
    int32_t vsync = 1;
    int32_t frame_interpolation = 0;
    int32_t frame_interpolation_fps = 0;
    int32_t auto_skip_fmv = 0;
    double guest_frame_period_ms = 0;
    double frame_period_ms = 0;
};
extern ModOwnedBaseline g_mod_owned_baseline;

extern "C" {
// Set while a mod runs the session at the guest's native VBlank rate.
extern uint8_t g_mod_native_vblank_rate;
// Mod choices for one session; -1 means the mod chose nothing.
extern int32_t g_mod_controller_mode_override[2];
extern int32_t g_mod_load_wall_multiplier;
extern int32_t g_mod_load_release_frames;
extern int32_t g_mod_disc_speed_divisor;
extern int32_t g_mod_disc_instant_rate;
extern int32_t g_mod_texfilter;
extern int32_t g_mod_direct_shortcuts_allowed;
extern uint32_t g_mod_p1_claimed_buttons;
// Load acceleration in force: wall multiplier (0 uncapped) and release frames.
extern int32_t g_turbo_load_wall_multiplier;
extern int32_t g_turbo_load_release_frames;
}

// The save-state content scope of this session; "invalid" when it could not
// be established.
extern std::string g_session_savestate_scope;

// Runs before every session, after the mods are committed. `pad_modes` are
// the session's two pad modes; a mod's override replaces them. False after
// printing the reason; the caller ends the process with 1.
bool host_session_mod_setup(bool netplay, std::array<int32_t, 2>* pad_modes);
// The reason the last set-up gave for failing (empty after a success).
const std::string& host_session_mod_setup_failure(void);
// Tells the player why the set-up failed (a box in a windowed start, a line
// on standard error always), so that no start ends without a word.
void host_session_mod_setup_notice(void);

// Forgets the baseline (tests start each process-like run afresh).
void host_session_mod_reset_for_tests(void);

/*
 * Brings everything a mod may change back to a known state at session start, activates the
 * plug-ins and then applies what they selected. The order matters: neutral values and the saved
 * baseline come first, environment settings go over them, and plug-ins run last so that their
 * choices stand. The g_mod_ variables carry those choices from the plug-ins to the later steps. A
 * failing step stores its reason in s_setup_failure, which host_session_mod_setup_notice shows to
 * the player.
 */
#include "host/session/session_mods.h"

#include "host/video/host_look.h"

#include <cstdio>
#include <cstdlib>

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/host_refusal.h"
#include "host/input/keybinds.h"
#include "host/input/pad_ext/mod_controller_policy.h"
#include "host/session/mod_presentation.h"
#include "host/video/host_look.h"
#include "host/session/netplay_mods.h"
#include "host/session/session_neighbours.h"
#include "host/video/host_look.h"
#include "mods/runtime/mod_controller_source.h"
#include "mods/runtime/mod_host_enh.h"
#include "mods/runtime/mod_pad_transform.h"
#include "mods/runtime/mod_texture_banks.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/gpu/draw_distance.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/gte/pgxp_arming.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/textures/session/hd_texture_session.h"

// Holds the player's settings as they were at the first set-up in this process; later set-ups
// write them back, so one session's mods do not leak into the next.
ModOwnedBaseline g_mod_owned_baseline;
std::string g_session_savestate_scope;

extern "C" {
uint8_t g_mod_native_vblank_rate = 0;
// A negative entry leaves the pad mode the caller passed in; 0 or more replaces it at the end of
// the set-up.
int32_t g_mod_controller_mode_override[2] = {-1, -1};
// Here -1 means no mod made a choice, because 0 is a real choice: uncapped loading.
int32_t g_mod_load_wall_multiplier = -1;
int32_t g_mod_load_release_frames = -1;
int32_t g_mod_disc_speed_divisor = -1;
int32_t g_mod_disc_instant_rate = -1;
int32_t g_mod_texfilter = -1;
int32_t g_mod_direct_shortcuts_allowed = 0;
uint32_t g_mod_p1_claimed_buttons = 0;
int32_t g_turbo_load_wall_multiplier = 0;
int32_t g_turbo_load_release_frames = 6;
}

namespace {

constexpr int32_t kDefaultReleaseFrames = static_cast<int32_t>(kLoadReleaseFramesDefault);

// Undoes the input, disc, loading and memory-card choices of the previous session. It has to run
// before activation, or a mod that is no longer selected would still have its effect.
void neutral_state() {
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    mod_input_services_reset();
    mod_controller_source_reset();
    mod_pad_transform_reset();
    g_mod_direct_shortcuts_allowed = 0;
    g_mod_p1_claimed_buttons = 0;
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    g_turbo_loads_enabled = 0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = kDefaultReleaseFrames;
    memcard_set_extension_codec(nullptr, nullptr);
    psx_keybinds_clear_session_players();
}

// The first call captures the settings and later calls restore them. If vsync was 1 at capture and
// a mod set it to 0, the next session starts with 1 again.
void baseline() {
    ModOwnedBaseline& b = g_mod_owned_baseline;
    if (!b.captured) {
        b = ModOwnedBaseline{1,
                             g_video_vsync,
                             g_frame_interpolation,
                             g_frame_interpolation_fps,
                             g_auto_skip_fmv,
                             g_guest_frame_period_ms,
                             g_frame_period_ms};
    } else {
        g_video_vsync = b.vsync;
        g_frame_interpolation = b.frame_interpolation;
        g_frame_interpolation_fps = b.frame_interpolation_fps;
        g_auto_skip_fmv = b.auto_skip_fmv;
        // Only a session a mod ran at the native rate changed the periods.
        if (g_mod_native_vblank_rate) {
            g_guest_frame_period_ms = b.guest_frame_period_ms;
            g_frame_period_ms = b.frame_period_ms;
        }
        psx_mod_set_texture_bank_resolver(nullptr);
        psx_mod_set_texture_bank_batching(0);
    }
    // Cleared after the test above, which needs last session's value to decide whether the frame
    // periods must be restored.
    g_mod_native_vblank_rate = 0;
    g_mod_texfilter = -1;
    // With the mod's choice back at -1, the renderer is given the player's own texture filter
    // again.
    gr_set_texture_filter(g_video_texfilter);
}

// What a mod may have switched on in the widescreen engine and the GTE goes
// back to the title's own configuration.
void widescreen_defaults(bool netplay) {
    host_look_session_adaptive_view(netplay);
    gpu_ws_set_auto_ui_proportional(g_ws_auto_ui_proportional_cfg);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_native_wide_projection_correction(0);
    psx_mod_set_draw_distance_clamp(0);
    gpu_ws_set_adaptive_backdrop_preload(0);
    psx_mod_immediate_reset();
    psx_mod_set_guest_cycle_scale_gate(0);
    psx_pgxp_session_reset();
    // A bezel is this session's only when its mod activates again.
    g_bezel_path.clear();
}

// A decimal integer from the environment; false when unset or not a number.
bool env_int(const char* name, int32_t* out) {
    const char* text = plat_env_cached(name);
    if (!text || !*text) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // strtol stops at the first character that does not fit, so "60fps" gives 60, while "fast"
    // converts nothing and leaves *out untouched.
    if (end == text) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Runs after baseline(), so these values are not part of what was captured and are applied afresh
// at every set-up. An unset variable leaves its setting alone; an interpolation rate of 60 is
// ignored, while 0 and 120 are taken.
void environment_overrides() {
    int32_t v = 0;
    if (env_int("PSX_LOW_LATENCY_INPUT", &v)) g_low_latency_input = v != 0;
    if (env_int("PSX_VSYNC", &v)) g_video_vsync = v;
    if (env_int("PSX_SMOOTH_60FPS", &v)) g_smooth_60fps = v != 0;
    if (env_int("PSX_FRAME_INTERPOLATION", &v)) g_frame_interpolation = v != 0;
    // A rate below 90 cannot be shown smoothly; 0 means the display's own.
    if (env_int("PSX_FRAME_INTERPOLATION_FPS", &v) && (v == 0 || v >= 90)) g_frame_interpolation_fps = v;
}

// Keeps the reason of the latest failed set-up; it is emptied when the next one begins.
std::string s_setup_failure;

// The set-up's reason for not starting, printed and kept for the player.
bool setup_fails(const std::string& reason) {
    s_setup_failure = reason;
    std::fprintf(stderr, "quelvaron: %s\n", reason.c_str());
    // The constant false lets a caller report and leave in one statement.
    return false;
}

// Succeeds when the mod runtime can name a scope and the save-state code accepts it. The global is
// set in both outcomes, so the scope of an earlier session does not linger after a failure.
bool savestate_scope() {
    std::string scope;
    std::string error;
    if (QuelvaronV4::mod_runtime_savestate_scope(scope, error) && savestate_set_content_scope(scope.c_str())) {
        g_session_savestate_scope = scope;
        return true;
    }
    g_session_savestate_scope = "invalid";
    // The runtime may have produced a scope without an error text and the save-state code then
    // refused it; this supplies a reason for that case.
    if (error.empty()) error = "the save-state scope was rejected";
    return setup_fails("cannot establish save-state scope: " + error);
}

// Replaces the player's video aspect with the one the title profile holds; a profile with an empty
// aspect mask changes nothing.
void netplay_aspect() {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile || !profile->aspect_mask) return;
    netplay_aspect_ratio(psx_mod_netplay_aspect(), &g_video_aspect_num, &g_video_aspect_den);
}

// Turns the mod's request into the turbo-load settings. A multiplier of 4 with no release count
// gives 4x, the default release frames and the audio sink on; a negative multiplier leaves the
// values from neutral_state.
void load_acceleration() {
    if (g_mod_load_wall_multiplier < 0) return;
    const int32_t release = g_mod_load_release_frames >= 0 ? g_mod_load_release_frames : kDefaultReleaseFrames;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    g_turbo_load_release_frames = release;
    // This assigns in both directions: 0 and 1 switch the sink off even where the configuration
    // had it on.
    g_turbo_audio_sink_enabled = g_mod_load_wall_multiplier > 1;
    if (g_mod_load_wall_multiplier == 0) {
        std::printf("quelvaron: mod selected uncapped load acceleration (%d release frames)\n", release);
    } else {
        std::printf("quelvaron: mod selected %dx load acceleration (%d release frames)\n",
                    g_mod_load_wall_multiplier, release);
    }
}

// Until a plug-in opens a texture pack from its resource, the folder named by
// QUELVARON_HD_TEXTURE_ROOT is opened with replacements on.
void texture_pack() {
    const char* root = plat_env_cached("QUELVARON_HD_TEXTURE_ROOT");
    // A pack already opened by a plug-in wins over the environment folder, which is why this runs
    // after activation. A pack that fails to open is reported, but the session still starts.
    if (!root || !*root || gpu_hd_textures_active()) return;
    char error[512] = "";
    if (!gpu_hd_textures_configure(root, 1, 0, error, sizeof error))
        std::fprintf(stderr, "quelvaron: texture pack not opened: %s\n", error);
}

}  // namespace

// Runs once for each session start and returns false at the first step that fails. pad_modes is
// written near the end, so a failed set-up leaves the caller's modes as they were.
bool host_session_mod_setup(bool netplay, std::array<int32_t, 2>* pad_modes) {
    neutral_state();
    baseline();
    widescreen_defaults(netplay);
    environment_overrides();
    s_setup_failure.clear();
    // A new session starts with empty mod arenas and texture banks: the
    // plug-ins activated below allocate again what this session uses, so a
    // state saved in an earlier session finds the same layout.
    if (!mod_texture_banks_begin_session(1) || !psx_mod_memory_begin_session(1))
        return setup_fails("cannot reset enhancement resources at session start");
    // Being limited to the local view counts in netplay alone; offline the flag is 0 whatever the
    // mod runtime says.
    gpu_ws_set_local_view_only(netplay && QuelvaronV4::mod_runtime_netplay_view_active() ? 1 : 0);
    // The kind of session is announced before activation, so that the validity check after it can
    // refuse a selection made for offline play.
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    // Plug-in activation starts without a texture pack; a plug-in opens one.
    gpu_hd_textures_shutdown();
    psx_mod_internal_resolution_reset();
    psx_host_enh_reset();
    mod_runtime_activate_plugins();
    if (const char* error = mod_runtime_activation_error()) return setup_fails(error);
    func_override_install();
    texture_pack();
    if (!psx_mod_immediate_session_valid())
        return setup_fails("immediate-selector enhancements are offline-only");
    if (!savestate_scope()) return false;
    if (netplay) {
        // neutral_state removed the previous codec, so one that is active here was installed
        // during this set-up.
        if (memcard_extension_codec_active())
            return setup_fails("selected mod uses extended memory cards, which are unsupported in netplay");
        netplay_aspect();
    }
    // Follows netplay_aspect, so the viewport is worked out from the aspect the match has settled
    // on.
    apply_netplay_local_viewport_aspect(netplay ? 1 : 0);
    for (size_t p = 0; p < 2; ++p) {
        if (g_mod_controller_mode_override[p] >= 0) (*pad_modes)[p] = g_mod_controller_mode_override[p];
    }
    // Has to follow activation, which is when a plug-in can set the multiplier it reads.
    load_acceleration();
    std::fflush(stdout);
    return true;
}

// The reference is to the stored string itself, so its text changes with the next set-up; copy it
// to keep it longer.
const std::string& host_session_mod_setup_failure(void) {
    return s_setup_failure;
}

// Meant for use after a failed set-up and before another attempt, which would empty the reason.
void host_session_mod_setup_notice(void) {
    player_refusal_notice(
        "Game could not start",
        "The session's mods could not be set up, so the game cannot start.\n\n" + s_setup_failure);
}

// Marks the baseline as not captured, so the next set-up records the current settings instead of
// restoring those of an earlier test.
void host_session_mod_reset_for_tests(void) {
    g_mod_owned_baseline = ModOwnedBaseline{};
    g_mod_native_vblank_rate = 0;
}

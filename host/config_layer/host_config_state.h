// The host's configuration state: the title's defaults from game.toml with
// the player's settings.toml and the environment layered over them. The
// session, the launcher and the renderers read these; start-up writes them.
//
// Where a value is kept twice, the g_title_ copy stays the title's own value
// (the launcher's restore-defaults action) and the g_video_ copy is the live
// one that the player's settings may replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "setup/disc/disc_roster.h"

// ---- Picture and frame settings ----
extern int32_t g_video_scale, g_title_scale;
extern int32_t g_video_depth24_trailing_margin, g_video_depth24_trailing_margin_set;
extern int32_t g_video_internal_res;
extern int32_t g_title_resolution[2];  // internal resolution, dynamic resolution on
extern int32_t g_video_dynres;
extern int32_t g_video_fmv_crop;
extern int32_t g_video_ref_lines;
extern int32_t g_video_match_max_lines;
extern int32_t g_video_ss_disable_at_lines;
extern int32_t g_video_dynres_min;
extern int32_t g_video_win_w;
extern bool g_video_aa;
extern int32_t g_video_post_aa;
extern float g_video_bloom;
extern std::string g_video_post_shader;  // UTF-8
extern int32_t g_video_ss_milli, g_title_ss_milli;
extern int32_t g_video_texfilter, g_video_fmv_filter;
extern int32_t g_video_geometry_correction, g_video_perspective_texturing, g_video_pgxp_cpu_mode;
// Set when the player's own geometry correction or perspective texturing
// was applied, so the geometry set-up can tell it from the title's default.
extern int32_t g_player_geometry_set, g_player_texture_set;
extern int32_t g_player_texture_window_batching;
extern float g_video_pgxp_tolerance;
extern int32_t g_video_pgxp_tolerance_set;
extern int32_t g_video_pgxp_position_fallback, g_video_pgxp_position_fallback_set;
extern int32_t g_video_pgxp_preserve_projection, g_video_pgxp_mod_only, g_video_pgxp_depth_buffer;
extern int32_t g_video_pgxp_color_correction, g_video_pgxp_seam;
extern float g_video_pgxp_depth_threshold;
extern int32_t g_video_fmv_chroma;
extern int32_t g_video_texture_lod, g_video_aniso, g_video_accurate_blending, g_video_dithering;
extern int32_t g_video_renderer;  // 0 software, 1 OpenGL, 2 Vulkan
extern int32_t g_video_screen;
extern bool g_video_scanlines;
extern float g_video_scanline_strength;
extern int32_t g_video_aspect_num, g_video_aspect_den;
extern double g_fov_scale;
extern int32_t g_low_latency_input;
extern int32_t g_render_thread;
extern uint8_t g_offer_render_pipeline, g_launcher_quick_controls;
extern int32_t g_frame_generation, g_frame_generation_method, g_offer_frame_interpolation;
extern int32_t g_present_thread;
extern int32_t g_video_vsync;  // 1 on, 0 immediate, -1 adaptive, 2 variable refresh rate
extern int32_t g_frame_interpolation, g_frame_interpolation_fps;
extern int32_t g_smooth_60fps;
extern int32_t g_gl_fbo_present;

// ---- Movies, loads and sound ----
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total;
extern int32_t g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;
extern int32_t g_auto_skip_fmv;
extern int32_t g_turbo_loads_enabled;
extern int32_t g_turbo_audio_sink_config_enabled, g_turbo_audio_sink_enabled;
extern int32_t g_audio_spu_hq;

// The title's look, for the launcher's restore-defaults action.
struct HostTitleLook {
    int32_t crt_filter = 0;
    int32_t scanlines = 0;
    int32_t scanline_strength_pct = 50;
    int32_t antialiasing = 1;
    int32_t texture_filtering = 0;
    int32_t fmv_filter = 0;
    int32_t spu_hq = 0;
};
extern HostTitleLook g_title_look;

// ---- Pad hotkeys, controllers and mouse ----
extern int32_t g_title_select_shortcuts, g_player_title_select_allowed;
extern uint32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
    g_hotkey_pad_fast_forward_toggle;
extern int32_t g_title_direct_shortcut;  // -1 none, else the hotkey index
extern double g_fast_forward_preference;
extern int32_t g_fast_forward_toggle_mode;
extern int32_t g_mouse_sensitivity_set;
extern uint8_t g_mouse_capture_wanted;
extern int32_t g_mouse_capture_set;
extern int32_t g_force_digital_pads;
extern uint8_t g_jogcon_ffb_invert;
extern int32_t g_lnch_multitap_analog;

// ---- Widescreen presentation ----
extern uint32_t g_ws_anchor_addr;
extern int32_t g_ws_hud_sprt, g_ws_auto_ui_proportional_cfg, g_ws_native_wide;
// The title offers the adaptive view (game.toml [widescreen] adaptive_view)
// and the player chose it ([video] adaptive_view, the launcher's view mode).
extern uint8_t g_ws_adaptive_offered, g_ws_adaptive_chosen;

// ---- Netplay expectations ----
struct HostNetplayDiscExpect {
    bool require_cue = false;
    int32_t required_tracks = 0;
    bool has_leadout_lba = false;
    int32_t leadout_lba = 0;
    std::string disc_fp;
};
extern HostNetplayDiscExpect g_netplay_disc_expect;
extern int32_t g_netplay_local_viewport;         // 1: vertical split
extern int32_t g_netplay_local_viewport_aspect;  // 0 off, 1 16:9, 2 21:9, 3 adaptive, 4 fixed
extern int32_t g_netplay_local_viewport_projection;
extern int32_t g_netplay_content_negotiation;

// ---- The disc set ----
// Upper-cased file stem of a disc -> its serial / its netplay fingerprint.
extern std::map<std::string, std::string> g_disc_serials, g_disc_netplay_fps;
// The set itself, its serials and this program's discs live with the disc rules
// (setup/disc/disc_roster.h).
extern std::vector<std::string> g_route_disc_netplay_fps;

// ---- Files and identity ----
extern std::filesystem::path g_lnch_settings_path;     // settings.toml, for the launcher
// What settings.toml held that its keys do not take, for the launcher's
// notice (empty when nothing).
extern std::string g_lnch_settings_notice;
extern std::filesystem::path g_overlay_settings_path;  // settings.toml, for the in-game menu
extern std::string g_lnch_lobby_url;

// Every value above back to what the program starts with.
void host_config_state_reset(void);
// One "name=value" line per value above (lists and maps joined), for tests
// and diagnostics.
std::string host_config_state_dump(void);

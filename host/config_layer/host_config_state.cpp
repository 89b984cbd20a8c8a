/*
 * Defines the host's configuration globals, puts them back to their starting values and writes
 * them out as text. One macro table lists each scalar's type, name and initial value and is
 * expanded three times, for the definitions, host_config_state_reset and host_config_state_dump.
 * Strings, records and containers do not fit the table and are listed by hand in those places. The
 * dump turns values into text through the text_of overloads and adds one name=value line per entry
 * through line().
 */
#include "host/config_layer/host_config_state.h"

#include <cstdio>

// Scalars with the value the program starts with, in one table so that the
// definitions, the reset and the dump cannot drift apart.
#define HOST_CONFIG_SCALARS(X)                         \
    X(int32_t, g_video_scale, 1)                       \
    X(int32_t, g_title_scale, 1)                       \
    X(int32_t, g_video_depth24_trailing_margin, 8)     \
    X(int32_t, g_video_depth24_trailing_margin_set, 0) \
    X(int32_t, g_video_internal_res, 0)                \
    X(int32_t, g_video_dynres, 0)                      \
    X(int32_t, g_video_fmv_crop, 0)                    \
    X(int32_t, g_video_ref_lines, 240)                 \
    X(int32_t, g_video_match_max_lines, 0)             \
    X(int32_t, g_video_ss_disable_at_lines, 0)         \
    X(int32_t, g_video_dynres_min, 720)                \
    X(int32_t, g_video_win_w, 1280)                    \
    X(bool, g_video_aa, true)                          \
    X(int32_t, g_video_post_aa, 0)                     \
    X(float, g_video_bloom, 0.0f)                      \
    X(int32_t, g_video_ss_milli, 1000)                 \
    X(int32_t, g_title_ss_milli, 1000)                 \
    X(int32_t, g_video_texfilter, 0)                   \
    X(int32_t, g_video_fmv_filter, 0)                  \
    X(int32_t, g_video_geometry_correction, 0)         \
    X(int32_t, g_video_perspective_texturing, 0)       \
    X(int32_t, g_player_geometry_set, 0)               \
    X(int32_t, g_player_texture_set, 0)                \
    X(int32_t, g_player_texture_window_batching, 1)    \
    X(int32_t, g_video_pgxp_cpu_mode, 0)               \
    X(float, g_video_pgxp_tolerance, 0.5f)             \
    X(int32_t, g_video_pgxp_tolerance_set, 0)          \
    X(int32_t, g_video_pgxp_position_fallback, 1)      \
    X(int32_t, g_video_pgxp_position_fallback_set, 0)  \
    X(int32_t, g_video_pgxp_preserve_projection, 0)    \
    X(int32_t, g_video_pgxp_mod_only, 0)               \
    X(int32_t, g_video_pgxp_depth_buffer, 0)           \
    X(int32_t, g_video_pgxp_color_correction, 0)       \
    X(int32_t, g_video_pgxp_seam, 0)                   \
    X(float, g_video_pgxp_depth_threshold, 4096.0f)    \
    X(int32_t, g_video_fmv_chroma, 0)                  \
    X(int32_t, g_video_texture_lod, 0)                 \
    X(int32_t, g_video_aniso, 1)                       \
    X(int32_t, g_video_accurate_blending, 1)           \
    X(int32_t, g_video_dithering, 1)                   \
    X(int32_t, g_video_renderer, 1)                    \
    X(int32_t, g_video_screen, 0)                      \
    X(bool, g_video_scanlines, false)                  \
    X(float, g_video_scanline_strength, 0.5f)          \
    X(int32_t, g_video_aspect_num, 4)                  \
    X(int32_t, g_video_aspect_den, 3)                  \
    X(double, g_fov_scale, 1.0)                        \
    X(int32_t, g_low_latency_input, 1)                 \
    X(int32_t, g_render_thread, 0)                     \
    X(uint8_t, g_offer_render_pipeline, 1)             \
    X(uint8_t, g_launcher_quick_controls, 0)           \
    X(int32_t, g_frame_generation, 0)                  \
    X(int32_t, g_frame_generation_method, 0)           \
    X(int32_t, g_offer_frame_interpolation, 1)         \
    X(int32_t, g_present_thread, 0)                    \
    X(int32_t, g_video_vsync, 1)                       \
    X(int32_t, g_frame_interpolation, 0)               \
    X(int32_t, g_frame_interpolation_fps, 0)           \
    X(int32_t, g_smooth_60fps, 0)                      \
    X(int32_t, g_gl_fbo_present, 1)                    \
    X(uint32_t, g_fmv_skip_total_table, 0)             \
    X(uint32_t, g_fmv_skip_movie_id, 0)                \
    X(uint32_t, g_fmv_skip_end_total, 0)               \
    X(int32_t, g_fmv_skip_no_xa, 0)                    \
    X(int32_t, g_fmv_skip_no_xa_hold, 4)               \
    X(int32_t, g_auto_skip_fmv, 0)                     \
    X(int32_t, g_turbo_loads_enabled, 0)               \
    X(int32_t, g_turbo_audio_sink_config_enabled, 0)   \
    X(int32_t, g_turbo_audio_sink_enabled, 0)          \
    X(int32_t, g_audio_spu_hq, 0)                      \
    X(int32_t, g_title_select_shortcuts, 1)            \
    X(int32_t, g_player_title_select_allowed, 1)       \
    X(uint32_t, g_hotkey_pad_rewind, 1272)             \
    X(uint32_t, g_hotkey_pad_save_state_menu, 2040)    \
    X(uint32_t, g_hotkey_pad_fast_forward, 1528)       \
    X(uint32_t, g_hotkey_pad_fast_forward_toggle, 0)   \
    X(int32_t, g_title_direct_shortcut, -1)            \
    X(double, g_fast_forward_preference, 4.0)          \
    X(int32_t, g_fast_forward_toggle_mode, 0)          \
    X(int32_t, g_mouse_sensitivity_set, 0)             \
    X(uint8_t, g_mouse_capture_wanted, 1)              \
    X(int32_t, g_mouse_capture_set, 0)                 \
    X(int32_t, g_force_digital_pads, 0)                \
    X(uint8_t, g_jogcon_ffb_invert, 0)                 \
    X(int32_t, g_lnch_multitap_analog, 1)              \
    X(uint32_t, g_ws_anchor_addr, 0)                   \
    X(int32_t, g_ws_hud_sprt, 0)                       \
    X(int32_t, g_ws_auto_ui_proportional_cfg, 0)       \
    X(int32_t, g_ws_native_wide, 0)                    \
    X(uint8_t, g_ws_adaptive_offered, 0)               \
    X(uint8_t, g_ws_adaptive_chosen, 0)                \
    X(int32_t, g_netplay_local_viewport, 0)            \
    X(int32_t, g_netplay_local_viewport_aspect, 0)     \
    X(int32_t, g_netplay_local_viewport_projection, 0) \
    X(int32_t, g_netplay_content_negotiation, 0)

// A row such as X(int32_t, g_video_win_w, 1280) becomes `int32_t g_video_win_w = 1280;`. A new
// scalar needs one row and no other edit, as long as text_of accepts its type. An initial value
// with a bare comma, such as {0, 0}, would split into extra macro arguments, and an array could
// not be assigned in the reset, so the resolution pair stands outside the table.
#define HOST_CONFIG_DEFINE(type, name, initial) type name = initial;
HOST_CONFIG_SCALARS(HOST_CONFIG_DEFINE)
#undef HOST_CONFIG_DEFINE

int32_t g_title_resolution[2] = {0, 0};
// The table does not cover the globals from here on: a new one also needs its own line in the
// reset and in the dump, or it keeps its old value and goes unreported.
std::string g_video_post_shader;
HostTitleLook g_title_look;
HostNetplayDiscExpect g_netplay_disc_expect;
std::map<std::string, std::string> g_disc_serials, g_disc_netplay_fps;
std::vector<std::string> g_route_disc_netplay_fps;
std::filesystem::path g_lnch_settings_path;
std::string g_lnch_settings_notice;
std::filesystem::path g_overlay_settings_path;
std::string g_lnch_lobby_url;

namespace {

// Overload choice matters for these helpers: a char pointer would convert to bool before it became
// a std::string, and print as "1". Text has to arrive as a std::string.
std::string text_of(bool v) {
    return v ? "1" : "0";
}
std::string text_of(int32_t v) {
    return std::to_string(v);
}
std::string text_of(uint32_t v) {
    return std::to_string(v);
}
// to_string widens the byte to int, so it prints as a number and not as a character.
std::string text_of(uint8_t v) {
    return std::to_string(v);
}
// Serves the float rows too, as float promotes to double. %g keeps six significant digits and
// drops trailing zeros: 0.5f prints "0.5", 4096.0f prints "4096" and 1.0 prints "1". Values that
// differ beyond the sixth digit print alike.
std::string text_of(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
std::string text_of(const std::string& v) {
    return v;
}
std::string text_of(const std::filesystem::path& v) {
    return v.string();
}
// Joins the elements with commas: {1, 2, 3} gives "1,2,3" and an empty list gives an empty string.
// Overloads for element types must be declared above this template, because for built-in and
// standard types the call inside finds just those visible here.
template <class T>
std::string text_of(const std::vector<T>& list) {
    std::string out;
    for (const T& v : list) out += (out.empty() ? "" : ",") + text_of(v);
    return out;
}
// A std::map iterates in key order, so equal maps print alike whatever the order of insertion: B=2
// added before A=1 still gives "A:1,B:2".
std::string text_of(const std::map<std::string, std::string>& map) {
    std::string out;
    for (const auto& [k, v] : map) out += (out.empty() ? "" : ",") + k + ":" + v;
    return out;
}

// Appends to the caller's string, so the order of the calls is the order of the dump.
void line(std::string& out, const char* name, const std::string& value) {
    out += name;
    out += '=';
    out += value;
    out += '\n';
}

}  // namespace

// Assigns the globals and nothing more: a value already passed on to another part of the program
// is not sent there again.
void host_config_state_reset(void) {
// The same rows as the definitions, now as plain assignments, so a reset scalar equals its value
// at program start.
#define HOST_CONFIG_RESET(type, name, initial) name = initial;
    HOST_CONFIG_SCALARS(HOST_CONFIG_RESET)
#undef HOST_CONFIG_RESET
    g_title_resolution[0] = g_title_resolution[1] = 0;
    g_video_post_shader.clear();
    // Assigning a fresh record also resets members added to the struct later, with no change
    // needed here.
    g_title_look = HostTitleLook{};
    g_netplay_disc_expect = HostNetplayDiscExpect{};
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    g_disc_metadata_roster.clear();
    g_route_disc_serials.clear();
    g_route_disc_netplay_fps.clear();
    g_program_discs.clear();
    g_lnch_settings_path.clear();
    g_lnch_settings_notice.clear();
    g_overlay_settings_path.clear();
    g_lnch_lobby_url.clear();
}

// Lists the scalars first, in table order, then the hand-kept entries. Moving a table row
// therefore moves its line in the output, which matters to a comparison of whole dumps.
std::string host_config_state_dump(void) {
    std::string out;
// #name turns the identifier itself into the label, so the renderer row prints as
// g_video_renderer=1 at its starting value and a renamed global changes its label with it.
#define HOST_CONFIG_DUMP(type, name, initial) line(out, #name, text_of(name));
    HOST_CONFIG_SCALARS(HOST_CONFIG_DUMP)
#undef HOST_CONFIG_DUMP
    line(out, "g_title_resolution", text_of(g_title_resolution[0]) + "," + text_of(g_title_resolution[1]));
    line(out, "g_video_post_shader", g_video_post_shader);
    // The look is printed as seven bare numbers, so their position is the sole clue to which is
    // which. A new member has to be added to this list by hand, and at the end if the existing
    // positions are to hold.
    const HostTitleLook& l = g_title_look;
    line(out, "g_title_look",
         text_of(std::vector<int32_t>{l.crt_filter, l.scanlines, l.scanline_strength_pct, l.antialiasing,
                                      l.texture_filtering, l.fmv_filter, l.spu_hq}));
    // Five fields joined by commas in a fixed order, the fingerprint text last. An empty
    // fingerprint leaves the line ending in a comma.
    const HostNetplayDiscExpect& e = g_netplay_disc_expect;
    line(out, "g_netplay_disc_expect",
         text_of(e.require_cue) + "," + text_of(e.required_tracks) + "," + text_of(e.has_leadout_lba) + "," +
             text_of(e.leadout_lba) + "," + e.disc_fp);
    line(out, "g_disc_serials", text_of(g_disc_serials));
    line(out, "g_disc_netplay_fps", text_of(g_disc_netplay_fps));
    // Paths print in full through the vector template and the path overload, so a roster replaced
    // by a disc relocation shows its new locations here.
    line(out, "g_disc_metadata_roster", text_of(g_disc_metadata_roster));
    line(out, "g_route_disc_serials", text_of(g_route_disc_serials));
    line(out, "g_route_disc_netplay_fps", text_of(g_route_disc_netplay_fps));
    line(out, "g_program_discs", text_of(g_program_discs));
    line(out, "g_lnch_settings_path", text_of(g_lnch_settings_path));
    line(out, "g_lnch_settings_notice", g_lnch_settings_notice);
    line(out, "g_overlay_settings_path", text_of(g_overlay_settings_path));
    line(out, "g_lnch_lobby_url", g_lnch_lobby_url);
    // Empty strings and containers still have their line, as in "g_lnch_lobby_url=", so the set of
    // names is the same in each dump.
    return out;
}

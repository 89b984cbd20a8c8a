// The title's picture, widescreen and controller defaults from game.toml,
// handed to the host's live settings and to the engines that use them.
#include <cstdio>

#include "host/command_line.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/game_config_apply.h"
#include "host/config_layer/host_config_state.h"
#include "host/config_layer/pad_hotkeys.h"
#include "host/input/device_assignment.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/machine/gte/gte_hooks.h"

using QuelvaronV4::GameConfig;
using QuelvaronV4::RuntimeConfig;

namespace {

// Stride of the flattened word lists: the words of site i start at index i * 4.
constexpr int32_t kSxyWords = 4;
constexpr size_t kImmediateValues = 15;
// The last resort for the clip edge, when the title gives neither an edge width nor a screen
// width.
constexpr int32_t kDefaultClipWidth = 320;

// The engine calls take an int32_t count beside a data pointer. An empty list gives 0, and the
// pointer must then not be read, since data() of an empty vector may be null.
template <class T>
int32_t count_of(const std::vector<T>& list) {
    return static_cast<int32_t>(list.size());
}

// One array per field of a record list.
template <class Record, class Field>
std::vector<Field> column(const std::vector<Record>& records, Field Record::*field) {
    // Keeps the order of the records, so entry i of each column taken from one list describes the
    // same record i. The field cannot be a bool, because std::vector<bool> has no data() to hand
    // over; this is why queue_guard is converted separately in hand_over_aspect_cone.
    std::vector<Field> out;
    out.reserve(records.size());
    for (const Record& r : records) out.push_back(r.*field);
    return out;
}

// The first four words of each site's list, missing ones 0.
std::vector<uint32_t> sxy_words(const std::vector<QuelvaronV4::WidescreenSxyCullSite>& sites,
                                std::vector<uint32_t> QuelvaronV4::WidescreenSxyCullSite::*list) {
    // The zero fill does the padding. With two sites, the second holding {7, 9}, the result has 7
    // at index 4, 9 at index 5 and 0 at indexes 6 and 7.
    std::vector<uint32_t> out(sites.size() * kSxyWords, 0);
    for (size_t i = 0; i < sites.size(); ++i) {
        const std::vector<uint32_t>& words = sites[i].*list;
        // Words past the fourth are dropped; writing them would run into the next site's four.
        for (size_t w = 0; w < words.size() && w < kSxyWords; ++w) out[i * kSxyWords + w] = words[w];
    }
    return out;
}

// Splits each list of records into parallel arrays, one per field, with one shared count. The
// arrays are temporaries that last until the end of the statement making the call, so their
// pointers are good only during that call.
void hand_over_cull_records(const GameConfig& cfg) {
    const auto& keep = cfg.cull_keep_sites;
    gpu_ws_set_cull_keep_sites(column(keep, &QuelvaronV4::WidescreenCullKeepSite::address).data(),
                               column(keep, &QuelvaronV4::WidescreenCullKeepSite::expected).data(),
                               column(keep, &QuelvaronV4::WidescreenCullKeepSite::result).data(),
                               count_of(keep));
    const auto& sxy = cfg.cull_sxy_sites;
    using Sxy = QuelvaronV4::WidescreenSxyCullSite;
    // Two shapes travel together here: one entry per site for the vertex count and the consumer
    // fields, and four entries per site for the fold addresses, expected words and registers. The
    // count is the number of sites, not of words.
    gpu_ws_set_sxy_cull_sites(
        column(sxy, &Sxy::vertex_count).data(), sxy_words(sxy, &Sxy::fold_addresses).data(),
        sxy_words(sxy, &Sxy::fold_expected).data(), sxy_words(sxy, &Sxy::vertex_regs).data(),
        column(sxy, &Sxy::consumer_address).data(), column(sxy, &Sxy::consumer_expected).data(),
        count_of(sxy));
    const auto& packed = cfg.cull_packed_x_sites;
    gpu_ws_set_packed_x_sites(column(packed, &QuelvaronV4::WidescreenPackedXSite::address).data(),
                              column(packed, &QuelvaronV4::WidescreenPackedXSite::expected).data(),
                              count_of(packed));
    const auto& masked = cfg.cull_masked_reject_sites;
    using Masked = QuelvaronV4::WidescreenMaskedRejectSite;
    gpu_ws_set_masked_reject_sites(column(masked, &Masked::address).data(),
                                   column(masked, &Masked::expected).data(),
                                   column(masked, &Masked::reject_mask).data(), count_of(masked));
    const auto& scale = cfg.cull_scale_sites;
    using Scale = QuelvaronV4::WidescreenCullScaleSite;
    gpu_ws_set_cull_scale_sites(column(scale, &Scale::address).data(), column(scale, &Scale::expected).data(),
                                column(scale, &Scale::operand).data(),
                                column(scale, &Scale::half_extent).data(), count_of(scale));
    const auto& angle = cfg.cull_angle_sites;
    gpu_ws_set_angle_sites(column(angle, &QuelvaronV4::WidescreenAngleSite::address).data(),
                           column(angle, &QuelvaronV4::WidescreenAngleSite::expected).data(),
                           count_of(angle));
}

// Hands over the tables that belong to hooks outside the cull records: draw distance clamps, the
// 2D background streamer, sprite tag functions and the replaceable immediates.
void hand_over_site_tables(const GameConfig& cfg) {
    psx_draw_distance_set_clamp_sites(cfg.draw_distance_clamps.data(), count_of(cfg.draw_distance_clamps));
    // The receiver gets a bare pointer with no names or count, so position alone tells the six
    // addresses apart. Keep this order when editing.
    const uint32_t streamer[6] = {cfg.bg2d_count_site,       cfg.bg2d_startcol_site,     cfg.bg2d_startx_site,
                                  cfg.bg2d_stream_left_site, cfg.bg2d_stream_right_site, cfg.bg2d_cap_site};
    psx_site_hooks_set_bg2d(streamer);
    psx_site_hooks_set_sprite_tag_funcs(cfg.ws_sprite_tag_funcs.data(),
                                        static_cast<uint32_t>(cfg.ws_sprite_tag_funcs.size()));
    std::vector<PsxModImmediateSite> immediates;
    for (const QuelvaronV4::ModImmediateSite& s : cfg.mod_immediate_sites) {
        PsxModImmediateSite site{s.address, s.expected, s.group, static_cast<uint32_t>(s.values.size()), {}};
        for (size_t i = 0; i < s.values.size() && i < kImmediateValues; ++i) site.values[i] = s.values[i];
        immediates.push_back(site);
    }
    psx_mod_immediate_set_sites(immediates.data(), count_of(immediates));
}

void hand_over_aspect_cone(const GameConfig& cfg) {
    using Cone = QuelvaronV4::WidescreenAspectConeSite;
    const auto& sites = cfg.aspect_cone_sites;
    // One byte per site, in the same order as the columns below, so that guards[i] belongs to
    // sites[i].
    std::vector<uint8_t> guards;
    for (const Cone& s : sites) guards.push_back(s.queue_guard ? 1 : 0);
    // The empty braces zero every field first, so a field that is not assigned below is 0 and not
    // left undefined.
    PsxWsAspectConeSettings settings{};
    settings.forward_addr = cfg.aspect_cone_forward_addr;
    settings.object_type_offset = cfg.aspect_cone_object_type_offset;
    settings.object_reg = cfg.aspect_cone_object_reg;
    settings.x_reg = cfg.aspect_cone_x_reg;
    settings.z_reg = cfg.aspect_cone_z_reg;
    settings.y_reg = cfg.aspect_cone_y_reg;
    settings.hysteresis_pixels = cfg.aspect_cone_hysteresis_pixels;
    settings.queue_reserve = cfg.aspect_cone_queue_reserve;
    // The four arrays run in step: index i in each describes the same one of three entries.
    for (int i = 0; i < 3; ++i) {
        settings.forward_offsets[i] = cfg.aspect_cone_forward_offsets[i];
        settings.queue_count_addrs[i] = cfg.aspect_cone_queue_count_addrs[i];
        settings.queue_capacities[i] = cfg.aspect_cone_queue_capacities[i];
        settings.queue_type_masks[i] = cfg.aspect_cone_queue_type_masks[i];
    }
    // The columns, the guard bytes and the settings record are all local to this function. They
    // are complete before the call and their addresses hold only until it returns.
    gpu_ws_set_aspect_cone(column(sites, &Cone::address).data(), column(sites, &Cone::expected).data(),
                           column(sites, &Cone::cosine_threshold).data(),
                           column(sites, &Cone::object_reg).data(), column(sites, &Cone::x_reg).data(),
                           column(sites, &Cone::z_reg).data(), column(sites, &Cone::y_reg).data(),
                           guards.data(), count_of(sites), &settings);
}

// The direct shortcut puts one of the four pad hotkeys on a single button.
void apply_title_direct_shortcut(const RuntimeConfig& rc) {
    // An empty name means that the title asks for no direct shortcut, so this is silent, unlike a
    // name that is given but unknown.
    if (rc.direct_shortcut.empty()) return;
    const int32_t index = pad_hotkey_index(rc.direct_shortcut.c_str());
    const int32_t button = pad_hotkey_button(rc.direct_shortcut_button.c_str());
    // Both names are looked up before anything is written. A good shortcut with an unknown button
    // therefore leaves the globals and the hotkeys as they were, instead of half set.
    if (index < 0 || button < 0) {
        std::fprintf(stderr,
                     "quelvaron: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                     rc.direct_shortcut.c_str(), rc.direct_shortcut_button.c_str());
        return;
    }
    // Kept as well as the hotkey itself because pad_hotkey_fallback reads this pair when a stored
    // player code has to be replaced.
    g_title_direct_shortcut = index;
    g_title_direct_button = button;
    // The order has to match HostPadHotkey and kDirectShortcutNames, since index picks from all of
    // them. For example "rewind" is index 0, and on button 9 its hotkey becomes 1000 + 512 = 1512.
    uint32_t* const hotkeys[kPadHotkeyCount] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu,
                                                &g_hotkey_pad_fast_forward,
                                                &g_hotkey_pad_fast_forward_toggle};
    *hotkeys[index] = pad_hotkey_button_code(button);
}

}  // namespace

// Writes the title's values over the live ones without looking at what they held, so it has to run
// before the player's settings are applied; a later call would undo them. The window width, the
// movie end total and the anti-deadzone are the exceptions: they keep their earlier value when the
// title gives none.
void host_title_video_defaults(const GameConfig& cfg) {
    const RuntimeConfig& rc = cfg.runtime;
    // Both copies start equal. Only the g_video_ one is meant to move afterwards, which is what
    // lets the launcher return to the title's value.
    g_video_scale = g_title_scale = rc.supersampling;
    g_video_depth24_trailing_margin = rc.depth24_trailing_margin;
    g_video_depth24_trailing_margin_set = rc.has_depth24_trailing_margin;
    // Element 0 of the title's pair is the internal resolution and element 1 the dynamic
    // resolution switch.
    g_video_internal_res = g_title_resolution[0] = rc.internal_resolution;
    // Either the dynamic resolution key or an internal resolution of -2 turns this on, so the
    // result is 0 or 1 and the -2 still stays in g_video_internal_res.
    g_video_dynres = g_title_resolution[1] = rc.internal_resolution == -2 || rc.dynamic_resolution;
    g_video_fmv_crop = rc.fmv_crop_to_picture;
    g_video_ref_lines = rc.resolution_reference_lines;
    g_video_match_max_lines = rc.match_display_max_lines;
    g_video_ss_disable_at_lines = rc.supersample_disable_at_lines;
    g_video_dynres_min = rc.dynamic_resolution_min;
    // A width of 0 or less counts as not given and leaves the host's own window width.
    if (rc.window_width > 0) g_video_win_w = rc.window_width;
    g_video_aa = rc.antialiasing;
    g_video_post_aa = rc.antialiasing_mode;
    g_video_bloom = rc.bloom;
    g_video_post_shader = rc.post_shader.string();
    g_video_ss_milli = g_title_ss_milli = rc.supersample_milli;
    g_video_texfilter = rc.texture_filtering;
    g_video_fmv_filter = rc.fmv_filter;
    g_video_geometry_correction = rc.geometry_correction;
    g_video_perspective_texturing = rc.perspective_texturing;
    g_video_pgxp_cpu_mode = rc.pgxp_cpu_mode;
    g_video_pgxp_tolerance = static_cast<float>(rc.pgxp_tolerance);
    // Records whether the title named a tolerance, apart from the number itself, which is filled
    // either way. apply_one later sets the flag to 1 when the player's value is applied.
    g_video_pgxp_tolerance_set = rc.has_pgxp_tolerance;
    g_video_pgxp_position_fallback = rc.pgxp_position_fallback;
    g_video_pgxp_position_fallback_set = rc.has_pgxp_position_fallback;
    g_video_pgxp_preserve_projection = rc.pgxp_preserve_projection;
    g_video_pgxp_mod_only = rc.pgxp_mod_only;
    g_video_pgxp_depth_buffer = rc.pgxp_depth_buffer;
    g_video_pgxp_color_correction = rc.pgxp_color_correction;
    g_video_pgxp_seam = rc.pgxp_seam;
    g_video_pgxp_depth_threshold = static_cast<float>(rc.pgxp_depth_threshold);
    g_video_fmv_chroma = rc.fmv_chroma_smoothing;
    g_video_texture_lod = rc.texture_lod;
    g_video_aniso = rc.anisotropic_filtering;
    g_video_accurate_blending = rc.accurate_blending;
    g_video_dithering = rc.dithering;
    g_video_renderer = rc.renderer;
    g_video_screen = rc.crt_filter;
    g_video_scanlines = rc.scanlines;
    g_video_scanline_strength = static_cast<float>(rc.scanline_strength);
    g_video_aspect_num = rc.aspect_w;
    g_video_aspect_den = rc.aspect_h;
    // Unlike its neighbours this value is not taken from rc: it is loaded through the path of the
    // configuration file.
    g_fov_scale = psx_projection_scale_load_config(cfg.config_path.c_str());
    g_low_latency_input = rc.low_latency_input;
    // The variable is what the settings pages show and the call is what reaches the renderer, so
    // the two are set from the same value, as apply_one does for the player's choice.
    g_player_texture_window_batching = rc.texture_window_batching ? 1 : 0;
    gl_renderer_set_texture_window_batching(rc.texture_window_batching);
    g_render_thread = rc.render_thread;
    g_offer_render_pipeline = rc.offer_render_pipeline;
    g_launcher_quick_controls = rc.quick_controls;
    g_frame_generation = rc.frame_generation;
    g_frame_generation_method = rc.frame_generation_method;
    g_offer_frame_interpolation = rc.offer_frame_interpolation;
    g_present_thread = rc.present_thread;
    g_video_vsync = rc.vsync;
    g_frame_interpolation = rc.frame_interpolation;
    g_frame_interpolation_fps = rc.frame_interpolation_fps;
    g_fmv_skip_total_table = rc.fmv_skip_total_table;
    g_fmv_skip_movie_id = rc.fmv_skip_movie_id;
    g_fmv_skip_no_xa = rc.fmv_skip_no_xa;
    g_fmv_skip_no_xa_hold = rc.fmv_skip_no_xa_hold;
    // Zero means that the title gives no total, and the value already in place is kept.
    if (rc.fmv_skip_end_total != 0) g_fmv_skip_end_total = rc.fmv_skip_end_total;
    g_auto_skip_fmv = rc.auto_skip_fmv;
    g_audio_spu_hq = rc.spu_hq;
    g_jogcon_ffb = rc.experimental_jogcon_force_feedback;
    g_jogcon_ffb_invert = rc.experimental_jogcon_force_feedback_invert;
    // Guarded by its own flag because 0 could be a real setting and so cannot stand for a missing
    // one.
    if (rc.has_anti_deadzone) controller_anti_deadzone = rc.anti_deadzone;
}

// Passes the title's widescreen set-up on, mostly straight to the engine, with a few values kept
// in globals for other host code. Most lists are sent even when empty, with a count of 0. The
// lists with several fields per site go through the three helpers near the end.
void host_title_widescreen_handover(const GameConfig& cfg) {
    g_ws_anchor_addr = cfg.ws_sprite_anchor_addr;
    g_ws_hud_sprt = cfg.ws_hud_sprt_squash;
    gpu_ws_set_auto_ui_squash(cfg.ws_auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(cfg.ws_auto_ui_in_place);
    // Stored for the host and also sent to the engine in the next line; a change to one without
    // the other would leave them apart.
    g_ws_auto_ui_proportional_cfg = cfg.ws_auto_ui_proportional;
    gpu_ws_set_auto_ui_proportional(cfg.ws_auto_ui_proportional);
    gpu_ws_set_full_2d(cfg.ws_full_2d);
    gpu_ws_bg2d_configure(cfg.bg2d_layer_base, cfg.bg2d_ring_base, cfg.bg2d_map_size_addr,
                          cfg.bg2d_layer_stride_addr, cfg.bg2d_ring_cols, cfg.bg2d_layer_count,
                          cfg.bg2d_layer_struct_stride, cfg.bg2d_packet_cap);
    gpu_ws_set_gte_game_mode(cfg.ws_gte_game_mode);
    gpu_ws_set_precise_nclip(cfg.ws_precise_nclip);
    gpu_ws_set_gameplay_state_gate(cfg.ws_gameplay_state_addr, cfg.ws_gameplay_state_values.data(),
                                   count_of(cfg.ws_gameplay_state_values));
    g_ws_native_wide = cfg.ws_native_wide;
    // Only the title's offer is recorded here. The player's choice has its own variable,
    // g_ws_adaptive_chosen, which this function leaves alone.
    g_ws_adaptive_offered = cfg.ws_adaptive_view ? 1 : 0;
    gpu_ws_set_nw_hud_corners(cfg.ws_nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(cfg.ws_nw_left_hud_packet_lo, cfg.ws_nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(cfg.ws_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(cfg.ws_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(cfg.ws_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(cfg.ws_nw_textured_edges, cfg.ws_nw_textured_edge_scale);
    // The sense is reversed: a title that asks for the full mirror turns the fast wide path off.
    gl_renderer_set_wide_fast(!cfg.ws_nw_full_mirror);
    using Bound = QuelvaronV4::WidescreenSignedBoundSite;
    const auto& bounds = cfg.ws_signed_x_bound_sites;
    gpu_ws_set_signed_x_bound_sites(column(bounds, &Bound::address).data(),
                                    column(bounds, &Bound::expected).data(), count_of(bounds));
    gpu_ws_set_clear_reveal(cfg.ws_clear_reveal);
    gpu_ws_set_cull_guard_pixels(cfg.cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(cfg.cull_activation_guard_pixels);
    // Three separate lists in one call, each pointer followed by its own count, so the lists may
    // differ in length.
    gpu_ws_set_explicit_cull_sites(cfg.cull_bias_sites.data(), count_of(cfg.cull_bias_sites),
                                   cfg.cull_slti_sites.data(), count_of(cfg.cull_slti_sites),
                                   cfg.cull_range_sites.data(), count_of(cfg.cull_range_sites));
    gpu_ws_set_slti_lower_cull_sites(cfg.cull_slti_lower_sites.data(), count_of(cfg.cull_slti_lower_sites));
    gpu_ws_set_bias_lower_cull_sites(cfg.cull_bias_lower_sites.data(), count_of(cfg.cull_bias_lower_sites));
    gpu_ws_set_negsub_cull_sites(cfg.cull_negsub_sites.data(), count_of(cfg.cull_negsub_sites));
    gpu_ws_set_vxrange_cull_sites(cfg.cull_vxrange_sites.data(), count_of(cfg.cull_vxrange_sites));
    gpu_ws_set_depth_cull_sites(cfg.cull_depth_sites.data(), count_of(cfg.cull_depth_sites));
    gpu_ws_set_plane_nx_sites(cfg.cull_plane_nx_sites.data(), count_of(cfg.cull_plane_nx_sites));
    gpu_ws_set_xclip_load_sites(cfg.cull_xclip_load_sites.data(), count_of(cfg.cull_xclip_load_sites));
    gpu_ws_set_branch_cull_sites(cfg.cull_bltz_sites.data(), count_of(cfg.cull_bltz_sites),
                                 cfg.cull_bgez_sites.data(), count_of(cfg.cull_bgez_sites),
                                 cfg.cull_branch_keep_sites.data(), count_of(cfg.cull_branch_keep_sites));
    // The clip edge is the title's screen width when it does not name one.
    int32_t width = static_cast<int32_t>(cfg.cull_clip_edge_width);
    // Zero stands for "not named". With an edge of 0 and screen widths {384, 400} the edge becomes
    // 384, the first entry; with no widths at all it becomes 320. A nonzero edge is used
    // unchanged.
    if (width == 0) {
        width = cfg.cull_screen_w_imms.empty() ? kDefaultClipWidth
                                               : static_cast<int32_t>(cfg.cull_screen_w_imms[0]);
    }
    gpu_ws_set_clip_edge_x_load_sites(cfg.cull_clip_edge_x_load_sites.data(),
                                      count_of(cfg.cull_clip_edge_x_load_sites), width);
    hand_over_cull_records(cfg);
    hand_over_site_tables(cfg);
    hand_over_aspect_cone(cfg);
    gte_ws_configure_dome_sites(cfg.dome_call_sites.data(), count_of(cfg.dome_call_sites));
    gpu_ws_set_auto_hooks(cfg.cull_auto_screen_x, cfg.cull_auto_backdrop);
    gpu_ws_set_cull_screen_x_sites(cfg.cull_screen_x_sites.data(), count_of(cfg.cull_screen_x_sites));
    // Here the whole list of screen widths is handed over, whereas the clip edge above used just
    // its first entry.
    gpu_ws_set_cull_imms(cfg.cull_screen_w_imms.data(), count_of(cfg.cull_screen_w_imms),
                         cfg.cull_screen_h_imms.data(), count_of(cfg.cull_screen_h_imms));
    // Unlike the lists above, an empty one makes no call at all, so the receiver is not told about
    // it.
    if (!cfg.backdrop_x_sites.empty()) {
        psx_ws_set_backdrop_sites(cfg.backdrop_x_sites.data(), count_of(cfg.backdrop_x_sites));
    }
}

// Fills the caller's start-up options, the live hotkeys and the pad engine from the title's
// controller section. The options pointer must not be null. Pad fields that the title does not
// name keep what the start-up record already held, and the order of the hotkey steps and of the
// pad mode steps matters.
void host_title_controller_defaults(const GameConfig& cfg, HostStartupOptions* options) {
    const RuntimeConfig& rc = cfg.runtime;
    HostStartupConfig& c = options->config;
    // The values are matched to HostTitleLook by position, so a field added or moved there has to
    // be moved here too. The strength becomes a rounded percentage: 0.29 * 100 can land just below
    // 29, and adding 0.5 before the cut still gives 29.
    g_title_look = HostTitleLook{
        rc.crt_filter,   rc.scanlines,         static_cast<int32_t>(rc.scanline_strength * 100 + 0.5),
        rc.antialiasing, rc.texture_filtering, rc.fmv_filter,
        rc.spu_hq};
    if (rc.experimental_jogcon_force_feedback) {
        std::printf(
            "quelvaron: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the "
            "player "
            "setting overrides)\n");
    }
    // Clearing the switch also stops pad_hotkey_fallback from bringing the Back chords back later.
    // The toggle hotkey is not in the list because it has no default chord to remove.
    if (!rc.select_shortcuts) {
        g_title_select_shortcuts = 0;
        g_hotkey_pad_rewind = g_hotkey_pad_save_state_menu = g_hotkey_pad_fast_forward = 0;
    }
    // Has to follow the clearing above. A title with Select shortcuts off and a direct "rewind"
    // button keeps that one hotkey; in the other order it would be reset to 0.
    apply_title_direct_shortcut(rc);
    // One flag covers both ports, so the two modes are taken together or not at all.
    if (rc.has_pad_modes) {
        c.pads[0].mode = rc.p1_mode;
        c.pads[1].mode = rc.p2_mode;
    }
    // The devices have a flag each, so a title can name one port's device and leave the other as
    // it was.
    if (rc.has_p1_device) c.pads[0].device = rc.p1_device;
    if (rc.has_p2_device) c.pads[1].device = rc.p2_device;
    // Taken after the modes are settled, so it holds the title's modes, or the ones already in the
    // record when the title names none. Moved above that step, it would miss the title's choice.
    c.title_modes = {c.pads[0].mode, c.pads[1].mode};
    c.lock_mode = rc.lock_mode;
    c.lock_device = rc.lock_device;
    // The title's own copy and both live pads get the same number, so a later change to a pad
    // leaves title_deadzone as the value to return to.
    if (rc.has_deadzone) c.title_deadzone = c.pads[0].deadzone = c.pads[1].deadzone = rc.deadzone;
    if (rc.has_anti_deadzone) controller_anti_deadzone = rc.anti_deadzone;
    // The call takes a yes or no, not a port number: 2 gives true and any other port false.
    if (rc.has_multitap_port) sio_set_multitap_port(rc.multitap_port == 2);
    c.multitap_analog = rc.has_multitap_analog ? rc.multitap_analog : true;
    // The record above gets true when the title is silent, but the pad engine and the launcher's
    // variable are written only when the title really states a value.
    if (rc.has_multitap_analog) {
        sio_set_multitap_analog(rc.multitap_analog);
        g_lnch_multitap_analog = rc.multitap_analog;
    }
    sio_set_legacy_cfg(rc.legacy_pad_config);
}

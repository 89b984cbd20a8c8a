// What the configuration steps of start-up hand their values to in other
// subsystems. The built owners define their names here for real (the
// widescreen engine, guest code execution, the OpenGL renderer, host input);
// for the parts not built yet (the OpenGL renderer's native-wide surfaces,
// text translation, the mod runtime and replays) the
// owner's folder holds a weak default (*_defaults.cpp) that the owner
// replaces when it lands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/machine/gte/projection_scale.h"

#include "config/game_config.h"
#include "config/user_settings.h"
#include "host/input/input_config.h"
#include "mods/mod_netplay_profile.h"

extern "C" {

// ---- GPU emulation: the widescreen engine's title configuration ----
void gpu_ws_set_local_viewport_width_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_local_viewport_native_wide(int32_t on);
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t* values, int32_t count);
void gpu_ws_set_auto_ui_squash(int32_t on);
void gpu_ws_set_auto_ui_in_place(int32_t on);
void gpu_ws_set_auto_ui_proportional(int32_t mode);
void gpu_ws_set_full_2d(int32_t on);
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_set_gte_game_mode(int32_t on);
void gpu_ws_set_precise_nclip(int32_t on);
int32_t gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, int32_t count);
void gpu_ws_set_nw_hud_corners(int32_t on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int32_t on);
void gpu_ws_set_nw_flat_backdrop(int32_t on);
void gpu_ws_set_nw_phase_backdrop(int32_t on);
void gpu_ws_set_nw_textured_edges(int32_t on, int32_t scale);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count);
void gpu_ws_set_clear_reveal(int32_t on);
void gpu_ws_set_cull_guard_pixels(int32_t pixels);
void gpu_ws_set_activation_guard_pixels(int32_t pixels);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t bias_count, const uint32_t* slti,
                                    int32_t slti_count, const uint32_t* range, int32_t range_count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_depth_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_plane_nx_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_xclip_load_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int32_t bltz_count, const uint32_t* bgez,
                                  int32_t bgez_count, const uint32_t* keep, int32_t keep_count);
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* sites, int32_t count, int32_t width);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int32_t count);
// Four entries per site in each of the three word lists (missing ones 0).
void gpu_ws_set_sxy_cull_sites(const uint32_t* vertex_counts, const uint32_t* fold_addresses,
                               const uint32_t* fold_expected, const uint32_t* vertex_regs,
                               const uint32_t* consumer_addresses, const uint32_t* consumer_expected,
                               int32_t count);
void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count);
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected,
                                    const uint32_t* masks, int32_t count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected,
                                 const uint32_t* operands, const int32_t* half_extents, int32_t count);
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count);

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                            const int32_t* cosine_thresholds, const int32_t* object_regs,
                            const int32_t* x_regs, const int32_t* z_regs, const int32_t* y_regs,
                            const uint8_t* queue_guards, int32_t count,
                            const PsxWsAspectConeSettings* settings);
void gpu_ws_set_auto_hooks(int32_t auto_screen_x, int32_t auto_backdrop);
void gpu_ws_set_cull_screen_x_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_cull_imms(const uint32_t* widths, int32_t width_count, const uint32_t* heights,
                          int32_t height_count);
void psx_ws_set_backdrop_sites(const uint32_t* sites, int32_t count);
// Returns the number of sites kept.
int32_t psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite* sites, int32_t count);

// ---- Guest code execution ----
int32_t psx_precise_slice_init_from_env(void);
// The streamer's sites (count, start column, start x, left and right stream
// x, packet cap; 0 for none) and the sprite-submission functions, whose hooks
// the interpreter applies as generated game code does.
void psx_site_hooks_set_bg2d(const uint32_t sites[6]);
void psx_site_hooks_set_sprite_tag_funcs(const uint32_t* entries, uint32_t count);
uint32_t psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                       uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
int32_t psx_vsync_query_hle_set_horizon_any(int32_t flag);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t address);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address);

// ---- OpenGL renderer ----
void gl_renderer_set_texture_window_batching(int32_t on);
int32_t gl_renderer_set_wide_fast(int32_t on);

// ---- Text translation ----
void text_xlate_init(const char* project_root, const char* language);

// ---- Mod runtime ----
typedef struct PsxModImmediateSite {
    uint32_t address;
    uint32_t expected;
    uint32_t group;
    uint32_t value_count;
    uint16_t values[15];
} PsxModImmediateSite;
// Returns the number of sites kept.
int32_t psx_mod_immediate_set_sites(const PsxModImmediateSite* sites, int32_t count);
const PSXModNetplayProfile* psx_mod_netplay_profile(void);
// Arms the persistent game options (at most 32) and loads their saved values.
void game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                            const char* const* names, const int32_t* minimums, const int32_t* maximums,
                            int32_t count);
void game_options_set_store_sites(const uint32_t* pcs, int32_t count);

// ---- Save states, rewind and replays ----
// 1 on success with the digest's kind (1: a cue sheet) and 64 hex digits.
int32_t input_route_session_asset_digest(const char* path, int32_t* kind, char* digest_out);

// ---- Host input ----
extern uint8_t g_jogcon_ffb;
void psx_jogcon_ffb_set_player_enabled(int32_t on);

// ---- Setup host ----
// The game.toml of the project the setup host works in, when it found one;
// null otherwise and in the product, which reads its own.
const char* psx_game_codegen_project_config(void);

}  // extern "C"

namespace QuelvaronV4 {

// ---- Mod runtime ----
void mod_runtime_set_netplay_content_negotiation(bool on);
void mod_runtime_set_hide_hidden_features(bool on);
// Opens the mod store for this game; false with a message when it cannot.
bool mod_runtime_initialize(const std::filesystem::path& mods_dir, const std::string& game_id,
                            uint32_t entry_pc, const std::filesystem::path& exe_path, std::string& error);

}  // namespace QuelvaronV4


// Guest-code sites of the widescreen engine: the per-title site lists with
// their setters and lookups, the cull and clip evaluators that replace the
// game's own 4:3 screen tests, the automatic BLTZ detector, the precise
// back-face override, the aspect cone and angle widening. Generated code and
// the interpreter call the evaluators at the listed guest instructions.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CPUState CPUState;

enum { kWsSiteCap = 256 };

// ---- registry setters (the host hands game.toml's lists over) ----
void gpu_ws_set_cull_screen_x_sites(const uint32_t* sites, int32_t count);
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
void gpu_ws_set_local_viewport_width_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count);
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected,
                                    const uint32_t* masks, int32_t count);
void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int32_t count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected,
                                 const uint32_t* operands, const int32_t* half_extents, int32_t count);
void gpu_ws_set_sxy_cull_sites(const uint32_t* kinds, const uint32_t* fold_addresses,
                               const uint32_t* fold_expected, const uint32_t* vertex_regs,
                               const uint32_t* consumer_addresses, const uint32_t* consumer_expected,
                               int32_t count);
void gpu_ws_set_cull_imms(const uint32_t* widths, int32_t width_count, const uint32_t* heights,
                          int32_t height_count);
void gpu_ws_set_auto_hooks(int32_t auto_screen_x, int32_t auto_backdrop);
void gpu_ws_set_margin_override(int32_t px);
void gpu_ws_set_cull_guard_pixels(int32_t px);
void gpu_ws_set_activation_guard_pixels(int32_t px);
// Counts kept by the registry (diagnostics and tests); family by its
// game.toml key ("screen_x_sites", ...), -1 for an unknown name.
int32_t gpu_ws_site_count(const char* family);
int psx_ws_auto_backdrop_on(void);
// The same switch as a variable, for callers that test it per instruction:
// while it is 0 the backdrop preload query answers 0.
extern uint32_t g_psx_ws_auto_backdrop;

// Native-wide NCLIP sites (mods and title code); bad lists stop the program.
void psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* words, int32_t count);
void psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addresses, const uint32_t* words,
                                              int32_t count);
void psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word);
uint64_t gpu_ws_native_wide_nclip_rescues(void);

// ---- lookups ----
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int32_t psx_ws_clip_edge_width(void);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn);
int psx_ws_is_cull_w_imm(int32_t value);
int psx_ws_is_cull_h_imm(int32_t value);
int psx_ws_auto_cull_on(void);
// 1 when any site family that interpreted code asks by PC holds a site, or the
// automatic screen-x cull is on; while 0 every such query gives the plain
// result, so the interpreter may skip them.
int psx_ws_interp_sites_any(void);
typedef uint32_t (*PsxGuestWordReader)(uint32_t address);
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t insn, PsxGuestWordReader reader);
extern uint32_t g_psx_ws_sxy_cull_n;

// ---- margins ----
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int32_t psx_ws_x_margin_320(void);

// ---- leaf evaluators (plain result while the margin is 0) ----
int psx_ws_cull_slti(int32_t x, int32_t imm);
int psx_ws_cull_slti_lower(int32_t x, int32_t imm);
int psx_ws_cull_bltz(int32_t x);
int psx_ws_cull_bgez(int32_t x);
int psx_ws_cull_bltz_hi(int32_t x);
int32_t psx_ws_cull_keep_result(int32_t fallback, int32_t forced);
int psx_ws_cull_sltiu(uint32_t x, uint32_t imm);
int psx_ws_masked_reject(uint32_t value, uint32_t mask);
int psx_ws_cull_vxrange(uint32_t x, uint32_t range);
int32_t psx_ws_screen_x_bound(int32_t v);
int32_t psx_ws_clip_edge_x(int32_t v, int32_t width);
int psx_ws_cull_sltu_band(uint32_t x, uint32_t bound);
uint32_t psx_ws_cull_lui_hi(uint32_t imm);
uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b);
int32_t psx_ws_depth_bound(int32_t v);
int32_t psx_ws_xclip_bound(int32_t v);
int32_t psx_ws_plane_nx(int32_t v);
int32_t psx_ws_player_x_bound(int32_t v);
int32_t psx_ws_cull_scale(int32_t v, int32_t half_extent);

// ---- site evaluators ----
int psx_ws_masked_reject_site(uint32_t pc, uint32_t insn, uint32_t value, int fallback);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t fallback, uint32_t* out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_nclip_branch(uint32_t pc, uint32_t insn, uint32_t value, int fallback);

// ---- BLTZ decision and the automatic detector ----
int dirty_ram_bltz_taken(uint32_t pc, uint32_t insn, uint32_t value);
int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count);
int psx_ws_cull_bltz_at(const uint32_t* words, int32_t count, int32_t k);
// Detector scans so far (a cached decision does not scan).
uint64_t gpu_ws_auto_cull_scans(void);

// ---- screen positions the GTE projected (squeeze ratio set) ----
int32_t gpu_ws_set_gte_sxy_tracking(int32_t on);
void gpu_ws_note_gte_sxy(int x, int y);
// 1 when tracking is on and the position was projected in the last 8 frames.
int gpu_ws_gte_sxy_recent(int x, int y);

// ---- aspect cone and angle widening ----
// The aspect-cone table's settings; its sites come as one array per field.
typedef struct PsxWsAspectConeSettings {
    uint32_t forward_addr;
    uint32_t forward_offsets[3];  // X, Z, Y
    uint32_t object_type_offset;
    int32_t object_reg;
    int32_t x_reg;
    int32_t z_reg;
    int32_t y_reg;
    uint32_t hysteresis_pixels;
    uint32_t queue_reserve;
    uint32_t queue_count_addrs[3];
    uint32_t queue_capacities[3];
    uint32_t queue_type_masks[3];
} PsxWsAspectConeSettings;
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                            const int32_t* cosine_thresholds, const int32_t* object_regs,
                            const int32_t* x_regs, const int32_t* z_regs, const int32_t* y_regs,
                            const uint8_t* queue_guards, int32_t count,
                            const PsxWsAspectConeSettings* settings);
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count);
int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fallback, uint32_t* out);
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t fallback, uint32_t object, int32_t x, int32_t z,
                                  int32_t y);
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t cosine, int32_t margin);
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* out);
int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t* out);
int32_t psx_ws_angle_widen(int32_t angle);
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);

typedef struct WsConeCounters {
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
        queue_reject;
    uint32_t queue_highwater[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
} WsConeCounters;
void gpu_ws_cone_counters(WsConeCounters* out);

#ifdef __cplusplus
}
#endif

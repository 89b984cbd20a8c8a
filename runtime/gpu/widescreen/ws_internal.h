// State shared by the widescreen engine's files: configuration, evidence
// stamps and the small predicates every widescreen step asks. Only files of
// runtime/gpu/widescreen include it; the GPU core uses gpu_widescreen.h.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/include/gpu_backend.h"

constexpr int kWsOff = 0;
constexpr int kWsSqueeze = 1;
constexpr int kWsNativeWide = 2;
constexpr int kWsGateValues = 16;
constexpr uint32_t kWsStampsAgo = 1000;
constexpr int kWsFreshFrames = 2;
constexpr int kWsSplitRecentFrames = 8;
constexpr uint16_t kWsNoRank = 65535;

typedef int (*WsPredicate)(void);

// A guest word whose value allows a widescreen behaviour.
struct WsGate {
    uint32_t addr;
    int32_t count;
    uint32_t values[kWsGateValues];
};

struct WsConfig {
    int32_t mode;
    int32_t cfg_num, cfg_den;
    int32_t xnum, xden;
    uint32_t anchor_addr;
    int32_t hud_sprt;
    int32_t full_2d;
    int32_t gte_game_mode;
    int32_t auto_ui_in_place, auto_ui_proportional, auto_ui_squash;
    int32_t clear_reveal;
    int32_t nw_hud_corners, nw_hud_tag_rects;
    int32_t nw_textured_edges, tex_edge_pct;
    uint32_t nw_left_hud_lo, nw_left_hud_hi;
    WsGate gameplay_gate;
    WsGate local_viewport_gate;
    int32_t local_viewport_cfg, local_viewport_slot, local_viewport_native;
    int32_t local_view_only, local_view_scope;
    WsPredicate world_pred, retained_pred, native_pred;
    int32_t nw_projection_correction;
    uint64_t nw_projection_vertices;
};

// Scene evidence of the current run (frame stamps compare unsigned).
struct WsEvidence {
    uint32_t last_tag, last_gte, last_3d;
    uint32_t last_world3d, sust_world3d;
    uint32_t last_ovh, sust_ovh;
    uint32_t world_scale, sust_world_scale;
    int32_t ovh_frame, ovh_count, ovh_prev;
    int32_t gte_frame, gte_count, gte_prev_verts;
};

extern WsConfig g_ws;
// Works out gpu_ws_packet_hooks_quiet again after a setting it reads changed.
void ws_packet_hooks_refresh();
extern WsEvidence g_ws_ev;

inline uint32_t ws_frame() {
    return static_cast<uint32_t>(s_frame_count);
}
// Frames since a stamp; a stamp ahead of the counter reads as long ago.
inline uint32_t ws_age(uint32_t stamp) {
    return ws_frame() - stamp;
}
inline bool ws_fresh(uint32_t stamp) {
    return ws_age(stamp) <= static_cast<uint32_t>(kWsFreshFrames);
}

// 3 x num > 4 x den.
bool ws_wider_than_43();
bool ws_gate_passes(const WsGate& gate);
// Both split-screen halves were drawn within the last eight frames.
bool ws_split_recent();
// The netplay split-screen local viewport is in effect.
bool ws_wide_split_screen();
// The display as the split-screen rules need it (enabled, 15-bit, even
// width above 1, non-zero height); fills info either way.
bool ws_usable_display(GpuDisplayInfo* info);
// Split-screen widths of a w-wide display: half, widened half and their
// difference.
struct WsSplitWidths {
    int32_t half, wide, d;
};
WsSplitWidths ws_split_widths(int32_t w);
bool ws_ratio_is_one();
// Squeeze is active: ratio not 1/1 and the scene widened (or the engine off).
bool ws_squeeze_active();
bool ws_scene_widened();
bool ws_force_2d();
// Display picture height, 240 when 0.
int32_t ws_picture_height();
bool ws_is_known_frame_buffer(int32_t x);
uint32_t ws_read_word(uint32_t address);
uint16_t ws_read_half(uint32_t address);
uint8_t ws_read_byte(uint32_t address);

// Packet identity.
uint64_t ws_word_hash(const uint32_t* words, int count);
// Source address of the executing packet, 0xFFFFFFFF when none.
uint32_t ws_source();
// Key of the executing packet's node header (source - 4) and first word.
uint32_t ws_header_key();
uint32_t ws_command_key();
// The executing packet's words and count.
int ws_exec_word_count();
uint64_t ws_exec_hash();
// Reads a tagged packet from guest memory; returns its word count (1..12)
// or 0 when it is not a readable drawing packet.
int ws_hud_command_words(uint32_t address, uint32_t* words);

// Squeeze arithmetic of the HUD transforms.
int32_t ws_scale_about(int32_t x, int32_t anchor);
int32_t ws_scaled_width(int32_t w);
int32_t ws_round_ratio(int32_t v);

// Tag lookups the other steps share.
struct WsScreenTag {
    int32_t anchor_x, total, kind;
    int32_t lo, hi, p, q;
};
bool ws_find_screen_tag(WsScreenTag* out);
int ws_explicit_hud_anchor_ex(int* side, int* projected);
int ws_tagged_anchor(int* out_x);
int ws_role_lookup(uint32_t key, uint8_t* hud, uint8_t* world);

// Views and targets.
struct WsView {
    int32_t left, right, shift, pad_left, pad_right;
};
void ws_view_current(WsView* out);
void ws_view_packet(WsView* out);
int ws_view_enabled();
bool ws_view_manual();
// Camera, minimum, maximum and active addresses are all set.
bool ws_view_camera_configured();
int ws_disp_x();
int ws_local_viewport_layout(int* base_x, int* half, int* width, int* pad);
int ws_choose_target(int* key, int* local);

// Debug selector of the backdrop test: one packet matched (this frame).
void ws_dbg_note_match(bool tagged);

// Scene.
void ws_scene_reset();
void ws_view_reset();
void ws_tags_reset();
void ws_prepass_reset_state();
// Render-pass copies of the per-frame tables.
void ws_tags_pass_save();
void ws_tags_pass_restore();
void ws_prepass_pass_save();
void ws_prepass_pass_restore();

// UI prepass item (the HUD elements of the ordering table's front rank).
struct WsUiItem {
    uint32_t band;
    int32_t x, w, y, h;
    int32_t anchor_x;
    int32_t group;
    uint32_t key;
    uint16_t rank;
    int32_t y_copy, h_copy;
    uint8_t op, full_width_area, shared, free_form;
    int32_t anchor_y;
    uint32_t words;
    uint64_t hash;
};
// The prepass item of the executing packet, or null.
const WsUiItem* ws_auto_ui_item();
extern int32_t ws_shared_ui_copy;
extern uint64_t ws_auto_ui_candidate_count;
extern uint64_t ws_auto_ui_transform_count;
int32_t ws_anchor_by_thirds(int32_t x, int32_t w, int32_t dx, int32_t dw);

// Widescreen configuration, the numbers derived from it (display width, side
// offset, presented width, squeeze ratio) and the shared predicates.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/widescreen/ws_internal.h"

namespace {
// Starts as off at 4:3 with a squeeze ratio of 1/1, so ws_ratio_is_one holds before
// gpu_ws_configure has run.
WsConfig default_config() {
    WsConfig c{};
    c.mode = kWsOff;
    c.cfg_num = 4;
    c.cfg_den = 3;
    c.xnum = 1;
    c.xden = 1;
    return c;
}
}  // namespace

WsConfig g_ws = default_config();
// The default configuration sets none of the three.
int gpu_ws_packet_hooks_quiet = 1;

// Caches the three conditions as one flag for the packet hooks. Whatever changes the mode, the
// local viewport setting or the active view has to call this, or the flag goes stale.
void ws_packet_hooks_refresh() {
    gpu_ws_packet_hooks_quiet =
        g_ws.mode != kWsNativeWide && !g_ws.local_viewport_cfg && !gpu_ws_view_active() ? 1 : 0;
}

namespace {

constexpr int kForce2dUnread = -1;
int s_force_2d = kForce2dUnread;

int32_t flag(int32_t v) {
    return v != 0 ? 1 : 0;
}

void store_gate(WsGate& gate, uint32_t addr, const uint32_t* values, int32_t count) {
    gate.addr = addr;
    // Longer lists are cut to kWsGateValues; the setter for the gameplay gate returns the stored
    // count, so its caller can notice.
    gate.count = std::clamp(count, 0, kWsGateValues);
    if (values && gate.count > 0) std::memcpy(gate.values, values, sizeof(uint32_t) * gate.count);
}

}  // namespace

bool ws_wider_than_43() {
    // Cross-multiplied in 64 bits to avoid division and overflow: 16:9 gives 48 > 36, while 4:3
    // gives 12 > 12 and is not wider.
    return 3 * static_cast<int64_t>(g_ws.cfg_num) > 4 * static_cast<int64_t>(g_ws.cfg_den);
}

bool ws_gate_passes(const WsGate& gate) {
    // A gate without address or values places no restriction. ws_game_mode therefore checks for an
    // unset gameplay gate itself before it asks here.
    if (gate.addr == 0 || gate.count == 0) return true;
    const uint32_t v = ws_read_word(gate.addr);
    for (int i = 0; i < gate.count; ++i) {
        if (gate.values[i] == v) return true;
    }
    return false;
}

bool ws_split_recent() {
    // Both halves must have been drawn recently; one alone does not count as split screen.
    return split_recent_left_age <= kWsSplitRecentFrames && split_recent_right_age <= kWsSplitRecentFrames;
}

bool ws_wide_split_screen() {
    return g_ws.local_viewport_cfg && g_ws.mode == kWsNativeWide && ws_wider_than_43() && ws_split_recent() &&
           ws_gate_passes(g_ws.local_viewport_gate);
}

// Fills info in either case, and accepts only an enabled 15-bit picture with a height and an even
// width, so that it can be halved exactly.
bool ws_usable_display(GpuDisplayInfo* info) {
    gpu_get_display_info(info);
    return !info->display_disabled && !info->depth24 && info->width > 1 && info->picture_height != 0 &&
           (info->width & 1) == 0;
}

// Computes how far one half of a split screen must grow to fill the wide picture. For width 320 at
// 16:9, half is 160, wide is 15378 / 36 = 427 and d is 267. The maximum keeps d from going
// negative.
WsSplitWidths ws_split_widths(int32_t w) {
    WsSplitWidths s;
    s.half = w / 2;
    const int64_t num = g_ws.cfg_num, den = g_ws.cfg_den;
    s.wide = static_cast<int32_t>((w * num * 3 + den * 2) / (den * 4));
    s.d = std::max(s.wide, s.half) - s.half;
    return s;
}

bool ws_ratio_is_one() {
    return g_ws.xnum == g_ws.xden;
}

bool ws_scene_widened() {
    return gpu_ws_present_native_43() == 0;
}

bool ws_squeeze_active() {
    return !ws_ratio_is_one() && (g_ws.mode == kWsOff || ws_scene_widened());
}

bool ws_force_2d() {
    // The environment is read on the first call and then remembered, so later changes to the
    // variable have no effect. Only the first character is looked at.
    if (s_force_2d == kForce2dUnread) {
        const char* v = std::getenv("PSX_WS_FORCE_2D");
        s_force_2d = (v && v[0] == '1') ? 1 : 0;
    }
    return s_force_2d != 0;
}

int32_t ws_picture_height() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Falls back to 240 lines when the display reports no picture height, so callers need not
    // handle zero.
    return info.picture_height != 0 ? info.picture_height : 240;
}

bool ws_is_known_frame_buffer(int32_t x) {
    for (int i = 0; i < g_gpu.ws_fb_n; ++i) {
        if (g_gpu.ws_fb_base[i] == x) return true;
    }
    return false;
}

uint32_t ws_read_word(uint32_t address) {
    return psx_read_word(address);
}
uint16_t ws_read_half(uint32_t address) {
    return psx_read_half(address);
}
uint8_t ws_read_byte(uint32_t address) {
    return psx_read_byte(address);
}

// Stores the aspect and mode, then brings the derived state up to date. The two calls at the end
// read the new mode and must stay behind the assignments.
extern "C" void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt,
                                 int32_t mode) {
    g_ws.mode = mode;
    g_ws.cfg_num = num <= 0 ? 4 : num;
    g_ws.cfg_den = den <= 0 ? 3 : den;
    if (mode == kWsSqueeze) {
        // The horizontal squeeze is 4:3 divided by the target aspect, reduced to lowest terms.
        // 16:9 gives 36 / 48, and with a gcd of 12 the ratio is 3/4.
        const int64_t a = 4 * static_cast<int64_t>(g_ws.cfg_den);
        const int64_t b = 3 * static_cast<int64_t>(g_ws.cfg_num);
        const int64_t g = std::gcd(a, b);
        g_ws.xnum = static_cast<int32_t>(a / g);
        g_ws.xden = static_cast<int32_t>(b / g);
    } else {
        // The other modes do not squeeze, so a ratio left by an earlier configuration must be
        // cleared; several predicates read 1/1 as unsqueezed.
        g_ws.xnum = 1;
        g_ws.xden = 1;
    }
    g_ws.anchor_addr = anchor_addr;
    g_ws.hud_sprt = hud_sprt;
    ws_packet_hooks_refresh();
    ws_nw_sync_target();
}

extern "C" int gpu_ws_mode(void) {
    return g_ws.mode;
}
// Off and unsqueezed: no hook of the rectangle paths moves, widens, divides
// or tags a rectangle, and the draw area's x bounds stay the GPU's own.
extern "C" int gpu_ws_rects_untouched(void) {
    return g_ws.mode == kWsOff && ws_ratio_is_one() ? 1 : 0;
}
extern "C" void gpu_ws_get_squeeze(int32_t* xnum, int32_t* xden) {
    if (xnum) *xnum = g_ws.xnum;
    if (xden) *xden = g_ws.xden;
}
extern "C" int gpu_ws_clear_reveal(void) {
    return g_ws.clear_reveal;
}

extern "C" void gpu_ws_set_full_2d(int32_t on) {
    g_ws.full_2d = flag(on);
}
extern "C" void gpu_ws_set_auto_ui_in_place(int32_t on) {
    g_ws.auto_ui_in_place = flag(on);
}
extern "C" void gpu_ws_set_auto_ui_proportional(int32_t on) {
    g_ws.auto_ui_proportional = flag(on);
}
extern "C" void gpu_ws_set_clear_reveal(int32_t on) {
    g_ws.clear_reveal = flag(on);
}
extern "C" void gpu_ws_set_gte_game_mode(int32_t on) {
    g_ws.gte_game_mode = flag(on);
}
extern "C" void gpu_ws_set_nw_hud_corners(int32_t on) {
    g_ws.nw_hud_corners = flag(on);
}
extern "C" void gpu_ws_set_nw_hud_tag_rects(int32_t on) {
    g_ws.nw_hud_tag_rects = flag(on);
}
extern "C" void gpu_ws_set_local_viewport_native_wide(int32_t on) {
    g_ws.local_viewport_native = flag(on);
}
extern "C" void gpu_ws_set_local_view_only(int32_t on) {
    g_ws.local_view_only = flag(on);
}
extern "C" void gpu_ws_set_local_view_scope(int32_t on) {
    g_ws.local_view_scope = flag(on);
}
extern "C" int gpu_ws_local_view_only(void) {
    return g_ws.local_view_only;
}

extern "C" void gpu_ws_set_auto_ui_squash(int32_t on) {
    g_ws.auto_ui_squash = flag(on);
    // The prepass keeps state of its own, which is discarded when the squash setting is written.
    ws_prepass_reset_state();
}

extern "C" void gpu_ws_set_nw_textured_edges(int32_t on, int32_t percent) {
    g_ws.nw_textured_edges = on;
    g_ws.tex_edge_pct = percent;
}

extern "C" void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    // Stored as physical addresses, so packet addresses have to be masked the same way before they
    // are compared.
    g_ws.nw_left_hud_lo = lo & 0x1FFFFFFFu;
    g_ws.nw_left_hud_hi = hi & 0x1FFFFFFFu;
}

extern "C" int32_t gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int32_t count) {
    store_gate(g_ws.gameplay_gate, addr, values, count);
    return g_ws.gameplay_gate.count;
}

extern "C" void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int32_t count) {
    // An empty list clears the gate, which then passes in any state.
    if (values && count > 0) {
        store_gate(g_ws.local_viewport_gate, addr, values, count);
    } else {
        g_ws.local_viewport_gate.addr = 0;
        g_ws.local_viewport_gate.count = 0;
    }
}

extern "C" void psx_mod_set_world_scene_predicate(int (*fn)(void)) {
    g_ws.world_pred = fn;
}
extern "C" void gpu_ws_set_native_scene_predicate(int (*fn)(void)) {
    g_ws.native_pred = fn;
}

extern "C" void gpu_ws_set_netplay_local_viewport(int32_t on, int32_t slot) {
    g_ws.local_viewport_cfg = flag(on);
    // Any slot other than 1 is treated as slot 0.
    g_ws.local_viewport_slot = slot == 1 ? 1 : 0;
    ws_packet_hooks_refresh();
    ws_nw_sync_target();
}

extern "C" void psx_mod_set_native_wide_projection_correction(int32_t on) {
    // The count restarts with each setting, and precise tracking is told because its need may
    // depend on this switch.
    g_ws.nw_projection_vertices = 0;
    g_ws.nw_projection_correction = flag(on);
    gpu_precise_tracking_changed();
}

extern "C" int gpu_ws_native_wide_projection_correction(uint64_t* out_count) {
    if (out_count) *out_count = g_ws.nw_projection_vertices;
    return g_ws.nw_projection_correction;
}

extern "C" void psx_mod_set_native_wide_near_clip(void) {}

// Gives the width a view is drawn at: half the display in a wide split screen, otherwise the full
// display width. Margins and offsets build on it, so they follow the split automatically.
extern "C" int ws_disp_w(void) {
    GpuDisplayInfo info{};
    if (ws_wide_split_screen() && ws_usable_display(&info)) {
        const WsSplitWidths s = ws_split_widths(info.width);
        if (s.d > 1) return s.half;
    }
    return gpu_display_width();
}
extern "C" int gpu_ws_display_width(void) {
    return ws_disp_w();
}

// Extra pixels on each side as configured, whether or not the current scene is widened. For width
// 320 at 16:9 this is (320 * 12 + 36) / 72 = 53.
extern "C" int ws_nw_configured_offset(void) {
    if (g_ws.mode != kWsNativeWide || !ws_wider_than_43()) return 0;
    GpuDisplayInfo info{};
    if (ws_wide_split_screen() && ws_usable_display(&info)) {
        const WsSplitWidths s = ws_split_widths(info.width);
        // Half of the growth goes to each side: 267 gives 133.
        if (s.d > 1) return s.d >> 1;
    }
    const int64_t w = ws_disp_w();
    const int64_t num = g_ws.cfg_num, den = g_ws.cfg_den;
    return static_cast<int>((w * (3 * num - 4 * den) + 4 * den) / (8 * den));
}
extern "C" int gpu_ws_configured_x_reveal(void) {
    return ws_nw_configured_offset();
}

// A scene that the native predicate claims, or that is presented at 4:3, turns widening off even
// in native-wide mode.
extern "C" int ws_native_wide_active(void) {
    if (g_ws.mode != kWsNativeWide) return 0;
    if (g_ws.native_pred && g_ws.native_pred()) return 0;
    return gpu_ws_present_native_43() ? 0 : 1;
}

// Unlike ws_nw_configured_offset this drops to 0 for scenes shown at 4:3, so it suits drawing and
// presentation.
extern "C" int ws_nw_offset(void) {
    return ws_native_wide_active() ? ws_nw_configured_offset() : 0;
}
extern "C" int ws_nw_extra(void) {
    return 2 * ws_nw_offset();
}

extern "C" int ws_nw_present_width(void) {
    GpuDisplayInfo info{};
    if (ws_wide_split_screen() && ws_usable_display(&info)) {
        const WsSplitWidths s = ws_split_widths(info.width);
        // Rounding d down to an even number keeps both sides equal and agrees with
        // ws_nw_configured_offset: 160 + 2 * 133 = 426, the same as 320 + 2 * 53 without a split.
        const int32_t e = s.half + (s.d / 2) * 2;
        if (e > s.half && s.d > 1) return e;
    }
    return ws_disp_w() + ws_nw_extra();
}

// Decides whether the current frame counts as gameplay. The order matters: explicit signals from
// the game come first, and the guesses from recent GTE use or tags are reached only when nothing
// above has decided.
extern "C" int ws_game_mode(void) {
    if (g_ws.mode == kWsNativeWide && g_ws.world_pred && g_ws.world_pred()) return 1;
    if (g_ws.local_viewport_cfg && g_ws.local_viewport_native && ws_split_recent() &&
        ws_gate_passes(g_ws.local_viewport_gate))
        return 1;
    // A configured gate is final in both directions; when it fails, none of the later heuristics
    // can turn game mode on.
    if (g_ws.gameplay_gate.addr != 0 && g_ws.gameplay_gate.count != 0)
        return ws_gate_passes(g_ws.gameplay_gate) ? 1 : 0;
    if (ws_force_2d() || g_ws.full_2d) return 1;
    if (g_ws.gte_game_mode && ws_age(g_ws_ev.last_gte) <= 45) return 1;
    return ws_fresh(g_ws_ev.last_tag) ? 1 : 0;
}

extern "C" int gpu_ws_native_scene_accepts(void) {
    return (g_ws.native_pred && g_ws.native_pred()) ? 1 : 0;
}

extern "C" void gpu_ws_note_projection_vertices(uint64_t count) {
    g_ws.nw_projection_vertices += count;
}

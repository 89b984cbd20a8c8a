// Wide views and draw targets: which wide surface receives the drawing and
// which window of it the player sees, the camera view that keeps a
// scrolling level's edges hidden, and the netplay split-screen local
// viewport.
#include <algorithm>
#include <cstdlib>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/widescreen/ws_internal.h"

namespace {

// ws_view_enabled turns the camera and manual views off on displays wider than this, which leaves
// the neutral view in force.
constexpr int kMaxCameraViewWidth = 384;
// One entry for each of the 512 lines of PlayStation video memory; clear_margins_once checks the
// row against it before indexing.
constexpr int kRows = 512;

// A guest address of 0 means unset, and the camera view needs all four.
struct ViewConfig {
    uint32_t camera_addr, min_addr, max_addr, active_addr;
    int32_t bounds_override;
    int32_t bounds_min, bounds_max;
    int32_t manual;
    // Signed and wider than the frame counter, so that -1 cannot equal a real frame number.
    int64_t frame;  // of the last update, -1 = none
};

ViewConfig s_cfg = {0, 0, 0, 0, 0, 0, 0, 0, -1};
WsView s_view = {0, 0, 0, 0, 0};
// Indexed by the top row of the draw area, so two frame buffers stacked in video memory are
// cleared separately. Entries hold the frame number plus 1; the initial 0 then means not yet
// cleared, even in frame 0.
uint32_t s_clear_frame[kRows];
bool s_wide_owned = false;

WsView neutral_view() {
    const int32_t o = ws_nw_offset();
    return WsView{o, o, 0, 0, 0};
}

bool addresses_set() {
    return s_cfg.camera_addr && s_cfg.min_addr && s_cfg.max_addr && s_cfg.active_addr;
}

// Displayed height as the display-viewport target needs it: the vertical
// range clipped to the visible lines, doubled when interlaced.
int32_t display_rows() {
    const bool pal = (g_gpu.video_mode & 1) != 0;
    const int32_t lo = pal ? 20 : 16;
    const int32_t hi = pal ? 308 : 256;
    // Clamping both ends before subtracting counts only visible lines. On NTSC, 0 to 300 becomes
    // 16 to 256, which is 240 rows, or 480 when interlaced. A reversed range gives 0.
    const int32_t y1 = std::clamp(static_cast<int32_t>(g_gpu.v_display_y1), lo, hi);
    const int32_t y2 = std::clamp(static_cast<int32_t>(g_gpu.v_display_y2), lo, hi);
    const int32_t rows = std::max(0, y2 - y1);
    return g_gpu.vertical_interlace ? rows * 2 : rows;
}

void clear_margins_once(const WsView& v) {
    const int32_t top = g_gpu.draw_area_top;
    if (top >= kRows || top < 0 || !ws_is_known_frame_buffer(g_gpu.draw_area_left)) return;
    // A view without padding returns before the row is marked, so a padded view later in the same
    // frame still gets its clear.
    if ((v.pad_left == 0 && v.pad_right == 0) || s_clear_frame[top] == ws_frame() + 1) return;
    s_clear_frame[top] = ws_frame() + 1;
    // The bottom row is inclusive, hence the + 1: rows 0 to 239 are 240 rows.
    gr_wide_clear_margins(g_gpu.draw_area_left, top, g_gpu.draw_area_bottom - top + 1, 0, 3);
}

bool left_hud_packet() {
    const uint32_t src = ws_source();
    if (src == kNoSourceAddr) return false;
    const uint32_t a = src & 0x1FFFFFFFu;
    // Half-open range of physical addresses, compared after the segment bits are masked off; equal
    // limits match nothing.
    return a >= g_ws.nw_left_hud_lo && a < g_ws.nw_left_hud_hi;
}

}  // namespace

// Forgets the sampled view but keeps the configured addresses, bounds and manual setting, so
// sampling resumes with the next packet that asks for it.
void ws_view_reset() {
    s_cfg.frame = -1;
    s_view = WsView{0, 0, 0, 0, 0};
}

extern "C" void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr,
                                       uint32_t active_addr) {
    // Replaces the whole configuration, which also cancels a manual view and a bounds override. An
    // override must therefore be set after this call.
    s_cfg = ViewConfig{camera_addr, min_addr, max_addr, active_addr, 0, 0, 0, 0, -1};
    s_view = WsView{0, 0, 0, 0, 0};
    ws_packet_hooks_refresh();
    gr_wide_set_view(0, 0, 0, 0);
}

extern "C" void gpu_ws_set_view_bounds_override(int32_t on, int32_t min, int32_t max) {
    s_cfg.bounds_min = min;
    s_cfg.bounds_max = max;
    // A reversed range switches the override off, and ws_view_sample goes back to reading the
    // bounds from guest memory.
    s_cfg.bounds_override = (on != 0 && min <= max) ? 1 : 0;
}

extern "C" void gpu_ws_set_manual_view_anchor(int32_t on, int32_t x) {
    if (on) {
        const int32_t o = ws_nw_configured_offset();
        // Limits the shift to the margin so neither side becomes negative. With o = 40, x = 60
        // gives s = 40, left 80 and right 0.
        const int32_t s = std::clamp(x, -o, o);
        s_cfg.manual = 1;
        ws_packet_hooks_refresh();
        s_view = WsView{o + s, o - s, s, 0, 0};
        // The stamp makes the view valid for this frame and the next. A caller that wants it
        // longer has to set it again, or ws_view_current returns the neutral view.
        s_cfg.frame = ws_frame();
        gr_wide_set_view(ws_view_enabled(), s, 0, 0);
        return;
    }
    const bool was = s_cfg.manual != 0;
    s_cfg.manual = 0;
    ws_packet_hooks_refresh();
    // With a camera configured the stamp is kept, and sampling takes over at the next frame.
    // Without one nothing would replace the manual view, so it is dropped at once.
    if (was && s_cfg.camera_addr == 0) {
        s_cfg.frame = -1;
        gr_wide_set_view(0, 0, 0, 0);
    }
}

bool ws_view_manual() {
    return s_cfg.manual != 0;
}
bool ws_view_camera_configured() {
    return addresses_set();
}

int ws_view_enabled() {
    return (s_cfg.manual || addresses_set()) && ws_native_wide_active() && ws_disp_w() <= kMaxCameraViewWidth;
}

extern "C" void ws_view_sample(void) {
    int32_t lo, hi;
    if (s_cfg.bounds_override) {
        lo = s_cfg.bounds_min;
        hi = s_cfg.bounds_max;
    } else {
        // Level coordinates are signed 16-bit values: 0xFFC0 reads as -64.
        lo = static_cast<int16_t>(ws_read_half(s_cfg.min_addr));
        hi = static_cast<int16_t>(ws_read_half(s_cfg.max_addr));
    }
    const int32_t camera = static_cast<int16_t>(ws_read_half(s_cfg.camera_addr));
    const int32_t o = ws_nw_configured_offset();
    const bool active = ws_native_wide_active() != 0;
    // A camera outside its bounds, reversed bounds or a zero margin falls back to the symmetrical
    // view, because the room on each side below would be meaningless.
    if (active && o > 0 && lo <= hi && lo <= camera && camera <= hi) {
        const int32_t l = camera - lo, r = hi - camera;
        WsView v;
        // Shares 2 * o extra columns between the sides without passing a level edge. With o = 40,
        // bounds 0 to 1000 and camera 10, l is 10 and r is 990: right becomes 70, left 10 and
        // shift -30. At camera 990 it is the reverse: right 10, left 70, shift 30.
        v.right = std::min(r, 2 * o - std::min(l, o));
        v.left = std::min(l, 2 * o - v.right);
        // Something remains only when the level is narrower than the wide picture, and it becomes
        // blank padding. Bounds 0 to 20 with camera 10 and o = 40 give 10 on each side and 30 of
        // padding on each side. An odd column goes to the right, so the four widths still add up
        // to 2 * o.
        const int32_t leftover = 2 * o - v.left - v.right;
        v.pad_left = leftover / 2;
        v.pad_right = leftover - v.pad_left;
        v.shift = v.left + v.pad_left - o;
        s_view = v;
    } else {
        s_view = active ? WsView{o, o, 0, 0, 0} : WsView{0, 0, 0, 0, 0};
    }
    // Comes last so that a zero flag byte overrides whichever view was computed above.
    if (s_cfg.active_addr && ws_read_byte(s_cfg.active_addr) == 0) s_view = neutral_view();
    s_cfg.frame = ws_frame();
}

void ws_view_current(WsView* out) {
    const uint32_t frame = ws_frame();
    // The previous frame is accepted so that packets running before this frame's sample keep a
    // view. The sign test is needed at frame 0, where frame - 1 wraps to 0xFFFFFFFF, the same as
    // -1 cast to unsigned.
    const bool recent = s_cfg.frame >= 0 && (static_cast<uint32_t>(s_cfg.frame) == frame ||
                                             static_cast<uint32_t>(s_cfg.frame) == frame - 1);
    *out = (ws_view_enabled() && recent) ? s_view : neutral_view();
}

void ws_view_packet(WsView* out) {
    ws_view_current(out);
}

extern "C" int gpu_ws_view_active(void) {
    return s_cfg.camera_addr != 0 || s_cfg.manual;
}

// Per-packet view of GP0 execution. The camera is sampled once per frame
// here until the background-layer code does it.
extern "C" void gpu_ws_exec_view_setup(uint32_t op) {
    // A manual view must not be overwritten by a sample, and the stamp limits guest memory reads
    // to one round per frame.
    if (addresses_set() && !s_cfg.manual && s_cfg.frame != static_cast<int64_t>(ws_frame()) &&
        ws_view_enabled())
        ws_view_sample();
    WsView v;
    ws_view_current(&v);
    const bool drawing = op >= 0x20 && op <= 0x7F;
    // Uses the view before the HUD adjustment below, so a HUD packet arriving first still triggers
    // the frame's margin clear.
    if (drawing && ws_view_enabled()) clear_margins_once(v);
    ws_view_packet(&v);
    if (g_ws.mode == kWsNativeWide && ws_scene_widened() &&
        (left_hud_packet() || ws_explicit_hud_anchor_ex(nullptr, nullptr))) {
        // HUD packets are placed relative to the screen, so the camera's shift and padding are
        // removed for them; otherwise the HUD would slide as the view nears a level edge.
        v.shift = v.pad_left = v.pad_right = 0;
    }
    gr_wide_set_view(ws_view_enabled(), v.shift, v.pad_left, v.pad_right);
}

extern "C" int ws_display_viewport_draw_target(int* out_key) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int32_t rows = std::min(display_rows(), 512);
    if (info.display_disabled || info.depth24 || info.picture_height == 0 || rows <= 0) return 0;
    const int32_t dx = info.x, dy = info.y;
    // An overlap test with mixed ends: the draw area's right and bottom are inclusive, while dx +
    // width and dy + rows are one past the end. For a display at 0 to 319, a draw area starting at
    // 320 does not match.
    if (dx > g_gpu.draw_area_right || g_gpu.draw_area_left >= dx + info.width ||
        dy > g_gpu.draw_area_bottom || g_gpu.draw_area_top >= dy + rows)
        return 0;
    if (out_key) *out_key = dx;
    return 1;
}

int ws_local_viewport_layout(int* base_x, int* half, int* width, int* pad) {
    if (!ws_wide_split_screen()) return 0;
    GpuDisplayInfo info{};
    if (!ws_usable_display(&info)) return 0;
    const WsSplitWidths s = ws_split_widths(info.width);
    // The extra width is rounded down to an even number so both sides get the same pad: half 160
    // with d 53 gives 160 + 52 = 212 and a pad of 26.
    const int32_t w = s.half + (s.d / 2) * 2;
    if (base_x) *base_x = info.x + (g_ws.local_viewport_slot == 1 ? s.half : 0);
    if (half) *half = s.half;
    if (width) *width = w;
    if (pad) *pad = s.d / 2;
    // The outputs are already written when this gives 0 for an extra width below 2, so callers
    // must go by the result and not by the values.
    return (s.d > 1 && s.half < w) ? 1 : 0;
}

extern "C" int ws_local_viewport_draw_target(int* out_key) {
    int base, half;
    if (!ws_local_viewport_layout(&base, &half, nullptr, nullptr)) return 0;
    if (ws_picture_height() <= 0 || half <= 0) return 0;
    if (g_gpu.draw_area_left >= base + half || g_gpu.draw_area_right < base) return 0;
    if (g_gpu.draw_area_top > g_gpu.draw_area_bottom) return 0;
    if (out_key) *out_key = base;
    return 1;
}

int ws_choose_target(int* key, int* local) {
    *local = 0;
    if (ws_local_viewport_draw_target(key)) {
        *local = 1;
        return 1;
    }
    // With a local viewport configured, drawing that misses it gets no wide target, so the other
    // player's half does not reach the wide surface through the fallbacks below.
    if (g_ws.local_viewport_cfg) return 0;
    if (ws_scene_widened() && ws_display_viewport_draw_target(key)) return 1;
    // Lets a draw area away from the displayed picture, such as a back buffer, qualify by its left
    // edge.
    if (ws_is_known_frame_buffer(g_gpu.draw_area_left)) {
        *key = g_gpu.draw_area_left;
        return 1;
    }
    return 0;
}

// With the engine off, the back end's wide state is left alone unless the
// engine set it up itself.
extern "C" void ws_nw_sync_target(void) {
    if (!ws_native_wide_active()) {
        if (g_ws.mode == kWsOff && !s_wide_owned) return;
        s_wide_owned = false;
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    // Remembered so that the next call after the engine stops undoes the wide state once; later
    // calls in off mode leave the back end alone.
    s_wide_owned = true;
    const int32_t margin = ws_nw_configured_offset();
    int layout_width;
    const bool split = ws_local_viewport_layout(nullptr, nullptr, &layout_width, nullptr) != 0;
    // The size is set before a target is chosen. A display of 320 with margin 53 gives 426
    // columns; the split layout already includes its extra width.
    gr_wide_configure(split ? layout_width : ws_disp_w() + 2 * margin, margin);
    int key, local;
    if (ws_choose_target(&key, &local))
        gr_wide_set_target(key);
    else
        gr_wide_disable_target();
}

namespace {
// The bounds while native-wide is active, apart so that the usual answer
// (not active) needs no frame.
[[gnu::noinline]] int widen_host_x_bounds(int* left, int* right) {
    int key, local;
    if (!ws_choose_target(&key, &local)) return 0;
    const int32_t o = ws_nw_configured_offset();
    if (o < 1) return 0;
    int32_t shift = 0;
    // A view shift moves the visible window, so the bounds must grow on the side it moves to.
    if (gpu_ws_view_active()) {
        WsView v;
        ws_view_packet(&v);
        shift = v.shift;
    }
    // The bounds only grow, and right is inclusive. With l = 0, width 320, o = 53 and shift 30,
    // left reaches -83 and right 372; with shift -30 they are -53 and 402.
    const int32_t l = g_gpu.draw_area_left;
    *left = std::min(*left, l - o - std::max(shift, 0));
    *right = std::max(*right, l + ws_disp_w() + o - 1 - std::min(shift, 0));
    return 1;
}
}  // namespace

// Called for every primitive: the scene is widened whenever native-wide is
// active, and without a view configuration the packet's shift is 0.
extern "C" int gpu_ws_host_x_bounds(int* left, int* right) {
    if (g_ws.mode != kWsNativeWide || !ws_native_wide_active()) return 0;
    return widen_host_x_bounds(left, right);
}

// A cheap preliminary question: 0 means gpu_ws_host_x_bounds would not widen either, while 1 may
// still be followed by a 0 there.
extern "C" int gpu_ws_host_x_bounds_may_widen(void) {
    return g_ws.mode == kWsNativeWide;
}

extern "C" int gpu_ws_fill_clears_wide(int x) {
    int key;
    return ws_local_viewport_draw_target(&key) && key == x;
}

int ws_disp_x() {
    int base;
    // 0 also stands for no split layout, so it cannot be told apart from a viewport starting at
    // column 0.
    return ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) ? base : 0;
}

extern "C" int gpu_ws_netplay_local_viewport_base_x(void) {
    return ws_disp_x();
}

extern "C" int gpu_ws_netplay_local_viewport_width(void) {
    GpuDisplayInfo info{};
    if (!ws_wide_split_screen() || !ws_usable_display(&info)) return 0;
    const WsSplitWidths s = ws_split_widths(info.width);
    const int32_t e = s.half + (s.d / 2) * 2;
    return (e > s.half && s.d > 1) ? e : 0;
}

namespace {
[[gnu::noinline]] int viewport_divider(int x0, int y0, int x1, int y1) {
    if (!ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) return 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // The rectangle has to span the picture from row 0 or above to its full height.
    if (x0 >= x1 || y0 >= 1 || y1 < info.picture_height) return 0;
    const int centre = info.x + info.width / 2;
    const int ox = g_gpu.draw_offset_x;
    // Both edges must lie within one pixel of the centre after the draw offset is added. On a
    // 320-wide display at x 0 the centre is 160: edges 159 and 161 pass, 159 and 162 do not.
    return (std::abs(x0 + ox - centre) <= 1 && std::abs(x1 + ox - centre) <= 1) ? 1 : 0;
}
}  // namespace

// Asked for every flat rectangle: the usual no comes before a frame.
extern "C" int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint16_t colour, int flags) {
    if (colour != 0 || (flags & 1) || !ws_native_wide_active()) return 0;
    return viewport_divider(x0, y0, x1, y1);
}

extern "C" int32_t psx_ws_local_viewport_width(int32_t width) {
    if (g_ws.mode != kWsSqueeze || !g_ws.local_viewport_cfg || !ws_split_recent() ||
        !ws_gate_passes(g_ws.local_viewport_gate))
        return width;
    // Only a width of exactly half the display is taken as a player's viewport; anything else
    // passes through unchanged.
    if (width <= 0 || width != gpu_display_width() / 2) return width;
    const int64_t num = g_ws.xnum, den = g_ws.xden;
    // Divides by the ratio and rounds up, so the widened view leaves no uncovered column: 160 with
    // xnum 3 and xden 4 gives 642 / 3 = 214. The 64-bit operands keep the product from
    // overflowing.
    return static_cast<int32_t>((width * den + num - 1) / num);
}

extern "C" int gpu_last_frame_vertical_split_screen(void) {
    // Shares its split and gate tests with psx_ws_local_viewport_width, but asks neither for
    // squeeze mode nor for a configured viewport.
    return (ws_split_recent() && ws_gate_passes(g_ws.local_viewport_gate)) ? 1 : 0;
}

extern "C" void gpu_vertical_split_debug(int* out_active, int* out_left_age, int* out_right_age) {
    if (out_active) *out_active = gpu_last_frame_vertical_split_screen();
    if (out_left_age) *out_left_age = split_recent_left_age;
    if (out_right_age) *out_right_age = split_recent_right_age;
}

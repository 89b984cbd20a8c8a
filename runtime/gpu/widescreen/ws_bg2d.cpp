// 2D background-layer streaming: the game keeps each scrolling layer in a
// ring of 16-pixel tile columns and streams exactly the columns a 4:3 screen
// needs; these hooks make it stream and draw the extra columns of the wide
// picture. The title-specific variant also refills every ring from the map
// once per frame.
#include <algorithm>

#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_bg2d.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/include/psx_memory.h"

namespace {

// Widens the tile columns that the game streams and draws, by changing the counts, start columns
// and coordinates that its code passes through the hooks. The first column hook of a frame samples
// the view and may refill the rings from the map; the hooks then derive their extra columns from
// the view of the layer being drawn. That layer is known between the begin and end calls, and
// layer 0 stands in outside them. When a host arena is set, widened streaming and refill are off,
// and its packets are recognised by address and marker instead.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Wider displays keep the native streaming.
constexpr int kMaxViewWidth = 384;
constexpr int kViewLayers = 8;
constexpr uint32_t kBlockMapPtr = 0x1F800004u;
constexpr uint32_t kTileDataPtr = 0x1F800008u;
constexpr int32_t kQurnCap = 1000;
constexpr int32_t kQurnMask = 63;

struct Bg2dConfig {
    uint32_t layer_base, ring_base, map_size_addr, layer_stride_addr;
    uint32_t ring_cols, layer_count, layer_struct_stride, packet_cap;
};
Bg2dConfig s_cfg = {0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000};
int32_t s_parent_links = 1;
int32_t s_native_cols = 21;
// A size of zero means that there is no arena.
uint32_t s_host_base = 0, s_host_size = 0, s_host_generation = 0;
int32_t s_freshfix = 1;
// -1 matches no frame number, so the first call does its work.
int64_t s_refill_frame = -1;
int32_t s_refill_cols = 0;
uint32_t s_void_generation = 1;
int64_t s_stage_frame = -1;

struct ViewLayer {
    uint32_t start, end, frame;
    WsLayerView view;
};
ViewLayer s_layers[kViewLayers];
int s_view_layer = -1;
uint32_t s_independent_mask = 0;

int32_t cols_of(int32_t v) {
    // Rounds a margin up to whole tiles: 53 pixels take 68 / 16 = 4 columns, or 64 pixels.
    return (v + 15) / 16;
}
int32_t up16(int32_t v) {
    return cols_of(v) * 16;
}

bool native_widened() {
    return g_ws.mode == kWsNativeWide && !gpu_ws_native_scene_accepts() && !gpu_ws_present_native_43();
}
bool streaming_widened() {
    return s_host_size == 0 && native_widened() && ws_disp_w() <= kMaxViewWidth;
}
bool views_apply() {
    return ws_view_manual() || ws_view_camera_configured();
}

uint32_t layer_record(int layer) {
    return s_cfg.layer_base + static_cast<uint32_t>(layer) * s_cfg.layer_struct_stride;
}
int32_t scroll_x(int layer) {
    return static_cast<int16_t>(ws_read_half(layer_record(layer) + 0x0A));
}
int32_t scroll_y(int layer) {
    return static_cast<int16_t>(ws_read_half(layer_record(layer) + 0x0E));
}

WsLayerView current_view() {
    // s_view_layer is -1 outside a begin and end pair.
    WsLayerView v{};
    ws_bg2d_layer_view(s_view_layer >= 0 ? s_view_layer : 0, &v);
    return v;
}

void per_frame_work(bool sample_always) {
    const int64_t f = ws_frame();
    if (s_refill_frame == f) return;
    // Marked as done before the work starts, so later hooks of the same frame return at once.
    s_refill_frame = f;
    // Sampling must come before the refill, which reads the views to decide how many columns to
    // write.
    if (!ws_view_manual() && (sample_always ? ws_view_enabled() != 0 : ws_view_camera_configured()))
        ws_view_sample();
    if (s_host_size == 0 && s_freshfix && g_ws.mode == kWsNativeWide && ws_scene_widened() &&
        ws_disp_w() <= kMaxViewWidth && ws_nw_configured_offset() > 0)
        psx_ws_qurn_bg_refill_all();
}

// Walks the columns of a layer as the refill does; visit(ring_col, tile_addr,
// ring_row) per tile, clear(ring_col, row) per cleared entry. Returns the
// columns that count as refilled.
template <class Visit, class Clear>
int32_t walk_layer(int layer, int first_col, int last_col, int lc, Visit visit, Clear clear) {
    int32_t x = scroll_x(layer), y = scroll_y(layer);
    const int parent = ws_bg2d_parent(layer);
    // A linked layer stores its scroll relative to its parent, and one level of parent is added
    // here.
    if (s_parent_links && parent >= 0) {
        x += scroll_x(parent);
        y += scroll_y(parent);
    }
    const uint32_t rec = layer_record(layer);
    const int32_t first = ws_read_byte(rec + 0x4D), last = ws_read_byte(rec + 0x4E);
    const int32_t ring_cols = static_cast<int32_t>(s_cfg.ring_cols);
    const uint32_t block_map = ws_read_word(kBlockMapPtr), tile_data = ws_read_word(kTileDataPtr);
    const uint32_t map_size = ws_read_byte(s_cfg.map_size_addr);
    const uint32_t stride = ws_read_half(s_cfg.layer_stride_addr);
    const int32_t base_col = x / 16;
    // The walk starts one tile above the screen, except at the top of the map, where that row does
    // not exist and 17 rows are walked instead of 18.
    const bool top = y - 16 < 0;
    const int rows = top ? 17 : 18;
    int32_t counted = 0;
    for (int j = first_col; j <= last_col; ++j) {
        // lc cancels out, so px is x + 16 * j.
        const int32_t px = x - 16 * lc + 16 * (j + lc);
        if (px < 0) {
            // Columns left of the map are blanked so that old tiles do not show there. They are
            // not counted as refilled.
            const int start = top ? 0 : (((y - 16) & 511) / 16);
            // j can be negative here, and the mask wraps it into the ring: base column 2 with j -4
            // gives 62 of 64. ring_cols must therefore be a power of two.
            const int ring_col = (base_col + j) & (ring_cols - 1);
            for (int r = 0; r < rows; ++r) clear(ring_col, (start + r) & 31);
            continue;
        }
        const int ring_col = (px % (16 * ring_cols)) / 16;
        // Before the layer's first block the ring is left as it is, though the column still
        // counts.
        if (px < first * 256) {
            ++counted;
            continue;
        }
        int32_t b = px / 256;
        if (b > last) {
            // Past the last block the layer repeats from its first, unless the scroll itself has
            // already passed the end. With blocks 2 to 5, px 1536 is block 6 and reads block 2.
            if (x >= (last + 1) * 256) {
                ++counted;
                continue;
            }
            b -= last - first + 1;
        }
        if (block_map == 0 || tile_data == 0 || map_size == 0) continue;
        // The ring has 32 rows, while r selects the 256-pixel block row of the map. For y 300 the
        // walk starts at pixel 284: ring row 17, block row 1, tile row 1 within that block.
        int tile_row = (std::max(y - 16, 0) & 511) / 16;
        uint32_t r = static_cast<uint32_t>(std::max(y - 16, 0) / 256);
        uint32_t block = ws_read_byte(block_map + b + layer * stride + r * map_size);
        for (int t = 0; t < rows; ++t, ++tile_row) {
            // A block is 16 by 16 tiles of 2 bytes, so 512 bytes with 32 per row.
            const uint32_t tile = tile_data + block * 512 + (tile_row & 15) * 32 + (ring_col & 15) * 2;
            visit(ring_col, tile, tile_row & 31);
            // The last tile row of a block was just visited, so the next row needs the block below
            // it.
            if ((tile_row & 15) == 15) {
                ++r;
                block = ws_read_byte(block_map + b + layer * stride + r * map_size);
            }
        }
        ++counted;
    }
    return counted;
}

uint32_t ring_entry(int layer, int ring_col, int row) {
    // Each layer's ring takes ring_cols * 64 bytes, being 32 rows of 2-byte entries: 4096 bytes
    // for 64 columns, with 128 bytes per row.
    return s_cfg.ring_base + static_cast<uint32_t>(layer) * s_cfg.ring_cols * 64 +
           static_cast<uint32_t>(row) * s_cfg.ring_cols * 2 + static_cast<uint32_t>(ring_col) * 2;
}

}  // namespace

extern "C" {

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap) {
    s_cfg = {layer_base, ring_base,   map_size_addr,       layer_stride_addr,
             ring_cols,  layer_count, layer_struct_stride, packet_cap};
}
int32_t gpu_ws_bg2d_set_parent_links(int32_t on) {
    s_parent_links = on != 0;
    return s_parent_links;
}
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    s_host_base = base & kPhysMask;
    // Packets sit in 32-byte slots, so a misaligned base or a size below one slot turns the arena
    // off.
    s_host_size = (size >= 32 && (s_host_base & 31) == 0) ? size : 0;
}
uint32_t gpu_ws_bg2d_host_size(void) {
    return s_host_size;
}
uint32_t gpu_ws_bg2d_host_generation(void) {
    return s_host_generation;
}

int ws_bg2d_parent(int layer) {
    // The byte is signed. Negative values and those not below the layer count mean that there is
    // no parent.
    const int p = static_cast<int8_t>(ws_read_byte(layer_record(layer) + 0x52));
    return (p < 0 || p >= static_cast<int>(s_cfg.layer_count)) ? -1 : p;
}

void ws_bg2d_layer_view(int layer, WsLayerView* out) {
    WsLayerView v{};
    if (g_ws.mode == kWsNativeWide && ws_scene_widened()) v.left = v.right = ws_nw_configured_offset();
    if (views_apply() && native_widened() && ws_disp_w() <= kMaxViewWidth) {
        WsView r;
        ws_view_current(&r);
        v = {r.left, r.right, r.shift, r.pad_left, r.pad_right};
        // A layer gets its own window when its mask bit is set and it has no parent; a child has
        // to move with its parent.
        const bool independent = layer >= 0 && layer < kViewLayers && (s_independent_mask >> layer) & 1 &&
                                 static_cast<int8_t>(ws_read_byte(layer_record(layer) + 0x52)) < 0;
        if (independent) {
            const uint32_t rec = layer_record(layer);
            const int32_t first = ws_read_byte(rec + 0x4D), last = ws_read_byte(rec + 0x4E);
            const int32_t s0 = first * 256, s1 = (last + 1) * 256, x = scroll_x(layer), w = ws_disp_w();
            const int32_t o = native_widened() ? ws_nw_configured_offset() : 0, wide = w + 2 * o;
            if (wide <= s1 - s0) {
                if (x >= s0 && x + w <= s1) {
                    // Slides the wide window so that it stays inside the map. With width 320,
                    // offset 53, no shift and a map of 0 to 1024, x 20 has 20 pixels to its left,
                    // so left is 20 and right 86; x 700 gives 102 and 4.
                    v.left = std::max(std::min(o + v.shift, x - s0), x + wide - s1);
                    v.right = 2 * o - v.left;
                    v.shift = v.left - o;
                }
            } else if (s_host_size && first <= last) {
                // The map is narrower than the picture, so the excess is split into padding on
                // both sides, with an odd pixel going to the right. A 256-pixel map in a 426-pixel
                // picture gets 85 each.
                const int32_t e = wide - (s1 - s0);
                v.left = x > s0 ? x - s0 : 0;
                v.right = x + w < s1 ? s1 - x - w : 0;
                v.shift = (e >> 1) + (x - s0) - o;
                v.pad_left = e >> 1;
                v.pad_right = e - (e >> 1);
            }
        }
    }
    if (out) *out = v;
}

void gpu_ws_bg2d_begin_view_layer(int layer, uint32_t address, uint32_t independent_mask) {
    // With an arena, layer 0 opens a new pass. This runs before the checks below, so the
    // generation advances even when no view applies.
    if (s_host_size && layer == 0) {
        if (ws_view_enabled() && !ws_view_manual()) ws_view_sample();
        ++s_host_generation;
    }
    if (!views_apply() || g_ws.mode != kWsNativeWide || !ws_scene_widened() || ws_disp_w() > kMaxViewWidth ||
        layer < 0 || layer >= kViewLayers)
        return;
    s_view_layer = layer;
    s_independent_mask = independent_mask;
    // The range starts out empty, with end equal to start, until the matching end call sets it.
    s_layers[layer] = {address & kPhysMask, address & kPhysMask, ws_frame(), {}};
}
void gpu_ws_bg2d_end_view_layer(int layer, uint32_t address) {
    if (!views_apply() || g_ws.mode != kWsNativeWide || !ws_scene_widened() || ws_disp_w() > kMaxViewWidth ||
        layer < 0 || layer >= kViewLayers)
        return;
    s_layers[layer].end = address & kPhysMask;
    // Computed while this layer is still current, after which the hooks fall back to layer 0.
    ws_bg2d_layer_view(layer, &s_layers[layer].view);
    s_view_layer = -1;
}
int gpu_ws_bg2d_get_view(int layer, WsLayerView* out) {
    if (!out || g_ws.mode != kWsNativeWide || gpu_ws_present_native_43() || ws_disp_w() > kMaxViewWidth)
        return 0;
    ws_bg2d_layer_view(layer, out);
    // The display width doubles as the success value.
    return ws_disp_w();
}

// ---- streaming hooks ----
int32_t psx_ws_bg2d_cols(int32_t n) {
    // Stored before the per-frame work, because the refill uses it to cover the same native
    // columns.
    s_native_cols = n;
    per_frame_work(true);
    if (!streaming_widened()) return n;
    const WsLayerView v = current_view();
    // With 53 pixels on both sides, 21 columns become 21 + 4 + 4 = 29.
    return n + (v.left > 0 ? cols_of(v.left) : 0) + cols_of(v.right);
}
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) {
    per_frame_work(false);
    if (!streaming_widened()) return col & mask;
    const WsLayerView v = current_view();
    // Must step back by as many columns as startx does in pixels, or tiles would be drawn at the
    // wrong place. Column 2 less 4 wraps to 62 under mask 63.
    return (v.left > 0 ? col - cols_of(v.left) : col) & mask;
}
int32_t psx_ws_bg2d_startx(int32_t x) {
    if (!streaming_widened()) return x;
    const WsLayerView v = current_view();
    return v.left > 0 ? x - up16(v.left) : x;
}
int32_t psx_ws_bg2d_stream_left(int32_t x) {
    return psx_ws_bg2d_startx(x);
}
int32_t psx_ws_bg2d_stream_right(int32_t x) {
    if (!streaming_widened()) return x;
    return x + up16(current_view().right);
}
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) {
    if (!streaming_widened()) return count < cap;
    const WsLayerView v = current_view();
    const int32_t extra = (v.left > 0 ? cols_of(v.left) : 0) + cols_of(v.right);
    // Extra columns need more packets than the native cap allows for, so the configured cap takes
    // over once there are any.
    return extra >= 1 ? count < static_cast<int32_t>(s_cfg.packet_cap) : count < cap;
}
int32_t psx_ws_qurn_bg_cols(int32_t n) {
    return psx_ws_bg2d_cols(n);
}
int32_t psx_ws_qurn_bg_startcol(int32_t col) {
    return psx_ws_bg2d_startcol(col, kQurnMask);
}
int32_t psx_ws_qurn_bg_startx(int32_t x) {
    return psx_ws_bg2d_startx(x);
}
int32_t psx_ws_qurn_bg_stream_left(int32_t x) {
    return psx_ws_bg2d_stream_left(x);
}
int32_t psx_ws_qurn_bg_stream_right(int32_t x) {
    return psx_ws_bg2d_stream_right(x);
}
int32_t psx_ws_qurn_bg_undercap(int32_t count) {
    return psx_ws_bg2d_undercap(count, kQurnCap);
}
int32_t psx_ws_qurn_bg_bufbase(int32_t x) {
    return x;
}

// ---- title-specific ring refill ----
int32_t gpu_ws_qurn_set_freshfix(int32_t on) {
    s_freshfix = on != 0;
    return s_freshfix;
}
int32_t gpu_ws_qurn_freshfix_get(void) {
    return s_freshfix;
}
int32_t gpu_ws_qurn_refill_cols(void) {
    return s_refill_cols;
}

void psx_ws_qurn_bg_refill_all(void) {
    // Repeats the conditions of per_frame_work because this can also be called directly.
    if (s_host_size || !s_freshfix || g_ws.mode != kWsNativeWide || !ws_scene_widened() ||
        ws_disp_w() > kMaxViewWidth || ws_nw_configured_offset() <= 0)
        return;
    s_refill_cols = 0;
    for (int i = 0; i < static_cast<int>(s_cfg.layer_count); ++i) {
        WsLayerView v{};
        ws_bg2d_layer_view(i, &v);
        const int lc = cols_of(v.left), rc = cols_of(v.right);
        s_refill_cols += walk_layer(
            i, -lc, s_native_cols + rc - 1, lc,
            [i](int col, uint32_t tile, int row) {
                psx_host_write_half(ring_entry(i, col, row), ws_read_half(tile));
            },
            [i](int col, int row) { psx_host_write_half(ring_entry(i, col, row), 0); });
    }
}

int32_t gpu_ws_qurn_validate(int32_t* differing) {
    int32_t compared = 0, bad = 0;
    for (int i = 0; i < static_cast<int>(s_cfg.layer_count); ++i) {
        walk_layer(
            i, 0, s_native_cols - 1, 0,
            [&](int col, uint32_t tile, int row) {
                ++compared;
                if (ws_read_half(ring_entry(i, col, row)) != ws_read_half(tile)) ++bad;
            },
            [](int, int) {});
    }
    if (differing) *differing = bad;
    return compared;
}

void psx_ws_qurn_bg_stage_init(void) {
    const int64_t f = ws_frame();
    if (s_stage_frame == f) return;
    s_stage_frame = f;
    if (!g_ws.clear_reveal || g_ws.mode != kWsNativeWide) return;
    ++s_void_generation;
    // The wide margins are cleared here only when no arena is in use.
    if (s_host_size) return;
    for (int i = 0; i < g_gpu.ws_fb_n; ++i) gr_wide_clear_margins(g_gpu.ws_fb_base[i], 0, 512, 0, 3);
}

uint32_t ws_bg2d_host_packet(void) {
    if (!s_host_size) return 0;
    const uint32_t a = g_gpu.gp0_cmd_source_addr & kPhysMask;
    const uint32_t p = a - 4;
    // The lower bound is tested first so that the subtraction cannot wrap. The packet must start
    // on a slot boundary and its whole 32-byte slot must lie in the arena.
    if (a < s_host_base + 4 || ((p - s_host_base) & 31) != 0 || p - s_host_base > s_host_size - 32) return 0;
    // The marker is the last word of the slot, at p + 28. Its top bit is ignored and two
    // consecutive values are accepted.
    const uint32_t marker = ws_read_word(a + 24) & 0x7FFFFFFFu;
    return (marker == kBg2dArenaMarker || marker == kBg2dArenaMarker + 1u) ? p : 0;
}

}  // extern "C"

// Software display output (native and upscaled) and the wide surfaces that
// native-wide widescreen draws into: lookup and creation, view, clearing,
// read-out and the feedback copy between two surfaces.
#include <cstdlib>

#include "runtime/gpu/software/sw_raster.h"
#include "runtime/gpu/software/sw_renderer.h"

using namespace swr;

namespace {

// Repeats the top three bits in the low ones so that both ends of the range are met: 0 stays 0, 16
// becomes 132, 31 becomes 255.
uint32_t expand5(uint32_t c5) {
    return (c5 << 3) | (c5 >> 2);
}

// Red moves from the low five bits to bits 16..23, and blue the other way: 0x001F becomes
// 0xFFFF0000. The top bit of the pixel is ignored and alpha is full.
uint32_t to_display(uint16_t p) {
    return 0xFF000000u | (expand5(p & 31) << 16) | (expand5((p >> 5) & 31) << 8) | expand5((p >> 10) & 31);
}

uint32_t* dest_row(uint32_t* dst, int pitch_bytes, int64_t i) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + i * pitch_bytes);
}

// A surface stores no size of its own; the code here recomputes row length and height from
// g_wide_w and g_scale, so both must keep the values they had at allocation for as long as a
// surface lives.
size_t surface_pixels() {
    return static_cast<size_t>(g_wide_w) * g_scale * static_cast<size_t>(kVramH) * g_scale;
}

int find_slot(int key) {
    if (g_wide_w <= 0) return -1;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == key) return i;
    return -1;
}

// Finds the surface of a key or gives a free slot a new black one; at most
// four surfaces, none evicted.
uint16_t* wide_surf_for(int key) {
    if (g_wide_w <= 0) return nullptr;
    const int found = find_slot(key);
    if (found >= 0) return g_wide_surf[found];
    for (int i = 0; i < kWideSlots; ++i) {
        if (g_wide_surf[i]) continue;
        uint16_t* surface = static_cast<uint16_t*>(std::calloc(surface_pixels(), sizeof(uint16_t)));
        // The slot is still empty here, so a later call can try a failed allocation again.
        if (!surface) return nullptr;
        g_wide_surf[i] = surface;
        g_wide_base[i] = key;
        return surface;
    }
    return nullptr;
}

uint16_t* wide_surf_existing(int key) {
    const int slot = find_slot(key);
    return slot >= 0 ? g_wide_surf[slot] : nullptr;
}

// row and count are native, while c0 and c1 are already upscaled and c1 is exclusive. Rows are
// clamped, not wrapped: at scale 2, row -2 with count 5 covers 0..5 instead of -4..5. Columns are
// not checked; the callers keep them within the surface.
void fill_rows(uint16_t* surface, int row, int count, int64_t c0, int64_t c1, uint16_t colour) {
    const int64_t s = g_scale, g = int64_t{g_wide_w} * s;
    int64_t r0 = int64_t{row} * s, r1 = (int64_t{row} + count) * s;
    if (r0 < 0) r0 = 0;
    if (r1 > kVramH * s) r1 = kVramH * s;
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c) surface[r * g + c] = colour;
}

bool feedback_dest_ok(const SwRasterTarget& t, int64_t c, int64_t r) {
    return r >= 0 && r < t.height && r >= t.clip_y1 && r <= t.clip_y2 && !row_skipped(t, r) && c >= 0 &&
           c < static_cast<int64_t>(t.width) && c >= t.clip_x1 && c <= t.clip_x2;
}

uint16_t feedback_colour(uint16_t src, int r, int g, int b, int raw) {
    if (raw) return static_cast<uint16_t>(src & 0x7FFF);
    auto ch = [](int c, int m) {
        // A factor of 128 is neutral: 128 >> 3 is 16, undone by the >> 4. Brighter factors
        // saturate: 20 with 255 gives (20 * 31) >> 4 = 38, cut to 31.
        const int v = (c * (m >> 3)) >> 4;
        return v > 31 ? 31 : v;
    };
    return static_cast<uint16_t>(ch(src & 31, r) | (ch((src >> 5) & 31, g) << 5) |
                                 (ch((src >> 10) & 31, b) << 10));
}

// The upscaled pixel (k, m) of native pixel (x, y), or the native pixel
// itself without an upscaled buffer.
uint16_t shown_px(int x, int y, int64_t k, int64_t m) {
    if (!g_hr) return g_vram[y * kVramW + x];
    const int64_t s = g_scale;
    return g_hr[((y * s + m) % g_hr_h) * g_hr_w + (x * s + k) % g_hr_w];
}

void mirror_into(uint16_t* surface, int key, int x, int y, int width, int height) {
    const int64_t s = g_scale, g = int64_t{g_wide_w} * s;
    const int cw = g_wide_w - 2 * g_wide_off;
    for (int i = 0; i < height; ++i) {
        const int row = (y + i) & (kVramH - 1);
        for (int j = 0; j < width; ++j) {
            const int col = (x + j) & (kVramW - 1);
            // The key is the VRAM column shown at the left edge of the centre. With key 320,
            // margin 40 and scale 2, column 330 gives c = 10 and lands at (10 + 40) * 2 = 100;
            // columns that would fall into a margin are skipped.
            const int c = col - key;
            if (c < 0 || c >= cw) continue;
            for (int64_t m = 0; m < s; ++m) {
                uint16_t* out = surface + (row * s + m) * g + (int64_t{c} + g_wide_off) * s;
                for (int64_t k = 0; k < s; ++k) out[k] = shown_px(col, row, k, m);
            }
        }
    }
}

}  // namespace

// The surfaces' margins stay as the draws and the clears left them; only
// the centre, which shows the frame buffer itself, follows VRAM here.
void swr::wide_mirror_rect(int x, int y, int width, int height) {
    if (g_wide_w <= 0 || g_wide_w - 2 * g_wide_off <= 0 || width <= 0 || height <= 0) return;
    width = width < kVramW ? width : kVramW;
    height = height < kVramH ? height : kVramH;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_wide_surf[i]) mirror_into(g_wide_surf[i], g_wide_base[i], x, y, width, height);
}

extern "C" int sw_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    for (int i = 0; i < height; ++i) {
        uint32_t* out = dest_row(dst, pitch_bytes, i);
        // The masks wrap positions, negative ones too, round VRAM; this needs both its sizes to be
        // powers of two.
        const uint16_t* row = g_vram + ((y + i) & (kVramH - 1)) * kVramW;
        for (int j = 0; j < width; ++j) out[j] = to_display(row[(x + j) & (kVramW - 1)]);
    }
    return width * height;
}

extern "C" int sw_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int width, int height) {
    const int64_t s = g_scale;
    if (!g_hr || s <= 1) return sw_render_display(dst, pitch_bytes, x, y, width, height);
    const int64_t w = width * s, h = height * s;
    if (w <= 0 || h <= 0) return 0;
    for (int64_t i = 0; i < h; ++i) {
        uint32_t* out = dest_row(dst, pitch_bytes, i);
        // % keeps the sign of a negative operand, so the height is added and the remainder taken
        // again.
        const int64_t r = ((int64_t{y} * s + i) % g_hr_h + g_hr_h) % g_hr_h;
        for (int64_t j = 0; j < w; ++j)
            out[j] = to_display(g_hr[r * g_hr_w + ((int64_t{x} * s + j) % g_hr_w + g_hr_w) % g_hr_w]);
    }
    return static_cast<int>(w * h);
}

extern "C" void sw_wide_configure(int width, int margin) {
    if (width <= 0) {
        wide_free_all();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    // Rows are g_wide_w * g_scale pixels long, so a new width invalidates the surfaces;
    // wide_surf_for creates them again on demand. A new margin alone keeps them.
    if (width != g_wide_w) {
        wide_free_all();
        g_wide_w = width;
    }
    g_wide_off = margin;
}

extern "C" int sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    // Disabling zeroes the shift and the pads, so users such as sw_wide_feedback_rect can add
    // view_shift without testing view_enabled.
    view_enabled = enabled;
    view_shift = enabled ? shift : 0;
    view_pad_left = enabled ? pad_left : 0;
    view_pad_right = enabled ? pad_right : 0;
    return view_shift;
}

extern "C" int sw_wide_set_target(int key) {
    g_wide_cur = wide_surf_for(key);
    g_wide_cur_base = key;
    return g_wide_cur ? 1 : 0;
}

extern "C" void sw_wide_disable_target(void) {
    g_wide_cur = nullptr;
}

extern "C" int sw_wide_clear(int key, int first_row, int rows, uint16_t colour) {
    uint16_t* surface = wide_surf_for(key);
    if (!surface) return 0;
    fill_rows(surface, first_row, rows, 0, int64_t{g_wide_w} * g_scale, colour);
    return 1;
}

extern "C" void sw_wide_clear_margins(int key, int first_row, int rows, uint16_t colour, int sides) {
    uint16_t* surface = wide_surf_for(key);
    if (!surface) return;
    const int64_t e = int64_t{g_wide_off} * g_scale, g = int64_t{g_wide_w} * g_scale;
    // Both margins must leave a centre between them. Width 400, margin 40 and scale 2 give e = 80
    // and g = 800: columns 0..79 and 720..799 are filled.
    if (e <= 0 || 2 * e >= g) return;
    if (sides & 1) fill_rows(surface, first_row, rows, 0, e, colour);
    if (sides & 2) fill_rows(surface, first_row, rows, g - e, g, colour);
}

extern "C" int sw_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int first_row, int rows) {
    const uint16_t* surface = wide_surf_existing(key);
    const int64_t s = g_scale;
    if (!surface || g_wide_w <= 0 || int64_t{rows} * s <= 0) return 0;
    const int64_t g = int64_t{g_wide_w} * s, last = int64_t{kVramH} * s - 1;
    for (int64_t i = 0; i < int64_t{rows} * s; ++i) {
        int64_t r = int64_t{first_row} * s + i;
        // Rows outside the surface repeat its first or last row, unlike the VRAM read-outs above,
        // which wrap.
        r = r < 0 ? 0 : (r > last ? last : r);
        uint32_t* out = dest_row(dst, pitch_bytes, i);
        for (int64_t c = 0; c < g; ++c) out[c] = to_display(surface[r * g + c]);
    }
    return static_cast<int>(g * rows * s);
}

extern "C" int sw_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int key) {
    const uint16_t* surface = wide_surf_existing(key);
    if (!surface || g_wide_w <= 0) return 0;
    const int64_t w = int64_t{g_wide_w} * g_scale, h = int64_t{kVramH} * g_scale;
    // capacity counts pixels, not bytes. When it is too small nothing is written, width and height
    // included.
    if (capacity < w * h) return 0;
    for (int64_t i = 0; i < w * h; ++i) dst[i] = to_display(surface[i]);
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return static_cast<int>(w * h);
}

extern "C" void sw_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int width, int height,
                                      int r, int g, int b, int raw, int semi_mode) {
    if (g_wide_w <= 0 || width <= 0 || height <= 0 || !g_wide_cur) return;
    const uint16_t* source = wide_surf_existing(src_key);
    // Copying a surface onto itself is refused: with overlapping rectangles the loop would read
    // pixels it had already written.
    if (!source || source == g_wide_cur) return;
    // The blend globals are borrowed for this copy and restored at the end; a return added in
    // between would leak the copy's mode into later draws.
    const int32_t saved_enabled = g_semi_trans_enabled, saved_mode = g_semi_trans_mode;
    g_semi_trans_enabled = semi_mode >= 0 ? 1 : 0;
    if (semi_mode >= 0) g_semi_trans_mode = semi_mode & 3;  // any mode value selects one of the four
    SwRasterTarget t;
    wide_target(&t);
    const int64_t s = g_scale, gw = int64_t{g_wide_w} * s, rows = int64_t{kVramH} * s;
    // Both sides go from VRAM columns to surface columns, each with its own key: the source with
    // src_key, the destination with g_wide_cur_base.
    const int64_t sc0 = (int64_t{sx} - src_key + g_wide_off + view_shift) * s, sr0 = int64_t{sy} * s;
    const int64_t dc0 = (int64_t{dx} + g_wide_off + view_shift - g_wide_cur_base) * s, dr0 = int64_t{dy} * s;
    for (int64_t i = 0; i < int64_t{height} * s; ++i) {
        const int64_t sr = sr0 + i, dr = dr0 + i;
        if (sr < 0 || sr >= rows) continue;
        for (int64_t k = 0; k < int64_t{width} * s; ++k) {
            const int64_t sc = sc0 + k, dc = dc0 + k;
            if (sc < 0 || sc >= gw) continue;
            const uint16_t src = source[sr * gw + sc];
            if (src == 0 || !feedback_dest_ok(t, dc, dr)) continue;
            uint16_t* dst = g_wide_cur + dr * gw + dc;
            if (g_mask_check_bit && (*dst & kMaskBit)) continue;
            uint16_t colour = feedback_colour(src, r, g, b, raw);
            // Here blending covers every copied pixel, whatever the source's top bit, and the
            // store sets the mask bit each time; the textured fill blends only texels that carry
            // it.
            if (g_semi_trans_enabled) colour = blend(*dst, colour, g_semi_trans_mode);
            *dst = static_cast<uint16_t>(colour | kMaskBit);
        }
    }
    g_semi_trans_enabled = saved_enabled;
    g_semi_trans_mode = saved_mode;
}

extern "C" int sw_wide_width(void) {
    return g_wide_w;
}

// The key is the last one requested, even while the pointer is null. The pointer is borrowed: the
// slot keeps the surface, and a width change frees it.
extern "C" uint16_t* sw_wide_current(int* key) {
    if (key) *key = g_wide_cur_base;
    return g_wide_cur;
}

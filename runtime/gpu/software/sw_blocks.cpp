// Software block operations: fill, VRAM copy, single pixels and rectangle
// transfers. They wrap at 1024 x 512, ignore the draw area, never touch the
// wide surfaces, and keep the upscaled buffer in step (a native pixel is an
// s x s block there; a copy moves upscaled blocks as they are).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/software/sw_state.h"

using namespace swr;

namespace {

constexpr int kMaxCopyW = 1024;
constexpr int kMaxCopyH = 512;

uint16_t& native_px(int64_t x, int64_t y) {
    return g_vram[(y & (kVramH - 1)) * kVramW + (x & (kVramW - 1))];
}

uint16_t& hr_px(int64_t c, int64_t r) {
    return g_hr[(((r % g_hr_h) + g_hr_h) % g_hr_h) * g_hr_w + (((c % g_hr_w) + g_hr_w) % g_hr_w)];
}

void hr_block(int64_t x, int64_t y, uint16_t pixel) {
    const int64_t s = g_scale;
    for (int64_t i = 0; i < s; ++i)
        for (int64_t j = 0; j < s; ++j) hr_px(x * s + j, y * s + i) = pixel;
}

void mark_row(int row) {
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
}

void copy_row(int i, int sx, int sy, int dx, int dy, int width, uint16_t* tmp) {
    const int r = (sy + i) & (kVramH - 1), q = (dy + i) & (kVramH - 1);
    const int64_t s = g_scale;
    uint16_t line[kMaxCopyW];
    for (int j = 0; j < width; ++j) line[j] = native_px(sx + j, r);
    if (tmp) {
        for (int64_t m = 0; m < s; ++m)
            for (int j = 0; j < width; ++j)
                for (int64_t k = 0; k < s; ++k)
                    tmp[m * width * s + j * s + k] = hr_px(((sx + j) & (kVramW - 1)) * s + k, r * s + m);
    }
    const uint16_t set = g_mask_set_bit ? kMaskBit : 0;
    for (int j = 0; j < width; ++j) {
        const int c = (dx + j) & (kVramW - 1);
        uint16_t& dst = native_px(c, q);
        if (g_mask_check_bit && (dst & kMaskBit)) continue;
        dst = static_cast<uint16_t>(line[j] | set);
        if (!tmp) continue;
        for (int64_t m = 0; m < s; ++m)
            for (int64_t k = 0; k < s; ++k)
                hr_px(c * s + k, q * s + m) = static_cast<uint16_t>(tmp[m * width * s + j * s + k] | set);
    }
    mark_row(q);
}

void widen_all_to_hr() {
    const int64_t s = g_scale;
    uint16_t* row = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * g_hr_w));
    for (int y = 0; y < kVramH; ++y) {
        if (!row) {
            for (int x = 0; x < kVramW; ++x) hr_block(x, y, native_px(x, y));
            continue;
        }
        for (int x = 0; x < kVramW; ++x)
            for (int64_t k = 0; k < s; ++k) row[x * s + k] = native_px(x, y);
        for (int64_t m = 0; m < s; ++m)
            std::memcpy(g_hr + (y * s + m) * g_hr_w, row, sizeof(uint16_t) * g_hr_w);
    }
    std::free(row);
}

int64_t wrap(int64_t v, int64_t n) {
    return ((v % n) + n) % n;
}

// Eight pixels a store: upscaled fills cover whole frames many times over.
void fill_run(uint16_t* p, int64_t n, uint16_t colour) {
    if (n <= 0) return;
    const Pixels8 eight = Pixels8{} + colour;
    const int64_t whole = n / 8 * 8;
    for (int64_t j = 0; j < whole; j += 8) std::memcpy(p + j, &eight, sizeof eight);
    for (int64_t j = whole; j < n; ++j) p[j] = colour;
}

// Columns c0..c0+count-1 of a row of row_w pixels, each taken modulo row_w,
// become colour: at most two runs, the whole row when count reaches row_w.
void fill_wrapped(uint16_t* row, int64_t row_w, int64_t c0, int64_t count, uint16_t colour) {
    if (count >= row_w) {
        fill_run(row, row_w, colour);
        return;
    }
    const int64_t start = wrap(c0, row_w);
    const int64_t first = count < row_w - start ? count : row_w - start;
    fill_run(row + start, first, colour);
    fill_run(row, count - first, colour);
}

}  // namespace

extern "C" void sw_fill_rect(int x, int y, int width, int height, uint16_t colour) {
    x &= kVramW - 1;
    y &= kVramH - 1;
    if (width > 0 && height > 0) {
        for (int i = 0; i < height; ++i)
            fill_wrapped(g_vram + ((y + i) & (kVramH - 1)) * kVramW, kVramW, x, width, colour);
    }
    gpu_vram_dirty_mark_rect(x, y, width, height);
    const int64_t s = g_scale;
    if (!g_hr || int64_t{width} * s <= 0 || int64_t{height} * s <= 0) return;
    for (int64_t r = y * s; r < (int64_t{y} + height) * s; ++r)
        fill_wrapped(g_hr + wrap(r, g_hr_h) * g_hr_w, g_hr_w, x * s, int64_t{width} * s, colour);
}

// Direct callers may pass any size: the line buffer holds one VRAM row, so
// sizes are clamped to VRAM.
extern "C" void sw_copy_rect(int sx, int sy, int dx, int dy, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (width > kMaxCopyW) width = kMaxCopyW;
    if (height > kMaxCopyH) height = kMaxCopyH;
    uint16_t* tmp = nullptr;
    if (g_hr) tmp = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * g_scale * g_scale * width));
    for (int i = 0; i < height; ++i) copy_row(i, sx, sy, dx, dy, width, tmp);
    std::free(tmp);
}

extern "C" void sw_vram_write(int x, int y, uint16_t pixel) {
    native_px(x, y) = pixel;
    mark_row(y & (kVramH - 1));
    if (g_hr) hr_block(x & (kVramW - 1), y & (kVramH - 1), pixel);
}

extern "C" uint16_t sw_vram_read(int x, int y) {
    return native_px(x, y);
}

extern "C" void sw_vram_transfer_in(int x, int y, int width, int height, const uint16_t* src) {
    if (!src || !g_vram || width <= 0 || height <= 0) return;
    if (x == 0 && y == 0 && width == kVramW && height == kVramH) {
        std::memcpy(g_vram, src, sizeof(uint16_t) * kVramW * kVramH);
        gpu_vram_dirty_mark_all();
        if (g_hr && g_scale > 1) widen_all_to_hr();
        return;
    }
    x &= kVramW - 1;
    y &= kVramH - 1;
    if (!g_hr && x + width <= kVramW && y + height <= kVramH) {
        for (int i = 0; i < height; ++i)
            std::memcpy(g_vram + (y + i) * kVramW + x, src + int64_t{i} * width, sizeof(uint16_t) * width);
        gpu_vram_dirty_mark_rect(x, y, width, height);
        return;
    }
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            const uint16_t p = src[int64_t{i} * width + j];
            native_px(x + j, y + i) = p;
            if (g_hr) hr_block((x + j) & (kVramW - 1), (y + i) & (kVramH - 1), p);
        }
        mark_row((y + i) & (kVramH - 1));
    }
}

extern "C" void sw_vram_transfer_out(int x, int y, int width, int height, uint16_t* dst) {
    if (!dst || !g_vram || width <= 0 || height <= 0) return;
    if (x == 0 && y == 0 && width == kVramW && height == kVramH) {
        std::memcpy(dst, g_vram, sizeof(uint16_t) * kVramW * kVramH);
        return;
    }
    const int xm = x & (kVramW - 1), ym = y & (kVramH - 1);
    if (xm + width <= kVramW && ym + height <= kVramH) {
        for (int i = 0; i < height; ++i)
            std::memcpy(dst + int64_t{i} * width, g_vram + (ym + i) * kVramW + xm, sizeof(uint16_t) * width);
        return;
    }
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            dst[int64_t{i} * width + j] = native_px(int64_t{x} + j, int64_t{y} + i);
}

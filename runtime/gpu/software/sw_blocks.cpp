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

// The first n of a row's width pixels from column x on (0 to 1023) before
// the row wraps to column 0.
int before_wrap(int x, int width) {
    return width < kVramW - x ? width : kVramW - x;
}

// A copy's row in runs over which neither the source nor the destination
// row wraps (at most three).
struct CopyRuns {
    int from[3], to[3], n[3];
    int count;
};

CopyRuns copy_runs(int sx, int dx, int width) {
    CopyRuns runs{};
    for (int j = 0; j < width; ++runs.count) {
        const int from = (sx + j) & (kVramW - 1), to = (dx + j) & (kVramW - 1);
        const int n = before_wrap(from > to ? from : to, width - j);
        runs.from[runs.count] = from;
        runs.to[runs.count] = to;
        runs.n[runs.count] = n;
        j += n;
    }
    return runs;
}

// n pixels with the set mask bit added (none: a plain copy).
void put_pixels(uint16_t* to, const uint16_t* from, int64_t n, uint16_t set) {
    if (!set) {
        std::memcpy(to, from, sizeof(uint16_t) * n);
        return;
    }
    for (int64_t k = 0; k < n; ++k) to[k] = static_cast<uint16_t>(from[k] | set);
}

// Row r to row q (r != q), where no mask bit is checked: each run moved
// straight from the source row, the upscaled rows too.
void copy_row_direct(int r, int q, const CopyRuns& runs) {
    const int64_t s = g_scale;
    const uint16_t set = g_mask_set_bit ? kMaskBit : 0;
    for (int k = 0; k < runs.count; ++k) {
        put_pixels(g_vram + q * kVramW + runs.to[k], g_vram + r * kVramW + runs.from[k], runs.n[k], set);
        for (int64_t m = 0; g_hr && m < s; ++m)
            put_pixels(g_hr + (q * s + m) * g_hr_w + runs.to[k] * s, g_hr + (r * s + m) * g_hr_w + runs.from[k] * s,
                       runs.n[k] * s, set);
    }
    mark_row(q);
}

// One row of a copy: the source row (native and upscaled) read whole before
// anything of the destination row is written, then written pixel by pixel
// where the mask check lets it, else in the row's one or two runs.
void copy_row(int i, int sx, int sy, int dx, int dy, int width, uint16_t* tmp) {
    const int r = (sy + i) & (kVramH - 1), q = (dy + i) & (kVramH - 1);
    const int64_t s = g_scale;
    sx &= kVramW - 1;
    dx &= kVramW - 1;
    const int src_first = before_wrap(sx, width), dst_first = before_wrap(dx, width);
    uint16_t line[kMaxCopyW];
    const uint16_t* src_row = g_vram + r * kVramW;
    std::memcpy(line, src_row + sx, sizeof(uint16_t) * src_first);
    std::memcpy(line + src_first, src_row, sizeof(uint16_t) * (width - src_first));
    const int64_t span = width * s;  // a row of tmp
    if (tmp) {
        for (int64_t m = 0; m < s; ++m) {
            const uint16_t* hr_row = g_hr + (r * s + m) * g_hr_w;
            std::memcpy(tmp + m * span, hr_row + sx * s, sizeof(uint16_t) * src_first * s);
            std::memcpy(tmp + m * span + src_first * s, hr_row, sizeof(uint16_t) * (width - src_first) * s);
        }
    }
    const uint16_t set = g_mask_set_bit ? kMaskBit : 0;
    uint16_t* dst_row = g_vram + q * kVramW;
    if (g_mask_check_bit) {
        for (int j = 0; j < width; ++j) {
            const int c = (dx + j) & (kVramW - 1);
            if (dst_row[c] & kMaskBit) continue;
            dst_row[c] = static_cast<uint16_t>(line[j] | set);
            if (!tmp) continue;
            for (int64_t m = 0; m < s; ++m) {
                uint16_t* to = g_hr + (q * s + m) * g_hr_w + c * s;
                const uint16_t* from = tmp + m * span + j * s;
                for (int64_t k = 0; k < s; ++k) to[k] = static_cast<uint16_t>(from[k] | set);
            }
        }
        mark_row(q);
        return;
    }
    // The row's runs: to column dx up to the wrap, then from column 0.
    put_pixels(dst_row + dx, line, dst_first, set);
    put_pixels(dst_row, line + dst_first, width - dst_first, set);
    if (tmp) {
        for (int64_t m = 0; m < s; ++m) {
            uint16_t* hr_row = g_hr + (q * s + m) * g_hr_w;
            put_pixels(hr_row + dx * s, tmp + m * span, dst_first * s, set);
            put_pixels(hr_row, tmp + m * span + dst_first * s, (width - dst_first) * s, set);
        }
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
    if (n > 0) fill_pixels(p, n, colour);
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
    if (g_hr && int64_t{width} * s > 0 && int64_t{height} * s > 0) {
        for (int64_t r = y * s; r < (int64_t{y} + height) * s; ++r)
            fill_wrapped(g_hr + wrap(r, g_hr_h) * g_hr_w, g_hr_w, x * s, int64_t{width} * s, colour);
    }
    wide_mirror_rect(x, y, width, height);
}

// Direct callers may pass any size: the line buffer holds one VRAM row, so
// sizes are clamped to VRAM.
extern "C" void sw_copy_rect(int sx, int sy, int dx, int dy, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (width > kMaxCopyW) width = kMaxCopyW;
    if (height > kMaxCopyH) height = kMaxCopyH;
    // Rows to another row without the mask check go straight; a row onto
    // itself or under the check through the line buffers.
    const CopyRuns runs = copy_runs(sx & (kVramW - 1), dx & (kVramW - 1), width);
    uint16_t* tmp = nullptr;
    for (int i = 0; i < height; ++i) {
        const int r = (sy + i) & (kVramH - 1), q = (dy + i) & (kVramH - 1);
        if (r != q && !g_mask_check_bit) {
            copy_row_direct(r, q, runs);
            continue;
        }
        if (g_hr && !tmp) tmp = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * g_scale * g_scale * width));
        copy_row(i, sx, sy, dx, dy, width, tmp);
    }
    std::free(tmp);
    wide_mirror_rect(dx, dy, width, height);
}

extern "C" void sw_vram_write(int x, int y, uint16_t pixel) {
    native_px(x, y) = pixel;
    mark_row(y & (kVramH - 1));
    if (g_hr) hr_block(x & (kVramW - 1), y & (kVramH - 1), pixel);
    wide_mirror_rect(x, y, 1, 1);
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
        wide_mirror_rect(0, 0, kVramW, kVramH);
        return;
    }
    x &= kVramW - 1;
    y &= kVramH - 1;
    if (!g_hr && x + width <= kVramW && y + height <= kVramH) {
        for (int i = 0; i < height; ++i)
            std::memcpy(g_vram + (y + i) * kVramW + x, src + int64_t{i} * width, sizeof(uint16_t) * width);
        gpu_vram_dirty_mark_rect(x, y, width, height);
        wide_mirror_rect(x, y, width, height);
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
    wide_mirror_rect(x, y, width, height);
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

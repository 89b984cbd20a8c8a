// State shared by the software rasteriser's modules (settings, upscaled
// buffer, wide surfaces) and the per-pixel write sequence every fill routine
// follows. Only files of runtime/gpu include it.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace swr {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;
constexpr int kMaxScale = 4;
constexpr int kWideSlots = 4;
constexpr uint16_t kMaskBit = 0x8000;
constexpr int32_t kNoSkip = -1;

// Settings and buffers (the renderer state proper).
extern uint16_t* g_vram;
extern int32_t g_scale;
extern uint16_t* g_hr;
extern int32_t g_hr_w, g_hr_h;
extern int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int32_t g_semi_trans_enabled, g_semi_trans_mode;
extern int32_t g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int32_t g_raw_texture;
extern int32_t g_texture_filter_req, g_texture_filter, g_faithful_authority;
extern int32_t g_precise_valid;
extern int32_t g_precise_x16[3], g_precise_y16[3];
extern int32_t g_perspective_valid;
extern float g_perspective_q[3];
extern int32_t g_perspective_triangles;
extern int32_t g_uv_lim[4];

// Wide surfaces.
extern int32_t g_wide_w, g_wide_off;
extern uint16_t* g_wide_surf[kWideSlots];
extern int32_t g_wide_base[kWideSlots];
extern uint16_t* g_wide_cur;
extern int32_t g_wide_cur_base;
extern int32_t view_enabled, view_shift, view_pad_left, view_pad_right;

// Frees the wide surfaces (keys -1, no current surface).
void wide_free_all();
// What a fill, copy or upload left in the VRAM rectangle (wrapping) reaches
// the 4:3 centre of each wide surface whose frame buffer holds its columns.
void wide_mirror_rect(int x, int y, int width, int height);

// The three pass targets of a draw. hr/wide return false when the pass
// does not exist.
// Inline: every draw asks for it.
inline SwRasterTarget native_target() {
    return SwRasterTarget{g_vram,    kVramW,    kVramH,    1,        gpu_raster_skipped_row(),
                          g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2};
}
void fill_hr_target(SwRasterTarget* t);    // g_hr set
void fill_wide_target(SwRasterTarget* t);  // g_wide_cur set
// Inline: every draw asks for both, and mostly neither pass exists.
inline bool hr_target(SwRasterTarget* t) {
    if (!g_hr) return false;
    fill_hr_target(t);
    return true;
}
inline bool wide_target(SwRasterTarget* t) {
    if (!g_wide_cur) return false;
    fill_wide_target(t);
    return true;
}
// VRAM column x lands on wide column (x + wide_shift()) x s.
inline int64_t wide_shift() {
    return int64_t{g_wide_off} + view_shift - g_wide_cur_base;
}

// Backdrop stretch of the wide pass: true with factor F and centre C when the
// primitive is part of the backdrop and the inner width is positive.
bool backdrop_stretch(float* factor, float* centre);
// F and C for a surface of the given width and margin and a frame buffer at
// base; false when the inner width is not positive.
bool backdrop_params(int32_t wide_w, int32_t wide_off, int32_t base, int32_t pct, float* factor,
                     float* centre);
// Half away from zero, in 32-bit floats.
int64_t round_half_away(float v);

inline bool row_skipped(const SwRasterTarget& t, int64_t y) {
    return t.skip_parity != kNoSkip && ((y / t.scale) & 1) == t.skip_parity;
}

// Row y lies inside the surface and its clip rows, and is not skipped.
inline bool row_drawable(const SwRasterTarget& t, int64_t y) {
    return y >= 0 && y < t.height && y >= t.clip_y1 && y <= t.clip_y2 && !row_skipped(t, y);
}

// First and last drawable columns of the target (inclusive).
inline int64_t col_lo(const SwRasterTarget& t) {
    return t.clip_x1 > 0 ? t.clip_x1 : 0;
}
inline int64_t col_hi(const SwRasterTarget& t) {
    const int64_t w = static_cast<int64_t>(t.width) - 1;
    return t.clip_x2 < w ? t.clip_x2 : w;
}

inline uint16_t blend(uint16_t back, uint16_t front, int mode) {
    int br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
    const int fr = front & 31, fg = (front >> 5) & 31, fb = (front >> 10) & 31;
    switch (mode) {
        case 0:
            br = (br + fr) >> 1;
            bg = (bg + fg) >> 1;
            bb = (bb + fb) >> 1;
            break;
        case 1:
            br = br + fr > 31 ? 31 : br + fr;
            bg = bg + fg > 31 ? 31 : bg + fg;
            bb = bb + fb > 31 ? 31 : bb + fb;
            break;
        case 2:
            br = br - fr < 0 ? 0 : br - fr;
            bg = bg - fg < 0 ? 0 : bg - fg;
            bb = bb - fb < 0 ? 0 : bb - fb;
            break;
        default:
            br = br + (fr >> 2) > 31 ? 31 : br + (fr >> 2);
            bg = bg + (fg >> 2) > 31 ? 31 : bg + (fg >> 2);
            bb = bb + (fb >> 2) > 31 ? 31 : bb + (fb >> 2);
            break;
    }
    return static_cast<uint16_t>(br | (bg << 5) | (bb << 10));
}

// min((channel x m) >> 4, 31) for every 8-bit modulation value m and 5-bit
// channel.
struct ModTable {
    uint8_t v[256][32];
};

constexpr ModTable make_mod_table() {
    ModTable t{};
    for (int m = 0; m < 256; ++m)
        for (int c = 0; c < 32; ++c) t.v[m][c] = static_cast<uint8_t>((c * m) >> 4 > 31 ? 31 : (c * m) >> 4);
    return t;
}

inline constexpr ModTable kModTable = make_mod_table();

// m is 0..255 (the modulation stored in 8 bits).
inline uint16_t modulate(uint16_t texel, int mr, int mg, int mb) {
    return static_cast<uint16_t>(kModTable.v[mr & 255][texel & 31] |
                                 (kModTable.v[mg & 255][(texel >> 5) & 31] << 5) |
                                 (kModTable.v[mb & 255][(texel >> 10) & 31] << 10));
}

// Eight 16-bit pixels in one vector register.
typedef uint16_t Pixels8 __attribute__((vector_size(16)));

// n pixels from p become colour, eight a store: a span's last stores may
// overlap the ones before it, which wrote the same colour.
inline void fill_pixels(uint16_t* p, int64_t n, uint16_t colour) {
    if (n >= 8) {
        const Pixels8 eight = Pixels8{} + colour;
        int64_t j = 0;
        for (; j + 32 <= n; j += 32) {
            std::memcpy(p + j, &eight, sizeof eight);
            std::memcpy(p + j + 8, &eight, sizeof eight);
            std::memcpy(p + j + 16, &eight, sizeof eight);
            std::memcpy(p + j + 24, &eight, sizeof eight);
        }
        for (; j + 8 <= n; j += 8) std::memcpy(p + j, &eight, sizeof eight);
        if (j < n) std::memcpy(p + n - 8, &eight, sizeof eight);
        return;
    }
    if (n >= 4) {
        const uint64_t four = colour * 0x0001000100010001ull;
        std::memcpy(p, &four, sizeof four);
        std::memcpy(p + n - 4, &four, sizeof four);
        return;
    }
    for (int64_t j = 0; j < n; ++j) p[j] = colour;
}

// The write step of the pixel sequence with the settings read once per fill:
// the fill loops store 16-bit pixels, which the compiler would otherwise
// have to assume may change the 8-bit settings.
struct Writer {
    uint16_t* pixels;
    int64_t stride;
    bool check;
    bool semi;
    int mode;
    uint16_t set;
    bool dirty;

    explicit Writer(const SwRasterTarget& t)
        : pixels(t.pixels),
          stride(t.width),
          check(g_mask_check_bit != 0),
          semi(g_semi_trans_enabled != 0),
          mode(g_semi_trans_mode),
          set(g_mask_set_bit ? kMaskBit : 0),
          dirty(t.pixels == g_vram && g_psx_vram_dirty_tracking != 0) {}

    void mark(int64_t y) const {
        if (dirty) gpu_vram_dirty_mark_row_impl(static_cast<int>(y));
    }

    // Rows y0..y1 of the target (y0 <= y1), as mark row by row.
    void mark_rows(int64_t y0, int64_t y1) const {
        if (dirty) gpu_vram_dirty_mark_rows(static_cast<int>(y0), static_cast<int>(y1 - y0 + 1));
    }

    // Untextured write of a pixel already known to be drawable.
    void flat(int64_t x, int64_t y, uint16_t colour) const {
        uint16_t* p = pixels + y * stride + x;
        if (check && (*p & kMaskBit)) return;
        uint16_t c = colour;
        if (semi) c = static_cast<uint16_t>(blend(*p, colour, mode) | (colour & kMaskBit));
        *p = static_cast<uint16_t>(c | set);
        mark(y);
    }

    // flat without the dirty mark: true when the pixel was stored (and so
    // its row is owed the mark flat gives it).
    bool flat_unmarked(int64_t x, int64_t y, uint16_t colour) const {
        uint16_t* p = pixels + y * stride + x;
        if (check && (*p & kMaskBit)) return false;
        uint16_t c = colour;
        if (semi) c = static_cast<uint16_t>(blend(*p, colour, mode) | (colour & kMaskBit));
        *p = static_cast<uint16_t>(c | set);
        return true;
    }

    // n untextured writes from column x of row y, all drawable: with no mask
    // test and no blending one fill, the row marked once.
    void flat_row(int64_t x, int64_t y, int64_t n, uint16_t colour) const {
        if (check || semi) {
            for (int64_t i = 0; i < n; ++i) flat(x + i, y, colour);
            return;
        }
        fill_pixels(pixels + y * stride + x, n, static_cast<uint16_t>(colour | set));
        mark(y);
    }

    // Textured write: texel 0x0000 is transparent; only texels with bit 15
    // blend, and the stored pixel keeps the texel's bit 15.
    void texel(int64_t x, int64_t y, uint16_t tx, uint16_t colour) const {
        if (tx == 0) return;
        uint16_t* p = pixels + y * stride + x;
        if (check && (*p & kMaskBit)) return;
        uint16_t c = colour;
        if (semi && (tx & kMaskBit)) c = blend(*p, colour, mode);
        *p = static_cast<uint16_t>(c | (tx & kMaskBit) | set);
        mark(y);
    }

    // n textured writes from column x of row y, the texels and their colours
    // given; the row is marked once when anything was stored.
    void texel_row(int64_t x, int64_t y, const uint16_t* tex, const uint16_t* col, int64_t n) const {
        uint16_t* p = pixels + y * stride + x;
        uint32_t stored = 0;
        if (!check && !semi) {
            // Transparent texels are scattered through most textures: a select
            // instead of a branch, eight pixels at a time.
            int64_t j = 0;
            const Pixels8 mask_bit = Pixels8{} + kMaskBit, set_bit = Pixels8{} + set;
            Pixels8 any{};
            for (; j + 8 <= n; j += 8) {
                Pixels8 tx, c, back;
                std::memcpy(&tx, tex + j, sizeof tx);
                std::memcpy(&c, col + j, sizeof c);
                std::memcpy(&back, p + j, sizeof back);
                const Pixels8 keep = reinterpret_cast<Pixels8>(tx == 0);
                const Pixels8 front = c | (tx & mask_bit) | set_bit;
                const Pixels8 out = (back & keep) | (front & ~keep);
                std::memcpy(p + j, &out, sizeof out);
                any |= tx;
            }
            for (int k = 0; k < 8; ++k) stored |= any[k];
            for (; j < n; ++j) {
                const uint16_t tx = tex[j];
                const uint16_t keep = tx == 0 ? 0xFFFF : 0;
                p[j] = static_cast<uint16_t>((p[j] & keep) | ((col[j] | (tx & kMaskBit) | set) & ~keep));
                stored |= tx;
            }
        } else {
            for (int64_t j = 0; j < n; ++j) {
                const uint16_t tx = tex[j];
                if (tx == 0 || (check && (p[j] & kMaskBit))) continue;
                uint16_t c = col[j];
                if (semi && (tx & kMaskBit)) c = blend(p[j], c, mode);
                p[j] = static_cast<uint16_t>(c | (tx & kMaskBit) | set);
                stored = 1;
            }
        }
        if (stored) mark(y);
    }
};

// Texel modulation by one command colour, or raw.
struct Modulation {
    bool raw;
    int r, g, b;
    Modulation() : raw(g_raw_texture != 0), r(g_mod_r), g(g_mod_g), b(g_mod_b) {}
    uint16_t apply(uint16_t tx) const {
        return raw ? static_cast<uint16_t>(tx & 0x7FFF) : modulate(tx, r, g, b);
    }

    void apply_row(const uint16_t* tex, uint16_t* col, int64_t n) const {
        if (raw) {
            for (int64_t j = 0; j < n; ++j) col[j] = static_cast<uint16_t>(tex[j] & 0x7FFF);
            return;
        }
        const uint8_t* mr = kModTable.v[r & 255];
        const uint8_t* mg = kModTable.v[g & 255];
        const uint8_t* mb = kModTable.v[b & 255];
        for (int64_t j = 0; j < n; ++j) {
            const uint16_t tx = tex[j];
            col[j] =
                static_cast<uint16_t>(mr[tx & 31] | (mg[(tx >> 5) & 31] << 5) | (mb[(tx >> 10) & 31] << 10));
        }
    }
};

// Full sequence for one pixel at arbitrary coordinates.
inline bool pixel_ok(const SwRasterTarget& t, int64_t x, int64_t y) {
    return row_drawable(t, y) && x >= col_lo(t) && x <= col_hi(t);
}

}  // namespace swr

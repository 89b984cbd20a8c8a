// Software rasteriser state, settings, pass targets and the texel pipeline
// (fetch through page, window and palette; bilinear filtering with its clamp
// box). The drawing modules are sw_triangles, sw_textured, sw_rects, sw_blocks
// and sw_wide.
#include "runtime/gpu/software/sw_renderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/software/sw_state.h"

extern "C" {
// Zero makes backdrop_stretch return false. The percentage below overrides the factor when
// positive (125 gives 1.25); at 0 or less the factor comes from the surface widths.
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
}

namespace swr {

// Borrowed: this module stores the pointer but does not allocate or free the memory behind it.
uint16_t* g_vram = nullptr;
int32_t g_scale = 1;
// Owned here and null at native size, when the dimensions below still read as plain VRAM size.
uint16_t* g_hr = nullptr;
int32_t g_hr_w = kVramW, g_hr_h = kVramH;
int32_t g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = kVramW - 1, g_clip_y2 = kVramH - 1;
int32_t g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int32_t g_mask_set_bit = 0, g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int32_t g_raw_texture = 0;
// The first value is what was asked for, the second what is in effect; they differ only while the
// third is on.
int32_t g_texture_filter_req = 0, g_texture_filter = 0, g_faithful_authority = 0;
int32_t g_precise_valid = 0;
int32_t g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int32_t g_perspective_valid = 0;
float g_perspective_q[3] = {0.0f, 0.0f, 0.0f};
int32_t g_perspective_triangles = 0;
// Order is u low, v low, u high, v high, all inclusive.
int32_t g_uv_lim[4] = {0, 0, 255, 255};

int32_t g_wide_w = 0, g_wide_off = 0;
uint16_t* g_wide_surf[kWideSlots] = {nullptr, nullptr, nullptr, nullptr};
int32_t g_wide_base[kWideSlots] = {0, 0, 0, 0};
uint16_t* g_wide_cur = nullptr;
int32_t g_wide_cur_base = 0;
int32_t view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;

void wide_free_all() {
    for (int i = 0; i < kWideSlots; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    // Left set, this could still name a surface freed above, and fill_wide_target and
    // backdrop_stretch both read it.
    g_wide_cur = nullptr;
}

// The inclusive far edges gain s - 1 so that the last VRAM pixel keeps its whole s by s block: at
// scale 2, a right edge of 1023 becomes 2047.
void fill_hr_target(SwRasterTarget* t) {
    const int32_t s = g_scale;
    *t = SwRasterTarget{g_hr,
                        static_cast<uint32_t>(g_hr_w),
                        g_hr_h,
                        s,
                        gpu_raster_skipped_row(),
                        g_clip_x1 * s,
                        g_clip_y1 * s,
                        g_clip_x2 * s + s - 1,
                        g_clip_y2 * s + s - 1};
}

// Rows follow the draw area, but columns follow the view pads instead. With a width of 400, pads
// of 20 and scale 2, the columns run from 40 to 759.
void fill_wide_target(SwRasterTarget* t) {
    const int32_t s = g_scale;
    *t = SwRasterTarget{g_wide_cur,
                        static_cast<uint32_t>(g_wide_w * s),
                        kVramH * s,
                        s,
                        gpu_raster_skipped_row(),
                        view_pad_left * s,
                        g_clip_y1 * s,
                        (g_wide_w - view_pad_right) * s - 1,
                        g_clip_y2 * s + s - 1};
}

// On false the outputs are left unwritten, so the caller may use them only after true.
bool backdrop_stretch(float* factor, float* centre) {
    if (!g_ws_bd_stretch_on || g_wide_w <= 0 || !g_wide_cur) return false;
    if (!psx_ws_prim_in_backdrop()) return false;
    return backdrop_params(g_wide_w, g_wide_off, g_wide_cur_base, g_ws_bd_stretch_pct, factor, centre);
}

bool backdrop_params(int32_t wide_w, int32_t wide_off, int32_t base, int32_t pct, float* factor,
                     float* centre) {
    // The inner width is the surface without its two margins. A width of 428 with margins of 54
    // leaves 320, so the automatic factor is 428 / 320 = 1.3375, and with base 0 the centre is
    // 160. A percentage replaces the factor but not the centre.
    const int32_t inner = wide_w - 2 * wide_off;
    if (inner <= 0) return false;
    *factor =
        pct > 0 ? static_cast<float>(pct) / 100.0f : static_cast<float>(wide_w) / static_cast<float>(inner);
    *centre = static_cast<float>(base) + static_cast<float>(inner) * 0.5f;
    return true;
}

// The cast truncates towards zero, so the half is added away from zero: 2.5 gives 3 and -2.5 gives
// -3.
int64_t round_half_away(float v) {
    return static_cast<int64_t>(v < 0.0f ? v - 0.5f : v + 0.5f);
}

}  // namespace swr

using namespace swr;

namespace {

int clamp_int(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Texture window: masked bits of the coordinate come from the offset.
int window_u(int u) {
    // Mask and offset count in steps of 8 texels, and offset bits outside the mask are dropped.
    // With mask 3 and offset 1, u = 61 loses bits 3 and 4 to become 37, then gains 8 to become 45.
    return (u & ~(g_tw_mask_x * 8)) | ((g_tw_mask_x & g_tw_off_x) * 8);
}
int window_v(int v) {
    return (v & ~(g_tw_mask_y * 8)) | ((g_tw_mask_y & g_tw_off_y) * 8);
}

uint16_t vram_at(int x, int y) {
    // Masking wraps both axes, so a palette or page that runs past the right edge continues at
    // column 0 of the same row.
    return g_vram[(y & (kVramH - 1)) * kVramW + (x & (kVramW - 1))];
}

// Clamp a coordinate pair of the filter into the box range of one axis.
int clamp_to_box(int c, int lo, int hi) {
    return c < lo ? lo : (c < hi ? c : hi);
}

// The gradient numerator that alone is nonzero decides which box edge is
// not a texel of the triangle.
int box_gradient(int32_t along_x, int32_t along_y) {
    // Zero tells shrink_far_edge to keep both edges, either because the coordinate is constant or
    // because it changes along both screen axes.
    if ((along_x != 0) == (along_y != 0)) return 0;
    return along_x != 0 ? along_x : along_y;
}

// A range of 0 to 16 becomes 0 to 15 for a rising coordinate and 1 to 16 for a falling one. A
// single-value range is kept, so the box never becomes empty.
void shrink_far_edge(int g, int* lo, int* hi) {
    if (*lo >= *hi) return;
    if (g > 0)
        --*hi;
    else if (g < 0)
        ++*lo;
}

// Coordinates may exceed 255 while the page repeats every 256. 256 to 300 becomes 0 to 44, but 250
// to 260 crosses a boundary and is no single interval after wrapping, so the whole page is
// allowed.
void page_range(int lo, int hi, int* out_lo, int* out_hi) {
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

// Keeps the low 32 bits, so a sum outside the 32-bit range can change sign or become zero.
int32_t wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

}  // namespace

// Resets drawing state only. The scale, the upscaled image, the wide surfaces and the faithful
// setting keep their values. The caller must keep the VRAM memory alive.
extern "C" int sw_renderer_init(uint16_t* vram) {
    g_vram = vram;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = kVramW - 1;
    g_clip_y2 = kVramH - 1;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter = 0;
    g_texture_filter_req = 0;
    return 1;
}

// Frees the upscaled image and every wide surface, even if the factor is unchanged, so pointers
// obtained earlier become invalid. Wide surfaces go too because their pixel size depends on the
// scale. Use the returned scale, which can be lower than the one requested.
extern "C" int sw_renderer_set_scale(int factor) {
    const int s = clamp_int(factor, 1, kMaxScale);
    std::free(g_hr);
    g_hr = nullptr;
    wide_free_all();
    g_scale = s;
    g_hr_w = kVramW;
    g_hr_h = kVramH;
    if (factor > 1) {
        const size_t pixels = static_cast<size_t>(kVramW * s) * static_cast<size_t>(kVramH * s);
        // The new image starts zeroed; the current VRAM contents are not copied into it here.
        g_hr = static_cast<uint16_t*>(std::calloc(pixels, sizeof(uint16_t)));
        if (g_hr) {
            g_hr_w = kVramW * s;
            g_hr_h = kVramH * s;
        } else {
            g_scale = 1;  // no memory for the upscaled image: stay at native size
        }
    }
    return g_scale;
}

extern "C" int sw_renderer_scale(void) {
    return g_scale;
}
// Swaps the pointer alone; drawing state and the upscaled image stay as they are.
extern "C" void sw_renderer_rebind_vram(uint16_t* vram) {
    g_vram = vram;
}

// Returns null at native size while still reporting 1024 by 512. The buffer stays owned here and
// lasts until the next sw_renderer_set_scale.
extern "C" uint16_t* sw_renderer_upscaled(int* width, int* height) {
    if (width) *width = g_hr_w;
    if (height) *height = g_hr_h;
    return g_hr;
}

extern "C" int sw_set_texture_filter(int filter) {
    // The request is remembered even when faithful mode blocks it, so sw_set_faithful_authority
    // can restore it later. The return value is the setting in effect.
    g_texture_filter_req = filter != 0 ? 1 : 0;
    g_texture_filter = g_texture_filter_req && !g_faithful_authority ? 1 : 0;
    return g_texture_filter;
}

extern "C" int sw_texture_filter(void) {
    return g_texture_filter;
}

extern "C" void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

extern "C" void sw_set_mask_bits(int set_mask, int check_mask) {
    g_mask_set_bit = set_mask != 0 ? 1 : 0;
    g_mask_check_bit = check_mask != 0 ? 1 : 0;
}

extern "C" void sw_set_texture_window(uint32_t word) {
    // Four 5-bit fields; bits 20 and up are ignored. The word 0x403 gives an x mask of 3 and an x
    // offset of 1.
    g_tw_mask_x = static_cast<uint8_t>(word & 31);
    g_tw_mask_y = static_cast<uint8_t>((word >> 5) & 31);
    g_tw_off_x = static_cast<uint8_t>((word >> 10) & 31);
    g_tw_off_y = static_cast<uint8_t>((word >> 15) & 31);
}

extern "C" void sw_set_color_modulation(int r, int g, int b, int raw) {
    // Reduces 8-bit factors to the 5-bit range of VRAM colours: 128 becomes 16, the initial value,
    // and 255 becomes 31.
    g_mod_r = static_cast<uint8_t>(r >> 3);
    g_mod_g = static_cast<uint8_t>(g >> 3);
    g_mod_b = static_cast<uint8_t>(b >> 3);
    g_raw_texture = raw;
}

extern "C" int sw_set_precise_triangle(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                       int32_t y2) {
    g_precise_x16[0] = x0;
    g_precise_y16[0] = y0;
    g_precise_x16[1] = x1;
    g_precise_y16[1] = y1;
    g_precise_x16[2] = x2;
    g_precise_y16[2] = y2;
    // The vertices are stored regardless; this flag alone says whether they count.
    g_precise_valid = enable != 0 && !g_faithful_authority ? 1 : 0;
    return 0;
}

// Must run before sw_tri_uv_limits for the same triangle, because that function reads the flag set
// here. One q that is zero, negative or NaN turns perspective off for the whole triangle.
extern "C" int sw_set_perspective_triangle(int enable, float q0, float q1, float q2) {
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    if (enable != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) {
        // Counts usable requests, including those that faithful mode then keeps from taking
        // effect.
        ++g_perspective_triangles;
        g_perspective_valid = g_faithful_authority ? 0 : 1;
    } else {
        g_perspective_valid = 0;
    }
    return 0;
}

// Each edge is clamped on its own and the edges are not sorted, so x1 greater than x2 stays that
// way and describes an empty area.
extern "C" void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    g_clip_x1 = clamp_int(x1, 0, kVramW - 1);
    g_clip_y1 = clamp_int(y1, 0, kVramH - 1);
    g_clip_x2 = clamp_int(x2, 0, kVramW - 1);
    g_clip_y2 = clamp_int(y2, 0, kVramH - 1);
}

extern "C" void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    *x1 = g_clip_x1;
    *y1 = g_clip_y1;
    *x2 = g_clip_x2;
    *y2 = g_clip_y2;
}

// The GPU core adds the draw offset to every coordinate itself.
extern "C" void sw_set_draw_offset(int, int) {}

extern "C" void sw_set_faithful_authority(int on) {
    g_faithful_authority = on != 0 ? 1 : 0;
    // Turning the mode on drops pending precise and perspective vertices. Turning it off brings
    // back only the filter; the other two stay off until they are set again.
    if (g_faithful_authority) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        g_texture_filter = 0;
    } else {
        g_texture_filter = g_texture_filter_req;
    }
}

extern "C" int sw_faithful_authority(void) {
    return g_faithful_authority;
}
extern "C" int sw_perspective_triangle_count(void) {
    return g_perspective_triangles;
}

// The window is applied before the page lookup. u is not wrapped at 256 here, so larger values
// read beyond the page; the bilinear path masks its coordinates first.
extern "C" uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
    u = window_u(u);
    v = window_v(v);
    const int page_x = (texpage & 15) * 64;
    const int row = ((((texpage >> 4) & 1) * 256) + v) & (kVramH - 1);
    switch ((texpage >> 7) & 3) {
        case 0: {
            // Four 4-bit indices share a word, lowest bits first: u = 6 reads word 1 of the page
            // row and shifts by 8.
            const uint16_t word = vram_at(page_x + u / 4, row);
            return vram_at(clut_x + ((word >> ((u & 3) * 4)) & 15), clut_y);
        }
        case 1: {
            // Two 8-bit indices share a word: u = 5 reads word 2 and takes its high byte.
            const uint16_t word = vram_at(page_x + u / 2, row);
            return vram_at(clut_x + ((word >> ((u & 1) * 8)) & 255), clut_y);
        }
        // Modes 2 and 3 both hold direct colour, so the palette position is unused.
        default:
            return vram_at(page_x + u, row);
    }
}

extern "C" uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x,
                                         uint16_t clut_y) {
    const float fiu = std::floor(u);
    const float fiv = std::floor(v);
    const int iu = static_cast<int>(fiu);
    const int iv = static_cast<int>(fiv);
    // Texel centres lie at half coordinates, so the second sample is the neighbour on the side the
    // point leans to. For u = 10.25 the fraction is 64, the neighbour is texel 9 and wx is 64,
    // giving weights of 192 and 64 out of 256.
    const int fu = static_cast<int>((u - fiu) * 256.0f);
    const int fv = static_cast<int>((v - fiv) * 256.0f);
    const int wx = std::abs(fu - 128);
    const int wy = std::abs(fv - 128);
    int um = iu & 255, un = (fu < 128 ? iu - 1 : iu + 1) & 255;
    int vm = iv & 255, vn = (fv < 128 ? iv - 1 : iv + 1) & 255;
    // The box keeps the filter from blending in texels outside the triangle's own range. It
    // describes coordinates before the window remaps them, so it is skipped when a window is
    // active. sw_tri_uv_limits must have set it for this triangle.
    if (g_tw_mask_x == 0 && g_tw_mask_y == 0) {
        um = clamp_to_box(um, g_uv_lim[0], g_uv_lim[2]);
        un = clamp_to_box(un, g_uv_lim[0], g_uv_lim[2]);
        vm = clamp_to_box(vm, g_uv_lim[1], g_uv_lim[3]);
        vn = clamp_to_box(vn, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t t[4] = {texel_fetch(um, vm, texpage, clut_x, clut_y), 0, 0, 0};
    // Zero is the transparent texel. Deciding on the nearest texel alone keeps cut-out shapes the
    // same as without filtering.
    if (t[0] == 0) return 0;
    const uint16_t tnm = texel_fetch(un, vm, texpage, clut_x, clut_y);
    const uint16_t tmn = texel_fetch(um, vn, texpage, clut_x, clut_y);
    const uint16_t tnn = texel_fetch(un, vn, texpage, clut_x, clut_y);
    const uint16_t texels[4] = {t[0], tnm, tmn, tnn};
    // Transparent neighbours get no weight, so they do not darken edges; dividing by the reduced
    // total makes up for them. wx and wy never exceed 128, so the nearest texel weighs at least
    // 128 * 128 and the total cannot be zero.
    const int weights[4] = {(256 - wx) * (256 - wy), tnm ? wx * (256 - wy) : 0, tmn ? (256 - wx) * wy : 0,
                            tnn ? wx * wy : 0};
    int total = 0, r = 0, g = 0, b = 0, masked = 0;
    for (int i = 0; i < 4; ++i) {
        total += weights[i];
        r += weights[i] * (texels[i] & 31);
        g += weights[i] * ((texels[i] >> 5) & 31);
        b += weights[i] * ((texels[i] >> 10) & 31);
        if (texels[i] & kMaskBit) masked += weights[i];
    }
    const uint16_t colour = static_cast<uint16_t>((r / total) | ((g / total) << 5) | ((b / total) << 10));
    // The mask bit goes by weighted majority, and an exact half sets it.
    return static_cast<uint16_t>(colour | (2 * masked >= total ? kMaskBit : 0));
}

extern "C" void sw_tri_uv_limits(const int32_t xs[3], const int32_t ys[3], const int32_t us[3],
                                 const int32_t vs[3]) {
    int umin = us[0], umax = us[0], vmin = vs[0], vmax = vs[0];
    for (int i = 1; i < 3; ++i) {
        umin = us[i] < umin ? us[i] : umin;
        umax = us[i] > umax ? us[i] : umax;
        vmin = vs[i] < vmin ? vs[i] : vmin;
        vmax = vs[i] > vmax ? vs[i] : vmax;
    }
    // Twice the signed area, in 64 bits so the products cannot overflow. Its sign gives the vertex
    // order, and zero means the triangle has no gradients.
    const int64_t area = (int64_t{xs[1]} - xs[0]) * (int64_t{ys[2]} - ys[0]) -
                         (int64_t{xs[2]} - xs[0]) * (int64_t{ys[1]} - ys[0]);
    // Perspective and degenerate triangles keep the full minimum to maximum range.
    if (!g_perspective_valid && area != 0) {
        const int64_t dyab = int64_t{ys[1]} - ys[2], dybc = int64_t{ys[2]} - ys[0],
                      dyca = int64_t{ys[0]} - ys[1];
        const int64_t dxab = int64_t{xs[2]} - xs[1], dxbc = int64_t{xs[0]} - xs[2],
                      dxca = int64_t{xs[1]} - xs[0];
        // These are gradients not yet divided by the area, since only their sign and whether they
        // are zero matter. For vertices (0,0), (16,0), (0,16) with u = 0, 16, 0, the area is 256,
        // dudx is 256 and dudy is 0, so the u range shrinks from 0..16 to 0..15.
        const int32_t dudx = wrap32(us[0] * dyab + us[1] * dybc + us[2] * dyca);
        const int32_t dudy = wrap32(us[0] * dxab + us[1] * dxbc + us[2] * dxca);
        const int32_t dvdx = wrap32(vs[0] * dyab + vs[1] * dybc + vs[2] * dyca);
        const int32_t dvdy = wrap32(vs[0] * dxab + vs[1] * dxbc + vs[2] * dxca);
        int gu = box_gradient(dudx, dudy);
        int gv = box_gradient(dvdx, dvdy);
        // Supplies the sign the skipped division would have given. Swapping the last two vertices
        // of that example makes both area and dudx -256, and the negation restores the rising
        // direction.
        if (area < 0) {
            gu = -gu;
            gv = -gv;
        }
        shrink_far_edge(gu, &umin, &umax);
        shrink_far_edge(gv, &vmin, &vmax);
    }
    page_range(umin, umax, &g_uv_lim[0], &g_uv_lim[2]);
    page_range(vmin, vmax, &g_uv_lim[1], &g_uv_lim[3]);
}

extern "C" void sw_uv_limits(int32_t lim[4]) {
    std::memcpy(lim, g_uv_lim, sizeof(g_uv_lim));
}

// The entries are positional, so their order must match the fields of GpuRenderBackend; a null
// keeps the place of a hook this renderer does not provide.
extern "C" const GpuRenderBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    nullptr,  // set_dither: the software pipeline never dithers
    nullptr,  // set_skip_field: the pass targets ask for the skipped row themselves
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr,  // set_depth_triangle
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    sw_wide_feedback_rect,
    nullptr,  // display_mode_changed
};

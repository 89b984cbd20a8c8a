/*
 * Passes drawing, VRAM, display and state calls to one renderer back end through a table of
 * function pointers, and keeps the HD texture module informed of what changes in VRAM. The table
 * and copies of some recently set state live in the single s_gr, so state has to be set through
 * these calls for the copies to stay right. gr_set_backend picks the table and gr_init then starts
 * it. A draw through the table keeps a fixed order: the texels it samples are observed, the
 * skipped row is sent, the back end draws, and the covered box is reported as changed. Optional
 * entries that a table leaves empty are ignored or answered with 0.
 */
#include "runtime/gpu/gpu_renderer.h"

#include <algorithm>
#include <cstdio>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_neighbours.h"

namespace {

constexpr int kSoftware = 0;
constexpr int kOpenGl = 1;
constexpr int kVulkan = 2;
// gpu_raster_skipped_row answers -1 when no row is skipped, so the mark for a back end that has
// been told nothing yet must be another value; with -1 the first send could be dropped.
constexpr int kNothingSent = -2;

// hd_texture_note kinds.
constexpr int kHdDrawn = 0;
constexpr int kHdUploadDone = 1;
constexpr int kHdUploadBegins = 2;
// The two copy kinds go from gr_copy_rect straight to hd_texture_note. Without that entry
// hd_note_rect would do nothing with them.
constexpr int kHdCopyBegins = 3;
constexpr int kHdCopyEnds = 4;

// State shared by the calls below. b is never null: it starts at the software table and is
// replaced only by a table that was found. The hd_ fields are copies of values also handed to the
// back end, kept because the HD texture code needs them when a draw is observed or its box
// reported.
struct DispatchLayer {
    const GpuRenderBackend* b;
    // The kind in use, which is kSoftware after a failed request for another one. It must change
    // together with b, since several calls choose their path by it.
    int effective;
    int skip_field_sent;
    int hd_semi;
    uint32_t hd_texture_window;
    // Holds for one triangle: gr_set_perspective_triangle sets it, triangle_texel_rect reads it,
    // and each triangle draw through the table clears it.
    int hd_perspective;
    int hd_offset_x;
    int hd_offset_y;
};

DispatchLayer s_gr = {&SW_BACKEND, kSoftware, kNothingSent, 0, 0, 0, 0, 0};

// Sends the parity of the skipped rows only when it differs from the last one sent. Primitive
// draws through the table call it first, so a field change between two draws is picked up. Code
// that swaps or restarts the back end has to reset skip_field_sent, or an unchanged parity would
// not reach it.
void send_skip_field() {
    if (!s_gr.b->set_skip_field) return;
    const int parity = gpu_raster_skipped_row();
    if (parity == s_gr.skip_field_sent) return;
    s_gr.skip_field_sent = parity;
    s_gr.b->set_skip_field(parity);
}

// A back end with its own hd_texture_note gets the event in place of the HD module, and without
// the pixels; only the direct upload path hands those on. Callers test gpu_hd_textures_active
// first.
void hd_note_rect(int kind, int x, int y, int w, int h, const uint16_t* pixels) {
    if (s_gr.b->hd_texture_note) {
        s_gr.b->hd_texture_note(kind, x, y, w, h, 0, 0);
    } else if (kind == kHdDrawn) {
        gpu_hd_textures_invalidate(x, y, w, h);
    } else if (kind == kHdUploadDone) {
        gpu_hd_textures_track_upload(x, y, w, h, pixels);
    } else if (kind == kHdUploadBegins) {
        gpu_hd_textures_begin_upload(x, y, w, h);
    }
}

// A draw's screen box, moved by the draw offset and clipped to the back
// end's draw area, is what replacement textures must forget.
[[gnu::noinline]] void hd_invalidate_drawn_box(int x0, int y0, int x1, int y1) {
    int area_l = 0, area_t = 0, area_r = 0, area_b = 0;
    s_gr.b->get_draw_area(&area_l, &area_t, &area_r, &area_b);
    // Both corners are inclusive. A box from x 10 to 25 with offset 100 and a draw area ending at
    // 119 gives left 110 and right 119, so a width of 10 is reported.
    const int left = std::max(x0 + s_gr.hd_offset_x, area_l);
    const int right = std::min(x1 + s_gr.hd_offset_x, area_r);
    const int top = std::max(y0 + s_gr.hd_offset_y, area_t);
    const int bottom = std::min(y1 + s_gr.hd_offset_y, area_b);
    if (left > right || top > bottom) return;
    hd_note_rect(kHdDrawn, left, top, right - left + 1, bottom - top + 1, nullptr);
}

// Without HD textures every draw passes here: the test comes before a frame.
void hd_invalidate_box(int x0, int y0, int x1, int y1) {
    if (gpu_hd_textures_active()) hd_invalidate_drawn_box(x0, y0, x1, y1);
}

// Reports the bounding box of the vertices, which may cover pixels the triangle itself does not
// touch.
void hd_invalidate_triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    hd_invalidate_box(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
                      std::max({y0, y1, y2}));
}

void hd_invalidate_rect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    // From a size to inclusive corners: x 8 and w 16 cover 8 to 23.
    hd_invalidate_box(x, y, x + w - 1, y + h - 1);
}

bool hd_observe_wanted() {
    return s_gr.effective != kOpenGl && gpu_hd_textures_dump_enabled();
}

// Texture coordinates wrap at 256, so a span that crosses a page edge can touch both ends of the
// page. 250 to 260 becomes 0 to 255, since one rectangle cannot describe the two pieces.
void widen_to_page_if_split(int& low, int& high) {
    if ((low >> 8) != (high >> 8)) {
        low = 0;
        high = 255;
    }
}

// The far edge of a rectangle's texel span is exclusive in the direction
// the texture is walked.
void rect_axis(int s, int e, int& low, int& high) {
    low = std::min(s, e);
    high = std::max(s, e);
    // Walking 0 to 16 reads texels 0 to 15; the mirrored walk 16 to 0 gives 1 to 16. Equal ends
    // keep their single texel.
    if (e - s > 0 && low < high) --high;
    if (e - s < 0 && low < high) ++low;
    // Must follow the trimming: 240 to 256 is first cut to 240 to 255 and stays in one page, where
    // widening first would have claimed the whole page.
    widen_to_page_if_split(low, high);
}

// The same trimming for triangles. Only the sign of g counts, and 0 means that no end can be
// dropped. A span of one texel is kept, so the range never becomes empty.
void apply_gradient(int g, int& low, int& high) {
    if (low >= high) return;
    if (g > 0) --high;
    if (g < 0) ++low;
}

struct TexVertex {
    int x, y, u, v;
};

// Fills rect with inclusive bounds in the order left, top, right, bottom. It starts from the
// smallest and largest coordinates of the vertices and then drops the far texel on an axis whose
// direction of travel is clear.
void triangle_texel_rect(const TexVertex t[3], int rect[4]) {
    int umin = std::min({t[0].u, t[1].u, t[2].u});
    int umax = std::max({t[0].u, t[1].u, t[2].u});
    int vmin = std::min({t[0].v, t[1].v, t[2].v});
    int vmax = std::max({t[0].v, t[1].v, t[2].v});
    // Twice the signed area of the triangle, with the products taken in 64 bits so that they do
    // not overflow. Zero means the vertices lie on a line and no gradient exists.
    const int64_t area =
        int64_t{t[1].x - t[0].x} * (t[2].y - t[0].y) - int64_t{t[2].x - t[0].x} * (t[1].y - t[0].y);
    // With perspective, u and v do not change linearly across the screen, so the plain vertex
    // bounds are used.
    if (!s_gr.hd_perspective && area != 0) {
        // Swapping two vertices flips the sign of the sums below as well as that of the area;
        // multiplying by it makes the gradients independent of winding. They remain scaled by
        // twice the area, which is enough because only their signs are used. For (0,0), (16,0),
        // (0,16) with u 0, 16, 0, dudx is 256 and dudy 0, so u 0 to 16 is trimmed to 0 to 15.
        const int sign = area < 0 ? -1 : 1;
        auto grad_x = [&](int a0, int a1, int a2) {
            return sign * (a0 * (t[1].y - t[2].y) + a1 * (t[2].y - t[0].y) + a2 * (t[0].y - t[1].y));
        };
        auto grad_y = [&](int a0, int a1, int a2) {
            return sign * (a0 * (t[2].x - t[1].x) + a1 * (t[0].x - t[2].x) + a2 * (t[1].x - t[0].x));
        };
        const int dudx = grad_x(t[0].u, t[1].u, t[2].u);
        const int dudy = grad_y(t[0].u, t[1].u, t[2].u);
        const int dvdx = grad_x(t[0].v, t[1].v, t[2].v);
        const int dvdy = grad_y(t[0].v, t[1].v, t[2].v);
        int gu = 0;
        int gv = 0;
        // A coordinate is trimmed only if it changes along a single screen axis. One that changes
        // along both, as on a rotated texture, keeps its full span. Taking dudy when dudx is 0
        // covers textures turned by a quarter.
        if (dudx != 0 && dudy != 0) {
            if (dvdx == 0)
                gv = dvdy;
            else if (dvdy == 0)
                gv = dvdx;
        } else {
            gu = dudx != 0 ? dudx : dudy;
            if (dvdx != 0 && dvdy == 0)
                gv = dvdx;
            else if (dvdy != 0 && dvdx == 0)
                gv = dvdy;
        }
        apply_gradient(gu, umin, umax);
        apply_gradient(gv, vmin, vmax);
        widen_to_page_if_split(umin, umax);
        widen_to_page_if_split(vmin, vmax);
    }
    rect[0] = umin;
    rect[1] = vmin;
    rect[2] = umax;
    rect[3] = vmax;
}

void observe(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int rect[4]) {
    // Vulkan's CPU copy of VRAM is made current by a read before the HD module
    // looks at it.
    if (s_gr.effective == kVulkan) s_gr.b->vram_read(0, 0);
    // The texture window and the semi-transparency flag come from the copies in s_gr, so they are
    // those of the latest setter calls.
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, rect, s_gr.hd_texture_window, s_gr.hd_semi);
}

void observe_triangle(const TexVertex t[3], uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!hd_observe_wanted()) return;
    int rect[4];
    triangle_texel_rect(t, rect);
    observe(texpage, clut_x, clut_y, rect);
}

// u1 and v1 are the exclusive ends of the walk and may be smaller than u0 and v0 for a mirrored
// rectangle; rect_axis handles both directions.
void observe_rect(int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!hd_observe_wanted()) return;
    int rect[4];
    rect_axis(u0, u1, rect[0], rect[2]);
    rect_axis(v0, v1, rect[1], rect[3]);
    observe(texpage, clut_x, clut_y, rect);
}

void print_selection(const char* kind_name, const GpuRenderBackend* table) {
    if (table) {
        std::fprintf(stderr, "quelvaron: renderer = %s (%s)\n", kind_name, table->name);
    } else {
        std::fprintf(
            stderr,
            "quelvaron: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
            kind_name);
    }
}

}  // namespace

// Only chooses the table; starting it is left to gr_init. Kinds other than OpenGL and Vulkan
// select software without a message, while a missing table for those two is reported and also ends
// in software.
extern "C" void gr_set_backend(int kind) {
    // The next table has not been told a parity, so the next draw has to send it again.
    s_gr.skip_field_sent = kNothingSent;
    const GpuRenderBackend* table = nullptr;
    const char* kind_name = nullptr;
    if (kind == kOpenGl) {
        table = gl_backend_get();
        kind_name = "opengl";
    } else if (kind == kVulkan) {
        table = vk_backend_get();
        kind_name = "vulkan";
    }
    if (kind_name) print_selection(kind_name, table);
    if (table) {
        s_gr.b = table;
        s_gr.effective = kind;
    } else {
        s_gr.b = &SW_BACKEND;
        s_gr.effective = kSoftware;
    }
}

extern "C" int gr_backend(void) {
    return s_gr.effective;
}

// Fetches the OpenGL table anew and keeps the present one if none is returned. Under the other
// back ends it only makes the next draw send the skipped row again.
extern "C" void gr_refresh_backend(void) {
    s_gr.skip_field_sent = kNothingSent;
    if (s_gr.effective != kOpenGl) return;
    const GpuRenderBackend* table = gl_backend_get();
    if (table) s_gr.b = table;
}

extern "C" int gr_init(uint16_t* vram) {
    s_gr.skip_field_sent = kNothingSent;
    gpu_hd_textures_set_vram(vram);
    const int result = s_gr.b->init(vram);
    // The copies are cleared whatever init returned; later setter calls fill them again.
    s_gr.hd_semi = 0;
    s_gr.hd_texture_window = 0;
    s_gr.hd_perspective = 0;
    s_gr.hd_offset_x = 0;
    s_gr.hd_offset_y = 0;
    return result;
}

extern "C" void gr_vram_settle(void) {
    // A read through the table brings the array up to date in every back end.
    if (s_gr.effective != kSoftware) s_gr.b->vram_read(0, 0);
}

// One entry decides the answer. The other wide calls each test their own entry, so a table may
// still lack some of them.
extern "C" int gr_wide_supported(void) {
    return s_gr.b->render_wide_display ? 1 : 0;
}

// Called without a null test, like the other plain forwards in this file, so a table must fill
// these entries. Only the entries tested before the call are optional.
extern "C" int gr_set_scale(int factor) {
    return s_gr.b->set_scale(factor);
}
extern "C" int gr_scale(void) {
    return s_gr.b->scale();
}
extern "C" int gr_set_texture_filter(int filter) {
    return s_gr.b->set_texture_filter(filter);
}
extern "C" int gr_texture_filter(void) {
    return s_gr.b->texture_filter();
}
extern "C" void gr_set_mask_bits(int set_mask, int check_mask) {
    s_gr.b->set_mask_bits(set_mask, check_mask);
}
extern "C" void gr_set_color_modulation(int r, int g, int b, int raw) {
    s_gr.b->set_color_modulation(r, g, b, raw);
}

extern "C" void gr_set_semi_transparency(int enabled, int mode) {
    s_gr.b->set_semi_transparency(enabled, mode);
    s_gr.hd_semi = enabled;
}

extern "C" void gr_set_texture_window(uint32_t value) {
    s_gr.b->set_texture_window(value);
    s_gr.hd_texture_window = value;
}

// The offset is kept because primitives arrive in coordinates before the offset, while HD textures
// are tracked by their place in VRAM.
extern "C" void gr_set_draw_offset(int x, int y) {
    s_gr.b->set_draw_offset(x, y);
    s_gr.hd_offset_x = x;
    s_gr.hd_offset_y = y;
}

extern "C" int gr_set_precise_triangle(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                       int32_t y2) {
    return s_gr.b->set_precise_triangle ? s_gr.b->set_precise_triangle(enable, x0, y0, x1, y1, x2, y2) : 0;
}

extern "C" int gr_set_perspective_triangle(int enable, float w0, float w1, float w2) {
    // Perspective counts only if all three w are above zero; a NaN fails the comparison too and
    // gives 0.
    s_gr.hd_perspective = (enable && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f) ? 1 : 0;
    return s_gr.b->set_perspective_triangle ? s_gr.b->set_perspective_triangle(enable, w0, w1, w2) : 0;
}

extern "C" int gr_set_dither(int enabled) {
    return s_gr.b->set_dither ? s_gr.b->set_dither(enabled) : 0;
}

extern "C" int gr_set_depth_triangle(int enable, float d0, float d1, float d2) {
    return s_gr.b->set_depth_triangle ? s_gr.b->set_depth_triangle(enable, d0, d1, d2) : 0;
}

// Interlaced row skipping is emulated here for every back end: a fill of the
// field that is not shown touches only every other row.
extern "C" void gr_fill_rect(int x, int y, int width, int height, uint16_t colour) {
    const int parity = gpu_raster_skipped_row();
    if (parity == -1) {
        s_gr.b->fill_rect(x, y, width, height, colour);
    } else {
        // Starts at the first row whose parity is not the skipped one. With parity 0, y 10 starts
        // at row 11 and y 11 starts at row 11 as well; each then goes on by two.
        for (int i = ((y & 1) == parity) ? 1 : 0; i < height; i += 2) {
            // VRAM has 512 rows and the fill wraps: row 513 becomes row 1. As 512 is even,
            // wrapping does not change the parity of a row.
            s_gr.b->fill_rect(x, (y + i) & 511, width, 1, colour);
        }
    }
    // Fills are given in VRAM coordinates, so the box is reported without the draw offset or the
    // draw area. Skipped rows are included in it.
    if (gpu_hd_textures_active()) hd_note_rect(kHdDrawn, x, y, width, height, nullptr);
}

extern "C" void gr_copy_rect(int sx, int sy, int dx, int dy, int width, int height) {
    if (!gpu_hd_textures_active()) {
        s_gr.b->copy_rect(sx, sy, dx, dy, width, height);
        return;
    }
    if (s_gr.b->hd_texture_note) {
        // The back end does the HD bookkeeping itself here. The two notes must enclose the copy,
        // and the closing one carries no rectangle.
        s_gr.b->hd_texture_note(kHdCopyBegins, dx, dy, width, height, sx, sy);
        s_gr.b->copy_rect(sx, sy, dx, dy, width, height);
        s_gr.b->hd_texture_note(kHdCopyEnds, 0, 0, 0, 0, 0, 0);
        return;
    }
    // The HD module works on the CPU copy of VRAM, so under Vulkan it is brought up to date once
    // before the copy is announced and again before it is closed, to show the contents from before
    // and after.
    if (s_gr.effective == kVulkan) s_gr.b->vram_read(0, 0);
    gpu_hd_textures_begin_copy(sx, sy, dx, dy, width, height);
    s_gr.b->copy_rect(sx, sy, dx, dy, width, height);
    if (s_gr.effective == kVulkan) s_gr.b->vram_read(0, 0);
    gpu_hd_textures_end_copy();
}

extern "C" void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    send_skip_field();
    s_gr.b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    // Cleared even by untextured triangles, so that a perspective set for one triangle cannot
    // reach a later one.
    s_gr.hd_perspective = 0;
}

extern "C" void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                         int y2, uint16_t c2) {
    send_skip_field();
    s_gr.b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    s_gr.hd_perspective = 0;
}

extern "C" void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                          int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                          uint16_t texpage) {
    const TexVertex t[3] = {{x0, y0, u0, v0}, {x1, y1, u1, v1}, {x2, y2, u2, v2}};
    // Has to come before the draw, which may overwrite the very texels it samples, and before
    // hd_perspective is cleared below.
    observe_triangle(t, clut_x, clut_y, texpage);
    send_skip_field();
    s_gr.b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    s_gr.hd_perspective = 0;
}

extern "C" void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                                 int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                                 uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                                 uint16_t texpage, int raw) {
    const TexVertex t[3] = {{x0, y0, u0, v0}, {x1, y1, u1, v1}, {x2, y2, u2, v2}};
    observe_triangle(t, clut_x, clut_y, texpage);
    send_skip_field();
    s_gr.b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                          clut_y, texpage, raw);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    s_gr.hd_perspective = 0;
}

// Rectangles and lines leave hd_perspective alone; it stays set until the next triangle.
extern "C" void gr_draw_flat_rect(int x, int y, int width, int height, uint16_t colour) {
    send_skip_field();
    s_gr.b->draw_flat_rect(x, y, width, height, colour);
    hd_invalidate_rect(x, y, width, height);
}

extern "C" void gr_draw_textured_rect(int x, int y, int width, int height, int u, int v, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage) {
    observe_rect(u, v, u + width, v + height, clut_x, clut_y, texpage);
    send_skip_field();
    s_gr.b->draw_textured_rect(x, y, width, height, u, v, clut_x, clut_y, texpage);
    hd_invalidate_rect(x, y, width, height);
}

extern "C" void gr_draw_textured_rect_scaled(int x, int y, int width, int height, int u0, int v0, int u1,
                                             int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // The texel span is independent of the size on screen, so the ends are passed as given and not
    // derived from width and height.
    observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    send_skip_field();
    s_gr.b->draw_textured_rect_scaled(x, y, width, height, u0, v0, u1, v1, clut_x, clut_y, texpage);
    hd_invalidate_rect(x, y, width, height);
}

extern "C" void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    send_skip_field();
    s_gr.b->draw_line(x0, y0, x1, y1, colour);
    // Both end points belong to the line, so the box needs no adjustment, and the minimum and
    // maximum allow for either direction.
    hd_invalidate_box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

extern "C" void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    send_skip_field();
    s_gr.b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    hd_invalidate_box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

extern "C" int gr_render_display(uint32_t* dst, int pitch_bytes, int vram_x, int vram_y, int width,
                                 int height) {
    return s_gr.b->render_display(dst, pitch_bytes, vram_x, vram_y, width, height);
}

extern "C" int gr_render_display_hires(uint32_t* dst, int pitch_bytes, int vram_x, int vram_y, int width,
                                       int height) {
    return s_gr.b->render_display_hires(dst, pitch_bytes, vram_x, vram_y, width, height);
}

extern "C" void gr_vram_write(int x, int y, uint16_t pixel) {
    s_gr.b->vram_write(x, y, pixel);
    if (gpu_hd_textures_active()) hd_note_rect(kHdDrawn, x, y, 1, 1, nullptr);
}

extern "C" uint16_t gr_vram_read(int x, int y) {
    return s_gr.b->vram_read(x, y);
}

extern "C" void gr_vram_transfer_in(int x, int y, int width, int height, const uint16_t* src) {
    s_gr.b->vram_transfer_in(x, y, width, height, src);
    // Reported after the transfer, so that VRAM already holds the new pixels. src is used by the
    // tracker only when the back end has no hd_texture_note.
    if (gpu_hd_textures_active()) hd_note_rect(kHdUploadDone, x, y, width, height, src);
}

extern "C" void gr_vram_transfer_out(int x, int y, int width, int height, uint16_t* dst) {
    s_gr.b->vram_transfer_out(x, y, width, height, dst);
}

// Opens an upload whose pixels come later; gr_vram_upload_commit is the matching end. The HD side
// learns the target rectangle now, before any of it changes.
extern "C" void gr_vram_upload_begin(int x, int y, int width, int height) {
    if (s_gr.b->vram_upload_open) s_gr.b->vram_upload_open(1);
    if (gpu_hd_textures_active()) hd_note_rect(kHdUploadBegins, x, y, width, height, nullptr);
}

extern "C" void gr_vram_upload_commit(int x, int y, int width, int height, const uint16_t* src) {
    // The transfer runs while the upload is still open, and it also sends the upload-done note.
    // Closing first would change the state in which the back end receives the pixels.
    gr_vram_transfer_in(x, y, width, height, src);
    if (s_gr.b->vram_upload_open) s_gr.b->vram_upload_open(0);
}

extern "C" void gr_vram_upload_set_open(int open) {
    if (s_gr.b->vram_upload_open) s_gr.b->vram_upload_open(open != 0 ? 1 : 0);
}

// No copy is kept here: hd_invalidate_drawn_box asks the back end for the area each time, unlike
// the draw offset.
extern "C" void gr_set_draw_area(int left, int top, int right, int bottom) {
    s_gr.b->set_draw_area(left, top, right, bottom);
}

extern "C" void gr_get_draw_area(int* left, int* top, int* right, int* bottom) {
    s_gr.b->get_draw_area(left, top, right, bottom);
}

extern "C" void gr_wide_configure(int width, int margin) {
    if (s_gr.b->wide_configure) s_gr.b->wide_configure(width, margin);
}

// The wide calls that return a value give 0 when the table has no such entry; those without one do
// nothing.
extern "C" int gr_wide_set_view(int enabled, int shift, int left_pad, int right_pad) {
    return s_gr.b->wide_set_view ? s_gr.b->wide_set_view(enabled, shift, left_pad, right_pad) : 0;
}

extern "C" int gr_wide_set_target(int key) {
    return s_gr.b->wide_set_target ? s_gr.b->wide_set_target(key) : 0;
}

extern "C" void gr_wide_disable_target(void) {
    if (s_gr.b->wide_disable_target) s_gr.b->wide_disable_target();
}

extern "C" int gr_wide_clear(int key, int first_row, int rows, uint16_t colour) {
    return s_gr.b->wide_clear ? s_gr.b->wide_clear(key, first_row, rows, colour) : 0;
}

extern "C" void gr_wide_clear_margins(int key, int first_row, int rows, uint16_t colour, int sides) {
    if (s_gr.b->wide_clear_margins) s_gr.b->wide_clear_margins(key, first_row, rows, colour, sides);
}

extern "C" int gr_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int first_row, int rows) {
    return s_gr.b->render_wide_display ? s_gr.b->render_wide_display(dst, pitch_bytes, key, first_row, rows)
                                       : 0;
}

extern "C" int gr_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int key) {
    // When the entry is absent, width and height are not written, so the result must be tested
    // before they are read.
    return s_gr.b->wide_dump_full ? s_gr.b->wide_dump_full(dst, capacity, width, height, key) : 0;
}

extern "C" void gr_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int width, int height,
                                      int r, int g, int b, int raw, int semi_mode) {
    if (s_gr.b->wide_feedback_rect) {
        s_gr.b->wide_feedback_rect(src_key, sx, sy, dx, dy, width, height, r, g, b, raw, semi_mode);
    }
}

extern "C" void gr_display_mode_changed(void) {
    if (s_gr.b->display_mode_changed) s_gr.b->display_mode_changed();
}

extern "C" int gr_draw_source_triangle(const int32_t xs[3], const int32_t ys[3], const uint32_t colours[3],
                                       int gouraud, int dither, int skip_on, int skip_parity,
                                       const SourceTextureParams* texture, uint32_t* out_loads) {
    *out_loads = 0;
    // Reference draws call the software rasteriser directly, past the table, so they are refused
    // with 0 under another back end or at a scale other than 1. The load count is already zero by
    // then, so a refusal reports no loads.
    if (s_gr.effective != kSoftware || s_gr.b->scale() != 1) return 0;
    return sw_draw_source_triangle(xs, ys, colours, gouraud, dither, skip_on, skip_parity, texture, out_loads);
}

extern "C" int gr_draw_source_block(const SourceBlockRequest* block, uint32_t* out_loads) {
    *out_loads = 0;
    if (s_gr.effective != kSoftware || s_gr.b->scale() != 1) return 0;
    return sw_draw_source_block(block, out_loads);
}

// Goes to the software rasteriser whichever back end is selected.
extern "C" void gr_source_texture_control(int kind, uint32_t value) {
    sw_source_texture_control(kind, value);
}

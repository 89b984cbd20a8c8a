/*
 * Turns GP0 textured rectangle and quadrilateral packets into gr_ draw calls. Each of the three
 * gp0_exec entry points reads the collected packet from g_gpu.gp0_cmd_buf, works out a screen
 * position, drops what misses the draw area, sets modulation and blending, and then draws.
 * Widescreen adjustments work on display coordinates, so they come before the draw offset is
 * added. A quadrilateral ends either as one rectangle or as up to two triangles.
 */
#include "runtime/gpu/gpu_sprites.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/gpu/gpu_exec.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_polygons.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_rects.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"

namespace {

constexpr int kPreciseData = 2;
// Packet words of the four vertices. The texture word of vertex k follows at kQuadWords[k] + 1, so
// the same table serves the buffer reads here and the source addresses in all_vertices_precise.
constexpr int kQuadWords[4] = {1, 3, 5, 7};

struct SpriteTexture {
    int u, v;
    uint16_t clut_x, clut_y;
};

// The upper half of the word is the palette position: six bits in steps of 16 pixels, then nine
// bits of row. An upper half of 0x0041 gives clut_x 16 and clut_y 1.
SpriteTexture decode_uv(uint32_t word) {
    return SpriteTexture{static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                         static_cast<uint16_t>(((word >> 16) & 0x3F) * 16),
                         static_cast<uint16_t>((word >> 22) & 0x1FF)};
}

// Rectangles carry no page attribute: they draw from the registers.
uint16_t register_texpage() {
    // Packs the registers into the layout a quadrilateral carries in its own packet, so both kinds
    // of draw pass the same format. Page x 5, page y 1, blend mode 0 and colour mode 1 give 0x95.
    return static_cast<uint16_t>((g_gpu.texpage_x & 0xF) | ((g_gpu.texpage_y & 1) << 4) |
                                 ((g_gpu.semi_transparency & 3) << 5) | ((g_gpu.texpage_colors & 3) << 7));
}

uint32_t colour24() {
    return g_gpu.gp0_cmd_buf[0] & 0xFFFFFF;
}
int blend_bit() {
    return static_cast<int>((g_gpu.gp0_cmd_buf[0] >> 25) & 1);
}
int raw_bit() {
    return static_cast<int>((g_gpu.gp0_cmd_buf[0] >> 24) & 1);
}

// The command word says whether to blend, but the blend mode comes from the registers. The
// quadrilateral path therefore hands its page to gpu_store_texpage before it gets here.
void set_modulation_and_blend() {
    const uint32_t c = colour24();
    gr_set_color_modulation(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                            static_cast<int>((c >> 16) & 0xFF), raw_bit());
    gr_set_semi_transparency(blend_bit(), static_cast<int>(g_gpu.semi_transparency));
}

struct Quad {
    int xs[4], ys[4], us[4], vs[4];
    SpriteTexture tex;
    uint16_t texpage;
};

Quad decode_quad() {
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    Quad q{};
    for (int k = 0; k < 4; ++k) {
        parse_vertex(buf[kQuadWords[k]], &q.xs[k], &q.ys[k]);
        q.us[k] = static_cast<int>(buf[kQuadWords[k] + 1] & 0xFF);
        q.vs[k] = static_cast<int>((buf[kQuadWords[k] + 1] >> 8) & 0xFF);
    }
    // The palette sits beside the first vertex's texture coordinates and the page beside the
    // second's. The upper halves of words 6 and 8 are not read.
    q.tex = decode_uv(buf[2]);
    q.texpage = static_cast<uint16_t>((buf[4] >> 16) & 0x1FF);
    return q;
}

// Expects vertices with the draw offset already added, because the draw area is in VRAM
// coordinates. The comparisons are strict, so a quadrilateral that just touches an edge is kept.
bool quad_outside(const Quad& q) {
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return std::min({q.xs[0], q.xs[1], q.xs[2], q.xs[3]}) > right ||
           std::max({q.xs[0], q.xs[1], q.xs[2], q.xs[3]}) < left ||
           std::max({q.ys[0], q.ys[1], q.ys[2], q.ys[3]}) < g_gpu.draw_area_top ||
           std::min({q.ys[0], q.ys[1], q.ys[2], q.ys[3]}) > g_gpu.draw_area_bottom;
}

// Vertices run 0-1 along one horizontal edge and 2-3 along the other. Equality alone is tested, so
// mirrored sprites pass, while a texture turned by 90 degrees fails because its u changes along y.
bool sprite_shaped(const Quad& q) {
    return q.ys[0] == q.ys[1] && q.ys[2] == q.ys[3] && q.xs[0] == q.xs[2] && q.xs[1] == q.xs[3] &&
           q.us[0] == q.us[2] && q.us[1] == q.us[3] && q.vs[0] == q.vs[1] && q.vs[2] == q.vs[3];
}

// A sprite-shaped quadrilateral stays a rectangle unless every vertex has
// precise geometry that two triangles could use.
bool all_vertices_precise() {
    if (!gte_geometry_correction_enabled() && !gpu_texture_correction_enabled()) return false;
    if (g_gpu.gp0_cmd_source_addr == kNoSourceAddr) return false;
    int precise = 0;
    for (int k = 0; k < 4; ++k) {
        // The key comes from the address the vertex word was read from: vertex 2 is word 5, so 20
        // bytes past the packet start. The word itself goes along with the key for the lookup.
        const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr + 4u * kQuadWords[k]);
        if (pgxp_probe_precise_vertex(key, g_gpu.gp0_cmd_buf[kQuadWords[k]]) == kPreciseData) ++precise;
    }
    if (precise == 4) {
        pgxp_note_rect_bypass(1);
        return true;
    }
    // A partly precise sprite stays a rectangle but is still noted, with 0; one without any
    // precise vertex is not noted.
    if (precise > 0) pgxp_note_rect_bypass(0);
    return false;
}

void draw_quad_rect(const Quad& q) {
    const int w = std::abs(q.xs[1] - q.xs[0]);
    const int h = std::abs(q.ys[2] - q.ys[0]);
    if (w == 0 || h == 0) return;
    const int x = std::min(q.xs[0], q.xs[1]);
    const int y = std::min(q.ys[0], q.ys[2]);
    // The texels run from the corner that lies at the minimum.
    const int u0 = q.xs[0] < q.xs[1] ? q.us[0] : q.us[1];
    const int u1 = q.xs[0] < q.xs[1] ? q.us[1] : q.us[0];
    const int v0 = q.ys[0] < q.ys[2] ? q.vs[0] : q.vs[2];
    const int v1 = q.ys[0] < q.ys[2] ? q.vs[2] : q.vs[0];
    // Equal signed spans mean one texel per pixel. A mirrored sprite with x from 100 to 68 and u
    // from 0 to 32 gives w 32, u0 32 and u1 0; the span of -32 differs from 32, so it takes the
    // scaled call with u running backwards.
    if (u1 - u0 == w && v1 - v0 == h) {
        gr_draw_textured_rect(x, y, w, h, u0, v0, q.tex.clut_x, q.tex.clut_y, q.texpage);
    } else {
        gr_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, q.tex.clut_x, q.tex.clut_y, q.texpage);
    }
}

// Indices a, b and c pick both the vertices and their packet words, so the precise data prepared
// here belongs to the same corners as the integer coordinates. Both prepare calls must come before
// the draw they apply to.
void draw_quad_half(const Quad& q, int a, int b, int c) {
    const int xs[3] = {q.xs[a], q.xs[b], q.xs[c]};
    const int ys[3] = {q.ys[a], q.ys[b], q.ys[c]};
    prepare_precise_triangle(kQuadWords[a], kQuadWords[b], kQuadWords[c], xs, ys);
    prepare_texture_triangle(kQuadWords[a], kQuadWords[b], kQuadWords[c]);
    gr_draw_textured_triangle(q.xs[a], q.ys[a], q.us[a], q.vs[a], q.xs[b], q.ys[b], q.us[b], q.vs[b], q.xs[c],
                              q.ys[c], q.us[c], q.vs[c], q.tex.clut_x, q.tex.clut_y, q.texpage);
}

// Masking to 29 bits removes the address segment, so 0x80012340 and 0x00012340 count as the same
// RAM word.
bool packet_in_ram() {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    return src != kNoSourceAddr && (src & 3) == 0 && (src & 0x1FFFFFFFu) < g_psx_ram_size;
}

// A mod's black-reveal tag blacks out the wide margins over the rows the
// rectangle covers, before it is drawn.
void clear_reveal_margins(int y, int h) {
    if (gpu_ws_mode() != 2 || gpu_ws_present_native_43() || h <= 0 || !packet_in_ram()) return;
    if (!ws_tag_reveal_clear_hit()) return;
    const int target = gpu_ws_wide_target_key();
    if (target < 0) return;
    // y arrives without the draw offset, and draw_area_bottom is inclusive, hence the + 1. With
    // area rows 0 to 239, offset 0, y 200 and h 64, rows 200 up to 240 are cleared, 40 in all.
    const int first = std::max(g_gpu.draw_area_top, y + g_gpu.draw_offset_y);
    const int end = std::min(g_gpu.draw_area_bottom + 1, y + g_gpu.draw_offset_y + h);
    if (end > first) gr_wide_clear_margins(target, first, end - first, 0, 3);
}

// C++ division drops the fraction, so -7 / 2 is -3 and not -4. draw_tiled_strip widens its copy
// range by one at each end to make up for this.
int64_t div_toward_zero(int64_t a, int64_t b) {
    return a / b;
}

// Squeeze mode: a screen tag with a total makes the rectangle a strip
// repeated across the whole squeezed display. False when it was not drawn
// that way.
bool draw_tiled_strip(int x, int y, int w, int h, SpriteTexture tex) {
    int32_t a, total, kind;
    if (w == 0 || h == 0 || !gpu_ws_screen_tag(&a, &total, &kind) || total <= 0) return false;
    int32_t xnum, xden;
    gpu_ws_get_squeeze(&xnum, &xden);
    int copy_w = w;
    // A positive kind replaces the copy width and starts the texels at column 0. Moving x left by
    // the old u keeps that texel at its former position.
    if (kind > 0) {
        x -= tex.u;
        tex.u = 0;
        copy_w = kind;
    }
    const int64_t dx = gpu_ws_disp_x(), dw = ws_disp_w();
    // Maps the display edges back to unsqueezed coordinates to find which copies can show. With
    // squeeze 3/4, anchor 160 and a display of 0 to 320, l is -53 and r is 373; for x 0 and total
    // 64, k runs from -1 to 6.
    const int64_t l = a + div_toward_zero((dx - a) * xden, xnum);
    const int64_t r = a + div_toward_zero((dx + dw - a) * xden, xnum);
    const int64_t k0 = div_toward_zero(l - x, total) - 1;
    const int64_t k1 = div_toward_zero(r - x, total) + 1;
    // Gives up before any drawing state is set. The caller still has its own x and tex, as both
    // were passed by value, and goes on to draw a single rectangle.
    if (k1 - k0 > 128) return false;
    set_modulation_and_blend();
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    for (int64_t k = k0; k <= k1; ++k) {
        const int cx = x + static_cast<int>(total * k);
        // Squeezing both edges instead of the width makes neighbouring copies share a rounded edge
        // when copy_w equals total, so no gap or overlap appears.
        const int sx0 = gpu_ws_squeeze_about(cx, a);
        const int sx1 = gpu_ws_squeeze_about(cx + copy_w, a);
        const int cw = sx1 - sx0;
        const int px = sx0 + g_gpu.draw_offset_x, py = y + g_gpu.draw_offset_y;
        if (cw <= 0 || px + cw <= left || px > right || py + h <= g_gpu.draw_area_top ||
            py > g_gpu.draw_area_bottom)
            continue;
        gr_draw_textured_rect_scaled(px, py, cw, h, tex.u, tex.v, tex.u + copy_w, tex.v + h, tex.clut_x,
                                     tex.clut_y, register_texpage());
    }
    return true;
}

// Squeeze mode: about a tagged anchor, else the automatic HUD transform,
// else (HUD-sprite option) the display edge or centre of its third.
void squeeze_textured_rect(int& x, int& y, int& w, int& h) {
    if (w <= 0 || !gpu_ws_rect_squeeze_on()) return;
    int a;
    if (gpu_ws_tagged_anchor(&a)) {
        x = gpu_ws_squeeze_about(x, a);
        w = gpu_ws_squeezed_width(w);
        return;
    }
    // The transform works on copies, so the rectangle stays as it was when the call returns 0.
    int nx = x, ny = y, nw = w, nh = h;
    if (ws_auto_ui_transform_rect(&nx, &ny, &nw, &nh)) {
        x = nx;
        y = ny;
        w = nw;
        h = nh;
        return;
    }
    if (!gpu_ws_hud_sprt()) return;
    const int anchor = gpu_ws_anchor_by_thirds(x, w);
    x = gpu_ws_squeeze_about(x, anchor);
    w = gpu_ws_squeezed_width(w);
}

}  // namespace

// Size 1 skips the draw area test and sets its state directly. For the others the placement may
// differ from the nominal size s, in which case the s by s texels are stretched over w by h.
extern "C" void gp0_exec_textured_sprite(uint32_t op) {
    int x, y, w, h;
    gpu_fixed_rect_place(op, &x, &y, &w, &h);
    const int s = gpu_fixed_rect_size(op);
    const SpriteTexture tex = decode_uv(g_gpu.gp0_cmd_buf[2]);
    if (s != 1 && draw_area_out_rect(x, y, w, h)) return;
    if (s == 1)
        set_modulation_and_blend();
    else
        setup_textured_draw(colour24(), blend_bit(), raw_bit());
    if (w == s && h == s) {
        gr_draw_textured_rect(x, y, s, s, tex.u, tex.v, tex.clut_x, tex.clut_y, register_texpage());
    } else {
        gr_draw_textured_rect_scaled(x, y, w, h, tex.u, tex.v, tex.u + s, tex.v + s, tex.clut_x, tex.clut_y,
                                     register_texpage());
    }
}

// Margin clearing and the tiled strip take the packet's own coordinates and add the offset
// themselves, so both run before x and y are changed. Width has 10 bits and height 9, so a width
// field of 0x400 reads as 0 and draws nothing.
extern "C" void gp0_exec_textured_rect(void) {
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    int x, y;
    parse_vertex(buf[1], &x, &y);
    SpriteTexture tex = decode_uv(buf[2]);
    const int w = static_cast<int>(buf[3] & 0x3FF);
    int h = static_cast<int>((buf[3] >> 16) & 0x1FF);
    clear_reveal_margins(y, h);
    if (draw_tiled_strip(x, y, w, h, tex)) return;
    // The squeezed width is kept apart from w, which remains the number of texels to read: 64
    // texels may land on 48 pixels.
    int sw = w;
    squeeze_textured_rect(x, y, sw, h);
    x += ws_nw_hud_shift(x, sw) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (sw < 1 || h < 1) return;
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    if (x + sw <= left || x > right || y + h <= g_gpu.draw_area_top || y > g_gpu.draw_area_bottom) return;
    set_modulation_and_blend();
    if (sw == w) {
        gr_draw_textured_rect(x, y, w, h, tex.u, tex.v, tex.clut_x, tex.clut_y, register_texpage());
        ws_repeat_textured_rect_reveal(x, y, w, h, tex.u, tex.v, tex.clut_x, tex.clut_y, register_texpage());
        ws_nw_feedback_rect(x, y, w, h, tex.u, tex.v);
    } else
        gr_draw_textured_rect_scaled(x, y, sw, h, tex.u, tex.v, tex.u + w, tex.v + h, tex.clut_x, tex.clut_y,
                                     register_texpage());
}

extern "C" void gp0_exec_textured_quad(void) {
    if (native_wide_projective_draw()) return;
    Quad q = decode_quad();
    // Done ahead of the rejection test, so a quadrilateral that draws nothing still passes on its
    // page.
    gpu_store_texpage(q.texpage);
    // Rejection looks at the packet's own vertices, before squeezing or shifting can change their
    // spans. The results are kept for the two halves drawn at the end.
    const bool reject_a = gpu_triangle_rejected(q.xs, q.ys, 0, 2) != 0;
    const bool reject_b = gpu_triangle_rejected(q.xs, q.ys, 2, 3) != 0;
    if (reject_a && reject_b) return;
    int anchor;
    if (gpu_ws_tagged_anchor(&anchor)) {
        for (int k = 0; k < 4; ++k) q.xs[k] = gpu_ws_squeeze_about(q.xs[k], anchor);
    }
    ws_auto_ui_transform_quad(q.xs, q.ys);
    ws_nw_backdrop_stretch_quad(q.xs, q.ys);
    ws_nw_hud_shift_vertices(q.xs, 4);
    for (int k = 0; k < 4; ++k) {
        q.xs[k] += g_gpu.draw_offset_x;
        q.ys[k] += g_gpu.draw_offset_y;
    }
    if (quad_outside(q)) return;
    set_modulation_and_blend();
    if (sprite_shaped(q) && !all_vertices_precise()) {
        draw_quad_rect(q);
        return;
    }
    // The halves share the edge between vertices 1 and 2, and the order 2, 1, 3 gives the second
    // the same winding as the first.
    if (!reject_a) draw_quad_half(q, 0, 1, 2);
    if (!reject_b) draw_quad_half(q, 2, 1, 3);
}

/*
 * Executes the collected GP0 polygon packets, opcodes 20h-3Fh, turning the words in
 * g_gpu.gp0_cmd_buf into gr_ draw calls. gp0_exec_polygon picks one of three paths: triangles,
 * shaded or textured quads, and flat untextured quads, which have rectangle shortcuts of their
 * own. Along each path the vertices are decoded, tested for rejection as the packet gave them,
 * reshaped by the widescreen hooks, and only then moved by the draw offset and tested against the
 * draw area. Renderer state such as blending and the precision hints is set just before the draw
 * that uses it. Texture page and blend mode live in g_gpu and carry over from one packet to the
 * next.
 */
#include "runtime/gpu/gpu_polygons.h"

#include <algorithm>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_exec.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"

namespace {

// Opcode bits of 20h-3Fh.
constexpr uint32_t kOpRaw = 0x01;
constexpr uint32_t kOpTextured = 0x04;
constexpr uint32_t kOpQuad = 0x08;
constexpr uint32_t kOpGouraud = 0x10;
constexpr int kOpenGl = 1;
// Length of a shaded textured triangle packet: three vertices of colour, position and texture
// words.
constexpr int kShadedTexturedWords = 9;
constexpr uint16_t kSaturatedDepth = 0xFFFF;
constexpr float kFixedOne = 65536.0f;

// Every call of prepare_texture_triangle adds one to calls and one to exactly one of the other
// counters, so those four sum to calls.
struct TexCorrStats {
    uint64_t calls, applied, disabled, no_key, no_depth;
};

TexCorrStats s_texcorr = {0, 0, 0, 0, 0};

// A decoded polygon; vertex k's word index is word[k].
struct Polygon {
    // Three or four. Array entries from n upward stay zero, as do the texture fields of an
    // untextured polygon.
    int n;
    int xs[4], ys[4];
    int us[4], vs[4];
    uint32_t colours[4];  // 24-bit command colours
    int word[4];
    uint16_t clut_x, clut_y, texpage;
};

// Bit 25 of the command word is bit 1 of the opcode, which turns blending on. How to blend is a
// separate setting, read by semi_mode.
int blend_bit() {
    return static_cast<int>((g_gpu.gp0_cmd_buf[0] >> 25) & 1);
}
int semi_mode() {
    return static_cast<int>(g_gpu.semi_transparency);
}

// Off and unsqueezed (the state that leaves rectangles alone), every
// widescreen hook of a triangle and of a shaded or textured quad passes: no
// projective draw, 11-bit vertex x, no automatic HUD, screen-tag, radial
// mask, backdrop stretch or HUD shift, and the draw area's own x bounds.
bool polygon_hooks_pass() {
    return gpu_ws_rects_untouched() != 0;
}

// quiet: the hooks pass, so the vertex x is read as parse_vertex reads it
// then, without asking.
Polygon decode_polygon(uint32_t op, bool quiet = false) {
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    Polygon p{};
    p.n = (op & kOpQuad) ? 4 : 3;
    const bool textured = op & kOpTextured;
    const bool gouraud = op & kOpGouraud;
    // Words per vertex. The command word holds the first colour, so the position of vertex v is
    // always at v * stride + 1. A flat untextured packet has positions at words 1, 2, 3; a shaded
    // textured one has stride 3, with colours at 0, 3, 6, positions at 1, 4, 7 and texture words
    // at 2, 5, 8.
    const int stride = (textured ? 2 : 1) + (gouraud ? 1 : 0);
    for (int v = 0; v < p.n; ++v) {
        const int base = v * stride;  // colour word of vertex v (word 0 for vertex 0)
        // A flat polygon repeats the command colour for every vertex, so users of colours need not
        // ask whether the packet is shaded.
        p.colours[v] = (gouraud ? buf[base] : buf[0]) & 0xFFFFFF;
        p.word[v] = base + 1;
        if (quiet) {
            p.xs[v] = gpu_sign_extend11(buf[base + 1]);
            p.ys[v] = gpu_sign_extend11(buf[base + 1] >> 16);
        } else {
            parse_vertex(buf[base + 1], &p.xs[v], &p.ys[v]);
        }
        if (!textured) continue;
        const uint32_t uv = buf[base + 2];
        p.us[v] = static_cast<int>(uv & 0xFF);
        p.vs[v] = static_cast<int>((uv >> 8) & 0xFF);
        // The upper half of the first texture word is the palette position: six bits of x in steps
        // of 16 pixels, then nine bits of y. An upper half of 7800h gives x 0 and y 480.
        if (v == 0) {
            p.clut_x = static_cast<uint16_t>(((uv >> 16) & 0x3F) * 16);
            p.clut_y = static_cast<uint16_t>((uv >> 22) & 0x1FF);
        }
        // The second vertex's texture word carries the texture page in its upper half; the later
        // ones have nothing there that is used.
        if (v == 1) p.texpage = static_cast<uint16_t>((uv >> 16) & 0x1FF);
    }
    return p;
}

// Must run once, and after the widescreen hooks, which are given coordinates without the offset.
// The draw area tests and the triangle draws expect it to be included.
void add_offset(Polygon& p) {
    for (int v = 0; v < p.n; ++v) {
        p.xs[v] += g_gpu.draw_offset_x;
        p.ys[v] += g_gpu.draw_offset_y;
    }
}

// Tests the bounding box with inclusive limits: with a right bound of 319, a quad starting at x
// 319 is kept and one starting at 320 is dropped. A slanted quad can pass without touching the
// area.
bool quad_outside(const Polygon& p) {
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    const int x_min = std::min({p.xs[0], p.xs[1], p.xs[2], p.xs[3]});
    const int x_max = std::max({p.xs[0], p.xs[1], p.xs[2], p.xs[3]});
    const int y_min = std::min({p.ys[0], p.ys[1], p.ys[2], p.ys[3]});
    const int y_max = std::max({p.ys[0], p.ys[1], p.ys[2], p.ys[3]});
    return x_min > right || x_max < left || y_max < g_gpu.draw_area_top || y_min > g_gpu.draw_area_bottom;
}

uint16_t to15(uint32_t colour24) {
    return gpu_colour15(colour24);
}

void draw_triangle(uint32_t op, const Polygon& p, int a, int b, int c) {
    const bool textured = op & kOpTextured;
    const bool gouraud = op & kOpGouraud;
    if (!textured && !gouraud) {
        gr_draw_flat_triangle(p.xs[a], p.ys[a], p.xs[b], p.ys[b], p.xs[c], p.ys[c], to15(p.colours[0]));
    } else if (!textured) {
        gr_draw_gouraud_triangle(p.xs[a], p.ys[a], to15(p.colours[a]), p.xs[b], p.ys[b], to15(p.colours[b]),
                                 p.xs[c], p.ys[c], to15(p.colours[c]));
    } else if (!gouraud) {
        gr_draw_textured_triangle(p.xs[a], p.ys[a], p.us[a], p.vs[a], p.xs[b], p.ys[b], p.us[b], p.vs[b],
                                  p.xs[c], p.ys[c], p.us[c], p.vs[c], p.clut_x, p.clut_y, p.texpage);
    } else {
        gr_draw_shaded_textured_triangle(p.xs[a], p.ys[a], p.us[a], p.vs[a], p.colours[a], p.xs[b], p.ys[b],
                                         p.us[b], p.vs[b], p.colours[b], p.xs[c], p.ys[c], p.us[c], p.vs[c],
                                         p.colours[c], p.clut_x, p.clut_y, p.texpage,
                                         static_cast<int>(op & kOpRaw));
    }
}

// Precise and perspective hints for the triangle on vertices a, b, c.
void give_hints(uint32_t op, const Polygon& p, int a, int b, int c) {
    const int xs[3] = {p.xs[a], p.xs[b], p.xs[c]};
    const int ys[3] = {p.ys[a], p.ys[b], p.ys[c]};
    prepare_precise_triangle(p.word[a], p.word[b], p.word[c], xs, ys);
    if (op & kOpTextured) prepare_texture_triangle(p.word[a], p.word[b], p.word[c]);
}

// The flat textured triangle call has no colour argument, so its command colour and raw bit go in
// here as modulation state. The shaded textured call takes both as arguments.
void setup_triangle_blend(uint32_t op) {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    if ((op & kOpTextured) && !(op & kOpGouraud)) {
        setup_textured_draw(w0 & 0xFFFFFF, blend_bit(), static_cast<int>(op & kOpRaw));
    } else {
        gr_set_semi_transparency(blend_bit(), semi_mode());
    }
}

// A mod may give a shaded textured packet its own texture bank; only the
// OpenGL renderer can draw from one. Returns the bank, or -1 when the
// triangle must not be drawn.
int select_mod_bank(uint32_t op) {
    if ((op & (kOpTextured | kOpGouraud)) != (kOpTextured | kOpGouraud)) return 0;
    const int bank = mod_texture_packet_bank(gpu_packet_key(), g_gpu.gp0_cmd_buf, kShadedTexturedWords);
    if (bank == 0) return 0;
    if (gr_backend() != kOpenGl) return -1;
    return gl_renderer_select_texture_bank(static_cast<uint16_t>(bank)) ? bank : -1;
}

// The mod's own precision block replaces the hints of the packet.
void apply_mod_precision() {
    float w[3], pos[6];
    if (!mod_texture_packet_precision(gpu_packet_key(), w, pos)) return;
    const float offset[6] = {
        static_cast<float>(g_gpu.draw_offset_x), static_cast<float>(g_gpu.draw_offset_y),
        static_cast<float>(g_gpu.draw_offset_x), static_cast<float>(g_gpu.draw_offset_y),
        static_cast<float>(g_gpu.draw_offset_x), static_cast<float>(g_gpu.draw_offset_y)};
    int32_t fixed[6];
    // Screen position in 16.16 fixed point, draw offset included: a position of 10.5 with an
    // offset of 100 becomes 110.5 * 65536 = 7241728.
    for (int i = 0; i < 6; ++i) fixed[i] = static_cast<int32_t>((pos[i] + offset[i]) * kFixedOne);
    gr_set_precise_triangle(1, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5]);
    gr_set_perspective_triangle(1, w[0], w[1], w[2]);
}

void exec_triangle(uint32_t op) {
    const bool textured = op & kOpTextured;
    const bool quiet = polygon_hooks_pass();
    if (textured && !quiet && native_wide_projective_draw()) return;
    Polygon p = decode_polygon(op, quiet);
    // Stored before the rejection tests, so even a triangle that is not drawn changes the page and
    // blend mode for later packets. It must also precede setup_triangle_blend, which reads the
    // blend mode through semi_mode.
    if (textured) gpu_store_texpage(p.texpage);
    if (gpu_triangle_rejected(p.xs, p.ys, 0, 2)) return;
    if (!quiet) {
        ws_auto_ui_transform_part(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 3);
    }
    add_offset(p);
    if (draw_area_out_bbox(p.xs, p.ys)) return;
    // Selected only after the last culling return, so that no early exit leaves a mod's bank
    // selected for the next packet.
    const int bank = select_mod_bank(op);
    if (bank < 0) return;
    setup_triangle_blend(op);
    give_hints(op, p, 0, 1, 2);
    // Has to follow give_hints, whose results it overwrites. When the mod supplies no precision
    // block the packet's own hints stay.
    if (bank > 0) apply_mod_precision();
    draw_triangle(op, p, 0, 1, 2);
    if (bank > 0) gl_renderer_select_texture_bank(0);
}

// A textured quad is never offered to the radial mask or the backdrop stretch. For an untextured
// one a radial mask match ends the reshaping, so no other hook moves the vertices again.
void reshape_quad(uint32_t op, Polygon& p) {
    if (op & kOpTextured) {
        ws_screen_transform_quad(p.xs, p.ys);
        ws_auto_ui_transform_quad(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 4);
        return;
    }
    if (ws_nw_radial_mask_transform(p.xs, p.ys)) return;
    ws_screen_transform_quad(p.xs, p.ys);
    ws_auto_ui_transform_quad(p.xs, p.ys);
    ws_nw_backdrop_stretch_quad(p.xs, p.ys);
    ws_nw_hud_shift_vertices(p.xs, 4);
}

void note_shaded_quad(const Polygon& p) {
    GpuShadedQuadRecord record;
    for (int i = 0; i < 4; ++i) {
        record.x[i] = p.xs[i];
        record.y[i] = p.ys[i];
        record.colour[i] = p.colours[i] & 0xFFFFFF;
    }
    gpu_diag_shaded_quad_note(&record);
}

void exec_quad(uint32_t op) {
    const bool textured = op & kOpTextured;
    const bool quiet = polygon_hooks_pass();
    if (textured && !quiet && native_wide_projective_draw()) return;
    Polygon p = decode_polygon(op, quiet);
    if (textured) gpu_store_texpage(p.texpage);
    // Each half is judged on the packet's own coordinates and the result is kept through
    // reshaping, so a widescreen stretch cannot cause a rejection. One half may be drawn without
    // the other.
    const bool reject_a = gpu_triangle_rejected(p.xs, p.ys, 0, 2) != 0;
    const bool reject_b = gpu_triangle_rejected(p.xs, p.ys, 2, 3) != 0;
    if (reject_a && reject_b) return;
    if (!quiet) reshape_quad(op, p);
    add_offset(p);
    if (quad_outside(p)) return;
    if (!textured) note_shaded_quad(p);
    gr_set_semi_transparency(blend_bit(), semi_mode());
    if (!reject_a) {
        give_hints(op, p, 0, 1, 2);
        draw_triangle(op, p, 0, 1, 2);
    }
    if (!reject_b) {
        // The halves share the edge between vertices 1 and 2. The order 2, 1, 3 gives the second
        // half the same winding as 0, 1, 2.
        give_hints(op, p, 2, 1, 3);
        draw_triangle(op, p, 2, 1, 3);
    }
}

int display_height() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Falls back to 240 lines while the display reports no picture height.
    return info.picture_height != 0 ? info.picture_height : 240;
}

// Axis-aligned in packet order: P0 top-left, P1 top-right, P2 bottom-left.
bool packet_order_rect(const Polygon& p) {
    return p.xs[0] == p.xs[2] && p.xs[1] == p.xs[3] && p.ys[0] == p.ys[1] && p.ys[2] == p.ys[3];
}

// Compares coordinates without the draw offset, so call it before add_offset. On a 320 by 240
// display, a rectangle from 0,0 to 320,240 just qualifies.
bool covers_display(const Polygon& p) {
    return packet_order_rect(p) && p.xs[1] > p.xs[0] && p.ys[2] > p.ys[0] && p.xs[0] <= 0 &&
           p.xs[1] >= ws_disp_w() && p.ys[0] <= 0 && p.ys[2] >= display_height();
}

// Draws a viewport divider as one opaque rectangle and returns true when the quad is used up. The
// blend bit only helps the match; the draw itself sets blending to 0. The wide target is disabled
// for this draw alone, and ws_nw_sync_target must follow it.
bool mono_quad_divider(const Polygon& p, uint16_t colour) {
    if (!packet_order_rect(p) ||
        !ws_local_viewport_divider(p.xs[0], p.ys[0], p.xs[1], p.ys[2], colour, blend_bit())) {
        return false;
    }
    gr_wide_disable_target();
    gr_set_semi_transparency(0, semi_mode());
    gr_draw_flat_rect(p.xs[0] + g_gpu.draw_offset_x, p.ys[0] + g_gpu.draw_offset_y, p.xs[1] - p.xs[0],
                      p.ys[2] - p.ys[0], colour);
    ws_nw_sync_target();
    return true;
}

bool native_wide_scene() {
    return gpu_ws_mode() == 2 && !gpu_ws_present_native_43();
}

// x1 is exclusive and the coordinates come without the draw offset, which is added here.
void draw_strip(int x0, int x1, int y, int h, uint16_t colour, int blend) {
    gr_set_semi_transparency(blend, semi_mode());
    gr_draw_flat_rect(x0 + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, x1 - x0, h, colour);
}

// A full-screen mask quad tagged by a mod also covers the native-wide
// margins: strips beside it, drawn before the quad.
void draw_mask_strips(const Polygon& p, uint16_t colour, int blend) {
    if (!native_wide_scene() || g_gpu.gp0_cmd_source_addr == kNoSourceAddr || !ws_tag_screen_mask_hit())
        return;
    if (gpu_ws_wide_target_key() < 0) return;
    const int o = ws_nw_offset(), dw = ws_disp_w(), h = display_height();
    if (o <= 0 || dw <= 0 || h <= 0) return;
    const int* x = p.xs;
    const int* y = p.ys;
    // A band touches exactly one of the top and bottom edges: on 240 lines, 0 to 24 or 216 to 240,
    // but not 0 to 240. With a display 320 wide and a margin of 53, a band from x 0 to 320 gets
    // strips from -53 to 0 and from 320 to 373.
    const bool band =
        packet_order_rect(p) && y[2] > y[0] && x[0] <= 0 && x[1] >= dw && ((y[0] <= 0) != (y[2] >= h));
    if (band) {
        if (x[0] > -o) draw_strip(-o, x[0], y[0], y[2] - y[0], colour, blend);
        if (x[1] < dw + o) draw_strip(x[1], dw + o, y[0], y[2] - y[0], colour, blend);
        return;
    }
    if (!(y[0] == 0 && y[1] == 0 && y[2] == h && y[3] == h)) return;
    const bool right_ok = x[1] == x[3] && x[0] < x[1] && x[2] < x[1] && dw <= x[1] && x[1] < dw + o;
    if (x[0] <= 0 && x[0] == x[2] && x[0] < x[1] && x[0] < x[3]) {
        if (x[0] > -o)
            draw_strip(-o, x[0], 0, h, colour, blend);
        else if (x[1] == x[3] && dw <= x[1] && x[1] < dw + o)
            draw_strip(x[1], dw + o, 0, h, colour, blend);
        return;
    }
    if (right_ok) draw_strip(x[1], dw + o, 0, h, colour, blend);
}

}  // namespace

// Key of the packet's first word, or 0 when the packet has no known guest address.
extern "C" uint32_t gpu_packet_key(void) {
    return g_gpu.gp0_cmd_source_addr == kNoSourceAddr ? 0 : psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr);
}

// Splits the attribute into its fields: 00A5h gives page x 5, page y 0, blend mode 1 and colour
// mode 1.
extern "C" void gpu_store_texpage(uint32_t attribute) {
    g_gpu.texpage_x = attribute & 0xF;
    g_gpu.texpage_y = (attribute >> 4) & 1;
    g_gpu.semi_transparency = (attribute >> 5) & 3;
    g_gpu.texpage_colors = (attribute >> 7) & 3;
}

extern "C" void setup_textured_draw(uint32_t colour24, int blend, int raw) {
    gr_set_color_modulation(static_cast<int>(colour24 & 0xFF), static_cast<int>((colour24 >> 8) & 0xFF),
                            static_cast<int>((colour24 >> 16) & 0xFF), raw);
    gr_set_semi_transparency(blend, semi_mode());
}

// Perspective weights from the GTE's precise depths: the nearest vertex
// gets weight 1.
extern "C" void prepare_texture_triangle(int i0, int i1, int i2) {
    // Switched off first, so that each early return below leaves the triangle without perspective
    // instead of with the weights of the previous one.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    ++s_texcorr.calls;
    if (!gpu_texture_correction_enabled()) {
        ++s_texcorr.disabled;
        return;
    }
    if (g_gpu.gp0_cmd_source_addr == kNoSourceAddr) {
        ++s_texcorr.no_key;
        return;
    }
    const int index[3] = {i0, i1, i2};
    float w[3];
    for (int i = 0; i < 3; ++i) {
        // Keys belong to single packet words: each vertex is looked up by the guest address of its
        // own position word, four bytes per index.
        const uint32_t key =
            psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr + 4u * static_cast<uint32_t>(index[i]));
        const uint32_t word = g_gpu.gp0_cmd_buf[index[i]];
        int px = 0, py = 0;
        uint16_t z = 0;
        // One vertex without depth drops the correction for the whole triangle. Refusing zero also
        // protects the division below.
        if (!gte_precision_load_word(key, word, &px, &py, &z) || z == 0) {
            ++s_texcorr.no_depth;
            return;
        }
        float depth = static_cast<float>(z);
        // A depth of FFFFh may have been clamped, so the unclamped value is preferred when there
        // is one. Otherwise the clamped depth is used as it is.
        if (z == kSaturatedDepth) {
            const float unclamped = pgxp_get_unclamped_depth(key, word);
            if (unclamped > 0.0f) depth = unclamped;
        }
        w[i] = 1.0f / depth;
    }
    const float m = std::max({w[0], w[1], w[2]});
    if (m <= 0.0f) {
        ++s_texcorr.no_depth;
        return;
    }
    // Depths of 1000, 2000 and 4000 give weights 1, 0.5 and 0.25.
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
    ++s_texcorr.applied;
}

// Any pointer may be null; that counter is then skipped.
extern "C" void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled,
                                             uint64_t* no_key, uint64_t* no_depth) {
    if (calls) *calls = s_texcorr.calls;
    if (applied) *applied = s_texcorr.applied;
    if (disabled) *disabled = s_texcorr.disabled;
    if (no_key) *no_key = s_texcorr.no_key;
    if (no_depth) *no_depth = s_texcorr.no_depth;
}

extern "C" void gp0_exec_polygon(uint32_t op) {
    // Only opcodes 28h-2Bh have the quad bit without the shaded and textured bits.
    if ((op & (kOpQuad | kOpGouraud | kOpTextured)) == kOpQuad) {
        gp0_exec_mono_quad();
    } else if (op & kOpQuad) {
        exec_quad(op);
    } else {
        exec_triangle(op);
    }
}

extern "C" void gp0_exec_mono_quad(void) {
    constexpr uint32_t kMonoQuad = kOpQuad;
    Polygon p = decode_polygon(kMonoQuad);
    const uint16_t colour = to15(g_gpu.gp0_cmd_buf[0]);
    const int blend = blend_bit();
    // Comes before the rejection tests, so a matching divider is drawn whatever they would say.
    if (mono_quad_divider(p, colour)) return;
    const bool reject_a = gpu_triangle_rejected(p.xs, p.ys, 0, 2) != 0;
    const bool reject_b = gpu_triangle_rejected(p.xs, p.ys, 2, 3) != 0;
    if (reject_a && reject_b) return;
    const int radial = ws_nw_radial_mask_transform(p.xs, p.ys);
    // Uses the coordinates before the HUD and screen transforms and before the offset. The strips
    // set blending themselves, so the quad sets it again before its own draw.
    draw_mask_strips(p, colour, blend);
    if (!radial) ws_auto_ui_transform_quad(p.xs, p.ys);
    ws_screen_transform_quad(p.xs, p.ys);
    if (covers_display(p)) {
        int x = p.xs[0], w = p.xs[1] - p.xs[0];
        // Widens the rectangle by the margin on both sides: x 0 and width 320 with a margin of 53
        // become x -53 and width 426.
        if (native_wide_scene() && x <= gpu_ws_disp_x() && p.xs[1] >= gpu_ws_disp_x() + ws_disp_w()) {
            x -= ws_nw_offset();
            w += 2 * ws_nw_offset();
        }
        gr_set_semi_transparency(blend, semi_mode());
        gr_draw_flat_rect(x + g_gpu.draw_offset_x, p.ys[0] + g_gpu.draw_offset_y, w, p.ys[2] - p.ys[0],
                          colour);
        return;
    }
    if (!radial) {
        ws_nw_backdrop_stretch_quad(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 4);
    }
    add_offset(p);
    if (quad_outside(p)) return;
    gr_set_semi_transparency(blend, semi_mode());
    // A single rectangle has no shared diagonal where a pixel could be blended twice. Minimum and
    // maximum make the corner order irrelevant, and an empty rectangle falls through to the
    // triangles. The offset is already in the vertices here.
    if (blend && ws_axis_aligned_quad(p.xs, p.ys)) {
        const int x0 = std::min({p.xs[0], p.xs[1], p.xs[2], p.xs[3]});
        const int y0 = std::min({p.ys[0], p.ys[1], p.ys[2], p.ys[3]});
        const int w = std::max({p.xs[0], p.xs[1], p.xs[2], p.xs[3]}) - x0;
        const int h = std::max({p.ys[0], p.ys[1], p.ys[2], p.ys[3]}) - y0;
        if (w > 0 && h > 0) {
            gr_draw_flat_rect(x0, y0, w, h, colour);
            return;
        }
    }
    if (!reject_a) {
        give_hints(kMonoQuad, p, 0, 1, 2);
        draw_triangle(kMonoQuad, p, 0, 1, 2);
    }
    if (!reject_b) {
        give_hints(kMonoQuad, p, 2, 1, 3);
        draw_triangle(kMonoQuad, p, 2, 1, 3);
    }
}

// Native-wide steps for what must not stay in the middle of the wide picture:
// HUD elements pushed out to the edges by the side offset, radial masks
// enlarged over the margins, tiled rectangles repeated into the margins, and
// the projective redraw of clipped textured polygons.
#include <algorithm>
#include <cmath>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_polygons.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_bg2d.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/widescreen/ws_internal.h"

namespace {

// While native-wide is active, these steps rework the executing packet's geometry or draw extra
// pieces for the margins. HUD shifts come from a fixed precedence of role, explicit anchor and
// screen third, and move a shape without scaling it. Repeats and feedback copies clip their source
// into pieces and hand them to the renderer, returning how many were drawn. The projective path
// gathers the whole polygon first and draws only if every check passes. Throughout, 0 means that
// the step did nothing.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kNoSource = 0xFFFFFFFFu;
constexpr int kMaxSegments = 128;
constexpr int64_t kMaxCopyRange = 127;

// C++ division truncates toward zero; this rounds down, as the copy range needs for negative
// positions: -7 / 4 gives -2, not -1.
int64_t floor_div(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int sign_of(int v) {
    return (v > 0) - (v < 0);
}

// Left, centre or right third of the display: -o, 0 or +o.
int thirds_shift(int x, int w, int o) {
    // With dw = 320 and o = 53, a 64-wide element at 16 moves by -53, and a 40-wide one at 200 by
    // +53.
    const int dw = ws_disp_w();
    const int32_t a = ws_anchor_by_thirds(x, w, 0, dw);
    if (a == 0) return -o;
    return a == dw ? o : 0;
}

constexpr uint32_t kOpRaw = 0x01, kOpBlend = 0x02, kOpQuad = 0x08, kOpGouraud = 0x10;
constexpr int kProjectedValues = 8;

// A textured polygon as the projected-triangle path takes it: per vertex
// the homogeneous screen position (drawing offset included), its weight,
// the texture coordinates and the colour (0..1).
struct ProjectivePolygon {
    uint32_t op = 0;
    int n = 0;
    double v[4][kProjectedValues] = {};
    uint16_t tpage = 0, clut_x = 0, clut_y = 0;
};

// These are the extremes of a signed 11-bit coordinate, where the packed position may no longer
// match the precise one.
bool at_coordinate_limit(uint32_t xy) {
    const int32_t x = gpu_sign_extend11(xy), y = gpu_sign_extend11(xy >> 16);
    return x == -1024 || x == 1023 || y == -1024 || y == 1023;
}

// The executing packet's vertices from their precise projections; false
// when one has none, or when no vertex needs correcting (every weight at
// or above its limit and no coordinate at the GPU's limits), so the
// polygon is drawn normally.
bool projective_polygon(ProjectivePolygon* out) {
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    const uint32_t op = buf[0] >> 24;
    // Word 0 holds the opcode and first colour; each vertex then has a position and a texture
    // word, and a Gouraud polygon puts a colour before each later vertex. Positions are thus at
    // words 1, 4, 7, 10 with Gouraud and 1, 3, 5, 7 without.
    const int n = (op & kOpQuad) ? 4 : 3, stride = 2 + ((op & kOpGouraud) ? 1 : 0);
    const uint32_t source = ws_source();
    bool needed = false;
    for (int i = 0; i < n; ++i) {
        const int word = 1 + i * stride;
        float proj[4];
        // May leave out partly filled, with op and n unset, so the caller must discard it on
        // false.
        if (!pgxp_load_projection(source + static_cast<uint32_t>(word) * 4u, buf[word], proj)) return false;
        needed = needed || proj[2] < proj[3] || at_coordinate_limit(buf[word]);
        const double w = proj[2];
        const uint32_t uv = buf[word + 1], colour = buf[(op & kOpGouraud) ? i * stride : 0];
        // The position is not yet divided by its weight, so the drawing offset is multiplied by w;
        // after the division it is the plain offset again.
        const double vertex[kProjectedValues] = {
            proj[0] + g_gpu.draw_offset_x * w, proj[1] + g_gpu.draw_offset_y * w,     w,
            static_cast<double>(uv & 0xFF),    static_cast<double>((uv >> 8) & 0xFF), (colour & 0xFF) / 255.0,
            ((colour >> 8) & 0xFF) / 255.0,    ((colour >> 16) & 0xFF) / 255.0};
        std::copy(vertex, vertex + kProjectedValues, out->v[i]);
        // The first vertex's texture word carries the palette position, the second's the texture
        // page. An upper half of 0x0041 gives palette x 16 and y 1.
        if (i == 0) {
            out->clut_x = static_cast<uint16_t>(((uv >> 16) & 0x3F) * 16);
            out->clut_y = static_cast<uint16_t>((uv >> 22) & 0x1FF);
        }
        if (i == 1) out->tpage = static_cast<uint16_t>((uv >> 16) & 0x1FF);
    }
    out->op = op;
    out->n = n;
    return needed;
}

// ws_nw_hud_shift while native-wide is active.
[[gnu::noinline]] int active_hud_shift(int x, int width) {
    uint8_t hud = 0, world = 0;
    // The tests run in order of precedence and the first match decides. A host packet marked as
    // world must stay with the scene, even if it also has a HUD role.
    if (ws_bg2d_host_packet() && ws_role_lookup(ws_header_key(), nullptr, &world) && world) return 0;
    const int o = ws_nw_configured_offset();
    if (o < 1) return 0;
    if (ws_role_lookup(ws_header_key(), &hud, nullptr) && hud != 0) {
        WsView view;
        ws_view_current(&view);
        // The role is a signed multiplier: 0xFF means -1. The current view's shift is taken off,
        // so with o = 53 and a view shift of 10 the result is -63.
        return o * static_cast<int8_t>(hud) - view.shift;
    }
    int side = 0;
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) return ws_nw_offset() * sign_of(side);
    const uint32_t src = ws_source();
    const uint32_t p = src & kPhysMask;
    // The source must be tested before use: masked, kNoSource would look like the address
    // 0x1FFFFFFF. The range excludes its upper end.
    const bool left_range = src != kNoSource && p >= g_ws.nw_left_hud_lo && p < g_ws.nw_left_hud_hi;
    if (!left_range && !g_ws.nw_hud_corners) return 0;
    // With an anchor address configured, tagged packets are not shifted by screen third unless
    // nw_hud_tag_rects allows it.
    if (g_ws.anchor_addr && !g_ws.nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    return thirds_shift(x, width, o);
}

}  // namespace

extern "C" {

// Asked for every rectangle: the usual answer (not active) needs no frame.
int ws_nw_hud_shift(int x, int width) {
    if (!ws_native_wide_active()) return 0;
    return active_hud_shift(x, width);
}

void ws_nw_hud_shift_vertices(int* xs, int count) {
    if (!xs || count < 1) return;
    int side = 0;
    int shift = 0;
    if (ws_native_wide_active() && ws_explicit_hud_anchor_ex(&side, nullptr)) {
        shift = ws_nw_offset() >= 1 ? ws_nw_offset() * sign_of(side) : 0;
    } else if (g_ws.anchor_addr == 0) {
        // The shift is chosen from the bounding extent and applied to every vertex, so the polygon
        // is not distorted. If an anchor address is configured, only an explicit anchor moves
        // vertices.
        const auto [lo, hi] = std::minmax_element(xs, xs + count);
        shift = ws_nw_hud_shift(*lo, *hi - *lo);
    }
    for (int i = 0; i < count; ++i) xs[i] += shift;
}

int ws_nw_radial_mask_transform(int* xs, int* ys) {
    if (!ws_native_wide_active() || psx_ws_x_margin() <= 0 || ws_source() == kNoSource) return 0;
    float radius = 0;
    if (!ws_tag_radial_mask(&radius)) return 0;
    const double s = radius;
    const double hd = ws_picture_height();
    const double dw = ws_disp_w();
    // Enlarges about the display centre: at width 320 and factor 1.5, x = 0 becomes -80 and 320
    // becomes 400. A factor outside 1 to 64 leaves the vertices alone, yet the mask still counts
    // as handled.
    if (hd > 0 && dw > 0 && std::isfinite(s) && s >= 1.0 && s <= 64.0) {
        for (int i = 0; i < 4; ++i) {
            xs[i] = static_cast<int>(std::llround((xs[i] - dw * 0.5) * s + dw * 0.5));
            ys[i] = static_cast<int>(std::llround((ys[i] - hd * 0.5) * s + hd * 0.5));
        }
    }
    return 1;
}

// Returns the number of margin pieces, 0 for arguments out of range, or -1 when there are too many
// copies or pieces. A null out only counts.
int ws_repeat_segments(int x, int w, int period, int left, int dw, int o, WsRepeatSegment* out) {
    if (period < 1 || period > 4096 || w < 1 || w > 256 || o < 1 || o > 2048 || dw < 1 || dw > 1024 ||
        x < -8192 || x > 8192 || left >= 1024)
        return 0;
    const int64_t lo = static_cast<int64_t>(left) - o, hi = static_cast<int64_t>(left) + dw + o;
    // Copies that can touch [lo, hi): x + k p + w > lo and x + k p < hi.
    const int64_t k0 = floor_div(lo - x - w, period) + 1;
    // With x = 0, w = 64, period 64, left = 0, dw = 320 and o = 53, k runs from -1 to 5. Copy -1
    // is clipped to [-53, 0) with texture offset 11 and copy 5 to [320, 373); copies 1 to 4 fall
    // between the margins and add nothing.
    const int64_t k1 = -floor_div(x - hi, period) - 1;
    if (k1 - k0 > kMaxCopyRange) return -1;
    const int64_t margins[2][2] = {{lo, left}, {static_cast<int64_t>(left) + dw, hi}};
    int n = 0;
    for (int64_t k = k0; k <= k1; ++k) {
        // Copy 0 is the source rectangle itself, not a repeat.
        if (k == 0) continue;
        const int64_t cx = x + k * period;
        // Each margin is clipped separately, so a copy wider than the display can yield two
        // pieces.
        for (const auto& m : margins) {
            const int64_t a = std::max(cx, m[0]), b = std::min(cx + w, m[1]);
            if (a >= b) continue;
            if (n == kMaxSegments) return -1;
            if (out)
                out[n] = {static_cast<int32_t>(a), static_cast<int32_t>(a - cx), static_cast<int32_t>(b - a)};
            ++n;
        }
    }
    return n;
}

int ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                                   uint16_t texpage) {
    if (!ws_native_wide_active() || gpu_ws_wide_target_key() < 0) return 0;
    const int dw = ws_disp_w();
    const int left = g_gpu.draw_area_left;
    // Repeats need a draw area exactly one display wide and a source that stays within the 256
    // texture columns.
    if (g_gpu.draw_area_right - left + 1 != dw || u + w > 256) return 0;
    const int period = ws_tag_repeat_period();
    if (period < 1) return 0;
    WsRepeatSegment seg[kMaxSegments];
    const int n = ws_repeat_segments(x, w, period, left, dw, ws_nw_offset(), seg);
    for (int i = 0; i < n; ++i)
        gr_draw_textured_rect(seg[i].x, y, seg[i].width, h, u + seg[i].u_offset, v, clut_x, clut_y, texpage);
    // A result of -1 skips the loop and is reported as 0, like having nothing to repeat.
    return std::max(n, 0);
}

int ws_nw_feedback_rect(int x, int y, int w, int h, int u, int v) {
    if (!ws_native_wide_active() || w < 1 || h < 1) return 0;
    const int dw = ws_disp_w();
    if (gpu_ws_wide_target_key() < 0 || g_gpu.draw_area_right - g_gpu.draw_area_left + 1 != dw) return 0;
    if (g_gpu.texpage_colors != 2 || !ws_tag_feedback_hit()) return 0;
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const int r = static_cast<int>(w0 & 0xFF), g = static_cast<int>((w0 >> 8) & 0xFF);
    const int b = static_cast<int>((w0 >> 16) & 0xFF);
    const int raw = static_cast<int>((w0 >> 24) & 1);
    const int semi = ((w0 >> 25) & 1) ? static_cast<int>(g_gpu.semi_transparency) : -1;
    const int sy = static_cast<int>(g_gpu.texpage_y) * 256 + v;
    int sx = static_cast<int>(g_gpu.texpage_x) * 64 + u;
    int pieces = 0;
    // At most two pieces: the part inside the frame buffer holding the
    // source, then the rest when it starts inside another one.
    while (w > 0 && pieces < 2) {
        int base = -1;
        for (int i = 0; i < g_gpu.ws_fb_n; ++i)
            if (sx >= g_gpu.ws_fb_base[i] && sx < g_gpu.ws_fb_base[i] + dw) base = g_gpu.ws_fb_base[i];
        if (base < 0) break;
        // Cuts the piece at the end of its frame buffer. With dw = 320, base 0, sx = 300 and w =
        // 40, the first piece is 20 wide and the second starts at 320, if a frame buffer holds
        // that column.
        const int piece = std::min(w, base + dw - sx);
        gr_wide_feedback_rect(base, sx, sy, x, y, piece, h, r, g, b, raw, semi);
        ++pieces;
        sx += piece;
        x += piece;
        w -= piece;
    }
    return pieces;
}

int native_wide_projective_draw(void) {
    if (!g_ws.nw_projection_correction || g_ws.mode != kWsNativeWide || !ws_scene_widened()) return 0;
    if (ws_nw_offset() < 1 || ws_source() == kNoSource) return 0;
    if (gr_backend() != 1 || !gl_renderer_projective_supported()) return 0;
    if (!pgxp_projection_tracking()) return 0;
    ProjectivePolygon poly;
    if (!projective_polygon(&poly)) return 0;
    // Done only after the last refusal, so a polygon left to normal drawing has not changed the
    // texture page here.
    gpu_store_texpage(poly.tpage);
    const int semi = (poly.op & kOpBlend) ? static_cast<int>(g_gpu.semi_transparency) : -1;
    const int raw = static_cast<int>(poly.op & kOpRaw), persp = gpu_texture_correction_enabled();
    gl_renderer_draw_projected_triangle(&poly.v[0][0], poly.tpage, poly.clut_x, poly.clut_y, raw, semi,
                                        persp);
    if (poly.n == 4) {
        // The renderer takes three consecutive vertex rows, so the second half is copied out. The
        // order 2, 1, 3 shares the edge 1-2 and keeps the winding of 0, 1, 2.
        double second[3][kProjectedValues];
        for (int k = 0; k < kProjectedValues; ++k) {
            second[0][k] = poly.v[2][k];
            second[1][k] = poly.v[1][k];
            second[2][k] = poly.v[3][k];
        }
        gl_renderer_draw_projected_triangle(&second[0][0], poly.tpage, poly.clut_x, poly.clut_y, raw, semi,
                                            persp);
    }
    return 1;
}

}  // extern "C"

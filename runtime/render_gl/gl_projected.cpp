// Projected triangles: textured triangles in homogeneous clip form from the
// native-widescreen projection, clipped before the divide and drawn through
// the textured path with perspective-correct texture coordinates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/frame/render_ring.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"
#include "runtime/render_gl/gl_wide.h"

// Clips a textured triangle whose X and Y are still multiplied by W against a near plane and the
// four window edges, then draws what remains as a fan. gl_renderer_draw_projected_triangle either
// records the triangle as a command, which gl_projected_exec unpacks, or goes on to
// gl_projected_direct at once. draw_piece passes exact positions, texture coordinates and 1/W
// through shared arrays with valid flags, which are cleared once the triangle is done.
// s_projected_pieces counts the triangles drawn.
uint64_t s_projected_pieces = 0;

namespace {
constexpr int kValues = 8;  // X, Y, W, U, V, R, G, B
// Cutting a convex polygon with one plane adds at most one vertex, so a triangle ends with no more
// than 3 + 5 = 8.
constexpr int kMaxPoly = 16;
// 24 doubles and 6 int32_t, 216 bytes; the recording side and gl_projected_exec must agree on this
// layout.
constexpr uint32_t kPayload = 3 * kValues * 8 + 6 * 4;

struct Poly {
    double v[kMaxPoly][kValues];
    int n;
};

struct Window {
    double left, right, top, bottom;
};

// Zero or more is inside. Multiplying the edge by W avoids a divide: left -1, X -30 and W 10 give
// -20, outside, as -30/10 lies left of -1. Plane 0 keeps W at 1 or more and must be clipped first,
// since the other tests hold only for positive W.
double plane_distance(const double* p, int plane, const Window& w) {
    switch (plane) {
    case 0: return p[2] - 1.0;
    case 1: return p[0] - w.left * p[2];
    case 2: return w.right * p[2] - p[0];
    case 3: return p[1] - w.top * p[2];
    default: return w.bottom * p[2] - p[1];
    }
}

// Sutherland-Hodgman against one plane; a vertex on the plane is inside.
void clip(const Poly& in, Poly* out, int plane, const Window& w) {
    out->n = 0;
    for (int i = 0; i < in.n; ++i) {
        const double* a = in.v[i];
        const double* b = in.v[(i + 1) % in.n];
        const double da = plane_distance(a, plane, w), db = plane_distance(b, plane, w);
        if (da >= 0 && out->n < kMaxPoly) std::memcpy(out->v[out->n++], a, sizeof(double) * kValues);
        if ((da >= 0) != (db >= 0) && out->n < kMaxPoly) {
            const double* inside = da >= 0 ? a : b;
            const double* outside = da >= 0 ? b : a;
            const double din = da >= 0 ? da : db, dout = da >= 0 ? db : da;
            // Measured from the inside vertex whichever way the edge runs, so two triangles
            // sharing an edge get the same cut point. din 3 and dout -1 give t 0.75; dout is below
            // 0, so the divisor cannot be 0.
            const double t = din / (din - dout);
            double* o = out->v[out->n++];
            for (int k = 0; k < kValues; ++k) o[k] = inside[k] + t * (outside[k] - inside[k]);
        }
    }
}

// Lies just outside the drawing area, so cut edges fall beyond its pixels: columns 0 to 319 give
// -1 and 321. A wide target can only widen it.
Window clip_window() {
    Window w{double(s_area_x1 - 1), double(s_area_x2 + 1 + 1), double(s_area_y1 - 1), double(s_area_y2 + 1)};
    int32_t left = 0, right = 0;
    if (gl_wide_target_edges(&left, &right)) {
        w.left = double((left < s_area_x1 ? left : s_area_x1) - 1);
        w.right = double((right > s_area_x2 + 1 ? right : s_area_x2 + 1) + 1);
    }
    return w;
}

void draw_piece(const double* p[3], uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi,
                const int32_t lim[4], int persp) {
    float xs[3], ys[3], colours[9];
    int us[3], vs[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = float(p[i][0] / p[i][2]);
        ys[i] = float(p[i][1] / p[i][2]);
        s_pc_x[i] = xs[i];
        s_pc_y[i] = ys[i];
        s_pq[i] = float(1.0 / p[i][2]);
        s_proj_uv[i * 2] = float(p[i][3]);
        s_proj_uv[i * 2 + 1] = float(p[i][4]);
        us[i] = int(std::floor(p[i][3]));
        vs[i] = int(std::floor(p[i][4]));
        for (int c = 0; c < 3; ++c) colours[i * 3 + c] = float(p[i][5 + c]);
    }
    s_pc_valid = 1;
    s_projected_uv_valid = 1;
    s_pq_valid = persp ? 1 : 0;
    gpu_textured_triangle(xs, ys, us, vs, colours, tpage, clut_x, clut_y, raw, semi, lim);
    s_pz_valid = 0;
    ++s_projected_pieces;
}
}  // namespace

void gl_projected_direct(const double* vertices, uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw,
                         int semi, int persp) {
    if (!s_raster_ok || !vertices) return;
    Poly a{}, b{};
    a.n = 3;
    std::memcpy(a.v, vertices, sizeof(double) * 3 * kValues);
    // Texture limits come from the whole triangle before clipping, so its pieces share the same
    // minimum and maximum U and V.
    int32_t lim[4] = {int32_t(a.v[0][3]), int32_t(a.v[0][4]), int32_t(a.v[0][3]), int32_t(a.v[0][4])};
    for (int i = 1; i < 3; ++i) {
        lim[0] = std::min(lim[0], int32_t(a.v[i][3]));
        lim[1] = std::min(lim[1], int32_t(a.v[i][4]));
        lim[2] = std::max(lim[2], int32_t(a.v[i][3]));
        lim[3] = std::max(lim[3], int32_t(a.v[i][4]));
    }
    const Window w = clip_window();
    Poly* cur = &a;
    Poly* next = &b;
    for (int plane = 0; plane < 5 && cur->n > 0; ++plane) {
        clip(*cur, next, plane, w);
        Poly* t = cur;
        cur = next;
        next = t;
    }
    // Five vertices give the pieces 0-1-2, 0-2-3 and 0-3-4; fewer than three draw nothing.
    for (int i = 1; cur->n >= 3 && i + 1 < cur->n; ++i) {
        const double* piece[3] = {cur->v[0], cur->v[i], cur->v[i + 1]};
        draw_piece(piece, tpage, clut_x, clut_y, raw, semi, lim, persp);
    }
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
}

extern "C" int gl_renderer_projective_supported(void) {
    if (s_pass_active) return s_raster_ok;
    int32_t left = 0, right = 0;
    if (!s_raster_ok || !gl_wide_target_edges(&left, &right)) return 0;
    return (s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up) ? 0 : 1;
}

extern "C" void gl_renderer_draw_projected_triangle(const double* vertices, uint16_t tpage, uint16_t clut_x,
                                                    uint16_t clut_y, int raw, int semi, int persp) {
    if (!vertices) return;
    if (rth_recording()) {
        const uint16_t flags = s_rthm_wide_w > 0 && g_ws_bd_stretch_on
                                   ? rth_draw_flags(s_rthm_wide_w, g_ws_bd_stretch_on, 0, psx_ws_prim_is_tagged(), 0)
                                   : 0;
        // The vertices are copied into the command, so the caller's array may change after the
        // return. If no command can be begun, the triangle is drawn directly after a sync.
        if (void* p = rt_cmd_begin(RTH_DRAW_PROJECTED_TRIANGLE, flags, kPayload)) {
            const int32_t tail[6] = {tpage, clut_x, clut_y, raw, semi, persp};
            std::memcpy(p, vertices, sizeof(double) * 3 * kValues);
            std::memcpy(static_cast<uint8_t*>(p) + sizeof(double) * 3 * kValues, tail, sizeof(tail));
            rt_cmd_commit();
            return;
        }
        gl_renderer_render_thread_sync("projected_oversize");
    }
    gl_projected_direct(vertices, tpage, clut_x, clut_y, raw, semi, persp);
}

void gl_projected_exec(const uint8_t* payload) {
    double v[3 * kValues];
    int32_t tail[6];
    // The payload is a byte pointer, so copying avoids reading doubles at an address not aligned
    // for them.
    std::memcpy(v, payload, sizeof(v));
    std::memcpy(tail, payload + sizeof(v), sizeof(tail));
    gl_projected_direct(v, uint16_t(tail[0]), uint16_t(tail[1]), uint16_t(tail[2]), tail[3], tail[4], tail[5]);
}

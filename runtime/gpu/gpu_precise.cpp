/*
 * Builds 16.16 vertex positions, and depths where the renderer wants them, for the triangle about
 * to be drawn. prepare_precise_triangle decodes the three vertex words from gp0_cmd_buf, refines
 * them by packet key through the geometry lookup and the recovery of clamped vertices, and moves
 * each refinement onto the final screen coordinates. Hints stay in the back end until the next
 * call, so it has to run just before the draw it belongs to. The remaining functions hold the
 * switches from which precision tracking is derived, and the scope that projective rendering opens
 * and closes.
 */
#include "runtime/gpu/gpu_precise.h"

#include <algorithm>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/machine/gte/gte_hooks.h"

namespace {

constexpr uint16_t kSaturatedDepth = 0xFFFF;
constexpr int kNativeWide = 2;
constexpr int32_t kClampLow = -1024;
constexpr int32_t kClampHigh = 1023;
// Limits of a recovered x in 16.16, just inside -4096 and +4096 pixels.
constexpr int32_t kPreciseMin = -0x0FFFFFFF;
constexpr int32_t kPreciseMax = 0x0FFFFFFE;

int s_texture_correction_enabled = 0;
int s_render_projective = 0;
int s_render_scope = 0;
PgxpProjectiveScope s_render_pgxp_scope = {0, 0, 0};
int s_precise_nclip = 0;

// 16.16 form of a screen coordinate (wrapping like the hardware word).
int32_t fixed16(int v) {
    // The shift is done unsigned because shifting a negative int left is not defined in every C++
    // standard: -1 becomes FFFF0000h, which is -1.0 in 16.16.
    return static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
}

// x and y are the packet's own integers and px and py the same point in 16.16, both before the
// draw offset. w stays 0 until a depth is found, and that zero is what later rules out the depth
// path.
struct Vertex {
    int32_t x, y;
    uint32_t key, word;
    int32_t px, py;
    float w;
    bool precise;
};

Vertex decode(int index) {
    Vertex v{};
    v.word = g_gpu.gp0_cmd_buf[index];
    v.x = gpu_sign_extend11(v.word);
    v.y = gpu_sign_extend11(v.word >> 16);
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    // The lookup key belongs to the vertex word, not to the packet: word 3 lies 12 bytes after the
    // packet's start. Key 0 turns off both refinements for this vertex.
    v.key = src == kNoSourceAddr ? 0 : psx_gpu_packet_key(src + 4u * static_cast<uint32_t>(index));
    v.px = fixed16(v.x);
    v.py = fixed16(v.y);
    return v;
}

void geometry_lookup(Vertex& v) {
    int32_t px, py;
    uint16_t depth = 0;
    // On a miss the vertex keeps its integer position and a depth of 0.
    if (!pgxp_get_precise_vertex(v.key, v.word, v.x, v.y, &px, &py, &depth)) return;
    v.px = px;
    v.py = py;
    v.w = static_cast<float>(depth);
    // FFFFh is the top of the 16-bit depth, so the true value may be larger. The unclamped depth
    // replaces it only when positive; otherwise 65535 stays.
    if (depth == kSaturatedDepth) {
        const float unclamped = pgxp_get_unclamped_depth(v.key, v.word);
        if (unclamped > 0.0f) v.w = unclamped;
    }
    v.precise = true;
}

// A vertex the guest clamped to the 11-bit edge gets back the position the
// coprocessor projected beyond it.
bool recover_clamped(Vertex& v, uint64_t* recovered) {
    if (v.key == 0 || (v.x != kClampLow && v.x != kClampHigh)) return false;
    if (gpu_ws_native_scene_accepts() || gpu_ws_present_native_43() || ws_nw_configured_offset() < 1)
        return false;
    int32_t px, pxy;
    uint16_t valid = 0;
    if (!gte_precision_load_word(v.key, v.word, &px, &pxy, &valid) || valid == 0) return false;
    // The y kept with the record must equal the packet's y, otherwise the record describes another
    // vertex.
    if ((pxy >> 16) != v.y || px < kPreciseMin || px > kPreciseMax) return false;
    const int32_t whole = px >> 16;
    // The recovered x must lie beyond the edge the vertex sits on: -1025 or less for a vertex at
    // -1024, 1024 or more for one at 1023. Only px is replaced; py keeps its value.
    if (v.x == kClampLow ? whole >= kClampLow : whole < kClampHigh + 1) return false;
    v.px = px;
    ++*recovered;
    return true;
}

double camera_distance2(const GteFgSource& a, const GteFgSource& b) {
    double d = 0;
    for (int k = 0; k < 3; ++k) {
        const double e = static_cast<double>(a.camera[k]) - b.camera[k];
        d += e * e;
    }
    return d;
}

// Of two candidates the one lying nearer to the other corners' first
// candidates: a screen position two projections share is resolved by the
// triangle it belongs to.
int choose_source(const GteFgSource c[3][2], const int n[3], int i) {
    // With scores of 900 and 400 candidate 1 wins; a tie keeps candidate 0. Corners without a
    // source add nothing to either score.
    if (n[i] < 2) return 0;
    double score[2] = {0, 0};
    for (int j = 0; j < 3; ++j) {
        if (j == i || n[j] == 0) continue;
        for (int k = 0; k < 2; ++k) score[k] += camera_distance2(c[i][k], c[j][0]);
    }
    return score[1] < score[0] ? 1 : 0;
}

// The coprocessor keeps its projection record while frame generation runs;
// each corner's source then goes to the renderer with the drawn positions.
void frame_generation_sources(const int index[3], const int xs[3], const int ys[3]) {
    const int on = gl_renderer_frame_generation() ? 1 : 0;
    if ((gte_fg_source_enabled() ? 1 : 0) != on) gte_fg_source_set(on);
    if (!on) return;
    GteFgSource c[3][2] = {};
    int n[3];
    for (int i = 0; i < 3; ++i) n[i] = gte_fg_source_lookup(g_gpu.gp0_cmd_buf[index[i]], c[i]);
    // One known corner is enough to send the triangle. A corner without a source goes out with id,
    // view and distance all 0.
    if (!n[0] && !n[1] && !n[2]) return;
    uint32_t ids[3] = {};
    int32_t view[9] = {}, dist[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!n[i]) continue;
        const GteFgSource& s = c[i][choose_source(c, n, i)];
        ids[i] = s.hash;
        for (int k = 0; k < 3; ++k) view[3 * i + k] = s.camera[k];
        dist[i] = s.h;
    }
    const int32_t sx[3] = {xs[0], xs[1], xs[2]}, sy[3] = {ys[0], ys[1], ys[2]};
    gl_renderer_fg_source(ids, view, dist, sx, sy);
}

// The OpenGL renderer counts the triangles native-wide recovery may have
// to rebuild: those spanning the whole clamp range in x or y.
void note_wide_candidate(int i0, int i1, int i2) {
    if (gr_backend() != 1 || !gpu_ws_native_wide_projection_correction(nullptr) || gpu_ws_mode() != kNativeWide ||
        gpu_ws_present_native_43())
        return;
    // The starting bounds lie outside the 11-bit range, so the first vertex replaces all four.
    int32_t x0 = 4096, x1 = -4096, y0 = 4096, y1 = -4096;
    for (int index : {i0, i1, i2}) {
        const uint32_t word = g_gpu.gp0_cmd_buf[index];
        const int32_t x = gpu_sign_extend11(word), y = gpu_sign_extend11(word >> 16);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // The flag depends on the span alone: x from -1024 to 0 is 1024 wide and already counts.
    gl_renderer_note_wide_triangle_recovery(x1 - x0 >= 1024 || y1 - y0 >= 512 ? 1 : 0);
}

}  // namespace

extern "C" void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]) {
    note_wide_candidate(i0, i1, i2);
    if (gr_backend() == 1) {
        const int words[3] = {i0, i1, i2};
        frame_generation_sources(words, xs, ys);
    }
    // The previous triangle's hints are cleared first, because the paths below that set no depth
    // would otherwise leave the old one in force.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool wanted = gl_renderer_pgxp_render_wanted() != 0;
    if (wanted) gr_set_depth_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    uint64_t recovered = 0;
    const bool recovery = gpu_ws_native_wide_projection_correction(nullptr) != 0;
    // With nothing to refine from, the final integer coordinates go out with the precise flag at
    // 0.
    if (!geometry && !recovery) {
        gr_set_precise_triangle(0, fixed16(xs[0]), fixed16(ys[0]), fixed16(xs[1]), fixed16(ys[1]),
                                fixed16(xs[2]), fixed16(ys[2]));
        return;
    }
    const int index[3] = {i0, i1, i2};
    Vertex v[3];
    int successes = 0, precise = 0;
    int32_t out[6];
    for (int i = 0; i < 3; ++i) {
        v[i] = decode(index[i]);
        if (geometry && v[i].key) {
            geometry_lookup(v[i]);
            if (v[i].precise) ++successes;
        }
        // Runs after the geometry lookup and overrides its x, while the y and depth found there
        // remain.
        if (recovery && gpu_ws_mode() == kNativeWide && recover_clamped(v[i], &recovered))
            v[i].precise = true;
        if (v[i].precise) ++precise;
        // Only the difference between precise and packet position is added, so the draw offset and
        // any reshaping in xs and ys survive: packet x 100, precise 100.25 and final 420 give
        // 420.25.
        out[2 * i] = fixed16(xs[i]) + (v[i].px - fixed16(v[i].x));
        out[2 * i + 1] = fixed16(ys[i]) + (v[i].py - fixed16(v[i].y));
    }
    if (recovered) gpu_ws_note_projection_vertices(recovered);
    if (geometry) {
        pgxp_note_triangle(successes);
        GpuPreciseTriangleDetail d{};
        for (int i = 0; i < 3; ++i) {
            d.x[i] = v[i].x;
            d.y[i] = v[i].y;
            d.words[i] = v[i].word;
            d.px[i] = v[i].px;
            d.py[i] = v[i].py;
            d.w[i] = v[i].w;
        }
        d.frame = static_cast<uint32_t>(s_frame_count);
        d.key = g_gpu.gp0_cmd_source_addr;
        d.op = static_cast<uint8_t>(g_gpu.gp0_cmd_buf[0] >> 24);
        pgxp_note_triangle_detail(&d, sizeof(d));
    }
    // Perspective needs a depth at all three corners. If one is 0, the triangle falls through to
    // positions only.
    if (wanted && v[0].w != 0.0f && v[1].w != 0.0f && v[2].w != 0.0f) {
        gr_set_precise_triangle(1, out[0], out[1], out[2], out[3], out[4], out[5]);
        gr_set_depth_triangle(1, v[0].w, v[1].w, v[2].w);
        return;
    }
    // One refined vertex sets the flag; the others then carry their whole-pixel positions.
    gr_set_precise_triangle(precise > 0 ? 1 : 0, out[0], out[1], out[2], out[3], out[4], out[5]);
}

// Texture correction alone keeps precision data on. Without it, geometry correction, the precise
// nclip switch or native-wide recovery each suffice, so turning one off does not stop the data
// another still needs.
extern "C" void gpu_pgxp_rederive_enable(void) {
    if (s_texture_correction_enabled) {
        pgxp_set_enabled(1);
        return;
    }
    const bool on = gte_geometry_correction_enabled() || s_precise_nclip ||
                    gpu_ws_native_wide_projection_correction(nullptr);
    pgxp_set_enabled(on ? 1 : 0);
}

extern "C" void gpu_precise_tracking_changed(void) {
    pgxp_set_projection_tracking(
        (s_render_projective || gpu_ws_native_wide_projection_correction(nullptr)) ? 1 : 0);
    gpu_pgxp_rederive_enable();
}

extern "C" void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on ? 1 : 0;
    gpu_pgxp_rederive_enable();
}
extern "C" int gpu_texture_correction_enabled(void) {
    return s_texture_correction_enabled;
}
extern "C" int gpu_texture_correction_hits(void) {
    return sw_perspective_triangle_count();
}

extern "C" void gpu_ws_set_precise_nclip(int32_t on) {
    s_precise_nclip = on ? 1 : 0;
    gpu_pgxp_rederive_enable();
}
// The option applies only while widescreen widens the frame.
extern "C" int gpu_ws_precise_nclip_enabled(void) {
    return s_precise_nclip && psx_ws_x_margin() > 0 ? 1 : 0;
}

extern "C" void psx_mod_set_render_projective(int32_t on) {
    s_render_projective = on ? 1 : 0;
    pgxp_set_projection_tracking(
        (s_render_projective || gpu_ws_native_wide_projection_correction(nullptr)) ? 1 : 0);
}

// Returns 1 also when there is nothing to open. Scopes do not nest: a second begin is ignored and
// the first end closes the scope. After a result of 0 no scope is open.
extern "C" int gpu_render_projective_begin(void) {
    if (!s_render_projective || s_render_scope) return 1;
    if (!pgxp_projective_scope_begin(&s_render_pgxp_scope)) return 0;
    s_render_scope = 1;
    return 1;
}

extern "C" void gpu_render_projective_end(void) {
    // Tests the scope and not the switch, so a scope is still closed if the switch was turned off
    // in between.
    if (!s_render_scope) return;
    pgxp_projective_scope_end(&s_render_pgxp_scope);
    s_render_scope = 0;
}

extern "C" int gpu_render_projective_enabled(void) {
    return (s_render_projective && s_render_scope && g_psx_render_pass_active) ? 1 : 0;
}

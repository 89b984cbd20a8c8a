/*
 * Makes an in-between picture at fraction t (0 is the older real picture, 1 the newer) by moving
 * the pixels of kept real pictures rather than redrawing triangles. rp_resources has to build the
 * programs and rp_snapshot has to keep a picture before fg_reproject can work. fg_reproject draws
 * the capture lists into maps of inverse depth, class and view, then warps a grid with one cell
 * per native pixel through them with the fitted motion of the views. A last pass puts back the
 * pixels that must not move. The maps are cached by key, so several fractions of one interval
 * share them.
 */
#include "runtime/render_gl/framegen/gl_fg_reproject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/framegen/gl_fg_draw.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"

// Pictures made, attempts given up, pictures that also warped the older frame, and newer-frame
// maps drawn. A map found in the cache does not raise the last one.
uint64_t s_rp_frames = 0, s_rp_fallback = 0, s_rp_older_frames = 0, s_rp_zpasses = 0;
uint32_t s_rp_zn = 0;
// CPU milliseconds of the last newer-frame map and of the last warp with its resolve; the second
// also covers the older frame's map when that had to be drawn. They time the submission of the GL
// work, not its execution on the GPU.
double s_rp_t_z = 0, s_rp_t_w = 0;
float s_rp_pzs_last = 0;
// One byte per primitive of the newer list, filled by fg_hud_match. A nonzero byte turns a
// triangle that would be pinned by flag_rule into class kHud.
uint8_t* s_rp_needle = nullptr;
uint32_t s_rp_needle_n = 0;
GLuint s_rp_ztex = 0, s_rp_zfbo = 0, s_rp_ztex2 = 0, s_rp_zfbo2 = 0;
int32_t s_rp_zw = 0, s_rp_zh = 0;
GLuint s_rp_wprog = 0;
int32_t s_rp_dbg = 0, s_rp_noprev = 0;

namespace {

// Share of the largest view box below which a view counts as small, so that triangles placed in it
// are not warped. With a largest box of 320 x 240 = 76800 pixels the limit is 11520, and a 160 x
// 60 view (9600) is small.
constexpr float kSmallView = 0.15f;
constexpr float kHudTolerance = 24.0f;
// Room for 65536 vertices of five floats at the first allocation.
constexpr uint64_t kVertexFloatsStart = 327680;
constexpr int kFloatsPerVertex = 5;  // x, y, inverse depth, class, view

// Classes in the map's second channel. kStatic and kFar are warped, kPinned takes the source
// picture's pixel in place, kHud the previous picture's where there is one, and kMoving leaves
// what the target already holds. The shaders compare with the literal numbers, so a change here
// has to be made there too. kPinned must stay 0: the maps are cleared to 0, which makes uncovered
// texels pinned.
constexpr int kPinned = 0, kStatic = 1, kMoving = 2, kHud = 3, kFar = 4;

// A real picture kept for reprojection: its capture list (-1 free), the
// picture at origin 0, its scale and size in output pixels; the stamp
// orders the two slots by age.
struct Snapshot {
    int32_t li = -1;
    GLuint fbo = 0, tex = 0;
    int32_t S = 0, w = 0, h = 0;
    uint64_t stamp = 0;
};
Snapshot s_rp_ls[2];
uint64_t s_rp_stamp = 0;

GLuint s_rp_zrb = 0, s_rp_zrb2 = 0;
int32_t s_rp_zw2 = 0, s_rp_zh2 = 0;
// Tell what the two maps were drawn from; 0 means there is no usable map. They are set only after
// the draw has been issued completely.
uint64_t s_rp_key = 0, s_rp_key2 = 0;
GLuint s_rp_zprog = 0, s_rp_rprog = 0, s_rp_vao = 0, s_rp_vbo = 0, s_rp_empty_vao = 0;
float* s_rp_v = nullptr;
uint64_t s_rp_vn = 0, s_rp_vcap = 0;
uint32_t s_rp_needle_cap = 0;
float* s_rp_pzr = nullptr;
uint64_t s_rp_pzr_cap = 0;
// Sorted identity table of the newer frame's vertices.
struct IdRecord {
    // Several records can carry the same id, because triangles share vertices. kind holds the
    // FG_VS_ state of the vertex.
    uint32_t id;
    uint8_t kind;
    int8_t view;
    uint8_t pad[2];
};
IdRecord* s_rp_vm = nullptr;
uint64_t s_rp_vm_n = 0, s_rp_vmcap = 0;
int32_t s_rp_broken = 0;

// Uniform locations, by program: z_ for the map, w_ for the warp, r_ for the resolve. They belong
// to the programs last linked by rp_resources and have to be fetched again after a rebuild.
struct Uniforms {
    GLint z_size;
    GLint w_z, w_zsize, w_zs, w_grid, w_size, w_ox, w_view, w_M, w_dbias, w_src, w_srcorg, w_S, w_dbg;
    GLint r_src, r_z, r_prev, r_has_prev, r_zsize, r_org, r_srcorg, r_S, r_dbg;
};
Uniforms s_u = {};

// Positions arrive in map texels. Depth is the camera depth over 262144, held below 1 so that a
// kFar triangle still passes GL_LESS against the cleared depth: an inverse depth of 0.000001 gives
// 1000000 / 262144 = 3.8, clamped to 0.99999. With w = 1 the inverse depth is interpolated
// linearly on the screen, which is exact for a flat triangle, while the depth itself would not be.
const char* const kDepthVs =
    "#version 330 core\n"
    "layout(location = 0) in vec4 a_v;\n"
    "layout(location = 1) in float a_view;\n"
    "uniform vec2 u_size;\n"
    "out float v_inv;\n"
    "flat out float v_cls;\n"
    "flat out float v_view;\n"
    "void main() {\n"
    "  float d = a_v.z > 0.0 ? clamp((1.0 / a_v.z) / 262144.0, 0.0, 0.99999) : 0.0;\n"
    "  gl_Position = vec4(a_v.x / u_size.x * 2.0 - 1.0, a_v.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);\n"
    "  v_inv = a_v.z; v_cls = a_v.w; v_view = a_view;\n"
    "}\n";
// Class and view are flat because a mix of two class numbers would read as a third class.
const char* const kDepthFs =
    "#version 330 core\n"
    "in float v_inv;\n"
    "flat in float v_cls;\n"
    "flat in float v_view;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(v_inv, v_cls, v_view, 1.0); }\n";

const char* const kWarpVs =
    "#version 330 core\n"
    "uniform sampler2D u_z;\n"
    "uniform vec2 u_zsize, u_grid, u_size, u_ox;\n"
    "uniform float u_zs, u_dbias;\n"
    "uniform vec4 u_view[4];\n"
    "uniform vec4 u_M[12];\n"
    "out vec2 v_g;\n"
    "flat out int v_bad;\n"
    "vec4 texel(vec2 p) {\n"
    "  ivec2 c = clamp(ivec2(p * u_zs), ivec2(0), ivec2(u_zsize) - 1);\n"
    "  return texelFetch(u_z, c, 0);\n"
    "}\n"
    "vec3 warp(vec2 p, vec4 z) {\n"
    "  int v = clamp(int(z.z + 0.5), 0, 3);\n"
    "  vec4 V = u_view[v];\n"
    "  float Z = 1.0 / z.x;\n"
    "  vec3 P = vec3((p.x - u_ox.x - V.x) * Z / V.z, (p.y - V.y) * Z / V.z, Z);\n"
    "  vec3 Q = vec3(dot(u_M[3 * v].xyz, P) + u_M[3 * v].w, dot(u_M[3 * v + 1].xyz, P) + u_M[3 * v + 1].w,\n"
    "                dot(u_M[3 * v + 2].xyz, P) + u_M[3 * v + 2].w);\n"
    "  Q.z = max(Q.z, max(16.0, 0.25 * Z));\n"
    "  return vec3(V.z * Q.x / Q.z + V.x + u_ox.x, V.z * Q.y / Q.z + V.y, Q.z);\n"
    "}\n"
    "void main() {\n"
    "  int cell = gl_VertexID / 6;\n"
    "  int cols = int(u_grid.x) - 1;\n"
    "  ivec2 c = ivec2(cell % cols, cell / cols);\n"
    "  vec2 p[4] = vec2[4](vec2(c), vec2(c) + vec2(1, 0), vec2(c) + vec2(0, 1), vec2(c) + vec2(1, 1));\n"
    "  vec4 z[4];\n"
    "  bool bad = false;\n"
    "  for (int i = 0; i < 4; ++i) {\n"
    "    z[i] = texel(p[i]);\n"
    "    bool warpable = abs(z[i].y - 1.0) < 0.5 || abs(z[i].y - 4.0) < 0.5;\n"
    "    if (!warpable || z[i].x <= 0.0 || abs(z[i].z - z[0].z) > 0.5) bad = true;\n"
    "  }\n"
    "  vec3 w[4];\n"
    "  if (!bad) {\n"
    "    for (int i = 0; i < 4; ++i) w[i] = warp(p[i], z[i]);\n"
    "    float e = max(max(distance(w[0].xy, w[1].xy), distance(w[1].xy, w[3].xy)),\n"
    "                  max(distance(w[3].xy, w[2].xy), distance(w[2].xy, w[0].xy)));\n"
    "    if (e > 1.5) bad = true;\n"
    "  }\n"
    "  int k = gl_VertexID % 6;\n"
    "  int corner = k == 0 ? 0 : k == 1 || k == 3 ? 1 : k == 4 ? 3 : 2;\n"
    "  v_g = p[corner];\n"
    "  v_bad = bad ? 1 : 0;\n"
    "  vec2 pos = bad ? p[corner] : w[corner].xy;\n"
    "  float d = bad ? 0.0 : clamp(w[corner].z * (1.0 + u_dbias) / 262144.0, 0.0, 0.99999);\n"
    "  gl_Position = vec4(pos / u_size * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);\n"
    "}\n";
// v_g is the grid position before the warp, interpolated across the cell, so at S = 4 a cell still
// reads its own 4 x 4 block of output pixels. texelFetch takes them unfiltered. Debug mode 1 shows
// the grid position as colour instead.
const char* const kWarpFs =
    "#version 330 core\n"
    "uniform sampler2D u_src;\n"
    "uniform vec2 u_srcorg;\n"
    "uniform float u_S;\n"
    "uniform int u_dbg;\n"
    "in vec2 v_g;\n"
    "flat in int v_bad;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  if (v_bad != 0) discard;\n"
    "  if (u_dbg == 1) { o = vec4(fract(v_g / 32.0), 0.5, 1.0); return; }\n"
    "  ivec2 c = clamp(ivec2(floor((u_srcorg + v_g) * u_S)), ivec2(0), textureSize(u_src, 0) - 1);\n"
    "  o = texelFetch(u_src, c, 0);\n"
    "}\n";

// A single triangle with corners (-1, -1), (3, -1) and (-1, 3) covers the whole viewport without a
// vertex buffer.
const char* const kResolveVs =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
    "  gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";
// Looks up the class at the pixel's own, unwarped place: at S = 4 output pixel 10 reads map texel
// floor(2 * 10.5 / 4) = 5. Classes 1, 2 and 4 are discarded, so the warped pixel or the base
// picture below stays. Pinned pixels are written last and so replace anything that was warped over
// them. Debug mode 2 paints the classes.
const char* const kResolveFs =
    "#version 330 core\n"
    "uniform sampler2D u_src, u_z, u_prev;\n"
    "uniform int u_has_prev, u_dbg;\n"
    "uniform vec2 u_zsize, u_org, u_srcorg;\n"
    "uniform float u_S;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  vec2 px = gl_FragCoord.xy - u_org;\n"
    "  ivec2 zc = clamp(ivec2(floor(2.0 * px / u_S)), ivec2(0), ivec2(u_zsize) - 1);\n"
    "  int cls = int(texelFetch(u_z, zc, 0).y + 0.5);\n"
    "  if (u_dbg == 2) {\n"
    "    o = cls == 1 ? vec4(0, 0, 0, 1) : cls == 2 ? vec4(1, 1, 0, 1) : cls == 3 ? vec4(1, 0, 1, 1)\n"
    "      : cls == 4 ? vec4(1, 0, 0, 1) : vec4(1, 0, 0.5, 1);\n"
    "    return;\n"
    "  }\n"
    "  ivec2 sc = clamp(ivec2(floor(u_srcorg * u_S + px)), ivec2(0), textureSize(u_src, 0) - 1);\n"
    "  if (cls == 3) { o = u_has_prev == 1 ? texelFetch(u_prev, sc, 0) : texelFetch(u_src, sc, 0); return; "
    "}\n"
    "  if (cls == 1 || cls == 2 || cls == 4) discard;\n"
    "  o = texelFetch(u_src, sc, 0);\n"
    "}\n";

// Doubles the capacity from `start`, which must not be 0, until `need` fits: start 1024 and need
// 2500 give 4096. When the size is too large or realloc fails it returns false and the old block
// and capacity stay valid. The block may move on success, so pointers into it have to be taken
// after the call.
template <typename T>
bool grow(T** ptr, uint64_t* cap, uint64_t need, uint64_t start) {
    if (need <= *cap) return true;
    uint64_t c = *cap ? *cap : start;
    while (c < need) c *= 2;
    if (c > (UINT64_MAX >> 8) / sizeof(T)) return false;
    void* p = std::realloc(*ptr, c * sizeof(T));
    if (!p) return false;
    *ptr = static_cast<T*>(p);
    *cap = c;
    return true;
}

double ms_since(uint64_t t0) {
    return static_cast<double>(rt_now_ns() - t0) * 1e-6;
}

// A command starts with a 16-bit opcode and its payload begins eight bytes in. memcpy is used
// because a position in the byte stream need not be aligned.
uint16_t opcode(const FgList& l, uint32_t c, const uint8_t** payload) {
    const uint8_t* head = l.bytes + l.offsets[c];
    uint16_t op;
    std::memcpy(&op, head, 2);
    *payload = head + 8;
    return op;
}

int32_t word_at(const uint8_t* p, int i) {
    int32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// Relies on the rectangle opcodes being numbered without a gap; is_triangle does the same for its
// range.
bool is_rect(uint16_t op) {
    return op >= RTH_DRAW_FLAT_RECT && op <= RTH_DRAW_TEXTURED_RECT_SCALED;
}

bool is_triangle(uint16_t op) {
    return (op >= RTH_DRAW_FLAT_TRIANGLE && op <= RTH_DRAW_SHADED_TEXTURED_TRIANGLE) ||
           op == RTH_DRAW_PROJECTED_TRIANGLE;
}

// Gives -1 for a command past the table, for one without a primitive and for an index past the
// primitive list. Callers skip such a command.
int32_t prim_index(const FgList& l, uint32_t c) {
    const int32_t pi = c < l.prim_of_cap && l.prim_of ? l.prim_of[c] : -1;
    return pi >= 0 && static_cast<uint32_t>(pi) < l.prims.len ? pi : -1;
}

// Identity 0 marks an untracked vertex; one tracked corner is enough here.
bool has_ids(const FgPrim& p) {
    return p.src[0] || p.src[1] || p.src[2];
}

void span(const FgPrim& p, float* w, float* h) {
    *w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    *h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
}

// The corners are inclusive: {0, 0, 319, 239} gives 320 * 240 = 76800.
float area_size(const float a[4]) {
    return (a[2] - a[0] + 1) * (a[3] - a[1] + 1);
}

// The fitted views as the depth pass sees them: projection centre and
// distance per view from its camera vertices, the views' box areas and
// the largest of them.
struct Views {
    // Four floats per view, uploaded unchanged as u_view of the warp shader; the fourth is 1 when
    // camera vertices were found.
    float u_view[16];
    // Number of camera vertices averaged. At 0 the centre and distance are only fillers, and the
    // newer frame's triangles are not placed in that view.
    uint32_t n[4];
    float box[4];
    float largest;
    bool valid(int v) const {
        return v >= 0 && v < 4 && static_cast<uint32_t>(v) < s_fg_fit.view_count && s_fg_fit.views[v].ok;
    }
    bool big(int v) const { return box[v] >= kSmallView * largest; }
    // The valid view keyed by the primitive's area hash, -1 none.
    int keyed(const FgPrim& p) const {
        for (int v = 0; v < 4; ++v)
            if (valid(v) && s_fg_fit.views[v].view == p.view) return v;
        return -1;
    }
};

// Recovers each projection from the vertices themselves. A screen x equals centre + X * H / Z, so
// every camera vertex yields a centre, and these are averaged. With X = 100, Z = 1000, H = 320 and
// screen x 192 the centre is 192 - 32 = 160. The vertex states must belong to list l, three per
// primitive in the same order.
void gather_views(const FgList& l, Views* out) {
    double sx[4] = {}, sy[4] = {}, sh[4] = {};
    std::memset(out, 0, sizeof *out);
    for (uint32_t i = 0; i < l.prims.len && s_fg_verts; ++i) {
        const FgPrim& p = l.prims.p[i];
        for (int k = 0; k < 3; ++k) {
            const FgVertexState& st = s_fg_verts[3 * i + k];
            const float X = p.vs[3 * k], Y = p.vs[3 * k + 1], Z = p.vs[3 * k + 2], H = p.dist[k];
            // The form !(H > 0) also turns away a NaN distance. A Z below 1 is left out because
            // the quotient would swamp the average.
            if (st.state != FG_VS_CAMERA || st.view < 0 || st.view > 3 || Z < 1 || !(H > 0)) continue;
            sx[st.view] += p.sx[k] - X * H / Z;
            sy[st.view] += p.sy[k] - Y * H / Z;
            sh[st.view] += H;
            ++out->n[st.view];
        }
    }
    for (int v = 0; v < 4; ++v) {
        float* u = out->u_view + 4 * v;
        if (out->n[v]) {
            const double n = out->n[v];
            u[0] = static_cast<float>(sx[v] / n);
            u[1] = static_cast<float>(sy[v] / n);
            u[2] = static_cast<float>(sh[v] / n);
            u[3] = 1;
        } else {
            u[0] = u[1] = u[3] = 0;
            // The warp shader divides by the distance, so a view without vertices gets 1 and not
            // 0.
            u[2] = 1;
        }
        if (out->valid(v)) {
            out->box[v] = area_size(s_fg_fit.views[v].area);
            out->largest = std::max(out->largest, out->box[v]);
        }
    }
}

// ---- Vertices of the depth pass ----

bool push_vertex(float x, float y, float inv, int cls, int view) {
    // A false return means the buffer could not grow, and it ends the whole map. Positions are
    // doubled because the maps have two texels per native pixel. A view of -1 is stored as 0,
    // which has no effect since it comes only with classes that are not warped.
    if (!grow(&s_rp_v, &s_rp_vcap, s_rp_vn + kFloatsPerVertex, kVertexFloatsStart)) return false;
    float* v = s_rp_v + s_rp_vn;
    v[0] = 2 * x;
    v[1] = 2 * y;
    v[2] = inv;
    v[3] = static_cast<float>(cls);
    v[4] = static_cast<float>(std::max(view, 0));
    s_rp_vn += kFloatsPerVertex;
    return true;
}

bool push_triangle(const FgPrim& p, float xoff, int cls, int view, const float inv[3]) {
    for (int k = 0; k < 3; ++k)
        if (!push_vertex(p.sx[k] + xoff, p.sy[k], inv[k], cls, view)) return false;
    return true;
}

bool push_flat(const FgPrim& p, float xoff, int cls, int view, float inv) {
    const float v[3] = {inv, inv, inv};
    return push_triangle(p, xoff, cls, view, v);
}

// Two pinned triangles over a rectangle (depth-map input: native pixels).
bool push_quad(float x0, float y0, float x1, float y1) {
    return push_vertex(x0, y0, 0, kPinned, 0) && push_vertex(x1, y0, 0, kPinned, 0) &&
           push_vertex(x0, y1, 0, kPinned, 0) && push_vertex(x1, y0, 0, kPinned, 0) &&
           push_vertex(x1, y1, 0, kPinned, 0) && push_vertex(x0, y1, 0, kPinned, 0);
}

// The payload words are x, y, width and height; taking off l.buf makes the position relative to
// the buffer origin. With only_small, a rectangle wider than 160 or higher than 120 is passed over
// and still counts as success.
bool push_rect(const FgList& l, const uint8_t* p, float xoff, bool only_small) {
    const int32_t w = word_at(p, 2), h = word_at(p, 3);
    if (only_small && (w > 160 || h > 120)) return true;
    const float x0 = static_cast<float>(word_at(p, 0) - l.buf[0]) + xoff;
    const float y0 = static_cast<float>(word_at(p, 1) - l.buf[1]);
    return push_quad(x0, y0, x0 + static_cast<float>(w), y0 + static_cast<float>(h));
}

// Last resort for triangles without a usable depth or in a small view: kHud when the HUD match
// flagged them, else pinned.
bool flag_rule(const FgPrim& p, uint32_t pi, float xoff) {
    const bool flagged = pi < s_rp_needle_n && s_rp_needle[pi];
    return push_flat(p, xoff, flagged ? kHud : kPinned, 0, 0);
}

// One triangle of the newer frame.
bool classify_newer_triangle(const FgList& l, uint32_t pi, float xoff, float D, const Views& vw) {
    const FgPrim& p = l.prims.p[pi];
    const FgVertexState* st = s_fg_verts + 3 * static_cast<uint64_t>(pi);
    // An object vertex may be treated like scenery as long as the object followed the camera's
    // motion. Once rp_is_car reports a motion of its own, its vertices no longer count as usable.
    const bool moving = rp_is_car(&l.prims, pi) != 0;
    int view = -1;
    bool all = true;
    for (int k = 0; k < 3; ++k) {
        const bool usable =
            (st[k].state == FG_VS_CAMERA || (st[k].state == FG_VS_OBJECT && !moving)) && p.vs[3 * k + 2] >= 1;
        if (!usable) {
            all = false;
            continue;
        }
        if (view < 0)
            view = st[k].view;
        else if (st[k].view != view)
            all = false;
    }
    // All three corners are usable and lie in one view, so their camera depths can be used
    // directly.
    if (all && vw.valid(view) && vw.n[view] > 0) {
        if (!vw.big(view)) return flag_rule(p, pi, xoff);
        const float inv[3] = {1.0f / p.vs[2], 1.0f / p.vs[5], 1.0f / p.vs[8]};
        return push_triangle(p, xoff, kStatic, view, inv);
    }
    if (has_ids(p)) {
        if (vw.valid(view) && !vw.big(view)) return flag_rule(p, pi, xoff);
        float w = 0, h = 0;
        span(p, &w, &h);
        // A tracked triangle that could not be placed. Above 96 x 64 pixels it is warped as if at
        // depth 1000000, where it follows the camera's turning but hardly its travel. Smaller ones
        // become kMoving, to be drawn by the objects-only replay. fg_object_positions is
        // documented with the same size limit, so the two have to agree.
        if (w > 96 || h > 64) {
            // No corner may have been usable, in which case view is still -1; the first corner
            // with a known view then supplies it.
            int kv = view;
            for (int k = 0; k < 3 && kv < 0; ++k) kv = st[k].view;
            if (vw.valid(kv) && vw.n[kv] > 0) return push_flat(p, xoff, kFar, kv, 0.000001f);
        }
        return push_flat(p, xoff, kMoving, view, 0);
    }
    // Untracked triangles with projection depths are placed through their area hash. D brings
    // those depths to the scale of the camera depths: with D = 4 a depth of 250 counts as 1000.
    if (p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1) {
        const int kv = vw.keyed(p);
        if (kv >= 0 && vw.n[kv] > 0 && vw.big(kv)) {
            const float inv[3] = {1.0f / (p.depth[0] * D), 1.0f / (p.depth[1] * D), 1.0f / (p.depth[2] * D)};
            return push_triangle(p, xoff, kStatic, kv, inv);
        }
    }
    return flag_rule(p, pi, xoff);
}

// The vertices of a list's map: rectangles pinned, each triangle with a
// primitive classified by `triangle`.
template <typename Classify>
bool classify_list(const FgList& l, float xoff, Classify triangle) {
    // The list order has to be kept, because render_map lets unwarped triangles overwrite whatever
    // came before them. Triangles without a recorded primitive add nothing.
    for (uint32_t c = 0; c < l.count; ++c) {
        const uint8_t* p = nullptr;
        const uint16_t op = opcode(l, c, &p);
        if (is_rect(op)) {
            if (!push_rect(l, p, xoff, false)) return false;
        } else if (is_triangle(op)) {
            const int32_t pi = prim_index(l, c);
            if (pi >= 0 && !triangle(static_cast<uint32_t>(pi))) return false;
        }
    }
    return true;
}

// Small rectangles and flat triangles of a list stay where they are.
bool pin_overlays(const FgList& l, float xoff, bool newer, const Views& vw) {
    // Has to run after classify_list. Its triangles land at the end of the vertex buffer and
    // therefore overwrite the warped classes below them; placed earlier, they could be covered
    // again by scenery that passes the depth test.
    const float small = kSmallView * vw.largest;
    for (uint32_t c = 0; c < l.count; ++c) {
        const uint8_t* payload = nullptr;
        const uint16_t op = opcode(l, c, &payload);
        if (is_rect(op)) {
            if (!push_rect(l, payload, xoff, true)) return false;
            continue;
        }
        const int32_t pi = is_triangle(op) ? prim_index(l, c) : -1;
        if (pi < 0) continue;
        const FgPrim& p = l.prims.p[pi];
        const float aw = p.area[2] - p.area[0], ah = p.area[3] - p.area[1];
        const bool ids = has_ids(p);
        // The flags are indexed by the newer list's primitives and would hit unrelated triangles
        // of the older list.
        const bool flagged = newer && static_cast<uint32_t>(pi) < s_rp_needle_n && s_rp_needle[pi];
        bool pin = false;
        // The primitive's own area lies below the small-view limit. Tracked triangles are pinned
        // there once any view is fitted, untracked ones unless flagged as moved HUD. An empty area
        // goes to the test of the triangle's size below.
        if (aw > 0 && ah > 0 && area_size(p.area) < small) {
            pin = ids ? s_fg_fit.view_count > 0 : !flagged;
        } else if (!ids && !flagged) {
            float w = 0, h = 0;
            span(p, &w, &h);
            pin = w <= 160 && h <= 120;
        }
        if (pin && !push_flat(p, xoff, kPinned, 0, 0)) return false;
    }
    return true;
}

// Among records with the same id the first is returned, which after the stable sort is the one
// from the earliest primitive. Needs the table sorted by build_id_table.
const IdRecord* find_id(uint32_t id) {
    const IdRecord* begin = s_rp_vm;
    const IdRecord* end = s_rp_vm + s_rp_vm_n;
    const IdRecord* r =
        std::lower_bound(begin, end, id, [](const IdRecord& a, uint32_t b) { return a.id < b; });
    return r != end && r->id == id ? r : nullptr;
}

// Reads s_fg_verts, so it works only for the list those states describe. Identity 0 is left out;
// otherwise all untracked vertices would seem to be the same one.
bool build_id_table(const FgList& newer) {
    s_rp_vm_n = 0;
    for (uint32_t i = 0; i < newer.prims.len; ++i)
        for (int k = 0; k < 3; ++k) {
            const uint32_t id = newer.prims.p[i].src[k];
            if (!id) continue;
            if (!grow(&s_rp_vm, &s_rp_vmcap, s_rp_vm_n + 1, 4096)) return false;
            const FgVertexState& st = s_fg_verts[3 * static_cast<uint64_t>(i) + k];
            s_rp_vm[s_rp_vm_n++] = IdRecord{id, st.state, st.view, {}};
        }
    std::stable_sort(s_rp_vm, s_rp_vm + s_rp_vm_n,
                     [](const IdRecord& a, const IdRecord& b) { return a.id < b.id; });
    return true;
}

// One triangle of the older frame: its vertices take the kind and view
// their identities have in the newer frame.
bool classify_older_triangle(const FgPrim& p, float xoff, float D2, const Views& vw) {
    // Untracked but projected triangles are placed by their depths, with D2 measured on the older
    // list itself.
    if (!has_ids(p) && p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1) {
        const int kv = vw.keyed(p);
        if (kv >= 0 && vw.big(kv)) {
            const float inv[3] = {1.0f / (p.depth[0] * D2), 1.0f / (p.depth[1] * D2),
                                  1.0f / (p.depth[2] * D2)};
            return push_triangle(p, xoff, kStatic, kv, inv);
        }
    }
    int view = -1;
    for (int k = 0; k < 3; ++k) {
        // The warp needs a depth at every corner, so one untracked or too near corner pins the
        // whole triangle.
        if (!p.src[k] || p.vs[3 * k + 2] < 1) return push_flat(p, xoff, kPinned, 0, 0);
        const IdRecord* r = find_id(p.src[k]);
        // A single corner that belongs to an object in the newer frame decides for the whole
        // triangle, with the same size limit as in classify_newer_triangle.
        if (r && r->kind == FG_VS_OBJECT) {
            float w = 0, h = 0;
            span(p, &w, &h);
            const int kv = vw.keyed(p);
            if ((w > 96 || h > 64) && kv >= 0) return push_flat(p, xoff, kFar, kv, 0.000001f);
            return push_flat(p, xoff, kMoving, 0, 0);
        }
        // A vertex that is gone from the newer frame falls back to the view with the triangle's
        // area hash.
        const int v = r ? r->view : vw.keyed(p);
        // One transform has to serve the whole triangle, so corners in different views, or in
        // none, pin it.
        if (v < 0 || (view >= 0 && v != view)) return push_flat(p, xoff, kPinned, 0, 0);
        view = v;
    }
    if (!vw.valid(view) || !vw.big(view)) return push_flat(p, xoff, kPinned, 0, 0);
    const float inv[3] = {1.0f / p.vs[2], 1.0f / p.vs[5], 1.0f / p.vs[8]};
    return push_triangle(p, xoff, kStatic, view, inv);
}

// ---- GL ----

void map_delete(GLuint* tex, GLuint* rb, GLuint* fbo, int32_t* w, int32_t* h) {
    // Also frees snapshots, passing a renderbuffer of 0. Names and size become 0, so a repeated
    // call deletes nothing.
    if (*fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, fbo);
    if (*rb && p_glDeleteRenderbuffers) p_glDeleteRenderbuffers(1, rb);
    if (*tex) glDeleteTextures(1, tex);
    *fbo = *rb = *tex = 0;
    *w = *h = 0;
}

// A depth map of w x h texels; the size stays empty on failure.
bool map_ensure(GLuint* tex, GLuint* rb, GLuint* fbo, int32_t* mw, int32_t* mh, int32_t w, int32_t h) {
    // Only an exact size is reused, since the shaders address texels by the map's size. The
    // texture is floating point because its first channel carries inverse depths as small as
    // 0.000001.
    if (*fbo && *mw == w && *mh == h) return true;
    map_delete(tex, rb, fbo, mw, mh);
    *tex = gl_make_texture(GL_RGBA32F, w, h, GL_RGBA, GL_FLOAT);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!make_fbo(fbo, *tex, *rb)) {
        map_delete(tex, rb, fbo, mw, mh);
        return false;
    }
    *mw = w;
    *mh = h;
    fg_cost_ensure();
    fg_cost_cold(&s_fg_cost, 3);
    return true;
}

// Draws the collected vertices into a map: runs of warpable triangles are
// depth-tested, the others overwrite.
void render_map(GLuint fbo, int32_t w, int32_t h) {
    // Clearing to 0 makes uncovered texels kPinned, so an empty vertex buffer gives a map that
    // moves nothing. glClear obeys the depth mask and the scissor: the mask is set here, and
    // gl_save has already turned the scissor off.
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const uint64_t verts = s_rp_vn / kFloatsPerVertex;
    if (!verts) return;
    p_glUseProgram(s_rp_zprog);
    p_glUniform2f(s_u.z_size, static_cast<float>(w), static_cast<float>(h));
    p_glBindVertexArray(s_rp_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s_rp_vn * sizeof(float)), s_rp_v, GL_STREAM_DRAW);
    glEnable(GL_DEPTH_TEST);
    auto warpable = [](uint64_t vtx) {
        const float c = s_rp_v[vtx * kFloatsPerVertex + 3];
        return c == static_cast<float>(kStatic) || c == static_cast<float>(kFar);
    };
    uint64_t start = 0;
    while (start < verts) {
        // The three vertices of a triangle carry the same class, so the first one decides for it.
        const bool kind = warpable(start);
        uint64_t end = start + 3;
        while (end < verts && warpable(end) == kind) end += 3;
        // Unwarped runs draw over everything and write no depth. A warpable triangle later in the
        // list is therefore tested only against other warpable ones. Splitting into runs keeps the
        // list order while changing state only where the kind changes.
        glDepthFunc(kind ? GL_LESS : GL_ALWAYS);
        glDepthMask(kind ? GL_TRUE : GL_FALSE);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(start), static_cast<GLsizei>(end - start));
        start = end;
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

struct GlSaved {
    GLint vp[4], scissor_box[4], program, vao, buffer, unit, tex[3], stencil_mask;
    GLboolean scissor, blend, stencil;
};

// The active unit has to be read before the loop, which switches units. The tests are turned off
// here because a scissor would clip the copies and map clears, and blending would mix class
// numbers.
void gl_save(GlSaved* s) {
    glGetIntegerv(GL_VIEWPORT, s->vp);
    glGetIntegerv(GL_SCISSOR_BOX, s->scissor_box);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s->program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s->buffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s->unit);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &s->stencil_mask);
    for (int i = 0; i < 3; ++i) {
        p_glActiveTexture(GL_TEXTURE0 + i);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->tex[i]);
    }
    s->scissor = glIsEnabled(GL_SCISSOR_TEST);
    s->blend = glIsEnabled(GL_BLEND);
    s->stencil = glIsEnabled(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
}

void gl_enable(GLenum cap, GLboolean on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// The active unit is set after the loop, which moves it. Framebuffer and depth state were not
// saved and come back as fixed values: framebuffer 0, depth test off, GL_LEQUAL, depth writes on.
void gl_restore(const GlSaved& s) {
    for (int i = 2; i >= 0; --i) {
        p_glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.tex[i]));
    }
    p_glActiveTexture(static_cast<GLenum>(s.unit));
    p_glBindVertexArray(static_cast<GLuint>(s.vao));
    p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.buffer));
    p_glUseProgram(static_cast<GLuint>(s.program));
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(s.vp[0], s.vp[1], s.vp[2], s.vp[3]);
    glScissor(s.scissor_box[0], s.scissor_box[1], s.scissor_box[2], s.scissor_box[3]);
    glStencilMask(static_cast<GLuint>(s.stencil_mask));
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    gl_enable(GL_SCISSOR_TEST, s.scissor);
    gl_enable(GL_BLEND, s.blend);
    gl_enable(GL_STENCIL_TEST, s.stencil);
}

// saved is null when no state has been touched yet. The target may already hold the copied base
// picture when this is reached, so 0 tells the caller that the picture is not finished.
int fail(const GlSaved* saved) {
    if (saved) gl_restore(*saved);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ++s_rp_fallback;
    return 0;
}

Snapshot* snapshot_of(int list) {
    // Free slots have li = -1 and are passed over, even when a negative list is asked for.
    for (Snapshot& s : s_rp_ls)
        if (s.li >= 0 && s.li == list) return &s;
    return nullptr;
}

// Transforms of the fitted views to fraction t: three rows (matrix row,
// offset) per view.
void view_rows(float t, bool older, float rows[48]) {
    // Row r of view v starts at 4 * (3 * v + r), which matches u_M[3 * v + r] in the shader: view
    // 2, row 1 starts at float 28. The fourth float of a row is the offset.
    std::memset(rows, 0, 48 * sizeof(float));
    for (int v = 0; v < 4; ++v) {
        float m[9], off[3];
        // Positions of the newer frame are carried back to t, those of the older frame forward to
        // t. Each map must therefore be drawn with its own set of rows.
        const int ok =
            older ? fg_view_affine_older(&s_fg_fit, v, t, m, off) : fg_view_affine(&s_fg_fit, v, t, m, off);
        for (int r = 0; r < 3; ++r) {
            float* row = rows + 4 * (3 * v + r);
            if (!ok) {
                row[r] = 1;  // identity for views without a fit
                continue;
            }
            row[0] = m[3 * r];
            row[1] = m[3 * r + 1];
            row[2] = m[3 * r + 2];
            row[3] = off[r];
        }
    }
}

// Input shared by both warp passes. w and h are native pixels and also the number of cells each
// way.
struct Grid {
    int32_t w, h, S;
    float xoff;
    const Views* vw;
};

// warp_uniforms has to come first, since glUniform calls act on the program in use. A 320 x 240
// picture draws 320 * 240 * 6 = 460800 vertices, all derived from their index.
void draw_grid(const Grid& g, GLuint map, int32_t mw, int32_t mh, GLuint src, const float rows[48]) {
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, map);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    p_glUniform2f(s_u.w_zsize, static_cast<float>(mw), static_cast<float>(mh));
    p_glUniform4fv(s_u.w_M, 12, rows);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(static_cast<int64_t>(g.w) * g.h * 6));
}

void warp_uniforms(const Grid& g) {
    p_glUseProgram(s_rp_wprog);
    p_glUniform1i(s_u.w_z, 1);
    p_glUniform1i(s_u.w_src, 0);
    // Two map texels per native pixel, the same factor as in push_vertex and in the map sizes.
    p_glUniform1f(s_u.w_zs, 2.0f);
    // w cells in a row have w + 1 corners.
    p_glUniform2f(s_u.w_grid, static_cast<float>(g.w + 1), static_cast<float>(g.h + 1));
    p_glUniform2f(s_u.w_size, static_cast<float>(g.w), static_cast<float>(g.h));
    p_glUniform2f(s_u.w_ox, g.xoff, 0);
    p_glUniform4fv(s_u.w_view, 4, g.vw->u_view);
    p_glUniform1f(s_u.w_dbias, 0);
    p_glUniform2f(s_u.w_srcorg, 0, 0);
    p_glUniform1f(s_u.w_S, static_cast<float>(g.S));
    p_glUniform1i(s_u.w_dbg, s_rp_dbg);
    // A core profile context needs a vertex array bound for drawing, even one without attributes.
    p_glBindVertexArray(s_rp_empty_vao);
}

// The older frame's map, when it can be used (step of two-frame filling).
bool older_map(const FgList& newer, const FgList& older, int older_i, uint64_t key, int32_t w, int32_t h,
               float xoff, const Views& vw) {
    // The added 1 keeps the key apart from 0, the mark for no map. A key of 42304 and older list 0
    // give 8 * 42304 + 1 = 338433.
    const uint64_t key2 = static_cast<uint64_t>(older_i) + 8 * key + 1;
    if (key2 == s_rp_key2 && s_rp_zw2 == 2 * w && s_rp_zh2 == 2 * h && s_rp_zfbo2) return true;
    // Cleared before any work, so a failure midway cannot leave an old key on a changed map.
    // newer_map does the same with its key.
    s_rp_key2 = 0;
    if (!build_id_table(newer)) return false;
    if (!map_ensure(&s_rp_ztex2, &s_rp_zrb2, &s_rp_zfbo2, &s_rp_zw2, &s_rp_zh2, 2 * w, 2 * h)) return false;
    const float D2 = rp_pz_scale(&older.prims);
    s_rp_vn = 0;
    const auto triangle = [&](uint32_t pi) {
        return classify_older_triangle(older.prims.p[pi], xoff, D2, vw);
    };
    if (!classify_list(older, xoff, triangle)) return false;
    render_map(s_rp_zfbo2, 2 * w, 2 * h);
    s_rp_key2 = key2;
    return true;
}

// The key does not contain t, so further pictures of the same interval return at the first line.
// On a miss the order is fixed: HUD flags, list triangles, overlays, then the draw.
bool newer_map(const FgList& newer, const FgList& older, uint64_t key, int32_t w, int32_t h, float xoff,
               const Views& vw) {
    if (key == s_rp_key && s_rp_zw == 2 * w && s_rp_zh == 2 * h && s_rp_zfbo) return true;
    const uint64_t t0 = rt_now_ns();
    s_rp_key = 0;
    if (!map_ensure(&s_rp_ztex, &s_rp_zrb, &s_rp_zfbo, &s_rp_zw, &s_rp_zh, 2 * w, 2 * h)) return false;
    // grow counts in 64 bits while the stored capacity has 32, hence the copy that is written back
    // after success.
    uint64_t cap = s_rp_needle_cap;
    if (!grow(&s_rp_needle, &cap, newer.prims.len ? newer.prims.len : 1, 1024)) return false;
    s_rp_needle_cap = static_cast<uint32_t>(cap);
    // The flags have to be ready before the classification, as flag_rule and pin_overlays read
    // them. Without a valid older list the match gets null for it.
    fg_hud_match(&newer.prims, older.valid ? &older.prims : nullptr, kHudTolerance, s_rp_needle);
    s_rp_needle_n = newer.prims.len;
    const float D = rp_pz_scale(&newer.prims);
    s_rp_pzs_last = D;
    s_rp_vn = 0;
    const auto triangle = [&](uint32_t pi) { return classify_newer_triangle(newer, pi, xoff, D, vw); };
    if (!classify_list(newer, xoff, triangle)) return false;
    if (newer.valid && !pin_overlays(newer, xoff, true, vw)) return false;
    // xoff belongs to the newer list, and the older one may start at another wide offset. With
    // xoff 53, older.wide_off 8 and newer.wide_off 0 its overlays shift by 61. Their places are
    // pinned as well, so those pixels come from a real picture and not from the warp.
    const float oxoff = xoff + static_cast<float>(older.wide_off - newer.wide_off);
    if (older.valid && !pin_overlays(older, oxoff, false, vw)) return false;
    render_map(s_rp_zfbo, 2 * w, 2 * h);
    s_rp_zn = static_cast<uint32_t>(s_rp_vn / kFloatsPerVertex);
    s_rp_key = key;
    s_rp_t_z = ms_since(t0);
    ++s_rp_zpasses;
    return true;
}

// While the test switch is set the build gives 0, which sends rp_resources down its failure path.
GLuint build(const char* vs, const char* fs) {
    return s_rp_broken ? 0 : build_program_ex(vs, fs, 0);
}

}  // namespace

// Median ratio of camera depth to projection depth over the tracked vertices that have both. The
// median keeps a few wild vertices from shifting the scale. Fewer than 16 samples or a failed
// allocation give 1, so depths are used as they are; with 16 samples the sorted element 8 is
// returned.
float rp_pz_scale(const FgPrimList* list) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < list->len; ++i) {
        const FgPrim& p = list->p[i];
        for (int k = 0; k < 3; ++k) {
            const float z = p.vs[3 * k + 2], d = p.depth[k];
            if (!p.src[k] || z < 1 || d < 1) continue;
            if (!grow(&s_rp_pzr, &s_rp_pzr_cap, n + 1, 1024)) return 1.0f;
            s_rp_pzr[n++] = z / d;
        }
    }
    if (n <= 15) return 1.0f;
    std::sort(s_rp_pzr, s_rp_pzr + n);
    return s_rp_pzr[n / 2];
}

// Tells whether a triangle moved on its own. The newer corner is carried to t = 0 by its view's
// transform and compared with the recorded older position; what the camera explains cancels out.
// All three corners must be object vertices with a fitted view, or the answer is 0. prims has to
// be the list that s_fg_verts describes.
int rp_is_car(const FgPrimList* prims, uint32_t index) {
    if (!s_fg_verts || index >= prims->len) return 0;
    const FgPrim& p = prims->p[index];
    const FgVertexState* st = s_fg_verts + 3 * static_cast<uint64_t>(index);
    for (int k = 0; k < 3; ++k)
        if (st[k].state != FG_VS_OBJECT || st[k].view < 0) return 0;
    int moved = 0;
    for (int k = 0; k < 3; ++k) {
        float m[9], off[3];
        if (!fg_view_affine(&s_fg_fit, st[k].view, 0.0f, m, off)) return 0;
        const float* v = p.vs + 3 * k;
        float d2 = 0;
        for (int r = 0; r < 3; ++r) {
            const float c = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2] + off[r];
            d2 += (c - st[k].older[r]) * (c - st[k].older[r]);
        }
        // The tolerance grows with distance: at an older depth of 999 it is 0.04 * 1000 = 40
        // units. One corner beyond it is enough.
        const float tol = 0.04f * (std::fabs(st[k].older[2]) + 1);
        if (d2 > tol * tol) moved = 1;
    }
    return moved;
}

// Has to succeed before fg_reproject, which gives up while the warp program is 0. That program
// also stands for all the other resources: when it exists, nothing is built again.
int rp_resources(void) {
    if (s_rp_wprog) return 1;
    s_rp_zprog = build(kDepthVs, kDepthFs);
    s_rp_wprog = build(kWarpVs, kWarpFs);
    s_rp_rprog = build(kResolveVs, kResolveFs);
    // A failed build, or a driver without the vec4 array call, releases what was made and clears
    // s_fg_reproject, so reprojection is switched off.
    if (!s_rp_zprog || !s_rp_wprog || !s_rp_rprog || !p_glUniform4fv) {
        rp_free();
        s_fg_reproject = 0;
        return 0;
    }
    s_u.z_size = p_glGetUniformLocation(s_rp_zprog, "u_size");
    const GLuint w = s_rp_wprog, r = s_rp_rprog;
    s_u.w_z = p_glGetUniformLocation(w, "u_z");
    s_u.w_zsize = p_glGetUniformLocation(w, "u_zsize");
    s_u.w_zs = p_glGetUniformLocation(w, "u_zs");
    s_u.w_grid = p_glGetUniformLocation(w, "u_grid");
    s_u.w_size = p_glGetUniformLocation(w, "u_size");
    s_u.w_ox = p_glGetUniformLocation(w, "u_ox");
    s_u.w_view = p_glGetUniformLocation(w, "u_view");
    s_u.w_M = p_glGetUniformLocation(w, "u_M");
    s_u.w_dbias = p_glGetUniformLocation(w, "u_dbias");
    s_u.w_src = p_glGetUniformLocation(w, "u_src");
    s_u.w_srcorg = p_glGetUniformLocation(w, "u_srcorg");
    s_u.w_S = p_glGetUniformLocation(w, "u_S");
    s_u.w_dbg = p_glGetUniformLocation(w, "u_dbg");
    s_u.r_src = p_glGetUniformLocation(r, "u_src");
    s_u.r_z = p_glGetUniformLocation(r, "u_z");
    s_u.r_prev = p_glGetUniformLocation(r, "u_prev");
    s_u.r_has_prev = p_glGetUniformLocation(r, "u_has_prev");
    s_u.r_zsize = p_glGetUniformLocation(r, "u_zsize");
    s_u.r_org = p_glGetUniformLocation(r, "u_org");
    s_u.r_srcorg = p_glGetUniformLocation(r, "u_srcorg");
    s_u.r_S = p_glGetUniformLocation(r, "u_S");
    s_u.r_dbg = p_glGetUniformLocation(r, "u_dbg");
    const char* dbg = std::getenv("PSX_RP_DEBUG");
    s_rp_dbg = dbg ? static_cast<int32_t>(std::strtol(dbg, nullptr, 10)) : 0;
    // Makes the resolve take kHud pixels from the newer picture instead of the previous one.
    const char* noprev = std::getenv("PSX_RP_NOPREV");
    s_rp_noprev = noprev && noprev[0] != '0' ? 1 : 0;
    // The vertex array and buffer bindings in use are remembered and put back after the setup.
    GLint vao = 0, buffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    p_glGenVertexArrays(1, &s_rp_vao);
    p_glGenBuffers(1, &s_rp_vbo);
    p_glBindVertexArray(s_rp_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
    // Mirrors push_vertex: four floats at the start and the view at byte 16 of a 20-byte vertex.
    p_glEnableVertexAttribArray(0);
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kFloatsPerVertex * sizeof(float), nullptr);
    p_glEnableVertexAttribArray(1);
    p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, kFloatsPerVertex * sizeof(float),
                            reinterpret_cast<const void*>(4 * sizeof(float)));
    p_glBindVertexArray(static_cast<GLuint>(vao));
    p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
    p_glGenVertexArrays(1, &s_rp_empty_vao);
    fg_cost_ensure();
    fg_cost_cold(&s_fg_cost, 4);
    return 1;
}

// GL objects are deleted only while a context exists; without one their names are just forgotten.
// The zeroed keys and warp program make the next rp_resources and the next maps start afresh,
// while the CPU buffers are freed in either case.
void rp_free(void) {
    for (Snapshot& s : s_rp_ls) {
        GLuint none = 0;
        int32_t w = 0, h = 0;
        if (s_ctx) map_delete(&s.tex, &none, &s.fbo, &w, &h);
        s = Snapshot{};
    }
    if (s_ctx) {
        map_delete(&s_rp_ztex, &s_rp_zrb, &s_rp_zfbo, &s_rp_zw, &s_rp_zh);
        map_delete(&s_rp_ztex2, &s_rp_zrb2, &s_rp_zfbo2, &s_rp_zw2, &s_rp_zh2);
        if (s_rp_vbo) p_glDeleteBuffers(1, &s_rp_vbo);
        if (s_rp_vao) p_glDeleteVertexArrays(1, &s_rp_vao);
        if (s_rp_empty_vao) p_glDeleteVertexArrays(1, &s_rp_empty_vao);
        if (p_glDeleteProgram) {
            for (GLuint* p : {&s_rp_zprog, &s_rp_wprog, &s_rp_rprog})
                if (*p) p_glDeleteProgram(*p);
        }
    }
    s_rp_ztex = s_rp_zrb = s_rp_zfbo = s_rp_ztex2 = s_rp_zrb2 = s_rp_zfbo2 = 0;
    s_rp_zw = s_rp_zh = s_rp_zw2 = s_rp_zh2 = 0;
    s_rp_vbo = s_rp_vao = s_rp_empty_vao = s_rp_zprog = s_rp_wprog = s_rp_rprog = 0;
    s_rp_key = s_rp_key2 = 0;
    std::free(s_rp_v);
    std::free(s_rp_needle);
    std::free(s_rp_pzr);
    std::free(s_rp_vm);
    s_rp_v = nullptr;
    s_rp_needle = nullptr;
    s_rp_pzr = nullptr;
    s_rp_vm = nullptr;
    s_rp_vn = s_rp_vcap = s_rp_pzr_cap = s_rp_vm_n = s_rp_vmcap = 0;
    s_rp_needle_n = s_rp_needle_cap = 0;
}

// x, y, w and h are native pixels and are scaled by S here. A list that already has a slot reuses
// it; otherwise the slot with the lower stamp gives way, so the most recent picture of another
// list survives.
void rp_snapshot(int list, GLuint hr_fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t S) {
    if (!s_ctx || w <= 0 || h <= 0 || S < 1) return;
    Snapshot* s = snapshot_of(list);
    if (!s) s = s_rp_ls[0].stamp <= s_rp_ls[1].stamp ? &s_rp_ls[0] : &s_rp_ls[1];
    const int32_t W = w * S, H = h * S;
    // Sizes are compared in output pixels, so 320 at S = 2 and 640 at S = 1 share a surface. S is
    // therefore stored separately and checked for the newer picture in fg_reproject.
    if (s->w != W || s->h != H || !s->fbo) {
        GLuint none = 0;
        int32_t ow = 0, oh = 0;
        map_delete(&s->tex, &none, &s->fbo, &ow, &oh);
        *s = Snapshot{};
        s->tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        // The slot was reset just before, so after a failure it is free and snapshot_of cannot
        // return a picture that was never copied.
        if (!make_fbo(&s->fbo, s->tex, 0)) {
            map_delete(&s->tex, &none, &s->fbo, &ow, &oh);
            return;
        }
        fg_cost_ensure();
        fg_cost_cold(&s_fg_cost, 3);
    }
    fg_blit2(hr_fbo, s->fbo, x * S, y * S, 0, 0, W, H);
    s->li = list;
    s->S = S;
    s->w = W;
    s->h = H;
    s->stamp = ++s_rp_stamp;
}

int rp_has_snapshot(int list) {
    return snapshot_of(list) != nullptr;
}

// Needs a snapshot of the newer list at exactly this size and scale; the older one is optional. x,
// y, w and h are native pixels. Returns 1 for a finished picture and 0 when the caller has to use
// another way, with the saved GL state restored in both cases.
int fg_reproject(int newer_i, int older_i, float t, GLuint target_fb, int32_t x, int32_t y, int32_t w,
                 int32_t h, float x_offset, int32_t S) {
    if (!s_rp_wprog || newer_i < 0 || older_i < 0 || w <= 0 || h <= 0 || S < 1 || !s_fg_verts)
        return fail(nullptr);
    const FgList& newer = s_fg_l[newer_i];
    const FgList& older = s_fg_l[older_i];
    Views vw;
    gather_views(newer, &vw);
    GlSaved saved;
    gl_save(&saved);
    const Snapshot* ns = snapshot_of(newer_i);
    if (!ns || ns->S != S || ns->w != w * S || ns->h != h * S) return fail(&saved);
    const Snapshot* os = snapshot_of(older_i);
    const bool older_avail = os && os->w == w * S && os->h == h * S;
    // The real picture nearer in time is laid down first. It shows through where no cell lands and
    // where the resolve discards, as under kMoving pixels.
    const Snapshot* base = t < 0.5f && older_avail ? os : ns;
    fg_blit2(base->fbo, target_fb, 0, 0, x * S, y * S, w * S, h * S);
    // Newer list 1, s_fg_flips 10 and width 320 give (1 + 40) * 1024 + 320 = 42304. The parts stay
    // apart while the list index is below 4 and the width below 1024, and a positive width keeps
    // the key from being 0.
    const uint64_t key = (static_cast<uint64_t>(newer_i) + 4 * s_fg_flips) * 1024 + static_cast<uint64_t>(w);
    if (!newer_map(newer, older, key, w, h, x_offset, vw)) return fail(&saved);
    const uint64_t t0 = rt_now_ns();
    bool use_older = false;
    // Almost at t = 1 the newer frame alone will do. The wide offsets must agree because both
    // pictures are read with the same x_offset. If the older map cannot be made the picture is
    // still finished, only with more holes.
    if (t < 0.999f && older_avail && older.valid && older.wide_off == newer.wide_off)
        use_older = older_map(newer, older, older_i, key, w, h, x_offset, vw);
    float rows[48], rows_older[48];
    view_rows(t, false, rows);
    if (use_older) {
        view_rows(t, true, rows_older);
        ++s_rp_older_frames;
    }
    // Warp: the primary frame first, the other one only into its holes.
    p_glBindFramebuffer(GL_FRAMEBUFFER, target_fb);
    glViewport(x * S, y * S, w * S, h * S);
    // glClear obeys the scissor and the stencil mask, so depth and stencil outside this rectangle
    // are kept.
    glScissor(x * S, y * S, w * S, h * S);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glStencilMask(0x80);  // a bit of its own: the mask plane stays
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_STENCIL_TEST);
    const Grid g{w, h, S, x_offset, &vw};
    warp_uniforms(g);
    const auto newer_grid = [&] { draw_grid(g, s_rp_ztex, s_rp_zw, s_rp_zh, ns->tex, rows); };
    const auto older_grid = [&] { draw_grid(g, s_rp_ztex2, s_rp_zw2, s_rp_zh2, os->tex, rows_older); };
    // At t up to 0.001 with the older map in use, the copied base already is the older picture and
    // needs no warp.
    if (!use_older || t > 0.001f) {
        const bool older_first = use_older && t < 0.5f;
        // The first pass sets bit 0x80 wherever it draws, which tells the second pass what is
        // already filled.
        glStencilFunc(GL_ALWAYS, 0x80, 0x80);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        older_first ? older_grid() : newer_grid();
        if (use_older) {
            glClear(GL_DEPTH_BUFFER_BIT);
            // Draws only into pixels the first pass left open. The bit is not set here, so cells
            // of this pass can still replace each other by depth.
            glStencilFunc(GL_EQUAL, 0, 0x80);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            older_first ? newer_grid() : older_grid();
        }
    }
    // Resolve: pinned pixels from the source picture, moved HUD pixels
    // from the previous one.
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Map and source picture must come from the same frame, or classes would be applied to the
    // wrong pixels.
    const bool from_older = t < 0.5f && use_older;
    p_glUseProgram(s_rp_rprog);
    p_glActiveTexture(GL_TEXTURE2);
    // Without an older picture unit 2 holds the newer one as a filler, and u_has_prev is then 0.
    glBindTexture(GL_TEXTURE_2D, older_avail ? os->tex : ns->tex);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, from_older ? s_rp_ztex2 : s_rp_ztex);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, from_older ? os->tex : ns->tex);
    p_glUniform1i(s_u.r_src, 0);
    p_glUniform1i(s_u.r_z, 1);
    p_glUniform1i(s_u.r_prev, 2);
    // No triangle of the older frame's map gets class kHud, so the previous picture is offered
    // only with the newer map.
    p_glUniform1i(s_u.r_has_prev, !from_older && older_avail && !s_rp_noprev ? 1 : 0);
    p_glUniform2f(s_u.r_zsize, static_cast<float>(from_older ? s_rp_zw2 : s_rp_zw),
                  static_cast<float>(from_older ? s_rp_zh2 : s_rp_zh));
    p_glUniform2f(s_u.r_org, static_cast<float>(x * S), static_cast<float>(y * S));
    p_glUniform2f(s_u.r_srcorg, 0, 0);
    p_glUniform1f(s_u.r_S, static_cast<float>(S));
    p_glUniform1i(s_u.r_dbg, s_rp_dbg);
    // Viewport and scissor still cover just the target rectangle, so the oversized triangle stays
    // inside it. gl_FragCoord counts from the surface's corner, which is why u_org is taken off in
    // the shader.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    s_rp_t_w = ms_since(t0);
    gl_restore(saved);
    ++s_rp_frames;
    return 1;
}

// Estimates how much of the picture the warp cannot place: the area of flat, untracked triangles
// against the largest fitted view. One right triangle of 80 x 60 is 2400 pixels, and 2400 / 76800
// = 0.031 is above the default of fg_max_unplaced. Overlapping triangles count twice, so the
// result can exceed 1. Without a fitted view it is 0.
double fg_unplaced_share(const FgList* newer, const FgCamFit* fit) {
    float largest = 0;
    for (uint32_t v = 0; v < fit->view_count && v < 4; ++v)
        if (fit->views[v].ok) largest = std::max(largest, area_size(fit->views[v].area));
    if (!(largest > 0)) return 0;
    bool tracked = false;
    double sum = 0;
    for (uint32_t c = 0; c < newer->count; ++c) {
        const uint8_t* payload = nullptr;
        if (!is_triangle(opcode(*newer, c, &payload))) continue;
        const int32_t pi = prim_index(*newer, c);
        if (pi < 0) continue;
        const FgPrim& p = newer->prims.p[pi];
        if (has_ids(p)) {
            tracked = true;
            continue;
        }
        // Flat triangles drawn before the first tracked one are not counted, nor are those with
        // projection depths, which the map can place.
        if (!tracked || (p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1)) continue;
        float w = 0, h = 0;
        span(p, &w, &h);
        // Small narrow pieces are left out: 100 x 20 is skipped, 100 x 30 counts.
        if (w <= 160 && h <= 120 && (w < 24 || h < 24)) continue;
        // Half the cross product of two edges; fabs makes the winding irrelevant.
        sum += 0.5 * std::fabs(static_cast<double>(p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) -
                               static_cast<double>(p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0]));
    }
    return sum / largest;
}

double fg_max_unplaced(void) {
    // Read once, at the first call; a later change of the environment has no effect.
    static const double limit = [] {
        const char* v = std::getenv("PSX_FG_MAX_UNPLACED");
        return v && v[0] ? std::strtod(v, nullptr) : 0.02;
    }();
    return limit;
}

// Acts on later program builds only. Programs that already exist keep working until rp_free drops
// them.
void gl_fg_test_rp_break(int broken) {
    s_rp_broken = broken;
}

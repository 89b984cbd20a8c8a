/*
 * Turns per-vertex PGXP depths into depth testing, packed vertex codes and seam widening for the
 * GL renderer. pgxp_tri_depth_mode picks a triangle's mode, depth_before_tri performs any pending
 * clear, and depth_apply_ex and depth_restore_ex bracket the draw call. The seam functions share
 * one set of weights: seam_expand moves the corners and fills it, then seam_attr and seam_sz
 * recompute attributes and depths from it. Settings, clear requests and counters are globals
 * shared with other renderer code, so the setters sync with the render thread before changing
 * them.
 */
#include "runtime/render_gl/gl_pgxp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "platform/plat_file.h"

int32_t s_pgxp_depth = 0, s_pgxp_cpersp = 0, s_pgxp_seam = 0, s_pgxp_render_wanted = 0;
float s_pgxp_depth_threshold = 4096.0f;
// The clear request starts out set, so the first depth-tested triangle clears before it is drawn.
int32_t s_depth_need_clear = 1, s_depth_need_reason = 0, s_depth_used = 0;
float s_depth_last_avg = 0.0f;
uint64_t s_depth_clear_reason[5] = {}, s_depth_clears = 0, s_depth_tris = 0, s_seam_tris = 0;

namespace {
constexpr int32_t kSiteDepthFlat = 4560, kSiteDepthTex = 4561, kSiteDepthPrime = 4572;
constexpr size_t kLogPathMax = 400;

// A negative value means not read yet; pgxp_reload_env puts all three back to that.
float s_near = -1.0f, s_tol = -1.0f, s_fine_px = -1.0f;
bool s_log_read = false;
std::string s_log_path;
FILE* s_log = nullptr;

// A float from the environment; unset, empty or malformed gives fallback.
float env_float(const char* name, float fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // Trailing text makes the whole value malformed: "0.5px" gives fallback, not 0.5. So do "inf",
    // "nan" and numbers too large for a float.
    if (end == text || *end != '\0' || !std::isfinite(v)) return fallback;
    return v;
}

// Has to run after a change to any of these switches, since callers get the cached result.
void update_wanted() {
    s_pgxp_render_wanted = (s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam > 0 || s_bcls_on) ? 1 : 0;
}

float fine_px() {
    // Clamping at zero also keeps the cached value out of the negative "not read" range.
    if (s_fine_px < 0.0f) s_fine_px = std::fmax(env_float("PSX_PGXP_SEAM_PX", 1.0f), 0.0f);
    return s_fine_px;
}

// Sets the bias uniform of the program in use.
void set_zbias(float bias) {
    GLint prog = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    // The bias is stored per program, so the program bound in depth_apply_ex must still be bound
    // in depth_restore_ex; otherwise the first one keeps its bias.
    if (prog) p_glUniform1f(gl_uniform(static_cast<GLuint>(prog), "u_zbias"), bias);
}

void depth_clear_now() {
    // Dropped before the flushes, so a request raised while they run stays pending instead of
    // being wiped afterwards.
    s_depth_need_clear = 0;
    // Triangles still queued came before the clear, so they are drawn against the old depth first.
    if (s_fb_n > 0) {
        batch_site_count(1, kSiteDepthFlat);
        flush_flat_batch_impl();
    }
    if (s_tb_n > 0) {
        batch_site_count(0, kSiteDepthTex);
        flush_tex_batch_impl();
    }
    // The area's right and bottom edges are inclusive, hence the + 1. With x from 0 to 319 the
    // primed span runs from -1024 to 1344.
    gl_flat_depth_prime(float(s_area_x1 - 1024), float(s_area_y1), float(s_area_x2 + 1 + 1024),
                        float(s_area_y2 + 1));
    batch_site_count(1, kSiteDepthPrime);
    // The counter array has five slots; a reason outside 0..4 is counted under 0.
    const int reason = s_depth_need_reason < 0 || s_depth_need_reason > 4 ? 0 : s_depth_need_reason;
    ++s_depth_clear_reason[reason];
    ++s_depth_clears;
    if (FILE* log = pgxp_tri_log()) std::fputs("C\n", log);
}

// The far code: z + 2 with its low three bits replaced by the flags.
uint32_t far_bits(float z, uint32_t flags) {
    // Used only for z above 65535. Just above 65536 a float step is 1/128, so replacing three bits
    // shifts the depth by at most 7/128. Flags must fit in 0..7.
    const float f = z + 2.0f;
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return (b & ~7u) | flags;
}

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}
}  // namespace

float pgxp_depth_near(void) {
    if (s_near < 0.0f) s_near = env_float("PSX_PGXP_DEPTH_NEAR", 1024.0f);
    return s_near;
}

float pgxp_depth_tolerance(void) {
    if (s_tol < 0.0f) s_tol = std::fmin(std::fmax(env_float("PSX_PGXP_DEPTH_TOL", 0.02f), 0.0f), 0.5f);
    return s_tol;
}

void pgxp_reload_env(void) {
    s_near = s_tol = s_fine_px = -1.0f;
    s_log_read = false;
    s_log_path.clear();
    if (s_log) std::fclose(s_log);
    s_log = nullptr;
}

// Switches.
extern "C" int gl_renderer_set_pgxp_depth(int on) {
    gl_renderer_render_thread_sync("set_pgxp_depth");
    depth_request_clear(0);
    s_pgxp_depth = on != 0;
    // Depths from before the switch are disowned: pgxp_tri_depth_mode returns 0 until new ones are
    // marked valid.
    s_pz_valid = 0;
    update_wanted();
    return s_pgxp_render_wanted;
}
extern "C" int gl_renderer_get_pgxp_depth(void) {
    return s_pgxp_depth;
}
extern "C" int gl_renderer_set_pgxp_color_perspective(int on) {
    gl_renderer_render_thread_sync("set_pgxp_color_perspective");
    s_pgxp_cpersp = on != 0;
    update_wanted();
    return s_pgxp_render_wanted;
}
extern "C" int gl_renderer_get_pgxp_color_perspective(void) {
    return s_pgxp_cpersp;
}
extern "C" int gl_renderer_set_pgxp_seam(int mode) {
    gl_renderer_render_thread_sync("set_pgxp_seam");
    s_pgxp_seam = mode < 0 ? 0 : (mode > 2 ? 2 : mode);
    update_wanted();
    return s_pgxp_render_wanted;
}
extern "C" int gl_renderer_get_pgxp_seam(void) {
    return s_pgxp_seam;
}
extern "C" void gl_renderer_set_pgxp_depth_threshold(float threshold) {
    gl_renderer_render_thread_sync("set_pgxp_depth_threshold");
    // Zero or less turns off the depth-jump clear in depth_before_tri.
    s_pgxp_depth_threshold = threshold;
}
extern "C" int gl_renderer_pgxp_render_wanted(void) {
    update_wanted();  // the bloom-source switch is set elsewhere
    return s_pgxp_render_wanted;
}
extern "C" int32_t gl_renderer_get_texture_window_batching(void) {
    return s_twin_batching;
}

extern "C" void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]) {
    gl_renderer_render_thread_sync("pgxp_depth_clear_reasons");
    if (out) std::memcpy(out, s_depth_clear_reason, sizeof(s_depth_clear_reason));
}
extern "C" void gl_renderer_pgxp_render_stats(uint64_t* tested, uint64_t* clears, uint64_t* seams) {
    gl_renderer_render_thread_sync("pgxp_render_stats");
    if (tested) *tested = s_depth_tris;
    if (clears) *clears = s_depth_clears;
    if (seams) *seams = s_seam_tris;
}

// Depth step.
int pgxp_tri_depth_mode(int semi) {
    // Only opaque triangles (negative semi) with valid positions and depths qualify.
    if (!s_pgxp_depth || semi >= 0 || !s_pc_valid || !s_pz_valid) return 0;
    // One close corner rules out the whole triangle: with the default limit of 1024, depths 900,
    // 3000 and 3000 give 0.
    const float nearest = std::fmin(s_pz[0], std::fmin(s_pz[1], s_pz[2]));
    return nearest >= pgxp_depth_near() ? 1 : 0;
}

void depth_request_clear(int reason) {
    // Reason 3, the depth jump, also passes without earlier depth use. A later request replaces
    // the reason of a pending one, so only the last is counted.
    if (reason != 0 && reason != 3 && !s_depth_used) return;
    s_depth_need_clear = 1;
    s_depth_need_reason = reason;
}

void depth_before_tri(void) {
    const float avg = (s_pz[0] + s_pz[1] + s_pz[2]) * 0.33333334f;
    // Compares with the previous tested triangle and reacts only to a jump away from the viewer.
    // At threshold 4096, averages of 2000 then 6096 clear; 6096 then 2000 do not.
    if (s_depth_used && s_pgxp_depth_threshold > 0.0f && avg - s_depth_last_avg >= s_pgxp_depth_threshold) {
        s_depth_need_clear = 1;
        s_depth_need_reason = 3;
    }
    s_depth_last_avg = avg;
    if (s_depth_need_clear) depth_clear_now();
    ++s_depth_tris;
    s_depth_used = 1;
}

void depth_apply_ex(int mode) {
    if (mode == 0) return;
    glEnable(GL_DEPTH_TEST);
    // Mode 2 writes depth only: every fragment passes and no colour is touched.
    if (mode == 2) {
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        return;
    }
    // Mode 1 tests without writing, because the biased depth must not be stored; depth_restore_ex
    // writes the real one.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    set_zbias(pgxp_depth_tolerance());
}

void depth_restore_ex(int mode, int textured, int count) {
    if (mode != 1) {
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
        if (mode == 2) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    // The colour pass was biased towards the viewer so a triangle never
    // hides behind its own depth; the depth written is the unbiased one.
    set_zbias(0.0f);
    if (textured) p_glUniform1i(gl_uniform(s_tex_prog, "u_semipass"), 0);
    const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST), blend = glIsEnabled(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    // Draws the same vertices again for depth alone, so the caller's vertex setup must still be
    // bound. The comparison is still GL_LEQUAL from depth_apply_ex.
    gl_draw_arrays(GL_TRIANGLES, 0, count);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (blend) glEnable(GL_BLEND);
    // Depth writes are left enabled, since glClear skips the depth buffer while the mask is off.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

float depth_code_textured(float z, int cp) {
    // The sign and size separate the cases: 1.0 is no depth, negative is up to 65535, large
    // positive is beyond. Depth 1000.7 with cp gives -(1000 + 65536) = -66536.
    if (z <= 0.0f) return 1.0f;
    if (z <= 65535.0f) return -(std::floor(z) + (cp ? 65536.0f : 0.0f));
    return from_bits(far_bits(z, cp ? 2u : 0u));
}

float depth_code_flat(float z, int cp, int mask, int dither) {
    const float m = mask ? 1.0f : 0.0f;
    if (z <= 0.0f) return m + (dither ? 262144.0f : 0.0f);
    if (z <= 65535.0f) {
        // The minimum of 1 keeps codes 0 and 131072 free; doubled, they are the two no-depth
        // values, 0 and 262144. Depth 1000.7 with cp and mask gives 1 + 2 * 66536 = 133073. The
        // largest result, 524287, is still exact in a float.
        const float code = std::fmax(std::floor(z), 1.0f) + (cp ? 65536.0f : 0.0f) + (dither ? 131072.0f : 0.0f);
        return m + 2.0f * code;
    }
    return -from_bits(far_bits(z, (mask ? 1u : 0u) | (cp ? 2u : 0u) | (dither ? 4u : 0u)));
}

// Seams.
float pgxp_seam_width(void) {
    if (s_out_scale <= 1) return 0.0f;
    // Converts output pixels to native units: one pixel at scale 4 is 0.25.
    if (s_pgxp_seam == 1) return fine_px() / float(s_out_scale);
    if (s_pgxp_seam == 2) return 0.5f;
    return 0.0f;
}

int seam_expand(float xs[3], float ys[3], float width, float weights[9]) {
    // Written as a negation so that NaN is refused too. Each return of 0 comes before the first
    // write, leaving corners and weights untouched.
    if (!(width > 0.0f)) return 0;
    const double x0 = xs[0], y0 = ys[0];
    const double e = (double(xs[1]) - x0) * (double(ys[2]) - y0) - (double(xs[2]) - x0) * (double(ys[1]) - y0);
    if (std::fabs(e) < 0.0001) return 0;
    // The winding sign makes the edge normals point outwards for either vertex order.
    const double s = e > 0 ? 1.0 : -1.0;
    double nx[3], ny[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const double dx = double(xs[j]) - xs[i], dy = double(ys[j]) - ys[i];
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len < 0.00001) return 0;
        nx[i] = s * dy / len;
        ny[i] = -s * dx / len;
    }
    double px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 2) % 3, b = i;  // the edges ending and starting here
        double mx = nx[a] + nx[b], my = ny[a] + ny[b];
        // Dividing the summed normals by 1 + their dot product moves both edges out by exactly
        // width. At a right angle the corner shifts by width along each normal.
        const double d = 1.0 + nx[a] * nx[b] + ny[a] * ny[b];
        if (d >= 0.25) {
            mx /= d;
            my /= d;
        } else {
            // At a sharp corner that point would run far out, so the shift is capped at twice
            // width.
            const double len = std::sqrt(mx * mx + my * my);
            if (len > 0.000001) {
                mx *= 2.0 / len;
                my *= 2.0 / len;
            } else {
                mx = my = 0.0;
            }
        }
        px[i] = xs[i] + width * mx;
        py[i] = ys[i] + width * my;
    }
    for (int i = 0; i < 3; ++i) {
        // Weights refer to the original corners, so xs and ys are overwritten only afterwards. For
        // (0,0), (1,0), (0,1) and width 0.5, the first corner moves to (-0.5,-0.5) with weights 2,
        // -0.5, -0.5.
        const double w1 = ((px[i] - x0) * (double(ys[2]) - y0) - (double(xs[2]) - x0) * (py[i] - y0)) / e;
        const double w2 = ((double(xs[1]) - x0) * (py[i] - y0) - (px[i] - x0) * (double(ys[1]) - y0)) / e;
        weights[i * 3] = float(1.0 - w1 - w2);
        weights[i * 3 + 1] = float(w1);
        weights[i * 3 + 2] = float(w2);
    }
    for (int i = 0; i < 3; ++i) {
        xs[i] = float(px[i]);
        ys[i] = float(py[i]);
    }
    ++s_seam_tris;
    return 1;
}

void seam_attr(const float weights[9], float* attrs, int stride, int count, const float* q) {
    // Attributes are rewritten in place, so the originals are copied first; at most eight per
    // vertex are handled.
    float orig[3][8];
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < count && k < 8; ++k) orig[v][k] = attrs[v * stride + k];
    for (int v = 0; v < 3; ++v) {
        const float* w = weights + v * 3;
        for (int k = 0; k < count && k < 8; ++k) {
            double lin = 0.0, num = 0.0, den = 0.0;
            for (int j = 0; j < 3; ++j) {
                lin += double(w[j]) * orig[j][k];
                if (q) {
                    num += double(w[j]) * q[j] * orig[j][k];
                    den += double(w[j]) * q[j];
                }
            }
            // Outside the triangle weights can be negative and push the divisor to zero or below;
            // the linear result is used then.
            attrs[v * stride + k] = float(q && den > 1e-12 ? num / den : lin);
        }
    }
}

void seam_sz(const float weights[9], float zs[3]) {
    const float orig[3] = {zs[0], zs[1], zs[2]};
    // A triangle wholly within 65535 is capped there, so widening cannot push a corner into the
    // far depth code.
    const float far = std::fmax(orig[0], std::fmax(orig[1], orig[2])) > 65535.0f ? 2147483648.0f : 65535.0f;
    for (int v = 0; v < 3; ++v) {
        double sum = 0.0;
        // Reciprocal depth, not depth, is linear on screen. The input depths are divisors and must
        // not be zero.
        for (int j = 0; j < 3; ++j) sum += double(weights[v * 3 + j]) / orig[j];
        const float z = sum > 1e-9 ? float(1.0 / sum) : orig[v];
        zs[v] = std::fmin(std::fmax(z, 1.0f), far);
    }
}

// Triangle log. The path is the user's own environment switch; it is opened
// for appending without following a link and never creates folders.
FILE* pgxp_tri_log(void) {
    if (!s_log_read) {
        s_log_read = true;
        const char* path = std::getenv("PSX_PGXP_TRI_LOG");
        if (path && *path && std::strlen(path) <= kLogPathMax) s_log_path = path;
    }
    if (s_log_path.empty()) return nullptr;
    struct stat st;
    // Checked on every call, so creating or removing the marker starts or stops logging while
    // running; removal also closes the file.
    if (::stat((s_log_path + ".on").c_str(), &st) != 0) {
        if (s_log) std::fclose(s_log);
        s_log = nullptr;
        return nullptr;
    }
    if (!s_log) {
        const int fd = plat_open_regular(s_log_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644);
        if (fd < 0) return nullptr;
        s_log = ::fdopen(fd, "a");
        // A failed fdopen does not take over the descriptor, so it is closed here.
        if (!s_log) ::close(fd);
    }
    return s_log;
}

void pgxp_log_triangle(char kind, int depth_mode, int semi, const float xs[3], const float ys[3]) {
    FILE* log = pgxp_tri_log();
    if (!log) return;
    std::fprintf(log, "%c %d %d %d", kind, depth_mode, semi, s_pz_valid);
    for (int i = 0; i < 3; ++i)
        std::fprintf(log, " %.3f %.3f %.1f", double(xs[i]), double(ys[i]), s_pz_valid ? double(s_pz[i]) : 0.0);
    std::fprintf(log, " area %d %d %d %d\n", s_area_x1, s_area_y1, s_area_x2, s_area_y2);
    // Flushed per triangle so the log can be followed live and keeps its last lines after a crash.
    std::fflush(log);
}

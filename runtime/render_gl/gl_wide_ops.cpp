// The native-wide operations of `GL_BACKEND`: configure, view, target,
// clears, feedback between surfaces and the read-backs for presentation and
// screenshots.
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/gpu/gpu_wide_rules.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"

namespace glw {
// Carries out the backend's requests on the wide surfaces: sizing them, choosing view and target,
// clearing, copying one into another and reading them back. Waiting batches are flushed before the
// state they depend on changes, because offsets, scissor and target are looked up when a batch is
// drawn. Read-backs also bring pending uploads in and fill the centre before they fetch pixels.
// The surfaces and their stale rectangles live in namespace glw and are shared with the drawing
// side.
uint64_t s_cw_wide_cfgs = 0, s_cw_wide_sets = 0, s_cw_wide_clears = 0;
double s_cw_wide_ms = 0.0;
}  // namespace glw

using namespace glw;

namespace {
// Flush sites of the wide operations in the batch-site tables.
enum : int32_t {
    // The sites number upwards from 50 by position, so a new entry in the middle would renumber
    // those after it.
    kSiteConfigure = 50,
    kSiteView,
    kSiteTarget,
    kSiteDisable,
    kSiteClear,
    kSiteMargins,
    kSiteFeedback,
    kSiteDump,
    kSiteDisplay,
};

GLuint s_fb_prog = 0;
GLint s_fb_uRect = -1, s_fb_uSize = -1, s_fb_uSrc = -1, s_fb_uDstScale = -1, s_fb_uSrcDelta = -1,
      s_fb_uMod = -1, s_fb_uRaw = -1, s_fb_uAccurate = -1;

// The corners come from gl_VertexID, so no vertex buffer is needed: 0 to 3 give (0,0), (1,0),
// (0,1) and (1,1), the order of a triangle strip.
const char* const kFeedbackVs =
    "#version 330 core\n"
    "uniform vec4 u_rect; uniform vec2 u_size;\n"
    "void main() {\n"
    "  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
    "  vec2 p = mix(u_rect.xy, u_rect.zw, corner);\n"
    "  gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Colours go through five bits on every pass, so feedback of a surface
// into another does not drift brighter.
const char* const kFeedbackFs =
    "#version 330 core\n"
    "uniform sampler2D u_src; uniform float u_dst_scale; uniform vec2 u_src_delta;\n"
    "uniform vec3 u_mod; uniform int u_raw; uniform int u_accurate;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;\n"
    "  float k = float(textureSize(u_src, 0).y) / 512.0;\n"
    "  vec4 t = texelFetch(u_src, ivec2(floor(n * k)), 0);\n"
    "  if (t.a < 0.5 && t.rgb == vec3(0.0)) discard;\n"
    "  vec3 q = floor(floor(t.rgb * 255.0 + 0.5) / 8.0);\n"
    "  vec3 c = u_accurate != 0 ? q * 8.0 / 255.0 : q / 31.0;\n"
    "  if (u_raw == 0) c = clamp(c * u_mod / 255.0 * 2.0, 0.0, 1.0);\n"
    "  frag = vec4(c, 1.0);\n"
    "}\n";

uint64_t s_perf_freq = 0;

uint64_t perf_now() {
    return SDL_GetPerformanceCounter();
}

void add_elapsed(uint64_t start) {
    if (s_perf_freq == 0) s_perf_freq = SDL_GetPerformanceFrequency();
    // Keeps the division below defined if the frequency reads as 0. At 10,000,000 ticks a second,
    // 25,000 ticks add 2.5 ms.
    if (s_perf_freq == 0) s_perf_freq = 1;
    s_cw_wide_ms += static_cast<double>(perf_now() - start) * 1000.0 / static_cast<double>(s_perf_freq);
}

int out_scale() {
    return std::max(1, s_out_scale);
}

void flush_flat(int32_t site) {
    // An empty batch is not counted, so the site table shows flushes that had something to draw.
    if (s_fb_n <= 0) return;
    batch_site_count(1, site);
    flush_flat_batch_impl();
}

void flush_tex(int32_t site) {
    if (s_tb_n <= 0) return;
    batch_site_count(0, site);
    flush_tex_batch_impl();
}

void flush_both(int32_t site) {
    flush_flat(site);
    flush_tex(site);
}

// Guest colour to clear values: 5-bit channels as the blending mode expands
// them, alpha and stencil from the mask bit.
void clear_colour(uint16_t colour) {
    // A full channel of 31 becomes 31 / 31.875 = 248/255 with accurate blending and 1.0 without,
    // the same two expansions the feedback shader uses. Colour 0x801F clears to full red with
    // alpha and stencil 1.
    const float div = s_accurate_blend ? 255.0f / 8.0f : 31.0f;
    const float a = (colour & 0x8000) ? 1.0f : 0.0f;
    glClearColor(static_cast<float>(colour & 31) / div, static_cast<float>((colour >> 5) & 31) / div,
                 static_cast<float>((colour >> 10) & 31) / div, a);
    glStencilMask(255);
    glClearStencil((colour & 0x8000) ? 1 : 0);
}

void bind_surface(GLuint fbo) {
    const int S = out_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, g_wide_w * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
}

// Takes output pixels. Colour and stencil are cleared together, so the mask bit in alpha and in
// the stencil agree and nothing has to be marked stale.
void clear_box(int x, int y, int w, int h) {
    glScissor(x, y, w, h);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

bool build_feedback_program() {
    // Built on first use; a failed build leaves the name at 0, and the next request tries again.
    if (s_fb_prog) return true;
    s_fb_prog = build_program_ex(kFeedbackVs, kFeedbackFs, 0);
    if (!s_fb_prog) return false;
    s_fb_uRect = gl_uniform(s_fb_prog, "u_rect");
    s_fb_uSize = gl_uniform(s_fb_prog, "u_size");
    s_fb_uSrc = gl_uniform(s_fb_prog, "u_src");
    s_fb_uDstScale = gl_uniform(s_fb_prog, "u_dst_scale");
    s_fb_uSrcDelta = gl_uniform(s_fb_prog, "u_src_delta");
    s_fb_uMod = gl_uniform(s_fb_prog, "u_mod");
    s_fb_uRaw = gl_uniform(s_fb_prog, "u_raw");
    s_fb_uAccurate = gl_uniform(s_fb_prog, "u_accurate");
    return true;
}

// Flushes for a read-back and fills the centre; the slot's framebuffer, or
// 0 when there is nothing to read.
GLuint readback_begin(int base, bool flat, int32_t site) {
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0) return 0;
    // A lookup alone: a base that has no surface yet yields 0 here and does not get one made.
    const int slot = wide_slot_of_base(base);
    if (slot < 0) return 0;
    if (flat) flush_flat(site);
    flush_tex(site);
    hiw_drain();
    if (s_up_nrects > 0) flush_cpu_upload();
    const GLuint fb = s_wide_fbo[slot];
    // Copied after the flushes and uploads so that the centre holds what they just wrote. With the
    // fast path off this does nothing, as the centre was drawn directly.
    wide_blit_center(fb, base);
    glFinish();
    return fb;
}

// Reads rows [top, top + count) of a surface, full width, as BGRA words.
void read_rows(GLuint fb, int top, int count, uint32_t* out) {
    const int W = g_wide_w * out_scale();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    // Pixels are four bytes wide, so rows follow each other without padding and out must hold
    // width times count words.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, top, W, count, GL_BGRA, GL_UNSIGNED_BYTE, out);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}
}  // namespace

void gl_wide_reset(void) {
    wide_free_all();
    g_wide_w = g_wide_off = 0;
    view_enabled = view_shift = view_pad_left = view_pad_right = 0;
}

void gl_wide_context_lost(void) {
    gl_wide_reset();
    if (s_fb_prog && p_glDeleteProgram) p_glDeleteProgram(s_fb_prog);
    // A zero name makes build_feedback_program build again in the next context.
    s_fb_prog = 0;
    wide_forget_programs();
}

extern "C" {

void glb_wide_configure(int width, int offset) {
    if (!s_raster_ok) return;
    const uint64_t t0 = perf_now();
    ++s_cw_wide_cfgs;
    if (gl_flat_mode() == 1) flush_flat(kSiteConfigure);
    flush_tex(kSiteConfigure);
    hiw_drain();
    // Waiting batches have already gone out at the old size by now. When the change calls for a
    // drop, the surfaces are remade on demand by wide_fbo_for, and the size refusal may be printed
    // once more for the new width.
    if (widerules::wide_configure_change(g_wide_w, g_wide_off, width, offset) == widerules::WideChange::kDrop) {
        wide_free_all();
        s_wide_refused_logged = 0;
    }
    g_wide_w = width < 1 ? 0 : width;
    g_wide_off = width < 1 ? 0 : offset;
    add_elapsed(t0);
}

int glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    const widerules::WideView v = widerules::wide_view(enabled, shift, pad_left, pad_right);
    // The comparison uses the values after the rules were applied, so a request that changes
    // nothing costs no flush.
    if (v == widerules::WideView{view_enabled, view_shift, view_pad_left, view_pad_right}) return 1;
    flush_both(kSiteView);
    view_enabled = v.enabled;
    view_shift = v.shift;
    view_pad_left = v.pad_left;
    view_pad_right = v.pad_right;
    return 1;
}

int glb_wide_set_target(int base) {
    if (!s_raster_ok) {
        g_wide_cur = 0;
        return 0;
    }
    const uint64_t t0 = perf_now();
    ++s_cw_wide_sets;
    // Must come before the switch, or batches collected for the old target would be drawn into the
    // new one.
    flush_both(kSiteTarget);
    g_wide_cur = wide_fbo_for(base);
    // The base is stored even when no surface could be had; mirroring and the edge query test
    // g_wide_cur first.
    g_wide_cur_base = base;
    add_elapsed(t0);
    return g_wide_cur ? 1 : 0;
}

void glb_wide_disable_target(void) {
    flush_both(kSiteDisable);
    g_wide_cur = 0;
}

int glb_wide_clear(int base, int y, int h, uint16_t colour) {
    if (!s_raster_ok || s_ws_ablate == 1) return 0;
    const uint64_t t0 = perf_now();
    ++s_cw_wide_clears;
    flush_tex(kSiteClear);
    hiw_drain();
    // A clear can be the first use of a base and then creates its surface. The result tells
    // whether the surface exists, so it is 1 even when the rows leave nothing to clear.
    const GLuint fb = wide_fbo_for(base);
    int top = 0, end = 0;
    if (fb && widerules::wide_clear_rows(y, h, out_scale(), &top, &end)) {
        bind_surface(fb);
        clear_colour(colour);
        clear_box(0, top, g_wide_w * out_scale(), end - top);
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    add_elapsed(t0);
    return fb ? 1 : 0;
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    if (!s_raster_ok || s_ws_ablate == 1 || g_wide_off <= 0) return;
    const uint64_t t0 = perf_now();
    ++s_cw_wide_clears;
    flush_both(kSiteMargins);
    hiw_drain();
    const GLuint fb = wide_fbo_for(base);
    int top = 0, end = 0, rects[2][4];
    widerules::wide_clear_rows(y, h, out_scale(), &top, &end);
    // The count is at most the two boxes rects has room for, one for each margin; -1 stands for no
    // surface and skips the GL work.
    const int n = fb ? widerules::wide_margin_rects(g_wide_off, g_wide_w, out_scale(), top, end, sides, rects) : -1;
    if (n >= 0) {
        bind_surface(fb);
        clear_colour(colour);
        for (int i = 0; i < n; ++i) clear_box(rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    add_elapsed(t0);
}

void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                            int b, int raw, int semi) {
    if (!s_raster_ok || !g_wide_cur || w <= 0 || h <= 0 || g_wide_w <= 0) return;
    flush_both(kSiteFeedback);
    hiw_drain();
    const int src = wide_slot_of_base(src_base);
    // GL leaves sampling a texture undefined while it is being drawn into, so a surface is not fed
    // back into itself.
    if (src < 0 || s_wide_fbo[src] == g_wide_cur) return;
    if (!build_feedback_program()) return;
    const int S = out_scale();
    // Each side is placed relative to its own base. VRAM x 0 on base 0 and x 320 on base 320 both
    // land on wide column 53 when the offset is 53 and the shift 0.
    const int dx = dst_x + g_wide_off + view_shift - g_wide_cur_base;
    const int sx = src_x + g_wide_off + view_shift - src_base;
    bind_surface(g_wide_cur);
    wide_band_scissor_x(view_pad_left, g_wide_w - view_pad_left - view_pad_right);
    glDisable(GL_STENCIL_TEST);
    p_glUseProgram(s_fb_prog);
    // A core profile refuses to draw without a bound vertex array, even when no attributes are
    // read.
    p_glBindVertexArray(s_empty_vao);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_wide_tex[src]);
    p_glUniform1i(s_fb_uSrc, 0);
    p_glUniform4f(s_fb_uRect, float(dx), float(dst_y), float(dx + w), float(dst_y + h));
    p_glUniform2f(s_fb_uSize, float(g_wide_w), 512.0f);
    p_glUniform1f(s_fb_uDstScale, float(S));
    // Leads from a target pixel to its source pixel. At scale 2 with dx 60 and sx 100, fragment
    // 120.5 is native 60.25, plus 40 is 100.25, which is texel 200 of a source at the same scale.
    p_glUniform2f(s_fb_uSrcDelta, float(sx - dx), float(src_y - dst_y));
    p_glUniform3f(s_fb_uMod, float(r), float(g), float(b));
    p_glUniform1i(s_fb_uRaw, raw);
    p_glUniform1i(s_fb_uAccurate, s_accurate_blend);
    if (semi < 0)
        glDisable(GL_BLEND);
    else
        apply_psx_blend(semi);
    // Source texels that are black with alpha below 0.5 are discarded by the shader, so the target
    // keeps its own pixels there.
    gl_draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_clean_state();
    // The shader writes alpha 1, but with the stencil test off the stencil is not updated, so the
    // rectangle is marked stale. wst_add clips it to the surface.
    wst_add(wide_slot_of_fbo(g_wide_cur), dx, dst_y, dx + w, dst_y + h);
}

int glb_wide_dump_full(uint32_t* dst, int max_pixels, int* width, int* height, int base) {
    const GLuint fb = readback_begin(base, false, kSiteDump);
    if (!fb) return 0;
    const int64_t W = int64_t{g_wide_w} * out_scale();
    int64_t H = 512 * int64_t{out_scale()};
    // A positive limit cuts whole rows: a surface 852 wide with room for 100000 pixels gives 117
    // rows. Less than one row fails with 0; zero or a negative limit means no cut.
    if (max_pixels > 0 && max_pixels < W * H) H = max_pixels / W;
    if (H <= 0) return 0;
    uint32_t* tmp = new (std::nothrow) uint32_t[static_cast<size_t>(W * H)];
    if (!tmp) return 0;
    read_rows(fb, 0, static_cast<int>(H), tmp);
    if (dst) std::memcpy(dst, tmp, static_cast<size_t>(W * H) * 4);
    delete[] tmp;
    if (width) *width = static_cast<int>(W);
    if (height) *height = static_cast<int>(H);
    return static_cast<int>(W * H);
}

int glb_render_wide_display(uint32_t* dst, int stride, int base, int y, int h) {
    const GLuint fb = readback_begin(base, true, kSiteDisplay);
    if (!fb) return 0;
    const int64_t W = int64_t{g_wide_w} * out_scale();
    int top = 0, count = 0;
    if (!widerules::wide_read_rows(y, h, out_scale(), &top, &count)) return 0;
    uint32_t* tmp = new (std::nothrow) uint32_t[static_cast<size_t>(W * count)];
    if (!tmp) return 0;
    read_rows(fb, static_cast<int>(top), static_cast<int>(count), tmp);
    for (int64_t i = 0; i < count; ++i) {
        // stride counts bytes, not pixels, so the row address is formed on a byte pointer.
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + i * stride);
        // The surface's alpha holds the mask bit, so it is replaced by full opacity for display.
        for (int64_t x = 0; x < W; ++x) row[x] = tmp[i * W + x] | 0xFF000000u;
    }
    delete[] tmp;
    return static_cast<int>(W * count);
}
}

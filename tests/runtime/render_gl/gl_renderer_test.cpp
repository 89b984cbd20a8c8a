// The OpenGL renderer's pure helpers (scale choice, environment values,
// batching policy, line geometry, texel bounds) and its behaviour on a live
// llvmpipe context: start-up, setters, batching, blending and mask stencils,
// coherence between the three VRAM copies, and the 24-bit band.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_bench_scene.h"
#include "fakes/gpu/gpu_fakes.h"
#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_scale.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"

// These two counters are read by the tests below: the first as a difference around a pair of
// calls, the second as an absolute value just after 24-bit output ends.
extern "C" int gl_renderer_stencil_rebuilds(void);
extern "C" int gl_renderer_depth24_forced_presents(void);

namespace {

// Triangles the benchmark frame draws: 3,000 Gouraud-textured triangles and
// 783 sprites of two triangles each.
constexpr double kSceneTrianglesDrawn = 3000 + 2 * 783;

// The 64-bit type matters: 2048 * kMiB is 2^31, one more than a signed 32-bit integer can hold.
constexpr uint64_t kMiB = 1ull << 20;

// ---- Pure helpers -------------------------------------------------------

TEST(GlScaleTest, ChoosesScaleFromLimitBudgetAndCeiling) {
    // Reason is a bit set: 1 for the texture limit, 2 for the memory budget, 4 for the ceiling of
    // 32. A surface is 1024 times the scale wide, so a limit of 4096 gives 4. A limit of 22528 is
    // exactly 22 * 1024 and the budget also stops at 22, so that row reports both bits, 3. A zero
    // limit or budget means no limit, and requests below 1 become 1 without a reason.
    struct Case {
        int32_t request, max_dim;
        uint64_t budget;
        int32_t scale, reason;
        const char* words;
    } cases[] = {
        {40, 0, 0, 32, 4, "ceiling "},
        {8, 4096, 2048 * kMiB, 4, 1, "texture limit "},
        {32, 32768, 2048 * kMiB, 22, 2, "memory budget "},
        {32, 22528, 2048 * kMiB, 22, 3, "texture limit memory budget "},
        {32, 40000, 0, 32, 0, ""},
        {0, 0, 0, 1, 0, ""},
        {-3, 1024, 4 * kMiB, 1, 0, ""},
        {3, 2048, 4 * kMiB, 1, 3, "texture limit memory budget "},
    };
    for (const Case& c : cases) {
        const GlScaleChoice got = gl_choose_scale(c.request, c.max_dim, c.budget);
        char words[64];
        // The words are compared with their trailing space, since each reason brings its own
        // separator and no reason at all gives an empty string.
        gl_clamp_reason_words(got.clamp_reason, words, sizeof(words));
        EXPECT_EQ(got.scale, c.scale) << c.request;
        EXPECT_EQ(got.clamp_reason, c.reason) << c.request;
        EXPECT_STREQ(words, c.words) << c.request;
    }
}

TEST(GlScaleTest, DecidesTheHighResolutionWindow) {
    // Left on, both lowered requests would keep VRAM at 1x and window the
    // displayed area instead; off, never; forced, even when the scale fits.
    const GlWindowChoice tex = gl_choose_window(8, 4, 4096, 2048 * kMiB, 0);
    // The arguments are the requested scale, the scale that was granted, the texture limit, the
    // budget and the mode. The mode is -1 for off, 0 for automatic and 1 for forced.
    EXPECT_EQ(tex.enter, 1);
    EXPECT_EQ(tex.window_scale, 8);
    // The window takes the requested scale of 32, not the 22 that the whole of VRAM was cut to.
    EXPECT_EQ(gl_choose_window(32, 22, 22528, 2048 * kMiB, 0).window_scale, 32);
    EXPECT_EQ(gl_choose_window(8, 4, 4096, 2048 * kMiB, -1).enter, 0);
    EXPECT_EQ(gl_choose_window(2, 2, 0, 2048 * kMiB, 1).enter, 1);
    EXPECT_EQ(gl_choose_window(2, 2, 0, 2048 * kMiB, 0).enter, 0);
    // A request cut only by the ceiling of 32 does not count as lowered, so automatic mode stays
    // out of the window.
    EXPECT_EQ(gl_choose_window(40, 32, 0, 0, 0).enter, 0);
    // At a request of 1x there is nothing to gain, so even forced mode does not enter.
    EXPECT_EQ(gl_choose_window(1, 1, 0, 0, 1).enter, 0);
}

TEST(GlScaleTest, ParsesEnvironmentValues) {
    // Missing, empty or malformed text gives the default of 2048 MiB. A plain 0 is a valid value
    // and means no budget, as in the scale cases above.
    EXPECT_EQ(gl_parse_budget_mb(nullptr), 2048 * kMiB);
    EXPECT_EQ(gl_parse_budget_mb(""), 2048 * kMiB);
    EXPECT_EQ(gl_parse_budget_mb("12ab"), 2048 * kMiB);
    EXPECT_EQ(gl_parse_budget_mb("0"), 0u);
    EXPECT_EQ(gl_parse_budget_mb("512"), 512 * kMiB);
    // A number that is too large is treated like malformed text and gives the default, not a
    // clamped maximum.
    EXPECT_EQ(gl_parse_budget_mb("99999999999"), 2048 * kMiB);
    // 16777217 is 2^24 + 1, which a float cannot hold, so this value shows that the number is kept
    // exactly and multiplied in 64 bits.
    EXPECT_EQ(gl_parse_budget_mb("16777217"), 16777217ull * kMiB);
    // The variable can lower the driver's limit but not raise it: 4096 replaces 8192, while 16384
    // is ignored. A driver limit of 0 stands for no limit, so there the variable's value is taken
    // as it is.
    EXPECT_EQ(gl_apply_max_dim_env(8192, "4096"), 4096);
    EXPECT_EQ(gl_apply_max_dim_env(8192, "16384"), 8192);
    EXPECT_EQ(gl_apply_max_dim_env(0, "4096"), 4096);
    EXPECT_EQ(gl_apply_max_dim_env(8192, "-5"), 8192);
    EXPECT_EQ(gl_apply_max_dim_env(8192, "12x"), 8192);
    // The results are the modes gl_choose_window takes. Text other than 0 or 1 falls back to
    // automatic.
    EXPECT_EQ(gl_parse_hires_window("0"), -1);
    EXPECT_EQ(gl_parse_hires_window("1"), 1);
    EXPECT_EQ(gl_parse_hires_window("yes"), 0);
    EXPECT_EQ(gl_parse_hires_window(nullptr), 0);
}

TEST(GlBatchPolicyTest, ClassifiesBlendClasses) {
    // A blend of -1 is an opaque primitive, which the two policies class differently: 4 under HLE,
    // -1 under LLE. HLE asks for a break on blend mode 2 or when the mask check is on. In the LLE
    // rows blend 1 breaks with bank 0 but not with bank 1.
    struct Case {
        bool hle;
        int blend, check, bank, cls, must_break;
    } cases[] = {
        {false, -1, 0, 0, -1, 0}, {true, -1, 0, 0, 4, 0}, {true, 2, 0, 0, 2, 1},
        {false, 1, 0, 1, 4, 0},   {false, 1, 0, 0, 4, 1}, {true, 0, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const GlBatchClass got = c.hle ? gl_batch_policy_hle(c.blend, c.check, c.bank)
                                       : gl_batch_policy_lle(c.blend, c.check, c.bank);
        EXPECT_EQ(got.cls, c.cls) << c.hle << " " << c.blend << " " << c.check << " " << c.bank;
        EXPECT_EQ(got.must_break, c.must_break) << c.hle << " " << c.blend << " " << c.check << " " << c.bank;
    }
    // This is the same policy name that the start-up log prints, so a change of default shows up
    // in both tests.
    EXPECT_STREQ(gl_batch_policy_name(), "HLE");
}

// Gives the bounding box of the two triangles that make up a line's quad. The box starts inverted,
// so the first vertex replaces all four bounds.
void quad_extent(const GlFlatVertex q[6], float* x0, float* y0, float* x1, float* y1) {
    *x0 = *y0 = 1e9f;
    *x1 = *y1 = -1e9f;
    for (int i = 0; i < 6; ++i) {
        *x0 = std::fmin(*x0, q[i].x);
        *y0 = std::fmin(*y0, q[i].y);
        *x1 = std::fmax(*x1, q[i].x);
        *y1 = std::fmax(*y1, q[i].y);
    }
}

TEST(GlLineTest, LineToQuadCoversThePixels) {
    // Both end points belong to the line, so the box reaches one past the larger coordinate: from
    // x 0 to x 3 four pixels are covered and the right edge is 4. The upward line checks that
    // swapped end points give the same kind of box.
    struct Case {
        int x0, y0, x1, y1;
        float ex0, ey0, ex1, ey1;
    } cases[] = {
        {0, 0, 3, 0, 0, 0, 4, 1},  // horizontal: x 0..4, y 0..1
        {5, 2, 5, 0, 5, 0, 6, 3},  // vertical upward
        {7, 7, 7, 7, 7, 7, 8, 8},  // a point is a one-pixel square
    };
    for (const Case& c : cases) {
        // The first end is pure red and the second pure green, so the colour of a quad corner
        // tells which end point it was made from.
        const GlFlatVertex line[2] = {{float(c.x0), float(c.y0), 1, 0, 0, 0}, {float(c.x1), float(c.y1), 0, 1, 0, 0}};
        GlFlatVertex q[6];
        line_to_quad(line, q);
        float x0, y0, x1, y1;
        quad_extent(q, &x0, &y0, &x1, &y1);
        EXPECT_FLOAT_EQ(x0, c.ex0);
        EXPECT_FLOAT_EQ(y0, c.ey0);
        EXPECT_FLOAT_EQ(x1, c.ex1);
        EXPECT_FLOAT_EQ(y1, c.ey1);
        // Vertex attributes come from the end point each corner belongs to.
        EXPECT_EQ(q[0].r, 1.0f);
        EXPECT_EQ(q[5].g, 1.0f);
    }
}

TEST(GlTexturedBoundsTest, RectangleAxisBoundsWrapAndMirror) {
    // The second coordinate is exclusive, so 0..16 reads texels 0 to 15. Mirrored, 31..0 stops
    // before 0 and reads 1 to 31. Coordinates wrap at 256: 300..310 becomes 44 to 53, but 250..260
    // crosses the edge, and as one interval cannot describe both pieces the whole range 0 to 255
    // is returned.
    struct Case {
        int t0, t1, lo, hi;
    } cases[] = {{250, 260, 0, 255}, {0, 16, 0, 15}, {31, 0, 1, 31}, {10, 42, 10, 41}, {300, 310, 44, 53}};
    for (const Case& c : cases) {
        int32_t lo, hi;
        gl_rect_axis_bounds(c.t0, c.t1, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.t0 << ".." << c.t1;
        EXPECT_EQ(hi, c.hi) << c.t0 << ".." << c.t1;
    }
}

// The triangle call leaves its result in the software renderer's state and sw_uv_limits then
// copies it out, so the two calls must stay paired. The array holds the lowest u, lowest v,
// highest u and highest v, in that order.
TEST(GlTexturedBoundsTest, TriangleBoundsFollowTheReachableTexels) {
    const int32_t xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16}, us[3] = {0, 16, 0}, vs[3] = {0, 0, 16};
    int32_t lim[4];
    sw_tri_uv_limits(xs, ys, us, vs);
    sw_uv_limits(lim);
    EXPECT_EQ(lim[0], 0);
    // The corner at u 16 lies on the right edge, which is not drawn, so the last texel reached is
    // 15.
    EXPECT_EQ(lim[2], 15);
    EXPECT_EQ(lim[1], 0);
    EXPECT_EQ(lim[3], 15);
    // Only u moves by one, so only entries 0 and 2 are expected to change.
    const int32_t mu[3] = {1, 17, 1};
    sw_tri_uv_limits(xs, ys, mu, vs);
    sw_uv_limits(lim);
    EXPECT_EQ(lim[0], 1);
    EXPECT_EQ(lim[2], 16);
}

TEST(GlSetterTest, ScaleAndSkipFieldSetters) {
    // Requests are clamped to 1..32. The software renderer stays at 1x whatever is asked of the
    // OpenGL one.
    GL_BACKEND.set_scale(0);
    EXPECT_EQ(s_req_scale, 1);
    EXPECT_EQ(sw_renderer_scale(), 1);
    GL_BACKEND.set_scale(40);
    EXPECT_EQ(s_req_scale, 32);
    EXPECT_EQ(sw_renderer_scale(), 1);
    // The requested scale outlives this test and is read at the next start-up, so it goes back to
    // 1.
    GL_BACKEND.set_scale(1);
    // Only the sign of the value is kept: 5 and 3 become 1, and -7 becomes -1. The draw count
    // taken below shows that changing the field does not draw anything.
    GL_BACKEND.set_skip_field(5);
    EXPECT_EQ(s_skip_field, 1);
    const uint64_t draws = gl_api_draw_calls();
    GL_BACKEND.set_skip_field(3);
    EXPECT_EQ(s_skip_field, 1);
    GL_BACKEND.set_skip_field(-7);
    EXPECT_EQ(s_skip_field, -1);
    EXPECT_EQ(gl_api_draw_calls(), draws);
    // An unknown filter number turns filtering off in the OpenGL renderer, while the software
    // renderer still ends up with a filter that is not zero. Setting 0 afterwards clears both.
    GL_BACKEND.set_texture_filter(7);
    EXPECT_EQ(GL_BACKEND.texture_filter(), 0);
    EXPECT_EQ(sw_texture_filter() != 0, true);
    GL_BACKEND.set_texture_filter(0);
    // One zero among the three values makes the whole set invalid, yet the values are stored all
    // the same, so code that uses them has to look at the valid flag first.
    GL_BACKEND.set_perspective_triangle(1, 2.0f, 0.0f, 3.0f);
    EXPECT_EQ(s_pq_valid, 0);
    EXPECT_EQ(s_pq[2], 3.0f);
    GL_BACKEND.set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
}

TEST(GlSetterTest, DitheringModesOutsideOneAndTwoAreOff) {
    // The order matters: 7 comes straight after the valid mode 2, so the test would notice if a
    // bad mode merely kept the previous one. The list ends with 1, which is the mode left set.
    for (const int mode : {3, -1, 2, 7, 1}) {
        gl_renderer_set_dithering(mode);
        EXPECT_EQ(gl_renderer_dithering(), mode == 1 || mode == 2 ? mode : 0) << mode;
    }
    // The anisotropy is clamped to 1..16, so 0 becomes 1 and 64 becomes 16.
    gl_renderer_set_texture_lod(1, 0);
    EXPECT_EQ(gl_renderer_anisotropy(), 1);
    gl_renderer_set_texture_lod(1, 64);
    EXPECT_EQ(gl_renderer_anisotropy(), 16);
    gl_renderer_set_texture_lod(0, 1);
}

// ---- Live context -------------------------------------------------------

class GlRendererTest : public GlContextTest {
  protected:
    // Reads the machine's own VRAM, 1024 words to a row, and not the GPU copy. To see what OpenGL
    // drew, a test must first take the GPU copy or use a peek.
    static uint16_t vram(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
    // Coordinates are surface pixels, so at 2x VRAM pixel (10, 10) starts at (20, 20), with rows
    // in VRAM order. Nothing is flushed here: batched primitives are missing from the result
    // unless the caller flushes first.
    static std::vector<uint8_t> hr_rgba(int x, int y, int w, int h) {
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    }
    // Returns all eight stencil bits. Bit 0 mirrors the mask bit of the pixel and bit 1 has a
    // separate use, so callers test the bit they mean.
    static uint8_t stencil(int x, int y) {
        uint8_t v = 0;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return v;
    }
    static GlCohEvent last_event(int kind) {
        GlCohEvent e{};
        for (uint64_t n = gl_renderer_coh_total(); n-- > 0;) {
            if (gl_renderer_coh_get(n, &e) && e.kind == kind) return e;
            if (gl_renderer_coh_total() - n > 4096) break;
        }
        return GlCohEvent{};
    }
};

// Later tests compare exact pixel values and count lit pixels, so they depend on running on this
// rasteriser and not on whatever driver the machine has.
TEST_F(GlRendererTest, ContextIsLlvmpipeWithDualSourceAndIntegerTargets) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(std::string(renderer).find("llvmpipe"), std::string::npos) << renderer;
    GLint dual = 0, stencil_bits = 0;
    glGetIntegerv(GL_MAX_DUAL_SOURCE_DRAW_BUFFERS, &dual);
    EXPECT_GE(dual, 1);
    // The stencil depth is a property of the bound framebuffer, so the surface has to be bound
    // before the query.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    EXPECT_EQ(p_glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(stencil_bits, 8);
}

TEST_F(GlRendererTest, StartUpLogsRetriesAndFallsBack) {
    // The fixture has already started the renderer. It must be shut down first, because the scale
    // and the failure switches only take effect in a new start-up.
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(3);
    // Bit n of the mask makes scale n fail, so 0xE leaves no scale to fall back to and the whole
    // chain from 3x down to 1x is run.
    gl_renderer_test_fail_surface_scales(0xE);  // scales 1, 2 and 3
    gl_renderer_test_hide_optional_procs(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gl_renderer_init_context(window()), 0);
    const std::string failed = testing::internal::GetCapturedStderr();
    EXPECT_NE(failed.find("quelvaron: OpenGL context created ("), std::string::npos);
    EXPECT_NE(failed.find("quelvaron: GL hr surface 3072x1536 (3x) failed to allocate; retrying at 2x"),
              std::string::npos);
    EXPECT_NE(failed.find("quelvaron: GL hr surface 2048x1024 (2x) failed to allocate; retrying at 1x"),
              std::string::npos);
    EXPECT_NE(failed.find("quelvaron: GL pipeline init failed \xE2\x80\x94 falling back to software renderer"),
              std::string::npos);
    // A failed start must leave no context behind and must report that the GPU raster path is not
    // usable.
    EXPECT_EQ(s_ctx, nullptr);
    EXPECT_EQ(gl_renderer_raster_ok(), 0);

    // A failure at 3 only is survived at 2; hidden fences and timers do not
    // stop start-up.
    gl_renderer_test_fail_surface_scales(1u << 3);
    testing::internal::CaptureStderr();
    EXPECT_NE(gl_renderer_init_context(window()), 0);
    const std::string ok = testing::internal::GetCapturedStderr();
    // The scale in use is the one that could be allocated, although 3 is still what was requested.
    // Both ways of asking must agree on it.
    EXPECT_EQ(gl_renderer_hr_scale(), 2);
    EXPECT_EQ(GL_BACKEND.scale(), 2);
    EXPECT_NE(ok.find("quelvaron: GL GPU pipeline ready (internal scale 2x, mask-bit stencil, texture window, "
                      "GPU copy/upload)"),
              std::string::npos);
    EXPECT_NE(ok.find("quelvaron: GL textured batching = HLE"), std::string::npos);
    // The entry point stays null while the optional functions are hidden, so users of fences have
    // to test the pointer.
    EXPECT_EQ(p_glFenceSync, nullptr);

    // The switches are cleared before the renderer is started again, so that the start looks up
    // the optional functions afresh and later tests get a normal 1x context.
    gl_renderer_test_fail_surface_scales(0);
    gl_renderer_test_hide_optional_procs(0);
    GL_BACKEND.set_scale(1);
    gl_renderer_shutdown();
    ASSERT_NE(gl_renderer_init_context(window()), 0);
    EXPECT_NE(p_glFenceSync, nullptr);
}

TEST_F(GlRendererTest, ShaderCompileFailureGivesZeroAndOneLine) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(compile_shader(GL_FRAGMENT_SHADER, "#version 330 core\nvoid main() { nonsense; }\n"), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can only match at the start, so this checks the prefix.
    // The newline count makes sure that the driver's own message, which may have several lines, is
    // folded into one.
    EXPECT_EQ(log.rfind("quelvaron: GL shader compile failed: ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // The vertex shader is valid here and only the fragment shader is broken, so this covers the
    // case where a program fails after one stage has already compiled.
    EXPECT_EQ(build_program_ex("#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                               "#version 330 core\nout vec4 f; void main() { f = undefined_thing; }\n", 0),
              0u);
}

TEST_F(GlRendererTest, IncompleteFramebufferGivesZeroAndOneLine) {
    GLuint fbo = 0;
    testing::internal::CaptureStderr();
    // With no attachment at all the framebuffer is incomplete for a known reason, whose code is
    // the 0x8CD7 printed in the log.
    EXPECT_EQ(make_fbo(&fbo, 0, 0), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "quelvaron: GL FBO incomplete (0x8CD7)\n");
    EXPECT_EQ(s_last_fbo_status, static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
    // The caller still owns the name after a failure. Deleting the name 0 is ignored by OpenGL, so
    // this holds whether or not one was made.
    p_glDeleteFramebuffers(1, &fbo);
}

TEST_F(GlRendererTest, FlatTrianglesBatchByStateAndSize) {
    const uint64_t flushes = gl_flat_flushes();
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x001F);
    GL_BACKEND.draw_flat_triangle(20, 0, 30, 0, 20, 10, 0x03E0);
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_flat_triangle(40, 0, 50, 0, 40, 10, 0x7C00);
    GL_BACKEND.set_semi_transparency(0, 0);
    gl_renderer_flush_cpu_uploads();
    // The two opaque triangles share a batch although their colours differ, because colour is a
    // vertex attribute. The semi-transparent one needs other blend state and so forms the second
    // batch.
    EXPECT_EQ(gl_flat_flushes() - flushes, 2u);

    // 3,000 same-state triangles (9,000 vertices): batches of at most 8,190.
    const uint64_t draws = gl_api_draw_calls(), before = gl_flat_flushes();
    // The batch fills after 2,730 triangles and is sent in the middle of the loop. The other 270,
    // which are 810 vertices, wait for the flush below.
    for (int i = 0; i < 3000; ++i) GL_BACKEND.draw_flat_triangle(0, 100, 4, 100, 0, 104, 0x1234);
    EXPECT_LE(gl_flat_batch_count(), kGlFlatMax);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(gl_flat_flushes() - before, 2u);
    // This is a division rounded up: (9,000 + 8,189) / 8,190 gives 2, so a flush may not cost more
    // than one draw call.
    EXPECT_LE(gl_api_draw_calls() - draws, static_cast<uint64_t>((3 * 3000 + kGlFlatMax - 1) / kGlFlatMax));
}

TEST_F(GlRendererTest, TriangleOutsideTheDrawingAreaStillMarksGpuDirty) {
    // A sync clears the dirty flag, which gives the test a known start.
    gl_renderer_sync_cpu();
    GL_BACKEND.set_draw_area(0, 0, 99, 99);
    int32_t dirty = 0, pack[5];
    gl_renderer_diag(&dirty, nullptr, pack);
    EXPECT_EQ(dirty, 0);
    // The triangle lies wholly outside 0..99 and changes no pixel. The flag is set when a draw is
    // issued, without working out what the clipping leaves, so it can report dirty when nothing
    // changed but not the other way round.
    GL_BACKEND.draw_flat_triangle(200, 200, 210, 200, 200, 210, 0x1F);
    gl_renderer_diag(&dirty, nullptr, pack);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(pack[0], 0);
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
}

TEST_F(GlRendererTest, BlendModeZeroWeightsFollowAccurateBlending) {
    for (int accurate = 1; accurate >= 0; --accurate) {
        gl_renderer_set_accurate_blending(accurate);
        apply_psx_blend(0);
        GLfloat colour[4];
        glGetFloatv(GL_BLEND_COLOR, colour);
        // The weight travels in the alpha of the constant blend colour. Accurate blending uses
        // 128/255, about 0.502, instead of 0.5, and 64/255, about 0.251, instead of 0.25.
        EXPECT_FLOAT_EQ(colour[3], accurate ? 128.0f / 255.0f : 0.5f);
        apply_psx_blend(3);
        glGetFloatv(GL_BLEND_COLOR, colour);
        EXPECT_FLOAT_EQ(colour[3], accurate ? 64.0f / 255.0f : 0.25f);
        // Blend state is global to the context, so it is reset before the next pass and before
        // other tests draw.
        gl_clean_state();
    }
    gl_renderer_set_accurate_blending(1);
}

TEST_F(GlRendererTest, SubtractiveBlendClampsAtBlack) {
    GL_BACKEND.fill_rect(0, 0, 16, 16, 0x4210);
    GL_BACKEND.set_semi_transparency(1, 2);
    // Mode 2 subtracts the new colour from the old. Each channel holds 16 in 0x4210 and 31 in
    // 0x7FFF, so the result would be -15, which must become 0 and not wrap round.
    GL_BACKEND.draw_flat_rect(0, 0, 16, 16, 0x7FFF);
    GL_BACKEND.set_semi_transparency(0, 0);
    EXPECT_EQ(GL_BACKEND.vram_read(5, 5), 0x0000);
}

TEST_F(GlRendererTest, CheckMaskLeavesMaskedPixelsAndSetsStencilBit) {
    GL_BACKEND.fill_rect(0, 0, 32, 16, 0x0000);
    // The first argument sets the mask bit on drawn pixels, the second refuses to draw over pixels
    // that already have it.
    GL_BACKEND.set_mask_bits(1, 0);
    GL_BACKEND.draw_flat_rect(0, 0, 8, 8, 0x001F);  // masked pixels
    GL_BACKEND.set_mask_bits(1, 1);
    // This rectangle covers x 4 to 15. At x 10 nothing was masked, so it is drawn, and as setting
    // the bit is still on 0x03E0 is stored as 0x83E0.
    GL_BACKEND.draw_flat_rect(4, 0, 12, 8, 0x03E0);
    GL_BACKEND.set_mask_bits(0, 0);
    EXPECT_EQ(GL_BACKEND.vram_read(2, 2), 0x801F);
    EXPECT_EQ(GL_BACKEND.vram_read(10, 2), 0x83E0);
    EXPECT_EQ(stencil(2, 2) & 1, 1);
    EXPECT_EQ(stencil(10, 2) & 1, 1);
    // Neither rectangle reaches x 20, so its stencil must still be clear after the fill.
    EXPECT_EQ(stencil(20, 2) & 1, 0);
}

TEST_F(GlRendererTest, MixedTexturedBatchWithoutSetMaskLeavesStencilInvalid) {
    std::vector<uint16_t> tex(16 * 16, 0x801F);
    GL_BACKEND.vram_transfer_in(640, 0, 16, 16, tex.data());
    // The flag is forced on by hand, so the 0 expected below can only come from the draw itself.
    s_stencil_valid = 1;
    GL_BACKEND.set_semi_transparency(1, 1);
    // Page bits 0 to 3 give the texture's x in units of 64, so 10 is x 640, and the value 2 in
    // bits 7 and 8 selects 15-bit direct colour. Every texel has bit 15 set, so this draw writes
    // mask bits to the colour surface without writing them to the stencil.
    GL_BACKEND.draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, static_cast<uint16_t>(10 | (2u << 7)));
    GL_BACKEND.set_semi_transparency(0, 0);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(s_stencil_valid, 0);
    // Switching check-mask on rebuilds once; repeating it rebuilds nothing,
    // and the rebuild keeps stencil bit 1.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    // Stencil bit 1 is planted at a single pixel, with the scissor and the write mask limiting the
    // clear to exactly that.
    glScissor(100, 100, 1, 1);
    glStencilMask(2);
    glClearStencil(2);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const int rebuilds = gl_renderer_stencil_rebuilds();
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.set_mask_bits(0, 1);
    EXPECT_EQ(gl_renderer_stencil_rebuilds() - rebuilds, 1);
    EXPECT_EQ(s_stencil_valid, 1);
    EXPECT_EQ(stencil(100, 100) & 2, 2);
    // Bit 0 is now set inside the textured rectangle: the rebuild took it from the mask bits the
    // texels left in the colour surface.
    EXPECT_EQ(stencil(5, 5) & 1, 1);
    GL_BACKEND.set_mask_bits(0, 0);
}

TEST_F(GlRendererTest, TiledStencilRebuildClipsToTheTarget) {
    // Alpha set everywhere in 0..199 x 0..9, stencil cleared: a rebuild of
    // (-10, 0, 100, 100) marks columns 0..89 only.
    GL_BACKEND.fill_rect(0, 0, 200, 10, 0x8000);
    gl_renderer_flush_cpu_uploads();
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // A clear obeys the stencil write mask, so all bits have to be enabled or old ones would
    // survive and hide a wrong rebuild.
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The rectangle is given as position and size. Starting at -10 with a width of 100 it ends
    // before 90, so 89 is the last column marked and the ten columns left of the surface are
    // dropped.
    ASSERT_EQ(rebuild_target_stencil_tiled(s_hr_fbo, 1024, 512, -10, 0, 100, 100), 1);
    EXPECT_EQ(stencil(0, 5) & 1, 1);
    EXPECT_EQ(stencil(89, 5) & 1, 1);
    EXPECT_EQ(stencil(90, 5) & 1, 0);
}

TEST_F(GlRendererTest, RefusedStencilScratchKeepsTheStencilStale) {
    // These are live globals of the renderer, saved so that later tests find the real limit and
    // scratch size again.
    const int32_t saved_max = s_gl_max_dim, saved_w = s_scratch_w;
    // A limit of 512 with a scratch only 16 wide forces the rebuild to ask for a larger scratch,
    // which the limit then refuses.
    s_gl_max_dim = 512;
    s_scratch_w = 16;
    s_stencil_valid = 0;
    testing::internal::CaptureStdout();
    GL_BACKEND.set_mask_bits(0, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_stencil_valid, 0);
    // The last member marks the stale rectangle as valid. A refused rebuild must leave it so, or
    // the renderer would trust a stencil that was never brought up to date.
    s_stencil_stale = {0, 0, 7, 7, 1};
    EXPECT_EQ(rebuild_target_stencil_tiled(s_hr_fbo, 1024, 512, 0, 0, 1024, 512), 0);
    EXPECT_EQ(s_stencil_stale.valid, 1);
    // The check stops after the old width, because the test sets only that and leaves the scratch
    // height as it was.
    EXPECT_NE(out.find("quelvaron: GL copy/stencil scratch 1024x512 refused (GPU limit 512); kept at 16x"),
              std::string::npos)
        << out;
    s_gl_max_dim = saved_max;
    s_scratch_w = saved_w;
    GL_BACKEND.set_mask_bits(0, 0);
}

TEST_F(GlRendererTest, FilteredSamplingKeepsEdgeColoursAndCutouts) {
    // A 16 x 16 texture: left half one colour, right half transparent,
    // magnified 2x. Whatever the filter, drawn pixels keep the colour and
    // pixels over transparent texels stay as they were.
    std::vector<uint16_t> tex(16 * 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) tex[y * 16 + x] = 0x1234;
    GL_BACKEND.vram_transfer_in(640, 0, 16, 16, tex.data());
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    const uint16_t page = static_cast<uint16_t>(10 | (2u << 7));
    // Values from 16 up also switch on texture level of detail with an anisotropy of 4. The low
    // four bits are the filter, so 17 is filter 1 with that addition.
    for (int filter : {1, 2, 3, 17}) {
        // The background colour occurs nowhere in the texture, so every pixel can be told apart as
        // drawn or left alone. A third value would mean that a transparent texel had bled into the
        // edge.
        GL_BACKEND.fill_rect(0, 100, 64, 64, 0x7C00);
        GL_BACKEND.set_texture_filter(filter & 15);
        gl_renderer_set_texture_lod(filter >= 16, 4);
        // Precise positions make the two triangles 3D, so every mode applies.
        const int32_t one = 65536;
        // Positions are 16.16 fixed point, where 65536 is one pixel. They are set again before the
        // second triangle because its corners differ.
        GL_BACKEND.set_precise_triangle(1, 0, 100 * one, 32 * one, 100 * one, 0, 132 * one);
        GL_BACKEND.draw_textured_triangle(0, 100, 0, 0, 32, 100, 16, 0, 0, 132, 0, 16, 0, 0, page);
        GL_BACKEND.set_precise_triangle(1, 32 * one, 100 * one, 0, 132 * one, 32 * one, 132 * one);
        GL_BACKEND.draw_textured_triangle(32, 100, 16, 0, 0, 132, 0, 16, 32, 132, 16, 16, 0, 0, page);
        // The checks read the machine's VRAM, so the GPU's result has to be brought there
        // explicitly; an ordinary sync does not do it.
        gl_fixture_take_gpu_copy();
        int drawn = 0;
        for (int y = 100; y < 132; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint16_t w = vram(x, y);
                EXPECT_TRUE(w == 0x1234 || w == 0x7C00) << filter << " " << x << "," << y << " " << w;
                drawn += w == 0x1234;
                // At 2x the opaque half ends at x 16. Filters may move that edge by up to two
                // pixels, and from 18 on the background must be untouched.
                if (x >= 18) {
                    EXPECT_EQ(w, 0x7C00) << filter << " " << x << "," << y;
                }
            }
        // An exact edge would draw 16 columns of 32 pixels. Thirteen is the least accepted, so a
        // filter may eat into the edge but not remove a large part of the opaque half.
        EXPECT_GE(drawn, 13 * 32) << filter;
    }
    // Two opaque colours side by side blend under bilinear sampling only.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) tex[y * 16 + x] = x < 8 ? 0x001F : 0x7C00;
    GL_BACKEND.vram_transfer_in(640, 0, 16, 16, tex.data());
    for (int filter : {0, 1}) {
        GL_BACKEND.set_texture_filter(filter);
        // Sixteen texels are stretched over 64 pixels, so bilinear sampling has several pixels
        // between the two colours to mix, while filter 0 shows only the two originals.
        GL_BACKEND.draw_textured_rect_scaled(0, 200, 64, 16, 0, 0, 16, 16, 0, 0, page);
        gl_fixture_take_gpu_copy();
        int mixed = 0;
        for (int x = 0; x < 64; ++x) mixed += vram(x, 205) != 0x001F && vram(x, 205) != 0x7C00;
        EXPECT_EQ(mixed > 0, filter == 1) << filter;
    }
    GL_BACKEND.set_texture_filter(0);
    gl_renderer_set_texture_lod(0, 1);
    GL_BACKEND.set_color_modulation(128, 128, 128, 0);
}

TEST_F(GlRendererTest, OnePixelStripsAreWidenedAboveScaleOne) {
    // The surface is allocated at start-up, so a new scale needs a shutdown and a new start. The
    // same steps at the end bring back 1x for the other tests.
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(2);
    ASSERT_NE(gl_renderer_init_context(window()), 0);
    golden_reset_gpu(1);
    std::vector<uint16_t> tex(16 * 16, 0x03E0);
    GL_BACKEND.vram_transfer_in(640, 0, 16, 16, tex.data());
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    const uint16_t page = static_cast<uint16_t>(10 | (2u << 7));
    // Half of the strip x 10, y 10..29: without widening only a diagonal
    // half of its 2 x 40 surface pixels would be drawn.
    GL_BACKEND.draw_textured_triangle(10, 10, 0, 0, 11, 10, 1, 0, 10, 30, 0, 15, 0, 0, page);
    gl_renderer_flush_cpu_uploads();
    // In surface pixels the strip is 2 wide and 40 high, starting at twice its VRAM position.
    const std::vector<uint8_t> px = hr_rgba(20, 20, 2, 40);
    int green = 0;
    // Byte 1 of each pixel is green, and the full 5-bit value 31 is stored as 31 * 8 = 248.
    for (size_t i = 0; i < px.size(); i += 4) green += px[i + 1] == 248;
    EXPECT_EQ(green, 80);
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
    ASSERT_NE(gl_renderer_init_context(window()), 0);
    golden_reset_gpu(1);
}

// Above 1x lines are drawn as GL lines as wide as the scale, in their place
// in the batch: a triangle, two adjacent lines in one call, a triangle and a
// line take four draws; at 1x lines stay quads.
TEST_F(GlRendererTest, LinesAboveScaleOneAreDrawnAsGlLines) {
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(2);
    ASSERT_NE(gl_renderer_init_context(window()), 0);
    golden_reset_gpu(1);
    GL_BACKEND.fill_rect(0, 0, 128, 128, 0x0000);
    // The fill is sent before the counters are read, so its own draw calls do not count towards
    // the four expected.
    gl_renderer_flush_cpu_uploads();
    const uint64_t lines = gl_flat_hr_lines_drawn(), draws = gl_api_draw_calls();
    GL_BACKEND.draw_flat_triangle(80, 0, 90, 0, 80, 10, 0x7C00);
    GL_BACKEND.draw_line(10, 20, 30, 20, 0x001F);
    GL_BACKEND.draw_line(10, 30, 30, 30, 0x001F);
    GL_BACKEND.draw_flat_triangle(80, 20, 90, 20, 80, 30, 0x7C00);
    GL_BACKEND.draw_shaded_line(50, 40, 0x03E0, 50, 60, 0x03E0);
    // All three lines are still waiting in the batch, so mixing lines with triangles did not force
    // a flush.
    EXPECT_EQ(gl_flat_hr_line_count(), 3);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(gl_flat_hr_lines_drawn() - lines, 3u);
    // The order of primitives is kept, so only the two neighbouring lines can share a draw:
    // triangle, two lines, triangle, line.
    EXPECT_EQ(gl_api_draw_calls() - draws, 4u);
    // Across each line as many surface pixels as the scale are lit.
    auto lit = [](const std::vector<uint8_t>& px, int channel) {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4) n += px[i + channel] == 248;
        return n;
    };
    // The line at y 20 covers surface rows 40 and 41. The column read runs from row 34 to 45, so a
    // line that is too thick or out of place would change the count.
    EXPECT_EQ(lit(hr_rgba(40, 34, 1, 12), 0), 2) << "x 20 across the first line";
    // The line at x 50 covers surface columns 100 and 101, read along surface row 100, which is
    // VRAM row 50.
    EXPECT_EQ(lit(hr_rgba(94, 100, 12, 1), 1), 2) << "y 50 across the vertical line";
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
    ASSERT_NE(gl_renderer_init_context(window()), 0);
    golden_reset_gpu(1);
    GL_BACKEND.draw_line(10, 20, 30, 20, 0x001F);
    EXPECT_EQ(gl_flat_hr_line_count(), 0) << "a quad at 1x";
    gl_renderer_flush_cpu_uploads();
}

TEST_F(GlRendererTest, TexturedBatchesBreakOnModeTwoAndWhenFull) {
    std::vector<uint16_t> tex(16 * 16, 0x1234);
    GL_BACKEND.vram_transfer_in(640, 0, 16, 16, tex.data());
    const uint16_t page = static_cast<uint16_t>(10 | (2u << 7));
    // The function returns the total number of batches and fills eight counters, one for each
    // cause of a break. They keep counting across tests, so only differences are meaningful.
    uint64_t before[8], after[8];
    gl_renderer_flush_cpu_uploads();
    const uint64_t total = gl_renderer_batch_diag(before);
    for (int mode : {0, 2, 0}) {
        GL_BACKEND.set_semi_transparency(1, mode);
        GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, page);
    }
    GL_BACKEND.set_semi_transparency(0, 0);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(gl_renderer_batch_diag(after) - total, 3u);
    // The mode 2 triangle causes two breaks, one before it and one after it, which makes three
    // batches from three triangles.
    EXPECT_EQ(after[0] - before[0], 2u);  // the mode-2 primitive must be drawn alone

    // The 2,731st same-state triangle does not fit (8,190 vertices).
    for (int i = 0; i < 2731; ++i)
        GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, page);
    uint64_t full[8];
    gl_renderer_batch_diag(full);
    // Entry 6 counts breaks because the batch was full. 2,731 triangles need 8,193 vertices, so
    // the last one starts a new batch with 3.
    EXPECT_EQ(full[6] - after[6], 1u);
    EXPECT_EQ(gl_tex_batch_count(), 3);
    gl_renderer_flush_cpu_uploads();
}

TEST_F(GlRendererTest, BenchmarkSceneBatchesTexturedTriangles) {
    // The textures are sent and flushed before the counters are read, so their uploads do not
    // weigh on the figures of the frame.
    bench_scene_textures().send();
    gl_renderer_flush_cpu_uploads();
    uint64_t before[8], after[8];
    const uint64_t batches = gl_renderer_batch_diag(before);
    const uint64_t draws = gl_api_draw_calls();
    bench_scene().send();
    gl_renderer_sync_cpu();
    const uint64_t drawn = gl_renderer_batch_diag(after) - batches;
    ASSERT_GT(drawn, 0u);
    // With 4,566 triangles this allows at most 91 batches.
    EXPECT_GE(kSceneTrianglesDrawn / static_cast<double>(drawn), 50.0);
    uint64_t broken = 0;
    for (int i = 0; i < 8; ++i) broken += after[i] - before[i];
    // Each break ends a batch that was drawn, so there cannot be more breaks than batches.
    EXPECT_LE(broken, drawn);
    EXPECT_LT(gl_api_draw_calls() - draws, 40u);
}

TEST_F(GlRendererTest, AuthorityDecidesWhoDraws) {
    // The software rasteriser draws the machine's VRAM at once; the GPU copy
    // draws as well.
    GL_BACKEND.draw_flat_rect(0, 0, 4, 4, 0x001F);
    EXPECT_EQ(vram(1, 1), 0x001F);
    uint16_t drawn = 0;
    // The peek looks at the GPU copy, so with the check above both copies are shown to hold the
    // rectangle.
    ASSERT_EQ(gl_renderer_fbo_peek(1, 1, 1, 1, &drawn), 1);
    EXPECT_EQ(drawn, 0x001F);
    // Dual raster: the software renderer draws at once, GPU work is never
    // read back, and the GPU copy still draws for display.
    gl_renderer_set_cpu_auth_dual(1);
    GL_BACKEND.draw_flat_rect(10, 0, 4, 4, 0x03E0);
    EXPECT_EQ(vram(11, 1), 0x03E0);
    GL_BACKEND.draw_flat_rect(20, 0, 0, 4, 0x03E0);  // width 0: software only
    // The word is written behind the renderer's back. Reading it unchanged shows that vram_read
    // takes the machine's VRAM and does not replace it with GPU content.
    gpu_get_vram()[30] = 0x1111;
    EXPECT_EQ(GL_BACKEND.vram_read(30, 0), 0x1111);
    uint16_t peek = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(11, 1, 1, 1, &peek), 1);
    EXPECT_EQ(peek, 0x03E0);
    gl_renderer_set_cpu_auth_dual(0);
    // HD-texture mode: switching on twice changes nothing the second time.
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(s_hd_native_authority, 1);
    // The flag is cleared by hand so that a second call doing the work of a real switch could be
    // noticed.
    s_fg_broken = 0;
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(s_fg_broken, 0);
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(s_hd_native_authority, 0);
    // HD authority without a usable GPU path: software draws with faithful
    // authority forced, the setting restored afterwards.
    s_raster_ok = 0;
    gl_renderer_set_hd_texture_mode(1);
    sw_set_faithful_authority(0);
    GL_BACKEND.draw_flat_rect(40, 0, 4, 4, 0x7C00);
    EXPECT_EQ(vram(41, 1), 0x7C00);
    // Authority is forced only while the draw runs, so the 0 set just before is found again.
    EXPECT_EQ(sw_faithful_authority(), 0);
    gl_renderer_set_hd_texture_mode(0);
    s_raster_ok = 1;
    // The last rectangle was drawn with the GPU path marked unusable, so the whole VRAM is sent
    // again to make the copies agree for the next test.
    gl_renderer_restage_vram_after_savestate();
}

TEST_F(GlRendererTest, UploadListMergesAndSplits) {
    gl_renderer_flush_cpu_uploads();
    // Corners are inclusive, so (0, 5, 0, 5) is one pixel. A neighbour to the right or below
    // extends the rectangle, and one that lies inside it adds nothing.
    up_add(0, 5, 0, 5);
    up_add(1, 5, 1, 5);
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_EQ(s_up_rects[0].x1, 1);
    gl_renderer_flush_cpu_uploads();
    up_add(0, 5, 0, 5);
    up_add(0, 6, 0, 6);
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_EQ(s_up_rects[0].y1, 6);
    gl_renderer_flush_cpu_uploads();
    up_add(0, 0, 3, 3);
    up_add(1, 1, 2, 2);
    EXPECT_EQ(s_up_nrects, 1);
    gl_renderer_flush_cpu_uploads();
    up_add(10, 10, 2000, 700);
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_EQ(s_up_rects[0].x1, 1023);
    EXPECT_EQ(s_up_rects[0].y1, 511);
    // The left edge is beyond the right one, so this rectangle is empty.
    up_add(5, 5, 4, 9);
    up_add(-20, -5, 3, 3);  // clamped at the origin, not read before the array
    EXPECT_EQ(s_up_rects[s_up_nrects - 1].x0, 0);
    EXPECT_EQ(s_up_rects[s_up_nrects - 1].y0, 0);
    gl_renderer_flush_cpu_uploads();
    // A transfer is given as position and size and wraps at both edges. Of 100 columns from 1000,
    // 24 fit and 76 continue at 0..75; of 20 rows from 500, 12 fit and 8 continue at 0..7. That
    // makes four rectangles.
    up_add_transfer(1000, 500, 100, 20);
    ASSERT_EQ(s_up_nrects, 4);
    const int want[4][4] = {{1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s_up_rects[i].x0, want[i][0]);
        EXPECT_EQ(s_up_rects[i].y0, want[i][1]);
        EXPECT_EQ(s_up_rects[i].x1, want[i][2]);
        EXPECT_EQ(s_up_rects[i].y1, want[i][3]);
    }
    gl_renderer_flush_cpu_uploads();
    // A 17th unmergeable rectangle flushes the 16 first.
    for (int i = 0; i < 17; ++i) up_add(i * 4, 300, i * 4 + 1, 300 + (i & 1));
    EXPECT_EQ(s_up_nrects, 1);
    gl_renderer_flush_cpu_uploads();
    // 1,000 single-pixel writes along a row leave one rectangle.
    for (int x = 0; x < 1000; ++x) GL_BACKEND.vram_write(x, 400, 0x1234);
    EXPECT_EQ(s_up_nrects, 1);
    // Coordinates wrap at the VRAM size: 1030 - 1024 is 6 and 600 - 512 is 88.
    GL_BACKEND.vram_write(1030, 600, 0x7FFF);
    EXPECT_EQ(s_up_rects[s_up_nrects - 1].x0, 6);
    EXPECT_EQ(s_up_rects[s_up_nrects - 1].y0, 88);
    gl_renderer_flush_cpu_uploads();
    uint16_t word = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(6, 88, 1, 1, &word), 1);
    EXPECT_EQ(word, 0x7FFF);
}

TEST_F(GlRendererTest, UploadListWithoutRasterCollapsesToOneRectangle) {
    gl_renderer_flush_cpu_uploads();
    // Without a usable GPU path a full list cannot be flushed to make room, so it is reduced to
    // the box around everything. The last rectangle starts at 64, which puts the right edge at 65,
    // and the odd ones reach row 301.
    s_raster_ok = 0;
    for (int i = 0; i < 17; ++i) up_add(i * 4, 300, i * 4 + 1, 300 + (i & 1));
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_EQ(s_up_rects[0].x0, 0);
    EXPECT_EQ(s_up_rects[0].x1, 65);
    EXPECT_EQ(s_up_rects[0].y1, 301);
    s_raster_ok = 1;
    gl_renderer_flush_cpu_uploads();
}

TEST_F(GlRendererTest, FillWrapsAndKeepsTheMaskBitLikeSoftware) {
    // The fill runs past the right edge: 24 columns from 1000 to 1023, then 76 more from 0 to 75.
    // The columns on either side, 999 and 76, must stay empty.
    GL_BACKEND.fill_rect(1000, 10, 100, 4, 0x001F);
    gl_fixture_take_gpu_copy();
    EXPECT_EQ(vram(1000, 10), 0x001F);
    EXPECT_EQ(vram(1023, 13), 0x001F);
    EXPECT_EQ(vram(75, 10), 0x001F);
    EXPECT_EQ(vram(76, 10), 0);
    EXPECT_EQ(vram(999, 10), 0);
    GL_BACKEND.fill_rect(0, 20, 8, 8, 0x8000);
    // A negative width draws nothing, and is not wrapped into a large positive one.
    GL_BACKEND.fill_rect(0, 30, -5, 8, 0x7FFF);
    gl_fixture_take_gpu_copy();
    EXPECT_EQ(vram(3, 23), 0x8000);
    EXPECT_EQ(vram(0, 30), 0);
    sw_fill_rect(100, 20, 8, 8, 0x8000);
    EXPECT_EQ(vram(103, 23), 0x8000);
}

// What only the GPU copy holds (a generated frame's drawing here, the cleared
// 24-bit band elsewhere) never reaches the machine's VRAM: a sync reads
// nothing back, with or without netplay.
TEST_F(GlRendererTest, SyncNeverReadsTheGpuCopyBack) {
    gl_renderer_sync_cpu();
    const uint64_t events = gl_renderer_coh_total();
    for (int netplay : {0, 1}) {
        g_fakes.netplay_active = netplay;
        // While this flag is set the drawing goes to the GPU copy only. The two passes use
        // different places, so the second cannot pass on what the first left behind.
        s_fg_drawing = 1;
        GL_BACKEND.draw_flat_rect(100 + 100 * netplay, 50, 20, 10, 0x7FFF);
        s_fg_drawing = 0;
        gl_renderer_sync_cpu();
        uint16_t gpu = 0;
        ASSERT_EQ(gl_renderer_fbo_peek(105 + 100 * netplay, 55, 1, 1, &gpu), 1);
        EXPECT_EQ(gpu, 0x7FFF) << netplay;
        EXPECT_EQ(vram(105 + 100 * netplay, 55), 0) << netplay;
        int32_t dirty = 1;
        gl_renderer_diag(&dirty, nullptr, nullptr);
        // The sync still clears the dirty flag, although the GPU copy holds pixels that the
        // machine's VRAM does not.
        EXPECT_EQ(dirty, 0) << netplay;
    }
    g_fakes.netplay_active = 0;
    for (uint64_t n = events; n < gl_renderer_coh_total(); ++n) {
        GlCohEvent e{};
        ASSERT_EQ(gl_renderer_coh_get(n, &e), 1);
        EXPECT_NE(e.kind, 7) << "a read-back";
    }
}

TEST_F(GlRendererTest, PeekDiffEventLogAndRestage) {
    std::vector<uint16_t> all(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, all.data()), 1);
    // Column 1 plus 1,024 columns ends one past the edge. A peek refuses such a rectangle and does
    // not wrap or shorten it.
    EXPECT_EQ(gl_renderer_fbo_peek(1, 0, 1024, 1, all.data()), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(0, -1, 4, 4, all.data()), 0);
    int32_t count = -1, box[4];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0);
    // With no difference the box stays inverted, at 1024, 512, -1, -1, so callers should look at
    // the count before using it.
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[1], 512);
    EXPECT_EQ(box[2], -1);
    EXPECT_EQ(box[3], -1);

    // A changed CPU copy differs until restaged.
    gpu_get_vram()[5 * 1024 + 7] = 0x4321;
    int32_t positions[16];
    uint32_t values[8];
    // The result is 1 when the copies are equal and 2 when they differ.
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, positions, values), 2);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(positions[0], 7);
    // The upper half is the word in the machine's VRAM and the lower half the word in the GPU
    // copy, here 0x4321 against 0.
    EXPECT_EQ(values[0], 0x43210000u);
    EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 1);
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0);

    GlCohEvent e;
    const uint64_t total = gl_renderer_coh_total();
    // Events are numbered from 0, so the total is the number of the next one and total - 1 is the
    // newest.
    EXPECT_EQ(gl_renderer_coh_get(total, &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(total - 1, &e), 1);
    EXPECT_EQ(e.kind, 11);
    // The log keeps 65,536 events. After as many new ones the event at total - 1 has just been
    // overwritten, and the one at total is the oldest left. Coordinates are logged as given,
    // outside VRAM or not, to show what was asked for.
    for (int i = 0; i < 65536; ++i) coh_record(3, -20, 0, 2000, 600);
    EXPECT_EQ(gl_renderer_coh_get(total - 1, &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(total, &e), 1);
    EXPECT_EQ(e.x0, -20);
    EXPECT_EQ(e.x1, 2000);

    s_raster_ok = 0;
    EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 4, 4, all.data()), 0);
    s_raster_ok = 1;
}

TEST_F(GlRendererTest, TwentyFourBitBandIsNotUploadedAndClearedOnLeaving) {
    // 320 wide, 24-bit colour: the displayed band is 480 words wide.
    // A texture queued just before the movie still reaches the GPU copy.
    GL_BACKEND.vram_write(700, 300, 0x1234);
    ASSERT_TRUE(gl_fixture_show_depth24());
    std::vector<uint16_t> frame(480 * 240, 0x7FFF);
    GL_BACKEND.vram_transfer_in(0, 0, 480, 240, frame.data());
    uint16_t word = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(700, 300, 1, 1, &word), 1);
    EXPECT_EQ(word, 0x1234);
    // The movie frame was not queued, and the earlier texture word has already been sent, so the
    // list is empty.
    EXPECT_EQ(s_up_nrects, 0);
    EXPECT_EQ(s_depth24_skip_up, 1);
    EXPECT_EQ(s_d24_skip_fb.valid, 1);
    // The right edge is inclusive, so a band of 480 words ends at 479.
    EXPECT_EQ(s_d24_skip_fb.x1, 479);
    // This transfer starts at x 600, outside the band, so it is queued as usual even while the
    // movie is shown.
    GL_BACKEND.vram_transfer_in(600, 0, 16, 16, frame.data());
    EXPECT_EQ(s_up_nrects, 1);
    gl_renderer_flush_cpu_uploads();

    // Bit 4 of this display mode word is clear, which returns to 15-bit colour at the same width
    // of 320. The register is written first, because the renderer is then told to look at the new
    // mode.
    gpu_write_gp1(0x08000001);
    GL_BACKEND.display_mode_changed();
    EXPECT_EQ(s_depth24_skip_up, 0);
    EXPECT_EQ(gl_renderer_depth24_forced_presents(), 8);
    const std::vector<uint8_t> px = hr_rgba(10, 10, 1, 1);
    // All four channels are zero, alpha included, so the cleared band holds no mask bits, which
    // agrees with the stencil checked next.
    EXPECT_EQ(px[0] | px[1] | px[2] | px[3], 0);
    EXPECT_EQ(stencil(10, 10), 0);
    // After the movie the band reads as black in both GPU copies; the
    // machine's VRAM keeps the movie's last frame, as the console's does.
    ASSERT_EQ(gl_renderer_fbo_peek(10, 10, 1, 1, &word), 1);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(GL_BACKEND.vram_read(10, 10), 0x7FFF);
}

}  // namespace

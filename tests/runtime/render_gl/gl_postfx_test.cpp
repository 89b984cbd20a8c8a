// The post-processing chain on llvmpipe: settings and their clamps, the
// mask wish, live uniforms and the debug fragment, the user preset (picked
// by the environment first), the assembled pass shader, and runs over the
// window with pass sizes, generated-frame reuse and a picture read back.
#include "runtime/render_gl/gl_postfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"

extern "C" {
extern int s_window_probe_x, s_window_probe_y;
extern uint8_t s_window_px[4];
}

namespace {

class GlPostfxTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        unsetenv("PSX_BLOOM");
        unsetenv("PSX_POST_SHADER");
        gl_postfx_reset_for_tests();
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_post_gamma(1.0f);
        gl_renderer_invalidate_present();
        dir_ = std::filesystem::temp_directory_path() /
               ("gl_postfx_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        unsetenv("PSX_BLOOM");
        unsetenv("PSX_POST_SHADER");
        gl_postfx_reset_for_tests();
        s_window_probe_x = -1;
        std::filesystem::remove_all(dir_);
        GlContextTest::TearDown();
    }
    std::string preset(const std::string& name, const std::string& text) {
        const std::filesystem::path p = dir_ / name;
        std::ofstream(p) << text;
        return p.string();
    }
    static GlPostfxStats stats() {
        GlPostfxStats s{};
        gl_postfx_stats(&s);
        return s;
    }
    std::filesystem::path dir_;
};

TEST_F(GlPostfxTest, SettingsAreClampedAndTheEnvironmentWins) {
    struct Case {
        float asked, stored;
    };
    for (const Case c : {Case{5.0f, 2.0f}, Case{-1.0f, 0.0f}, Case{NAN, 0.0f}, Case{0.75f, 0.75f}}) {
        gl_renderer_set_bloom(c.asked);
        EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), c.stored) << c.asked;
    }
    setenv("PSX_BLOOM", "0.3", 1);
    gl_renderer_set_bloom(1.5f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.3f);
    for (const int32_t mode : {3, -1, 2}) {
        EXPECT_EQ(gl_renderer_set_post_aa(mode), 1);
        EXPECT_EQ(gl_renderer_post_aa(), mode == 2 ? 2 : 0);
    }
}

TEST_F(GlPostfxTest, BloomOffStopsMarkingBloomSources) {
    ASSERT_EQ(s_pgxp_depth | s_pgxp_cpersp | s_pgxp_seam, 0);
    gl_renderer_set_bloom(1.0f);
    EXPECT_EQ(s_bcls_on, 1);
    EXPECT_EQ(s_pgxp_render_wanted, 1);
    gl_renderer_set_post_aa(1);  // FXAA samples no mask
    gl_renderer_set_bloom(0.0f);
    EXPECT_EQ(s_bcls_on, 0);
    EXPECT_EQ(s_pgxp_render_wanted, 0);
}

TEST_F(GlPostfxTest, LiveUniformsAndTheDebugFragment) {
    psx_host_set_post_uniform("u_gain", 0.5f, 1.0f, 0.0f, -2.0f);
    psx_host_set_post_uniform("u_gain", 0.25f, 1.0f, 0.0f, -2.0f);  // replaces
    psx_host_set_post_uniform("u_bad", NAN, 0, 0, 0);                // not finite: ignored
    psx_host_set_post_uniform("", 1, 0, 0, 0);
    psx_host_set_post_uniform(std::string(32, 'n').c_str(), 1, 0, 0, 0);  // too long
    char buf[512];
    ASSERT_GT(gl_renderer_post_shader_debug(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "\"path\":\"\",\"status\":\"\",\"uniforms\":{\"u_gain\":[0.25,1,0,-2]}");
    EXPECT_EQ(gl_renderer_post_shader_debug(buf, 10), 0);
    EXPECT_STREQ(buf, "");
    for (int i = 0; i < 20; ++i) psx_host_set_post_uniform(("u" + std::to_string(i)).c_str(), 1, 0, 0, 0);
    char big[4096];
    ASSERT_GT(gl_renderer_post_shader_debug(big, sizeof big), 0);
    const std::string text = big;
    EXPECT_NE(text.find("\"u14\""), std::string::npos);  // 16 entries: u_gain and u0..u14
    EXPECT_EQ(text.find("\"u15\""), std::string::npos);
}

TEST_F(GlPostfxTest, UserPresetFromTheEnvironmentAndItsAssembledShader) {
    const std::string mine = preset("mine.pfx",
                                    "pfx 1\npass p\nshader tint.glsl\ninput u_tex source\ninput u_mask mask\n"
                                    "uniform u_gain 0.5\nuniform u_dir 1 0\n");
    std::ofstream(dir_ / "tint.glsl") << "uniform vec2 u_dir;\nvoid main() { o = texture(u_tex, v_uv) * u_gain; }\n";
    const std::string other = preset("other.pfx", "pfx 1\npass q\nshader builtin:blur\ninput u_tex source\n");
    setenv("PSX_POST_SHADER", mine.c_str(), 1);
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader(other.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quelvaron: post shader '" + mine + "' (1 passes, mask)\n");
    gl_renderer_set_post_shader(other.c_str());
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    EXPECT_EQ(s_bcls_on, 1);  // the preset samples the mask
    char buf[2048];
    ASSERT_GT(gl_renderer_post_shader_debug(buf, sizeof buf), 0);
    EXPECT_NE(std::string(buf).find("\"status\":\"parsed: 1 passes\""), std::string::npos);
    EXPECT_EQ(pfx_pass_fragment_source(1, 0),
              "#version 330\nin vec2 v_uv; out vec4 o;\n"
              "uniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
              "uniform float u_time; uniform vec4 u_proj;\n"
              "uniform sampler2D u_tex;\nuniform sampler2D u_mask;\nuniform float u_gain;\n"
              "uniform vec2 u_dir;\nvoid main() { o = texture(u_tex, v_uv) * u_gain; }\n");
    float proj[4];
    pfx_projection(4.0f / 3.0f, proj);  // no projection captured
    EXPECT_FLOAT_EQ(proj[0], 0.9375f);
    EXPECT_FLOAT_EQ(proj[1], 0.5f);
    EXPECT_FLOAT_EQ(proj[2], 0.5f);
    EXPECT_FLOAT_EQ(proj[3], 4.0f / 3.0f);
}

TEST_F(GlPostfxTest, UserPassThatDoesNotCompileSwitchesTheEffectOffOnce) {
    const std::string bad = preset("bad.pfx", "pfx 1\npass broken\nshader broken.glsl\ninput u_tex source\n");
    std::ofstream(dir_ / "broken.glsl") << "void main() { o = nonsense; }\n";
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader(bad.c_str());
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    postfx_present(1, 1, 0, 8, 64, 48);
    postfx_present(1, 1, 0, 8, 64, 48);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "quelvaron: post effect '" + bad.substr(0, 31) + "' pass 'broken' did not compile; effect off\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line));
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    char buf[2048];
    ASSERT_GT(gl_renderer_post_shader_debug(buf, sizeof buf), 0);
    EXPECT_NE(std::string(buf).find("\"status\":\"pass 'broken' did not compile\""), std::string::npos);
}

TEST_F(GlPostfxTest, UserPresetRunsOverThePresentedPicture) {
    const std::string invert =
        preset("invert.pfx", "pfx 1\npass inv\nshader inv.glsl\ninput u_tex source\n");
    std::ofstream(dir_ / "inv.glsl") << "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n";
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader(invert.c_str());
    testing::internal::GetCapturedStdout();
    s_window_probe_x = 32;
    s_window_probe_y = 32;
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);  // pure red
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(s_window_px[0], 0);
    EXPECT_EQ(s_window_px[1], 255);
    EXPECT_EQ(s_window_px[2], 255);
}

TEST_F(GlPostfxTest, RunsSkipNarrowDestinationsAndGeneratedFramesKeepTheirReuse) {
    EXPECT_FALSE(postfx_wanted());
    gl_renderer_set_post_aa(1);
    ASSERT_TRUE(postfx_wanted());
    postfx_present(1, 1, 0, 0, 7, 48);
    EXPECT_EQ(stats().aa_runs, 0u);
    postfx_present(1, 1, -10, 0, 17, 48);  // clipped to 7 wide
    EXPECT_EQ(stats().aa_runs, 0u);
    postfx_present(1, 1, 0, 0, 8, 48);
    EXPECT_EQ(stats().aa_runs, 1u);
    postfx_present(0, 0, 0, 8, 64, 48);  // no anti-aliasing on generated frames
    EXPECT_EQ(gl_renderer_post_aa_passes(), 1u);

    // Bloom: a real frame runs all eight passes, its intermediates at a
    // quarter of 64 x 48; a generated frame reuses seven and runs the composite.
    gl_renderer_set_post_aa(0);
    gl_renderer_set_bloom(1.0f);
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    GlPostfxStats s = stats();
    EXPECT_EQ(s.bloom_runs, 1u);
    int32_t w = 0, h = 0;
    for (int pass = 0; pass < 7; ++pass) {
        ASSERT_TRUE(gl_postfx_pass_size(0, pass, &w, &h));
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 12);
    }
    ASSERT_TRUE(gl_postfx_pass_size(0, 7, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    const uint64_t reused = s.reused;
    postfx_present(0, 0, 0, 8, 64, 48);
    s = stats();
    EXPECT_EQ(s.bloom_runs, 2u);
    EXPECT_EQ(s.reused - reused, 7u);
}

}  // namespace

namespace {

// Stencil bit 1 (the bloom mark) of the VRAM surface at a VRAM pixel.
int bloom_mark(int x, int y) {
    gl_renderer_sync_cpu();
    const int S = std::max(1, s_out_scale);
    uint8_t st = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x * S, y * S, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &st);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return (st >> 1) & 1;
}

void triangle(int x, int semi_mode, bool blend) {
    Gp0Stream gp0;
    gp0.draw_area(0, 0, 1023, 511).draw_offset(0, 0).mask(0, 0).draw_mode(static_cast<uint32_t>(semi_mode) << 5);
    gp0.flat_triangle(0x00FFFFFF, x, 10, x + 50, 10, x, 60, blend).send();
}

// Draws a primitive per blend mode side by side, each covering (x + 10, 20)
// and, when textured, opaque texels at (x + 40, 15). Without 3D vertices
// only the additive modes (1 and 3) mark. Returns the next free x.
int expect_marks_by_mode(void (*draw)(int x, int mode, bool blend), bool probe_opaque_texels) {
    struct Case {
        int mode;
        bool blend;
        int mark;
    };
    const Case cases[] = {{1, true, 1}, {3, true, 1}, {2, true, 0}, {0, true, 0}, {1, false, 0}};
    int x = 0;
    for (const Case& c : cases) {
        draw(x, c.mode, c.blend);
        EXPECT_EQ(bloom_mark(x + 10, 20), c.mark) << c.mode << (c.blend ? " blended" : " opaque");
        if (probe_opaque_texels) {
            EXPECT_EQ(bloom_mark(x + 40, 15), 0) << c.mode << " opaque texel";
        }
        x += 64;
    }
    return x;
}

// Frame-generation replays mark nothing; without bloom nothing marks.
// draw(x) draws an additive primitive covering (x + 10, 20).
void expect_no_marks_in_replays_or_without_bloom(int x, void (*draw)(int x)) {
    s_fg_drawing = 1;
    draw(x);
    gl_renderer_sync_cpu();  // the batch flushes while the replay runs
    s_fg_drawing = 0;
    EXPECT_EQ(bloom_mark(x + 10, 20), 0) << "replay";
    x += 64;
    gl_renderer_set_bloom(0.0f);
    draw(x);
    EXPECT_EQ(bloom_mark(x + 10, 20), 0) << "bloom off";
}

TEST_F(GlPostfxTest, AdditiveDrawingMarksBloomSourcesAndOpaqueDrawingClearsThem) {
    gl_renderer_set_bloom(1.0f);
    int x = expect_marks_by_mode([](int at, int mode, bool blend) { triangle(at, mode, blend); }, false);
    // Opaque drawing over a mark clears it.
    triangle(x, 1, true);
    triangle(x, 0, false);
    EXPECT_EQ(bloom_mark(x + 10, 20), 0);
    expect_no_marks_in_replays_or_without_bloom(x + 64, [](int at) { triangle(at, 1, true); });
}

// A 15-bit texture at (640, 0): columns below 32 are semi-transparent
// (STP set), the rest opaque, all white.
void upload_half_stp_texture() {
    std::vector<uint16_t> px(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) px[i] = (i % 64) < 32 ? 0xFFFF : 0x7FFF;
    Gp0Stream().upload(640, 0, 64, 64, px).send();
}

void textured_triangle(int x, int semi_mode, bool blend, bool check_mask = false) {
    const uint32_t texpage = 10u | (static_cast<uint32_t>(semi_mode) << 5) | (2u << 7);  // 15-bit page at 640
    const int xy[6] = {x, 10, x + 60, 10, x, 70};
    const int uv[6] = {0, 0, 60, 0, 0, 60};
    Gp0Stream gp0;
    gp0.draw_area(0, 0, 1023, 511).draw_offset(0, 0).mask(0, check_mask).draw_mode(texpage);
    gp0.textured_triangle(0x808080, xy, uv, 0, texpage, blend, true).send();
}

TEST_F(GlPostfxTest, TexturedDrawingMarksSemiTransparentTexelsOfAdditiveModes) {
    upload_half_stp_texture();
    gl_renderer_set_bloom(1.0f);
    // Only semi-transparent texels mark; opaque texels of a blended primitive never do.
    int x = expect_marks_by_mode([](int at, int mode, bool blend) { textured_triangle(at, mode, blend); }, true);
    // An opaque batch over a mark clears it. Without check-mask opaque and
    // blended primitives share one mixed batch, which only marks; check-mask
    // keeps the opaque one in a batch of its own.
    textured_triangle(x, 1, true, true);
    ASSERT_EQ(bloom_mark(x + 10, 20), 1);
    textured_triangle(x, 1, false, true);
    EXPECT_EQ(bloom_mark(x + 10, 20), 0);
    expect_no_marks_in_replays_or_without_bloom(x + 64, [](int at) { textured_triangle(at, 1, true); });
}

}  // namespace

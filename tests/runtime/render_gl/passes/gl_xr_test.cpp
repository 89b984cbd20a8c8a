// The VR bridge's copies on llvmpipe, over a fake bridge with a session:
// the eye copy's blit against its gamma and colour-space draw, the native
// copy, floating surfaces and their culling, the native picture handed over
// at the swap, and the GL state every copy leaves as it found it.
#include "runtime/render_gl/passes/gl_xr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fakes/render_gl/fake_openxr_bridge.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/machine/clock.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_fixture.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/passes/gl_stereo.h"

namespace {

constexpr int64_t kXrSrgb8Alpha8 = 0x8C43, kXrRgba8 = 0x8058;
constexpr uint16_t kXrRed = 0x001F, kXrHalfRed = 0x0010, kXrBlue = 0x7C00, kXrBlack = 0x0000;

uint32_t xr_red(uint32_t bgra) {
    return (bgra >> 16) & 0xFF;
}
uint32_t xr_green(uint32_t bgra) {
    return (bgra >> 8) & 0xFF;
}
uint32_t xr_blue(uint32_t bgra) {
    return bgra & 0xFF;
}

// The colour program's conversions, on 8-bit levels.
double xr_with_gamma(uint32_t level, double gamma) {
    return 255.0 * std::pow(level / 255.0, 1.0 / gamma);
}
double xr_srgb_to_linear(uint32_t level) {
    const double c = level / 255.0;
    return 255.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// The GL state a copy must leave as it found it.
struct XrGlSnapshot {
    GLint caps[6];
    GLint read_fb, draw_fb, viewport[4], program, vao, unit, tex0, array_buffer;
    GLint blend[6], unpack_align;

    static XrGlSnapshot take() {
        XrGlSnapshot s{};
        const GLenum caps[6] = {GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB, GL_BLEND,
                                GL_DEPTH_TEST,   GL_STENCIL_TEST,     GL_CULL_FACE};
        for (int i = 0; i < 6; ++i) s.caps[i] = glIsEnabled(caps[i]);  // all GLint: no padding to compare
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_fb);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fb);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.unit);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
        const GLenum blend[6] = {GL_BLEND_SRC_RGB,  GL_BLEND_DST_RGB,      GL_BLEND_SRC_ALPHA,
                                 GL_BLEND_DST_ALPHA, GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};
        for (int i = 0; i < 6; ++i) glGetIntegerv(blend[i], &s.blend[i]);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack_align);
        GLint unit = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        p_glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex0);
        p_glActiveTexture(static_cast<GLenum>(unit));
        return s;
    }
    bool operator==(const XrGlSnapshot& o) const {
        return std::memcmp(this, &o, sizeof(*this)) == 0;
    }
};

// A swapchain image stand-in: plain RGBA8, so the bytes read back are the
// ones the copy wrote whatever format the fake bridge reports.
struct XrSwapchain {
    GLuint tex = 0, fbo = 0;
    int32_t w = 0, h = 0;
    XrSwapchain(int32_t width, int32_t height) : w(width), h(height) {
        tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        make_fbo(&fbo, tex, 0);
    }
    ~XrSwapchain() {
        p_glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
    }
    uint32_t pixel(int x, int y) const {
        return gl_fixture_pixel(fbo, x, y);
    }
};

class GlXrTest : public GlContextTest {
  protected:
    GLuint other_fbo = 0, other_tex = 0;

    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pass_env_reset();
        gl_renderer_stereo_reset();
        gl_renderer_stereo_stage_reset();
        fake_openxr_bridge_reset();
        FakeOpenxrBridge& b = fake_openxr_bridge();
        b.on = true;
        b.stats.compiled = b.stats.enabled = b.stats.initialized = b.stats.running = 1;
        b.stats.tracking = b.stats.frame_open = 1;
        // Eyes 6.4 cm apart looking down -z with a 90 degree field of view.
        for (int e = 0; e < 2; ++e) {
            const float pose[7] = {e ? 0.032f : -0.032f, 0, 0, 0, 0, 0, 1};
            const float fov[4] = {-0.785398f, 0.785398f, 0.785398f, -0.785398f};
            std::memcpy(b.stats.eye_pose[e], pose, sizeof(pose));
            std::memcpy(b.stats.eye_fov[e], fov, sizeof(fov));
        }
        other_tex = gl_make_texture(GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE);
        make_fbo(&other_fbo, other_tex, 0);
    }
    void TearDown() override {
        if (s_pass_active) transaction_restore_ex(0);
        gl_renderer_stereo_reset();
        fake_openxr_bridge_reset();
        native_surface_clear();
        s_present_gamma = 1.0f;
        if (other_fbo) p_glDeleteFramebuffers(1, &other_fbo);
        if (other_tex) glDeleteTextures(1, &other_tex);
        GlContextTest::TearDown();
    }
    // Both eyes of 16 x 16 VRAM pixels, rows 0..7 in top, 8..15 in bottom,
    // published.
    static void publish_pair(uint16_t top, uint16_t bottom) {
        for (int32_t e = 0; e < 2; ++e) {
            ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 16, 16, 0), 1);
            GL_BACKEND.fill_rect(0, 0, 16, 8, top);
            GL_BACKEND.fill_rect(0, 8, 16, 8, bottom);
            ASSERT_EQ(gl_renderer_stereo_end(e, 1), 1);
        }
        static uint64_t serial = 0;
        const int32_t views[6] = {};
        ASSERT_EQ(gl_renderer_stereo_publish(++serial, psx_get_cycle_count(), views), 1);
    }
    // State no copy sets on its own: read and draw framebuffers elsewhere,
    // scissor, sRGB and blending on with unusual factors, an odd viewport.
    void unusual_state() {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, other_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, other_fbo);
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        glEnable(GL_BLEND);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_DST_ALPHA);
        p_glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        glViewport(1, 2, 3, 4);
    }
    static void usual_state() {
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_BLEND);
        p_glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
};

// The eye copy the VR bridge would call: with the inert bridge the
// swapchain is not sRGB, so the eye is drawn (flipped, converted) into the
// target, and the caller's GL state is as it was.
TEST_F(GlXrTest, EyeCopyOverTheInertBridgeDrawsTheEyeFlipped) {
    fake_openxr_bridge().on = false;
    publish_pair(kXrRed, kXrBlue);
    const int32_t n = 16 * s_hr_scale;
    const GLuint dst = gl_make_texture(GL_RGBA8, n, n, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint dst_fbo = 0;
    ASSERT_TRUE(make_fbo(&dst_fbo, dst, 0));
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glViewport(1, 2, 3, 4);
    EXPECT_EQ(openxr_copy_eye(1, dst, n, n), 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint viewport[4] = {}, draw_fb = -1;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[3], 4);
    EXPECT_EQ(draw_fb, 0);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, n, n);
    // The eye holds VRAM row 0 in its first GL row; the swapchain image gets
    // it in its last.
    const uint32_t low = gl_fixture_pixel(dst_fbo, 2, 2), high = gl_fixture_pixel(dst_fbo, 2, n - 3);
    EXPECT_GT(xr_blue(low), 200u);
    EXPECT_LT(xr_red(low), 16u);
    EXPECT_GT(xr_red(high), 200u);
    EXPECT_LT(xr_blue(high), 16u);
    EXPECT_EQ(openxr_copy_eye(2, dst, n, n), 0);
    p_glDeleteFramebuffers(1, &dst_fbo);
    glDeleteTextures(1, &dst);
}

// Into an sRGB swapchain at gamma 1 the eye is blitted as it is; a gamma
// of 1.2 makes it a draw raised to 1 / 1.2, and a linear swapchain gets
// the sRGB levels converted. Each way the eye comes out flipped: its first
// GL row (VRAM row 0) ends in the image's last.
TEST_F(GlXrTest, EyeCopyBlitsOnlyIntoAnSrgbSwapchainAtGammaOne) {
    publish_pair(kXrHalfRed, kXrBlue);
    const StereoEyeImage eye = stereo_published_eye(1);
    const uint32_t level = xr_red(gl_fixture_pixel(eye.fbo, 2, 2));
    ASSERT_GT(level, 100u);
    ASSERT_LT(level, 160u);
    const struct {
        int64_t format;
        float gamma;
        double top_red;
    } cases[] = {{kXrSrgb8Alpha8, 1.0f, static_cast<double>(level)},
                 {kXrSrgb8Alpha8, 1.2f, xr_with_gamma(level, 1.2)},
                 {kXrRgba8, 1.0f, xr_srgb_to_linear(level)}};
    // Worked by hand for level 128: 128^(1/1.2) scaled is 143.6, linear 55.0.
    EXPECT_NEAR(xr_with_gamma(128, 1.2), 143.6, 0.1);
    EXPECT_NEAR(xr_srgb_to_linear(128), 55.0, 0.1);
    const int32_t n = eye.w;
    for (const auto& c : cases) {
        fake_openxr_bridge().stats.swapchain_format = c.format;
        s_present_gamma = c.gamma;
        XrSwapchain image(n, n);
        unusual_state();
        const XrGlSnapshot before = XrGlSnapshot::take();
        EXPECT_EQ(openxr_copy_eye(1, image.tex, n, n), 1);
        EXPECT_TRUE(XrGlSnapshot::take() == before) << c.gamma;
        usual_state();
        const uint32_t top = image.pixel(2, n - 3), bottom = image.pixel(2, 2);
        EXPECT_NEAR(xr_red(top), c.top_red, 2.5) << c.format << " " << c.gamma;
        EXPECT_LT(xr_blue(top), 16u);
        EXPECT_GT(xr_blue(bottom), 200u);
        EXPECT_LT(xr_red(bottom), 16u);
    }
    // Refusals leave the state too: a swapchain texture that cannot be
    // drawn to, an eye that does not exist.
    unusual_state();
    const XrGlSnapshot before = XrGlSnapshot::take();
    EXPECT_EQ(openxr_copy_eye(0, 0, n, n), 0);
    EXPECT_EQ(openxr_copy_eye(2, 0, n, n), 0);
    EXPECT_TRUE(XrGlSnapshot::take() == before);
    usual_state();
}

// The native picture is read from the window where the last present drew
// it, the right way up: blitted into an sRGB swapchain, drawn linearised
// into another.
TEST_F(GlXrTest, NativeCopyTakesThePresentedRectangleUnflipped) {
    int32_t W = 0, H = 0;
    ASSERT_TRUE(gl_window_size(&W, &H));
    ASSERT_GE(W, 48);
    ASSERT_GE(H, 24);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(8, 4, 32, 8);
    glClearColor(128 / 255.0f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(8, 12, 32, 8);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    const int32_t rect[4] = {8, 4, 32, 16};
    std::memcpy(s_native_surface_rect, rect, sizeof(rect));
    const struct {
        int64_t format;
        double low_red;
    } cases[] = {{kXrSrgb8Alpha8, 128.0}, {kXrRgba8, 55.0}};
    for (const auto& c : cases) {
        fake_openxr_bridge().stats.swapchain_format = c.format;
        XrSwapchain image(32, 16);
        unusual_state();
        const XrGlSnapshot before = XrGlSnapshot::take();
        EXPECT_EQ(openxr_copy_native(0, image.tex, 32, 16), 1);
        EXPECT_TRUE(XrGlSnapshot::take() == before) << c.format;
        usual_state();
        const uint32_t low = image.pixel(4, 2), high = image.pixel(4, 13);
        EXPECT_NEAR(xr_red(low), c.low_red, 5.0) << c.format;  // the window may hold fewer bits
        EXPECT_LT(xr_blue(low), 16u);
        EXPECT_GT(xr_blue(high), 200u);
        EXPECT_LT(xr_red(high), 16u);
    }
    unusual_state();
    const XrGlSnapshot before = XrGlSnapshot::take();
    EXPECT_EQ(openxr_copy_native(0, 0, 32, 16), 0);
    EXPECT_TRUE(XrGlSnapshot::take() == before);
    usual_state();
}

// A floating surface is drawn into the eye picture unless it comes closer
// than 2 cm to the eye or lies behind it; a billboard turns to the eyes'
// midpoint and is dropped when it sits there.
TEST_F(GlXrTest, FloatingSurfacesAndTheirCulling) {
    std::vector<uint8_t> green_pixels(4 * 4 * 4);
    for (size_t i = 0; i < green_pixels.size(); i += 4) {
        green_pixels[i + 1] = 255;
        green_pixels[i + 3] = 255;
    }
    const struct {
        const char* what;
        float x, y, z;
        uint32_t flag;
        bool drawn;
    } cases[] = {
        {"a metre ahead", 0, 0, -1, 0, true},       {"1 cm ahead", 0, 0, -0.01f, 0, false},
        {"behind", 0, 0, 1, 0, false},              {"billboard ahead", 0, 0, -1, 1, true},
        {"billboard at the midpoint", 0, 0, 0, 1, false}, {"billboard below", 0, -0.3f, -1, 1, true},
    };
    for (const auto& c : cases) {
        publish_pair(kXrBlack, kXrBlack);
        FakeOpenxrBridge& b = fake_openxr_bridge();
        PsxOpenxrSurface& s = b.surfaces[1];
        s = PsxOpenxrSurface{};
        s.size = sizeof(PsxOpenxrSurface);
        s.index = 1;
        s.width = s.height = 4;
        s.flag = c.flag;
        s.position[0] = c.x;
        s.position[1] = c.y;
        s.position[2] = c.z;
        s.orientation[3] = 1.0f;
        s.scale_x = s.scale_y = 0.5f;
        s.pixels = green_pixels.data();
        b.submitted[1] = true;
        unusual_state();
        const XrGlSnapshot before = XrGlSnapshot::take();
        EXPECT_EQ(openxr_surface_draw(0), 1) << c.what;
        EXPECT_TRUE(XrGlSnapshot::take() == before) << c.what;
        usual_state();
        const StereoEyeImage eye = stereo_published_eye(0);
        // The eye sees the surface below it at the picture's bottom, which
        // the upside-down eye picture keeps in its high rows.
        const int32_t y = c.y < 0 ? eye.h * 13 / 20 : eye.h / 2;
        const uint32_t px = gl_fixture_pixel(eye.fbo, eye.w / 2, y);
        if (c.drawn) EXPECT_GT(xr_green(px), 200u) << c.what;
        else EXPECT_LT(xr_green(px), 16u) << c.what;
        b.submitted[1] = false;
    }
    // Without surfaces nothing is drawn and the copy goes on.
    publish_pair(kXrBlack, kXrBlack);
    EXPECT_EQ(openxr_surface_draw(1), 1);
    const StereoEyeImage eye = stereo_published_eye(1);
    EXPECT_LT(xr_green(gl_fixture_pixel(eye.fbo, eye.w / 2, eye.h / 2)), 16u);
}

// With a native surface switched on, every native present offers its
// picture at the swap: a 512 x 240 frame at the mod's scale, a quad as
// wide as asked and as high as the picture's aspect makes it, and the
// native copy into the bridge's image. Presents of an unchanged picture
// are not skipped meanwhile.
TEST_F(GlXrTest, NativePresentsAreHandedToTheBridgeAtTheSwap) {
    FakeOpenxrBridge& b = fake_openxr_bridge();
    b.stats.frame_open = 0;
    b.stats.swapchain_format = kXrRgba8;
    XrSwapchain image(64, 32);
    b.swapchain_tex = image.tex;
    b.swapchain_w = 64;
    b.swapchain_h = 32;
    EXPECT_EQ(psx_mod_openxr_native_surface(0.1, 2.0, 100.0), 0);  // closer than 25 cm
    ASSERT_EQ(psx_mod_openxr_native_surface(1.5, 2.0, 100.0), 1);
    EXPECT_EQ(psx_mod_openxr_begin(64, 64), 0);  // the native surface has the session
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);
    const uint64_t seq = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    GlPresRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(seq, &r), 1);
    EXPECT_EQ(b.begins, 1);
    EXPECT_EQ(b.begin_w, 512);
    EXPECT_EQ(b.begin_h, 240);
    EXPECT_EQ(b.units, 100.0);
    EXPECT_EQ(b.quad[0], 1.5);
    EXPECT_EQ(b.quad[1], 2.0);
    EXPECT_DOUBLE_EQ(b.quad[2], 2.0 * r.dh / r.dw);
    EXPECT_EQ(b.end_ok, 1);
    EXPECT_EQ(b.copy_result, 1);
    EXPECT_EQ(s_native_surface_pending, 0);
    const int32_t rect[4] = {r.dx, r.dy, r.dw, r.dh};
    EXPECT_EQ(std::memcmp(s_native_surface_rect, rect, sizeof(rect)), 0);
    const uint32_t px = image.pixel(32, 16);
    EXPECT_GT(xr_red(px), 200u);
    EXPECT_LT(xr_blue(px), 16u);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(b.begins, 2);
    // Switched off, presents go to the window alone.
    ASSERT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(b.begins, 2);
}

// The renderer's shutdown switches the native surface off and shuts the
// bridge down (its hand record gets a new sequence).
TEST_F(GlXrTest, RendererShutdownEndsTheBridge) {
    fake_openxr_bridge().stats.frame_open = 0;
    ASSERT_EQ(psx_mod_openxr_native_surface(1.5, 2.0, 100.0), 1);
    fake_openxr_bridge_reset();
    const uint64_t seq = psx_openxr_recenter();
    ASSERT_TRUE(gl_fixture_rescale(s_req_scale));
    EXPECT_EQ(s_native_surface_enabled, 0);
    EXPECT_EQ(psx_openxr_recenter(), seq + 2);
}

}  // namespace

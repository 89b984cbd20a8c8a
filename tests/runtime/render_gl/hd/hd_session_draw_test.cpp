// A textured draw over an upload that a numeric-PNG pack replaces shows the
// replacement through the OpenGL renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/textures/session/hd_texture_session.h"
#include "runtime/textures/session/hd_texture_session_internal.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

extern "C" int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);

namespace {

class HdSessionDraw : public GlContextTest {
  protected:
    TempDir dir;
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_bind_vram(nullptr);
        GlContextTest::TearDown();
    }
    void run(const std::string& scene) {
        std::string error;
        ASSERT_TRUE(golden_run_scene(scene, dir.path.string(), &error)) << error;
    }
};

TEST_F(HdSessionDraw, ReplacementReachesTheRenderer) {
    // A 16 x 16 upload of one 15-bit colour at (640, 0).
    std::string scene = "gp0 E3000000\ngp0 E407FFFF\ngp0 E5000000\ngp0 A0000000\ngp0 00000280\ngp0 00100010\n";
    for (int i = 0; i < 128; ++i) scene += "gp0 12341234\n";
    run(scene);
    const std::vector<uint16_t> words(256, 0x1234);
    const uint32_t key = hd_texture_crc32_words_le(words.data(), words.size());
    char name[40];
    std::snprintf(name, sizeof name, "%x-0.png", key);
    write_bytes(dir.path / "pack" / name, png_filled(32, 32, 0xFF0000FFu));
    char err[256] = "";
    ASSERT_EQ(gpu_hd_textures_configure((dir.path / "pack").string().c_str(), 1, 0, err, sizeof err), 1) << err;
    gpu_hd_textures_bind_vram(gpu_get_vram());
    // The GPU core's upload note goes to the suite's GPU stand-ins here.
    ASSERT_EQ(hd_texture_pack_track_upload(hd_session::current()->numeric, 640, 0, 16, 16, words.data(),
                                           words.size(), nullptr),
              1);

    // Texture page at x 640, 15-bit; a raw textured 16 x 16 rectangle at (0, 0).
    run("gp0 E100010A\ngp0 65808080\ngp0 00000000\ngp0 00000000\ngp0 00100010\n");
    // The renderer received the replacement, keeps it in its cache and draws
    // its colour (the CPU copy keeps the native texels).
    gl_end_batches(1);
    uint8_t shown[4] = {};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(8 * s_hr_scale, 8 * s_hr_scale, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(shown[0], 255);
    EXPECT_EQ(shown[1], 0);
    EXPECT_EQ(shown[2], 0);
    EXPECT_EQ(gpu_get_vram()[8 * 1024 + 8], 0x1234);
    int32_t width = 0, height = 0;
    EXPECT_EQ(gl_renderer_hd_texture_cached(uint64_t{key} << 32, gpu_hd_textures_generation(), &width, &height), 1);
    EXPECT_EQ(width, 32);
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    EXPECT_GE(diag.ready_draws, 1u);
    EXPECT_GE(diag.applied_draws, 1u);
}

}  // namespace

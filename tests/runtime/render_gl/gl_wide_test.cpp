// Native-wide surfaces of the OpenGL renderer: slots and the GPU limit,
// backdrop stretch, the centre fast path, band scissor, stale-stencil
// tracking, and the golden wide scenes against the software wide surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/gpu/gpu_fakes.h"
#include "gl_fixture.h"
#include "golden_harness.h"
#include "host/config_layer/config_neighbours.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"
#include "support/test_paths.h"

using namespace glw;

namespace {

class GlWideTest : public GlContextTest {
  protected:
    void TearDown() override {
        glb_wide_configure(0, 0);
        s_alloc_scale = 0;
        s_wide_fast = 1;
        g_ws_tex_edge_pct = 0;
        g_ws_bd_stretch_pct = 0;
        s_wide_stencil_full = -1;
        GlContextTest::TearDown();
    }
};

TEST_F(GlWideTest, SlotsArePerBaseAndAFifthBaseGetsNone) {
    glb_wide_configure(368, 24);
    GLuint fbo[5];
    const int bases[5] = {0, 320, 640, 0x100, 960};
    for (int i = 0; i < 5; ++i) fbo[i] = wide_fbo_for(bases[i]);
    for (int i = 0; i < 4; ++i) EXPECT_NE(fbo[i], 0u) << i;
    EXPECT_EQ(fbo[4], 0u);
    // Existing slots answer without a new surface, and keep their bases.
    const uint64_t made = s_cw_fbo_creates;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wide_fbo_for(bases[i]), fbo[i]);
    EXPECT_EQ(s_cw_fbo_creates, made);
    // A new surface is transparent black with every stencil bit 0.
    EXPECT_EQ(gl_fixture_pixel(fbo[1], 0, 0), 0u);
    EXPECT_EQ(gl_fixture_pixel(fbo[1], 367, 511), 0u);
    EXPECT_EQ(gl_fixture_stencil(fbo[1], 200, 300), 0);
}

TEST_F(GlWideTest, GpuLimitRefusesOncePerWidth) {
    const int32_t saved = s_gl_max_dim;
    s_alloc_scale = 4;
    s_gl_max_dim = 0;  // not reported: no size test
    glb_wide_configure(64, 8);
    EXPECT_NE(wide_fbo_for(0), 0u);
    glb_wide_configure(640, 80);
    s_gl_max_dim = 2048;
    testing::internal::CaptureStdout();
    EXPECT_EQ(glb_wide_set_target(0), 0);
    EXPECT_EQ(wide_fbo_for(0), 0u);
    glb_wide_configure(640, 96);  // margin only: still refused, not printed again
    EXPECT_EQ(wide_fbo_for(0), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string line =
        "quelvaron: GL native-wide surface 2560x2048 at 4x exceeds the GPU limit 2048; presenting 4:3\n";
    EXPECT_EQ(out, line);
    glb_wide_configure(704, 96);  // a new width re-arms the message
    testing::internal::CaptureStdout();
    EXPECT_EQ(wide_fbo_for(0), 0u);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("surface 2816x2048 at 4x"), std::string::npos) << out;
    s_gl_max_dim = saved;
}

TEST_F(GlWideTest, ConfigureKeepsSlotsUntilTheWidthChanges) {
    glb_wide_configure(640, 80);
    const GLuint fb = wide_fbo_for(0);
    ASSERT_NE(fb, 0u);
    glb_wide_configure(640, 96);
    EXPECT_EQ(s_wide_fbo[0], fb);
    EXPECT_EQ(g_wide_off, 96);
    glb_wide_configure(704, 96);
    EXPECT_EQ(s_wide_fbo[0], 0u);
    EXPECT_EQ(s_wide_base[0], -1);
    EXPECT_EQ(g_wide_cur, 0u);
}

TEST_F(GlWideTest, BackdropStretchByGate) {
    glb_wide_configure(640, 80);
    glb_wide_set_target(100);
    const struct {
        int gate, pct, edge;
        float scale, centre;
    } cases[] = {
        {0, 0, 0, 1.0f, 0.0f},
        {1, 0, 0, 640.0f / 480.0f, 340.0f},
        {1, 125, 0, 1.25f, 340.0f},
        {2, 0, 150, -1.5f, 340.0f},
        {2, 0, 0, -640.0f / 480.0f, 340.0f},
    };
    for (const auto& c : cases) {
        g_ws_bd_stretch_pct = c.pct;
        g_ws_tex_edge_pct = c.edge;
        float scale = 0, centre = 0;
        wide_bd_scale(c.gate, &scale, &centre);
        EXPECT_FLOAT_EQ(scale, c.scale) << c.gate << " " << c.pct << " " << c.edge;
        EXPECT_FLOAT_EQ(centre, c.centre) << c.gate;
    }
}

TEST_F(GlWideTest, FastPathSkipsBatchesWhollyInTheCentre) {
    glb_wide_configure(640, 80);
    glb_wide_set_target(100);  // centre: VRAM columns [100, 580)
    EXPECT_EQ(mirror_x_center_only(100, 579), 1);
    EXPECT_EQ(mirror_x_center_only(100, 580), 0);  // ends at base + cw: mirrored
    EXPECT_EQ(mirror_x_center_only(99, 300), 0);
    gl_renderer_set_wide_fast(0);
    EXPECT_EQ(mirror_x_center_only(200, 300), 0);
}

TEST_F(GlWideTest, BandScissorStaysInsideTheSurfaceRows) {
    glb_wide_configure(640, 80);
    const int32_t y1 = s_area_y1, y2 = s_area_y2;
    const struct {
        int top, bottom, y, h;
    } cases[] = {{10, 20, 10, 11}, {-8, 20, 0, 21}, {500, 530, 500, 12}, {-3, 600, 0, 512}};
    for (const auto& c : cases) {
        s_area_y1 = c.top;
        s_area_y2 = c.bottom;
        wide_band_scissor_x(4, 600);
        GLint box[4];
        glGetIntegerv(GL_SCISSOR_BOX, box);
        EXPECT_EQ(box[0], 4);
        EXPECT_EQ(box[1], c.y) << c.top;
        EXPECT_EQ(box[2], 600);
        EXPECT_EQ(box[3], c.h) << c.top << ".." << c.bottom;
    }
    glDisable(GL_SCISSOR_TEST);
    s_area_y1 = y1;
    s_area_y2 = y2;
}

TEST_F(GlWideTest, StaleStencilRectangles) {
    glb_wide_configure(640, 80);
    ASSERT_NE(wide_fbo_for(0), 0u);
    wst_add(0, -50, 0, -1, 100);   // wholly left
    wst_add(0, 640, 0, 700, 100);  // wholly right
    EXPECT_GE(s_wst_x0[0], s_wst_x1[0]);

    // Margins only: both margins rebuilt, the centre stays stale.
    wst_add(0, 0, 10, 640, 20);
    const uint64_t rebuilds = s_wst_rebuilds, deferred = s_wst_deferred, px = s_wst_px;
    wst_rebuild(0, 1);
    EXPECT_EQ(s_wst_rebuilds, rebuilds + 2);
    EXPECT_EQ(s_wst_px, px + 2 * 80 * 10);
    EXPECT_EQ(s_wst_deferred, deferred + 1);
    EXPECT_EQ(s_wst_x0[0], 80);
    EXPECT_EQ(s_wst_x1[0], 560);
    EXPECT_EQ(s_wst_y0[0], 10);
    EXPECT_EQ(s_wst_y1[0], 20);

    // A refused scratch keeps the rectangle stale and counts nothing.
    const int32_t saved_max = s_gl_max_dim, saved_w = s_scratch_w;
    s_gl_max_dim = 256;
    s_scratch_w = 16;
    testing::internal::CaptureStdout();
    wst_rebuild(0, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_wst_rebuilds, rebuilds + 2);
    EXPECT_EQ(s_wst_x0[0], 80);
    EXPECT_EQ(s_wst_x1[0], 560);
    s_gl_max_dim = saved_max;
    s_scratch_w = saved_w;
    wst_rebuild(0, 0);
    EXPECT_GE(s_wst_x0[0], s_wst_x1[0]);
}

TEST_F(GlWideTest, FullStencilModeRebuildsWholeSurfaces) {
    setenv("PSX_GL_WIDE_STENCIL_FULL", "10", 1);
    s_wide_stencil_full = -1;
    glb_wide_configure(100, 10);
    ASSERT_NE(wide_fbo_for(0), 0u);
    const uint64_t px = s_wst_px;
    wide_rebuild_stencils();
    EXPECT_EQ(s_wst_px, px + 100 * 512);
    unsetenv("PSX_GL_WIDE_STENCIL_FULL");
}

// A golden scene with its scale and filter lines left out.
std::string scene_text(const char* name, std::string* dir) {
    *dir = std::string(test_paths::source_dir) + "/tests/runtime/gpu/golden";
    std::istringstream in(golden_read_file(*dir + "/" + name + ".scene"));
    std::string text, line;
    while (std::getline(in, line))
        if (line.rfind("scale", 0) != 0 && line.rfind("filter", 0) != 0) text += line + "\n";
    return text;
}

struct WidePicture {
    int w = 0, h = 0;
    std::vector<uint16_t> px;
};

WidePicture software_wide(const char* name, int scale) {
    std::string dir;
    const std::string text = scene_text(name, &dir);
    gpu_fakes_reset();
    golden_reset_gpu(0);
    gr_set_scale(scale);
    std::string error;
    EXPECT_TRUE(golden_run_scene(text, dir, &error)) << error;
    WidePicture p;
    int key = 0;
    if (const uint16_t* wide = sw_wide_current(&key)) {
        p.w = sw_wide_width() * scale;
        p.h = 512 * scale;
        p.px.assign(wide, wide + static_cast<size_t>(p.w) * p.h);
    }
    return p;
}

// The scene's wide picture through the OpenGL renderer (the current
// target's surface), as 16-bit words.
WidePicture gl_wide(const char* name) {
    std::string dir;
    const std::string text = scene_text(name, &dir);
    gpu_fakes_reset();
    golden_reset_gpu(1);
    std::string error;
    EXPECT_TRUE(golden_run_scene(text, dir, &error)) << error;
    WidePicture p;
    std::vector<uint32_t> argb(static_cast<size_t>(g_wide_w) * 512 * 16);
    const int n = GL_BACKEND.wide_dump_full(argb.data(), static_cast<int>(argb.size()), &p.w, &p.h, g_wide_cur_base);
    EXPECT_GT(n, 0) << name;
    p.px.resize(static_cast<size_t>(n > 0 ? n : 0));
    for (size_t i = 0; i < p.px.size(); ++i) {
        const uint32_t c = argb[i];
        p.px[i] = static_cast<uint16_t>(((c >> 19) & 31) | (((c >> 11) & 31) << 5) | (((c >> 3) & 31) << 10) |
                                        ((c >> 31) << 15));
    }
    return p;
}

// Words that differ, and of those, words more than max_step 5-bit steps apart
// in a channel (or in the mask bit).
void count_differences(const WidePicture& a, const WidePicture& b, int max_step, int* differ, int* far) {
    *differ = *far = 0;
    for (size_t i = 0; i < a.px.size() && i < b.px.size(); ++i) {
        if (a.px[i] == b.px[i]) continue;
        ++*differ;
        int worst = (a.px[i] & 0x8000) != (b.px[i] & 0x8000) ? 99 : 0;
        for (int sh = 0; sh < 15; sh += 5) worst = std::max(worst, std::abs(((a.px[i] >> sh) & 31) - ((b.px[i] >> sh) & 31)));
        if (worst > max_step) ++*far;
    }
}

// Why GL differs from the software wide surface, per scene:
// - wide: the Gouraud and texel rules of the VRAM comparison
//   (gl_compare_test.cpp: GL interpolates 8-bit colours and samples texels
//   at pixel centres as the console does), met again in the wide copy of
//   the same primitives, on four times the pixels at 2x;
// - ws_native: its full-display blended quad covers every pixel, and GL
//   blends with the console's 8-bit factors where the software reference
//   halves 5-bit colours: every word is at most 2 steps apart.
struct WideScene {
    const char* name;
    int scale;
    int budget, far_budget;
    bool engine;  // driven by the widescreen engine
};
const WideScene kWideScenes[] = {
    {"wide", 1, 9845, 335, false},
    {"wide", 2, 39672, 1793, false},
    {"ws_native", 1, 102240, 0, true},
    {"ws_native", 2, 408960, 0, true},
};

TEST_F(GlWideTest, GoldenWideScenesMatchTheSoftwareWideSurface) {
    // Backdrops classified by the engine's own answer, as the software
    // surface classifies them.
    g_ws_bd_phase_mode = 1;
    for (const WideScene& s : kWideScenes) {
        ASSERT_TRUE(gl_fixture_rescale(s.scale));
        const WidePicture sw = software_wide(s.name, s.scale);
        // The software surface draws its centre, as the full path does.
        gl_renderer_set_wide_fast(0);
        const WidePicture full = gl_wide(s.name);
        gl_renderer_set_wide_fast(1);
        ASSERT_EQ(full.w, sw.w) << s.name;
        ASSERT_EQ(full.h, sw.h) << s.name;
        int differ = 0, far = 0;
        count_differences(sw, full, 2, &differ, &far);
        EXPECT_LE(differ, s.budget) << s.name << " at " << s.scale << "x";
        EXPECT_LE(far, s.far_budget) << s.name << " at " << s.scale << "x";
        if (!s.engine) continue;
        // Driven by the widescreen engine (fills clear the wide surface too),
        // the centre copied from the VRAM-shaped surface and the centre drawn
        // give one picture.
        const WidePicture fast = gl_wide(s.name);
        count_differences(fast, full, 0, &differ, &far);
        EXPECT_EQ(differ, 0) << s.name << " at " << s.scale << "x";
    }
    g_ws_bd_phase_mode = 0;
    ASSERT_TRUE(gl_fixture_rescale(1));
}

// Wide drawing queued and replayed later, in order, gives the picture
// drawn at once.
TEST_F(GlWideTest, QueuedWideDrawingMatchesDirectDrawing) {
    g_ws_bd_phase_mode = 1;
    ASSERT_TRUE(gl_fixture_rescale(2));
    gl_renderer_set_wide_fast(0);
    for (const char* name : {"wide", "ws_native"}) {
        s_hq_wide_queue = 0;
        const WidePicture direct = gl_wide(name);
        s_hq_wide_queue = 1;
        const uint64_t queued = s_hq_cmds;
        const WidePicture replayed = gl_wide(name);
        EXPECT_GT(s_hq_cmds, queued) << name;
        ASSERT_EQ(direct.px.size(), replayed.px.size()) << name;
        int differ = 0, far = 0;
        count_differences(direct, replayed, 0, &differ, &far);
        EXPECT_EQ(differ, 0) << name;
    }
    s_hq_wide_queue = -1;
    g_ws_bd_phase_mode = 0;
    ASSERT_TRUE(gl_fixture_rescale(1));
}

// llvmpipe's thread count does not change a word of a wide picture.
TEST_F(GlWideTest, WidePictureIgnoresThreadCount) {
    g_ws_bd_phase_mode = 1;
    const WidePicture p = gl_wide("wide");
    g_ws_bd_phase_mode = 0;
    SceneImage image{"wide", p.w, p.h, p.px};
    if (std::getenv("QUELVARON_GL_WIDE_CHILD")) {
        std::printf("wide-hash %08x\n", golden_hash(image));
        return;
    }
    const std::vector<std::string> hashes =
        gl_fixture_lines_across_thread_counts("GlWideTest.WidePictureIgnoresThreadCount", "QUELVARON_GL_WIDE_CHILD",
                                              "wide-hash ");
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace

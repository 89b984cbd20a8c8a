// PGXP-aware rasterising on llvmpipe: the switches, the depth step and its
// clear reasons, the depth codes, seam widening and the triangle log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_textured.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"

// Switches the renderer's PGXP options, draws small triangles through the GPU geometry calls and
// checks the outcome through return values, counters, pixels read back and log text. The options,
// scale and counters are globals that outlive a test, so the fixture resets the switches, tests
// put back what else they change, and counters are compared as differences. Environment settings
// take effect through pgxp_reload_env, which therefore follows each setenv. Precise positions and
// depths are handed over before the draw call that uses them.
extern "C" int gl_renderer_set_pgxp_depth(int on);
extern "C" int gl_renderer_set_pgxp_color_perspective(int on);
extern "C" int gl_renderer_set_pgxp_seam(int mode);
extern "C" int gl_renderer_get_pgxp_seam(void);
extern "C" void gl_renderer_set_pgxp_depth_threshold(float threshold);
extern "C" int gl_renderer_pgxp_render_wanted(void);
extern "C" void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]);
extern "C" void gl_renderer_pgxp_render_stats(uint64_t* tested, uint64_t* clears, uint64_t* seams);

namespace {

// Running totals of depth clears by reason. The tests tie index 0 to the depth switch and 3 to a
// jump in depth; 1, 2 and 4 cover the drawing area, fills and new frames.
struct Reasons {
    uint64_t r[5];
};
Reasons reasons() {
    Reasons out{};
    gl_renderer_pgxp_depth_clear_reasons(out.r);
    return out;
}
uint64_t delta(const Reasons& a, const Reasons& b, int i) {
    return b.r[i] - a.r[i];
}

// Copies the bits instead of converting the value, because the far depth codes keep flags in the
// lowest bits of the float.
float bits_float(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
uint32_t float_bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class GlPgxpTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        // The base SetUp may skip the test, and a return there only leaves the base method, so the
        // check is repeated before the renderer is touched.
        if (IsSkipped()) return;
        gl_renderer_set_pgxp_depth(0);
        gl_renderer_set_pgxp_color_perspective(0);
        gl_renderer_set_pgxp_seam(0);
        gl_renderer_set_pgxp_depth_threshold(4096.0f);
        pgxp_reload_env();
    }
    void TearDown() override {
        gl_renderer_set_pgxp_depth(0);
        gl_renderer_set_pgxp_seam(0);
        // The variables are removed before the reload; the other order would carry one test's
        // values into the next.
        unsetenv("PSX_PGXP_DEPTH_TOL");
        unsetenv("PSX_PGXP_SEAM_PX");
        unsetenv("PSX_PGXP_TRI_LOG");
        pgxp_reload_env();
        GlContextTest::TearDown();
    }
    // An untextured triangle with precise positions and the given depths.
    static void tri(float z0, float z1, float z2, int semi = -1, float x = 10.0f) {
        // A right triangle with its right angle at (x, 10) and legs of 20 pixels.
        const float xs[3] = {x, x + 20.0f, x}, ys[3] = {10.0f, 10.0f, 30.0f};
        // Precise positions are 16.16 fixed point: 10.0 becomes 10 * 65536 = 655360.
        glb_set_precise_triangle(1, int32_t(xs[0] * 65536), int32_t(ys[0] * 65536), int32_t(xs[1] * 65536),
                                 int32_t(ys[1] * 65536), int32_t(xs[2] * 65536), int32_t(ys[2] * 65536));
        glb_set_depth_triangle(1, z0, z1, z2);
        const uint16_t c[3] = {0x7FFF, 0x7FFF, 0x7FFF};
        gpu_geometry_triangle(xs, ys, c, semi);
    }
};

// The setters return the combined answer, not the value stored: seam 7 is stored as 2 but returns
// 1, and seam -1 is stored as 0 yet returns 1 while colour perspective is on.
TEST_F(GlPgxpTest, SwitchesClampAndCombineIntoWanted) {
    EXPECT_EQ(gl_renderer_set_pgxp_seam(7), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 2);
    // Seam off: the answer is the other switches' combination.
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-1), 0);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(5), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-1), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(0), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_depth(1), 1);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_depth(0), 0);
    // Written directly, without a setter, so the query has to take the bloom marking flag into
    // account at the time it is called.
    s_bcls_on = 1;
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
    s_bcls_on = 0;
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
}

TEST_F(GlPgxpTest, DepthModeNeedsOpaqueNearEnoughPreciseTriangles) {
    glb_set_precise_triangle(1, 0, 0, 10 << 16, 0, 0, 10 << 16);
    glb_set_depth_triangle(1, 2000, 2000, 2000);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 0);  // depth testing off
    gl_renderer_set_pgxp_depth(1);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 0);  // the switch clears the depths
    // Set again because turning the switch on dropped the earlier depths; without this the mode
    // would stay 0.
    glb_set_depth_triangle(1, 2000, 2000, 2000);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 1);
    EXPECT_EQ(pgxp_tri_depth_mode(0), 0);  // semi-transparent
    glb_set_depth_triangle(1, 2000, 1000, 2000);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 0);  // nearest below 1024
    // The limit is inclusive: a nearest depth of 1000 was refused above, exactly 1024 is accepted.
    glb_set_depth_triangle(1, 1024, 1024, 1024);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 1);
}

TEST_F(GlPgxpTest, DepthStepClearsForEachReason) {
    gl_renderer_set_pgxp_depth(1);
    // Taken after the switch call, so the difference of 1 below shows that reason 0 is counted
    // when a triangle carries out the clear, not when the switch asks for it.
    Reasons a = reasons();
    uint64_t tested0 = 0, clears0 = 0;
    gl_renderer_pgxp_render_stats(&tested0, &clears0, nullptr);
    tri(2000, 2000, 2000);  // the switch asked for a clear
    tri(2000, 2000, 2000);
    Reasons b = reasons();
    EXPECT_EQ(delta(a, b, 0), 1u);
    uint64_t tested = 0, clears = 0;
    gl_renderer_pgxp_render_stats(&tested, &clears, nullptr);
    // Both triangles were tested, but only the first cleared: the request is used up once and an
    // equal depth gives no new reason.
    EXPECT_EQ(tested - tested0, 2u);
    EXPECT_EQ(clears - clears0, 1u);

    // Depth jumps: growing by the threshold clears, shrinking never does.
    tri(7000, 7000, 7000);
    // From 2000 to 7000 is a growth of 5000, over the threshold of 4096, and counts once. Coming
    // back to 2000 adds nothing, so the total for both stays 1.
    tri(2000, 2000, 2000);
    Reasons c = reasons();
    EXPECT_EQ(delta(b, c, 3), 1u);
    tri(6000, 6000, 6000);  // 4000 deeper: below the threshold
    EXPECT_EQ(delta(c, reasons(), 3), 0u);
    // A threshold of 0 turns the jump test off: even 2000 to 60000 adds no clear for reason 3.
    gl_renderer_set_pgxp_depth_threshold(0.0f);
    tri(2000, 2000, 2000);
    tri(60000, 60000, 60000);
    EXPECT_EQ(delta(c, reasons(), 3), 0u);

    // Drawing area, fill and a new frame after depth use.
    Reasons d = reasons();
    // Each of the three events is followed by its own triangle, since the clear happens at the
    // next depth-tested draw.
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    tri(2000, 2000, 2000);
    GL_BACKEND.fill_rect(0, 0, 16, 16, 0);
    tri(2000, 2000, 2000);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    tri(2000, 2000, 2000);
    Reasons e = reasons();
    EXPECT_EQ(delta(d, e, 1), 1u);
    EXPECT_EQ(delta(d, e, 2), 1u);
    EXPECT_EQ(delta(d, e, 4), 1u);
    // Switching back and forth always forces a clear with reason 0.
    gl_renderer_set_pgxp_depth(0);
    // Two switch calls before one triangle still end in a single clear.
    gl_renderer_set_pgxp_depth(1);
    tri(2000, 2000, 2000);
    EXPECT_EQ(delta(e, reasons(), 0), 1u);
}

// Depth is written after each batch's colour pass, so the nearer triangle
// wins against what earlier batches drew.
TEST_F(GlPgxpTest, DepthTestKeepsTheNearerTriangle) {
    gl_renderer_set_pgxp_depth(1);
    // Red near, then green behind it: green must not cover red.
    const uint16_t red[3] = {0x001F, 0x001F, 0x001F}, green[3] = {0x03E0, 0x03E0, 0x03E0};
    const float xs[3] = {10, 40, 10}, ys[3] = {10, 10, 40};
    // Both triangles have the same corners, so depth alone decides which colour survives.
    for (const auto& [z, col] : {std::pair<float, const uint16_t*>{2000.0f, red}, {3000.0f, green}}) {
        glb_set_precise_triangle(1, 10 << 16, 10 << 16, 40 << 16, 10 << 16, 10 << 16, 40 << 16);
        glb_set_depth_triangle(1, z, z, z);
        gpu_geometry_triangle(xs, ys, col, -1);
        // Ending the batch puts each triangle in its own one; sharing a batch, red's depth would
        // not yet be written when green is tested.
        gl_end_batches(1);
    }
    // The drawing lives on the GPU, so it is copied back before VRAM is read on the CPU side.
    gl_fixture_take_gpu_copy();
    // Pixel (15, 15) lies well inside the shared triangle, whose long edge is x + y = 50. The mask
    // drops bit 15, which is not colour.
    EXPECT_EQ(gpu_get_vram()[15 * 1024 + 15] & 0x7FFF, 0x001F);
}

TEST_F(GlPgxpTest, EnvironmentValuesAreClampedOrDefaulted) {
    // Numbers are clamped to 0 through 0.5, so 2 gives 0.5 and -1 gives 0, while text that is no
    // number, or empty, gives the default 0.02.
    struct Case {
        const char* text;
        float tol;
    } cases[] = {{"2", 0.5f}, {"-1", 0.0f}, {"0.1", 0.1f}, {"bad", 0.02f}, {"", 0.02f}};
    for (const Case& c : cases) {
        setenv("PSX_PGXP_DEPTH_TOL", c.text, 1);
        pgxp_reload_env();
        EXPECT_FLOAT_EQ(pgxp_depth_tolerance(), c.tol) << c.text;
    }
    setenv("PSX_PGXP_SEAM_PX", "-3", 1);
    pgxp_reload_env();
    const int32_t scale = s_out_scale;
    // Scale 2 is needed for the check to mean anything: at scale 1 the width is 0 whatever the
    // variable says, while here mode 1 would normally give 0.5.
    s_out_scale = 2;
    gl_renderer_set_pgxp_seam(1);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.0f);
    s_out_scale = scale;
}

TEST_F(GlPgxpTest, DepthCodesNearAndFar) {
    // Near textured depths are stored negated, with 65536 added when the flag is set: 1000 becomes
    // -1000 or -66536. A depth of 0 gives 1.0 instead.
    EXPECT_FLOAT_EQ(depth_code_textured(1000.0f, 0), -1000.0f);
    EXPECT_FLOAT_EQ(depth_code_textured(1000.0f, 1), -(1000.0f + 65536.0f));
    EXPECT_FLOAT_EQ(depth_code_textured(0.0f, 1), 1.0f);
    // 70000 is beyond 16 bits: the far code, positive and decodable.
    const float far = depth_code_textured(70000.0f, 1);
    EXPECT_GT(far, 1.5f);
    EXPECT_EQ(float_bits(far) & 7u, 2u);
    // Clearing the three flag bits costs little precision: floats near 70000 are 1/128 apart, so
    // at most 7/128, about 0.055, is lost, within the tolerance of 0.1.
    EXPECT_NEAR(bits_float(float_bits(far) & ~7u) - 2.0f, 70000.0f, 0.1f);
    // Untextured vertices carry mask, perspective and dither bits.
    const float flat = depth_code_flat(1000.0f, 1, 1, 1);
    // The sum is 1 + 2 * 197608 = 395217, small enough for a float to hold exactly. Signs are the
    // reverse of the textured codes: near is positive, far is negative.
    EXPECT_FLOAT_EQ(flat, 1.0f + 2.0f * (1000.0f + 65536.0f + 131072.0f));
    const float flat_far = depth_code_flat(70000.0f, 0, 1, 0);
    EXPECT_LT(flat_far, -1.5f);
    EXPECT_EQ(float_bits(-flat_far) & 7u, 1u);
}

TEST_F(GlPgxpTest, SeamWidthAndExpansion) {
    const int32_t scale = s_out_scale;
    // Above scale 1 the width is mode / scale, so mode 2 at scale 4 gives 0.5. At scale 1, or with
    // mode 0, it is 0.
    struct Case {
        int mode, scale;
        float width;
    } cases[] = {{1, 1, 0.0f}, {2, 1, 0.0f}, {1, 2, 0.5f}, {1, 4, 0.25f}, {2, 4, 0.5f}, {0, 4, 0.0f}};
    for (const Case& c : cases) {
        s_out_scale = c.scale;
        gl_renderer_set_pgxp_seam(c.mode);
        EXPECT_FLOAT_EQ(pgxp_seam_width(), c.width) << c.mode << " " << c.scale;
    }
    s_out_scale = scale;

    // A right triangle: each edge moves outward by the width.
    float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10}, w[9];
    const uint64_t seams = s_seam_tris;
    // The corners are moved in place, and w receives three weights per corner for recomputing
    // attributes.
    ASSERT_EQ(seam_expand(xs, ys, 0.5f, w), 1);
    EXPECT_EQ(s_seam_tris, seams + 1);
    EXPECT_NEAR(xs[0], -0.5f, 1e-5);
    EXPECT_NEAR(ys[0], -0.5f, 1e-5);
    // The hypotenuse x + y = 10 moved to x + y = 10 + 0.5 * sqrt(2).
    EXPECT_NEAR(xs[1] + ys[1], 10.0f + 0.5f * std::sqrt(2.0f), 1e-4);
    // Corner 1 ends where the moved bottom edge meets the moved hypotenuse, at about (11.21,
    // -0.5).
    EXPECT_NEAR(ys[1], -0.5f, 1e-5);
    // Weights re-derive the corner's attributes outside the triangle.
    float col[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
    seam_attr(w, col, 3, 3, nullptr);
    // Entry 3 is corner 1's first component. The ramp rises from 0 at x = 0 to 1 at x = 10, so
    // extended linearly to 11.21 it reaches about 1.12.
    EXPECT_GT(col[3], 1.0f);
    float z[3] = {100, 100, 100};
    seam_sz(w, z);
    // A constant depth must stay constant, which holds when each corner's weights add up to one.
    EXPECT_NEAR(z[0], 100.0f, 1e-3);

    // Slivers and zero widths stay as they are.
    float sx[3] = {0, 1, 2}, sy[3] = {0, 0.00002f, 0.00004f};
    EXPECT_EQ(seam_expand(sx, sy, 0.5f, w), 0);
    EXPECT_EQ(seam_expand(xs, ys, 0.0f, w), 0);
    // Neither refused call counts as a widened triangle.
    EXPECT_EQ(s_seam_tris, seams + 1);
}

// Two triangles of a quad whose shared sloped edge does not quite meet, as
// separately projected vertices do: at scale 2 the gap shows the
// background, and fine seam widening closes it.
TEST_F(GlPgxpTest, SeamWideningClosesTheGapAlongASharedEdge) {
    // The scale is changed between shutdown and init so that the surfaces are made at the new
    // size.
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(2);
    ASSERT_NE(gl_renderer_init_context(window()), 0);
    auto background_pixels = [](int seam) {
        golden_reset_gpu(1);
        gl_renderer_set_pgxp_depth(1);
        gl_renderer_set_pgxp_seam(seam);
        GL_BACKEND.fill_rect(0, 0, 128, 128, 0);
        const uint16_t white[3] = {0x7FFF, 0x7FFF, 0x7FFF};
        const float ax[3] = {10, 60, 10}, ay[3] = {10, 10, 60};
        // The first triangle's long edge is x + y = 70 and this one's is x + y = 70.3, which
        // leaves a strip about 0.21 pixels across.
        const float bx[3] = {60.3f, 60.3f, 10.3f}, by[3] = {10, 60, 60};
        for (const auto* t : {&ax, &bx}) {
            const float* xs = *t;
            const float* ys = t == &ax ? ay : by;
            glb_set_precise_triangle(1, int32_t(xs[0] * 65536), int32_t(ys[0] * 65536), int32_t(xs[1] * 65536),
                                     int32_t(ys[1] * 65536), int32_t(xs[2] * 65536), int32_t(ys[2] * 65536));
            glb_set_depth_triangle(1, 2000, 2000, 2000);
            gpu_geometry_triangle(xs, ys, white, -1);
        }
        gl_end_batches(1);
        std::vector<uint8_t> px(40 * 40 * 4 * 4);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reads VRAM columns and rows 30 to 49 at scale 2. The shared edge crosses this square and
        // the outer edges stay outside, so black can only come from the gap.
        glReadPixels(30 * 2, 30 * 2, 40, 40, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        int black = 0;
        // The buffer is larger than the read and starts as zeros, so the second bound matters:
        // entries past the 1600 pixels read would count as black.
        for (size_t i = 0; i < px.size() / 4 && i < 40 * 40; ++i) black += px[i * 4] == 0;
        return black;
    };
    const int open = background_pixels(0);
    // Mode 1 at scale 2 moves each edge out by 0.5 pixels, more than the gap. The run without
    // widening proves that there was a gap to close.
    const int closed = background_pixels(1);
    gl_renderer_set_pgxp_seam(0);
    gl_renderer_set_pgxp_depth(0);
    // The context is rebuilt at scale 1 before the counts are checked, so that later tests find
    // the usual surfaces.
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
    ASSERT_NE(gl_renderer_init_context(window()), 0);
    golden_reset_gpu(1);
    EXPECT_GT(open, 0);
    EXPECT_EQ(closed, 0);
}

TEST_F(GlPgxpTest, TriangleLogFollowsItsMarkerAndRefusesLinks) {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
    char dir[] = "/tmp/qv-trilog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/tri.log", marker = path + ".on";
    setenv("PSX_PGXP_TRI_LOG", path.c_str(), 1);
    pgxp_reload_env();
    gl_renderer_set_pgxp_depth(1);
    // This triangle also uses up the clear asked for by the switch, so no C line precedes the
    // first G line.
    tri(2000, 2000, 2000);  // no marker: nothing written
    std::ofstream(marker).put('\n');
    tri(2000, 2000, 2000);
    const float xs[3] = {0, 8, 0}, ys[3] = {0, 0, 8}, col[9] = {.5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f};
    const int us[3] = {0, 8, 0}, vs[3] = {0, 0, 8};
    gpu_textured_triangle(xs, ys, us, vs, col, 10, 0, 0, 1, -1, nullptr);
    // Switching off and on asks for a clear, which the next triangle logs as C before its own G
    // line.
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_depth(1);
    tri(2000, 2000, 2000);
    // Removing the marker stops the log at once: the triangle after it adds no fifth line.
    unlink(marker.c_str());
    tri(2000, 2000, 2000);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::vector<std::string> lines;
    for (std::string l; std::getline(text, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u) << text.str();
    // Searching backwards from position 0 can only match there, which makes this a test of how the
    // line starts.
    EXPECT_EQ(lines[0].rfind("G 1 -1 1 10.000 10.000 2000.0 30.000 10.000 2000.0", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" area "), std::string::npos);
    EXPECT_EQ(lines[1].rfind("T ", 0), 0u);
    EXPECT_EQ(lines[2], "C");
    EXPECT_EQ(lines[3].rfind("G 1 ", 0), 0u);

    // A link in the log's place is not followed; a missing folder is not made.
    const std::string target = std::string(dir) + "/target", link = std::string(dir) + "/link.log";
    std::ofstream(target) << "keep\n";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The link gets a marker too, so a missing marker cannot be why its log stays closed.
    std::ofstream(link + ".on").put('\n');
    const std::string nested = std::string(dir) + "/missing/tri.log";
    for (const std::string& p : {link, nested}) {
        setenv("PSX_PGXP_TRI_LOG", p.c_str(), 1);
        pgxp_reload_env();
        tri(2000, 2000, 2000);
        EXPECT_EQ(pgxp_tri_log(), nullptr) << p;
    }
    std::stringstream kept;
    kept << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "keep\n");
    struct stat st;
    EXPECT_NE(stat((std::string(dir) + "/missing").c_str(), &st), 0);
    std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace

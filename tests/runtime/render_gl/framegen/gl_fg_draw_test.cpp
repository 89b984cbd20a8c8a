// Generated pictures: the planning arithmetic and no-plan reasons, the edge
// strips, the generation tick's schedule, and on llvmpipe the replay into
// the generation surface (no bloom marks, the CPU copy of VRAM untouched)
// and in-between pictures of a panning 3D scene through the render thread.
#include "runtime/render_gl/framegen/gl_fg_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "golden_harness.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_fixture.h"
#include "runtime/render_gl/gl_postfx.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"

// A named namespace: this file shares a compiled unit with others.
namespace fg_draw_test {

TEST(FgPlanning, BudgetAndCountFollowCadenceRatesAndCosts) {
    double reserve = 0, budget = 0;
    fg_present_budget(2 / 60.0, 2, 0.006, 0.001, &reserve, &budget);
    EXPECT_NEAR(reserve, 0.013, 1e-12);
    EXPECT_NEAR(budget, 0.0143333, 1e-6);
    struct Case {
        double interval, refresh;
        int32_t cadence;
        double real, swap, cost;
        int32_t ceiling, forced, want;
        const char* what;
    };
    const Case cases[] = {
        {2 / 60.0, 120, 2, 0.006, 0.001, 0.002, 15, 0, 3, "room for 5, at most slots - 1"},
        {1 / 60.0, 60, 1, 0.006, 0.001, 0.002, 15, 0, 0, "cadence 1 at equal rates"},
        {2 / 60.0, 120, 2, 0, 0, 0, 0, 1, 3, "forced, no cost estimate"},
        {1 / 60.0, 60, 1, 0, 0, 0, 0, 1, 1, "forced at one slot"},
        {2 / 60.0, 120, 2, 0.006, 0.001, 0, 15, 0, 1, "no estimate: one picture to measure"},
        {2 / 60.0, 120, 2, 0.010, 0.001, 0, 15, 0, 0, "no estimate, reserve above two thirds"},
        {2 / 60.0, 120, 2, 0.006, 0.001, 0.002, 2, 0, 2, "ceiling"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fg_present_count(c.interval, c.refresh, c.cadence, c.real, c.swap, c.cost, c.ceiling, c.forced),
                  c.want)
            << c.what;
}

FgList list_of(int32_t valid, int32_t x, int32_t y, int32_t w, int32_t h, int32_t wide_w, int32_t scale) {
    FgList l{};
    l.valid = valid;
    l.buf[0] = x;
    l.buf[1] = y;
    l.buf[2] = w;
    l.buf[3] = h;
    l.wide_w = wide_w;
    l.scale = scale;
    return l;
}

TEST(FgPlanning, NoPlanReasonsInOrder) {
    char buf[96];
    const FgList ok = list_of(1, 0, 0, 320, 240, 0, 1);
    const FgList invalid = list_of(0, 0, 0, 320, 240, 0, 1);
    const FgList other_size = list_of(1, 0, 256, 256, 240, 0, 1);
    const FgList wide = list_of(1, 0, 0, 320, 240, 428, 1);
    const FgList no_scale = list_of(1, 0, 0, 320, 240, 0, 0);
    EXPECT_STREQ(fg_noplan_reason(nullptr, &ok, buf), "older list invalid");
    EXPECT_STREQ(fg_noplan_reason(&invalid, &ok, buf), "older list invalid");
    EXPECT_STREQ(fg_noplan_reason(&ok, &invalid, buf), "newer list invalid");
    EXPECT_STREQ(fg_noplan_reason(&ok, &other_size, buf), "display size changed 320x240@0,0 -> 256x240@0,256");
    EXPECT_STREQ(fg_noplan_reason(&ok, &wide, buf), "wide width changed");
    EXPECT_STREQ(fg_noplan_reason(&no_scale, &ok, buf), "no scale");
    EXPECT_STREQ(fg_noplan_reason(&ok, &ok, buf), "");
}

TEST(FgEdgeFill, StripsAlongTheEdgesGeometryDrewBackFrom) {
    FgCamFit fit{};
    fit.view_count = 2;
    fit.views[0].ok = 1;
    const float area[4] = {10.0f, 20.0f, 109.0f, 99.0f};  // columns 10..109, rows 20..99
    std::memcpy(fit.views[0].area, area, sizeof area);
    std::memcpy(fit.views[1].area, area, sizeof area);  // view 1 failed: no strips
    FgViewBorders b{};
    b.v[0][0] = 3.2f;    // left: ceil + 1 = 5
    b.v[0][2] = 0.5f;    // right: 2, against the right edge
    b.v[0][3] = 500.0f;  // bottom: at most the view's height
    b.v[1][0] = 9.0f;
    int32_t r[16][4];
    ASSERT_EQ(fg_edge_rects(&fit, &b, r), 3);
    const int32_t want[3][4] = {{10, 20, 5, 80}, {108, 20, 2, 80}, {10, 20, 100, 80}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r[i][k], want[i][k]) << "strip " << i << " word " << k;
}

// The tick on a pending interval whose lists cannot be drawn: only its
// schedule runs.
class FgTickTest : public ::testing::Test {
  protected:
    static constexpr uint64_t kT0 = 1000000000ull, kStep = 8333333ull, kFlip = 33333333ull;
    void SetUp() override {
        gl_fg_reset();
        gl_fg_test_hide_queries(1);
        s_fg_force = 1;  // the ring's queue checks are not part of these cases
        s_fg_pending = 1;
        s_fg_n = 3;
        s_fg_k = 1;
        s_fg_pa = 0;
        s_fg_pb = 1;
        s_fg_t0 = kT0;
        s_fg_step_ns = kStep;
        s_fg_flip_ns = kFlip;
        s_fg_due = kT0 + kStep;
        s_fg_real_kept = 1;
    }
    void TearDown() override {
        s_fg_force = 0;
        gl_fg_test_hide_queries(0);
        gl_fg_reset();
    }
};

TEST_F(FgTickTest, WaitsForTheDueTimeThenStepsOnePeriod) {
    EXPECT_EQ(fg_tick(nullptr, kT0 + kStep - 1), kT0 + kStep);
    EXPECT_EQ(s_fg_k, 1);
    EXPECT_EQ(fg_tick(nullptr, kT0 + kStep), kT0 + 2 * kStep);
    EXPECT_EQ(s_fg_k, 2);  // the step counts although nothing could be drawn
    EXPECT_EQ(s_fg_pending, 1);
    EXPECT_EQ(s_fg_real_kept, 1);
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, 0u);
}

TEST_F(FgTickTest, EndsNearTheIntervalsEndAndShowsTheRealPicture) {
    // Phase = (now - t0 + step) / interval reaches 0.985.
    const uint64_t late = kT0 + static_cast<uint64_t>(0.985 * kFlip) - kStep + 1;
    s_fg_due = late;
    EXPECT_EQ(fg_tick(nullptr, late), 0u);
    EXPECT_EQ(s_fg_pending, 0);
    EXPECT_EQ(s_fg_real_kept, 0);
    EXPECT_EQ(s_fg_flushed, 1u);
    EXPECT_EQ(s_fg_end_phase, 1u);
    EXPECT_EQ(fg_tick(nullptr, late + kStep), 0u);  // nothing pending
}

TEST_F(FgTickTest, EndsWithoutCountingWhenThePicturesAreUsedUp) {
    s_fg_k = 4;
    EXPECT_EQ(fg_tick(nullptr, kT0 + kStep), 0u);
    EXPECT_EQ(s_fg_pending, 0);
    EXPECT_EQ(s_fg_real_kept, 0);
    EXPECT_EQ(s_fg_flushed, 0u);
}

// A recorded VRAM present of the rectangle (args at words 13..18).
int present(int32_t x, int32_t y) {
    int32_t head[22] = {};
    const int32_t args[6] = {x, y, 320, 240, 0, 1};
    std::memcpy(head + 13, args, sizeof args);
    return fg_real_present(RTH_PRESENT_VRAM, reinterpret_cast<const uint8_t*>(head));
}

TEST_F(FgTickTest, DuplicatePresentsDuringAGenerationAreDropped) {
    s_fg_pending = 0;
    s_fg_real_kept = 0;
    present(0, 0);
    s_fg_pending = 1;
    EXPECT_EQ(present(0, 0), FG_PRESENT_DROP);
    s_fg_pending = 0;
    EXPECT_EQ(present(0, 0), FG_PRESENT_NORMAL);
    char json[4096];
    gl_renderer_frame_gen_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"noplan_why\":\"newer list is another buffer\""), std::string::npos);
}

// ---- On llvmpipe ----

void put(std::vector<uint8_t>& out, std::initializer_list<int32_t> words) {
    out.resize(4 * words.size());
    std::memcpy(out.data(), words.begin(), out.size());
}

// The executor's two steps for one command on this thread: capture, run.
void exec(uint16_t op, std::initializer_list<int32_t> words) {
    std::vector<uint8_t> p;
    put(p, words);
    fg_capture(op, p.data(), static_cast<uint32_t>(p.size()));
    rth_dispatch(op, p.data());
}

// An additive (bloom-source) triangle on black.
void frame_into(int32_t y, int32_t shift) {
    exec(RTH_SET_DRAW_AREA, {0, y, 319, y + 239});
    exec(RTH_SET_SEMI_TRANSPARENCY, {0, 0});
    exec(RTH_FILL_RECT, {0, y, 320, 240, 0});
    exec(RTH_SET_SEMI_TRANSPARENCY, {1, 1});
    exec(RTH_DRAW_FLAT_TRIANGLE, {40 + shift, y + 40, 140 + shift, y + 40, 40 + shift, y + 140, 0x7fff});
}

uint32_t surface_pixel(GLuint fbo, int x, int y) {
    uint32_t px = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px & 0xFFFFFFu;
}

class FgDrawTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (!ready()) return;
        golden_reset_gpu(1);
        gl_fg_reset();
        gl_renderer_set_frame_generation(1);
    }
    void TearDown() override {
        glb_wide_configure(0, 0);
        s_cpu_auth_dual = 0;
        gl_renderer_set_bloom(0.0f);
        gl_renderer_set_post_aa(0);
        s_fg_force = 0;
        gl_renderer_set_frame_generation(0);
        gl_fg_reset();
        GlContextTest::TearDown();
    }
    // Two frames of a white triangle, the newer one 60 pixels to the right,
    // in the two display buffers.
    void draw_two_frames() {
        present(0, 0);
        present(0, 256);
        frame_into(0, 0);
        present(0, 0);
        frame_into(256, 60);
        present(0, 256);
    }
    // A plan of one picture between the two lists, drawn by the tick; true
    // when the tick drew it.
    bool tick_one_picture() {
        s_fg_force = 1;
        s_fg_pending = 1;
        s_fg_pa = s_fg_older;
        s_fg_pb = s_fg_newer;
        s_fg_n = 1;
        s_fg_k = 1;
        s_fg_t0 = s_fg_due = 1000;
        s_fg_step_ns = 1000;
        s_fg_flip_ns = 2000;
        fg_tick(nullptr, 1000);
        return s_fg_k == 2;
    }
    // The two frames, then one picture between them.
    bool draw_one_picture() {
        draw_two_frames();
        if (s_fg_older < 0 || s_fg_newer < 0 || !s_fg_l[s_fg_older].valid || !s_fg_l[s_fg_newer].valid)
            return false;
        s_fg_src_older = 0;
        return tick_one_picture();
    }
};

TEST_F(FgDrawTest, ReplayLeavesTheCpuCopyOfVramAloneUnderDualRaster) {
    if (!ready()) GTEST_SKIP() << failure();
    s_cpu_auth_dual = 1;  // every primitive is drawn by both rasterisers
    std::vector<uint16_t> before;
    s_fg_force = 0;
    draw_two_frames();
    ASSERT_NE(s_vram[(256 + 60) * 1024 + 110], 0) << "the software rasteriser drew the real frame";
    // The CPU copy of the newer buffer is blanked, so a replay that reached
    // it would show.
    std::memset(s_vram + 256 * 1024, 0, 240 * 1024 * 2);
    before.assign(s_vram, s_vram + 1024 * 512);
    ASSERT_TRUE(tick_one_picture());
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, 1u);
    EXPECT_EQ(std::memcmp(before.data(), s_vram, before.size() * 2), 0);
    EXPECT_EQ(s_fg_drawing, 0);
}

TEST_F(FgDrawTest, ReplayDrawsIntoTheGenerationSurfaceWithoutBloomMarks) {
    if (!ready()) GTEST_SKIP() << failure();
    gl_renderer_set_bloom(1.0f);
    gl_renderer_set_post_aa(1);
    ASSERT_EQ(s_bcls_on, 1);
    draw_two_frames();
    gl_renderer_present_vram(0, 256, 320, 240, 0, 0);  // the real picture's bloom mask
    GlPostfxStats before{}, after{};
    gl_postfx_stats(&before);
    s_fg_src_older = 0;
    ASSERT_TRUE(tick_one_picture());
    gl_postfx_stats(&after);
    // The generated picture went through bloom, not through the
    // anti-aliasing pass, which is for real frames.
    EXPECT_EQ(after.bloom_runs, before.bloom_runs + 1);
    EXPECT_EQ(after.aa_runs, before.aa_runs);
    const int S = s_fg_hr_S;
    ASSERT_GE(S, 1);
    // The replay drew the triangle of the newer list at its own place over
    // the copied picture; no bloom pass marked it.
    const int x = 110 * S, y = (256 + 50) * S;
    EXPECT_NE(surface_pixel(s_fg_hr_fbo, x, y), 0u);
    EXPECT_EQ(gl_fixture_stencil(s_fg_hr_fbo, x, y) & 2, 0);
    EXPECT_NE(gl_fixture_stencil(s_hr_fbo, x, y) & 2, 0) << "the real draw marks its bloom source";
    // The raster state is the real frame's again.
    EXPECT_EQ(s_area_y1, 256);
    EXPECT_EQ(s_fg_drawing, 0);
}

// A recorded wide present of the surface at base 0, rows y .. y + 239.
int present_wide(int32_t y) {
    int32_t head[22] = {};
    const int32_t args[4] = {0, y, 240, 0};
    std::memcpy(head + 13, args, sizeof args);
    return fg_real_present(RTH_PRESENT_WIDE, reinterpret_cast<const uint8_t*>(head));
}

TEST_F(FgDrawTest, WidePresentsGetPicturesDrawnIntoTheWideGenerationSurface) {
    if (!ready()) GTEST_SKIP() << failure();
    glb_wide_configure(424, 52);  // 52 columns either side of the 320-wide picture
    auto wide_frame = [](int32_t y, int32_t shift) {
        exec(RTH_WIDE_SET_TARGET, {0});
        frame_into(y, shift);
    };
    present_wide(0);
    present_wide(256);
    wide_frame(0, 0);
    present_wide(0);
    wide_frame(256, 60);
    present_wide(256);
    const int slot = wide_slot_of_base(0);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(s_fg_l[s_fg_newer].wide);
    const int S = std::max(1, s_out_scale);
    const int x = (52 + 110) * S, y = (256 + 50) * S;
    // The real wide surface is blanked: the picture's triangle can only
    // come from the replay, and the real surface must stay blank.
    p_glBindFramebuffer(GL_FRAMEBUFFER, glw::s_wide_fbo[slot]);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLuint real_wide = glw::s_wide_fbo[slot];
    s_fg_src_older = 0;
    ASSERT_TRUE(tick_one_picture());
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, 1u);
    ASSERT_NE(s_fg_wide_fbo, 0u);
    EXPECT_EQ(s_fg_wide_S, S);
    EXPECT_NE(surface_pixel(s_fg_wide_fbo, x, y), 0u) << "the replay drew into the wide generation surface";
    EXPECT_EQ(surface_pixel(real_wide, x, y), 0u) << "the real wide surface is untouched";
    EXPECT_EQ(glw::s_wide_fbo[slot], real_wide);
    EXPECT_EQ(glw::g_wide_cur, real_wide) << "the wide target is the real surface again";
}

TEST_F(FgDrawTest, TimeQueriesMeasurePicturesAndFeedTheCostModel) {
    if (!ready()) GTEST_SKIP() << failure();
    gl_fg_test_hide_queries(0);
    ASSERT_TRUE(draw_one_picture());
    ASSERT_EQ(fg_queries_in_flight(), 1);
    glFinish();
    // The next real present reads the finished query into the cost model
    // (the new surface's first samples only warm it).
    frame_into(0, 30);
    present(0, 0);
    EXPECT_EQ(fg_queries_in_flight(), 0);
    EXPECT_EQ(s_fg_cost.samples + s_fg_cost.skipped, 1u);
    uint64_t measured = 0, cost_ns = 0;
    gl_renderer_frame_gen_costs(nullptr, &measured, &cost_ns);
    EXPECT_EQ(measured, 1u);
    EXPECT_GT(cost_ns, 0u);
    // Without the query functions pictures are drawn unmeasured.
    gl_fg_test_hide_queries(1);
    s_fg_pending = 1;
    s_fg_pa = s_fg_older;
    s_fg_pb = s_fg_newer;
    s_fg_k = 1;
    s_fg_due = s_fg_t0 = 1000;
    fg_tick(nullptr, 1000);
    uint64_t generated = 0;
    gl_renderer_frame_gen_counts(&generated, nullptr);
    EXPECT_EQ(generated, 2u);
    EXPECT_EQ(fg_queries_in_flight(), 0);
    double cpu = 0, gpu = 0;
    EXPECT_EQ(fg_query_take(&cpu, &gpu), 0);
    gl_fg_test_hide_queries(0);
}

// A driver whose time queries never finish: pictures are still drawn, at
// most the ring's four queries stay open and no result is ever asked for.
PFNGLGETQUERYOBJECTUI64VPROC s_driver_query = nullptr;
int s_result_reads = 0;
void never_available(GLuint id, GLenum pname, GLuint64* value) {
    if (pname == GL_QUERY_RESULT_AVAILABLE) {
        *value = 0;
        return;
    }
    ++s_result_reads;
    s_driver_query(id, pname, value);
}

TEST_F(FgDrawTest, QueriesThatNeverFinishNeverHoldTheTick) {
    if (!ready()) GTEST_SKIP() << failure();
    gl_fg_test_hide_queries(0);
    s_driver_query = p_glGetQueryObjectui64v;
    p_glGetQueryObjectui64v = never_available;
    s_result_reads = 0;
    const bool first = draw_one_picture();
    int drawn = first ? 1 : 0;
    for (int i = 0; i < 6; ++i) drawn += tick_one_picture() ? 1 : 0;
    frame_into(0, 30);
    present(0, 0);
    const int in_flight = fg_queries_in_flight();
    p_glGetQueryObjectui64v = s_driver_query;
    ASSERT_TRUE(first);
    EXPECT_EQ(drawn, 7);
    EXPECT_EQ(in_flight, 4);
    EXPECT_EQ(s_result_reads, 0);
}

// ---- Through the render thread ----

// A grid of guest vertices in view space, seen by a camera that pans 24
// units to the right per frame; every triangle carries its guest sources.
struct Scene {
    static constexpr int kCols = 9, kRows = 7;
    static constexpr int32_t kDist = 200;
    int32_t vx[kCols * kRows], vy[kCols * kRows], vz[kCols * kRows];
    Scene() {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const int i = r * kCols + c;
                vx[i] = -240 + 60 * c;
                vy[i] = -180 + 60 * r;
                vz[i] = 420 + 15 * r + 5 * c;
            }
    }
    void draw(int frame, int32_t y) const {
        Gp0Stream setup;
        setup.draw_area(0, y, 319, y + 239).draw_offset(0, y).fill(0, 0, y, 320, 240);
        setup.send();
        for (int r = 0; r + 1 < kRows; ++r)
            for (int c = 0; c + 1 < kCols; ++c) {
                const int q[4] = {r * kCols + c, r * kCols + c + 1, (r + 1) * kCols + c, (r + 1) * kCols + c + 1};
                triangle(frame, y, q[0], q[1], q[2], 0x2040F0u + 0x30u * static_cast<uint32_t>(c));
                triangle(frame, y, q[1], q[3], q[2], 0xF04020u + 0x3000u * static_cast<uint32_t>(r));
            }
    }
    void triangle(int frame, int32_t y, int a, int b, int c, uint32_t colour) const {
        const int idx[3] = {a, b, c};
        uint32_t ids[3];
        int32_t xyz[9], dist[3], sx[3], sy[3];
        for (int k = 0; k < 3; ++k) {
            const int i = idx[k];
            ids[k] = static_cast<uint32_t>(i + 1);
            xyz[3 * k] = vx[i] - 24 * frame;
            xyz[3 * k + 1] = vy[i];
            xyz[3 * k + 2] = vz[i];
            dist[k] = kDist;
            sx[k] = 160 + static_cast<int32_t>(std::lround(xyz[3 * k] * static_cast<double>(kDist) / xyz[3 * k + 2]));
            sy[k] = 120 + static_cast<int32_t>(std::lround(xyz[3 * k + 1] * static_cast<double>(kDist) / xyz[3 * k + 2]));
        }
        const int32_t abs_y[3] = {sy[0] + y, sy[1] + y, sy[2] + y};
        gl_renderer_fg_source(ids, xyz, dist, sx, abs_y);
        Gp0Stream().flat_triangle(colour, sx[0], sy[0], sx[1], sy[1], sx[2], sy[2]).send();
    }
};

class FgRenderThreadDrawTest : public GlContextTest {
  protected:
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_frame_generation(0);
        unsetenv("PSX_FRAME_GEN_FORCE");
        gl_fg_reset();
        GlContextTest::TearDown();
    }
};

// Pixels of the visible 320 x 240 picture that differ between two places
// of two framebuffers (at scale S).
int differing(GLuint a, int ay, GLuint b, int by, int S) {
    std::vector<uint32_t> pa(320 * S * 240 * S), pb(pa.size());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, a);
    glReadPixels(0, ay * S, 320 * S, 240 * S, GL_RGBA, GL_UNSIGNED_BYTE, pa.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, b);
    glReadPixels(0, by * S, 320 * S, 240 * S, GL_RGBA, GL_UNSIGNED_BYTE, pb.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int n = 0;
    for (size_t i = 0; i < pa.size(); ++i) n += (pa[i] & 0xFFFFFFu) != (pb[i] & 0xFFFFFFu);
    return n;
}

TEST_F(FgRenderThreadDrawTest, PanningSceneGetsAnInBetweenPicture) {
    if (!ready()) GTEST_SKIP() << failure();
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    golden_reset_gpu(1);
    gl_renderer_invalidate_present();
    gl_fg_reset();
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(120.0, 60.0);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const Scene scene;
    // Both buffers are displayed once, then frames 1 and 2 are drawn into
    // them in turn; the present of frame 2 plans one picture between them.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_present_vram(0, 256, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    scene.draw(1, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    scene.draw(2, 256);
    gl_renderer_present_vram(0, 256, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");  // the context comes here; the held picture is shown
    uint64_t generated = 0, real = 0;
    gl_renderer_frame_gen_counts(&generated, &real);
    EXPECT_EQ(generated, 1u);
    EXPECT_EQ(real, 4u);
    EXPECT_EQ(s_fg_fit.ok, 1) << (s_fg_fit.reason ? s_fg_fit.reason : "");
    char json[4096];
    gl_renderer_frame_gen_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"generated\":1,\"real\":4,"), std::string::npos) << json;
    // The picture (at the newer buffer's place) differs from both real
    // frames around it.
    const int S = s_fg_hr_S;
    ASSERT_GE(S, 1);
    EXPECT_GT(differing(s_fg_hr_fbo, 256, s_hr_fbo, 256, S), 500 * S * S);
    EXPECT_GT(differing(s_fg_hr_fbo, 256, s_hr_fbo, 0, S), 500 * S * S);
}

}  // namespace fg_draw_test

// Depth reprojection: the depth scale, the moving-object test, the
// unplaced-area share and the objects-only positions on hand-made lists;
// on llvmpipe a panning scene with a moving object and a HUD rectangle
// reprojected through the render thread (its class map, the failures, the
// older-map picture at t near 0, the map reuse, the debug paints, a
// program that fails to build).
#include "runtime/render_gl/framegen/gl_fg_reproject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "golden_harness.h"
#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/framegen/gl_fg_draw.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_fixture.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"

namespace fg_reproject_test {

FgPrim prim(std::initializer_list<float> xy, uint32_t first_id) {
    FgPrim p{};
    const float* v = xy.begin();
    for (int k = 0; k < 3; ++k) {
        p.sx[k] = v[2 * k];
        p.sy[k] = v[2 * k + 1];
        p.src[k] = first_id ? first_id + static_cast<uint32_t>(k) : 0;
    }
    p.area[2] = 319;
    p.area[3] = 239;
    return p;
}

// One fitted view over 320 x 240 whose camera moved by T = (10, 0, 0)
// without turning: at t = 0 a newer point p is carried to p - T.
FgCamFit one_view_fit() {
    FgCamFit fit{};
    fit.ok = 1;
    fit.view_count = 1;
    fit.views[0].ok = 1;
    fit.views[0].q[0] = 1;
    fit.views[0].t[0] = 10;
    fit.views[0].area[2] = 319;
    fit.views[0].area[3] = 239;
    return fit;
}

class FgReprojectPure : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_fit_ = s_fg_fit;
        saved_verts_ = s_fg_verts;
        s_fg_fit = one_view_fit();
        s_fg_verts = states_;
        std::memset(states_, 0, sizeof states_);
    }
    void TearDown() override {
        s_fg_fit = saved_fit_;
        s_fg_verts = saved_verts_;
        fg_prims_free(&list_);
    }
    // A primitive of object vertices at view-space (0, 0, Z) whose older
    // positions are given per vertex as x offsets from the camera-carried
    // place (-10, 0, Z).
    uint32_t object(float z, float off0, float off1, float off2) {
        FgPrim p = prim({0, 0, 10, 0, 0, 10}, 100 + 3 * list_.len);
        const float off[3] = {off0, off1, off2};
        const uint32_t i = list_.len;
        for (int k = 0; k < 3; ++k) {
            p.vs[3 * k + 2] = z;
            FgVertexState& st = states_[3 * i + k];
            st.state = FG_VS_OBJECT;
            st.view = 0;
            st.older[0] = -10 + off[k];
            st.older[2] = z;
        }
        fg_prims_add(&list_, &p);
        return i;
    }
    FgPrimList list_{};
    FgVertexState states_[48];
    FgCamFit saved_fit_{};
    FgVertexState* saved_verts_ = nullptr;
};

TEST_F(FgReprojectPure, DepthScaleIsTheMedianRatioAboveFifteen) {
    // Ratios Z / depth of 1 .. n (depth 1, Z = ratio); the vertex without
    // an identity, below Z 1 or below depth 1 never counts.
    struct Case {
        int ratios;
        float expected;
    } cases[] = {{15, 1.0f}, {16, 9.0f}, {17, 9.0f}, {30, 16.0f}};
    for (const Case& c : cases) {
        FgPrimList l{};
        for (int i = 0; i < c.ratios; i += 3) {
            FgPrim p = prim({0, 0, 1, 0, 0, 1}, 1 + i);
            for (int k = 0; k < 3; ++k) {
                const int r = i + k + 1;
                p.vs[3 * k + 2] = static_cast<float>(r);
                p.depth[k] = r <= c.ratios ? 1.0f : 0.0f;
            }
            fg_prims_add(&l, &p);
        }
        FgPrim noise = prim({0, 0, 1, 0, 0, 1}, 0);
        for (int k = 0; k < 3; ++k) {
            noise.vs[3 * k + 2] = 1000;
            noise.depth[k] = 1;
        }
        fg_prims_add(&l, &noise);
        EXPECT_FLOAT_EQ(rp_pz_scale(&l), c.expected) << c.ratios << " ratios";
        fg_prims_free(&l);
    }
}

TEST_F(FgReprojectPure, MovingObjectMissesItsCameraPlaceByFourPercentOfDepth) {
    // Tolerance at Z 100: 0.04 x 101 = 4.04.
    EXPECT_EQ(rp_is_car(&list_, object(100, 0, 0, 0)), 0) << "moves with the camera";
    EXPECT_EQ(rp_is_car(&list_, object(100, 0, 4.0f, 0)), 0) << "inside the tolerance";
    EXPECT_EQ(rp_is_car(&list_, object(100, 0, 0, 4.1f)), 1) << "one vertex off is enough";
    const uint32_t camera = object(100, 5, 5, 5);
    states_[3 * camera + 1].state = FG_VS_CAMERA;
    EXPECT_EQ(rp_is_car(&list_, camera), 0) << "every vertex must be an object vertex";
    const uint32_t no_view = object(100, 5, 5, 5);
    states_[3 * no_view + 2].view = 1;  // past the fitted views
    EXPECT_EQ(rp_is_car(&list_, no_view), 0);
}

// A capture list of triangle commands, one primitive each.
struct ListFixture {
    FgList l{};
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;
    std::vector<int32_t> prim_of;
    void add(uint16_t op, const FgPrim& p) {
        offsets.push_back(static_cast<uint32_t>(bytes.size()));
        const uint16_t head[4] = {op, 0, 0, 0};
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(head),
                     reinterpret_cast<const uint8_t*>(head) + 8);
        prim_of.push_back(static_cast<int32_t>(l.prims.len));
        fg_prims_add(&l.prims, &p);
    }
    const FgList& list() {
        l.bytes = bytes.data();
        l.offsets = offsets.data();
        l.count = static_cast<uint32_t>(offsets.size());
        l.prim_of = prim_of.data();
        l.prim_of_cap = static_cast<uint32_t>(prim_of.size());
        return l;
    }
    ~ListFixture() { fg_prims_free(&l.prims); }
};

TEST_F(FgReprojectPure, UnplacedShareCountsBigUntrackedTrianglesWithoutDepthAfterTrackedOnes) {
    // The view covers 320 x 240 = 76,800 pixels.
    ListFixture f;
    f.add(RTH_DRAW_FLAT_TRIANGLE, prim({0, 0, 200, 0, 0, 200}, 0));  // before tracked geometry
    f.add(RTH_DRAW_FLAT_TRIANGLE, prim({0, 0, 1, 0, 0, 1}, 7));      // tracked geometry begins
    f.add(RTH_DRAW_FLAT_TRIANGLE, prim({0, 0, 160, 0, 0, 20}, 0));   // a bar: 160 x 20, thin
    FgPrim deep = prim({0, 0, 200, 0, 0, 200}, 0);
    deep.depth[0] = deep.depth[1] = deep.depth[2] = 5;
    f.add(RTH_DRAW_FLAT_TRIANGLE, deep);  // placed by its depth
    EXPECT_DOUBLE_EQ(fg_unplaced_share(&f.list(), &s_fg_fit), 0.0);
    f.add(RTH_DRAW_FLAT_TRIANGLE, prim({0, 0, 20, 0, 0, 130}, 0));  // narrow but taller than 120
    EXPECT_NEAR(fg_unplaced_share(&f.list(), &s_fg_fit), 1300.0 / 76800.0, 1e-9);
    f.add(RTH_DRAW_FLAT_TRIANGLE, prim({0, 0, 100, 0, 0, 100}, 0));
    const double share = fg_unplaced_share(&f.list(), &s_fg_fit);
    EXPECT_NEAR(share, 6300.0 / 76800.0, 1e-9);
    EXPECT_GT(share, fg_max_unplaced());
    FgCamFit none{};
    EXPECT_DOUBLE_EQ(fg_unplaced_share(&f.list(), &none), 0.0) << "no fitted view";
}

TEST_F(FgReprojectPure, ObjectsOnlyDrawSmallMovingObjectsByTheirOwnMotion) {
    ListFixture f;
    auto add_object = [&](float width, float z_new, float z_old) {
        FgPrim p = prim({0, 0, width, 0, 0, 10}, 200 + 3 * f.l.prims.len);
        const uint32_t i = f.l.prims.len;
        for (int k = 0; k < 3; ++k) {
            p.vs[3 * k] = 20;
            p.vs[3 * k + 2] = z_new;
            p.dist[k] = 100;
            FgVertexState& st = states_[3 * i + k];
            st.state = FG_VS_OBJECT;
            st.view = 0;
            st.older[0] = 0;  // 20 units left of where it is now
            st.older[2] = z_old;
        }
        f.add(RTH_DRAW_TEXTURED_TRIANGLE, p);
        return i;
    };
    const uint32_t before = add_object(50, 100, 100);
    FgPrim cam = prim({0, 0, 1, 0, 0, 1}, 90);
    f.add(RTH_DRAW_FLAT_TRIANGLE, cam);
    states_[3 * 1].state = FG_VS_CAMERA;
    states_[3 * 1].view = 0;
    const uint32_t small = add_object(50, 100, 100), wide = add_object(100, 100, 100),
                   behind = add_object(50, 2, -10);
    const FgList& l = f.list();
    bool noted[5] = {};
    float xs[3], ys[3];
    EXPECT_FALSE(fg_object_positions(l, before, RTH_DRAW_TEXTURED_TRIANGLE, 0.5f, noted, xs, ys))
        << "its view's camera geometry has not begun";
    EXPECT_FALSE(fg_object_positions(l, 1, RTH_DRAW_FLAT_TRIANGLE, 0.5f, noted, xs, ys));
    EXPECT_TRUE(noted[0]);
    ASSERT_TRUE(fg_object_positions(l, small, RTH_DRAW_TEXTURED_TRIANGLE, 0.5f, noted, xs, ys));
    // Halfway back to x 0 in view space: (10 / 100 - 20 / 100) x 100 = -10.
    EXPECT_FLOAT_EQ(xs[0], -10.0f);
    EXPECT_FLOAT_EQ(xs[1], 40.0f);
    EXPECT_FLOAT_EQ(ys[2], 10.0f);
    EXPECT_FALSE(fg_object_positions(l, small, RTH_DRAW_FLAT_TRIANGLE, 0.5f, noted, xs, ys)) << "untextured";
    EXPECT_FALSE(fg_object_positions(l, wide, RTH_DRAW_TEXTURED_TRIANGLE, 0.5f, noted, xs, ys))
        << "100 px > 96";
    EXPECT_FALSE(fg_object_positions(l, behind, RTH_DRAW_TEXTURED_TRIANGLE, 0.5f, noted, xs, ys))
        << "depth at t is -4";
    EXPECT_TRUE(fg_object_positions(l, small, RTH_DRAW_PROJECTED_TRIANGLE, 0.5f, noted, xs, ys));
}

// ---- On llvmpipe, through the render thread ----

// A grid of guest vertices seen by a camera panning 24 units right per
// frame, a small object that stays in front of the camera (it moves with
// it: an object, not camera geometry) and a HUD rectangle over the grid.
struct Scene {
    static constexpr int kCols = 9, kRows = 7;
    static constexpr int32_t kDist = 200;
    void draw(int frame, int32_t y) const {
        Gp0Stream setup;
        setup.draw_area(0, y, 319, y + 239).draw_offset(0, y).fill(0, 0, y, 320, 240);
        setup.send();
        for (int r = 0; r + 1 < kRows; ++r)
            for (int c = 0; c + 1 < kCols; ++c) {
                const int q[4] = {r * kCols + c, r * kCols + c + 1, (r + 1) * kCols + c,
                                  (r + 1) * kCols + c + 1};
                grid_triangle(frame, y, q[0], q[1], q[2], 0x2040F0u + 0x30u * static_cast<uint32_t>(c));
                grid_triangle(frame, y, q[1], q[3], q[2], 0xF04020u + 0x3000u * static_cast<uint32_t>(r));
            }
        const int32_t obj[9] = {0, 0, 300, 30, 0, 300, 0, 30, 300};
        const uint32_t ids[3] = {1001, 1002, 1003};
        triangle(y, ids, obj, 0x00FF00u);
        Gp0Stream().rect(0xFFFFFFu, 100, 60, 30, 20).send();
    }
    void grid_triangle(int frame, int32_t y, int a, int b, int c, uint32_t colour) const {
        const int idx[3] = {a, b, c};
        uint32_t ids[3];
        int32_t xyz[9];
        for (int k = 0; k < 3; ++k) {
            const int i = idx[k];
            ids[k] = static_cast<uint32_t>(i + 1);
            xyz[3 * k] = -240 + 60 * (i % kCols) - 24 * frame;
            xyz[3 * k + 1] = -180 + 60 * (i / kCols);
            xyz[3 * k + 2] = 420 + 15 * (i / kCols) + 5 * (i % kCols);
        }
        triangle(y, ids, xyz, colour);
    }
    static void triangle(int32_t y, const uint32_t ids[3], const int32_t xyz[9], uint32_t colour) {
        int32_t dist[3], sx[3], sy[3], abs_y[3];
        for (int k = 0; k < 3; ++k) {
            dist[k] = kDist;
            sx[k] = 160 + static_cast<int32_t>(
                              std::lround(xyz[3 * k] * static_cast<double>(kDist) / xyz[3 * k + 2]));
            sy[k] = 120 + static_cast<int32_t>(
                              std::lround(xyz[3 * k + 1] * static_cast<double>(kDist) / xyz[3 * k + 2]));
            abs_y[k] = sy[k] + y;
        }
        gl_renderer_fg_source(ids, xyz, dist, sx, abs_y);
        Gp0Stream().flat_triangle(colour, sx[0], sy[0], sx[1], sy[1], sx[2], sy[2]).send();
    }
};

// A clock a second further on at every reading: each held present then
// finds the last interval's due time behind it and draws its picture at
// once instead of waiting for the render thread's tick.
std::atomic<uint64_t> s_readings{0};
double stepping_clock() {
    return 1000.0 + static_cast<double>(s_readings.fetch_add(1));
}

class FgReprojectDraw : public GlContextTest {
  protected:
    void TearDown() override {
        gl_fg_test_clock(nullptr);
        gl_renderer_render_thread_stop();
        gl_fg_test_rp_break(0);
        s_rp_dbg = 0;
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(0);
        unsetenv("PSX_FRAME_GEN_FORCE");
        gl_fg_reset();
        GlContextTest::TearDown();
    }
    // Frames 1, 2, 3 into the buffers at y 0, 256, 0, each present planning
    // one reprojected picture; the render thread is stopped afterwards.
    void three_frames() {
        setenv("PSX_FRAME_GEN_FORCE", "1", 1);
        golden_reset_gpu(1);
        gl_renderer_invalidate_present();
        gl_fg_reset();
        gl_fg_test_clock(stepping_clock);
        gl_renderer_set_frame_generation(1);
        gl_renderer_set_frame_generation_method(1);
        gl_renderer_frame_gen_configure(120.0, 60.0);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        const Scene scene;
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_present_vram(0, 256, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        for (int f = 1; f <= 3; ++f) {
            const int32_t y = f % 2 ? 0 : 256;
            scene.draw(f, y);
            gl_renderer_present_vram(0, y, 320, 240, 0, 0);
            gl_renderer_render_thread_frame_boundary();
            rt_drain();  // no present is skipped as stale
        }
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_stop();
        S_ = s_fg_hr_S;
    }
    // The class map's texel under native pixel (x, y) of the newer frame.
    static float map_class(int x, int y) {
        std::vector<float> texels(4 * static_cast<size_t>(s_rp_zw) * s_rp_zh);
        glBindTexture(GL_TEXTURE_2D, s_rp_ztex);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels[4 * (static_cast<size_t>(2 * y + 1) * s_rp_zw + 2 * x + 1) + 1];
    }
    int reproject(float t) {
        return fg_reproject(s_fg_newer, s_fg_older, t, s_fg_hr_fbo, 0, 0, 320, 240, 0.0f, S_);
    }
    uint32_t picture(int x, int y) const {
        return gl_fixture_pixel(s_fg_hr_fbo, x * S_ + S_ / 2, y * S_ + S_ / 2);
    }
    int S_ = 1;
};

TEST_F(FgReprojectDraw, PanningSceneIsReprojectedWithItsClassesInPlace) {
    if (!ready()) GTEST_SKIP() << failure();
    three_frames();
    ASSERT_GE(S_, 1);
    EXPECT_EQ(s_fg_reproject, 1);
    EXPECT_EQ(s_fg_fit.ok, 1) << (s_fg_fit.reason ? s_fg_fit.reason : "");
    EXPECT_EQ(s_rp_frames, 2u) << "frames 2 and 3 each planned one picture";
    EXPECT_EQ(s_rp_fallback, 0u);
    EXPECT_EQ(s_rp_older_frames, 1u) << "frame 2's picture was kept for frame 3's pair";
    char json[4096];
    gl_renderer_frame_gen_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"reprojected\":" + std::to_string(s_rp_frames) +
                                     ",\"reproject_fallback\":0,"),
              std::string::npos)
        << json;
    // Newer frame 3 at y 0: grid, object, HUD rectangle, background.
    ASSERT_EQ(s_fg_l[s_fg_newer].buf[1], 0);
    EXPECT_EQ(map_class(150, 100), 1.0f) << "static geometry of the view";
    EXPECT_EQ(map_class(165, 125), 2.0f) << "the object moving with the camera";
    EXPECT_EQ(map_class(110, 70), 0.0f) << "the HUD rectangle is pinned";
    EXPECT_EQ(map_class(5, 5), 0.0f) << "nothing drawn";
}

TEST_F(FgReprojectDraw, FailuresReuseOlderPictureDebugPaintsAndBrokenPrograms) {
    if (!ready()) GTEST_SKIP() << failure();
    three_frames();
    ASSERT_EQ(s_rp_fallback, 0u);
    ASSERT_TRUE(rp_has_snapshot(s_fg_newer));
    // Failures: another scale, another size, a list without a snapshot.
    EXPECT_EQ(fg_reproject(s_fg_newer, s_fg_older, 0.5f, s_fg_hr_fbo, 0, 0, 320, 240, 0.0f, S_ + 1), 0);
    EXPECT_EQ(fg_reproject(s_fg_newer, s_fg_older, 0.5f, s_fg_hr_fbo, 0, 0, 300, 240, 0.0f, S_), 0);
    EXPECT_EQ(fg_reproject(s_fg_cur, s_fg_older, 0.5f, s_fg_hr_fbo, 0, 0, 320, 240, 0.0f, S_), 0);
    EXPECT_EQ(s_rp_fallback, 3u);
    // Pictures of one pair share the newer map.
    ASSERT_EQ(reproject(0.25f), 1);
    const uint64_t passes = s_rp_zpasses;
    ASSERT_EQ(reproject(0.75f), 1);
    EXPECT_EQ(s_rp_zpasses, passes);
    // Near t = 0 no grid is drawn: the older picture (frame 2, still at
    // y 256 of the renderer's surface), resolved by the older map.
    const uint64_t older_frames = s_rp_older_frames;
    ASSERT_EQ(reproject(0.0005f), 1);
    EXPECT_EQ(s_rp_older_frames, older_frames + 1);
    for (const int* p : {(const int[]){150, 100}, (const int[]){165, 125}, (const int[]){110, 70}})
        EXPECT_EQ(picture(p[0], p[1]),
                  gl_fixture_pixel(s_hr_fbo, p[0] * S_ + S_ / 2, (256 + p[1]) * S_ + S_ / 2));
    // Debug 2 paints the classes; debug 1 the warp's grid coordinates.
    s_rp_dbg = 2;
    ASSERT_EQ(reproject(0.5f), 1);
    EXPECT_EQ(picture(150, 100) & 0xFFFFFFu, 0x000000u);
    EXPECT_EQ(picture(165, 125) & 0xFFFFFFu, 0xFFFF00u) << "moving object: yellow";
    EXPECT_EQ(picture(110, 70) & 0xFFFF00u, 0xFF0000u) << "pinned: (1, 0, 0.5)";
    EXPECT_NEAR(static_cast<int>(picture(110, 70) & 0xFFu), 128, 1);
    s_rp_dbg = 1;
    ASSERT_EQ(reproject(0.5f), 1);
    EXPECT_NEAR(static_cast<int>(picture(150, 100) & 0xFFu), 128, 1) << "grid coordinates: blue 0.5";
    // A program that does not build switches the method back to replay.
    rp_free();
    gl_fg_test_rp_break(1);
    EXPECT_EQ(rp_resources(), 0);
    EXPECT_EQ(s_fg_reproject, 0);
    EXPECT_EQ(s_rp_wprog, 0u);
}

}  // namespace fg_reproject_test

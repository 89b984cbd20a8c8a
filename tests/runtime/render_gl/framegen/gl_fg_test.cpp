// Frame-generation capture on the render thread without OpenGL: the
// commands a list keeps, rotation of the four lists, the primitive table
// built from captured triangles and their guest sources, real presents
// (buffers, flips, duplicates), trips and holds.
#include "runtime/render_gl/framegen/gl_fg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/render_gl/gl_fixture.h"
#include "golden_harness.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"

namespace {

double s_clock = 0;
double test_clock() {
    return s_clock;
}
int s_real_shown = 0;
void count_real() {
    ++s_real_shown;
    s_fg_real_kept = 0;
}

class FgCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gl_fg_reset();
        gl_fg_test_clock(test_clock);
        gl_fg_test_present_real(count_real);
        s_clock = 0;
        s_real_shown = 0;
        s_area_x1 = 0;
        s_area_y1 = 0;
        s_area_x2 = 319;
        s_area_y2 = 239;
        gl_renderer_set_frame_generation(1);
    }
    void TearDown() override {
        gl_renderer_set_frame_generation(0);
        gl_renderer_set_frame_generation_method(0);
        gl_fg_test_clock(nullptr);
        gl_fg_test_present_real(nullptr);
        gl_fg_reset();
    }
};

std::vector<uint8_t> words(std::initializer_list<int32_t> w) {
    std::vector<uint8_t> out(4 * w.size());
    std::memcpy(out.data(), w.begin(), out.size());
    return out;
}

void capture(uint16_t op, const std::vector<uint8_t>& p) {
    fg_capture(op, p.data(), static_cast<uint32_t>(p.size()));
}

// A recorded VRAM present of the rectangle (args at words 13..18 of the head).
void present(int32_t x, int32_t y, int32_t w = 320, int32_t h = 240) {
    int32_t head[22] = {};
    const int32_t args[6] = {x, y, w, h, 1, 0};
    std::memcpy(head + 13, args, sizeof args);
    head[21] = 6;
    fg_real_present(RTH_PRESENT_VRAM, reinterpret_cast<const uint8_t*>(head));
}

void flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    capture(RTH_DRAW_FLAT_TRIANGLE, words({x0, y0, x1, y1, x2, y2, 0x7fff}));
}

TEST_F(FgCaptureTest, KeepsDrawingAndStateCommandsWithHeadAndPadding) {
    const std::vector<uint8_t> five = {1, 2, 3, 4, 5};
    std::vector<uint16_t> kept;
    for (uint16_t op = 0; op < 46; ++op) {
        if (op == RTH_FG_SOURCE) continue;
        const uint32_t before = s_fg_l[s_fg_cur].count;
        fg_capture(op, five.data(), 5);
        if (s_fg_l[s_fg_cur].count != before) kept.push_back(op);
    }
    const std::vector<uint16_t> want = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                        20, 21, 23, 24, 25, 26, 27, 28, 33, 39, 41, 43};
    EXPECT_EQ(kept, want);
    const FgList& l = s_fg_l[s_fg_cur];
    EXPECT_EQ(l.used, 16u * want.size());
    for (uint32_t i = 0; i < l.count; ++i) {
        const uint8_t* e = l.bytes + l.offsets[i];
        uint16_t op;
        uint32_t bytes;
        std::memcpy(&op, e, 2);
        std::memcpy(&bytes, e + 4, 4);
        EXPECT_EQ(l.offsets[i], 16u * i);
        EXPECT_EQ(op, want[i]);
        EXPECT_EQ(bytes, 5u);
        EXPECT_EQ(e[8 + 4], 5);
        EXPECT_EQ(e[8 + 5] | e[8 + 6] | e[8 + 7], 0);  // padding
    }
    // The source record only replaces the pending source.
    const uint32_t before = l.count;
    capture(RTH_FG_SOURCE, std::vector<uint8_t>(kFgSourceBytes, 0));
    EXPECT_EQ(l.count, before);
}

TEST_F(FgCaptureTest, RotationDropsAPendingSequenceWhenNoListIsFree) {
    struct Case {
        int32_t k, n;
        uint64_t flushed;
    };
    for (const Case c : {Case{2, 3, 1}, Case{4, 3, 0}}) {
        gl_fg_reset();
        fg_list_open();
        s_fg_cur = 0;
        s_fg_newer = 3;
        s_fg_older = 2;
        s_fg_pending = 1;
        s_fg_pa = 1;
        s_fg_pb = 2;
        s_fg_k = c.k;
        s_fg_n = c.n;
        s_fg_real_kept = 1;
        s_real_shown = 0;
        fg_rotate();
        EXPECT_EQ(s_fg_newer, 0);
        EXPECT_EQ(s_fg_older, 3);
        EXPECT_EQ(s_fg_pending, 0);
        EXPECT_EQ(s_fg_flushed, c.flushed);
        EXPECT_EQ(s_real_shown, 1);
        EXPECT_EQ(s_fg_cur, 1);
    }
    // With a free list nothing is dropped.
    gl_fg_reset();
    s_fg_cur = 0;
    s_fg_newer = 3;
    s_fg_pending = 1;
    s_fg_pa = 1;
    s_fg_pb = 3;
    fg_rotate();
    EXPECT_EQ(s_fg_pending, 1);
    EXPECT_EQ(s_fg_cur, 2);
}

TEST_F(FgCaptureTest, TrianglesBecomePrimitivesOfTheirDisplayBuffer) {
    present(0, 0);    // buffer 0: 0..319 x 0..239
    present(0, 256);  // buffer 1 below it
    // A fill in buffer 1 makes it current (opening the list afresh).
    s_area_x1 = 0, s_area_y1 = 256, s_area_x2 = 319, s_area_y2 = 495;
    capture(RTH_FILL_RECT, words({0, 256, 320, 240, 0}));
    // Guest sources whose screen positions lie within 1.5 px of the first triangle's.
    const uint32_t ids[3] = {11, 12, 13};
    std::vector<uint8_t> src = words({11, 12, 13, 10, 261, 50, 262, 11, 300, 1, 2, 100, 3, 4, 101, 5, 6, 102,
                                      256, 256, 256});
    capture(RTH_FG_SOURCE, src);
    flat_triangle(10, 260, 50, 261, 10, 300);
    flat_triangle(60, 260, 90, 261, 60, 300);  // no source left for it
    capture(RTH_SET_SEMI_TRANSPARENCY, words({0, 0}));
    // A triangle drawn with an area wholly outside buffer 1 gets no record.
    s_area_x1 = 400, s_area_y1 = 300, s_area_x2 = 500, s_area_y2 = 400;
    flat_triangle(410, 310, 450, 311, 410, 350);
    present(0, 0);
    EXPECT_EQ(s_fg_newer, -1);  // buffer 1 is not shown yet
    present(0, 256);
    ASSERT_EQ(s_fg_newer, 0);
    const FgList& l = s_fg_l[0];
    EXPECT_EQ(l.valid, 1);
    EXPECT_EQ(l.buf[1], 256);
    EXPECT_EQ(l.smooth, 1);
    ASSERT_EQ(l.count, 5u);
    ASSERT_EQ(l.prims.len, 2u);
    const int32_t want_index[5] = {-1, 0, 1, -1, -1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(l.prim_of[i], want_index[i]) << i;
    const FgPrim& p = l.prims.p[0];
    EXPECT_EQ(p.cmd, 1u);
    EXPECT_FLOAT_EQ(p.sy[0], 4);  // relative to the buffer's origin
    EXPECT_FLOAT_EQ(p.area[3], 239);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.src[i], ids[i]);
    EXPECT_FLOAT_EQ(p.vs[2], 100);
    EXPECT_FLOAT_EQ(p.dist[0], 256);
    const uint32_t rel[4] = {0, 0, 319, 239};
    EXPECT_EQ(p.view, fg_hash(2166136261u, rel, 4));
    EXPECT_EQ(l.prims.p[1].view, p.view);
    EXPECT_NE(l.prims.p[1].key, p.key);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l.prims.p[1].src[i], 0u);
}

TEST_F(FgCaptureTest, PartialListsAreNotFrames) {
    present(0, 0);
    present(0, 256);
    flat_triangle(1, 1, 20, 1, 1, 20);  // makes buffer 0 current
    s_fg_partial = 1;
    present(0, 0);  // shows the buffer being drawn: the list is finished
    ASSERT_GE(s_fg_newer, 0);
    EXPECT_EQ(s_fg_l[s_fg_newer].valid, 0);
    EXPECT_EQ(s_fg_partial, 0);
    flat_triangle(1, 1, 20, 1, 1, 20);
    present(0, 256);
    present(0, 0);
    EXPECT_EQ(s_fg_l[s_fg_newer].valid, 1);
}

TEST_F(FgCaptureTest, PresentsCountFlipsDuplicatesAndBuffers) {
    present(0, 0);
    present(0, 0);
    present(0, 0);
    present(0, 256);  // a flip after three presents
    EXPECT_EQ(s_fg_flips, 2u);
    EXPECT_EQ(s_fg_dups, 2u);
    EXPECT_EQ(s_fg_flip_vb, 3);
    for (int i = 0; i < 6; ++i) present(0, 256);
    present(0, 0);
    EXPECT_EQ(s_fg_flip_vb, 4);  // at most 4
    uint64_t gen = 9, real = 0;
    gl_renderer_frame_gen_counts(&gen, &real);
    EXPECT_EQ(gen, 0u);
    EXPECT_EQ(real, 11u);
    s_fg_cur_buf = 1;
    for (int i = 1; i <= 3; ++i) present(400 + i * 10, 0);
    EXPECT_EQ(s_fg_nbuf, 4);
    EXPECT_EQ(s_fg_buf[0][1], 256);  // the oldest, (0, 0), made room
    EXPECT_EQ(s_fg_buf[3][0], 430);
    EXPECT_EQ(s_fg_cur_buf, -1);
}

TEST_F(FgCaptureTest, TripsCountByReasonAndFollowTheMethod) {
    s_clock = 100;
    fg_trip("guest late");
    fg_trip("queue backed up");
    EXPECT_EQ(s_fg_trip_late, 1u);
    EXPECT_EQ(s_fg_trip_bp, 1u);
    EXPECT_DOUBLE_EQ(s_fg_brk.initial, 0.5);
    EXPECT_DOUBLE_EQ(s_fg_brk.open_at, 100.5);
    gl_renderer_set_frame_generation_method(1);
    s_clock = 200;
    fg_trip("x");
    EXPECT_DOUBLE_EQ(s_fg_brk.initial, 0.1);
    EXPECT_DOUBLE_EQ(s_fg_brk.maximum, 1.0);
    EXPECT_DOUBLE_EQ(s_fg_brk.open_at, 200.1);
    EXPECT_EQ(s_fg_trip_bp, 2u);
}

double json_number(const char* key) {
    char buf[4096];
    gl_renderer_frame_gen_json(buf, sizeof buf);
    const std::string s(buf);
    const size_t at = s.find(std::string("\"") + key + "\":");
    if (at == std::string::npos) return -1;
    return std::strtod(s.c_str() + at + std::strlen(key) + 3, nullptr);
}

TEST_F(FgCaptureTest, HoldsFollowReasonAndMethod) {
    struct Case {
        int32_t method, reason;
        double seconds, lo, hi;
    };
    const Case cases[] = {
        {0, 0, 0, 0.05, 0.1},     // zero or less means 0.1
        {1, 0, 0, 0.05, 0.1},     // also with reprojection
        {1, 0, 1.0, 0.0, 0.05},   // reprojection cuts to 0.05
        {1, 1, 1.0, -1, 0},       // over budget holds only the replay
        {0, 1, 0.25, 0.2, 0.25},  // replay keeps the length
    };
    for (const Case& c : cases) {
        gl_fg_reset();
        gl_renderer_set_frame_generation(1);
        gl_renderer_set_frame_generation_method(c.method);
        gl_renderer_frame_gen_hold(c.reason, c.seconds);
        const double held = json_number("held_s");
        EXPECT_GT(held, c.lo) << c.method << " " << c.reason << " " << c.seconds;
        EXPECT_LE(held, c.hi) << c.method << " " << c.reason << " " << c.seconds;
        gl_renderer_set_frame_generation_method(0);
    }
    gl_fg_reset();
    gl_renderer_set_frame_generation(0);
    gl_renderer_frame_gen_hold(0, 1.0);  // nothing while off
    EXPECT_EQ(json_number("held_s"), 0);
}

TEST_F(FgCaptureTest, JsonMembersInOrder) {
    char buf[4096];
    const int n = gl_renderer_frame_gen_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof buf));
    const char* order[] = {"enabled",   "active",       "forced",     "generated",   "real",     "flips",
                           "dups",      "flushed",      "not_planned", "last_n",     "slots",    "flip_vblanks",
                           "refresh_hz", "swaps",       "ceiling",    "reprojected", "reproject", "np",
                           "end_ahead", "end_bp",       "end_phase"};
    const std::string s(buf);
    size_t at = 0;
    for (const char* k : order) {
        const size_t p = s.find(std::string("\"") + k + "\":", at);
        ASSERT_NE(p, std::string::npos) << k;
        at = p;
    }
    EXPECT_EQ(json_number("enabled"), 1);
    EXPECT_EQ(json_number("ceiling"), 15);
}

}  // namespace

// ---- Capture by the render thread's executor on the live context ----

namespace {

class FgRenderThreadTest : public GlContextTest {
  protected:
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_frame_generation(0);
        gl_fg_reset();
        GlContextTest::TearDown();
    }
};

std::vector<uint16_t> draw_scene_twice(bool frame_generation) {
    golden_reset_gpu(1);
    gl_renderer_invalidate_present();
    // Switched before the start: a switch while the thread runs takes it
    // until the next frame boundary.
    gl_renderer_set_frame_generation(frame_generation ? 1 : 0);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
    // The scene draws at the top both times; the second present at 256 only
    // moves the display, so the third (back at 0) finishes the second frame.
    for (int y : {0, 256}) {
        gl_fixture_run_golden_scene("all_primitives");
        gl_renderer_present_vram(0, y, 320, 240, 0, 1);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
    std::vector<uint16_t> vram(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, vram.data()), 1);  // takes the render thread
    return vram;
}

TEST_F(FgRenderThreadTest, ExecutorCapturesFramesWithoutChangingThem) {
    const std::vector<uint16_t> plain = draw_scene_twice(false);
    gl_renderer_render_thread_stop();
    gl_fg_reset();
    const std::vector<uint16_t> captured = draw_scene_twice(true);
    EXPECT_TRUE(plain == captured);
    EXPECT_EQ(gl_renderer_frame_generation(), 1);
    EXPECT_EQ(s_fg_flips, 3u);
    ASSERT_GE(s_fg_newer, 0);
    const FgList& l = s_fg_l[s_fg_newer];
    EXPECT_GT(l.count, 10u);
    uint64_t gen = 0, real = 0;
    gl_renderer_frame_gen_counts(&gen, &real);
    EXPECT_EQ(real, 3u);
    EXPECT_EQ(gen, 0u);
}

}  // namespace

/*
 * Checks native wide mode, where the picture gains 53 pixels on both sides and primitives are
 * moved or repeated instead of squeezed. Tests write a packet to guest RAM, tag its address or set
 * a packet range, send the words through GP0 and read the coordinates from the fake back end. They
 * cover HUD shifts by thirds, radial masks, repeated rectangles, the projective redraw of clamped
 * quads and the feedback rectangle. Since tags belong to addresses and the call log is shared, the
 * tests clear the log before a checked draw and mostly use separate packet addresses.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/widescreen/ws_test_support.h"

namespace {

// Native wide at 16:9 on the 320-wide display: side offset 53.
class WsNativeTest : public WsTest {
  protected:
    void SetUp() override {
        WsTest::SetUp();
        widen(16, 9, 2);
        open_draw_area();
        ASSERT_EQ(ws_nw_configured_offset(), 53);
    }
    void TearDown() override {
        // Corner anchoring is a global switch and must not reach the next test.
        gpu_ws_set_nw_hud_corners(0);
        WsTest::TearDown();
    }

    // x of the first triangle the back end was asked to draw.
    static int64_t first_triangle_x0() {
        for (const FakeCall& c : g_backend_calls)
            if (c.op == "draw_flat_triangle") return c.args[0];
        // No vertex can have this x, so a missing draw cannot pass for a position.
        return INT64_MIN;
    }
    // The flat quad is drawn as triangles, the first of which starts at vertex 0, so the result is
    // the quad's left x after any shift.
    static int64_t run_quad(uint32_t header, int x) {
        const std::initializer_list<uint32_t> words = {0x28000000u, vertex(x, 100), vertex(x + 16, 100),
                                                       vertex(x, 116), vertex(x + 16, 116)};
        const uint32_t source = put_packet(header, words);
        g_backend_calls.clear();
        run_from(source, words);
        return first_triangle_x0();
    }
};

}  // namespace

TEST_F(WsNativeTest, CornerAnchoringShiftsByThirds) {
    gpu_ws_set_nw_hud_corners(1);
    // The left third moves out by 53, 8 - 53 = -45, the middle stays, and the right third moves to
    // 300 + 53 = 353.
    EXPECT_EQ(8 + ws_nw_hud_shift(8, 16), -45);
    EXPECT_EQ(150 + ws_nw_hud_shift(150, 16), 150);
    EXPECT_EQ(300 + ws_nw_hud_shift(300, 16), 353);
    EXPECT_EQ(run_quad(0x3200, 300), 353) << "a polygon through GP0";

    gpu_ws_set_nw_hud_corners(0);
    EXPECT_EQ(ws_nw_hud_shift(8, 16), 0);
    // The packet at 0x3200 lies inside this range, so it is shifted although corner anchoring is
    // off.
    gpu_ws_set_nw_left_hud_packet_range(0x3200, 0x3300);
    EXPECT_EQ(run_quad(0x3200, 8), -45) << "the left-HUD packet range anchors without corners";
    gpu_ws_set_nw_left_hud_packet_range(0, 0);

    gpu_ws_configure(4, 3, 0, 0, 0);
    // Corner anchoring is switched on again to show that mode 0 wins over it.
    gpu_ws_set_nw_hud_corners(1);
    EXPECT_EQ(ws_nw_hud_shift(8, 16), 0) << "engine off";
}

TEST_F(WsNativeTest, AnchorAddressStopsTheThirdsRuleForUntaggedPolygons) {
    gpu_ws_set_nw_hud_corners(1);
    // The polygon moves as a whole by -53, which keeps its shape: 8 becomes -45 and 24 becomes
    // -29.
    int xs[3] = {8, 24, 12};
    ws_nw_hud_shift_vertices(xs, 3);
    EXPECT_EQ(xs[0], -45);
    EXPECT_EQ(xs[1], -29);
    // A nonzero anchor address as third argument leaves untagged polygons where they are, both in
    // the direct call and through GP0.
    gpu_ws_configure(16, 9, 0x80001000u, 0, 2);
    int ys[3] = {8, 24, 12};
    ws_nw_hud_shift_vertices(ys, 3);
    EXPECT_EQ(ys[0], 8);
    EXPECT_EQ(run_quad(0x3400, 8), 8);
}

TEST_F(WsNativeTest, RadialTagOutsideTheScaleRangeLeavesTheQuadButIsReported) {
    gpu_ws_set_nw_hud_corners(1);  // a quad not reported would move to -45
    struct Row {
        float radius;
        int x;
        int64_t x0;
    } rows[] = {{0.5f, 8, 8}, {65.0f, 8, 8}, {2.0f, 150, (150 - 160) * 2 + 160}};
    uint32_t header = 0x3500;
    for (const Row& r : rows) {
        const std::initializer_list<uint32_t> words = {0x28000000u, vertex(r.x, 100), vertex(r.x + 16, 100),
                                                       vertex(r.x, 116), vertex(r.x + 16, 116)};
        const uint32_t source = put_packet(header, words);
        // Tagging reports success even for a radius that will not be applied.
        ASSERT_EQ(gpu_ws_tag_radial_screen_mask_quad(0x80000000u | header, r.radius), 1);
        g_backend_calls.clear();
        run_from(source, words);
        EXPECT_EQ(first_triangle_x0(), r.x0) << r.radius;
        // A fresh address for the next row, so that it cannot pick up the tag of the one before.
        header += 0x40;
    }
}

TEST(WsRepeatSegments, CopiesFillBothMarginsOrCancel) {
    WsRepeatSegment seg[128];
    // A 32-wide tile every 32 pixels across a 320 display with 53-pixel margins.
    const int n = ws_repeat_segments(0, 32, 32, 0, 320, 53, seg);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(seg[0].x, -53);
    EXPECT_EQ(seg[0].u_offset, 11);
    EXPECT_EQ(seg[0].width, 21);
    EXPECT_EQ(seg[1].x, -32);
    EXPECT_EQ(seg[1].width, 32);
    EXPECT_EQ(seg[2].x, 320);
    EXPECT_EQ(seg[2].width, 32);
    EXPECT_EQ(seg[3].x, 352);
    EXPECT_EQ(seg[3].u_offset, 0);
    EXPECT_EQ(seg[3].width, 21);
    // One-pixel tiles would need 53 copies on either side, 106 in all. The -1 is distinct from the
    // 0 below, which means that there is no margin to fill.
    EXPECT_EQ(ws_repeat_segments(0, 1, 1, 0, 320, 53, seg), -1) << "too many copies";
    EXPECT_EQ(ws_repeat_segments(0, 32, 32, 0, 320, 0, seg), 0);
}

TEST_F(WsNativeTest, RepeatTagDrawsCopiesIntoTheMargins) {
    // Sets the drawing area to 320 x 240, the region whose margins the copies fill.
    gp0({0xE3000000u, 0xE4000000u | 319u | (239u << 10)});
    const std::initializer_list<uint32_t> words = {0x65808080u, vertex(0, 10), 0x00000000u, (8u << 16) | 32u};
    const uint32_t source = put_packet(0x3600, words);
    ASSERT_EQ(gpu_ws_tag_repeat_rect(0x80003600u, 32), 1);
    g_backend_calls.clear();
    run_from(source, words);
    std::vector<int64_t> xs;
    for (const FakeCall& c : g_backend_calls)
        if (c.op == "draw_textured_rect") xs.push_back(c.args[0]);
    // The original rectangle is drawn first, then the copies from left to right.
    EXPECT_EQ(xs, (std::vector<int64_t>{0, -53, -32, 320, 352}));

    // The tag is replaced at the same address and still accepted; the repeat is cancelled only
    // when the packet is drawn, which leaves the original in place.
    ASSERT_EQ(gpu_ws_tag_repeat_rect(0x80003600u, 1), 1);
    g_backend_calls.clear();
    run_from(source, words);
    xs.clear();
    for (const FakeCall& c : g_backend_calls)
        if (c.op == "draw_textured_rect") xs.push_back(c.args[0]);
    EXPECT_EQ(xs, (std::vector<int64_t>{0})) << "a cancelled repeat draws no copies";
}

TEST_F(WsNativeTest, ProjectiveDrawRefusesWithoutTheOpenGlBackEnd) {
    // The other conditions are switched on, so the refusal can be put down to the back end.
    psx_mod_set_native_wide_projection_correction(1);
    g_fakes.projection_tracking = 1;
    g_fakes.gl_projective = 1;
    const uint32_t source =
        put_packet(0x3700, {0x24808080u, vertex(0, 0), 0, vertex(8, 0), 0, vertex(0, 8), 0});
    // The function is called directly and not through GP0, so the packet's source address is set
    // by hand.
    gpu_set_gp0_source(source);
    gr_set_backend(0);
    EXPECT_EQ(native_wide_projective_draw(), 0) << "software back end";
    psx_mod_set_native_wide_projection_correction(0);
}

// A textured quad whose corner the GPU got clamped at x 1023 is drawn from
// its vertices' precise projections instead, as the triangles 0, 1, 2 and
// 2, 1, 3 with the drawing offset times the weight added; without a clamped
// or too near vertex, or without a projection for every vertex, it is drawn
// normally.
TEST_F(WsNativeTest, ProjectiveDrawRedrawsAClampedTexturedQuad) {
    psx_mod_set_native_wide_projection_correction(1);
    g_fakes.projection_tracking = 1;
    g_fakes.gl_projective = 1;
    gr_set_backend(1);
    gp0({0xE5000000u | 4u | (2u << 11)});  // drawing offset (4, 2)
    struct Case {
        int x1;
        float w1;  // weight of vertex 1 (its limit is 100)
        bool projected;
    };
    // The first case is clamped, the second has weight 50 under the limit of 100, and the third is
    // neither, so it must take the normal path.
    for (const Case c : {Case{1023, 400.0f, true}, Case{8, 50.0f, true}, Case{8, 400.0f, false}}) {
        const std::initializer_list<uint32_t> words = {0x2C808080u,     vertex(0, 0), 0x7D000000u,
                                                       vertex(c.x1, 0), 0x010C001Fu,  vertex(0, 8),
                                                       0x00001F00u,     vertex(8, 8), 0x00001F1Fu};
        const uint32_t source = put_packet(0x3900, words);
        const float w[4] = {400.0f, c.w1, 400.0f, 400.0f};
        const float x[4] = {0.0f, 1500.0f, 0.0f, 8.0f}, y[4] = {0.0f, 0.0f, 8.0f, 8.0f};
        // Projections are keyed by the guest address of the vertex word. Vertex words alternate
        // with texture words after the command, so vertex i is word 1 + 2i. X and Y are stored
        // multiplied by the weight.
        for (int i = 0; i < 4; ++i)
            g_fakes.projections[source + (1 + 2 * i) * 4] = {x[i] * w[i], y[i] * w[i], w[i], 100.0f};
        g_fakes.gl_projected.clear();
        g_fakes.gl_projected_tpage.clear();
        g_backend_calls.clear();
        run_from(source, words);
        int normal = 0;
        // rfind from position 0 is a prefix test, so textured triangles and rectangles both count.
        for (const FakeCall& call : g_backend_calls) normal += call.op.rfind("draw_textured", 0) == 0;
        if (!c.projected) {
            EXPECT_TRUE(g_fakes.gl_projected.empty()) << c.x1;
            EXPECT_GE(normal, 1) << "drawn normally";
            continue;
        }
        ASSERT_EQ(g_fakes.gl_projected.size(), 2u) << c.x1;
        EXPECT_EQ(normal, 0);
        // A triangle is 24 doubles, 8 per vertex: X and Y come first, u is at 3 and the colour
        // starts at 5.
        const std::array<double, 24>& a = g_fakes.gl_projected[0];
        EXPECT_DOUBLE_EQ(a[8 + 0], 1500.0 * c.w1 + 4.0 * c.w1) << "X + offset x W of vertex 1";
        EXPECT_DOUBLE_EQ(a[8 + 1], 2.0 * c.w1);
        EXPECT_DOUBLE_EQ(a[8 + 3], 31.0) << "u of vertex 1";
        EXPECT_NEAR(a[5], 128.0 / 255.0, 1e-9) << "the packet's colour";
        const std::array<double, 24>& b = g_fakes.gl_projected[1];
        // Vertex 2 has y 8, plus the offset 2, times its weight of 400.
        EXPECT_DOUBLE_EQ(b[1], 10.0 * 400.0) << "the second triangle starts at vertex 2";
        EXPECT_DOUBLE_EQ(b[16 + 0], 12.0 * 400.0) << "and ends at vertex 3";
        EXPECT_EQ(g_fakes.gl_projected_tpage[0], 0x10C);
    }
    // Vertex 1 is clamped at 1023 again and the address is the same, so only the missing
    // projections can stop the redraw.
    g_fakes.projections.clear();
    const std::initializer_list<uint32_t> words = {0x2C808080u,     vertex(0, 0), 0x7D000000u,
                                                   vertex(1023, 0), 0x010C001Fu,  vertex(0, 8),
                                                   0x00001F00u,     vertex(8, 8), 0x00001F1Fu};
    const uint32_t source = put_packet(0x3900, words);
    g_fakes.gl_projected.clear();
    run_from(source, words);
    EXPECT_TRUE(g_fakes.gl_projected.empty()) << "no projection: drawn normally";
    gr_set_backend(0);
    psx_mod_set_native_wide_projection_correction(0);
}

TEST_F(WsNativeTest, FeedbackTagHandsTheRectangleToTheWideSurface) {
    gp0({0xE3000000u, 0xE4000000u | 319u | (239u << 10), 0xE1000100u});  // 15-bit texture page at 0
    ASSERT_GT(g_gpu.ws_fb_n, 0);
    const std::initializer_list<uint32_t> words = {0x65808080u, vertex(0, 10), 0x0000000Au, (8u << 16) | 32u};
    const uint32_t source = put_packet(0x3800, words);
    auto feedback_calls = [] {
        int n = 0;
        for (const FakeCall& c : g_backend_calls) n += c.op == "wide_feedback_rect";
        return n;
    };
    g_backend_calls.clear();
    run_from(source, words);
    EXPECT_EQ(feedback_calls(), 0) << "untagged";
    // The words and the address are those of the untagged run, so the tag alone makes the
    // difference.
    ASSERT_EQ(gpu_ws_tag_feedback_rect(0x80003800u), 1);
    g_backend_calls.clear();
    run_from(source, words);
    EXPECT_EQ(feedback_calls(), 1);
    // The tag is still set; the rectangle is no longer handed over because the texture page is not
    // 15-bit.
    gp0({0xE1000000u});  // 4-bit texture page
    g_backend_calls.clear();
    run_from(source, words);
    EXPECT_EQ(feedback_calls(), 0);
}

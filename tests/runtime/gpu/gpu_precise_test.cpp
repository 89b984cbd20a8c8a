/*
 * Checks how triangles get sub-pixel positions and depth from data stored under the source address
 * of their vertex words, and when the tracking that gathers such data is switched on. The fakes
 * supply stored positions and depths; triangle() sends one packet word by word with its addresses,
 * and the tests read the resulting hints from the recorded calls. Stored positions are 16.16 fixed
 * point, so 1030.5 appears as 1030.5 * 65536.
 */
#include "runtime/gpu/gpu_precise.h"

#include <cstring>

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_widescreen.h"

namespace {

class GpuPreciseTest : public GpuTest {
  protected:
    // Puts back the settings that the tests below switch on, so that their outcome doesn't depend
    // on the order they run in.
    void TearDown() override {
        psx_mod_set_native_wide_projection_correction(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        psx_mod_set_render_projective(0);
    }
    // The address has its top bits set on purpose. Lookups use it masked with 0x1FFFFFFC, so the
    // word at kSource + 8 is found under 0x00001008, and the tests must build their keys the same
    // way.
    static constexpr uint32_t kSource = 0x80001000u;

    // A flat triangle from kSource with its vertex words at indices 1..3.
    void triangle(int x0, int x1, int x2) {
        open_draw_area();
        // Drops calls from opening the area and from an earlier triangle, so the hints read
        // afterwards belong to this packet.
        g_backend_calls.clear();
        const uint32_t words[] = {0x20FFFFFFu, vertex(x0, 10), vertex(x1, 10), vertex(x2, 40)};
        for (int i = 0; i < 4; ++i) {
            gpu_set_gp0_source(kSource + 4u * static_cast<uint32_t>(i));
            gpu_write_gp0(words[i]);
        }
    }
    // Takes the last hint, the one in force for the draw. The first value is the on/off flag,
    // followed by x and y of the three vertices; the result is empty if no hint was sent.
    static std::vector<int64_t> precise_args() {
        const auto calls = backend_calls_named("set_precise_triangle");
        return calls.empty() ? std::vector<int64_t>{} : calls.back().args;
    }
    // Sets up a 320 x 240 display and then 16:9 in mode 2. The horizontal range 0x260 to 0xC60 is
    // 2560 clocks, or 320 pixels at 8 clocks each, and the vertical range 16 to 256 is 240 lines.
    static void native_wide() {
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));
        gpu_write_gp1(0x03000000u);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        psx_mod_set_native_wide_projection_correction(1);
    }
};

// A packet x of 1023 is the largest the coordinate can hold, so the true position may lie beyond
// it. Vertex 1 then takes its stored x of 1030.5, while vertex 0, without stored data, keeps its
// packet x of 1000.
TEST_F(GpuPreciseTest, ClampedVertexIsDrawnFromItsProjectedPosition) {
    native_wide();
    const uint32_t key = (kSource + 8) & 0x1FFFFFFCu;  // vertex 1
    g_fakes.precise_depth[key] = 1;
    g_fakes.precise_xy[key] = {static_cast<int32_t>(1030.5 * 65536), 10 << 16};
    triangle(1000, 1023, 1000);
    auto args = precise_args();
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], 1);
    EXPECT_EQ(args[3], static_cast<int64_t>(1030.5 * 65536));
    EXPECT_EQ(args[1], 1000 * 65536);
    uint64_t recovered = 0;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&recovered), 1);
    EXPECT_EQ(recovered, 1u);
    // Not at the clamp: the stored position is not consulted.
    g_fakes.precise_depth[(kSource + 4) & 0x1FFFFFFCu] = 1;
    g_fakes.precise_xy[(kSource + 4) & 0x1FFFFFFCu] = {static_cast<int32_t>(1030.5 * 65536), 10 << 16};
    g_fakes.precise_depth.erase(key);
    triangle(1000, 990, 1000);
    args = precise_args();
    EXPECT_EQ(args[0], 0);
    EXPECT_EQ(args[1], 1000 * 65536);
}

// Depth 0xFFFF is saturated, and an unclamped depth of 0 means no better value exists. The vertex
// then keeps 65535 as its weight instead of being given zero, and its stored x of 5.5 is still
// used.
TEST_F(GpuPreciseTest, SaturatedDepthWithoutUnclampedDepthKeepsItsWeight) {
    g_fakes.geometry_correction = 1;
    g_fakes.unclamped_depth = 0.0f;
    const uint32_t key = (kSource + 4) & 0x1FFFFFFCu;
    g_fakes.pgxp_vertices[key] = {(5 << 16) + 0x8000, 10 << 16, 0xFFFF};
    triangle(5, 20, 5);
    // The detail arrives as raw bytes, so its size must match before it is copied into the struct.
    ASSERT_EQ(g_fakes.last_triangle_detail.size(), sizeof(GpuPreciseTriangleDetail));
    GpuPreciseTriangleDetail d;
    std::memcpy(&d, g_fakes.last_triangle_detail.data(), sizeof(d));
    EXPECT_EQ(d.w[0], 65535.0f);
    EXPECT_EQ(g_fakes.pgxp_triangles.back(), 1);
    const auto args = precise_args();
    EXPECT_EQ(args[0], 1);
    EXPECT_EQ(args[1], (5 << 16) + 0x8000);
}

// The OpenGL renderer gets depth only while it wants PGXP data, and then
// only for triangles whose three vertices all have one.
TEST_F(GpuPreciseTest, DepthGoesToTheRendererOnlyWhenWanted) {
    g_fakes.geometry_correction = 1;
    for (int i = 0; i < 3; ++i) {
        // The i + 1 skips the colour word, so vertex 0 is keyed by word 1. The stored x values 5,
        // 6 and 7 agree with the packet sent below.
        const uint32_t key = (kSource + 4u * (i + 1)) & 0x1FFFFFFCu;
        g_fakes.pgxp_vertices[key] = {(5 << 16) + i * 0x10000, 10 << 16, static_cast<uint16_t>(1000 + i)};
    }
    triangle(5, 6, 7);
    EXPECT_TRUE(backend_calls_named("set_depth_triangle").empty());
    g_fakes.gl_pgxp_wanted = 1;
    triangle(5, 6, 7);
    auto depth = backend_calls_named("set_depth_triangle");
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_EQ(depth[0].args[0], 0);  // cleared first
    EXPECT_EQ(depth[1].args, (std::vector<int64_t>{1, 1000, 1001, 1002}));
    EXPECT_EQ(precise_args()[0], 1);
    // One vertex without a depth: cleared, never sent.
    g_fakes.pgxp_vertices.erase((kSource + 8) & 0x1FFFFFFCu);
    triangle(5, 6, 7);
    depth = backend_calls_named("set_depth_triangle");
    ASSERT_EQ(depth.size(), 1u);
    EXPECT_EQ(depth[0].args[0], 0);
    g_fakes.gl_pgxp_wanted = 0;
}

// Without a request, begin reports success but opens nothing. With one, a failed open returns 0
// and leaves the next begin free to try again; repeated begins share one scope, and a second end
// closes nothing more.
TEST_F(GpuPreciseTest, ProjectiveScopeOpensOnlyWhenRequested) {
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(g_fakes.scopes_opened, 0);
    psx_mod_set_render_projective(1);
    EXPECT_EQ(g_fakes.projection_tracking, 1);
    g_fakes.scope_begin_ok = 0;
    EXPECT_EQ(gpu_render_projective_begin(), 0);
    g_fakes.scope_begin_ok = 1;
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(g_fakes.scopes_opened, 1);
    gpu_render_projective_end();
    gpu_render_projective_end();
    EXPECT_EQ(g_fakes.scopes_closed, 1);
}

// Texture correction, precise culling and position recovery share one tracking switch, which must
// be on if any of them asks. The rows turn one on at a time, so moving to the next row also checks
// that dropping one request doesn't cancel another.
TEST_F(GpuPreciseTest, TrackingFollowsEveryRequest) {
    struct Case {
        int texture, nclip, recovery;
        int enabled;
    };
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        gpu_texture_correction_set(c.texture);
        gpu_ws_set_precise_nclip(c.nclip);
        psx_mod_set_native_wide_projection_correction(c.recovery);
        EXPECT_EQ(g_fakes.pgxp_enabled, c.enabled) << c.texture << c.nclip << c.recovery;
    }
    gpu_texture_correction_set(0);
    gpu_ws_set_precise_nclip(0);
}

}  // namespace

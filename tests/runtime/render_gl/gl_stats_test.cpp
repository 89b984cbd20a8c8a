// Read-outs of the renderer's counters.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl_fixture.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"

// Draws or uploads small known workloads, or sets the counters directly, and checks what the
// renderer's C entry points report. The counters and the environment setting outlive a single
// test, so each test resets what it needs at the start, cleans up at the end, or compares two
// readings.
extern "C" uint64_t gl_renderer_perf_prim_split(double* share);
extern "C" void gl_renderer_scene_prim_counts(uint64_t* total, uint64_t* textured);
extern "C" int gl_renderer_perf_aggregate(int32_t selector, double out[18]);
extern "C" void gl_renderer_host_ledger(uint64_t out[6]);
extern "C" void gl_renderer_runtime_diag(uint64_t* upload_calls, uint64_t* rects, uint64_t* pixels,
                                         uint64_t* cpu_ticks, uint64_t* tex_ticks, uint64_t* draw_ticks);
extern uint64_t s_dyn_ledger[6];
void gl_up_diag_reload_env(void);

namespace {

using GlStatsTest = GlContextTest;

TEST_F(GlStatsTest, PrimitiveSplitAndCounts) {
    s_scene_prims = s_scene_prims_tex = 0;
    // No share can be -1, so the 0.0 check proves the call writes its result even with no
    // primitives to divide by.
    double share = -1.0;
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 0u);
    EXPECT_EQ(share, 0.0);
    const float xs[3] = {0, 8, 0}, ys[3] = {0, 0, 8}, col[9] = {};
    const int us[3] = {0, 8, 0}, vs[3] = {0, 0, 8};
    const uint16_t c[3] = {};
    gpu_textured_triangle(xs, ys, us, vs, col, 10, 0, 0, 1, -1, nullptr);
    gpu_geometry_triangle(xs, ys, c, -1);
    // One textured and one untextured triangle: 1 / 2 = 0.5.
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 2u);
    EXPECT_DOUBLE_EQ(share, 0.5);
    EXPECT_EQ(gl_renderer_perf_prim_split(nullptr), 2u);
    uint64_t total = 0, textured = 0;
    // Either output may be null on its own.
    gl_renderer_scene_prim_counts(&total, nullptr);
    gl_renderer_scene_prim_counts(nullptr, &textured);
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(textured, 1u);
}

TEST_F(GlStatsTest, AggregateAndLedger) {
    double agg[18];
    // The 7.0 fill shows that selector -1, which returns 0, still clears all 18 entries.
    for (double& d : agg) d = 7.0;
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, agg), 0);
    for (double d : agg) EXPECT_EQ(d, 0.0);
    for (int i = 0; i < 6; ++i) s_dyn_ledger[i] = uint64_t(i + 1);
    uint64_t ledger[6] = {};
    gl_renderer_host_ledger(ledger);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ledger[i], uint64_t(i + 1));
    gl_renderer_host_ledger(nullptr);
    for (uint64_t& v : s_dyn_ledger) v = 0;
}

TEST_F(GlStatsTest, UploadDiagnosticsOnlyWhenAskedFor) {
    auto uploads_after_one = [](const char* value) {
        if (value)
            setenv("PSX_RUNTIME_PERF_DIAG", value, 1);
        else
            unsetenv("PSX_RUNTIME_PERF_DIAG");
        // The reload must follow the environment change, or the transfer would run under the
        // previous setting.
        gl_up_diag_reload_env();
        uint64_t before[6], after[6];
        gl_renderer_runtime_diag(&before[0], &before[1], &before[2], &before[3], &before[4], &before[5]);
        uint16_t px[4] = {1, 2, 3, 4};
        GL_BACKEND.vram_transfer_in(0, 0, 2, 2, px);
        // The second reading waits for this flush, so that the pending upload is already counted.
        gl_renderer_flush_cpu_uploads();
        gl_renderer_runtime_diag(&after[0], &after[1], &after[2], nullptr, nullptr, nullptr);
        return std::make_pair(after[0] - before[0], after[2] - before[2]);
    };
    EXPECT_EQ(uploads_after_one(nullptr).first, 0u);
    // A value starting with 0 leaves the counters off, whatever follows.
    EXPECT_EQ(uploads_after_one("0yes").first, 0u);
    const auto on = uploads_after_one("1");
    EXPECT_EQ(on.first, 1u);
    // The transfer is 2 x 2, so 4 pixels is the lower bound.
    EXPECT_GE(on.second, 4u);
    unsetenv("PSX_RUNTIME_PERF_DIAG");
    gl_up_diag_reload_env();
}

}  // namespace

// The renderer's scale controls: the dynamic-resolution switch and ceiling,
// immediate and deferred steps, live changes, statistics, the step through
// the render thread, and the native-wide helpers.
#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/frame/render_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_scale.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"

namespace {

// Pins the pure rules, which need no OpenGL context: the largest scale a budget allows, the aspect
// that fits a surface limit, and the size of the statistics struct.
TEST(GlDynresRulesTest, LiveScaleSearchAndWideAspect) {
    constexpr uint64_t kGiB = 1ull << 30;
    EXPECT_EQ(gl_choose_scale(40, 16384, 0).scale, 16);
    // With no surface limit given, the budget decides. A surface at scale n costs n x n x 4 MiB,
    // so 4 GiB is filled at 32 x 32 and 1 GiB at 16 x 16.
    EXPECT_EQ(gl_choose_scale(40, 0, 4 * kGiB).scale, 32);
    EXPECT_EQ(gl_choose_scale(40, 0, kGiB).scale, 16);
    struct Case {
        int32_t width, max_dim, scale, num, den, changed, want_num, want_den;
    };
    // The width limit is max_dim / scale, so 8192 / 12 gives 682. A 640-wide picture at 227:160
    // needs 640 x 227/160 x 3/4 = 681, which just fits. A limit below the picture's own width
    // leaves plain 4:3.
    const Case cases[] = {
        {320, 8192, 16, 16, 9, 0, 16, 9},    // needs 426, the limit is 512
        {640, 8192, 12, 16, 9, 1, 227, 160}, // needs 854, the limit 682
        {640, 8192, 16, 16, 9, 1, 4, 3},     // the limit 512: 4:3
        {640, 0, 16, 16, 9, 0, 16, 9},       // no limit reported
        {640, 8192, 12, 4, 3, 0, 4, 3},      // not wider than 4:3
        {0, 8192, 12, 16, 9, 0, 16, 9},
    };
    for (const Case& c : cases) {
        int32_t num = c.num, den = c.den;
        EXPECT_EQ(gl_wide_aspect_fit(c.width, c.max_dim, c.scale, &num, &den), c.changed) << c.width << " " << c.scale;
        EXPECT_EQ(num, c.want_num);
        EXPECT_EQ(den, c.want_den);
    }
    // Null pointers are accepted and count as no change.
    EXPECT_EQ(gl_wide_aspect_fit(640, 8192, 12, nullptr, nullptr), 0);
    // A field added or resized changes the total and fails here.
    EXPECT_EQ(sizeof(GlDynresStats), 112u);
}

// Runs each test at 2x, so there is a level below the requested scale to step down to, and puts
// the shared context back to 1x afterwards.
class GlDynresTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        // A skip or failure in the base SetUp returns from that function only, so this one has to
        // stop by itself before it touches the context.
        if (!ready()) return;
        ASSERT_TRUE(gl_fixture_rescale(2));
    }
    void TearDown() override {
        // The render thread stops first, so that the calls after it run with no second thread
        // working in the renderer.
        gl_renderer_render_thread_stop();
        // Cleared here as well as in the tests, because a failed ASSERT leaves a test before its
        // own cleanup.
        gl_renderer_test_fail_surface_scales(0);
        gl_renderer_set_dynamic_resolution(0);
        s_dyn_on = 0;
        gl_fixture_rescale(1);
        GlContextTest::TearDown();
    }
    static GlDynresStats stats() {
        GlDynresStats s{};
        gl_renderer_dynres_stats(&s);
        return s;
    }
};

TEST_F(GlDynresTest, SwitchCeilingAndImmediateSteps) {
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 0) << "no ceiling";
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 2);
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(1), 2) << "already prepared";
    // The counters keep running, so the checks below compare against this snapshot instead of
    // fixed numbers.
    const GlDynresStats a = stats();
    // A request of 0 is raised to 1x, the lowest level. The return value says whether the step was
    // taken and is not the new scale.
    EXPECT_EQ(gl_renderer_step_internal_scale_now(0), 1);
    EXPECT_EQ(s_hr_scale, 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(7), 1);
    EXPECT_EQ(s_hr_scale, 2) << "above the ceiling: the ceiling";
    const GlDynresStats b = stats();
    EXPECT_EQ(b.level, 2);
    EXPECT_EQ(b.ceiling, 2);
    EXPECT_EQ(b.pending, 0);
    // Two steps were taken, 2x to 1x and back, and each one made the surface again.
    EXPECT_EQ(b.steps, a.steps + 2);
    EXPECT_EQ(b.last_from, 1);
    EXPECT_EQ(b.last_to, 2);
    EXPECT_EQ(b.hr_reallocs, a.hr_reallocs + 2);
}

TEST_F(GlDynresTest, SwitchingOffStepsBackAtTheNextPresent) {
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    // Returns the scale being restored. The ceiling goes at once, but the step from 1x back to 2x
    // only waits as pending until a present.
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(0), 2);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    GlDynresStats s = stats();
    EXPECT_EQ(s.pending, 2);
    EXPECT_EQ(s.level, 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    s = stats();
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.level, 2);
    // The deferred request and a request for the level in force.
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
    EXPECT_EQ(gl_renderer_request_internal_scale(1), 1);
    EXPECT_EQ(stats().pending, 1);
    // The level in force is still 2, because the request for 1 was only noted. Asking for 2
    // therefore leaves nothing to do and drops the pending step.
    EXPECT_EQ(gl_renderer_request_internal_scale(2), 1);
    EXPECT_EQ(stats().pending, 0);
}

TEST_F(GlDynresTest, RefusedWithoutRasterOrInWindowMode) {
    // The renderer's own flags are set by hand to reach the refusals, and each is put back before
    // the next one is tried, so every refusal has a single cause.
    s_raster_ok = 0;
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(1), 0);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0);
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
    GlDynresStats s = stats();
    EXPECT_EQ(s.level, 0);
    s_raster_ok = 1;
    s_hiw = 1;
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(1), 0);
    s_hiw = 0;
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    gl_renderer_dynres_stats(nullptr);
    // Values outside the accepted range, 7 and -1 here, turn the setting to 0 and do not keep the
    // previous one.
    gl_renderer_set_ws_ablate(7);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
    gl_renderer_set_ws_ablate(2);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 2);
    gl_renderer_set_ws_ablate(-1);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
    // Any such non-zero value is stored as 1.
    EXPECT_EQ(gl_renderer_set_wide_fast(5), 1);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
}

// A live change 2x -> 1x -> 2x keeps the picture as the GPU copy reads it.
TEST_F(GlDynresTest, LiveChangeKeepsThePicture) {
    golden_reset_gpu(1);
    gl_fixture_run_golden_scene("gouraud");
    std::vector<uint16_t> before(320 * 240), after(320 * 240);
    // The peek gives native 320 x 240 words at whatever internal scale is set, so the two pictures
    // can be compared word for word.
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 320, 240, before.data()), 1);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(1), 1);
    EXPECT_EQ(s_hr_scale, 1);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0) << "dynamic resolution stays off";
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    EXPECT_EQ(s_req_scale, 2);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 320, 240, after.data()), 1);
    EXPECT_EQ(before, after);
    // A change whose surface cannot be had keeps the scale and the ceiling.
    gl_renderer_test_fail_surface_scales(1u << 3);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(3), 0);
    EXPECT_EQ(s_hr_scale, 2);
    EXPECT_EQ(glw::s_alloc_scale, 2);
}

// With the render thread a step is recorded once per level; a step the
// render thread refuses leaves the main thread's view at the applied level,
// so the same step can be asked for again.
TEST_F(GlDynresTest, RenderThreadStepsAndARefusedStep) {
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    RtStats st{};
    rt_get_stats(&st);
    const uint64_t commands = st.commands;
    // The main thread compares with the level it last recorded. That is already 2, so the call
    // succeeds without adding a command.
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1) << "the level already recorded";
    rt_get_stats(&st);
    EXPECT_EQ(st.commands, commands);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    EXPECT_EQ(stats().level, 1) << "the recorded level";
    // The drain lets the render thread finish the recorded step, and the frame boundary then
    // brings its outcome to the main thread. Both are needed before the applied level is checked.
    rt_drain();
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(s_dyn_applied.load(), 1);

    gl_renderer_test_fail_surface_scales(1u << 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    // The main thread's view moves when the step is recorded, before the render thread has tried
    // it.
    EXPECT_EQ(s_rthm_scale, 2);
    rt_drain();
    gl_renderer_render_thread_frame_boundary();
    // The captured text is taken only after the drain, since the refusal is printed while the step
    // is being carried out.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("1x -> 2x refused"), std::string::npos);
    EXPECT_EQ(s_rthm_scale, 1) << "the applied level, not the refused one";
    EXPECT_EQ(stats().level, 1);
    gl_renderer_test_fail_surface_scales(0);
    // This works only because the view fell back to 1. Had it stayed at 2, the call would count as
    // already recorded and no step would be sent.
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    rt_drain();
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(s_rthm_scale, 2);
    EXPECT_EQ(s_dyn_applied.load(), 2);
    EXPECT_EQ(rt_held(), 0) << "no step took the render thread";
}

TEST_F(GlDynresTest, ScaleInfo) {
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    GlScaleInfo i{};
    const int32_t max_dim = s_gl_max_dim;
    const uint64_t budget = s_vram_budget;
    // With no surface limit, the budget alone decides the largest scale.
    s_gl_max_dim = 0;
    s_vram_budget = 1ull << 30;
    EXPECT_EQ(gl_renderer_scale_info(&i), 1);
    EXPECT_EQ(i.gl_max_scale, 16) << "16 x 16 x 4 MiB fills 1 GiB";
    EXPECT_EQ(i.gl_budget_mib, 1024);
    s_gl_max_dim = 8192;
    gl_renderer_scale_info(&i);
    EXPECT_EQ(i.gl_max_scale, 16);
    // The limits are put back before the remaining checks, which read the snapshot already held in
    // i.
    s_gl_max_dim = max_dim;
    s_vram_budget = budget;
    EXPECT_EQ(i.requested, 2);
    EXPECT_EQ(i.hr_scale, 1);
    EXPECT_EQ(i.output, 1);
    EXPECT_EQ(i.fbo_w, 1024) << "the 1x surface was allocated";
    EXPECT_EQ(i.fbo_h, 512);
    // The allocation scale stays at the requested 2x while the level in use is 1x, so stepping
    // down does not change it.
    EXPECT_EQ(i.alloc_scale, 2);
    EXPECT_EQ(i.windowed, 0);
    // The fixture's hidden window is 64 pixels wide.
    EXPECT_EQ(i.window_w, 64);
}

TEST_F(GlDynresTest, WideTriangleRecoveriesCountWithAWideTarget) {
    // The count carries over from earlier work, so only differences from this start are checked.
    const uint64_t start = gl_renderer_wide_triangle_recovery_count();
    gl_renderer_note_wide_triangle_recovery(1);
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), start) << "no wide target";
    glb_wide_configure(368, 24);
    ASSERT_EQ(glb_wide_set_target(0), 1);
    // A zero argument adds nothing even with a wide target; only the call after it counts.
    gl_renderer_note_wide_triangle_recovery(0);
    gl_renderer_note_wide_triangle_recovery(1);
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), start + 1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    GL_RT_BACKEND.wide_configure(368, 24);
    GL_RT_BACKEND.wide_set_target(0);
    gl_renderer_note_wide_triangle_recovery(1);  // recorded, counted on the render thread
    // The recorded note is already included here, although the test does no drain of its own.
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), start + 2);
    // Stopped before the direct glb call below, which, like the ones above, runs on this thread
    // while no render thread is active.
    gl_renderer_render_thread_stop();
    glb_wide_configure(0, 0);
}

}  // namespace

// The render thread in the OpenGL renderer: recorded commands decode to the
// direct call's arguments, scenes drawn through the render thread match the
// direct renderer, the lifecycle (start, takes, frame boundaries, stop) and
// stale presents.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/frame/render_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_interp.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"

int gl_test_present_done_count();  // the host fakes of gl_present_test.cpp

namespace {

// ---- Recording without OpenGL: a ring whose consumer keeps the records ----

struct Captured {
    uint16_t opcode, flags;
    std::vector<uint32_t> words;
};
std::mutex s_cap_mutex;
std::vector<Captured> s_captured;

void capture_exec(void*, const void* header, const void* payload) {
    const auto* h = static_cast<const RtRecordHeader*>(header);
    Captured c{h->opcode, h->flags, std::vector<uint32_t>((h->payload_bytes + 3) / 4)};
    std::memcpy(c.words.data(), payload, h->payload_bytes);
    std::lock_guard<std::mutex> l(s_cap_mutex);
    s_captured.push_back(std::move(c));
}
int no_context(void*, int32_t) {
    return 1;
}

uint32_t fbits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class RthRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_captured.clear();
        const RtConfig c{1ull << 20, 8, capture_exec, no_context, nullptr, nullptr};
        ASSERT_EQ(rt_start(&c), 1);
        s_rth_on = 1;
    }
    void TearDown() override {
        s_rth_on = 0;
        rt_stop();
    }
    static std::vector<Captured> drained() {
        rt_drain();
        std::lock_guard<std::mutex> l(s_cap_mutex);
        return s_captured;
    }
};

TEST_F(RthRecordTest, EachRecorderWritesTheDirectCallsArguments) {
    struct Case {
        std::function<void()> call;
        uint16_t opcode;
        std::vector<uint32_t> words;
    } cases[] = {
        {[] { GL_RT_BACKEND.set_semi_transparency(1, 3); }, 1, {1, 3}},
        {[] { GL_RT_BACKEND.set_mask_bits(1, 0); }, 2, {1, 0}},
        {[] { GL_RT_BACKEND.set_texture_window(0xABCDE); }, 3, {0xABCDE}},
        {[] { GL_RT_BACKEND.set_color_modulation(10, 20, 30, 1); }, 4, {10, 20, 30, 1}},
        {[] { GL_RT_BACKEND.set_precise_triangle(1, 65536, -2, 3, 4, 5, 6); }, 5,
         {1, 65536, 0xFFFFFFFE, 3, 4, 5, 6}},
        {[] { GL_RT_BACKEND.set_perspective_triangle(0, 1.5f, 2.0f, 0.0f); }, 6,
         {0, fbits(1.5f), fbits(2.0f), fbits(0.0f)}},
        {[] { GL_RT_BACKEND.fill_rect(1, 2, 3, 4, 0x8001); }, 7, {1, 2, 3, 4, 0x8001}},
        {[] { GL_RT_BACKEND.copy_rect(1, 2, 3, 4, 5, 6); }, 8, {1, 2, 3, 4, 5, 6}},
        {[] { GL_RT_BACKEND.draw_flat_triangle(1, 2, 3, 4, 5, 6, 0x7FFF); }, 9, {1, 2, 3, 4, 5, 6, 0x7FFF}},
        {[] { GL_RT_BACKEND.draw_gouraud_triangle(1, 2, 10, 3, 4, 11, 5, 6, 12); }, 10,
         {1, 2, 10, 3, 4, 11, 5, 6, 12}},
        {[] { GL_RT_BACKEND.draw_textured_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }, 11,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {[] {
             GL_RT_BACKEND.draw_shaded_textured_triangle(1, 2, 3, 4, 0x10, 5, 6, 7, 8, 0x11, 9, 10, 11, 12, 0x12, 13,
                                                         14, 15, 1);
         },
         12, {1, 2, 3, 4, 0x10, 5, 6, 7, 8, 0x11, 9, 10, 11, 12, 0x12, 13, 14, 15, 1}},
        {[] { GL_RT_BACKEND.draw_flat_rect(1, 2, 3, 4, 5); }, 13, {1, 2, 3, 4, 5}},
        {[] { GL_RT_BACKEND.draw_textured_rect(1, 2, 3, 4, 5, 6, 7, 8, 9); }, 14, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {[] { GL_RT_BACKEND.draw_textured_rect_scaled(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); }, 15,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {[] { GL_RT_BACKEND.draw_line(1, 2, 3, 4, 5); }, 16, {1, 2, 3, 4, 5}},
        {[] { GL_RT_BACKEND.draw_shaded_line(1, 2, 3, 4, 5, 6); }, 17, {1, 2, 3, 4, 5, 6}},
        {[] { GL_RT_BACKEND.vram_write(7, 8, 0xFFFF); }, 18, {7, 8, 0xFFFF}},
        {[] { GL_RT_BACKEND.set_draw_area(1, 2, 300, 200); }, 20, {1, 2, 300, 200}},
        {[] { GL_RT_BACKEND.set_draw_offset(-5, 6); }, 21, {0xFFFFFFFB, 6}},
        {[] { GL_RT_BACKEND.set_depth_triangle(1, 0.5f, 1.0f, 2.0f); }, 39,
         {1, fbits(0.5f), fbits(1.0f), fbits(2.0f)}},
        {[] { GL_RT_BACKEND.set_dither(1); }, 41, {1}},
        {[] { GL_RT_BACKEND.set_skip_field(1); }, 43, {1}},
        {[] { gl_renderer_set_interpolation_suspended(5); }, 30, {1}},
        {[] {
             const uint16_t px[2] = {0x1234, 0x5678};
             GL_RT_BACKEND.vram_transfer_in(9, 10, 2, 1, px);
         },
         19, {9, 10, 2, 1, 0x56781234}},
        {[] { GL_RT_BACKEND.vram_transfer_in(9, 10, 0, 5, nullptr); }, 19, {9, 10, 0, 5}},
    };
    for (const Case& c : cases) c.call();
    const std::vector<Captured> got = drained();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].opcode, cases[i].opcode) << i;
        EXPECT_EQ(got[i].flags, 0) << i;
        EXPECT_EQ(got[i].words, cases[i].words) << "opcode " << cases[i].opcode;
    }
}

TEST_F(RthRecordTest, MirrorsAnswerWhileRecording) {
    GL_RT_BACKEND.set_draw_area(4, 5, 60, 70);
    s_rthm_scale = 3;
    int a[4] = {};
    GL_RT_BACKEND.get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(a[3], 70);
    EXPECT_EQ(GL_RT_BACKEND.scale(), 3);
    s_rthm_scale = 1;
}

// While a wide target is recorded the widescreen mode the wide drawing
// reads goes ahead of the next command, once per change.
TEST_F(RthRecordTest, WidescreenModeGoesAheadOnce) {
    s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
    s_rthm_wide_w = 0;
    GL_RT_BACKEND.set_dither(1);  // no wide target: nothing extra
    GL_RT_BACKEND.wide_configure(640, 80);
    GL_RT_BACKEND.set_dither(0);
    GL_RT_BACKEND.wide_configure(0, 0);
    const std::vector<Captured> got = drained();
    std::vector<uint16_t> ops;
    for (const Captured& c : got) ops.push_back(c.opcode);
    EXPECT_EQ(ops, (std::vector<uint16_t>{41, RTH_MODE, 22, 41, 22}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1].words, (std::vector<uint32_t>{0, 0, 0}));
}

// The main thread tells which bases the render thread has surfaces for:
// four bases get one, a fifth does not, a new width starts again.
TEST_F(RthRecordTest, WideBaseMirrorFollowsTheSlotRule) {
    const int32_t max_dim = s_gl_max_dim;
    s_gl_max_dim = 0;
    GL_RT_BACKEND.wide_configure(0, 0);
    GL_RT_BACKEND.wide_configure(640, 80);
    const int bases[5] = {0, 320, 640, 0x100, 960};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GL_RT_BACKEND.wide_set_target(bases[i]), i < 4 ? 1 : 0) << i;
    EXPECT_EQ(rth_wide_base_known(320), 1);
    EXPECT_EQ(rth_wide_base_known(960), 0);
    GL_RT_BACKEND.wide_configure(640, 96);  // same width: slots kept
    EXPECT_EQ(rth_wide_base_known(320), 1);
    GL_RT_BACKEND.wide_configure(704, 96);
    EXPECT_EQ(rth_wide_base_known(320), 0);
    s_gl_max_dim = 2048;  // 704 x 4 over the limit at scale 4
    const int32_t scale = s_out_scale;
    s_out_scale = 4;
    EXPECT_EQ(GL_RT_BACKEND.wide_set_target(0), 0);
    s_out_scale = scale;
    s_gl_max_dim = max_dim;
    GL_RT_BACKEND.wide_configure(0, 0);
    drained();
}

// A present with no overlay image is the 88-byte head alone; its six
// arguments and their count sit at offsets 52 and 84.
TEST_F(RthRecordTest, PresentRecordWithoutOverlaysIsTheHeadAlone) {
    const int32_t args[6] = {1, 2, 320, 240, 1, 0};
    const int done = gl_test_present_done_count();
    ASSERT_TRUE(rth_record_present(RTH_PRESENT_VRAM, args, 6));
    EXPECT_EQ(gl_test_present_done_count(), done + 1);  // the OSD is told once the record is queued
    const std::vector<Captured> got = drained();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].opcode, RTH_PRESENT_VRAM);
    ASSERT_EQ(got[0].words.size() * 4, kRthPresentHead);
    EXPECT_EQ(got[0].words[1], 0u);  // no planes
    EXPECT_EQ(std::vector<uint32_t>(got[0].words.begin() + 13, got[0].words.begin() + 19),
              (std::vector<uint32_t>{1, 2, 320, 240, 1, 0}));
    EXPECT_EQ(got[0].words[21], 6u);
}

// The main thread notes what a VRAM present shows, relative to the display
// origin, before the present goes to the render thread.
TEST_F(RthRecordTest, VramPresentNotesItsRectangleBeforeRecording) {
    gpu_write_gp1(0x05000000u | (8u << 10) | 16u);
    gl_renderer_present_vram(20, 10, 256, 200, 0, 1);
    gpu_write_gp1(0x05000000u);
    const GlPresentCrop c = gl_present_crop();
    EXPECT_EQ((std::vector<int32_t>{c.w, c.h, c.dx, c.dy}), (std::vector<int32_t>{256, 200, 4, 2}));
    const std::vector<Captured> got = drained();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].opcode, RTH_PRESENT_VRAM);
}

// A present that cannot be queued does not tell the OSD it was shown.
TEST(RthRecordFailureTest, UnqueuedPresentLeavesTheOsdWaiting) {
    const int32_t args[6] = {0, 0, 320, 240, 0, 1};
    const int done = gl_test_present_done_count();
    EXPECT_FALSE(rth_record_present(RTH_PRESENT_VRAM, args, 6));  // no ring running
    EXPECT_EQ(gl_test_present_done_count(), done);
}

TEST(RthDrawFlagsTest, WideBackdropRule) {
    struct Case {
        int32_t wide_w, stretch, phase, tagged, backdrop;
        uint16_t flags;
    } cases[] = {{0, 1, 0, 1, 0, 0}, {640, 0, 0, 1, 0, 0}, {640, 1, 0, 1, 0, 3},
                 {640, 1, 0, 0, 0, 1}, {640, 1, 1, 1, 2, 9}, {640, 1, 1, 0, 7, 13}};
    for (const Case& c : cases)
        EXPECT_EQ(rth_draw_flags(c.wide_w, c.stretch, c.phase, c.tagged, c.backdrop), c.flags)
            << c.wide_w << " " << c.stretch << " " << c.phase << " " << c.tagged << " " << c.backdrop;
}

// ---- The render thread on the live context ----------------------------

class GlRenderThreadTest : public GlContextTest {
  protected:
    void TearDown() override {
        gl_rth_test_exec_hook(nullptr);
        gl_renderer_render_thread_stop();
        GlContextTest::TearDown();
    }
};

struct SceneResult {
    std::vector<uint16_t> vram;
    std::vector<uint8_t> window;
    std::vector<uint32_t> wide;  // the wide surface of base 0, when there is one
};

// Draws the scene (frames_ahead 0: directly), presents it and reads the GPU
// copy of VRAM and the window copy taken at the present.
SceneResult draw_and_present(const char* scene, int frames_ahead, bool present_thread = false) {
    golden_reset_gpu(1);
    gl_renderer_set_present_thread(present_thread ? 1 : 0, 3);
    gl_renderer_invalidate_present();
    if (frames_ahead > 0) {
        EXPECT_EQ(gl_renderer_render_thread_start(frames_ahead), 1);
        EXPECT_EQ(gl_backend_get(), &GL_RT_BACKEND);
    }
    gl_fixture_run_golden_scene(scene);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
    if (frames_ahead > 0 && std::strcmp(scene, "interlaced") != 0 && std::strcmp(scene, "ws_native") != 0) {
        RtStats st{};
        rt_get_stats(&st);
        EXPECT_GT(st.commands, 50u) << scene;  // the scene went through the ring
        EXPECT_EQ(st.acquires, 0u) << scene;
    }
    SceneResult r{std::vector<uint16_t>(1024 * 512), std::vector<uint8_t>(64 * 64 * 4),
                  std::vector<uint32_t>(1024 * 512)};
    int w = 0, h = 0;
    r.wide.resize(static_cast<size_t>(gl_backend_get()->wide_dump_full(r.wide.data(), 1024 * 512, &w, &h, 0)));
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, r.vram.data()), 1);  // takes the render thread
    EXPECT_EQ(gl_renderer_present_thread_active(), present_thread ? 1 : 0);
    hold_materialize();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hold_fbo);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, r.window.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl_renderer_render_thread_stop();
    gl_renderer_set_present_thread(0, 3);
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    return r;
}

TEST_F(GlRenderThreadTest, ScenesMatchTheDirectRenderer) {
    // The interlaced and ws_native scenes change the display mode, which
    // takes the render thread: they check the hand-over rather than the
    // recording (the wide scene records its wide operations).
    for (const char* scene : {"all_primitives", "wide", "ws_native", "interlaced"}) {
        const SceneResult direct = draw_and_present(scene, 0);
        if (std::strcmp(scene, "wide") == 0 || std::strcmp(scene, "ws_native") == 0) {
            EXPECT_FALSE(direct.wide.empty()) << scene;
        }
        for (int ahead : {1, 2, 8}) {
            const SceneResult rt = draw_and_present(scene, ahead);
            EXPECT_TRUE(rt.vram == direct.vram) << scene << " " << ahead << " frames ahead";
            EXPECT_TRUE(rt.window == direct.window) << scene << " " << ahead << " frames ahead";
            EXPECT_TRUE(rt.wide == direct.wide) << scene << " " << ahead << " frames ahead";
        }
        const SceneResult pt = draw_and_present(scene, 2, true);
        EXPECT_TRUE(pt.vram == direct.vram) << scene << " with the present thread";
        EXPECT_TRUE(pt.window == direct.window) << scene << " with the present thread";
    }
}

uint32_t fnv(const void* data, size_t n, uint32_t h = 2166136261u) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// The render thread's result does not depend on llvmpipe's thread count:
// the test runs itself with LP_NUM_THREADS 0 and 4 and compares hashes.
TEST_F(GlRenderThreadTest, ResultIgnoresLlvmpipeThreadCount) {
    const SceneResult r = draw_and_present("all_primitives", 2, true);
    const uint32_t h = fnv(r.window.data(), r.window.size(), fnv(r.vram.data(), r.vram.size() * 2));
    if (std::getenv("QUELVARON_GL_RT_HASH_CHILD")) {
        std::printf("rt-hash %08x\n", h);
        return;
    }
    const std::vector<std::string> hashes = gl_fixture_lines_across_thread_counts(
        "GlRenderThreadTest.ResultIgnoresLlvmpipeThreadCount", "QUELVARON_GL_RT_HASH_CHILD", "rt-hash ");
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(GlRenderThreadTest, StartClampsFramesAheadAndRefusesIneligibleStates) {
    struct Case {
        int32_t asked, used;
    } cases[] = {{0, 1}, {20, 8}, {3, 3}};
    for (const Case& c : cases) {
        ASSERT_EQ(gl_renderer_render_thread_start(c.asked), 1);
        EXPECT_EQ(gl_renderer_render_thread_start(c.asked), 1);  // already on
        RtStats st{};
        rt_get_stats(&st);
        EXPECT_EQ(st.max_frames_ahead, c.used) << c.asked;
        gl_renderer_render_thread_stop();
    }
    ASSERT_TRUE(gl_fixture_show_depth24());
    EXPECT_EQ(gl_rth_eligible(), 0);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    gpu_write_gp1(0x08000001);
    GL_BACKEND.display_mode_changed();
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_rth_eligible(), 0);
    gl_renderer_set_cpu_auth_dual(0);
    EXPECT_EQ(gl_rth_eligible(), 1);
    // Blending presents on the main thread: no render thread while it is on.
    testing::internal::CaptureStderr();
    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    EXPECT_EQ(gl_rth_eligible(), 0);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    gl_renderer_set_interpolation(0, 120, 0, 60, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gl_rth_eligible(), 1);
}

// A take makes the rest of the frame direct; the next boundary hands the
// published copy (with what was written while held) to the render thread.
TEST_F(GlRenderThreadTest, TakeMakesTheFrameDirectUntilTheBoundary) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const GpuRenderBackend* b = gl_backend_get();
    b->fill_rect(0, 0, 16, 16, 0x001F);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(rt_held(), 1);
    RtStats before{};
    rt_get_stats(&before);
    b->vram_write(100, 100, 0x7C00);  // direct: nothing recorded
    RtStats after{};
    rt_get_stats(&after);
    EXPECT_EQ(after.commands, before.commands);
    EXPECT_EQ(s_vram, s_rth_vram_pub);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(s_rth_vram_priv[100 * 1024 + 100], 0x7C00);
    uint16_t px[2] = {};
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, px), 1);
    EXPECT_EQ(px[0], 0x001F);
    char json[2048];
    gl_renderer_render_thread_json(json, sizeof(json));
    EXPECT_NE(std::string(json).find("\"reason\":\"fbo_peek\"},{\"frame\":"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"present_thread\":{\"active\":0"), std::string::npos) << json;
}

// Showing a 24-bit display takes the render thread (the mode change is
// itself a take); the frame's operations then run directly and the render
// thread stays parked at the boundary while the display is shown.
TEST_F(GlRenderThreadTest, DepthTwentyFourDisplayParksTheRenderThread) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    ASSERT_TRUE(gl_fixture_show_depth24());
    EXPECT_EQ(rt_held(), 1);
    RtStats st{};
    rt_get_stats(&st);
    gl_backend_get()->fill_rect(0, 0, 4, 4, 0x03E0);
    RtStats later{};
    rt_get_stats(&later);
    EXPECT_EQ(later.commands, st.commands);  // direct
    EXPECT_EQ(later.acquires, st.acquires);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);
    gpu_write_gp1(0x08000001);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
}

TEST_F(GlRenderThreadTest, UploadLargerThanHalfTheRingRunsDirectly) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    std::vector<uint16_t> px(1024 * 512, 0x0421);
    gl_backend_get()->vram_transfer_in(0, 0, 1024, 512, px.data());  // 1 MiB + 16: fits
    EXPECT_EQ(rt_held(), 0);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.oversize_rejections, 0u);
    uint16_t word = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(5, 5, 1, 1, &word), 1);
    EXPECT_EQ(word, 0x0421);
}

GLint draw_binding() {
    GLint fb = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
    return fb;
}

// With the present thread, framebuffer 0 is the current slot: after a swap
// it is the next one; once the thread ends it is the window again.
TEST_F(GlRenderThreadTest, PresentThreadRedirectsTheWindowToItsSlots) {
    gl_renderer_set_present_thread(1, 9);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    gl_renderer_set_present_thread(0, 3);
    ASSERT_NE(out.find("quelvaron: present thread on (4 slots)\n"), std::string::npos) << out;
    gl_renderer_render_thread_sync("test");
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const GLint first = draw_binding();
    EXPECT_NE(first, 0);
    gl_renderer_set_swap_interval(1);
    EXPECT_EQ(gl_renderer_get_swap_interval(), 1);  // the stored value while the thread runs
    gl_renderer_present_blank();
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const GLint second = draw_binding();
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    char json[512];
    gl_renderer_present_thread_json(json, sizeof(json));
    EXPECT_NE(std::string(json).find("\"active\":1,\"slots\":4,\"submits\":1"), std::string::npos) << json;
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    EXPECT_EQ(draw_binding(), 0);
}

// Each measured frame between two marks is counted with its CPU cost; a
// frame in which the context was handed over is dropped instead. Timer
// queries are switched off here so every frame counts at its mark.
TEST_F(GlRenderThreadTest, FrameCostsCountMeasuredFramesAndDropHandOvers) {
    setenv("PSX_DYNRES_GPU_TIMER", "0", 1);
    EXPECT_EQ(gl_renderer_render_thread_measure(1), 0);
    EXPECT_EQ(gl_renderer_render_thread_measure(1), 1);
    uint64_t before[6];
    gl_renderer_render_thread_costs(before);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const GpuRenderBackend* b = gl_backend_get();
    for (int f = 0; f < 3; ++f) {
        b->fill_rect(0, 0, 64, 64, static_cast<uint16_t>(f));
        gl_renderer_render_thread_frame_boundary();
    }
    b->fill_rect(0, 0, 64, 64, 9);
    gl_renderer_render_thread_sync("test");  // hand-over inside a measured frame
    gl_renderer_render_thread_frame_boundary();
    b->fill_rect(0, 0, 64, 64, 10);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    uint64_t after[6];
    gl_renderer_render_thread_costs(after);
    EXPECT_EQ(after[0] - before[0], 4u);  // three before the hand-over, one after
    EXPECT_EQ(after[5] - before[5], 1u);
    EXPECT_GT(after[2], before[2]);
    EXPECT_EQ(after[1] - before[1], after[2] - before[2]);
    EXPECT_EQ(after[4], before[4]);  // no GPU-timed frame
    gl_renderer_render_thread_stop();
    unsetenv("PSX_DYNRES_GPU_TIMER");
    gl_renderer_render_thread_measure(0);
}

// With timer queries (llvmpipe has them) frames are counted when their GPU
// time is read back, a few frames later; each then costs the larger of its
// CPU and GPU time.
TEST_F(GlRenderThreadTest, FrameCostsReadGpuTimeBack) {
    gl_renderer_render_thread_measure(1);
    uint64_t before[6];
    gl_renderer_render_thread_costs(before);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const GpuRenderBackend* b = gl_backend_get();
    uint64_t after[6];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // liveness only
    do {
        b->fill_rect(0, 0, 256, 256, 0x1234);
        gl_renderer_render_thread_frame_boundary();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        gl_renderer_render_thread_costs(after);
    } while (after[4] == before[4] && std::chrono::steady_clock::now() < until);
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_costs(after);
    EXPECT_GT(after[4], before[4]);
    EXPECT_LE(after[4] - before[4], after[0] - before[0]);  // frames with all 8 slots waiting are CPU-only
    EXPECT_GE(after[1] - before[1], after[2] - before[2]);
    gl_renderer_render_thread_measure(0);
}

// Generated pictures pause a measured frame: its time query ends at each
// pause and a new segment starts at each resume, at most four per frame;
// the frame's GPU time is read back once all its segments are in.
TEST_F(GlRenderThreadTest, PausedFrameTimeQueryResumesInSegments) {
    gl_renderer_render_thread_measure(1);
    uint64_t before[6], after[6];
    gl_renderer_render_thread_costs(before);
    rth_cost_open();
    ASSERT_EQ(rth_cost_segments(), 1);
    for (int expected : {2, 3, 4, 4}) {
        rth_cost_pause();
        rth_cost_resume();
        EXPECT_EQ(rth_cost_segments(), expected);
    }
    rth_cost_close();
    glFinish();
    rth_cost_open();
    rth_cost_close();
    gl_renderer_render_thread_costs(after);
    // Results are read back oldest first: the paused frame's four segments
    // are in after the finish; the short frame after it may be in as well.
    EXPECT_GE(after[4] - before[4], 1u) << "the paused frame's four segments were read back";
    EXPECT_LE(after[4] - before[4], 2u);
    gl_renderer_render_thread_measure(0);
}

// A blocking sentinel holds the render thread while four frames queue: the
// first present finds two whole frames behind it and is dropped, the next
// is shown.
std::mutex s_gate_mutex;
std::condition_variable s_gate_cv;
bool s_gate_closed = false;
void gate_hook(uint16_t opcode) {
    if (opcode != 50) return;
    std::unique_lock<std::mutex> l(s_gate_mutex);
    s_gate_cv.wait_for(l, std::chrono::seconds(30), [] { return !s_gate_closed; });
}

TEST_F(GlRenderThreadTest, PresentBehindTwoFramesIsDroppedOnce) {
    ASSERT_EQ(gl_renderer_render_thread_start(8), 1);
    gl_rth_test_exec_hook(gate_hook);
    s_gate_closed = true;
    const uint64_t stale = s_rth_presents_stale;
    ASSERT_NE(rt_cmd_begin(50, 0, 4), nullptr);
    rt_cmd_commit();
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_present_vram(0, 0, 256, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_frame_boundary();
    {
        std::lock_guard<std::mutex> l(s_gate_mutex);
        s_gate_closed = false;
    }
    s_gate_cv.notify_all();
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(s_rth_presents_stale, stale + 1);
    GlPresRecord rec{};
    ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec));
    EXPECT_EQ(rec.sw, 256);
}

// The executor applies a recorded suspension between the commands around
// it: each command sees the state the main thread had set when recording it.
struct SeenState {
    uint16_t opcode;
    int32_t suspended;
};
std::vector<SeenState> s_seen;
void suspension_hook(uint16_t opcode) {
    if (opcode == RTH_FRAME_MARK) return;
    s_seen.push_back({opcode, s_interp_suspended});
}

TEST_F(GlRenderThreadTest, SuspensionRunsInOrderOnTheRenderThread) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    s_seen.clear();
    gl_rth_test_exec_hook(suspension_hook);
    const GpuRenderBackend* b = gl_backend_get();
    gl_renderer_set_interpolation_suspended(1);
    b->fill_rect(0, 0, 4, 4, 0x001F);
    gl_renderer_set_interpolation_suspended(0);
    b->fill_rect(0, 0, 4, 4, 0x03E0);
    gl_renderer_set_interpolation_suspended(1);
    gl_renderer_render_thread_sync("test");
    gl_rth_test_exec_hook(nullptr);
    const std::vector<std::pair<uint16_t, int32_t>> want = {
        {RTH_SET_INTERPOLATION_SUSPENDED, 0}, {7, 1}, {RTH_SET_INTERPOLATION_SUSPENDED, 1}, {7, 0},
        {RTH_SET_INTERPOLATION_SUSPENDED, 0}};
    ASSERT_EQ(s_seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s_seen[i].opcode, want[i].first) << i;
        EXPECT_EQ(s_seen[i].suspended, want[i].second) << i;
    }
    int32_t suspended = -1;
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 1);
    gl_renderer_set_interpolation_suspended(0);  // direct now: the sync took the thread
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 0);
}

}  // namespace

// The present step on the real GPU: blank frames of a disabled display, the
// 24-bit cut-over, the netplay half, the wide fallback and the present ring.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/host/fake_frame_neighbours.h"
#include "host/audio/host_audio.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/present_step.h"
#include "host/frame/software_present.h"
#include "host/frame/vblank_routine.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_gp0.h"
#include "host/frame/present_cadence.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/gpu/gpu_renderer.h"

// The calls of a state load's resynchronisation, noted in order (the real
// ones run behind those that can without an OpenGL or Vulkan renderer).
namespace {
// Nothing is built while the recorder is off (the allocation count).
void note_call(const char* call) {
    // The flag is tested before the string is made, so a VBlank run with the recorder off gets no
    // heap allocation from a noted call.
    if (fake_frame().record) fake_frame().calls.emplace_back(call);
}
}  // namespace

extern "C" {
// The linker's wrap option sends outside calls of a wrapped function to its __wrap_ name and keeps
// the real body reachable as __real_. Only the functions declared here are forwarded; the other
// wrappers below replace theirs completely.
void __real_psx_local_mouse_reset(void);
// The option works on symbol names, so a C++ function has to be spelled mangled: 21 is the length
// of its name and the final d its double parameter. A changed signature needs a new spelling here
// and in the wrapper.
void __real__Z21dynres_note_load_holdd(double seconds);  // dynres_note_load_hold has C++ linkage
void __real_gpu_depth24_on_savestate_loaded(void);
void __real_post_load_probe_on_state_loaded(void);
void __wrap_psx_projection_reset_session(void) {
    note_call("projection reset");
}
void __wrap_psx_local_mouse_reset(void) {
    note_call("mouse reset");
    __real_psx_local_mouse_reset();
}
void __wrap_mod_runtime_on_savestate_loaded(void) {
    note_call("mod runtime");
}
void __wrap__Z21dynres_note_load_holdd(double seconds) {
    // The text is built behind the flag as well. std::to_string writes six decimals, so a hold of
    // 2 seconds is noted as "dynres hold 2.000000", the exact text the order test expects.
    if (fake_frame().record) fake_frame().calls.push_back("dynres hold " + std::to_string(seconds));
    __real__Z21dynres_note_load_holdd(seconds);
}
void __wrap_gpu_depth24_on_savestate_loaded(void) {
    note_call("depth24 reset");
    __real_gpu_depth24_on_savestate_loaded();
}
int __wrap_gl_renderer_restage_vram_after_savestate(void) {
    // The stub reports 1 but uploads nothing. The copies compared in the OpenGL test therefore do
    // not get their contents from this call.
    note_call("gl restage");
    return 1;
}
int __wrap_vk_renderer_restage_vram_after_savestate(void) {
    note_call("vk restage");
    return 1;
}
void __wrap_gl_renderer_invalidate_present(void) {
    note_call("invalidate present");
}
void __wrap_post_load_probe_on_state_loaded(void) {
    note_call("post-load probe");
    __real_post_load_probe_on_state_loaded();
}
}

namespace {

class PresentStep : public testing::Test {
  protected:
    // A failed ASSERT here skips the test body, yet TearDown still runs.
    void SetUp() override {
        fake_frame_reset();
        present_step_reset_for_tests();
        // SDL picks its video driver while the subsystem starts, so the hint has to come before
        // SDL_InitSubSystem.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        software_present_reset_for_tests();
        sdl_window = SDL_CreateWindow("t", 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(sdl_window, nullptr);
        gpu_init();
        gpu_write_gp1(0x08000001u);                            // 320 wide, NTSC
        // The range runs from 608 to 3168 in video clocks. At 8 clocks a pixel in the 320 mode,
        // 2560 / 8 = 320 columns.
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));  // horizontal range
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));       // 240 lines
    }
    void TearDown() override {
        // The presenter is reset while the window it draws to still exists, and the video
        // subsystem goes last.
        software_present_reset_for_tests();
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // The wide fallback test switches this global on. Clearing it here covers a test that
        // stops early at an ASSERT too.
        g_ws_engaged = 0;
    }
};

TEST_F(PresentStep, DisabledDisplayShowsOneBlackFrameAndOneMoreAfterALoad) {
    gpu_write_gp1(0x03000001u);  // display off
    // Five frames give one present: the first shows black and the other four are dropped, because
    // the screen is black already.
    for (int i = 0; i < 5; ++i) host_present_frame();
    EXPECT_EQ(fake_frame().presents, 1);
    // The load makes the next frame count as new, so of the three that follow one is presented and
    // the total goes from 1 to 2.
    psx_frontend_on_savestate_loaded();
    for (int i = 0; i < 3; ++i) host_present_frame();
    EXPECT_EQ(fake_frame().presents, 2);
    // The newest record sits at total - 1. A blank frame is recorded as kind 0 with width 0.
    PresentRingRecord r{};
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.present_width, 0);

    gpu_write_gp1(0x03000000u);  // on again: every frame is shown
    for (int i = 0; i < 3; ++i) host_present_frame();
    // Two black frames so far plus three shown ones.
    EXPECT_EQ(fake_frame().presents, 5);
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.display_width, 320);
    EXPECT_EQ(r.height, 240);
}

// A rollback load forces a frame only while a movie shows.
TEST_F(PresentStep, RollbackLoadShowsAFrameOnlyDuringAMovie) {
    gpu_write_gp1(0x03000001u);  // display off
    for (int i = 0; i < 3; ++i) host_present_frame();
    ASSERT_EQ(fake_frame().presents, 1);
    // With a 15-bit display the rollback load arms nothing, so the three frames after it add no
    // present to the first black one.
    EXPECT_EQ(psx_frontend_on_rb_snap_loaded(), 0);
    for (int i = 0; i < 3; ++i) host_present_frame();
    EXPECT_EQ(fake_frame().presents, 1);
    gpu_write_gp1(0x08000011u);  // 24-bit: a movie
    // A cut-over armed before the load belongs to a timeline that no longer exists, so the load
    // has to clear it.
    s_d24_cutover_blank = 2;
    EXPECT_EQ(psx_frontend_on_rb_snap_loaded(), 0);
    EXPECT_EQ(s_d24_cutover_blank, 0);
    for (int i = 0; i < 3; ++i) host_present_frame();
    // The display is still off. The one added present is the frame forced by the load, and the two
    // after it are dropped again.
    EXPECT_EQ(fake_frame().presents, 2);
}

TEST_F(PresentStep, MovieAfterALongPauseBlanksTwoFramesAShortPauseNone) {
    // The third argument decides: false here, so the decoder's return in the next call arms two
    // blank frames. The short pause below passes true in its place and arms none.
    present_depth24_cutover(true, false, false);  // 30 frames without the decoder
    present_depth24_cutover(true, true, true);
    EXPECT_EQ(s_d24_cutover_blank, 2);
    // Cleared by hand, so that a 2 left over from the first case cannot pass for a result of the
    // second.
    s_d24_cutover_blank = 0;
    present_depth24_cutover(true, false, true);  // a short pause
    present_depth24_cutover(true, true, true);
    EXPECT_EQ(s_d24_cutover_blank, 0);
    present_depth24_cutover(false, false, false);
    EXPECT_EQ(s_d24_cutover_blank, 0);
}

// The armed cut-over blanks the next two staged 24-bit frames, then the
// picture shows.
TEST_F(PresentStep, CutOverBlanksTwoStagedMovieFrames) {
    // Fills 1008 x 240 halfwords from the origin; a 24-bit line of 320 pixels reads 320 * 3 / 2 =
    // 480 of them. The colour is stored as the 15-bit value 0x1993, whose bytes read as 24-bit
    // pixels are not black, so black in the staged image can only come from the cut-over.
    for (uint32_t w : {0x02336699u, 0x00000000u, (240u << 16) | 1008u}) gpu_write_gp0(w);
    gpu_write_gp1(0x08000011u);  // 320 wide, 24-bit
    gpu_write_gp1(0x03000000u);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1);
    std::vector<uint32_t> image(static_cast<size_t>(info.width) * info.frame_height);
    s_d24_cutover_blank = 2;
    for (int frame = 0; frame < 3; ++frame) {
        // Each staged frame uses up one blank: the counter goes 2, 1, 0, and the third frame
        // carries the picture.
        depth24_stage_scanout(&info, image.data(), info.width);
        const bool black = image[static_cast<size_t>(info.width) * 10 + 10] == 0xFF000000u;
        EXPECT_EQ(black, frame < 2) << "frame " << frame;
    }
    EXPECT_EQ(s_d24_cutover_blank, 0);
}

TEST_F(PresentStep, NetplayHalfKeepsTheLocalColumns) {
    // An odd width shows the rounding. Half of 321 is 160, so port 0 keeps columns 0 to 159, port
    // 1 keeps 161 to 320, and column 160 belongs to neither.
    const int32_t w = 321, h = 2;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            px[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(y * 1000 + x);
    std::vector<uint32_t> right = px;
    // The kept half is packed in place with no gap between rows. Index 160 is thus the start of
    // the second row: 1000 + 161 = 1161 for port 1, and 1000 for port 0.
    present_keep_local_half(right.data(), w, h, 1);
    EXPECT_EQ(right[0], 161u) << "port 1 starts at width - width/2";
    EXPECT_EQ(right[159], 320u);
    EXPECT_EQ(right[160], 1161u) << "160 columns a row";
    present_keep_local_half(px.data(), w, h, 0);
    EXPECT_EQ(px[160], 1000u);
}

TEST_F(PresentStep, NetplayLocalViewKeepsItsRectangleAtTheTopLeft) {
    const int32_t w = 8, h = 6;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(y * 100 + x);
    std::vector<uint32_t> kept = px;
    // Keeps 4 x 3 pixels from column 3, row 2. The first is 2 * 100 + 3 = 203, and the last, index
    // 11, is row 4, column 6: 406.
    present_keep_rect(kept.data(), w, h, 3, 2, 4, 3);
    EXPECT_EQ(kept[0], 203u);
    EXPECT_EQ(kept[3], 206u);
    EXPECT_EQ(kept[4], 303u) << "4 pixels a row";
    EXPECT_EQ(kept[11], 406u);
    std::vector<uint32_t> untouched = px;
    // Columns 5 to 8 of an image whose last is 7. The rectangle is refused as a whole, not
    // clipped, and the buffer stays as it was.
    present_keep_rect(untouched.data(), w, h, 5, 0, 4, 1);  // past the right edge
    EXPECT_EQ(untouched, px);
}

TEST_F(PresentStep, FailedWideImageFallsBackToTheNativePicture) {
    gpu_write_gp1(0x03000000u);  // display on
    g_ws_engaged = 1;
    fake_frame().ws_native_wide = 1;
    fake_frame().ws_native_43 = 0;
    fake_frame().ws_extra = 106;
    host_present_frame();
    PresentRingRecord r{};
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
    // The fallback has a kind of its own beside the flag, and the width is the native 320 without
    // the extra columns. The frame is still presented, and only once.
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.wide_fallback, 1);
    EXPECT_EQ(r.present_width, 320);
    EXPECT_EQ(fake_frame().presents, 1);
}

// The console state stores VRAM as the renderer reads it out and loads it
// back through the renderer's transfer (the VRAM section of the state).
std::vector<uint16_t> save_vram() {
    std::vector<uint16_t> v(1024 * 512);
    // Read through the renderer interface, so with the OpenGL backend selected the result includes
    // what that backend has drawn.
    gr_vram_transfer_out(0, 0, 1024, 512, v.data());
    return v;
}

// Scene A: a gouraud triangle and a textured sprite over a fill; scene B
// draws elsewhere and over A with other colours.
void draw_scene(bool b) {
    const uint32_t fill = b ? 0x02204060u : 0x02603010u;
    // The drawing area is opened to all of VRAM and the offset set to zero first, so that the
    // coordinates below are VRAM positions. The fill then covers 320 x 240 from the origin.
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u, fill, 0x00000000u,
                       (240u << 16) | 320u})
        gpu_write_gp0(w);
    // Moves one corner of the triangle and the sprite 40 pixels right and raises the lowest corner
    // from 200 to 160, so scene B changes pixels that scene A drew.
    const uint32_t shift = b ? 40u : 0u;
    for (uint32_t w : {0x300000FFu, 10u + shift | (10u << 16), 0x0000FF00u, 200u | (30u << 16), 0x00FF0000u,
                       60u | ((200u - shift) << 16)})
        gpu_write_gp0(w);
    // A raw sprite that samples the fill as a 15-bit texture page.
    for (uint32_t w : {0xE1000000u | (2u << 7), 0x65808080u, (100u + shift) | (120u << 16), 0x00000000u,
                       (32u << 16) | 48u})
        gpu_write_gp0(w);
    // This white block at (512, 300) lies outside everything scene A draws, so the load must also
    // restore VRAM that a redraw of A would leave alone.
    if (b) for (uint32_t w : {0x02FFFFFFu, 512u | (300u << 16), (64u << 16) | 128u}) gpu_write_gp0(w);
}

// After a save-state load and after a rollback load the OpenGL copies equal
// the loaded VRAM before anything else is drawn, with the render thread and
// without; the next draw samples what was loaded.
TEST_F(PresentStep, OpenGlCopiesEqualTheLoadedVramAfterEveryLoad) {
    // The fixture's window was made without the OpenGL flag, so the context needs one of its own.
    SDL_Window* gl_window = SDL_CreateWindow("gl", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(gl_window, nullptr);
    // The skip comes before the backend and the active flag are changed, so only the window has to
    // be undone.
    if (!gl_renderer_init_context(gl_window)) {
        SDL_DestroyWindow(gl_window);
        GTEST_SKIP() << "no OpenGL 3.3 context here";
    }
    gr_set_backend(1);
    g_gl_active = true;
    for (int threaded = 0; threaded < 2; ++threaded) {
        for (int rollback = 0; rollback < 2; ++rollback) {
            SCOPED_TRACE(std::string(threaded ? "render thread, " : "") + (rollback ? "rollback" : "state load"));
            gpu_init();
            if (threaded) {
                ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
            }
            draw_scene(false);
            const std::vector<uint16_t> saved = save_vram();
            draw_scene(true);
            // Without a difference here the comparison after the load would pass even if nothing
            // had been loaded.
            ASSERT_NE(save_vram(), saved) << "scene B changed VRAM";
            gr_vram_transfer_in(0, 0, 1024, 512, saved.data());
            if (rollback) {
                psx_frontend_on_rb_snap_loaded();
            } else {
                psx_frontend_on_savestate_loaded();
            }
            // Stopped before the peek, which reads from this thread, and before the next pass
            // starts a thread again.
            gl_renderer_render_thread_stop();
            std::vector<uint16_t> gl(1024 * 512);
            ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, gl.data()), 1);
            int differ = 0;
            // Counting gives one number on failure in place of a dump of 524,288 pixels.
            for (size_t i = 0; i < gl.size(); ++i) differ += gl[i] != saved[i];
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(std::memcmp(gpu_get_vram(), saved.data(), saved.size() * 2), 0);
        }
    }
    g_gl_active = false;
    gl_renderer_shutdown();
    SDL_DestroyWindow(gl_window);
    gr_set_backend(0);
}

TEST_F(PresentStep, RingKeepsTheLast4096Records) {
    // Widths equal the commit's index, so a record fetched by index shows whether it is the right
    // one. Of 0 to 4999, index 904 is the oldest kept; 903 was displaced by 4999.
    for (int i = 0; i < 5000; ++i) present_ring_commit(1, 320, 240, static_cast<uint16_t>(i & 0xFFFF));
    PresentRingRecord r{};
    EXPECT_EQ(present_ring_get(5000 - 4096, &r), 1);
    EXPECT_EQ(r.present_width, 5000 - 4096);
    EXPECT_EQ(present_ring_get(5000 - 4097, &r), 0) << "older than 4,096";
    EXPECT_EQ(present_ring_get(5000, &r), 0) << "not written yet";

    // Each record carries the frame and the widescreen engine's figures.
    const uint64_t saved = s_frame_count;
    // The value needs more than 32 bits, and the record's word keeps only the low part, 0x123.
    s_frame_count = 0x100000123ull;
    present_ring_commit(2, 320, 240, 426);
    WsDebugRecord ws{};
    gpu_ws_get_debug(&ws);
    // Restored before the ASSERT, so a failure does not leave the huge count to later tests.
    s_frame_count = saved;
    ASSERT_EQ(present_ring_get(5000, &r), 1);
    EXPECT_EQ(r.ws_diag_word, 0x123u);
    EXPECT_EQ(r.ws_mode_a, static_cast<uint8_t>(ws.game_mode));
    EXPECT_EQ(r.ws_position_delta, static_cast<int32_t>(ws.cur_frame - ws.last_tag_frame));
}

}  // namespace

TEST_F(PresentStep, StateLoadResynchronisesInOrder) {
    // Both renderers are marked active so that one load passes through both restage calls and
    // their order can be compared.
    g_gl_active = g_vk_active = true;
    fake_frame().calls.clear();
    s_d24_cutover_blank = 2;
    g_audio_cycle_resync = 0;
    psx_frontend_on_savestate_loaded();
    g_gl_active = g_vk_active = false;
    const std::vector<std::string> expected = {
        "projection reset", "mouse reset", "mod runtime", "dynres hold 2.000000", "depth24 reset",
        "gl restage",       "vk restage",  "invalidate present", "post-load probe"};
    std::vector<std::string> seen;
    for (const std::string& c : fake_frame().calls) {
        // The recorder may hold calls of other neighbours, which are left out. Repeats are kept,
        // so a step that ran twice would fail the comparison.
        if (std::find(expected.begin(), expected.end(), c) != expected.end()) seen.push_back(c);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(s_d24_cutover_blank, 0);
    EXPECT_EQ(g_audio_cycle_resync, 1);
    EXPECT_EQ(s_force_present_after_load, 1);
}

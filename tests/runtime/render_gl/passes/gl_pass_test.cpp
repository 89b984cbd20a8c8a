// Render passes on llvmpipe: availability, the pool cap, write protection
// (inside, journaled, refused and printed), the exact rollback checked by
// the verification read-back, what a plain pass captures, the generation's
// phase order and states, the kept colour of a committed local view and the
// PNG dumps.
#include "runtime/render_gl/passes/gl_pass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/render_gl/gl_fixture.h"
#include "runtime/frame/render_pass.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_interp.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_renderer.h"
#include "fakes/gpu/gpu_fakes.h"
#include "platform/temp_dir.h"
#include "runtime/machine/clock.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"
#include "runtime/render_gl/passes/gl_pass_gen.h"

namespace {

// The tests open a render pass, draw through the backend, end the pass and compare pixels read
// from the internal-resolution surface, the raw 16-bit surface and the generation's textures with
// values read beforehand. The fixture prepares what a begin depends on: a fake clock, running
// interpolation and one presented frame. Passes, generations, counters and switches are
// process-wide state that the tests also read and set directly, so TearDown rolls back an open
// pass and puts the settings back. A generation is opened by its first pass, gains pictures as
// further passes end, and is then checked or dumped.
uint64_t s_clock = 0;
uint64_t fake_now() {
    return s_clock;
}
// Waiting moves the fake clock straight to the deadline, so no real time passes. A deadline
// already behind leaves the clock alone, because time must not run backwards.
uint64_t fake_wait(uint64_t deadline, uint64_t, uint64_t) {
    if (deadline > s_clock) s_clock = deadline;
    return 0;
}

// Takes VRAM coordinates and reads the first pixel of the scaled block: at scale 4, VRAM (8, 8) is
// surface pixel (32, 32).
uint32_t hr_pixel(int x, int y) {
    return gl_fixture_pixel(s_hr_fbo, x * s_hr_scale, y * s_hr_scale);
}

// Reads the raw surface as integers, since an integer framebuffer cannot be read with a normalised
// format. The pack alignment goes back to 4, the GL default, and the read binding to 0.
uint16_t raw_pixel(int x, int y) {
    uint16_t v = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadPixels(x, y, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &v);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return v;
}

// A texture cannot be read by glReadPixels on its own, so it is attached to a temporary
// framebuffer. The coordinates are texture pixels, not VRAM pixels: callers multiply by the scale
// themselves. The framebuffer binding is left at 0.
uint32_t texture_pixel(GLuint tex, int x = 4, int y = 4) {
    GLuint fbo = 0;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const uint32_t px = gl_fixture_pixel(fbo, x, y);
    p_glDeleteFramebuffers(1, &fbo);
    return px;
}

class GlPassTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        // The base fixture may skip or fail without a GL context; going on would then call GL with
        // none.
        if (IsSkipped() || HasFatalFailure()) return;
        s_clock = 1'000'000;
        gl_interp_set_clock(fake_now, 1'000'000, fake_wait);
        // Standard error is captured and thrown away here so that messages from switching
        // interpolation do not clutter the test output.
        testing::internal::CaptureStderr();
        gl_renderer_set_interpolation(1, 120, 0, 60, 2);
        gl_renderer_set_interpolation_source(1);
        testing::internal::GetCapturedStderr();
        pass_env_reset();
        pass_set_journaling(1);
        // One displayed guest frame: the blend capture passes compare with.
        GL_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    void TearDown() override {
        // A failed ASSERT leaves the test with its pass still open. It is rolled back first,
        // before the settings it ran under change; the argument 0 restores the colour as well.
        if (s_pass_active) transaction_restore_ex(0);
        // The variable goes before the reset, so that the setting of a verifying test does not
        // carry over.
        unsetenv("PSX_RENDER_PASS_VERIFY");
        pass_env_reset();
        pass_set_journaling(1);
        testing::internal::CaptureStderr();
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_interpolation(0, 60, 0, 59.94, 0);
        testing::internal::GetCapturedStderr();
        // The fake clock is taken out only after interpolation is off, so the calls above still
        // run on it.
        gl_interp_set_clock(nullptr, 0, nullptr);
        GlContextTest::TearDown();
    }
    static RenderPassBeginDiag begin_diag() {
        RenderPassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        return d;
    }
    // A missing stage becomes an empty string, because building a std::string from a null pointer
    // is undefined.
    static std::string begin_stage() {
        const RenderPassBeginDiag d = begin_diag();
        return d.stage ? d.stage : "";
    }
};

// The result is a reason code, with 0 meaning a pass can open: 2 is the forced refusal, 1 the
// wrong interpolation source and 6 a source without a captured frame. A begin refused on such a
// code reports the stage gl_status, not the code's own name.
TEST_F(GlPassTest, AvailabilityFollowsBlendingRefusalAndCapture) {
    EXPECT_EQ(gl_renderer_pass_unavailable(), 0);
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 2);
    gl_renderer_pass_force_refuse(0);
    testing::internal::CaptureStderr();
    gl_renderer_set_interpolation_source(0);  // not the flip-aware source
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1);
    gl_renderer_set_interpolation_source(1);  // history reset: nothing captured yet
    EXPECT_EQ(gl_renderer_pass_unavailable(), 6);
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 0);
    EXPECT_EQ(begin_stage(), "gl_status");
    // Without dual-raster mode a local view has nothing to redirect.
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 2);
}

TEST_F(GlPassTest, PoolsAreCappedAtTheirArray) {
    // The limit is the smaller of the memory budget and the array's 16 entries: small pictures
    // meet the array first, large ones the budget.
    EXPECT_EQ(pass_gen_pool_limit(512, 240), 16);  // 182 by the budget
    EXPECT_EQ(pass_gen_pool_limit(1920, 1080), 10);  // the displayed picture and 9 generated
    // One picture more than the array holds is refused with a reason, while exactly 16 are
    // accepted below.
    EXPECT_EQ(pass_gen_reserve(0, 17, 512, 240), 0);
    EXPECT_STREQ(s_pgen_reason, "generation_slot_cap");
    EXPECT_EQ(pass_gen_reserve(0, 16, 64, 32), 1);
    uint64_t bytes = 0;
    EXPECT_GE(gl_renderer_pass_image_textures(&bytes), 16u);
    // A lower bound, as the totals may include other pictures: 16 pictures of 64 x 32 at 4 bytes a
    // pixel are 131,072 bytes.
    EXPECT_GE(bytes, 16u * 64 * 32 * 4);
}

TEST_F(GlPassTest, BeginRefusesBadRectanglesNestingAndForeignCaptureSizes) {
    // VRAM is 1024 x 512. 800 + 320 = 1120 runs past its right edge and 300 + 240 = 540 past its
    // bottom. The 256-wide rectangle fits in VRAM but does not cover the 320 x 240 picture shown
    // last, so it passes the range check and fails the next one.
    const struct {
        int32_t x, y, w, h;
        const char* stage;
    } cases[] = {
        {-1, 0, 320, 240, "rect_range"}, {0, 0, 0, 240, "rect_range"}, {800, 0, 320, 240, "rect_range"},
        {0, 300, 320, 240, "rect_range"}, {0, 0, 256, 240, "present_crop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gl_renderer_pass_begin(c.x, c.y, c.w, c.h, 1, 1, 0), 0) << c.stage;
        EXPECT_EQ(begin_stage(), c.stage);
    }
    // The last refusal tells the capture from the blend it must match.
    RenderPassBeginDiag d = begin_diag();
    EXPECT_EQ(d.capture_w, 256 * s_hr_scale);
    EXPECT_EQ(d.blend_w, s_interp_w);
    EXPECT_EQ(d.blend_h, s_interp_h);
    EXPECT_EQ(d.hr_scale, s_hr_scale);
    EXPECT_EQ(d.open_generation, 1);
    EXPECT_EQ(d.write_slot, s_pgen_write);
    EXPECT_EQ(d.status, 0);
    // The begin stamps the new generation with the machine's cycle count, which the fake supplies.
    g_fakes.cycle = 123456;
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    EXPECT_EQ(s_pgen[s_pgen_write].cycle, 123456u);
    g_fakes.cycle = 0;
    // A second begin is refused while a pass is open and must leave that pass running, which the
    // diagnostics below confirm.
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 0, 1, 0), 0);
    EXPECT_EQ(begin_stage(), "gl_active");
    d = begin_diag();
    EXPECT_EQ(d.pass_active, 1);
    EXPECT_EQ(d.slot_valid, 1);
    EXPECT_EQ(d.src_w, 320);
    // With 0 as its second argument the end rolls back without adding a picture.
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(s_pass_active, 0);
}

// A plain pass captures what the last present showed, placed at the display
// origin: the first picture before it draws, the later ones after; without
// a present it captures its whole rectangle.
TEST_F(GlPassTest, PlainPassesCaptureThePresentedPartOfTheirRectangle) {
    const int32_t S = s_hr_scale;
    // The marker sits at the corner of the presented picture, VRAM (16, 8). It therefore appears
    // at the captured texture's origin only if the capture starts at the display origin and not at
    // the pass rectangle's corner.
    GL_BACKEND.fill_rect(16, 8, 8, 8, 0x7C00);
    gl_renderer_present_vram(16, 8, 256, 200, 0, 1);
    const GlPresentCrop c = gl_present_crop();
    EXPECT_EQ((std::vector<int32_t>{c.w, c.h, c.dx, c.dy}), (std::vector<int32_t>{256, 200, 16, 8}));
    const uint32_t marker = hr_pixel(16, 8), blue = hr_pixel(0, 0);
    // Were the two colours equal, the texture checks below would prove nothing.
    ASSERT_NE(marker, blue);

    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    const int32_t slot = s_pgen_write;
    const PassGeneration& g = s_pgen[slot];
    EXPECT_EQ(begin_diag().capture_w, 256 * S);
    EXPECT_EQ(begin_diag().capture_h, 200 * S);
    // The generation keeps two rectangles in VRAM coordinates: the captured part, and the whole
    // rectangle that the pass may write.
    EXPECT_EQ((std::vector<int32_t>{g.src_x, g.src_y, g.src_w, g.src_h}), (std::vector<int32_t>{16, 8, 256, 200}));
    EXPECT_EQ((std::vector<int32_t>{g.rect_x, g.rect_y, g.rect_w, g.rect_h}), (std::vector<int32_t>{0, 0, 320, 240}));
    EXPECT_EQ(texture_pixel(s_pgen_tex[slot][0], 1, 1), marker);
    // The marker is 8 VRAM pixels wide, so texture column 8 * S + 1 is just past it and shows the
    // background.
    EXPECT_EQ(texture_pixel(s_pgen_tex[slot][0], 8 * S + 1, 1), blue);
    GL_BACKEND.fill_rect(16, 8, 8, 8, 0x03E0);
    const uint32_t drawn = hr_pixel(16, 8);
    gl_renderer_pass_end(32768, 1);
    // The begin stored the picture from before drawing at index 0, and the end added the drawn one
    // at index 1.
    ASSERT_EQ(g.count, 2u);
    EXPECT_EQ(texture_pixel(s_pgen_tex[slot][1], 1, 1), drawn);

    // The shown rectangle must lie inside the pass rectangle; it moves with
    // the display origin.
    const struct {
        // The shown part is 256 x 200 at an offset of (16, 8) from this origin. With origin 0, a
        // rectangle from x = 32 misses columns 16 to 31, and one 200 rows high misses rows 200 to
        // 207. With origin y = 240 the shown rows are 248 to 447: outside rows 0 to 239, inside
        // rows 240 to 479.
        uint32_t origin;  // display start: x in bits 0-9, y from bit 10
        int32_t x, y, w, h;
        const char* stage;
    } cases[] = {
        {0, 32, 0, 288, 240, "present_crop"},
        {0, 0, 0, 320, 200, "present_crop"},
        {240u << 10, 0, 0, 320, 240, "present_crop"},
        {240u << 10, 0, 240, 320, 240, "ok"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.y);
        // GP1 command 05h sets the display start, which the following begin combines with the crop
        // of the last present.
        gpu_write_gp1(0x05000000u | k.origin);
        EXPECT_EQ(gl_renderer_pass_begin(k.x, k.y, k.w, k.h, 1, 1, 0), std::string(k.stage) == "ok" ? 1 : 0);
        EXPECT_EQ(begin_stage(), k.stage);
        if (s_pass_active) {
            // Display origin 240 plus the crop's offset of 8.
            EXPECT_EQ(s_pgen[s_pgen_write].src_y, 248);
            gl_renderer_pass_end(0, 0);
        }
    }
    gpu_write_gp1(0x05000000u);

    // Before any present the whole rectangle is captured, which here does
    // not match the blend's picture.
    gl_present_crop_reset();
    // The blend still holds the 256 x 200 picture, so a 320 x 240 capture is refused for its size.
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 0);
    EXPECT_EQ(begin_stage(), "capture_size");
    EXPECT_EQ(begin_diag().capture_w, 320 * S);
    EXPECT_EQ(begin_diag().capture_h, 240 * S);
}

// Writes inside the rectangle land; outside they are journaled and undone;
// the verification read-back finds every surface as it was.
TEST_F(GlPassTest, WritesOutsideTheRectangleAreJournaledAndRolledBack) {
    // The variable is set before the reset, which makes the pass code take up the new value.
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    pass_env_reset();
    // Gives the area outside the pass a known colour, so that a rollback there has something
    // visible to bring back.
    GL_BACKEND.fill_rect(512, 0, 32, 32, 0x03E0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const uint32_t outside = hr_pixel(520, 8), inside = hr_pixel(8, 8);
    // Both counters run on across tests, so only their differences from these values mean
    // anything.
    const uint64_t journaled = gl_renderer_pass_journaled(), leaks = gl_renderer_pass_leaks();
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    GL_BACKEND.fill_rect(0, 0, 64, 64, 0x7C00);  // inside: neither journaled nor refused
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled);
    EXPECT_NE(hr_pixel(8, 8), inside);
    GL_BACKEND.fill_rect(512, 0, 16, 16, 0x7FFF);  // outside: journaled first
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 1);
    // The journaled fill covers columns 512 to 527 and rows 0 to 15. This write at (515, 3) lies
    // within it, and the old contents are already kept. The transfer at (700, 300) touches a new
    // area and adds the second entry.
    GL_BACKEND.vram_write(515, 3, 0x1234);  // inside that entry: nothing more
    const uint16_t row[4] = {1, 2, 3, 4};
    GL_BACKEND.vram_transfer_in(700, 300, 4, 1, row);
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 2);
    EXPECT_NE(hr_pixel(520, 8), outside);
    gl_renderer_pass_end(32768, 1);
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_EQ(hr_pixel(520, 8), outside);
    EXPECT_EQ(hr_pixel(8, 8), inside);
    uint16_t back[4] = {};
    GL_BACKEND.vram_transfer_out(700, 300, 4, 1, back);
    // The transfer had put 1 here; 0 is what VRAM held before the pass.
    EXPECT_EQ(back[0], 0);

    // A stray write no gate saw fails the check.
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 0, 1, 1), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), 1u);
    // Changes VRAM (1000, 511) directly, past the backend's functions, so it is neither journaled
    // nor refused and only the read-back can notice it.
    s_vram[511 * 1024 + 1000] ^= 0x5555;
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 0);
    // The same XOR a second time gives the word its old value back.
    s_vram[511 * 1024 + 1000] ^= 0x5555;
}

// Drawing keeps to the pass rectangle whatever the drawing area.
TEST_F(GlPassTest, DrawingIsClippedToThePassRectangle) {
    // The drawing area is all of VRAM, so any clipping seen below comes from the pass.
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    const uint32_t outside = hr_pixel(100, 150);
    testing::internal::CaptureStderr();
    // Interpolation is restarted so that the 320 x 128 present below supplies the picture which
    // the equally large pass capture has to match.
    gl_renderer_set_interpolation(0, 60, 0, 59.94, 0);
    gl_renderer_set_interpolation(1, 120, 0, 60, 2);
    testing::internal::GetCapturedStderr();
    GL_BACKEND.fill_rect(0, 0, 320, 128, 0x001F);
    gl_renderer_present_vram(0, 0, 320, 128, 0, 1);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 128, 1, 1, 0), 1);
    const uint32_t inside = hr_pixel(100, 110);
    // Covers rows 100 to 163 while the pass ends at row 128: (100, 110) must change and (100, 150)
    // must not.
    GL_BACKEND.draw_flat_rect(80, 100, 64, 64, 0x7FFF);
    // The rectangle waits in a batch until another operation ends it; without this fill the reads
    // below could see the surface as it was.
    GL_BACKEND.fill_rect(1000, 500, 1, 1, 0);  // ends the batch
    EXPECT_NE(hr_pixel(100, 110), inside);
    // Read while the pass is open, so an unchanged pixel means clipping and not rollback. The read
    // after the end covers the rollback.
    EXPECT_EQ(hr_pixel(100, 150), outside);
    gl_renderer_pass_end(16384, 1);
    EXPECT_EQ(hr_pixel(100, 150), outside);
}


// A local-pair half backs up and journals like a plain pass; its end (the
// stereo store's, which keeps its picture) rolls everything back.
TEST_F(GlPassTest, LocalPairHalvesRollBackLikePlainPasses) {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    pass_env_reset();
    EXPECT_EQ(gl_renderer_local_pair_unavailable(), 0);

    const uint32_t inside = hr_pixel(8, 8), outside = hr_pixel(600, 8);
    const uint64_t journaled = gl_renderer_pass_journaled();
    ASSERT_EQ(gl_renderer_local_pair_begin(0, 0, 320, 240, 0), 1);
    EXPECT_EQ(s_pass_local, 0);  // not in dual-raster mode: nothing to commit
    GL_BACKEND.fill_rect(0, 0, 64, 64, 0x7C00);
    GL_BACKEND.fill_rect(600, 0, 16, 16, 0x7FFF);
    // Just the fill at x = 600 adds an entry; the one inside the rectangle is covered by the
    // backup.
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 1);
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 1);
    EXPECT_EQ(s_pass_active, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_EQ(hr_pixel(8, 8), inside);
    EXPECT_EQ(hr_pixel(600, 8), outside);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 0);  // nothing open

    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(gl_renderer_local_pair_unavailable(), 2);
    EXPECT_EQ(gl_renderer_local_pair_begin(0, 0, 320, 240, 0), 0);
    EXPECT_EQ(begin_stage(), "gl_status");
    // The forced refusal is a switch that TearDown does not touch, so it is turned off here.
    gl_renderer_pass_force_refuse(0);
}

// In the wide fast mode the centre of the wide surface is copied from the
// internal-resolution surface rather than drawn: a capture of the wide
// surface refreshes the captured rows first.
TEST_F(GlPassTest, WideCapturesRefreshTheFastModeCentre) {
    // The wide surface is 640 columns with a margin of 80 on each side, so its centre runs from
    // column 80 to 560 and VRAM column 8 lies at 80 + 8 = 88.
    glb_wide_configure(640, 80);
    const GLuint wide = wide_fbo_for(0);
    ASSERT_NE(wide, 0u);
    // The surface's own scale counts when it is set, otherwise the output scale, and never less
    // than 1.
    const int32_t S = glw::s_wide_as[0] > 0 ? glw::s_wide_as[0] : std::max(1, s_out_scale);
    const GLuint tex = gl_make_texture(GL_RGBA8, 640 * S, 240 * S, GL_RGBA, GL_UNSIGNED_BYTE);
    for (int32_t fast : {0, 1}) {
        SCOPED_TRACE(fast);
        gl_renderer_set_wide_fast(fast);
        // The internal-resolution surface gets one colour and the wide surface another, so a
        // captured pixel tells which of them it came from.
        GL_BACKEND.fill_rect(0, 0, 320, 240, 0x7C00);
        p_glBindFramebuffer(GL_FRAMEBUFFER, wide);
        // A scissor left on would cut the clear short.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const uint32_t margin = gl_fixture_pixel(wide, 4 * S, 4 * S);
        // Start equal to end makes the column range empty, so the 80 to 560 found afterwards was
        // set by the capture.
        glw::s_wst_x0[0] = glw::s_wst_x1[0] = 0;
        pass_capture_into(tex, 0, 0, 320, 240, 1);
        EXPECT_EQ(texture_pixel(tex, 4 * S, 4 * S), margin);
        if (fast) {
            EXPECT_EQ(texture_pixel(tex, 88 * S, 8 * S), hr_pixel(8, 8));
            EXPECT_EQ(glw::s_wst_x0[0], 80);
            EXPECT_EQ(glw::s_wst_x1[0], 560);
            EXPECT_EQ(glw::s_wst_y1[0], 240);
        } else {
            EXPECT_EQ(texture_pixel(tex, 88 * S, 8 * S), margin);
        }
    }
    glDeleteTextures(1, &tex);
    // Fast mode goes back on and the wide surface away, as TearDown resets neither.
    gl_renderer_set_wide_fast(1);
    glb_wide_configure(0, 0);
}

TEST_F(GlPassTest, RefusedWritesAreDroppedCountedAndPrintedEightTimes) {
    // With journaling off, a write outside the rectangle is refused instead of being recorded and
    // undone. TearDown switches it on again.
    pass_set_journaling(0);
    const uint32_t outside = hr_pixel(600, 8);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    const uint64_t leaks = gl_renderer_pass_leaks();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) GL_BACKEND.fill_rect(600, 0, 16, 16, 0x7FFF);
    // Only 24 x 12 of the 40 x 40 target lies in VRAM, yet the copy counts as one refusal, giving
    // 10 + 1 = 11.
    GL_BACKEND.copy_rect(0, 0, 1000, 500, 40, 40);  // clipped to VRAM
    const std::string out = testing::internal::GetCapturedStdout();
    // Checked before the end, so the pixel shows that the writes were dropped and not rolled back.
    EXPECT_EQ(hr_pixel(600, 8), outside);
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks + 11);
    gl_renderer_pass_end(0, 0);
    // Printing stops after eight refusals in the process, so the line count holds only if none
    // came before this test.
    if (leaks == 0) {
        size_t lines = 0;
        for (size_t at = 0; (at = out.find("quelvaron: render pass refused", at)) != std::string::npos; ++at) ++lines;
        EXPECT_EQ(lines, 8u);
        EXPECT_NE(out.find("quelvaron: render pass refused fill 600,0 16x16 outside 0,0 320x240\n"),
                  std::string::npos);
    }
}

TEST_F(GlPassTest, PicturesFileInPhaseOrderAndStatesAreChecked) {
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 2, 0), 1);
    const int32_t slot = s_pgen_write;
    gl_renderer_pass_end(40000, 1);
    // The phases arrive out of order to exercise the insertion: 20000 goes in front of the 40000
    // already stored, and the next 40000 goes behind it.
    for (uint32_t phase : {20000u, 40000u, 0u}) {
        ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 0, 2, 1), 1);
        // Shifting by 11 gives each phase its own red level: 20000 becomes 9 and 40000 becomes 19.
        GL_BACKEND.fill_rect(0, 0, 320, 240, static_cast<uint16_t>(phase >> 11));
        gl_renderer_pass_end(phase, 1);  // phase 0 rolls back without a picture
    }
    const PassGeneration& g = s_pgen[slot];
    // The displayed frame, the first pass and two of the three loop passes; the phase 0 pass adds
    // none.
    ASSERT_EQ(g.count, 4u);
    EXPECT_EQ(g.phases[0], 0u);
    EXPECT_EQ(g.phases[1], 20000u);
    EXPECT_EQ(g.phases[2], 40000u);
    EXPECT_EQ(g.phases[3], 40000u);
    EXPECT_EQ(g.period, 2);
    // The second 40000 came later and sits after the first: the first
    // pass drew nothing (the displayed frame), the later one its colour.
    EXPECT_EQ(texture_pixel(s_pgen_tex[slot][2]), texture_pixel(s_pgen_tex[slot][0]));
    EXPECT_NE(texture_pixel(s_pgen_tex[slot][3]), texture_pixel(s_pgen_tex[slot][0]));
    EXPECT_NE(texture_pixel(s_pgen_tex[slot][1]), texture_pixel(s_pgen_tex[slot][3]));

    // A promoted generation takes no further pictures, so adding to it is refused.
    s_pgen[slot].promoted = 1;
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 0, 2, 1), 0);
    EXPECT_EQ(begin_stage(), "generation_state");
}

TEST_F(GlPassTest, KeptRestoreLeavesTheColourAndMarksItForPresenting) {
    const uint16_t raw_before = raw_pixel(10, 10);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    const uint32_t before = hr_pixel(10, 10);
    GL_BACKEND.fill_rect(0, 0, 32, 32, 0x7FFF);
    const uint32_t drawn = hr_pixel(10, 10);
    ASSERT_NE(drawn, before);
    // Cleared so that the bit found below was set by the restore and not by earlier drawing.
    for (uint64_t& row : s_present_dirty) row = 0;
    // The argument 1 keeps the drawn colour, while the raw 16-bit surface still returns to its
    // state before the pass.
    transaction_restore_ex(1);
    EXPECT_EQ(s_pass_active, 0);
    EXPECT_EQ(hr_pixel(10, 10), drawn);
    EXPECT_EQ(raw_pixel(10, 10), raw_before);
    EXPECT_EQ(s_present_dirty[0] & 1u, 1u);
    EXPECT_EQ(s_pb_valid, 0);
}

TEST_F(GlPassTest, DumpsArePngFilesNamedByGenerationIndexAndPhase) {
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    const int32_t slot = s_pgen_write;
    gl_renderer_pass_end(32768, 1);
    const TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    const std::filesystem::path dir = tmp.path();
    gl_renderer_pass_dump_arm(dir.c_str(), 1);
    pass_dump_generation(slot);
    pass_dump_generation(slot);  // disarmed after one
    const PassGeneration& g = s_pgen[slot];
    // The names carry the dump's number, the picture's index in the generation and its phase in
    // five digits; the displayed frame has phase 0.
    const std::string first = (dir / "g000_00_a00000.png").string(), second = (dir / "g000_01_a32768.png").string();
    ASSERT_TRUE(std::filesystem::exists(first));
    ASSERT_TRUE(std::filesystem::exists(second));
    EXPECT_FALSE(std::filesystem::exists(dir / "g001_00_a00000.png"));
    // The stored deflate stream decodes to one filter byte and the RGB row
    // per picture row.
    const std::string cmd = "python3 -c \"import sys,zlib,struct\n"
                            "d=open(sys.argv[1],'rb').read()\n"
                            "w,h=struct.unpack('>II',d[16:24])\n"
                            "i,z=8,b''\n"
                            "while i<len(d):\n"
                            " n=struct.unpack('>I',d[i:i+4])[0]\n"
                            " z+=d[i+8:i+8+n] if d[i+4:i+8]==b'IDAT' else b''\n"
                            " i+=12+n\n"
                            "raw=zlib.decompress(z)\n"
                            "sys.exit(0 if (w,h)==(" +
                            std::to_string(g.cap_w) + "," + std::to_string(g.cap_h) +
                            ") and len(raw)==h*(1+3*w) else 1)\" " + second;
    // The script joins the IDAT chunks, stepping over the 12 bytes of length, type and checksum
    // that each chunk adds. A 320 x 240 picture must inflate to 240 * (1 + 960) = 230,640 bytes.
    // Without python3 the command fails, and so does the test.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace

// The stereo pair store on llvmpipe: eye capture, publication and its
// refusals, read-back, presentation modes with the side-by-side present,
// PNG dumps, the local-pair layout and the desktop mirror choice, and the
// mods' OpenXR guards over the inert bridge (the bridge's copies are
// gl_xr_test's).
#include "runtime/render_gl/passes/gl_stereo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_renderer.h"
#include "runtime/machine/clock.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_fixture.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "platform/temp_dir.h"

namespace {

// The tests take the stereo store through its cycle: a pass is begun, drawn in and ended with an
// eye index, which stages the picture and rolls VRAM back, and publishing then turns two matching
// staged eyes into the pair that is presented or dumped. Staged and published pictures are
// separate, so a refused publication leaves the earlier pair standing. The store is process-wide,
// so the fixture resets it around each test. The layout, the mirror choice and the mod calls are
// checked through their results and need no published pair.
constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00;

class GlStereoTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pass_env_reset();
        // The published pair and the staged eyes have separate resets; an eye left staged would
        // otherwise count towards the next test's pair.
        gl_renderer_stereo_reset();
        gl_renderer_stereo_stage_reset();
    }
    void TearDown() override {
        if (s_pass_active) transaction_restore_ex(0);
        gl_renderer_stereo_reset();
        unsetenv("PSX_VR_DESKTOP_MIRROR");
        // The mirror choice is kept once read, so the reset has to follow the removal of the
        // variable.
        xr_mirror_env_reset();
        GlContextTest::TearDown();
    }
    // Runs one eye pass over (0, 0, w, h) that fills it with colour.
    static int32_t eye(int32_t index, int32_t w, int32_t h, uint16_t colour) {
        // Returns -1 for a refused begin, so that it differs from the 0 of a failed end.
        if (!gl_renderer_stereo_begin(0, 0, w, h, 0)) return -1;
        GL_BACKEND.fill_rect(0, 0, w, h, colour);
        return gl_renderer_stereo_end(index, 1);
    }
    static GlStereoDiag diag() {
        GlStereoDiag d{};
        gl_renderer_stereo_diag(&d);
        return d;
    }
    static int32_t publish(uint64_t serial) {
        // Six distinct numbers, so that a dump record shows whether they were kept in order, three
        // for each eye.
        const int32_t views[6] = {1, 2, 3, 4, 5, 6};
        return gl_renderer_stereo_publish(serial, psx_get_cycle_count(), views);
    }
};

TEST_F(GlStereoTest, EyesAreCapturedRolledBackAndPublishedTogether) {
    ASSERT_EQ(gl_renderer_stereo_unavailable(), 0);
    const uint32_t before = gl_fixture_pixel(s_hr_fbo, 4, 4);
    ASSERT_EQ(eye(0, 64, 32, kRed), 1);
    EXPECT_EQ(gl_fixture_pixel(s_hr_fbo, 4, 4), before);  // the pass was rolled back
    EXPECT_EQ(diag().staging_mask, 1u);
    // The refusal does not discard the staged left eye: adding only the right one is enough for
    // the later publication.
    EXPECT_EQ(publish(1), 0);  // the left eye alone
    ASSERT_EQ(eye(1, 64, 32, kBlue), 1);

    // Read-back of the staged pair: eye 0 in rows 0..h-1, eye 1 above it.
    std::vector<uint8_t> rgba(64 * 64 * 4);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(64, 32, nullptr), 0);
    // 513 rows are more than VRAM has. The buffer is far too small for them, so the refusal must
    // come before anything is written.
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(64, 513, rgba.data()), 0);
    ASSERT_EQ(gl_renderer_stereo_stage_readback_pair(64, 32, rgba.data()), 1);
    // The buffer is 64 pixels wide with 4 bytes in RGBA order, so [0] is red and [2] is blue.
    auto px = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * 64 + x) * 4]; };
    // The first and last row of eye 0; the loop below takes the same rows of eye 1. An eye shifted
    // by a single row would show the wrong colour at 31 or 32.
    for (int y : {0, 31}) {
        EXPECT_GT(px(10, y)[0], 200) << y;
        EXPECT_LT(px(10, y)[2], 16) << y;
    }
    for (int y : {32, 63}) {
        EXPECT_LT(px(10, y)[0], 16) << y;
        EXPECT_GT(px(10, y)[2], 200) << y;
    }
    GLint align = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 4);  // restored

    // Reading back leaves the eyes staged, so they can still be published; publication then
    // empties the staging.
    ASSERT_EQ(publish(7), 1);
    GlStereoDiag d = diag();
    EXPECT_EQ(d.serial, 7u);
    EXPECT_EQ(d.valid, 1u);
    EXPECT_EQ(d.staging_mask, 0u);
    // Sizes are reported in surface pixels: 64 VRAM pixels at scale 4 are 256.
    EXPECT_EQ(d.width, 64u * static_cast<uint32_t>(s_hr_scale));
    EXPECT_EQ(d.height, 32u * static_cast<uint32_t>(s_hr_scale));

    // A failed pair leaves the published one: a left eye alone, then eyes
    // of different sizes.
    ASSERT_EQ(eye(0, 64, 32, kRed), 1);
    EXPECT_EQ(publish(8), 0);
    // Drops the left eye that the refused publication left staged.
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 64, 32, kRed), 1);
    ASSERT_EQ(eye(1, 32, 32, kBlue), 1);
    EXPECT_EQ(publish(9), 0);
    d = diag();
    EXPECT_EQ(d.serial, 7u);
    EXPECT_EQ(d.valid, 1u);
    // An eye ended without capture is rolled back and counts as done.
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 16, 16, 0), 1);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    EXPECT_EQ(s_pass_active, 0);
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0);  // nothing open
}

TEST_F(GlStereoTest, PresentationModesAndTheSideBySidePresent) {
    // Mode 2 is not accepted here; the local-pair call further down is what selects it.
    EXPECT_EQ(gl_renderer_stereo_set_presentation(2), 0);
    EXPECT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    ASSERT_EQ(eye(0, 64, 32, kRed), 1);
    ASSERT_EQ(eye(1, 64, 32, kBlue), 1);
    ASSERT_EQ(publish(3), 1);
    // Present records are numbered from 0, so the total so far is the number of the next one.
    const uint64_t seq = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 64, 32, 0, 0);
    GlPresRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(seq, &r), 1);
    // Path 5 is the side-by-side present and path 0, below, the plain one.
    EXPECT_EQ(r.path, 5);
    EXPECT_EQ(r.sw, 64);
    EXPECT_EQ(r.sh, 32);
    int32_t W = 0, H = 0;
    ASSERT_TRUE(gl_window_size(&W, &H));
    // The two eyes stand next to each other, so the pair is fitted at twice the width of one
    // picture: 4:3 becomes 8:3.
    const GlFit f = gl_fit_window(2 * s_aspect_num, s_aspect_den, W, H);
    EXPECT_EQ(r.dx, f.x);
    EXPECT_EQ(r.dy, f.y);
    EXPECT_EQ(r.dw, f.w);
    EXPECT_EQ(r.dh, f.h);
    GlStereoDiag d = diag();
    EXPECT_EQ(d.presents, 1u);
    // Another rectangle is the plain display area.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_pres_get(seq + 1, &r), 1);
    EXPECT_EQ(r.path, 0);
    // Switching to the local pair forgets the published stereo pair.
    EXPECT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    d = diag();
    EXPECT_EQ(d.mode, 2u);
    EXPECT_EQ(d.valid, 0u);
}

TEST_F(GlStereoTest, LocalPairLayout) {
    // The pair is fitted as 8:3 and centred. In 1920 x 1080 the width decides: 1920 * 3 / 8 = 720
    // rows, with 180 above. In 1280 x 400 the height decides: 400 * 8 / 3 gives 1066 columns, with
    // 107 to the left.
    const struct {
        int32_t W, H, x, y, w, h, left, right;
    } cases[] = {{1920, 1080, 0, 180, 1920, 720, 960, 960}, {1280, 400, 107, 0, 1066, 400, 533, 533}};
    for (const auto& c : cases) {
        int32_t r[4];
        local_pair_layout(c.W, c.H, r);
        EXPECT_EQ(r[0], c.x);
        EXPECT_EQ(r[1], c.y);
        EXPECT_EQ(r[2], c.w);
        EXPECT_EQ(r[3], c.h);
        EXPECT_EQ(r[2] / 2, c.left);
        // The right half takes what the left leaves, so an odd width loses no column.
        EXPECT_EQ(r[2] - r[2] / 2, c.right);
    }
    // A picture reaching past the window's edge is left as it is.
    gl_renderer_local_pair_set_presentation(1);
    int32_t W = 0, H = 0;
    ASSERT_TRUE(gl_window_size(&W, &H));
    // Ends at W + 10, ten pixels past the window.
    int32_t x = W - 10, y = 0, w = 20, h = 10;
    local_pair_present_shared(&x, &y, &w, &h);
    EXPECT_EQ(x, W - 10);
    EXPECT_EQ(w, 20);
    // A picture that fills the window is replaced by the pair's layout in the same window.
    x = 0;
    w = W;
    h = H;
    local_pair_present_shared(&x, &y, &w, &h);
    int32_t r[4];
    local_pair_layout(W, H, r);
    EXPECT_EQ(x, r[0]);
    EXPECT_EQ(y, r[1]);
    EXPECT_EQ(w, r[2]);
    EXPECT_EQ(h, r[3]);
}

TEST_F(GlStereoTest, DesktopMirrorChoice) {
    // Matching is case-sensitive, and a word it does not know gives the default mode 1, as "Right"
    // shows.
    const struct {
        const char* value;
        int32_t mode;
    } cases[] = {{"right", 3}, {"3", 3}, {"r", 3}, {"Right", 1}, {"0x", 0}, {"both", 2}, {"sbs", 2}, {"", 1},
                 {nullptr, 1}};
    for (const auto& c : cases) {
        if (c.value) setenv("PSX_VR_DESKTOP_MIRROR", c.value, 1);
        else unsetenv("PSX_VR_DESKTOP_MIRROR");
        // Without the reset each round would still see the choice of the one before.
        xr_mirror_env_reset();
        EXPECT_EQ(xr_mirror_mode(), c.mode) << (c.value ? c.value : "unset");
        EXPECT_EQ(xr_mirror_active(), 0);  // no session runs
    }
}

TEST_F(GlStereoTest, DumpsWriteThreeFilesAndARecordPerPair) {
    const TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    const std::filesystem::path dir = tmp.path();
    gl_renderer_stereo_dump_arm(dir.c_str(), 250);
    // One pair more than the 100 that the store records, so the last has to be left out.
    for (uint64_t serial = 1; serial <= 101; ++serial) {
        ASSERT_EQ(eye(0, 16, 8, kRed), 1);
        ASSERT_EQ(eye(1, 16, 8, kBlue), 1);
        ASSERT_EQ(publish(serial), 1);
    }
    // Room for 128 records, so the count of 100 is the store's own limit and not the buffer's.
    GlStereoCapture records[128];
    EXPECT_EQ(gl_renderer_stereo_capture_records(records, 128), 100);  // armed for 100 of 250
    EXPECT_TRUE(std::filesystem::exists(dir / "p000100_sbs.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "p000101_left.png"));
    EXPECT_EQ(records[0].serial, 1u);
    EXPECT_EQ(records[0].w, 16 * s_hr_scale);
    // The last of the six view numbers given to publish: second eye, third value.
    EXPECT_EQ(records[0].views[1][2], 6);
    // Compares the ends of the first row. The left file must start red and the right one end blue,
    // and the combined file, twice as wide, must do both, which puts the left eye in its left
    // half. The bytes after the filter byte are used as they are, so the rows must be stored
    // unfiltered.
    const std::string size_check = "python3 -c \"import sys,zlib,struct\n"
                                   "def px(p):\n"
                                   " d=open(p,'rb').read()\n"
                                   " w,h=struct.unpack('>II',d[16:24])\n"
                                   " i,z=8,b''\n"
                                   " while i<len(d):\n"
                                   "  n=struct.unpack('>I',d[i:i+4])[0]\n"
                                   "  z+=d[i+8:i+8+n] if d[i+4:i+8]==b'IDAT' else b''\n"
                                   "  i+=12+n\n"
                                   " r=zlib.decompress(z)\n"
                                   " return w,h,r[1:4],r[1+3*(w-1):4+3*(w-1)]\n"
                                   "S=" + std::to_string(s_hr_scale) +
                                   "\n"
                                   "l,r,s=[px(sys.argv[1]+'/p000001_'+k+'.png') for k in ('left','right','sbs')]\n"
                                   "ok=l[:2]==(16*S,8*S) and s[:2]==(32*S,8*S) and l[2][0]>200 and r[2][2]>200 "
                                   "and s[2][0]>200 and s[3][2]>200\n"
                                   "sys.exit(0 if ok else 1)\" " +
                                   dir.string();
    EXPECT_EQ(std::system(size_check.c_str()), 0);
    // Arming again counts afresh; an empty folder disarms.
    gl_renderer_stereo_dump_arm("", 5);
    ASSERT_EQ(eye(0, 16, 8, kRed), 1);
    ASSERT_EQ(eye(1, 16, 8, kBlue), 1);
    ASSERT_EQ(publish(200), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "p000200_left.png"));
}

TEST_F(GlStereoTest, ModOpenxrCallsOverTheInertBridge) {
    EXPECT_EQ(psx_mod_openxr_native_surface(1.0, 1.0, 100.0), 0);  // the bridge is not compiled
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    // Switching off succeeds even without a bridge, unlike switching on.
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    EXPECT_EQ(psx_mod_openxr_begin(640, 480), 0);
    EXPECT_EQ(psx_mod_openxr_begin(2000, 480), 0);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    EXPECT_EQ(psx_mod_openxr_quad(), 0);
    EXPECT_EQ(psx_mod_openxr_view(0), 0);
    // The recentre sequence counts up with each call, whether or not a session runs.
    const uint64_t seq = psx_mod_openxr_recenter();
    EXPECT_EQ(psx_mod_openxr_recenter(), seq + 1);
    // During a pass the guarded calls refuse.
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 16, 16, 0), 1);
    // The same call returned 1 above, so the 0 comes from the open pass.
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    EXPECT_EQ(psx_mod_openxr_input(nullptr), 0);
    // Closes the pass without staging an eye, so TearDown finds nothing to roll back.
    gl_renderer_stereo_end(0, 0);
}

}  // namespace

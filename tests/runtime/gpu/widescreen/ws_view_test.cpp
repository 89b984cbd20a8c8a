/*
 * Checks where the wide picture lies around the 320-pixel view: the camera view that stops at a
 * level's edges, the margins it pads and clears, the wider draw area, and the split-screen
 * viewport of the local player. Tests put camera data into guest memory or send GPU commands, then
 * read the debug record, the viewport queries or the calls logged by the back end. At 16:9 the
 * picture gains 53 pixels on each side, 106 in all, and most expected numbers follow from that.
 */
#include "runtime/gpu/widescreen/ws_test_support.h"

namespace {

class WsViewTest : public WsTest {
  protected:
    // Guest addresses the engine reads the view from: three signed halfwords and a word that is
    // non-zero while the view is active.
    static constexpr uint32_t kCamera = 0x80007000u, kMin = 0x80007004u, kMax = 0x80007008u,
                              kActive = 0x8000700Cu;

    // Bounds and camera are signed; the casts keep their bit pattern for the guest write.
    static void level(int16_t lo, int16_t hi, int16_t camera) {
        guest_write_half(kMin, static_cast<uint16_t>(lo));
        guest_write_half(kMax, static_cast<uint16_t>(hi));
        guest_write_half(kCamera, static_cast<uint16_t>(camera));
        guest_write_word(kActive, 1);
        gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
    }
};

TEST_F(WsViewTest, CameraViewKeepsTheLevelEdgesHidden) {
    struct Case {
        int16_t lo, hi, camera;
        int left, right, shift, pad_left, pad_right;
    };
    // Left, right and both paddings add up to 106, and shift is (left - right) / 2. At the left
    // bound there is no room on the left, so the right side takes all 106 and the shift is -53. In
    // the 60-pixel level each side has 30 to show and 53 - 30 = 23 to pad.
    const Case cases[] = {
        {0, 1000, 0, 0, 106, -53, 0, 0},    // camera at the left bound
        {0, 60, 30, 30, 30, 0, 23, 23},     // level only 60 pixels wider
        {0, 1000, 500, 53, 53, 0, 0, 0},    // room on both sides
        {0, 1000, 1000, 106, 0, 53, 0, 0},  // right bound
    };
    widen(16, 9, 2);
    for (const Case& c : cases) {
        level(c.lo, c.hi, c.camera);
        // Reads the guest values into the view, so it has to follow level() before the record is
        // looked at.
        ws_view_sample();
        WsDebugRecord d{};
        gpu_ws_get_debug(&d);
        EXPECT_EQ(d.view_anchor, 1);
        EXPECT_EQ(d.view_left, c.left) << c.camera;
        EXPECT_EQ(d.view_right, c.right) << c.camera;
        EXPECT_EQ(d.view_shift, c.shift) << c.camera;
        EXPECT_EQ(d.view_padding[0], c.pad_left) << c.camera;
        EXPECT_EQ(d.view_padding[1], c.pad_right) << c.camera;
    }
}

TEST_F(WsViewTest, PaddedViewClearsMarginsOncePerFramePerFrameBuffer) {
    widen(16, 9, 2);
    // A level too narrow for the wide view, giving 23 pixels of padding on either side; without
    // padding there would be no margin to clear.
    level(0, 60, 30);
    gpu_write_gp1(0x05000000u | 320u);
    // Double buffering: each frame draws into the other frame buffer. A clear
    // is remembered by frame number for the life of the process, so the
    // frames are numbers no other test draws in.
    const uint32_t buffers[] = {0u, 320u, 0u};
    for (int f = 0; f < 3; ++f) {
        s_frame_count = 9000020 + static_cast<uint64_t>(f);
        const uint32_t left = buffers[f];
        g_backend_calls.clear();
        // Sets the draw area to the 320 x 240 frame buffer at left, which is how the engine learns
        // the buffer being drawn.
        gp0({0xE3000000u | left, 0xE4000000u | (left + 319u) | (239u << 10)});
        // Three rectangles in one frame must cause a single clear. The third frame returns to
        // buffer 0 and clears it again, because its frame number is new.
        for (int i = 0; i < 3; ++i) gp0({0x60FFFFFFu, vertex(10, 10), 0x00040004u});
        const auto clears = backend_calls_named("wide_clear_margins");
        ASSERT_EQ(clears.size(), 1u) << f;
        EXPECT_EQ(clears[0].args, (std::vector<int64_t>{left, 0, 240, 0, 3}));
    }
}

TEST_F(WsViewTest, WideDisplaysNeverEnableTheCameraView) {
    widen(16, 9, 2);
    for (uint32_t mode : {2u, 3u}) {
        // Changes the display to 512 and then 640 pixels wide; the camera view is meant for the
        // 320-pixel display.
        show_display(mode);
        // The camera stands at the left bound, where the 320-pixel display would give a shift of
        // -53, so a shift of 0 shows that the view is off.
        level(0, 1000, 0);
        ws_view_sample();
        WsDebugRecord d{};
        gpu_ws_get_debug(&d);
        EXPECT_EQ(d.view_anchor, 0) << mode;
        EXPECT_EQ(d.view_shift, 0) << mode;
    }
}

TEST_F(WsViewTest, NativeWideTargetsAndWidensTheDrawArea) {
    widen(16, 9, 2);
    g_backend_calls.clear();
    gp0({0xE3000000u, 0xE4000000u | 319u | (239u << 10)});
    const auto configure = backend_calls_named("wide_configure");
    ASSERT_FALSE(configure.empty());
    // The target is 320 + 2 x 53 = 426 wide, and the 4:3 picture starts 53 pixels into it.
    EXPECT_EQ(configure.back().args, (std::vector<int64_t>{426, 53}));
    EXPECT_EQ(backend_calls_named("wide_set_target").back().args[0], 0);
    // A triangle wholly right of the 4:3 picture still reaches the back end.
    g_backend_calls.clear();
    gp0({0x20FFFFFFu, vertex(330, 0), vertex(360, 0), vertex(330, 30)});
    EXPECT_EQ(backend_calls_named("draw_flat_triangle").size(), 1u);
    // The widened area ends at 320 + 53 = 373. The triangle at 330 to 360 lies inside it; this one
    // starts at 380 and is dropped, so the log, not cleared in between, still holds one call.
    gp0({0x20FFFFFFu, vertex(380, 0), vertex(400, 0), vertex(380, 30)});
    EXPECT_EQ(backend_calls_named("draw_flat_triangle").size(), 1u);
}

TEST_F(WsViewTest, TaggedScreenMaskBandGrowsStripsIntoBothMargins) {
    widen(16, 9, 2);
    gp0({0xE3000000u, 0xE4000000u | 319u | (239u << 10)});
    const std::initializer_list<uint32_t> band = {0x28000000u, vertex(0, 0), vertex(320, 0), vertex(0, 40),
                                                  vertex(320, 40)};
    // The packet must lie in memory before it is tagged, and it is run from the same address so
    // that the tag is found.
    const uint32_t source = put_packet(0x9000, band);
    ASSERT_EQ(gpu_ws_tag_screen_mask_quad(0x80009000u), 1);
    g_backend_calls.clear();
    run_from(source, band);
    const auto rects = backend_calls_named("draw_flat_rect");
    ASSERT_EQ(rects.size(), 2u);
    // The strips cover x -53 to 0 and 320 to 373 at the band's own height of 40, and the band's
    // two triangles keep their place.
    EXPECT_EQ(rects[0].args, (std::vector<int64_t>{-53, 0, 53, 40, 0}));
    EXPECT_EQ(rects[1].args, (std::vector<int64_t>{320, 0, 53, 40, 0}));
    EXPECT_EQ(backend_calls_named("draw_flat_triangle").size(), 2u);  // then the band itself
}

TEST_F(WsViewTest, SqueezedSplitScreenWidensTheLocalViewportHalf) {
    widen(16, 9, 1);
    gpu_ws_set_netplay_local_viewport(1, 0);
    split_recent_left_age = 0;
    // Both halves have to have been seen recently: an age of 3 still counts as a split screen, 9
    // does not.
    split_recent_right_age = 3;
    // Half the display, 160, is widened by 4/3 from 213.3 to 214. The 161 tried next is not the
    // half's width and comes back unchanged.
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214);
    EXPECT_EQ(psx_ws_local_viewport_width(161), 161);
    split_recent_right_age = 9;
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160);
}

TEST_F(WsViewTest, NativeWideSplitScreenLaysOutTheLocalHalf) {
    widen(16, 9, 2);
    gpu_ws_set_local_viewport_native_wide(1);
    gpu_ws_set_netplay_local_viewport(1, 1);
    split_recent_left_age = split_recent_right_age = 0;
    // half 160, widened (320 x 48 + 18) / 36 = 427, d = 267
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 160 + 266);
    // The local player has the second half here, which starts at x 160.
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 160);
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(ws_nw_configured_offset(), 133);
    gpu_write_gp1(0x03000001u);  // display off: no usable layout
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
}

}  // namespace

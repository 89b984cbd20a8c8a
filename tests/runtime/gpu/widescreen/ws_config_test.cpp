/*
 * Checks what the widescreen settings lead to: squeeze ratio, side offset, display width, the
 * quiet state of the packet hooks, and whether a frame counts as gameplay. Tests set a mode or
 * write display registers, then read the derived value or the calls recorded by the test backend.
 * Mode 1 squeezes the picture and mode 2 draws a wider one, so at most one of ratio and offset
 * departs from its neutral value. Gameplay detection also reads guest memory and frame stamps,
 * which the tests change step by step.
 */
#include "runtime/gpu/widescreen/ws_test_support.h"

namespace {

using WsConfigTest = WsTest;

TEST_F(WsConfigTest, ConfigureDerivesSqueezeRatioAndSideOffset) {
    struct Case {
        int num, den, mode;
        int xnum, xden, offset;
    };
    // The ratio is 4:3 divided by the chosen aspect: for 21:9 that is 36 / 63 = 4/7. The offset is
    // half the extra width: for 7:3 it is 320 x (21 - 12) / 24 = 120.
    const Case cases[] = {
        {0, -1, 1, 1, 1, 0},  // stored as 4:3
        {16, 9, 1, 3, 4, 0},  {21, 9, 1, 4, 7, 0},
        {16, 9, 2, 1, 1, 53},  // 320 x (48 - 36) / 72 rounded half up
        {7, 3, 2, 1, 1, 120}, {4, 3, 2, 1, 1, 0},
        {16, 9, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        int32_t xnum, xden;
        gpu_ws_get_squeeze(&xnum, &xden);
        EXPECT_EQ(xnum, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(xden, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_nw_configured_offset(), c.offset) << c.num << ":" << c.den << " mode " << c.mode;
    }
}

// Packets read the per-packet hooks' quiet state instead of asking them, so
// each setting those hooks act on must clear it, and clearing the setting
// must give it back.
TEST_F(WsConfigTest, PacketHooksAreQuietOnlyWithoutTheSettingsTheyActOn) {
    struct Case {
        const char* name;
        void (*on)();
        void (*off)();
    };
    const Case cases[] = {
        {"native-wide", [] { gpu_ws_configure(16, 9, 0, 0, 2); }, [] { gpu_ws_configure(16, 9, 0, 0, 0); }},
        {"camera view", [] { gpu_ws_set_view_anchor(0x80010000u, 0, 0, 0); },
         [] { gpu_ws_set_view_anchor(0, 0, 0, 0); }},
        {"manual view", [] { gpu_ws_set_manual_view_anchor(1, 0); },
         [] { gpu_ws_set_manual_view_anchor(0, 0); }},
        {"split-screen viewport", [] { gpu_ws_set_netplay_local_viewport(1, 0); },
         [] { gpu_ws_set_netplay_local_viewport(0, 0); }},
    };
    // Checking both directions matters: a state left quiet would skip a hook that has work, and
    // one never restored would keep asking hooks that have none.
    for (const Case& c : cases) {
        c.on();
        EXPECT_EQ(gpu_ws_packet_hooks_quiet, 0) << c.name;
        c.off();
        EXPECT_EQ(gpu_ws_packet_hooks_quiet, 1) << c.name;
    }
    gpu_ws_configure(16, 9, 0, 0, 1);  // squeeze mode: none of the three hooks acts
    EXPECT_EQ(gpu_ws_packet_hooks_quiet, 1);
}

TEST_F(WsConfigTest, ExactlyFourThreeNativeWideLeavesDrawsUnchanged) {
    widen(4, 3, 2);
    open_draw_area();
    // Setting up the draw area may record calls too, so the list is emptied to leave just this
    // triangle.
    g_backend_calls.clear();
    gp0({0x20FFFFFFu, vertex(-30, 0), vertex(10, 0), vertex(0, 10)});
    const auto tri = backend_calls_named("draw_flat_triangle");
    ASSERT_EQ(tri.size(), 1u);
    EXPECT_EQ(tri[0].args[0], -30);
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

TEST_F(WsConfigTest, DisplayWidthFromModeAndRange) {
    struct Case {
        uint32_t mode, x1, x2;
        int width;
    };
    // The horizontal range is divided by the mode's clock divider: 0xC60 - 0x260 = 2560, which
    // gives 320 at 8 and 640 at 4. An empty range falls back to the mode's nominal width.
    const Case cases[] = {
        {0x40, 0, 0, 368},  // 368 mode, empty range
        {0x40, 1, 3, 4},    // two dot-clock units round to 0, shown as 4
        {1, 0x260, 0xC60, 320},
        {3, 0x260, 0xC60, 640},
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        gpu_write_gp1(0x06000000u | c.x1 | (c.x2 << 12));
        EXPECT_EQ(ws_disp_w(), c.width) << std::hex << c.mode << " " << c.x1 << ".." << c.x2;
    }
}

TEST_F(WsConfigTest, UnmatchedGameplayGateWinsOverFull2d) {
    const uint32_t values[] = {7, 9};
    EXPECT_EQ(gpu_ws_set_gameplay_state_gate(0x80001000u, values, 2), 2);
    gpu_ws_set_full_2d(1);
    // 8 is not in the list, so the frame is not gameplay even with full 2D on; 9 is the second
    // entry and matches.
    guest_write_word(0x1000, 8);
    EXPECT_EQ(ws_game_mode(), 0);
    guest_write_word(0x1000, 9);
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_set_gameplay_state_gate(0x80001000u, values, 40), 16);
}

// Stands in for the guest memory read and returns the same value for every address.
uint32_t read_anchor(uint32_t) {
    return 0xFFF0;  // -16
}

TEST_F(WsConfigTest, StampsAheadOfTheCounterReadAsLongAgo) {
    gpu_ws_configure(16, 9, 0x80002000u, 0, 1);
    CPUState cpu{};
    cpu.gpr[4] = 0x80004000u;
    cpu.read_word = read_anchor;
    s_frame_count = 500;
    // The tag stamps the current frame, 500. The stamp still counts at 502 and has expired at 503.
    psx_ws_sprite_tag(&cpu);
    EXPECT_EQ(ws_game_mode(), 1);
    // The stamp is now 100 frames ahead of the counter; a plain signed age of -100 would pass as
    // recent.
    s_frame_count = 400;  // an older state was loaded
    EXPECT_EQ(ws_game_mode(), 0);
    // Back at 502 the old stamp counts again, so the check at 400 did not erase it.
    s_frame_count = 502;
    EXPECT_EQ(ws_game_mode(), 1);
    s_frame_count = 503;
    EXPECT_EQ(ws_game_mode(), 0);
}

TEST_F(WsConfigTest, BlankingClearsTheMarginsOfEveryKnownFrameBuffer) {
    widen(16, 9, 2);
    gpu_ws_set_clear_reveal(1);
    // Moving the display start to x 320 makes a second frame buffer known besides the one at 0.
    gpu_write_gp1(0x05000000u | 320u);
    g_backend_calls.clear();
    // Display off. One clear is expected per known buffer, in the order of ws_fb_base, so the
    // buffer not on show is cleared as well.
    gpu_write_gp1(0x03000001u);
    const auto clears = backend_calls_named("wide_clear_margins");
    ASSERT_EQ(clears.size(), static_cast<size_t>(g_gpu.ws_fb_n));
    ASSERT_GE(clears.size(), 2u);  // x 0 and 320 at least
    for (size_t i = 0; i < clears.size(); ++i)
        EXPECT_EQ(clears[i].args, (std::vector<int64_t>{g_gpu.ws_fb_base[i], 0, 512, 0, 3}));
    gpu_ws_set_clear_reveal(0);
}

}  // namespace

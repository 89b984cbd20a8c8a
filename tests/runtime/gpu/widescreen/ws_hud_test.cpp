/*
 * Checks how HUD primitives are squeezed and anchored at 16:9, where widths shrink to 3/4. Packets
 * reach the renderer through GP0, either untagged or tagged by their guest address beforehand, and
 * the tests read the resulting x and width from the recorded back-end calls. The grouping function
 * is called directly on rows of seven integers, whose last two it fills with the anchor and the
 * group.
 */
#include "runtime/gpu/widescreen/ws_test_support.h"

namespace {

class WsHudTest : public WsTest {
  protected:
    void SetUp() override {
        WsTest::SetUp();
        widen(16, 9, 1);  // r = 3/4
        open_draw_area();
        // Drops calls recorded during setup, so a test sees just its own draws.
        g_backend_calls.clear();
    }
};

TEST_F(WsHudTest, HudSpriteAnchorsByThirdsOfTheDisplay) {
    gpu_ws_configure(16, 9, 0, 1, 1);
    struct Case {
        int x;
        int want_x;
    };
    // The outer thirds squeeze about their screen edge and the middle about 160: 320 - 20 x 3/4 =
    // 305, 8 x 3/4 = 6 and 160 - 8 x 3/4 = 154.
    const Case cases[] = {{300, 305}, {8, 6}, {152, 154}};
    for (const Case& c : cases) {
        g_backend_calls.clear();
        gp0({0x78FFFFFFu, vertex(c.x, 20)});  // 16 x 16 tile
        const auto rects = backend_calls_named("draw_flat_rect");
        ASSERT_EQ(rects.size(), 1u) << c.x;
        EXPECT_EQ(rects[0].args[0], c.want_x) << c.x;
        EXPECT_EQ(rects[0].args[2], 12) << c.x;
    }
}

TEST_F(WsHudTest, ScaledWidthsNeverDropBelowOne) {
    gpu_ws_configure(7, 1, 0, 0, 1);  // r = 4/21
    const uint32_t source = put_packet(0x100, {0x60FFFFFFu, vertex(300, 10), 0x00080002u});
    // The tag has to be in place before the packet is drawn. The 2-pixel width times 4/21 is below
    // 1 and would vanish without the lower limit.
    ASSERT_EQ(gpu_ws_tag_hud_prim(0x80000100u, 1), 1);
    run_from(source, {0x60FFFFFFu, vertex(300, 10), 0x00080002u});
    const auto rects = backend_calls_named("draw_flat_rect");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].args[2], 1);
}

TEST_F(WsHudTest, ProjectedAnchorMovesOutwardsWithoutResizing) {
    // (320 - 240) - (160 - 120): where an unsqueezed right edge would land.
    const uint32_t source = put_packet(0x200, {0x60FFFFFFu, vertex(250, 10), 0x00080010u});
    ASSERT_EQ(gpu_ws_tag_hud_prim_projected(0x80000200u, 1), 1);
    run_from(source, {0x60FFFFFFu, vertex(250, 10), 0x00080010u});
    const auto rects = backend_calls_named("draw_flat_rect");
    ASSERT_EQ(rects.size(), 1u);
    // The shift is 80 - 40 = 40, so 250 becomes 290.
    EXPECT_EQ(rects[0].args[0], 290);
    EXPECT_EQ(rects[0].args[2], 16);
}

TEST_F(WsHudTest, GroupsJoinWithinTwentyFourPixelsInOneBand) {
    for (int gap : {24, 25}) {
        // The first item spans x 10 to 30, so the second starts gap pixels after its right edge.
        // Joined items are anchored at the centre of their union, 10 + 64 / 2 = 42; a lone one
        // keeps its own centre, 20.
        int32_t items[2][7] = {{5, 10, 20, 100, 8, 0, 0}, {5, 30 + gap, 20, 100, 8, 0, 0}};
        ws_ui_group_assign(&items[0][0], 2, 320, 0, 1);
        if (gap == 24) {
            EXPECT_EQ(items[0][6], items[1][6]);
            EXPECT_EQ(items[0][5], 10 + (30 + gap + 20 - 10) / 2);
        } else {
            EXPECT_NE(items[0][6], items[1][6]);
            EXPECT_EQ(items[0][5], 20);
        }
    }
}

TEST_F(WsHudTest, DenseListsAnchorAtTheDisplayCentre) {
    int32_t items[3][7] = {{1, 0, 10, 0, 10, 0, 0}, {2, 200, 10, 50, 10, 0, 0}, {3, 300, 10, 90, 10, 0, 0}};
    ws_ui_group_assign(&items[0][0], 3, 320, 1, 0);
    for (int i = 0; i < 3; ++i) {
        // Position no longer matters: the item at x 200 gets the same anchor as the one at 0, and
        // each forms a group of its own.
        EXPECT_EQ(items[i][5], 160);
        EXPECT_EQ(items[i][6], i);
    }
}

}  // namespace

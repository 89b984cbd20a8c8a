/*
 * Drives the rewind panel with a made-up snapshot history and checks its notes, selection, timing
 * and pixels. A test fills s_history, opens the panel with the toggle, then feeds it key levels
 * and times by hand, so no real clock is involved. Key calls change the selection or queue a load
 * in the shared link; present ticks move the slide, and the slide decides whether the overlay
 * hands out an image. The link, the panel and s_history are static and outlive a test, so the
 * fixture puts them back before each one.
 */
#include "host/savestate/rewind_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/savestate/panel_golden.h"
#include "host/savestate/savestate_fakes.h"
#include "runtime/state/rewind.h"

// The history's answers are the test's: how many snapshots, their frame
// numbers and thumbnails, and whether rewind is on or blocked.
namespace {
struct History {
    // These defaults let the panel open, so a test changes just the one condition it is about.
    int enabled = 1, blocked = 0, count = 0;
    int32_t ticks[64] = {};
    RewindThumb thumbs[8] = {};
};
History s_history;
}  // namespace

extern "C" {
int __wrap_psx_rewind_enabled(void) {
    return s_history.enabled;
}
int __wrap_psx_rewind_title_blocked(void) {
    return s_history.blocked;
}
int __wrap_psx_rewind_snap_count(void) {
    return s_history.count;
}
// The pointer stays good across tests, since SetUp assigns a new History into the same static
// object.
const int32_t* __wrap_psx_rewind_ticks(void) {
    return s_history.ticks;
}
const RewindThumb* __wrap_psx_rewind_thumbs(void) {
    return s_history.thumbs;
}
}

namespace {

// The eight colours differ, so one pixel of the film strip tells which snapshot's picture it
// belongs to.
constexpr uint32_t kThumbColours[8] = {0xFF2060C0u, 0xFF20A040u, 0xFFC04020u, 0xFFA0A020u,
                                       0xFF8030C0u, 0xFF30B0B0u, 0xFFE08080u, 0xFF606060u};

class RewindPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        savestate_fakes_reset();
        psx_rewind_shutdown();  // the panel link back to closed, slide 0
        rewind_panel_reset_for_tests();
        s_history = History{};
    }
    void TearDown() override { psx_rewind_shutdown(); }
    // Oldest first: history(4) gives ticks 15, 30, 45 and 60, with the newest at index 3. The
    // count must not exceed the 64 ticks; pictures are filled for the first eight only.
    static void history(int count) {
        s_history.count = count;
        for (int i = 0; i < count; ++i) {
            s_history.ticks[i] = 15 * (i + 1);
            if (i < 8) std::fill(std::begin(s_history.thumbs[i].pixels), std::end(s_history.thumbs[i].pixels), kThumbColours[i]);
        }
    }
    static RewindPanelLink& link() { return *psx_rewind_panel_link(); }
    // Needs at least one recorded note, as back() on an empty vector is undefined.
    static const std::string& last_note() { return savestate_fakes().notes.back(); }
};

}  // namespace

TEST_F(RewindPanel, ToggleNotes) {
    s_history.enabled = 0;
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(last_note(), "Rewind is off \xE2\x80\x94 enable it in Settings");
    s_history.enabled = 1;
    savestate_fakes().netplay = 1;
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(last_note(), "Rewind off during netplay");
    savestate_fakes().netplay = 0;
    s_history.blocked = 1;
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(last_note(), "Rewind is off in this mode");
    s_history.blocked = 0;
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(last_note(), "Rewind (no snaps yet)");
    // The toggle before this one opened the panel despite the empty history, so this one closes
    // it; closing returns 1 as well.
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    history(3);
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(last_note(), "Rewind");
    EXPECT_EQ(link().sel, 2) << "opens on the newest";
    // Being blocked stops the panel from opening but must not trap the player in one that is
    // already open.
    s_history.blocked = 1;
    EXPECT_EQ(psx_rewind_toggle(), 1) << "a blocked title's open panel closes";
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

TEST_F(RewindPanel, ReturnHeldAtOpeningLoadsOnlyAfterAFreshPress) {
    history(4);
    psx_rewind_toggle();
    // The arguments are the levels of left, right, accept and cancel, then the time in ms. Accept
    // is down on the first call after opening, so it counts as held over and not as a press.
    psx_rewind_nav_held(0, 0, 1, 0, 100);
    EXPECT_EQ(link().load_pending, 0);
    psx_rewind_nav_held(0, 0, 0, 0, 110);
    psx_rewind_nav_held(0, 0, 1, 0, 120);
    EXPECT_EQ(link().load_pending, 1);
    // The newest of four snapshots is selected, and its tick is 15 * 4 = 60.
    EXPECT_EQ(link().load_tick, 60);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(link().anim_dir, -1);
}

TEST_F(RewindPanel, AcceptAndCancelEdges) {
    history(4);
    psx_rewind_toggle();
    psx_rewind_nav_held(0, 0, 0, 0, 10);
    psx_rewind_nav_held(0, 0, 1, 1, 20);  // Return and Escape fresh together
    // Cancel wins over accept: the panel closes and no load is queued.
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(link().load_pending, 0);

    history(0);
    psx_rewind_toggle();
    psx_rewind_nav_held(0, 0, 0, 0, 30);
    psx_rewind_nav_held(0, 0, 1, 0, 40);
    EXPECT_EQ(psx_rewind_is_open(), 1) << "accept with an empty history";
    EXPECT_EQ(link().load_pending, 0);
    psx_rewind_nav_held(0, 0, 0, 0, 50);
    psx_rewind_nav_held(0, 0, 0, 1, 60);
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

TEST_F(RewindPanel, HeldLeftMovesAtOnceAfter280MsThenEvery70Ms) {
    history(5);
    psx_rewind_toggle();
    psx_rewind_nav_held(1, 0, 0, 0, 990);
    EXPECT_EQ(link().sel, 4) << "held when the panel opened: nothing until released";
    psx_rewind_nav_held(0, 0, 0, 0, 995);
    const struct {
        uint64_t at;
        // From 4 the press at 1000 moves to 3, the first repeat comes at 1000 + 280 and the next
        // at 1280 + 70. 1279 and 1349 are one ms too early. At 0 the selection stops and does not
        // wrap.
        int sel;
    } steps[] = {{1000, 3}, {1279, 3}, {1280, 2}, {1349, 2}, {1350, 1}, {1420, 0}, {1490, 0}, {1560, 0}};
    for (const auto& s : steps) {
        psx_rewind_nav_held(1, 0, 0, 0, s.at);
        EXPECT_EQ(link().sel, s.sel) << s.at;
    }
    // Left goes up and Right goes down in the same call; the change of direction moves at once,
    // without waiting for a repeat.
    psx_rewind_nav_held(0, 1, 0, 0, 1600);
    EXPECT_EQ(link().sel, 1);
}

TEST_F(RewindPanel, SlideEasesInAndOutOver180Ms) {
    history(2);
    psx_rewind_toggle();
    // The first tick after the toggle only starts the slide's clock, so the position is still 0.
    psx_rewind_present_tick(1000);
    EXPECT_DOUBLE_EQ(psx_rewind_slide(), 0.0);
    EXPECT_EQ(psx_rewind_overlay_image(nullptr, nullptr, nullptr), 0);
    psx_rewind_present_tick(1090);
    // Halfway, 90 of 180 ms, a linear slide would give 0.5; easing out gives 1 - 0.5 * 0.5 = 0.75.
    EXPECT_NEAR(psx_rewind_slide(), 0.75, 1e-6);
    // Closing during the slide-in: the slide out runs from 1 down to 0.
    psx_rewind_toggle();
    psx_rewind_present_tick(1100);
    EXPECT_NEAR(psx_rewind_slide(), 1.0, 1e-6);
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    psx_rewind_present_tick(1190);
    // 90 ms after the closing slide began at 1100 the value mirrors the way in: 1 - 0.75 = 0.25.
    EXPECT_NEAR(psx_rewind_slide(), 0.25, 1e-6);
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    psx_rewind_present_tick(1280);
    EXPECT_DOUBLE_EQ(psx_rewind_slide(), 0.0);
    EXPECT_EQ(link().anim_dir, 0);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
}

TEST_F(RewindPanel, FilmStripCentresTheSelection) {
    history(5);
    psx_rewind_toggle();
    psx_rewind_nav_held(0, 0, 0, 0, 0);
    // Two separate presses take the selection from 4 to 2; without the release between them the
    // second would count as a hold and wait for the repeat.
    psx_rewind_nav_held(1, 0, 0, 0, 1);
    psx_rewind_nav_held(0, 0, 0, 0, 2);
    psx_rewind_nav_held(1, 0, 0, 0, 3);  // selection on the third of five
    psx_rewind_present_tick(10);
    // 490 ms after the first tick the 180 ms slide is over.
    psx_rewind_present_tick(500);
    const uint32_t* px = nullptr;
    ASSERT_EQ(psx_rewind_overlay_image(&px, nullptr, nullptr), 1);
    EXPECT_EQ(px[0], 0xE0101218u);
    EXPECT_EQ(px[20 * 640 + 260], kThumbColours[2]) << "selected picture's left edge at x 260";
    // One pixel further left is the highlight colour, which pins the picture's edge to exactly x
    // 260.
    EXPECT_EQ(px[20 * 640 + 259], 0xFFFFD24Du);
    EXPECT_EQ(px[28 * 640 + 260 - 106], kThumbColours[1]);
    // The neighbours are probed at x 154 and x 390.
    EXPECT_EQ(px[28 * 640 + 260 + 106 + 24], kThumbColours[3]);
    EXPECT_EQ(panel_golden_check("rewind", px, 640, 176), "");
}

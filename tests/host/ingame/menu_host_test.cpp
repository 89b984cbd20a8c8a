/*
 * Calls the function table that the host offers to a menu provider and checks what each call
 * returns and what it leaves for the host to pick up. The menu does not carry out its requests
 * here: they wait in atomics, in a list of mod posts or in a video post, the last two guarded by
 * g_ovl_mu. Reads prefer a waiting request to the current value, so a row shows the new choice
 * before it applies. The fake host supplies netplay, window, disc and feature states, and the
 * fixture resets it before each test.
 */
#include "host/ingame/menu_host.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/host/fake_ingame_host.h"
#include "host/config_layer/host_config_state.h"
#include "host/host_defaults.h"
#include "host/session/session_mods.h"

namespace {

class MenuHost : public ::testing::Test {
protected:
    void SetUp() override {
        fake_ingame_host_reset();
        g_video_win_w = 960;
        g_video_vsync = 0;
        // Clears the captured flag, which would otherwise make later vsync rows read the baseline
        // left by an earlier test.
        g_mod_owned_baseline = ModOwnedBaseline{};
    }
    // Returns a copy made under the lock, so callers can inspect it without holding g_ovl_mu. Do
    // not call it with that mutex held: a std::mutex cannot be locked twice by one thread.
    std::vector<HostModPost> posts() {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        return g_ovl_mod_posts;
    }
};

TEST_F(MenuHost, ExitCodesAndBindings) {
    // Codes outside 0 to 2, here 7 and -1, fall back to quitting.
    const std::pair<int, int32_t> cases[] = {{0, kOvlExitQuit}, {1, kOvlExitLauncher}, {2, kOvlExitRelaunch},
                                             {7, kOvlExitQuit}, {-1, kOvlExitQuit}};
    for (const auto& [code, want] : cases) {
        g_menu_host.request_exit(code);
        // Reads and clears the request in one step, so a case cannot pass on the value left by the
        // one before.
        EXPECT_EQ(g_ovl_exit.exchange(0), want) << code;
    }
    g_menu_host.reload_bindings();
    EXPECT_EQ(g_ovl_reload_binds.load(), 1);
}

TEST_F(MenuHost, DiscInsertChecksRangeAndNetplay) {
    // Disc numbers start at 1. With two discs, 0 and 3 are refused with -1 and no request is left.
    EXPECT_EQ(g_menu_host.disc_insert(0), -1);
    EXPECT_EQ(g_menu_host.disc_insert(3), -1);  // count + 1
    EXPECT_EQ(g_ovl_disc_req.load(), 0);
    fake_ingame_host().netplay = 1;
    // A valid number during netplay gets its own code, 3, and still posts nothing.
    EXPECT_EQ(g_menu_host.disc_insert(2), 3);
    EXPECT_EQ(g_ovl_disc_req.load(), 0);
    fake_ingame_host().netplay = 0;
    EXPECT_EQ(g_menu_host.disc_insert(2), 0);
    EXPECT_EQ(g_ovl_disc_req.load(), 2);
    EXPECT_EQ(g_menu_host.disc_count(), 2);
    EXPECT_STREQ(g_menu_host.disc_path(2), "/discs/two.cue");
}

TEST_F(MenuHost, WindowScaleFollowsTheWindowWidth) {
    // The expected values match width / 320 rounded to the nearest, halves up: 1120 gives 3.5 and
    // so 4, 480 gives 1.5 and so 2, while 479 falls just short and gives 1.
    const std::pair<int32_t, int> cases[] = {{1280, 4}, {1120, 4}, {800, 3}, {640, 2}, {480, 2}, {479, 1}};
    for (const auto& [width, want] : cases) {
        g_video_win_w = width;
        int v = 0;
        EXPECT_EQ(g_menu_host.session_get(kMhWindowScale, &v), 1);
        EXPECT_EQ(v, want) << width;
    }
    EXPECT_EQ(g_menu_host.session_set(kMhWindowScale, 3), 1);
    int v = 0;
    g_menu_host.session_get(kMhWindowScale, &v);
    // The width is still 479 here, which alone would read as 1.
    EXPECT_EQ(v, 3);  // the pending request wins
    EXPECT_EQ(g_menu_host.session_set(kMhWindowScale, 5), 0);
    fake_ingame_host().window = false;
    EXPECT_EQ(g_menu_host.session_enabled(kMhWindowScale), 0);
    EXPECT_EQ(g_menu_host.session_set(kMhWindowScale, 2), 0);
}

TEST_F(MenuHost, FeatureRowsPostSwitchThenOption) {
    // Option 0 of an unselected feature: accepted, nothing posted.
    EXPECT_EQ(g_menu_host.session_set(kMhInternalResolution, 0), 1);
    EXPECT_TRUE(posts().empty());
    // Option 2: the feature switched on, then the option; not running yet -> 2.
    EXPECT_EQ(g_menu_host.session_set(kMhInternalResolution, 2), 2);
    const std::vector<HostModPost> p = posts();
    // ASSERT, since the lines below index both entries. The switch comes first, with an empty
    // option name, and the option follows.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].feature, "internal-resolution");
    EXPECT_EQ(p[0].option, "");
    EXPECT_EQ(p[0].value, "true");
    EXPECT_EQ(p[1].option, "resolution");
    // The row's index is not the factor: option 2 stands for "3x".
    EXPECT_EQ(p[1].value, "3x");
    int v = 0;
    g_menu_host.session_get(kMhInternalResolution, &v);
    EXPECT_EQ(v, 2);  // the posted choice reads back before it applies
    EXPECT_EQ(g_menu_host.session_set(kMhInternalResolution, 7), 0);
}

TEST_F(MenuHost, FeatureRowsReadTheSelectionAndLiveOptionsApplyAtOnce) {
    FakeIngameHost& h = fake_ingame_host();
    h.feature_selected = 1;
    h.option_value = "bilinear";
    // Starts outside the row's values, so a call that left it untouched would show.
    int v = -1;
    EXPECT_EQ(g_menu_host.session_get(kMhTextureFiltering, &v), 1);
    EXPECT_EQ(v, 2);
    h.option_value = "unknown";
    g_menu_host.session_get(kMhSmoothing, &v);
    // An option value that the row does not know reads as 0 instead of failing.
    EXPECT_EQ(v, 0);
    h.feature_active = 1;
    h.live_capable = 1;
    EXPECT_EQ(g_menu_host.session_set(kMhSmoothing, 1), 1);
    EXPECT_EQ(g_menu_host.session_set(kMhPgxp, 1), 1);  // switch matches the running state
    // Differs from the running state, so the choice is taken but answered with 2, as for the
    // feature above that was not running yet.
    EXPECT_EQ(g_menu_host.session_set(kMhPgxp, 0), 2);
}

TEST_F(MenuHost, NetplayRefusals) {
    fake_ingame_host().netplay = 1;
    // Has no expectation of its own: a null target must simply be survived.
    g_menu_host.video_get(nullptr);
    for (int id : {kMhRestartCold, kMhPgxp, kMhCrtFilter, kMhVsync, kMhPortSwap, kMhReinsert}) {
        EXPECT_EQ(g_menu_host.session_set(id, 1), 0) << id;
        EXPECT_EQ(g_menu_host.session_enabled(id), 0) << id;
    }
    EXPECT_EQ(g_menu_host.session_set(kMhScanlines, 1), 0);  // a feature switch during the match
    EXPECT_EQ(g_menu_host.mod_set("pkg", "feat", nullptr, "true"), 0);
    fake_ingame_host().host_only = 1;
    EXPECT_EQ(g_menu_host.mod_set("pkg", "feat", "opt", "v"), 0);  // posted, not live
    // Exactly one entry shows that the refused mod_set and the refused rows before it posted
    // nothing, though both mod_set calls returned 0.
    EXPECT_EQ(posts().size(), 1u);
    // Taken after the netplay flag was set, so the menu's pause request is judged with the match
    // in the snapshot.
    mh_refresh_snapshot();
    EXPECT_EQ(g_menu_host.set_paused(1), 0);
    EXPECT_EQ(g_ovl_pause_wanted.load(), 0);
    EXPECT_EQ(g_menu_host.session_set(kMhVolume, 40), 1);  // volume stays allowed
}

TEST_F(MenuHost, InvalidArgumentsLeaveNothingBehind) {
    EXPECT_EQ(g_menu_host.mod_set(nullptr, "f", nullptr, "true"), 0);
    EXPECT_EQ(g_menu_host.mod_set("p", "f", nullptr, nullptr), 0);
    EXPECT_EQ(g_menu_host.session_get(kMhVolume, nullptr), 0);
    int v = 0;
    // Reinsert is an action row: it has no value to read.
    EXPECT_EQ(g_menu_host.session_get(kMhReinsert, &v), 0);
    EXPECT_EQ(g_menu_host.session_get(15, &v), 0);
    EXPECT_EQ(g_menu_host.session_set(15, 1), 0);
    EXPECT_EQ(g_menu_host.session_set(kMhVolume, 101), 0);
    EXPECT_EQ(g_menu_host.session_set(kMhPortSwap, 2), 0);
    EXPECT_EQ(g_menu_host.session_set(kMhRestartCold, 2), 0);
    EXPECT_EQ(g_menu_host.session_set(kMhAntialiasing, 3), 0);
    EXPECT_EQ(g_menu_host.session_enabled(0), 0);
    EXPECT_EQ(g_menu_host.video_apply(nullptr), 0);
    EXPECT_TRUE(posts().empty());
    // -1 means no request for volume, port and antialiasing, where 0 is a possible choice; the
    // cold restart uses 0 for none.
    EXPECT_EQ(g_ovl_sess_volume.load(), -1);
    EXPECT_EQ(g_ovl_sess_port.load(), -1);
    EXPECT_EQ(g_ovl_restart_cold.load(), 0);
    EXPECT_EQ(g_ovl_sess_aa.load(), -1);
}

TEST_F(MenuHost, VsyncReadsThePostedChoice) {
    EXPECT_EQ(g_menu_host.session_set(kMhVsync, 1), 2);  // effective vsync is off
    int v = 0;
    g_menu_host.session_get(kMhVsync, &v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(g_ovl_sess_vsync.load(), 1);
    g_mod_owned_baseline.captured = 1;
    g_mod_owned_baseline.vsync = 1;  // the player's own value while a mod presents
    // Drops the choice posted above. Otherwise that 1 would answer the read, and the baseline
    // would go untested.
    ovl_look_posted_reset();
    g_menu_host.session_get(kMhVsync, &v);
    EXPECT_EQ(v, 1);
    // The same call returned 2 at the top. It now matches the captured baseline of 1, although
    // g_video_vsync is still 0, so it returns 1.
    EXPECT_EQ(g_menu_host.session_set(kMhVsync, 1), 1);
}

TEST_F(MenuHost, RestartBitsAndNetplayMark) {
    mh_refresh_snapshot();
    PsxHostVideoSettings cur{};
    g_menu_host.video_get(&cur);
    // Starting from a copy leaves the changed field as the one difference between the two.
    PsxHostVideoSettings want = cur;
    want.fullscreen = cur.fullscreen ? 0 : 1;
    // Fullscreen can change while running, so no restart bit is set.
    EXPECT_EQ(g_menu_host.video_apply(&want), 0);
    want.renderer = cur.renderer == 1 ? 2 : 1;
    EXPECT_EQ(g_menu_host.video_apply(&want) & 0x1, 0x1);
    fake_ingame_host().netplay = 1;
    mh_refresh_snapshot();
    want = cur;
    want.fullscreen = cur.fullscreen ? 0 : 1;
    // The netplay mark is the top bit, which makes the int result negative; a result of 0 or more
    // therefore means unmarked.
    EXPECT_GE(g_menu_host.video_apply(&want), 0);  // fullscreen alone applies during the match
    want.frame_gen = cur.frame_gen ? 0 : 1;
    EXPECT_EQ(static_cast<uint32_t>(g_menu_host.video_apply(&want)) & 0x80000000u, 0x80000000u);
    // Both video fields are read under their mutex. The post is there even though the last call
    // returned the netplay mark.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    EXPECT_TRUE(g_ovl_video_pending);
    EXPECT_EQ(g_ovl_video_post.frame_gen, want.frame_gen);  // the later post replaced the earlier
}

}  // namespace

// View switching, restore defaults, the display toggles and the page
// helpers of the launcher model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "launcher/model/launcher_model.h"

namespace {

// The callback takes only the flag and carries no user pointer, so the calls it receives have to
// be recorded in a variable outside the fixture. SetUp empties it, or one test would see the calls
// of another.
std::vector<int32_t> s_told;
void view_changed(int32_t entered) {
    s_told.push_back(entered);
}

class LauncherViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_told.clear();
        m_.reset(new LauncherModel());
        m_->netplay_view_changed = view_changed;
    }
    std::unique_ptr<LauncherModel> m_;
};

TEST_F(LauncherViewTest, NetplayViewCallbackIsToldOnEnterAndOnDashboard) {
    // Neither 10 nor -1 is a view: after both calls the model stands at view 0 and the callback
    // has recorded nothing, since the list checked further down holds only the later calls.
    launcher_model_set_view(m_.get(), 10);
    launcher_model_set_view(m_.get(), -1);
    EXPECT_EQ(m_->view, 0);
    m_->netplay_available = 1;
    // Three switches give just two calls, a 1 and then a 0, so one of the moves has to stay
    // silent.
    for (int32_t v : {3, 1, 0}) launcher_model_set_view(m_.get(), v);
    EXPECT_EQ(s_told, std::vector<int32_t>({1, 0}));
    EXPECT_EQ(m_->netplay_view_active, 0);

    // The record is emptied so that this half counts only its own calls. With netplay unavailable,
    // a trip through view 3 tells nobody.
    s_told.clear();
    m_->netplay_available = 0;
    for (int32_t v : {3, 7, 0}) launcher_model_set_view(m_.get(), v);
    EXPECT_TRUE(s_told.empty());

    // The view is written directly, so the state before the switch is set up without the side
    // effects of launcher_model_set_view. Leaving view 3 drops the lobby list flag, and coming
    // back does not raise it again.
    m_->view = 3;
    m_->lobby_list_shown = 1;
    launcher_model_set_view(m_.get(), 7);
    EXPECT_EQ(m_->lobby_list_shown, 0);
    launcher_model_set_view(m_.get(), 3);
    EXPECT_EQ(m_->lobby_list_shown, 0);
    launcher_model_set_view(nullptr, 3);
}

TEST_F(LauncherViewTest, OpenConfigClampsThePlayer) {
    // The player index is held to 0..7: -3 becomes 0 and 12 becomes 7. The call also switches to
    // view 2.
    launcher_model_open_config(m_.get(), -3);
    EXPECT_EQ(m_->view, 2);
    EXPECT_EQ(m_->config_player, 0);
    launcher_model_open_config(m_.get(), 12);
    EXPECT_EQ(m_->config_player, 7);
}

TEST_F(LauncherViewTest, RestoreDefaultsNormalisesAndKeepsRecordReplay) {
    launcher_model_request_restore_defaults(m_.get());
    EXPECT_EQ(m_->restore_confirm_open, 0) << "nothing to restore";
    EXPECT_EQ(launcher_model_can_restore_defaults(m_.get()), 0);
    m_->has_defaults = 1;
    // Three of these values are not accepted as they stand and are corrected during the restore: 7
    // becomes 15, 0 becomes 50 and 9 becomes 4. The scale of 2 and the path are valid and arrive
    // unchanged.
    m_->defaults.RewindInterval = 7;
    m_->defaults.RewindDepth = 0;
    m_->defaults.RunAhead = 9;
    m_->defaults.WindowScale = 2;
    std::strcpy(m_->defaults.BiosPath, "bios.bin");
    // Set only in the live settings, not in the defaults: the restore has to carry this field
    // across instead of overwriting it with the rest.
    m_->settings.RecordReplay = 1;
    m_->view = 1;
    launcher_model_request_restore_defaults(m_.get());
    EXPECT_EQ(m_->restore_confirm_open, 1);
    launcher_model_restore_defaults(m_.get());
    EXPECT_EQ(m_->settings.RewindInterval, 15);
    EXPECT_EQ(m_->settings.RewindDepth, 50);
    EXPECT_EQ(m_->settings.RunAhead, 4);
    EXPECT_EQ(m_->settings.WindowScale, 2);
    EXPECT_STREQ(m_->settings.BiosPath, "bios.bin");
    EXPECT_EQ(m_->settings.RecordReplay, 1);
    EXPECT_EQ(m_->restore_confirm_open, 0);
    EXPECT_EQ(m_->view, 1);
}

TEST_F(LauncherViewTest, WindowScaleCyclesAndStaysInFullscreen) {
    struct Case {
        int32_t from, want;
    } cases[] = {{1, 2}, {5, 6}, {6, 1}, {-5, 1}, {0, 1}, {9, 1}};
    for (const Case& c : cases) {
        // Written straight into the settings so that values out of range reach the cycle; the
        // setter below would clamp them first, as it turns 9 into 6. Inside 1..6 the cycle adds
        // one and wraps from 6 to 1, and any of the odd values tried ends at 1.
        m_->settings.WindowScale = c.from;
        launcher_model_cycle_scale(m_.get());
        EXPECT_EQ(m_->settings.WindowScale, c.want) << c.from;
    }
    launcher_model_set_scale(m_.get(), 9);
    EXPECT_EQ(m_->settings.WindowScale, 6);
    // The scale is 6 at this point. Without the fullscreen guard the cycle would wrap it to 1 and
    // the setter would then make it 2, so a final 6 shows that both calls were ignored.
    m_->settings.Fullscreen = 1;
    launcher_model_cycle_scale(m_.get());
    launcher_model_set_scale(m_.get(), 2);
    EXPECT_EQ(m_->settings.WindowScale, 6);
}

TEST_F(LauncherViewTest, ScalingFilterCyclesThroughThreeStates) {
    launcher_model_cycle_scaling_filter(m_.get());
    EXPECT_STREQ(launcher_model_scaling_filter_label(m_.get()), "Nearest") << "not offered";
    m_->offers_scaling_filter = 1;
    const char* want[] = {"Linear", "Sharp fractional", "Nearest"};
    for (const char* w : want) {
        launcher_model_cycle_scaling_filter(m_.get());
        EXPECT_STREQ(launcher_model_scaling_filter_label(m_.get()), w);
    }
    // The cycle has just come back to Nearest. With the sharp flag forced on, the plain toggle
    // must still land on Linear and not on the third state.
    m_->settings.SharpFractional = 1;
    launcher_model_toggle_filter(m_.get());
    EXPECT_STREQ(launcher_model_scaling_filter_label(m_.get()), "Linear");
    EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");
}

TEST_F(LauncherViewTest, RecordReplayOnStartsFromPowerOn) {
    m_->start_selected = 2;
    launcher_model_toggle_record_replay(m_.get());
    EXPECT_EQ(m_->settings.RecordReplay, 0) << "not offered";
    m_->offers_record_replay = 1;
    launcher_model_toggle_record_replay(m_.get());
    EXPECT_EQ(m_->settings.RecordReplay, 1);
    EXPECT_EQ(m_->start_selected, -1);
    // A start is chosen again before the second toggle, to show that only switching recording on
    // resets the choice to -1; switching it off leaves the 1 alone.
    m_->start_selected = 1;
    launcher_model_toggle_record_replay(m_.get());
    EXPECT_EQ(m_->start_selected, 1);
}

TEST_F(LauncherViewTest, MemcardBlockMask) {
    // With no inspection hook set, the model answers with fixed values for slots 0 and 1, and with
    // 0 for a slot beyond them.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), 0), 37);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), 1), 9);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), 2), 0);
    m_->inspect_memcard = [](const char*, DorvikLauncherCMemcard*) { return 0; };
    EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), 0), 0) << "the host did not answer";
    // Once a slot is marked as inspected, its stored flags are returned as they are. The result is
    // a bit mask and not a count: 0x4005 has three bits set and comes back as 0x4005, not as 3.
    m_->memcard_inspected[1] = 1;
    m_->memcard_flags[1] = 0x4005;
    EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), 1), 0x4005);
    EXPECT_EQ(launcher_model_memcard_blocks_used(nullptr, 0), 0);
}

TEST(LauncherScrollIntoView, ScrollsTheLeastAndNeverPastTheTop) {
    struct Case {
        float top, bottom, want;
    } cases[] = {
        {100, 200, 0},    // inside with its margins
        {450, 520, 30},   // below: down to its bottom + margin
        {5, 60, -5},      // above: up to its top - margin
        {50, 900, 40},    // taller than the view: its top (minus margin) at the view's top
        {5, 900, 0},      // taller and already above the top: no scroll
    };
    // The view runs from 0 to 500 with a margin of 10. An item ending at 520 needs 520 + 10 - 500
    // = 30. For the one from 50 to 900, showing the bottom would take 410, which would push its
    // top out of sight, so the scroll stops at 50 - 10 = 40.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(c.top, c.bottom, 0, 500, 10), c.want) << c.top;
}

TEST_F(LauncherViewTest, SeatSwapExchangesPlayersOneAndTwoButNotTheirIndexes) {
    DorvikLauncherCSettings& s = m_->settings;
    s.SourceP[0] = 1, s.SourceP[1] = 2;
    s.Deadzone[0] = 5, s.Deadzone[1] = 20;
    s.PadModeP[0] = 1, s.PadModeP[1] = 3;
    // Filling the whole array leaves no terminator, so a swap that went by string length would not
    // do. The checks below therefore pass explicit lengths instead of treating the arrays as C
    // strings.
    std::memset(s.GuidP[0], 'a', sizeof s.GuidP[0]);
    std::memset(s.GuidP[1], 'b', sizeof s.GuidP[1]);
    s.GamepadIndexP[0] = 4, s.GamepadIndexP[1] = 6;
    m_->player[0].pad_device_id = 3, m_->player[1].pad_device_id = 5;
    std::memset(m_->player[0].pad_name, 'x', sizeof m_->player[0].pad_name);
    std::memset(m_->player[1].pad_name, 'y', sizeof m_->player[1].pad_name);
    swap_seats_0_1(m_.get());
    EXPECT_EQ(s.SourceP[0], 2);
    EXPECT_EQ(s.SourceP[1], 1);
    EXPECT_EQ(s.Deadzone[0], 20);
    EXPECT_EQ(s.PadModeP[0], 3);
    EXPECT_EQ(std::string(s.GuidP[0], 40), std::string(40, 'b'));
    EXPECT_EQ(std::string(s.GuidP[1], 40), std::string(40, 'a'));
    EXPECT_EQ(m_->player[0].pad_device_id, 5);
    EXPECT_EQ(std::string(m_->player[0].pad_name, 64), std::string(64, 'y'));
    EXPECT_EQ(std::string(m_->player[1].pad_name, 64), std::string(64, 'x'));
    // The indexes stay with their seats: 4 and 6 are where they were put, although everything else
    // checked here changed places.
    EXPECT_EQ(s.GamepadIndexP[0], 4);
    EXPECT_EQ(s.GamepadIndexP[1], 6);
}

TEST_F(LauncherViewTest, TransferPakInspectionKeepsOnlyAnAnswer) {
    static std::string s_save;
    m_->pak_port_count = 2;
    m_->inspect_tpak = [](const char*, const char* save, void* record) {
        // Only a ROM path is set for this port, and the hook must then receive a null save
        // pointer, not an empty string. The marker text keeps the two apart.
        s_save = save ? save : "<null>";
        std::memset(record, 0x5A, 152);
        return 1;
    };
    std::strcpy(m_->settings.TpakRom[1], "cart.gb");
    lm_inspect_tpak(m_.get(), 1);
    EXPECT_EQ(m_->tpak_valid[1], 1);
    // The hook fills 152 bytes, so index 151 is the last one and shows that the whole record was
    // kept.
    EXPECT_EQ(m_->tpak[1][151], 0x5A);
    EXPECT_EQ(s_save, "<null>");
    // The hook would still answer 1, so the cleared flag and the zeroed record come from the empty
    // ROM path alone: an old answer must not outlive its cartridge.
    m_->settings.TpakRom[1][0] = '\0';
    lm_inspect_tpak(m_.get(), 1);
    EXPECT_EQ(m_->tpak_valid[1], 0);
    EXPECT_EQ(m_->tpak[1][151], 0);
    lm_inspect_tpak(m_.get(), 2);  // past the port count
}

}  // namespace

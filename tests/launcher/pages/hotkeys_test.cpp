// The hotkeys panel over the real config.ini store: the actions listed per
// profile, chip widths, duplicates named on both sides, the add and remove
// limits and the reset.
#include "launcher/pages/controller/hotkeys.h"

#include "bindings_fixture.h"
#include "host/input/launcher_hotkeys.h"

#include <vector>

namespace hotkeys_test {

// Draws the hotkeys panel from a launcher model and compares what it shows with the key texts the
// model holds. The fixture gathers the texts seen under the moving mouse into one string, so
// tooltips are checked by a plain text search. Bindings are changed through the launcher_binds
// calls, then the same model is queried or drawn again. The constants are action indexes, used
// both to index hotkey_text and as bit positions in the action mask.
constexpr int kFullscreen = 0, kFpsReadout = 9, kRewind = 14, kOpenLauncher = 16;

class Hotkeys : public BindingsTest {
protected:
    // Every tooltip and text the panel shows while the mouse crosses it.
    std::string hovered_panel() {
        ImRect area;
        // The window can be looked up by name only after a frame has created it, so the panel is
        // drawn before its rectangle is read.
        for (int i = 0; i < 2; ++i) frame([&] { panel_hotkeys_draw(m.get(), &theme); });
        if (ImGuiWindow* w = window_named("/hotkeys_")) area = w->Rect();
        return hovered_texts([&] { panel_hotkeys_draw(m.get(), &theme); }, area, 13.0f);
    }
};

TEST_F(Hotkeys, ListedActionsFollowTheProfileAndTheHost) {
    LauncherModel& mm = psx_model();
    EXPECT_EQ(hotkey_mask(&mm), 0x07FFC391u) << "actions 0, 4, 7, 8, 9 and 14 to 26";
    mm.offers_solar = 1;
    EXPECT_EQ(hotkey_mask(&mm), 0x07FFC391u | 0x3800u) << "the solar actions 11 to 13";
    mm.offers_solar = 0;
    mm.profile = &kSystemProfileNes;
    const uint32_t nes = hotkey_mask(&mm);
    EXPECT_FALSE(nes & (1u << kOpenLauncher));
    // The mask is worked out anew on each call, so a changed field in info shows without a new
    // model.
    info.offers_hotkey_extra = 1;
    EXPECT_EQ(hotkey_mask(&mm), nes | (1u << kOpenLauncher));
    mm.profile = nullptr;
    info.offers_hotkey_extra = 0;
    // 0x7FF is bits 0 to 10, so without a profile the first eleven actions are listed.
    EXPECT_EQ(hotkey_mask(&mm), 0x7FFu);

    // Indexed by the number of keys an action has; with no key there is still one chip, as wide as
    // for a single key.
    const float widths[] = {150, 150, 104, 232.0f / 3.0f, 57};
    for (int n = 0; n <= 4; ++n) EXPECT_FLOAT_EQ(hotkey_chip_width(n), widths[n]) << n;
}

// A key text wider than the even share takes what it needs from the row,
// which keeps its width; the others share the rest.
TEST(HotkeyChips, AWideKeyTakesItsRoomFromTheRow) {
    const struct {
        int32_t n;
        std::vector<float> needs, widths;
    } cases[] = {
        {0, {60}, {150}},
        {1, {170}, {170}},                    // one chip: as wide as its key
        {2, {40, 90}, {104, 104}},            // both fit the even share
        {3, {40, 92, 58}, {54, 106, 72}},     // F11, Alt+Return, Ctrl+F
        {4, {80, 80, 80, 80}, {80, 80, 80, 80}},  // more than the row: each its need
    };
    for (const auto& c : cases) {
        float got[4] = {};
        // With three keys the needs 40, 92 and 58 take 190 of the row's 232, and the remaining 42
        // gives each chip 14 more: 54, 106 and 72.
        hotkey_chip_widths(c.n, c.needs.data(), got);
        for (size_t i = 0; i < c.widths.size(); ++i) EXPECT_NEAR(got[i], c.widths[i], 0.01f) << c.n << " chip " << i;
    }
}

TEST_F(Hotkeys, ASharedKeyIsMarkedOnBothActionsAndLimitsShowTheirReasons) {
    LauncherModel& mm = psx_model();
    // Fullscreen has Ctrl+F among its defaults, so the right Ctrl key must be stored as plain Ctrl
    // for the two to clash.
    launcher_binds_set_hotkey_slot(&mm, kFpsReadout, 1, SDLK_F, SDL_KMOD_RCTRL);
    // The action passed in is left out of the search, letter case does not matter, and -1 means
    // that no other action has the key.
    EXPECT_EQ(hotkey_duplicate_of(&mm, kFullscreen, "ctrl+f", false), kFpsReadout);
    EXPECT_EQ(hotkey_duplicate_of(&mm, kFpsReadout, "Ctrl+F", false), kFullscreen);
    EXPECT_EQ(hotkey_duplicate_of(&mm, kFpsReadout, "F", false), -1) << "F alone is not Ctrl+F";
    mm.profile = nullptr;
    EXPECT_EQ(hotkey_duplicate_of(&mm, kFpsReadout, "Ctrl+F", false), kFullscreen) << "listed without a profile too";
    mm.profile = &kSystemProfilePsx;

    open_imgui(1100, 1600);
    std::string seen = hovered_panel();
    EXPECT_NE(seen.find("Also assigned to FPS readout"), std::string::npos);
    EXPECT_NE(seen.find("Also assigned to Fullscreen"), std::string::npos);
    EXPECT_NE(seen.find("The default binding can only be changed, not removed."), std::string::npos);
    EXPECT_EQ(seen.find("Up to four keys for this action."), std::string::npos) << "no action has four keys yet";

    // Slots count from 0, so slot 3 is the fourth key after Fullscreen's three defaults and brings
    // up the limit text.
    launcher_binds_set_hotkey_slot(&mm, kFullscreen, 3, SDLK_F2, 0);
    for (int a = 0; a < kLauncherHotkeyCount; ++a)
        if (launcher_binds_hotkey_slots(&mm, a, nullptr) == 1) launcher_binds_set_hotkey_slot(&mm, a, 1, SDLK_F4, 0);
    seen = hovered_panel();
    EXPECT_NE(seen.find("Up to four keys for this action."), std::string::npos);
    EXPECT_EQ(seen.find("The default binding can only be changed, not removed."), std::string::npos)
        << "every action has two keys now";
}

TEST_F(Hotkeys, ChipsCaptureAndResetRestoresTheDefaults) {
    LauncherModel& mm = psx_model();
    launcher_binds_set_hotkey_slot(&mm, kRewind, 0, SDLK_G, 0);
    // Key 0 empties the slot, which removes Alt+Return until the reset brings it back.
    launcher_binds_set_hotkey_slot(&mm, kFullscreen, 1, 0, 0);
    EXPECT_STREQ(mm.hotkey_text[kRewind], "G");
    open_imgui(1100, 1600);
    launcher_model_begin_hk_capture(&mm, kRewind);
    EXPECT_NE(drawn([&] { panel_hotkeys_draw(&mm, &theme); }).find("[ press... ]"), std::string::npos);
    frame([&] { panel_hotkeys_draw(&mm, &theme); });
    ASSERT_TRUE(activate("/hotkeys_", "Reset hotkeys to defaults"));
    // The activated button takes effect in the next drawn frame, so the reset has not run before
    // this one.
    frame([&] { panel_hotkeys_draw(&mm, &theme); });
    EXPECT_FALSE(mm.hotkey_capture) << "a reset ends the capture";
    EXPECT_STREQ(mm.hotkey_text[kRewind], "F8");
    EXPECT_STREQ(mm.hotkey_text[kFullscreen], "F11,Alt+Return,Ctrl+F");
    launcher_model_cancel_hk_capture(&mm);
    // Reads the texts back from the store, so a reset that changed only the model would fail here.
    reload_hotkey_display(&mm);
    EXPECT_STREQ(mm.hotkey_text[kRewind], "F8") << "written to config.ini";
}

}  // namespace hotkeys_test

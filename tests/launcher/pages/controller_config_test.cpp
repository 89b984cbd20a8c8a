// The controller configuration page: the player row, the one- and
// two-column layouts, the source list's order and its disabled entries, the
// gamepad names and their rename, and the PlayStation controller options.
#include "launcher/pages/controller/controller_config.h"

#include <sstream>

#include "controller_fixture.h"
#include "fake_mod_provider.h"
#include "launcher/launcher_neighbours.h"

namespace {

// Draws the page frame by frame in an ImGui context, feeds it clicks and mouse positions, and
// reads back the drawn text, the window names and the model's settings. Where a test changes info,
// it does so before it calls model(). Activations are only queued and act in the next drawn frame,
// which is why a draw follows them. The source list is turned into lines without blanks, so a
// position in that vector is also the line number that click_line takes.
class ControllerConfig : public ControllerTest {
protected:
    // The source list of `player` as drawn, one entry a line.
    std::vector<std::string> sources(LauncherModel& lm, int32_t player, int32_t mode = SOURCE_LIST_PLAYER) {
        std::istringstream in(drawn([&] { draw_source_selectables(&lm, player, mode); }));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }
    static std::string known_pads(const char* name_a) {
        return std::string("[gamepads]\n") + kGuidA + " = " + name_a + "\n";
    }
};

TEST_F(ControllerConfig, EightPlayerButtonsWithOnlyTheVisibleOnesEnabled) {
    open_imgui(1100, 800);
    // Three players on the console's two ports: two of them play.
    info.player_count = 3;
    LauncherModel& lm = model();
    lm.settings.Multitap = 1;
    ASSERT_EQ(launcher_model_visible_player_count(&lm), 2);
    const auto draw = [&] { panel_controller_config_draw(&lm, &theme); };
    frame(draw);
    // The eighth button is there: the mouse over its place hovers it.
    const ImGuiWindow* host = window_named("##host");
    // Eight equal buttons with seven gaps of 4 fill the row, hence the 28. With a content width of
    // 1084 a button is (1084 - 28) / 8 = 132 wide, the eighth starts at 7 * 136 = 952, and its
    // middle is at 1018.
    const float w = (host->ContentRegionRect.GetWidth() - 28.0f) / 8.0f;
    ImGui::GetIO().MousePos = ImVec2(host->ContentRegionRect.Min.x + 7.0f * (w + 4.0f) + w * 0.5f,
                                     host->ContentRegionRect.Min.y + 15.0f);
    frame(draw);
    // The second draw is needed because the check reads the hover of the previous frame.
    frame(draw);
    // The hashes nest in the order the ids are pushed: the window's id seeds "cfgtabs", that seeds
    // "tab7", and that seeds the button's own label. The tab ids count from 0, so tab7 is the
    // eighth player.
    const ImGuiID eighth = ImHashStr("##segment", 0, ImHashStr("tab7", 0, ImHashStr("cfgtabs", 0, host->ID)));
    EXPECT_EQ(GImGui->HoveredIdPreviousFrame, eighth);
    // Moves the mouse off every item, so that hovering plays no part in the activations below.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    activate_path("##host", {"cfgtabs", "tab2", "##segment"});
    frame(draw);
    EXPECT_EQ(lm.config_player, 0) << "player 3 is not playing";
    activate_path("##host", {"cfgtabs", "tab1", "##segment"});
    frame(draw);
    EXPECT_EQ(lm.config_player, 1);
    EXPECT_EQ(lm.view, LAUNCHER_VIEW_CONTROLLER);
}

TEST_F(ControllerConfig, TwoColumnsOnlyInFullscreenAndWideEnough) {
    struct Case {
        float width;
        int32_t fullscreen;
        bool two;
    } cases[] = {{1100, 0, false}, {800, 0, false}, {1100, 1, true}, {900, 2, true}, {740, 1, false}};
    // A fullscreen value of 1 or 2 allows two columns, 0 does not at either width tried. In
    // fullscreen 900 is wide enough and 740 is not, so the page's limit lies between them.
    for (const Case& c : cases) {
        open_imgui(c.width, 800);
        LauncherModel& lm = model();
        lm.settings.Fullscreen = c.fullscreen;
        frame([&] { panel_controller_config_draw(&lm, &theme); });
        EXPECT_EQ(window_named("cfg_left") != nullptr, c.two) << c.width << " fullscreen " << c.fullscreen;
        EXPECT_NE(window_named("cfg_src"), nullptr);
        // Windows belong to the context. With a fresh one per case, a cfg_left made by the 1100
        // case cannot be found again in the 740 case.
        ImGui::DestroyContext();
    }
}

TEST_F(ControllerConfig, SourceListsInTheirOrder) {
    open_imgui(600, 800);
    LauncherModel& psx = model();
    load_binds(psx, known_pads("Arcade"));
    connect(7, "Pad B", kGuidB);
    connect(9, "Gamepad", kGuidC);
    // Remembered pads that are not connected come first, then the connected ones in the order they
    // were added. The pad connected as "Gamepad" is listed as "Controller" here, while the NES
    // list below keeps the name it reported.
    const std::vector<std::string> pads = {"Arcade (disconnected)", "Pad B", "Controller"};
    auto expect = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    EXPECT_EQ(sources(psx, 0), expect({"None", "Keyboard", "PS1 Mouse", "GunCon"}, pads));
    EXPECT_EQ(sources(psx, 1, SOURCE_LIST_PAD_SEAT), expect({"None", "Keyboard"}, pads)) << "no pointer sources";
    psx.offers_mouse = 1;
    EXPECT_EQ(sources(psx, 0), expect({"None", "Keyboard + Mouse", "Keyboard", "PS1 Mouse", "GunCon"}, pads));
    // Entry 1 is where player 1 has "Keyboard + Mouse"; for player 2 that entry is left out and
    // "Keyboard" moves up into its place.
    EXPECT_EQ(sources(psx, 1)[1], "Keyboard") << "the mouse pairing is player 1's";

    info.system_name = "SUPER NINTENDO";
    LauncherModel& snes = model();
    EXPECT_EQ(sources(snes, 0), (std::vector<std::string>{"None", "Keyboard", "Pad B", "Controller"}))
        << "other profiles list the connected pads only";
    info.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    LauncherModel& nes = model();
    EXPECT_EQ(sources(nes, 0), (std::vector<std::string>{"None", "Keyboard", "Pad B", "Gamepad"}));
    // An empty pad table gives one placeholder line in place of the pads, so the list does not
    // simply end after "Keyboard".
    g_pad_count = 0;
    EXPECT_EQ(sources(nes, 0), (std::vector<std::string>{"None", "Keyboard", "(no gamepad connected)"}));
    EXPECT_EQ(sources(snes, 0), (std::vector<std::string>{"None", "Keyboard", "(no gamepad connected)"}));
}

TEST_F(ControllerConfig, TakenDevicesCannotBePickedTwice) {
    open_imgui(600, 800);
    LauncherModel& lm = model();
    load_binds(lm, known_pads("Arcade"));
    connect(7, "Pad B", kGuidB);
    launcher_model_set_source(&lm, 0, LAUNCHER_SOURCE_MOUSE, 0, nullptr, nullptr);
    launcher_model_set_source(&lm, 1, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    const auto list_of_2 = [&] { draw_source_selectables(&lm, 1, SOURCE_LIST_PLAYER); };
    ASSERT_EQ(sources(lm, 1)[3], "GunCon");
    click_line(list_of_2, 3);
    // GunCon is a different entry from the PS1 Mouse but is aimed with the same mouse, so player
    // 1's choice blocks it for player 2 and the click leaves the keyboard in place.
    EXPECT_EQ(lm.settings.SourceP[1], LAUNCHER_SOURCE_KEYBOARD) << "player 1 has the PS1 Mouse";
    EXPECT_TRUE(has(hovered_texts(list_of_2, ImRect(0, 0, 300, 120)), "Namco GunCon light gun, aimed with the mouse."))
        << "the disabled entry still explains itself";

    // Player 2 on Pad B: player 1 cannot take it, but can take the
    // remembered pad that is not plugged in.
    launcher_model_set_source(&lm, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    launcher_model_set_source(&lm, 1, LAUNCHER_SOURCE_GAMEPAD, 7, "Pad B", kGuidB);
    const auto list_of_1 = [&] { draw_source_selectables(&lm, 0, SOURCE_LIST_PLAYER); };
    ASSERT_EQ(sources(lm, 0), (std::vector<std::string>{"None", "Keyboard", "PS1 Mouse", "GunCon",
                                                         "Arcade (disconnected)", "Pad B"}));
    click_line(list_of_1, 5);
    EXPECT_EQ(lm.settings.SourceP[0], LAUNCHER_SOURCE_KEYBOARD);
    click_line(list_of_1, 4);
    EXPECT_EQ(lm.settings.SourceP[0], LAUNCHER_SOURCE_GAMEPAD);
    EXPECT_STREQ(lm.settings.GuidP[0], kGuidA);
    // The seat gets the plain name; the "(disconnected)" suffix belongs to the list line only.
    EXPECT_STREQ(lm.player[0].pad_name, "Arcade");
}

TEST_F(ControllerConfig, RenameNeedsANameAndGoesToTheBindingStore) {
    open_imgui(1100, 800);
    LauncherModel& lm = model();
    load_binds(lm, known_pads("Arcade"));
    connect(7, "Arcade", kGuidA);
    const auto draw = [&] { cfg_card_source(&lm, theme, 0); };
    EXPECT_TRUE(has(hovered_texts(draw, ImRect(700, 0, 1100, 90)), "Choose a gamepad as the input source first."))
        << "Rename and Delete wait for a gamepad";

    // The empty name is deliberate: it leaves the seat's pad_name empty, so the rename window
    // opens with nothing that OK could accept.
    launcher_model_set_source(&lm, 0, LAUNCHER_SOURCE_GAMEPAD, 7, "", kGuidA);
    frame(draw);
    activate("cfg_src", "Rename Gamepad");
    frame(draw);
    // One frame takes the queued click and the next draws the window it opened, so the window is
    // looked up after two.
    frame(draw);
    ASSERT_NE(window_named("Rename Gamepad"), nullptr);
    activate("Rename Gamepad", "OK");
    frame(draw);
    EXPECT_FALSE(launcher_binds_psx_name_is_custom(kGuidA)) << "OK is disabled while the name is empty";
    EXPECT_NE(window_named("Rename Gamepad"), nullptr);
    activate("Rename Gamepad", "Cancel");
    frame(draw);
    frame(draw);
    EXPECT_EQ(window_named("Rename Gamepad"), nullptr);

    // Writing the seat's name directly stands in for typing: the window opened next starts with
    // text, and OK is enabled.
    std::snprintf(lm.player[0].pad_name, sizeof lm.player[0].pad_name, "%s", "Arcade stick");
    activate("cfg_src", "Rename Gamepad");
    frame(draw);
    frame(draw);
    activate("Rename Gamepad", "OK");
    frame(draw);
    EXPECT_TRUE(launcher_binds_psx_name_is_custom(kGuidA));
}

TEST_F(ControllerConfig, ControllerOptionsFollowTheSource) {
    open_imgui(1100, 800);
    FakeModProvider mods;
    FakeModFeature& general = mods.add("psx.runtime.settings", "general");
    // Sits in the same feature as the controller options, so its absence from every case shows
    // that the card picks options by key and not by feature.
    general.option("video.fast_boot", 0, "false", "Fast boot");
    general.option("controller.rumble", 0, "true", "Rumble");
    general.option("controller.mouse_speed", 2, "5", "Mouse speed");
    general.option("controller.experimental_jogcon_force_feedback_invert", 0, "false", "Invert JogCon force");
    LauncherModel& lm = model();
    lm.mods = mods.table();
    struct Case {
        int32_t source;
        const char* pad;
        std::vector<bool> shown;  // rumble, mouse speed, JogCon
    } cases[] = {
        {LAUNCHER_SOURCE_KEYBOARD, nullptr, {true, false, false}},
        {LAUNCHER_SOURCE_MOUSE, nullptr, {true, true, false}},
        {LAUNCHER_SOURCE_GAMEPAD, "Arcade", {true, false, false}},
        {LAUNCHER_SOURCE_GAMEPAD, "Logitech JOGCON wheel", {true, false, true}},
    };
    for (const Case& c : cases) {
        // Id and GUID are the same in all cases; only the source and the pad's name decide which
        // options appear.
        launcher_model_set_source(&lm, 0, c.source, 3, c.pad, kGuidA);
        const std::string text = drawn([&] { draw_psx_pad_options(&lm, 0); });
        const std::vector<bool> shown = {has(text, "Rumble"), has(text, "Mouse speed"), has(text, "Invert JogCon")};
        EXPECT_EQ(shown, c.shown) << c.source << " " << (c.pad ? c.pad : "") << "\n" << text;
        EXPECT_FALSE(has(text, "Fast boot"));
    }
}

}  // namespace

namespace {

// The deadzone slider's range: 0..50, or 0..100 while the stored value is
// above 50. A click at the slider's right end stores its maximum.
TEST_F(ControllerConfig, TheDeadzoneSliderWidensForALargeStoredValue) {
    open_imgui(1100, 800);
    LauncherModel& lm = model();
    const auto draw = [&] { cfg_card_source(&lm, theme, 0); };
    // 20 keeps the normal range, so the click stores 50; 60 is above 50, so the range widens and
    // the same click stores 100.
    for (const int32_t stored : {20, 60}) {
        lm.settings.Deadzone[0] = stored;
        for (int i = 0; i < 3; ++i) frame(draw);  // the card's height settles
        ImGuiWindow* card = window_named("cfg_src");
        ASSERT_NE(card, nullptr);
        const ImGuiID slider = card->GetID("##dz");
        // The slider ends 150 plus one gap short of the card's content edge; 3 more pixels to the
        // left keep the mouse just inside its right end.
        const float x = card->ContentRegionRect.Max.x - 150.0f - theme.gap - 3.0f;
        ImGuiIO& io = ImGui::GetIO();
        const float bottom = card->Pos.y + card->Size.y;
        float y = card->Pos.y;
        // The slider's height in the card is not known, so the mouse moves down in steps of 4
        // until ImGui reports the slider as hovered. Each step draws twice because that report is
        // one frame late. Reaching the bottom means it was not found.
        for (; y < bottom; y += 4.0f) {
            io.AddMousePosEvent(x, y);
            frame(draw);
            frame(draw);
            if (GImGui->HoveredIdPreviousFrame == slider) break;
        }
        ASSERT_LT(y, bottom) << "the slider was found";
        io.AddMouseButtonEvent(0, true);
        frame(draw);
        // The release waits for its own frame, so the slider sees the button held for one full
        // draw and can take the value from the mouse position.
        io.AddMouseButtonEvent(0, false);
        frame(draw);
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        EXPECT_EQ(lm.settings.Deadzone[0], stored > 50 ? 100 : 50) << stored;
    }
}

}  // namespace

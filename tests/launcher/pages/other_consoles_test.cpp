// The other consoles' accessory cards on their fixture profiles: the
// Transfer Pak panel and body, the motion meter, the mouse and camera cards'
// conditions and the solar panel's postal code editing.
#include "launcher/pages/controller/other_consoles.h"

#include "controller_fixture.h"
#include "fake_mod_provider.h"
#include "launcher/launcher_neighbours.h"

namespace {

// Reports the same cartridge for any path, so the ROM files in these tests need no real content.
// The record starts zeroed and is copied whole, so the target must have room for a full
// TpakCartRecord.
int fake_inspect(const char*, const char*, void* record) {
    TpakCartRecord r{};
    std::snprintf(r.title, sizeof r.title, "%s", "POCKET MONSTERS");
    std::snprintf(r.detail, sizeof r.detail, "%s", "MBC3+RAM");
    std::snprintf(r.id, sizeof r.id, "%s", "AAKJ");
    r.kind = 2;
    std::memcpy(record, &r, sizeof r);
    return 1;
}

class OtherConsoles : public ControllerTest {
protected:
    // Everything goes into info before model() is called, because the model is initialised from
    // it. The hidden player tabs are needed too: without them the Transfer Pak panel is not
    // available.
    LauncherModel& n64(int32_t ports) {
        info.system_name = "NINTENDO 64";
        info.player_count = ports;
        info.pak_port_count = ports;
        info.hide_player_tabs = 1;
        info.inspect_tpak = fake_inspect;
        return model();
    }
};

TEST_F(OtherConsoles, TheTransferPakPanelShowsOneCardPerPakPort) {
    open_imgui(1100, 800);
    LauncherModel& lm = n64(3);
    EXPECT_FALSE(avail_tpak(&lm));
    // Port 1 is left out so that the gap shows whether cards keep their port's number: pk0 and pk2
    // must appear, not pk0 and pk1. Captions count from one, so port 2 reads PLAYER 3.
    lm.settings.TpakEnabled[0] = lm.settings.TpakEnabled[2] = 1;
    EXPECT_TRUE(avail_tpak(&lm));
    frame([&] { panel_tpak_draw(&lm, &theme); });
    EXPECT_NE(window_named("pk0"), nullptr);
    EXPECT_EQ(window_named("pk1"), nullptr);
    EXPECT_NE(window_named("pk2"), nullptr);
    char caption[96];
    pak_card_caption(&lm, 0, caption, sizeof caption);
    EXPECT_STREQ(caption, "PLAYER 1 - TRANSFER PAK");
    pak_card_caption(&lm, 2, caption, sizeof caption);
    EXPECT_STREQ(caption, "PLAYER 3 - TRANSFER PAK");
    lm.hide_player_tabs = 0;
    EXPECT_FALSE(avail_tpak(&lm)) << "the panel stands in for the controller panel only";
}

TEST_F(OtherConsoles, RemovingTheCartridgeKeepsThePak) {
    open_imgui(1100, 800);
    LauncherModel& lm = n64(2);
    launcher_model_set_tpak_rom(&lm, 0, file("games/red.gb").c_str());
    const auto body = [&] { pak_body_transfer(&lm, theme, 0); };
    std::string text = drawn(body);
    EXPECT_TRUE(has(text, "POCKET MONSTERS") && has(text, "MBC3+RAM  \xC2\xB7  ID AAKJ") && has(text, "Battery save") &&
                has(text, "Default (runtime chooses)") && has(text, "Change cartridge..."))
        << text;
    // The click is only queued here. The next frame carries it out, and the text is read from the
    // frame after that.
    activate("##host", "Remove");
    frame(body);
    EXPECT_STREQ(lm.settings.TpakRom[0], "");
    EXPECT_TRUE(launcher_model_tpak_enabled(&lm, 0));
    text = drawn(body);
    EXPECT_TRUE(has(text, "Empty") && has(text, "No cartridge") && has(text, "Insert cartridge...")) << text;
    EXPECT_FALSE(has(text, "Battery save"));
}

TEST_F(OtherConsoles, TheMotionMeter) {
    struct Case {
        // The cases fit minus rate times sensitivity times 128, limited to 1536 either way. A rate
        // of 0.5 at 1 gives -64, while 10 at 2 would give -2560 and stops at -1536.
        float rate, sensitivity, output;
    } cases[] = {{10.0f, 2.0f, -1536.0f}, {-20.0f, 4.0f, 1536.0f}, {0.5f, 1.0f, -64.0f}, {0.0f, 3.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(motion_output(c.rate, c.sensitivity), c.output) << c.rate;

    open_imgui(600, 600);
    info.system_name = "SUPER NINTENDO";
    info.offers_gyro = 1;
    LauncherModel& lm = model();
    const auto card = [&] { cfg_card_motion(&lm, theme, 0); };
    EXPECT_TRUE(has(drawn(card), "No gyro controller detected"));
    // The source chosen on the next line carries the same id and GUID as this pad, which is how
    // the card finds its gyroscope. The rate of 10 with sensitivity 2 then reads as the limit,
    // -1536.
    connect(5, "Motion Pad", kGuidA, true, 10.0f);
    launcher_model_set_source(&lm, 0, LAUNCHER_SOURCE_GAMEPAD, 5, "Motion Pad", kGuidA);
    launcher_model_set_gyro_sensitivity(&lm, 2.0f);
    EXPECT_TRUE(has(drawn(card), "Output -1536 / 1536   Sensor +10.00 rad/s"));
    EXPECT_FALSE(has(drawn([&] { cfg_card_motion(&lm, theme, 1); }), "Output")) << "player 1 only";

    // A pad without a gyroscope: the needle rests at the centre in the
    // warning colour.
    g_pads[0].gyro_valid = 0;
    const std::string text = drawn(card);
    EXPECT_TRUE(has(text, "Selected controller has no gyro sensor") && has(text, "Output +0 / 1536")) << text;
    const ImGuiWindow* w = window_named("cfg_motion");
    ASSERT_NE(w, nullptr);
    const ImU32 warning = ruv_u32(theme.warning);
    // The needle's position is read from the vertices in the warning colour, as the middle of
    // their leftmost and rightmost x. The bounds start crossed, so if no vertex matches, lo stays
    // above hi and the assertion stops the test.
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == warning) lo = std::min(lo, v.pos.x), hi = std::max(hi, v.pos.x);
    // The meter is as wide as the content area but at most 360, so its centre is half of that from
    // the left edge, not the middle of the window.
    const float centre = w->ContentRegionRect.Min.x + std::min(w->ContentRegionRect.GetWidth(), 360.0f) * 0.5f;
    ASSERT_LE(lo, hi) << "a needle in the warning colour";
    EXPECT_NEAR((lo + hi) * 0.5f, centre, 1.0f);
}

TEST_F(OtherConsoles, MouseAndCameraCardsOnlyWhereTheyApply) {
    open_imgui(900, 700);
    info.system_name = "SUPER NINTENDO";
    info.offers_mouse = 1;
    LauncherModel& lm = model();
    launcher_model_set_source(&lm, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    frame([&] { cfg_card_mouse(&lm, theme, 0); });
    EXPECT_NE(window_named("cfg_mouse"), nullptr);
    // No pad with this id is connected, so the kind of source alone must hide the card. The window
    // from the earlier frame still exists in ImGui, but window_named() skips it because it is no
    // longer active.
    launcher_model_set_source(&lm, 0, LAUNCHER_SOURCE_GAMEPAD, 3, "Pad", kGuidA);
    frame([&] { cfg_card_mouse(&lm, theme, 0); });
    EXPECT_EQ(window_named("cfg_mouse"), nullptr) << "no mouse card for a gamepad player";

    FakeModProvider mods;
    // The reference is used to change the provider's feature in place, and each following draw
    // must pick the change up.
    FakeModFeature& voxel = mods.add("voxel", "camera");
    lm.mods = mods.table();
    const auto camera_drawn = [&](int32_t player) {
        frame([&] { cfg_card_camera(&lm, theme, player); });
        return window_named("cfg_camera") != nullptr;
    };
    EXPECT_FALSE(camera_drawn(0)) << "the feature has no camera controls";
    voxel.feature.camera_controls = 1;
    EXPECT_TRUE(camera_drawn(0));
    EXPECT_FALSE(camera_drawn(1)) << "player 1 only";
    voxel.feature.enabled = 0;
    EXPECT_FALSE(camera_drawn(0)) << "only while the feature is on";
}

TEST_F(OtherConsoles, ThePostalCodeIsSavedByEnterAndKeptByCancel) {
    open_imgui(700, 600);
    info.system_name = "GAME BOY ADVANCE";
    info.offers_solar = 1;
    LauncherModel& lm = model();
    ASSERT_TRUE(avail_solar(&lm));
    const auto panel = [&] { panel_solar_draw(&lm, &theme); };
    EXPECT_TRUE(has(drawn(panel), "(not set \xE2\x80\x94 sensor stays dark)"));
    // Opens the editor, replaces its content with the text and ends with the given button, or with
    // Enter if the button is null. Each activation needs a frame before the next step, because the
    // field exists only once Edit has been handled.
    const auto type = [&](const char* text, const char* button) {
        frame(panel);
        activate("solar", "Edit");
        frame(panel);
        activate("solar", "##solarzip");
        frame(panel);
        ImGuiIO& io = ImGui::GetIO();
        // Ctrl+A selects the old code so that typing replaces it. Otherwise the second call could
        // add 10001 to the 94110 already there.
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        frame(panel);
        io.AddKeyEvent(ImGuiKey_A, false);
        // Ctrl has to be up before the text arrives, since ImGui's text field ignores characters
        // typed while it is held.
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        io.AddInputCharactersUTF8(text);
        frame(panel);
        if (button) {
            activate("solar", button);
        } else {
            io.AddKeyEvent(ImGuiKey_Enter, true);
            frame(panel);
            io.AddKeyEvent(ImGuiKey_Enter, false);
        }
        // ImGui may spread queued input over several frames, so these two let the last event
        // arrive and the panel settle before the caller looks.
        frame(panel);
        frame(panel);
    };
    type(" 94110 ", nullptr);
    EXPECT_STREQ(lm.settings.SolarZip, "94110") << "Enter saves, trimmed by the model";
    type("10001", "Cancel");
    EXPECT_STREQ(lm.settings.SolarZip, "94110") << "Cancel keeps the old value";
    EXPECT_TRUE(has(drawn(panel), "94110"));
}

}  // namespace

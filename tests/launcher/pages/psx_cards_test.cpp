// The PlayStation enhancement cards: the option groups, the rows built from
// the runtime settings, the locked rows without a verified disc, the card
// row's width switch, the internal-resolution combo, image filtering kept
// on without false failures, and the Faithful/Best presets.
#include "launcher/pages/settings/psx_cards.h"

#include "fake_mod_provider.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/pages/settings/settings_rows.h"
#include "pages_fixture.h"

namespace {

// One option that a preset sets: where it is found (package, feature, option) and the text value
// that Faithful and Best give it.
struct PresetRow {
    const char* package;
    const char* feature;
    const char* option;
    const char* faithful;
    const char* best;
};
// The order is part of the test, as call number i of a preset is compared with row i. The first
// four rows belong to the enhancement packages, and row 0 is also used by the resolution combo
// test. The last four have the same value in both presets, so they can only tell a preset from
// Custom.
const PresetRow kRows[] = {
    {"psx.enhancement.internal-resolution", "internal-resolution", "resolution", "1x", "4x"},
    {"psx.enhancement.image-filtering", "image-filtering", "smoothing", "sharp", "smooth"},
    {"psx.enhancement.image-filtering", "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {"psx.enhancement.image-filtering", "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {"psx.runtime.settings", "display", "video.geometry_correction", "false", "true"},
    {"psx.runtime.settings", "display", "video.perspective_texturing", "false", "true"},
    {"psx.runtime.settings", "display", "video.antialiasing_mode", "off", "fxaa_hq"},
    {"psx.runtime.settings", "display", "video.dithering", "on", "fine"},
    {"psx.runtime.settings", "display", "video.texture_lod", "off", "mipmap"},
    {"psx.runtime.settings", "display", "video.anisotropic_filtering", "1", "16"},
    {"psx.runtime.settings", "display", "video.fmv_chroma_smoothing", "false", "true"},
    {"psx.runtime.settings", "display", "video.accurate_blending", "true", "true"},
    {"psx.runtime.settings", "display", "video.bloom", "0", "0"},
    {"psx.runtime.settings", "display", "video.post_shader", "", ""},
    {"psx.runtime.settings", "display", "video.supersample", "1", "1"},
};

// Builds a choice from zeroed memory; text that does not fit its field is cut. The label is empty
// unless given, as it is for the Faithful and Best choices here.
DorvikLauncherCModChoice choice(const char* value, const char* label = "") {
    DorvikLauncherCModChoice c{};
    std::snprintf(c.value, sizeof c.value, "%s", value);
    std::snprintf(c.label, sizeof c.label, "%s", label);
    return c;
}

// Fixture with a fake provider that starts at the Faithful values. The provider lives as long as
// the test, so calling ready() again renews the model but keeps option values, recorded calls and
// planned refusals.
class PsxCards : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        info.offers_renderer = 1;
        info.offers_frame_interp = 1;
        // The enhancement packages as the mod runtime reports them, then the
        // runtime settings; the first four options are choices, the rest text.
        mods.add("psx.enhancement.internal-resolution", "internal-resolution");
        mods.add("psx.enhancement.image-filtering", "image-filtering");
        // The false leaves this feature switched off at the start, as with the CRT filter below;
        // the presets want both off.
        mods.add("psx.enhancement.pgxp", "pgxp", false);
        mods.add("psx.enhancement.crt-filter", "crt-filter", false);
        mods.add("psx.runtime.settings", "general");
        mods.add("psx.runtime.settings", "display");
        for (const PresetRow& r : kRows) {
            // Each option starts at its Faithful value as type 3, text. Those in the enhancement
            // packages are changed to type 1, a choice, further down.
            FakeModOption& o = mods.find(r.package, r.feature)->option(r.option, 3, r.faithful);
            // 16 is the length of "psx.enhancement.", so this compares just the prefix and lets
            // the first four rows through.
            if (std::strncmp(r.package, "psx.enhancement.", 16) != 0) continue;
            o.option.type = 1;
            // Best goes last on purpose: the availability test removes it with pop_back. The
            // middle choice is the only one with a label, and the combo test looks for that label.
            o.choices = {choice(r.faithful), choice("2x", "Double"), choice(r.best)};
        }
        FakeModFeature& general = *mods.find("psx.runtime.settings", "general");
        // The label given here is the provider's own; the row is expected to show "Skip BIOS" in
        // its place.
        general.option("video.fast_boot", 0, "false", "Fast boot");
        general.option("video.bios_hle", 0, "false", "BIOS emulation");
    }
    // A model with a chosen, verified disc (or none) and the fake provider.
    LauncherModel& ready(bool disc = true) {
        const std::string path = file("game.cue");
        // The answer is registered under the file's name before the model is built, so that the
        // chosen game counts as a verified disc.
        pages_disc_answers()["game.cue"] = pages_disc("SLUS-00001");
        LauncherModel& lm = model(disc ? path.c_str() : nullptr);
        lm.mods = mods.table();
        // Confirms the starting point of each test: mods can be opened exactly when a disc was
        // chosen.
        EXPECT_EQ(launcher_model_can_open_mods(&lm) != 0, disc);
        return lm;
    }
    template <class F>
    std::string compact(F draw) {
        return drawn([&] {
            // The flag is global, so it is set and cleared inside the same frame; left on, it
            // would change the layout of later draws.
            g_psx_compact_settings = true;
            draw();
            g_psx_compact_settings = false;
        });
    }
    FakeModProvider mods;
};

TEST_F(PsxCards, OptionGroupsAndAdvancedOptions) {
    // The prefix does not settle the group: "video." keys appear under five groups and System.
    // Being advanced is a separate question, as video.fast_boot and video.bios_hle share System
    // but differ in it.
    struct Case {
        const char* key;
        const char* group;
        bool advanced;
    } cases[] = {
        {"audio.reverb", "Audio", false},          {"controller.rumble", "Input", false},
        {"video.geometry_correction", "Picture", false}, {"video.pgxp_culling", "Display", false},
        {"video.fast_boot", "System", false},      {"video.bios_hle", "System", true},
        {"runtime.bios_hle_keep_intro", "System", true}, {"memcard.slot1", "System", false},
        {"video.low_latency_input", "System", true}, {"video.dithering", "Image", false},
        {"video.texture_lod", "Image", true},      {"video.bloom", "Effects", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(psx_option_group(c.key), c.group) << c.key;
        EXPECT_EQ(psx_option_advanced(c.key), c.advanced) << c.key;
    }
}

TEST_F(PsxCards, RuntimeRowsRelabelFastBootAndKeepBiosEmulationAdvanced) {
    open_imgui(500, 400);
    LauncherModel& lm = ready();
    // The last argument selects one half of the group. With false the advanced BIOS row is left
    // out, and with true it is drawn.
    const std::string plain = compact([&] { psx_runtime_rows(&lm, "general", "System", false); });
    EXPECT_NE(plain.find("Skip BIOS"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Fast boot"), std::string::npos);
    EXPECT_EQ(plain.find("BIOS emulation"), std::string::npos);
    const std::string advanced = compact([&] { psx_runtime_rows(&lm, "general", "System", true); });
    EXPECT_NE(advanced.find("BIOS emulation"), std::string::npos);
    EXPECT_NE(compact([&] { psx_advanced_section(&lm, "general", "System"); }).find("Advanced"), std::string::npos);
    // A group without advanced options draws nothing at all, not even the heading.
    EXPECT_EQ(compact([&] { psx_advanced_section(&lm, "general", "Audio"); }), "") << "no advanced audio options";
}

TEST_F(PsxCards, RowsAreLockedWithoutAVerifiedDisc) {
    open_imgui(500, 400);
    for (bool disc : {false, true}) {
        LauncherModel& lm = ready(disc);
        bool locked = false;
        auto rows = [&] {
            psx_runtime_rows(&lm, "general", "System", false);
            // Read inside the draw, right after the rows, because LastItemData describes the most
            // recent item and later items in the frame replace it.
            locked = (GImGui->LastItemData.ItemFlags & ImGuiItemFlags_Disabled) != 0;
        };
        compact(rows);
        EXPECT_EQ(locked, !disc);
        EXPECT_EQ(psx_preset_available(&lm), disc) << "the preset buttons follow the same lock";
    }
    LauncherModel& lm = ready();
    auto rows = [&] { psx_runtime_rows(&lm, "general", "System", false); };
    // A first frame creates the host window, whose ID the next lines need.
    compact(rows);
    ImGuiWindow* host = window_named("##host");
    // The control's ID is hashed along ImGui's ID stack: window, package, feature, option and then
    // "##boolean". The innermost call here is the outermost scope, so a change to the row's PushID
    // order has to be followed here.
    const ImGuiID scope =
        ImHashStr("video.fast_boot", 0, ImHashStr("general", 0, ImHashStr("psx.runtime.settings", 0, host->ID)));
    ImGui::ActivateItemByID(ImHashStr("##boolean", 0, scope));
    // The activation takes effect in this frame. The second one shows that the change is sent once
    // and not again while the row is merely drawn.
    compact(rows);
    compact(rows);
    EXPECT_EQ(mods.calls, std::vector<std::string>{"set psx.runtime.settings/general/video.fast_boot=true"});
}

TEST_F(PsxCards, CardsStackBelow760) {
    // The two widths lie on either side of the switch: at 760 the left card gets a child window of
    // its own, and at 759 the cards are stacked without it.
    for (float avail : {759.0f, 760.0f}) {
        open_imgui();
        // The window padding on both sides is added so that the space left for the content is
        // exactly avail, which the check inside the frame confirms.
        ImGui::GetIO().DisplaySize = ImVec2(avail + 2.0f * ImGui::GetStyle().WindowPadding.x, 600);
        LauncherModel& lm = ready();
        frame([&] {
            EXPECT_EQ(ImGui::GetContentRegionAvail().x, avail);
            psx_card_row(&lm, theme, "psxdisp", psx_display_card, psx_image_quality_card);
        });
        EXPECT_EQ(window_named("psxdisp_l") != nullptr, avail >= 760.0f) << avail;
        EXPECT_NE(window_named("Image Quality"), nullptr);
        ImGui::DestroyContext();
    }
}

TEST_F(PsxCards, InternalResolutionComboSendsTheChoiceAndReportsARefusal) {
    open_imgui(600, 400);
    LauncherModel& lm = ready();
    // The accepted round comes first. The fake is not reset in between, so the refused round
    // starts with 2x already chosen and still has to send it.
    for (bool refuse : {false, true}) {
        mods.calls.clear();
        // The number picks one particular call: the second set_option since the test began.
        // Clearing calls does not restart that count, as this round makes only one such call
        // itself.
        if (refuse) mods.refuse_at["set_option"] = 2;
        auto row = [&] { psx_package_option_row(&lm, theme); };
        std::string text = compact(row);
        EXPECT_NE(text.find("Internal resolution"), std::string::npos) << text;
        ImGuiWindow* host = window_named("##host");
        ImGui::ActivateItemByID(ImHashStr("##choice", 0, ImHashStr("resolution", 0, host->ID)));
        // This frame opens the list, and the text of the next one includes its entries.
        compact(row);
        text = compact(row);
        EXPECT_NE(text.find("Double"), std::string::npos) << "the choices' labels";
        ImGuiWindow* popup = window_named("##Combo_00");
        ASSERT_NE(popup, nullptr);
        // Each entry is drawn under its index as an integer ID, so the hash takes the index's
        // bytes first and the label after them. Index 1 is the middle choice, with value 2x and
        // label Double.
        const int32_t index = 1;
        ImGui::ActivateItemByID(ImHashStr("Double", 0, ImHashData(&index, sizeof index, popup->ID)));
        compact(row);
        // The provider receives the choice's value, not the label the player sees.
        EXPECT_EQ(mods.calls,
                  std::vector<std::string>{"set psx.enhancement.internal-resolution/internal-resolution/resolution=2x"});
        // A refused change is reported with the provider's own text, and an accepted one leaves
        // the status empty.
        EXPECT_STREQ(lm.mod_status, refuse ? "provider says no" : "");
        if (!refuse) EXPECT_STREQ(mods.find_option(kRows[0].package, kRows[0].feature, "resolution")->option.value, "2x");
    }
}

TEST_F(PsxCards, ImageFilteringIsTurnedBackOnWithoutFalseFailures) {
    open_imgui(600, 500);
    // Switched off beforehand, so the card has a reason to ask for it.
    mods.find("psx.enhancement.image-filtering", "image-filtering")->feature.enabled = 0;
    LauncherModel& locked = ready(false);
    for (int i = 0; i < 3; ++i) frame([&] { psx_image_quality_card(&locked, theme); });
    EXPECT_TRUE(mods.calls.empty());
    EXPECT_STREQ(locked.mod_status, "") << "nothing was asked while mods are locked";

    // Only the first enable call is refused; a later one is accepted.
    mods.refuse_at["enable"] = 1;
    LauncherModel& lm = ready();
    // The card runs every frame while the feature is still off, so it has to remember that it
    // asked. Otherwise three frames would make three calls.
    for (int i = 0; i < 3; ++i) frame([&] { psx_image_quality_card(&lm, theme); });
    EXPECT_EQ(mods.calls.size(), 1u) << "a refusal is tried and reported once";
    EXPECT_STREQ(lm.mod_status, "provider says no");

    lm.job_running = 1;  // locked again, then open: tried again, accepted
    // A frame has to be drawn while locked: only the card's own draw can notice the lock and allow
    // another attempt.
    frame([&] { psx_image_quality_card(&lm, theme); });
    lm.job_running = 0;
    frame([&] { psx_image_quality_card(&lm, theme); });
    EXPECT_EQ(mods.calls.back(), "enable psx.enhancement.image-filtering/image-filtering 1");
    EXPECT_TRUE(mods.find("psx.enhancement.image-filtering", "image-filtering")->feature.enabled);
}

TEST_F(PsxCards, PresetAvailabilityNeedsEveryCondition) {
    // Each case breaks one condition. The disc flag is passed by reference because it is not kept
    // in the provider or in info, but is handed to ready() afterwards.
    struct Case {
        const char* why;
        void (*spoil)(FakeModProvider&, DorvikLauncherCGameInfo&, bool& disc);
    } cases[] = {
        {"available", [](FakeModProvider&, DorvikLauncherCGameInfo&, bool&) {}},
        {"provider lacks the feature switch",
         [](FakeModProvider& p, DorvikLauncherCGameInfo&, bool&) { p.slots().feature_enable = nullptr; }},
        {"no verified disc", [](FakeModProvider&, DorvikLauncherCGameInfo&, bool& disc) { disc = false; }},
        {"no renderer choice",
         [](FakeModProvider&, DorvikLauncherCGameInfo& g, bool&) { g.offers_renderer = 0; }},
        {"a preset option is disabled",
         [](FakeModProvider& p, DorvikLauncherCGameInfo&, bool&) {
             // One disabled option is enough to make both presets unavailable, even though bloom
             // has the same value in each.
             p.find_option("psx.runtime.settings", "display", "video.bloom")->option.disabled = 1;
         }},
        {"a choice lacks the Best value",
         [](FakeModProvider& p, DorvikLauncherCGameInfo&, bool&) {
             // Removes "bicubic", the last choice, so Best could not be set although Faithful
             // still could.
             p.find_option("psx.enhancement.image-filtering", "image-filtering", "fmv_filtering")->choices.pop_back();
         }},
        {"a preset feature is missing",
         [](FakeModProvider& p, DorvikLauncherCGameInfo&, bool&) { p.features.erase(p.features.begin() + 3); }},
    };
    for (const Case& c : cases) {
        // Copies of the provider and info are put back after each case, so the damage does not add
        // up.
        FakeModProvider saved = mods;
        DorvikLauncherCGameInfo saved_info = info;
        bool disc = true;
        // Done before ready(), which builds the model from info and takes the provider's table.
        c.spoil(mods, info, disc);
        LauncherModel& lm = ready(disc);
        // This compares addresses, not text. It holds for the first row only, since both sides
        // read the same table.
        EXPECT_EQ(psx_preset_available(&lm), c.why == cases[0].why) << c.why;
        EXPECT_EQ(psx_current_preset(&lm), -1) << c.why << ": Faithful values but never available";
        mods = saved;
        info = saved_info;
    }
}

TEST_F(PsxCards, PresetsApplyInOrderAndAreRecognised) {
    LauncherModel& lm = ready();
    // Starts away from both presets in the launcher's own settings, so the preset has to change
    // more than the provider's options.
    lm.settings.RendererIndex = 0;
    lm.settings.Widescreen = 1;
    EXPECT_EQ(psx_current_preset(&lm), -1) << "software renderer and widescreen";

    psx_apply_preset(&lm, true);
    // The 15 option rows come first, as calls 0 to 14, and four more calls follow; number 17 among
    // them switches PGXP off.
    ASSERT_EQ(mods.calls.size(), 19u);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(mods.calls[i], std::string("set ") + kRows[i].package + "/" + kRows[i].feature + "/" +
                                     kRows[i].option + "=" + kRows[i].best);
    EXPECT_EQ(mods.calls[17], "enable psx.enhancement.pgxp/pgxp 0");
    // The launcher's own settings follow as well: the renderer goes from 0 to 1 and widescreen
    // from 1 to 0.
    EXPECT_EQ(lm.settings.RendererIndex, 1);
    EXPECT_EQ(lm.settings.Widescreen, 0);
    // 1 stands for Best, 0 for Faithful and -1 for Custom.
    EXPECT_EQ(psx_current_preset(&lm), 1);
    psx_apply_preset(&lm, false);
    EXPECT_EQ(psx_current_preset(&lm), 0);

    // Rows 12 to 15 match both presets: a change there is Custom.
    std::snprintf(mods.find_option("psx.runtime.settings", "display", "video.bloom")->option.value, 128, "%s", "2");
    EXPECT_EQ(psx_current_preset(&lm), -1);
    // Puts bloom back to "0", so the loop below starts from a recognised Faithful state.
    psx_apply_preset(&lm, false);
    for (int32_t* field : {&lm.settings.FrameInterp, &lm.settings.FrameGeneration, &lm.settings.DisplayAspect}) {
        *field = 1;
        // Each field is set alone and cleared again before the next, so each proves by itself that
        // it makes the state Custom.
        EXPECT_EQ(psx_current_preset(&lm), -1);
        *field = 0;
    }
    // Comes last because nothing here switches the filter off again.
    mods.find("psx.enhancement.crt-filter", "crt-filter")->feature.enabled = 1;
    EXPECT_EQ(psx_current_preset(&lm), -1) << "the CRT filter is off in both presets";
}

TEST_F(PsxCards, APresetStopsAtTheFirstRefusal) {
    // The empty text covers a provider that refuses without a reason, where the default message is
    // shown.
    for (const char* error : {"provider says no", ""}) {
        mods.calls.clear();
        mods.error = error;
        mods.refuse_at["set_option"] = 3;
        // Copied after the refusal is planned but before any call is made. Putting it back
        // restarts the count of set_option calls for the second round.
        FakeModProvider fresh = mods;
        LauncherModel& lm = ready();
        lm.settings.RendererIndex = 0;
        psx_apply_preset(&lm, true);
        // The refused call is recorded too: two accepted options and the third that failed.
        EXPECT_EQ(mods.calls.size(), 3u) << "nothing after the refused option";
        // The renderer is still 0, so a stop among the options leaves the launcher's own settings
        // alone.
        EXPECT_EQ(lm.settings.RendererIndex, 0);
        EXPECT_STREQ(lm.mod_status, *error ? error : "The mod operation failed.");
        mods = fresh;
    }
}

}  // namespace

// The Settings view and its video page: the shared row widths, the
// PlayStation tabs and their columns, the generic two-column layout, the
// rows that write the model every frame, and the offers that choose rows.
#include "launcher/pages/settings/settings_view.h"

#include "launcher/launcher_neighbours.h"
#include "launcher/pages/settings/settings_rows.h"
#include "pages_fixture.h"

namespace {

// The list ends with a null entry, since the profile passes no count along with it.
const char* const kGenericPanels[] = {"video", "audio", "hotkeys", nullptr};

// The one mod that the fake provider below reports; vsync_off makes it hold vsync off.
struct FakeMod {
    const char* name;
    uint32_t vsync_off;
};
FakeMod s_mod{"Frame Pacer", 1};

int32_t one_feature(void*) {
    return 1;
}
// The index is ignored because the count is 1. The feature is reported as enabled, so its
// vsync_off applies as soon as the provider is set.
int32_t get_feature(void*, int32_t, DorvikLauncherCModFeature* f) {
    std::snprintf(f->id, sizeof f->id, "%s", "pacer");
    std::snprintf(f->name, sizeof f->name, "%s", s_mod.name);
    f->enabled = 1;
    f->vsync_off = s_mod.vsync_off;
    return 1;
}

class SettingsView : public PagesTest {
protected:
    // The tab bar `name` of the host window.
    static ImGuiTabBar* tab_bar(const char* name) {
        ImGuiWindow* host = window_named("##host");
        return host ? GImGui->TabBars.GetByKey(host->GetID(name)) : nullptr;
    }
    static bool has(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(SettingsView, RowWidthsAndGeneralColumns) {
    // The limits are 760 and 1180: below the first there is one column, between them two, and from
    // 1180 on three. The input card adds a fourth column only at the widest size.
    struct Case {
        float width;
        bool input_card;
        int32_t columns;
    } cases[] = {{1179, false, 2}, {1179, true, 2}, {1180, false, 3}, {1180, true, 4}, {760, false, 2}, {759, true, 1}};
    for (const Case& c : cases) EXPECT_EQ(settings_general_columns(c.width, c.input_card), c.columns) << c.width;

    // A narrow window, so that a long label leaves too little room and the lower limit for the
    // control has to apply.
    open_imgui(260, 400);
    float normal = 0.0f, compact = 0.0f, compact_wide = 0.0f;
    frame([&] {
        normal = settings_fit_w("Internal resolution", theme, 20.0f, true);
        g_psx_compact_settings = true;
        // The wish for 900 is cut to at most 230 in a compact card.
        compact = settings_fit_w("Volume", theme, 900.0f, true);
        g_psx_compact_settings = false;
    });
    EXPECT_GE(normal, 150.0f) << "a long label never squeezes a control below 150";
    EXPECT_LE(compact, 230.0f);
    ImGui::GetIO().DisplaySize = ImVec2(1400, 400);
    frame([&] {
        g_psx_compact_settings = true;
        // With plenty of room and a wish of 0 the result is exactly 230, so here the width does
        // not come from the content.
        compact_wide = settings_fit_w("Volume", theme, 0.0f, false);
        g_psx_compact_settings = false;
    });
    EXPECT_EQ(compact_wide, 230.0f) << "compact cards ignore the content";
}

TEST_F(SettingsView, LabelTipsShowOnlyInTheNormalRows) {
    open_imgui(500, 120);
    auto row = [&](bool compact) {
        // The inner lambda copies compact, because the parameter is gone by the time the row is
        // drawn.
        return [this, compact] {
            g_psx_compact_settings = compact;
            row_label_right("Volume", theme, 150.0f);
            ImGui::Button("x", ImVec2(150, 30));
            g_psx_compact_settings = false;
        };
    };
    const char* tip = "Adjust output volume without changing game speed.";
    // The rectangle covers the label's side of the row. The same area is used for both layouts, so
    // only the compact flag differs.
    EXPECT_TRUE(has(hovered_texts(row(false), ImRect(0, 0, 200, 60)), tip));
    EXPECT_FALSE(has(hovered_texts(row(true), ImRect(0, 0, 200, 60)), tip));
}

TEST_F(SettingsView, GeneralIsChosenAgainOnEachEntryAndDisplayShowsThePreset) {
    open_imgui(1280, 900);
    LauncherModel& lm = model();
    auto draw = [&] { draw_settings(&lm, theme); };
    std::string text = drawn(draw);
    EXPECT_TRUE(has(text, "BIOS") && has(text, "Volume")) << text;
    // 1280 less the padding is still at least 1180, so General is shown here in three columns.
    EXPECT_EQ(settings_general_columns(1280 - 2 * ImGui::GetStyle().WindowPadding.x, false), 3);

    ImGuiTabBar* bar = tab_bar("Settings tabs");
    ASSERT_NE(bar, nullptr);
    // A tab's ID is its label hashed over the bar's ID. The request goes straight into ImGui's
    // bar, without a mouse click.
    bar->NextSelectedTabId = ImHashStr("Display", 0, bar->ID);
    // The bar takes the request in this frame, and the next one is read for the text of the new
    // tab.
    drawn(draw);
    text = drawn(draw);
    EXPECT_TRUE(has(text, "Picture preset") && has(text, "Custom")) << "no preset while the cards are stand-ins";
    EXPECT_FALSE(has(text, "Volume"));
    text = drawn(draw);
    EXPECT_TRUE(has(text, "Picture preset")) << "the tab stays while the view stays";

    frame([] {});  // the view was left
    drawn(draw);   // the bar asks for General; it shows from the next frame
    text = drawn(draw);
    EXPECT_TRUE(has(text, "Volume")) << "back on General";
    EXPECT_FALSE(has(text, "Picture preset"));
}

TEST_F(SettingsView, OtherProfilesGetTheGenericColumns) {
    open_imgui(1100, 700);
    LauncherModel& lm = model();
    // A changed copy, to which the model only keeps a pointer. Clearing the panel list further
    // down therefore affects the next frame directly.
    LauncherSystemProfile generic = kSystemProfileSnes;
    generic.settings_panels = kGenericPanels;
    lm.profile = &generic;
    frame([&] { draw_settings(&lm, theme); });
    EXPECT_TRUE(g_settings_two_col);
    ImGuiWindow* left = window_named("set_l");
    ImGuiWindow* right = window_named("set_r");
    ASSERT_TRUE(left && right);
    // In two columns the second panel starts well to the right of the first, by more than 300.
    EXPECT_GT(right->Pos.x, left->Pos.x + 300.0f) << "audio beside video";

    // Too narrow for two columns: the same two child windows are drawn, but one below the other.
    ImGui::GetIO().DisplaySize = ImVec2(420, 700);
    frame([&] { draw_settings(&lm, theme); });
    EXPECT_FALSE(g_settings_two_col);
    EXPECT_GT(window_named("set_r")->Pos.y, window_named("set_l")->Pos.y) << "audio below video";

    generic.settings_panels = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(1100, 700);
    frame([&] { draw_settings(&lm, theme); });
    EXPECT_TRUE(g_settings_two_col) << "the decision is still made";
    // set_l was drawn in earlier frames of this context, so the null shows that window_named
    // leaves out windows not drawn any more.
    EXPECT_EQ(window_named("set_l"), nullptr);
}

TEST_F(SettingsView, ScaleAndRunAheadAreWrittenEveryFrame) {
    open_imgui(900, 700);
    LauncherModel& lm = model();
    lm.offers_run_ahead = 1;
    // Both values lie outside their ranges. Merely drawing the rows brings them in, without a
    // click: 0 becomes 1 and 7 becomes 4.
    lm.settings.WindowScale = 0;
    lm.settings.RunAhead = 7;
    const std::string text = drawn([&] {
        row_window_scale(&lm, theme);
        row_run_ahead(&lm, theme);
    });
    EXPECT_TRUE(has(text, "1x")) << text;
    EXPECT_EQ(lm.settings.WindowScale, 1);
    EXPECT_EQ(lm.settings.RunAhead, 4);

    // In fullscreen the row leaves even an out of range scale as it is, unlike the windowed case
    // above.
    lm.settings.Fullscreen = 1;
    lm.settings.WindowScale = 0;
    frame([&] { row_window_scale(&lm, theme); });
    EXPECT_EQ(lm.settings.WindowScale, 0) << "inert while fullscreen";
    // A scale with no preview text gives an empty string and not a null pointer.
    EXPECT_STREQ(settings_scale_preview(9), "");
}

// Where the game offers the adaptive view the aspect button reaches it after
// the aspects; without the offer it only steps through the aspects.
TEST_F(SettingsView, TheAspectButtonReachesTheAdaptiveViewWhereOffered) {
    open_imgui(900, 700);
    info.aspect_offers = 7;
    // Notes the label shown and then presses the button, count times. The last press is not seen,
    // so 5 entries show 4 steps, enough to get round to the start again.
    auto presses = [&](LauncherModel& lm, int count) {
        std::vector<std::string> shown;
        for (int i = 0; i < count; ++i) {
            const std::string text = drawn([&] { draw_aspect_row(&lm, theme); });
            ImGuiWindow* host = window_named("##host");
            // ImGui's text output writes a button as "[ label ]". The 2 skips the opening bracket
            // and its space, and the length stops before the closing pair.
            const std::string label = text.substr(text.find("[ ") + 2, text.find(" ]") - text.find("[ ") - 2);
            shown.push_back(label);
            // The label is part of the button's ID, so the ID changes with each step and has to be
            // worked out anew for each press.
            ImGui::ActivateItemByID(ImHashStr(label.c_str(), 0, ImHashStr("aspect_ratio", 0, host->ID)));
            frame([&] { draw_aspect_row(&lm, theme); });
        }
        return shown;
    };
    // Set before model() is called, as the model takes the offer from info when it is built.
    info.offers_adaptive_view = 1;
    EXPECT_EQ(presses(model(), 5), (std::vector<std::string>{"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)",
                                                             "Adaptive", "4:3 (Native)"}));
    info.offers_adaptive_view = 0;
    EXPECT_EQ(presses(model(), 4),
              (std::vector<std::string>{"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)"}));
}

TEST_F(SettingsView, VsyncChoicesFollowTheProfileAndAModHoldsThemOff) {
    open_imgui(900, 900);
    info.offers_vsync = 1;
    info.offers_window_size = 1;
    LauncherModel& lm = model();
    auto draw = [&] { draw_display_controls(&lm, theme); };
    frame(draw);
    // The combo was drawn in the frame before; the next frame opens it, and the one after is read
    // for its entries.
    activate("##host", "##vsync_mode");
    frame(draw);
    std::string text = drawn(draw);
    EXPECT_TRUE(has(text, "VRR")) << text;
    activate("##Combo_00", "VRR");
    frame(draw);
    // Choosing VRR stores 4, although only the label was used to pick it.
    EXPECT_EQ(lm.settings.VSync, 4);

    LauncherSystemProfile other = kSystemProfileSnes;
    lm.profile = &other;
    // Moves away from 4, the VRR value, because this profile's list does not have that choice.
    lm.settings.VSync = 1;
    frame([] {});
    frame(draw);
    activate("##host", "##vsync_mode");
    frame(draw);
    EXPECT_FALSE(has(drawn(draw), "VRR"));

    lm.profile = &kSystemProfilePsx;
    // Only the two callbacks for counting and reading features are filled in; the others stay
    // null.
    DorvikLauncherCModProvider mods{};
    mods.feature_count = one_feature;
    mods.feature_get = get_feature;
    lm.mods = &mods;
    frame([] {});
    text = drawn(draw);
    EXPECT_TRUE(has(text, "Off while this mod is on: Frame Pacer")) << text;
    // While the mod holds vsync off no list is open, and the row names the mod responsible.
    EXPECT_EQ(window_named("##Combo_00"), nullptr);
}

TEST_F(SettingsView, OffersChooseTheFilteringAndResolutionRows) {
    open_imgui(900, 1200);
    // Nearest is expected only with the offer present and the level at 0. The supersampling row
    // needs the offer too and gives way to the internal resolution row when that has entries.
    struct Case {
        int32_t aa_offered, aa_level, ir_count;
        bool nearest, supersampling, internal;
    } cases[] = {
        {1, 0, 0, true, true, false},
        {1, 2, 0, false, true, false},
        {0, 0, 0, false, false, false},
        {1, 0, 2, true, false, true},
    };
    // These arrays are declared outside the loop because info holds pointers to them while the
    // rows are drawn.
    const char* const ir_labels[] = {"Native", "2x"};
    const int32_t ir_values[] = {1, 2};
    for (const Case& c : cases) {
        info.offers_video_extra = c.aa_offered;
        info.offers_fmv_filter = 1;
        info.offers_internal_resolution = c.ir_count > 0;
        // Without entries the pointers are null as well, so a row that ignored the count would
        // have nothing to read.
        info.ir_labels = c.ir_count ? ir_labels : nullptr;
        info.ir_values = c.ir_count ? ir_values : nullptr;
        info.ir_count = c.ir_count;
        // Built anew in each round, after info has been filled, so the offers of the case before
        // do not linger.
        LauncherModel& lm = model();
        lm.settings.AntiAliasing = c.aa_level;
        const std::string text = drawn([&] { draw_display_controls(&lm, theme); });
        const std::string where = std::to_string(c.aa_offered) + "/" + std::to_string(c.aa_level);
        EXPECT_EQ(has(text, "Nearest"), c.nearest) << where;
        EXPECT_EQ(has(text, "Supersampling"), c.supersampling) << where;
        EXPECT_EQ(has(text, "Internal resolution"), c.internal) << where;
    }
}

}  // namespace

// The Mods view's features page: the list (builtin packages left out,
// shared group headers, the sort, channel search, empty texts, the
// selection), "Disable all" with its roll-back, and the detail panel with
// badges, findings, files and a manifest link that is not a web address.
#include "launcher/pages/mods/mod_features.h"

#include "fake_mod_provider.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/pages/launcher_artwork.h"
#include "pages_fixture.h"

namespace {

// Runs the features page against a fake provider that logs the calls it receives and can refuse a
// chosen one. The fixture registers five features, and a test then draws the page or calls the
// model functions directly and compares the drawn text, the status line and the call log. Features
// are named by their index in the provider, which differs from their place in the sorted list. Web
// links go to a recording opener, which is installed before each test and removed after it.
std::vector<std::string> s_links_opened;
bool record_link_open(const char* url) {
    s_links_opened.push_back(url);
    return true;
}

class ModFeatures : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        s_links_opened.clear();
        launcher_set_url_opener(record_link_open);
        // The order of these calls fixes the indexes used below: rewind 0, zoom 1, orbit 2, hud 3
        // and fps 4. Adding a feature in between would shift them.
        mods.add("psx.feature.rewind", "rewind");
        feature("b.pkg", "zoom", "Camera", "Zoom");
        feature("a.pkg", "orbit", "Camera", "Orbit");
        feature("a.pkg", "hud", "", "HUD Scale").channel = 2;
        feature("c.pkg", "fps", "Speed", "Frame Unlock").channel = 1;
    }
    void TearDown() override {
        // The opener is set outside the fixture and would stay in place for later tests if it were
        // not taken back.
        launcher_set_url_opener(nullptr);
        PagesTest::TearDown();
    }
    DorvikLauncherCModFeature& feature(const char* pkg, const char* id, const char* group, const char* name) {
        DorvikLauncherCModFeature& f = mods.add(pkg, id).feature;
        std::snprintf(f.group, sizeof f.group, "%s", group);
        std::snprintf(f.name, sizeof f.name, "%s", name);
        return f;
    }
    LauncherModel& ready() {
        const std::string path = file("game.cue");
        pages_disc_answers()["game.cue"] = pages_disc("SLUS-00001");
        LauncherModel& lm = model(path.c_str());
        lm.mods = mods.table();
        return lm;
    }
    // Building the list is not a pure read: mod_feature_list also moves the model's selection when
    // the selected feature is not listed.
    std::vector<std::string> names(LauncherModel& lm) {
        bool any = false;
        std::vector<std::string> out;
        for (const ModFeatureListItem& item : mod_feature_list(&lm, &any)) out.push_back(item.feature.name);
        return out;
    }
    std::string page(LauncherModel& lm) {
        return drawn([&] { draw_mod_features(&lm, &theme); });
    }
    void mods_disable_all_and_expect(LauncherModel& lm, const std::vector<std::string>& calls) {
        // Clears the log first, so the comparison covers this one run and also its order.
        mods.calls.clear();
        mod_disable_all(&lm);
        EXPECT_EQ(mods.calls, calls);
    }
    static bool has(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
    FakeModProvider mods;
};

TEST_F(ModFeatures, TheListGroupsSortsAndSearches) {
    open_imgui(1100, 700);
    LauncherModel& lm = ready();
    // HUD Scale has an empty group, which sorts before the named ones although the page heads it
    // General. Orbit and Zoom come from different packages and are ordered by name within Camera.
    EXPECT_EQ(names(lm), (std::vector<std::string>{"HUD Scale", "Orbit", "Zoom", "Frame Unlock"}))
        << "builtin packages left out; group, then name";
    // 3 is the provider index of HUD Scale, not its position in the list, which is 0.
    EXPECT_EQ(lm.mod_selected_feature, 3) << "an unlisted selection moves to the first sorted item";
    const std::string text = page(lm);
    EXPECT_EQ(text.find("Camera"), text.rfind("Camera")) << "one header for both packages\n" << text;
    EXPECT_TRUE(has(text, "General") && has(text, "DEV") && has(text, "EXP")) << text;

    // No feature has this word in its name; HUD Scale is found through its channel, in either
    // letter case.
    for (const char* query : {"developer", "DeVeLoPeR"}) {
        std::snprintf(lm.mod_search, sizeof lm.mod_search, "%s", query);
        EXPECT_EQ(names(lm), std::vector<std::string>{"HUD Scale"}) << query;
    }
    std::snprintf(lm.mod_search, sizeof lm.mod_search, "%s", "experimental");
    EXPECT_EQ(names(lm), std::vector<std::string>{"Frame Unlock"});
    // The searches above can move the selection, so it is set to Orbit again. With an empty list
    // there is no first item to move to, and Orbit in the drawn text can then come only from the
    // detail panel.
    lm.mod_selected_feature = 2;
    std::snprintf(lm.mod_search, sizeof lm.mod_search, "%s", "nothing like it");
    const std::string miss = page(lm);
    EXPECT_TRUE(has(miss, "No matching features.")) << miss;
    EXPECT_EQ(lm.mod_selected_feature, 2) << "the detail keeps its feature";
    EXPECT_TRUE(has(miss, "Orbit")) << miss;

    // Only the builtin rewind remains, and it does not count as installed, so the text differs
    // from that of a search without a match.
    mods.features.resize(1);
    lm.mod_search[0] = '\0';
    const std::string none = page(lm);
    EXPECT_TRUE(has(none, "No mod features installed.") &&
                has(none, "Install or select a feature to configure it."))
        << none;
}

TEST_F(ModFeatures, DisableAllIsAllOrNothing) {
    LauncherModel& lm = ready();
    mods.slots().hide_hidden_features = 1;
    mods.add("d.pkg", "secret").feature.hidden = 1;
    // The third switch, hud, is refused. The log still shows it, then the two finished switches
    // are undone in reverse order; hud needs no undoing and fps is never tried.
    mods.refuse_at["enable"] = 3;
    mods_disable_all_and_expect(lm, {"enable b.pkg/zoom 0", "enable a.pkg/orbit 0", "enable a.pkg/hud 0",
                                     "enable a.pkg/orbit 1", "enable b.pkg/zoom 1"});
    EXPECT_STREQ(lm.mod_status, "provider says no");
    for (const FakeModFeature& f : mods.features) EXPECT_TRUE(f.feature.enabled) << f.feature.id;

    mods.refuse_at.clear();
    // Orbit cannot be fetched, yet zoom before it is not switched either, so all the features are
    // read before the first change. With the provider's error text empty, the status line falls
    // back to a general message.
    mods.unfetchable = {2};
    mods.error.clear();
    mods_disable_all_and_expect(lm, {});
    EXPECT_STREQ(lm.mod_status, "The mod operation failed.") << "a failed fetch changes nothing";

    mods.unfetchable.clear();
    mods_disable_all_and_expect(lm, {"enable b.pkg/zoom 0", "enable a.pkg/orbit 0", "enable a.pkg/hud 0",
                                     "enable c.pkg/fps 0"});
    EXPECT_STREQ(lm.mod_status, "All mod features disabled. Changes apply on PLAY.");
    // Index 0 is the builtin rewind and index 5 the hidden feature added above.
    EXPECT_TRUE(mods.features[0].feature.enabled && mods.features[5].feature.enabled)
        << "builtin and concealed features stay";
}

TEST_F(ModFeatures, TheDetailPanelShowsFindingsFilesAndRefusesForeignLinks) {
    open_imgui(1100, 700);
    LauncherModel& lm = ready();
    // Index 4 is fps, whose channel 1 is shown as EXPERIMENTAL here and as EXP in the list.
    FakeModFeature& f = mods.features[4];
    std::snprintf(f.feature.source_url, sizeof f.feature.source_url, "%s", "javascript:alert(1)");
    std::snprintf(f.feature.source_name, sizeof f.feature.source_name, "%s", "Homepage");
    DorvikLauncherCModDiagnostic finding{};
    finding.severity = 2;
    std::snprintf(finding.message, sizeof finding.message, "%s", "Conflicts with Orbit");
    std::snprintf(finding.other_package, sizeof finding.other_package, "%s", "a.pkg");
    std::snprintf(finding.other_feature, sizeof finding.other_feature, "%s", "orbit");
    f.findings.push_back(finding);
    DorvikLauncherCModResource& pack = f.resource("pack", "Textures", false, "folder");
    std::snprintf(pack.file_description, sizeof pack.file_description, "%s", "HD texture pack");
    std::snprintf(pack.path, sizeof pack.path, "%s", "/packs/hd");
    lm.mod_selected_feature = 4;
    const std::string text = page(lm);
    for (const char* part : {"EXPERIMENTAL", "Conflicts with Orbit", "Also involved: a.pkg / orbit", "Files",
                             "Textures (optional)", "Select Texture Pack Folder", "Clear selection", "hd"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;

    ImGuiWindow* detail = window_named("##mod_feature_detail");
    ASSERT_NE(detail, nullptr);
    // The button's id is its label hashed with the resource id and the panel's window id as seeds,
    // so a changed label or nesting breaks this lookup. The click happens in the next drawn page.
    ImGui::ActivateItemByID(ImHashStr("Clear selection", 0, ImHashStr("pack", 0, detail->ID)));
    page(lm);
    EXPECT_STREQ(lm.mod_status, "Textures selection cleared. Changes apply on PLAY.");

    // The manifest's link: clicked, not opened, its address on the status line.
    // Only the top lines (name, origin, source) are clicked.
    for (float y = detail->Pos.y + 4.0f; y < detail->Pos.y + 90.0f && !has(lm.mod_status, "javascript:"); y += 4.0f)
        for (float x = detail->Pos.x + 10.0f; x < detail->Pos.x + 200.0f; x += 15.0f) {
            // Press and release each get a frame of their own, because an ImGui button normally
            // reacts to the release. The break ends only the row; the outer condition then ends
            // the sweep.
            ImGui::GetIO().AddMousePosEvent(x, y);
            ImGui::GetIO().AddMouseButtonEvent(0, true);
            page(lm);
            ImGui::GetIO().AddMouseButtonEvent(0, false);
            page(lm);
            if (has(lm.mod_status, "javascript:")) break;
        }
    EXPECT_TRUE(s_links_opened.empty());
    EXPECT_TRUE(has(lm.mod_status, "javascript:alert(1)")) << lm.mod_status;
}

}  // namespace

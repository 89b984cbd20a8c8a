// The Mods view's packages page: empty texts, search by author or
// description without moving the selection, removal and the selection
// after it, the version combo, the variant without package switches, the
// author line's links, the install button, and the Quick Mods tile.
#include "launcher/pages/mods/mod_packages.h"

#include "fake_mod_provider.h"
#include "launcher/launcher_neighbours.h"
#include "pages_fixture.h"

namespace {

// The provider starts with four removable packages whose name equals their id, in the order alpha,
// bravo, charlie, delta. The tests address them by that index, 0 to 3, so a new package has to go
// after them.
class ModPackages : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        desk.install();
        for (const char* id : {"alpha", "bravo", "charlie", "delta"}) {
            DorvikLauncherCModPackage& p = mods.package(id, id);
            p.removable = 1;
        }
        // Charlie is findable only through its author and delta only through its description,
        // because neither search phrase occurs in an id or name.
        std::snprintf(mods.packages[2].author, 96, "%s", "Night Owls");
        std::snprintf(mods.packages[3].description, 512, "%s", "Adds a Widescreen HUD");
        mods.package("psx.runtime.settings", "Runtime settings");
    }
    void TearDown() override {
        FakeDesktop::uninstall();
        PagesTest::TearDown();
    }
    LauncherModel& ready() {
        // Each call replaces the model the fixture holds, so a reference from an earlier call
        // dangles. The disc answer is keyed by bare file name, without the temporary folder, and
        // is in place before the model that may ask for it is built.
        const std::string path = file("game.cue");
        pages_disc_answers()["game.cue"] = pages_disc("SLUS-00001");
        LauncherModel& lm = model(path.c_str());
        lm.mods = mods.table();
        return lm;
    }
    std::string page(LauncherModel& lm) {
        return drawn([&] { draw_mod_packages(&lm, &theme); });
    }
    static bool has(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
    FakeModProvider mods;
    FakeDesktop desk;
};

TEST_F(ModPackages, SearchKeepsTheSelectionAndEmptyListsSaySo) {
    open_imgui(1100, 600);
    LauncherModel& lm = ready();
    lm.mod_selected_package = 1;
    // Both queries differ in letter case from the stored texts "Night Owls" and "Adds a Widescreen
    // HUD", so a case-sensitive match would fail here. The query's first letter picks which
    // package must show up.
    for (const char* query : {"night OWLS", "widescreen hud"}) {
        std::snprintf(lm.mod_search, sizeof lm.mod_search, "%s", query);
        const std::string text = page(lm);
        EXPECT_TRUE(has(text, query[0] == 'n' ? "charlie" : "delta")) << query << "\n" << text;
        EXPECT_FALSE(has(text, "alpha\n")) << query;
        EXPECT_EQ(lm.mod_selected_package, 1) << "the search does not move the selection";
    }
    std::snprintf(lm.mod_search, sizeof lm.mod_search, "%s", "zzz");
    EXPECT_TRUE(has(page(lm), "No matching packages."));
    EXPECT_FALSE(has(page(lm), "Runtime settings")) << "builtin packages are never listed";
    // No index is valid once the list is empty, so the detail side has to show its hint instead of
    // reading a package.
    mods.packages.clear();
    const std::string empty = page(lm);
    EXPECT_TRUE(has(empty, "No matching packages.") && has(empty, "Install or select a package to configure it."));
}

TEST_F(ModPackages, RemovingMovesTheSelectionBackOne) {
    open_imgui(1100, 600);
    struct Case {
        // Index 3 steps back to 2, which is charlie, while index 0 has nothing before it and must
        // stay 0 instead of becoming -1.
        int32_t selected, after;
    } cases[] = {{0, 0}, {3, 2}};
    for (const Case& c : cases) {
        // This copy is taken before the removal. It still knows the removed package's id for the
        // check below, and assigning it back gives the next case the full list again.
        FakeModProvider fresh = mods;
        LauncherModel& lm = ready();
        lm.mod_selected_package = c.selected;
        page(lm);
        // An item's id is its label hashed with the id of its window, and the activation only
        // takes effect in the next frame. The page has to be drawn beforehand, since
        // window_named() finds only windows active in the latest frame and its result is used
        // unchecked here. One more frame handles the press and another shows the dialog.
        ImGui::ActivateItemByID(ImHashStr("Remove", 0, window_named("##mod_detail")->ID));
        page(lm);
        const std::string dialog = page(lm);
        EXPECT_TRUE(has(dialog, "from this installation?")) << dialog;
        ImGuiWindow* popup = window_named("Remove mod package?");
        ASSERT_NE(popup, nullptr);
        // The dialog's button has the same label as the one on the page. The popup's own id as the
        // seed is what tells the two apart.
        ImGui::ActivateItemByID(ImHashStr("Remove", 0, popup->ID));
        page(lm);
        // For the case {3, 2} this expects "remove delta 1.0.0".
        EXPECT_EQ(mods.calls.back(), std::string("remove ") + fresh.packages[c.selected].id + " 1.0.0");
        EXPECT_EQ(lm.mod_selected_package, c.after);
        mods = fresh;
    }
}

TEST_F(ModPackages, VersionsAndThePackageVariant) {
    open_imgui(1100, 600);
    LauncherModel& lm = ready();
    mods.packages[0].option_count = 1;
    mods.versions["alpha"] = {{"1.0.0", 1, 0}};
    std::string text = page(lm);
    EXPECT_EQ(window_named("##mod_version"), nullptr);
    EXPECT_FALSE(has(text, "Enabled")) << "the features variant has no package switch";
    EXPECT_FALSE(has(text, "[enabled]") || has(text, "[disabled]"));

    // With a second version there is something to choose. The combo's list shows only after the
    // activation has been handled, hence two draws before its text is read.
    mods.versions["alpha"].push_back({"0.9.0", 0, 1});
    page(lm);
    ImGui::ActivateItemByID(ImHashStr("##mod_version", 0, window_named("##mod_detail")->ID));
    page(lm);
    text = page(lm);
    EXPECT_TRUE(has(text, "0.9.0")) << text;

    // The model keeps the table set in ready(), so the other variant appears in the next draw
    // without a new model.
    mods.slots().feature_count = nullptr;  // a provider without per-feature slots
    text = page(lm);
    EXPECT_TRUE(has(text, "Enabled") && has(text, "[disabled]")) << text;
}

TEST_F(ModPackages, AuthorLinksSplitTheLine) {
    open_imgui(900, 200);
    DorvikLauncherCModAuthorLink links[3]{};
    std::snprintf(links[0].label, 64, "%s", "Owls");
    std::snprintf(links[0].url, 256, "%s", "https://owls.example");
    std::snprintf(links[1].label, 64, "%s", "Bats");
    std::snprintf(links[1].url, 256, "%s", "https://bats.example");
    std::snprintf(links[2].label, 64, "%s", "Ghost");  // not in the text
    std::snprintf(links[2].url, 256, "%s", "https://ghost.example");
    // The links come in a different order than the names, Owls before Bats, yet the line must
    // follow the text. It splits into "Bats", " and " and "Owls", and the log's blank next to the
    // blanks of " and " gives the double spaces expected below.
    const std::string line = drawn([&] { draw_linkified_mod_author("Bats and Owls", links, 3, theme); });
    // The log puts a blank between the pieces of one line.
    EXPECT_EQ(line, "by:  Bats  and  Owls") << "link, muted text, link; no unused link";
    // The array is still filled, but a count of 0 means no link is used. The author text stays one
    // piece, so "and" has single blanks around it.
    const std::string plain = drawn([&] { draw_linkified_mod_author("Bats and Owls", links, 0, theme); });
    EXPECT_EQ(plain, "by:  Bats and Owls");
}

TEST_F(ModPackages, InstallAsksForAPackageFile) {
    open_imgui(1100, 600);
    LauncherModel& lm = ready();
    for (bool refuse : {false, true}) {
        // The provider is not reset between the rounds, so the refused round makes the second
        // install call of this test, which the 2 stands for.
        if (refuse) mods.refuse_at["install"] = 2;
        desk.answers = {"/downloads/fun.psxmod"};
        page(lm);
        ImGui::ActivateItemByID(ImHashStr("Install .psxmod", 0, window_named("##host")->ID));
        page(lm);
        ASSERT_FALSE(desk.asked.empty());
        EXPECT_EQ(desk.asked.back().title, "Install Mod Package");
        EXPECT_EQ(desk.asked.back().patterns, std::vector<std::string>{"*.psxmod"});
        EXPECT_EQ(desk.asked.back().label, "Quelvaron mod package (.psxmod)");
        // The call is recorded in both rounds, so a refusal shows only in the status line.
        EXPECT_EQ(mods.calls.back(), "install /downloads/fun.psxmod");
        EXPECT_STREQ(lm.mod_status, refuse ? "provider says no" : "Package installed. Changes apply when you press PLAY.");
    }
}

TEST_F(ModPackages, QuickModsAreGreyedWhileModsAreLocked) {
    open_imgui(400, 300);
    // Only turbo is marked quick, so the tile must leave slow out although both features belong to
    // the same package.
    mods.add("fun.pkg", "turbo").feature.quick = 1;
    mods.add("fun.pkg", "slow");
    for (bool locked : {true, false}) {
        mods.calls.clear();
        LauncherModel& lm = ready();
        // A running job is what locks the mods here.
        lm.job_running = locked;
        auto tile = [&] { draw_quick_mods(&lm, &theme); };
        // This first draw also creates the list window, whose position the click below is aimed
        // from.
        const std::string text = drawn(tile);
        EXPECT_TRUE(has(text, "turbo") && !has(text, "slow")) << text;
        ImGuiWindow* list = window_named("##quick_mod_list");
        ASSERT_NE(list, nullptr);
        ImGui::GetIO().AddMousePosEvent(list->Pos.x + 60.0f, list->Pos.y + 10.0f);  // on the name
        // Press and release go into separate frames, so that ImGui sees the button go down and
        // then up over the same item.
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        frame(tile);
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        frame(tile);
        EXPECT_EQ(mods.calls.size(), locked ? 0u : 1u) << "a click on the name toggles only when unlocked";
    }
}

}  // namespace

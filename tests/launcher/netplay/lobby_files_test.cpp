// The mod files the lobby's plan needs from this machine, the "Mod files
// needed" dialog and the labels of the file codes other players report.
#include "launcher/netplay/lobby_files.h"

#include <cstring>

#include "launcher/netplay/lobby_room_fixture.h"

namespace {

class LobbyFiles : public LobbyRoomTest {
protected:
    void SetUp() override {
        LobbyRoomTest::SetUp();
        FakeModFeature& one = mods.add("pkg.a", "feat1");
        one.resource("disc", "Other Game disc", true);
        one.resource("extra", "Extra music", false);
        FakeModFeature& two = mods.add("pkg.a", "feat2");
        two.resource("disc2", "Other Game disc", true);  // the same label as feat1's
        two.resource("save", "Save file", true);
        two.resource("bank", "Sound bank", true).ok = 1;
        mods.add("pkg.b", "feat3").resource("third", "Third disc", true);
        fake.plan_mod("pkg.a", "Alpha", true, "feat1=speed~3+mode~fast,,feat2");  // options as the host sends them
        fake.plan_mod("pkg.b", "Beta", false, "feat3");  // not installed here
    }
    std::function<void()> popup_draw() {
        return [this] { draw_lobby_mod_files_popup(&model, theme, &table, false); };
    }
    std::string popup(bool host = false) {
        return frame([&] { draw_lobby_mod_files_popup(&model, theme, &table, host); });
    }
    static std::string labels_of(const std::vector<LobbyMissingFile>& list) {
        std::string out;
        for (const LobbyMissingFile& f : list)
            out += f.package_id + "/" + f.feature_id + "/" + f.mod_name + ":" + f.resource.label + ";";
        return out;
    }
};

constexpr const char* kGuestNote = "The host enabled mods that use files from your own copy of other games.";

TEST_F(LobbyFiles, TheMissingListTakesInstalledPlanModsOncePerLabel) {
    EXPECT_EQ(labels_of(lobby_local_missing_files(&model, &table)),
              "pkg.a/feat1/Alpha:Other Game disc;pkg.a/feat2/Alpha:Save file;");
    // A plan mod not installed here contributes nothing even once it is.
    fake.plan[1].installed = 1;
    EXPECT_EQ(lobby_local_missing_files(&model, &table).size(), 3u);
    // Missing slots give an empty list.
    DorvikLauncherCNetplayCallbacks no_plan = table;
    no_plan.lobby_mods_get = nullptr;
    EXPECT_TRUE(lobby_local_missing_files(&model, &no_plan).empty());
    mods.slots().feature_resource_get = nullptr;
    EXPECT_TRUE(lobby_local_missing_files(&model, &table).empty());
    model.mods = nullptr;
    EXPECT_TRUE(lobby_local_missing_files(&model, &table).empty());
}

TEST_F(LobbyFiles, TheDialogOpensWhenTheListGrowsAndLaterKeepsItClosedWhileItShrinks) {
    popup();
    std::string text = popup();
    EXPECT_TRUE(has(text, kGuestNote));
    EXPECT_TRUE(has(text, "Other Game disc"));
    EXPECT_TRUE(has(text, "(Alpha)"));
    EXPECT_TRUE(has(text, "Not selected"));
    EXPECT_FALSE(has(text, "Third disc"));
    EXPECT_TRUE(has(popup(true), "Mods enabled for this lobby use files from your own copy of other games."));
    click(popup_draw(), "Mod files needed", {"Later"});
    EXPECT_FALSE(has(popup(), kGuestNote));
    // One file found: the list shrank, the dialog stays closed.
    mods.find("pkg.a", "feat2")->resources[1].ok = 1;
    popup();
    EXPECT_FALSE(has(popup(), kGuestNote));
    // Another file needed: it grew, the dialog opens again.
    mods.find("pkg.a", "feat2")->resource("movie", "Movie folder", true, "folder");
    popup();
    text = popup();
    EXPECT_TRUE(has(text, kGuestNote));
    EXPECT_TRUE(has(text, "Movie folder"));
    // Its title bar's close button holds it closed as Later does.
    click(popup_draw(), "Mod files needed", {"#CLOSE"});
    EXPECT_FALSE(has(popup(), kGuestNote));
    // Nothing missing closes it; the next missing file opens it again.
    fake.plan.clear();
    popup();
    fake.plan_mod("pkg.b", "Beta", true, "feat3");
    popup();
    EXPECT_TRUE(has(popup(), "Third disc"));
}

TEST_F(LobbyFiles, SelectFileHandsThePickedPathToTheProvider) {
    desktop.answers = {"/games/other.cue"};
    popup();
    click(popup_draw(), "Mod files needed", {"pkg.a/feat1/disc", "Select file"});
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_EQ(desktop.asked[0].title, "Other Game disc");
    EXPECT_EQ(mods.calls.back(), "path pkg.a/feat1/disc=/games/other.cue");
    // A chosen file that is not usable yet: its state text, and "Change file".
    mods.find("pkg.a", "feat1")->resources[0].ok = 0;
    std::snprintf(mods.find("pkg.a", "feat1")->resources[0].status, 256, "%s", "Wrong disc");
    const std::string text = popup();
    EXPECT_TRUE(has(text, "Wrong disc"));
    EXPECT_TRUE(has(text, "Change file"));
}

TEST_F(LobbyFiles, ReportedCodesBecomeLabels) {
    struct Case {
        const char* codes;
        bool provider;
        const char* labels;
    } cases[] = {
        {"pkg.a/feat2", true, "Other Game disc, Save file, Sound bank"},
        {"pkg.a/feat1;pkg.a/feat2;pkg.a/feat1", true, "Other Game disc, Save file, Sound bank"},
        {"pkg.a/feat1", false, "feat1"},
        {"nofeature;;pkg.z/unknown;", true, "unknown"},
        {"pkg.z/a/b", true, "a/b"},
        {"pkg.z/bad\nname\x7f", true, "badname"},
        {"pkg.z/", true, ""},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        model.mods = c.provider ? mods.table() : nullptr;
        EXPECT_EQ(lobby_files_labels(&model, c.codes), c.labels) << c.codes;
    }
    EXPECT_EQ(lobby_files_labels(&model, nullptr), "");
}

TEST_F(LobbyFiles, APeersCodesAreReadAndLabelledWithin256Bytes) {
    // The member record's 256 bytes, full and without an end: nothing past
    // them is read.
    char record[300];
    std::memset(record, 'x', sizeof record);
    std::memcpy(record, "p/first;", 8);
    std::memcpy(record + 251, ";p/ab", 5);
    std::memcpy(record + 256, "cdef;p/secret", 13);
    record[sizeof record - 1] = '\0';
    model.mods = nullptr;
    EXPECT_EQ(lobby_files_labels(&model, record), "first, ab");
    // Many distinct labels: the text stays within 255 bytes, whole characters.
    std::string codes;
    for (int i = 0; i < 40; ++i) codes += "p/\xC3\xA9tape" + std::to_string(i) + ";";
    const std::string labels = lobby_files_labels(&model, codes.c_str());
    EXPECT_LE(labels.size(), kLobbyFileCodesBytes - 1);
    EXPECT_NE(static_cast<unsigned char>(labels.back()) & 0xC0, 0xC0u);
    EXPECT_EQ(labels.rfind("\xC3\xA9tape0, \xC3\xA9tape1, ", 0), 0u);
}

}  // namespace

// Pick requests: the builders' titles, patterns and start places, the
// desktop dialog's answers reaching the callback, and the built-in browser
// taking over a request whose dialog failed or whose path was cut.
#include "launcher/pages/pick_request.h"

#include "launcher/pages/builtin_picker.h"
#include "pages_fixture.h"

namespace {

// One shared record drives the fake desktop dialog: available, result and answer are what it
// replies, while title, patterns and calls note what it was asked. The title starts as "(none)" so
// a dialog that was not called can be told from one called with a null title, which is noted as
// "(null)".
struct Desktop {
    int32_t available = 1;
    // In these tests 1 means a path was chosen and 0 a cancel; -1 and 2 both count as a failed
    // dialog.
    int32_t result = 1;
    std::string answer;
    std::string title = "(none)";
    std::vector<std::string> patterns;
    int calls = 0;
};
Desktop s_desk;

int32_t desk_available() {
    return s_desk.available;
}
// The same function serves as the open and the save dialog. A too long answer is cut by snprintf
// to the caller's buffer and the result is still returned, which is how the path test below
// produces a cut path.
int32_t desk_file(const char* title, const char* const* patterns, int32_t count, const char*, char* buf, size_t size) {
    ++s_desk.calls;
    s_desk.title = title ? title : "(null)";
    s_desk.patterns.assign(patterns, patterns + count);
    std::snprintf(buf, size, "%s", s_desk.answer.c_str());
    return s_desk.result;
}
int32_t desk_folder(const char* title, const char*, char* buf, size_t size) {
    // Null patterns with a count of 0 form an empty range, so a folder request clears the noted
    // patterns and raises the same call counter.
    return desk_file(title, nullptr, 0, nullptr, buf, size);
}
const LauncherDesktopPicker kDesk{desk_available, desk_file, desk_file, desk_folder};

class Picks : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // The record is a global and would otherwise carry answers and counts from one test into
        // the next.
        s_desk = Desktop{};
        launcher_set_desktop_picker(&kDesk);
        launcher_pick_reset_for_test();
        // A value set in the shell that runs the tests would otherwise turn up as a start path.
        unsetenv("DORVIK_DISC_HINT");
    }
    void TearDown() override {
        launcher_set_desktop_picker(nullptr);
        // A browser request left open is ended here, after the test body's locals are gone. A test
        // whose callback captures locals by reference therefore has to finish the browser itself.
        builtin_picker_finish(nullptr);
        launcher_pick_reset_for_test();
        PagesTest::TearDown();
    }
};

TEST_F(Picks, RomRequestTitlePatternsAndStartPlace) {
    // The count of 5 covers the null entries too; they are skipped and do not end the list, so
    // three patterns remain.
    const char* five[] = {"*.cue", nullptr, "*.bin", nullptr, "*.chd"};
    PickRequest r = rom_pick_request(nullptr, "", five, 5, "Discs", false);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.chd"}));
    EXPECT_EQ(r.filter_label, "Discs");
    EXPECT_TRUE(r.start_path.empty());

    const std::string hint = file("hint.cue");
    setenv("DORVIK_DISC_HINT", hint.c_str(), 1);
    LauncherModel& m = model();
    // Neither a folder nor a missing file can serve as the start file, so both fall back to the
    // hint.
    for (const std::string& rom : {root.string(), (root / "missing.cue").string()}) {
        std::snprintf(m.media_path, sizeof m.media_path, "%s", rom.c_str());
        EXPECT_EQ(rom_pick_request(&m, "T", nullptr, 0, nullptr, false).start_path, hint) << rom;
    }
    // Once the game path names an existing file it wins over the hint, which is still set.
    const std::string game = file("game.cue");
    std::snprintf(m.media_path, sizeof m.media_path, "%s", game.c_str());
    EXPECT_EQ(rom_pick_request(&m, "T", nullptr, 0, nullptr, false).start_path, game);
    setenv("DORVIK_DISC_HINT", root.string().c_str(), 1);
    m.media_path[0] = '\0';
    EXPECT_TRUE(rom_pick_request(&m, "T", nullptr, 0, nullptr, false).start_path.empty()) << "a folder never qualifies";
}

TEST_F(Picks, DesktopAnswersReachTheModelBeforeUiPickReturns) {
    LauncherModel& m = model();
    const std::string game = file("game.cue");
    s_desk.answer = game;
    request_rom_picker(&m, "Select Disc", nullptr, 0, nullptr, false);
    EXPECT_STREQ(m.media_path, game.c_str());
    // The answer still holds another existing file, so this shows that the result decides and not
    // the text in the buffer.
    s_desk.result = 0;  // cancel
    s_desk.answer = file("other.cue");
    request_rom_picker(&m, "Select Disc", nullptr, 0, nullptr, false);
    EXPECT_STREQ(m.media_path, game.c_str());
    EXPECT_FALSE(g_picker.open);
    EXPECT_FALSE(g_native_picker_failed);
}

TEST_F(Picks, DiscSlotPickSetsThatSlot) {
    const std::string d1 = file("d1.cue"), d2 = file("d2.cue"), d3 = file("d3.cue");
    // The disc entries only point into d1, d2 and d3, so those strings have to outlive every use
    // of the model.
    const DorvikLauncherCDisc discs[] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", d2.c_str()}, {3, "Disc 3", d3.c_str()}};
    info.discs = discs;
    info.disc_count = 3;
    LauncherModel& m = model();
    s_desk.answer = file("chosen3.cue");
    // Slots count from 0, so index 2 is Disc 3.
    request_disc_slot_picker(&m, 2, "Select Disc 3", nullptr, 0, nullptr, false);
    EXPECT_EQ(std::string(launcher_model_disc_path(&m, 2)), s_desk.answer);
}

TEST_F(Picks, LobbyPickWithoutNounOrPatterns) {
    LauncherModel m{};
    m.media_noun = "";
    // A cancel keeps the bare model untouched; only what the dialog was asked matters here.
    s_desk.result = 0;
    lobby_pick_game_rom(&m);
    EXPECT_EQ(s_desk.title, "Select ROM");
    EXPECT_TRUE(s_desk.patterns.empty());
}

TEST_F(Picks, AFailedDialogHandsTheSameRequestToTheBrowser) {
    for (const int32_t failure : {-1, 2}) {
        // Without this reset, the failure flag raised in the -1 round could satisfy the check in
        // the round for 2.
        launcher_pick_reset_for_test();
        s_desk.result = failure;
        int answers = 0;
        std::string got;
        // The callback travels with the request into the browser, so it runs at
        // builtin_picker_finish and not inside ui_pick_file.
        ui_pick_file(nullptr, nullptr, {"*.mcd"}, "Cards", [&](const char* p) {
            ++answers;
            got = p ? p : "(null)";
        });
        EXPECT_EQ(s_desk.title, "(null)") << "a null title lets the dialog choose its own";
        EXPECT_TRUE(g_native_picker_failed);
        EXPECT_TRUE(g_picker.open);
        EXPECT_EQ(g_picker.filter_label, "Cards");
        EXPECT_EQ(answers, 0) << "ui_pick itself does not answer";
        builtin_picker_finish("/x/card.mcd");
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(got, "/x/card.mcd");
    }
    PickRequest odd;
    // The cast makes a kind with no dialog of its own, which has to end in the browser as well.
    odd.kind = static_cast<PickKind>(7);
    launcher_pick_reset_for_test();
    ui_pick(nullptr, std::move(odd));
    EXPECT_TRUE(g_native_picker_failed) << "an unknown kind counts as a failed dialog";
}

TEST_F(Picks, NoDesktopServiceMeansTheBrowserAtOnce) {
    // The dialog is not tried at all, so this is no failure and the flag stays down.
    s_desk.available = 0;
    ui_pick_folder(nullptr, "Select mods folder", [](const char*) {});
    EXPECT_EQ(s_desk.calls, 0);
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select mods folder");
    EXPECT_FALSE(g_native_picker_failed);
}

TEST_F(Picks, PathsThatDoNotFitAreRefusedNotCut) {
    LauncherModel& m = model();
    const std::string game = file("game.cue");
    launcher_model_set_rom(&m, game.c_str());
    // Longer than the desktop buffer: the browser asks again with a message.
    s_desk.answer = "/" + std::string(5000, 'a');
    int answers = 0;
    ui_pick_file(&m, "T", {}, nullptr, [&](const char*) { ++answers; });
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(g_picker.open);
    EXPECT_NE(std::string(g_picker.message).find("too long"), std::string::npos);
    builtin_picker_finish(nullptr);
    // Fits the dialog but not the model's game path: refused with a message.
    s_desk.answer = "/" + std::string(600, 'b') + ".cue";
    request_rom_picker(&m, "Select Disc", nullptr, 0, nullptr, false);
    EXPECT_STREQ(m.media_path, game.c_str());
    EXPECT_NE(std::string(m.status_line).find("too long"), std::string::npos);
}

}  // namespace

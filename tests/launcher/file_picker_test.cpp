// The pickers' filter and buffers with the dialogs answered by the test,
// and the self-test's lines.
#include "launcher/platform/file_picker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kDisc[] = {"*.cue", "*.bin"};

class Picker : public ::testing::Test {
protected:
    // The scripted answer and the variable belong to the whole process, so they are cleared here
    // before another test can meet them.
    void TearDown() override {
        launcher_picker_set_answer_for_test(false, nullptr);
        unsetenv("DORVIK_UI_PICKER_SELFTEST");
    }
};

}  // namespace

TEST(PickerFilter, ExtensionsAgainstThePatterns) {
    const char* const any[] = {"*.*"};
    // Null, empty and "*." entries match nothing, and "*.CUE" matches without regard to case. The
    // last case passes a count of 3 to leave "*.CUE" out, which shows that "*." does not accept a
    // name ending in a dot.
    const char* const odd[] = {nullptr, "", "*.", "*.CUE"};
    const struct {
        const char* path;
        const char* const* patterns;
        int32_t count;
        // Only the last extension of the file name counts: "game.cue.bak" is a .bak, and the dot
        // in "v1.2" belongs to a folder. "*.*" accepts even a name without an extension.
        bool allowed;
    } cases[] = {
        {"/d/GAME.CUE", kDisc, 2, true},     {"/d/game.bin", kDisc, 2, true},
        {"/d/game.cue.bak", kDisc, 2, false}, {"/d/game", kDisc, 2, false},
        {"/d/v1.2/game", kDisc, 2, false},    {"C:\\d.x\\game.cue", kDisc, 2, true},
        {"/d/noext", any, 1, true},           {"/d/a.cue", odd, 4, true},
        {"/d/a.cu", odd, 4, false},           {"/d/a.", odd, 3, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_picker_extension_allowed(c.path, c.patterns, c.count), c.allowed) << c.path;
}

TEST_F(Picker, RefusedFilesAndCancelsLeaveAnEmptyBuffer) {
    char buf[64] = "old";
    // The counter runs on across tests, so the check compares with its value at the start.
    const int32_t refusals = launcher_picker_refusals();
    launcher_picker_set_answer_for_test(true, "/d/game.cue.bak");
    EXPECT_EQ(launcher_try_pick_file(nullptr, kDisc, 2, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(launcher_picker_refusals(), refusals + 1);
    // An answer with a null path plays a cancelled dialog.
    launcher_picker_set_answer_for_test(true, nullptr);
    std::snprintf(buf, sizeof buf, "old");
    EXPECT_EQ(launcher_try_pick_file(nullptr, kDisc, 2, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // A null buffer gives -1 from the try variant, which sets it apart from the 0 of a cancel or
    // refusal.
    EXPECT_EQ(launcher_try_pick_file(nullptr, kDisc, 2, "Discs", nullptr, 4), -1);
    EXPECT_EQ(launcher_pick_file(nullptr, kDisc, 2, "Discs", buf, 0), 0);
    // Saving checks no extension.
    launcher_picker_set_answer_for_test(true, "/d/out.txt");
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, kDisc, 2, "Discs", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/d/out.txt");
}

TEST_F(Picker, ChosenPathsAreCutToTheBuffer) {
    launcher_picker_set_answer_for_test(true, "/discs/game.cue");
    // Eight bytes hold seven characters and the terminator, so "/discs/game.cue" is cut to
    // "/discs/" and the call still returns 1.
    char small[8];
    EXPECT_EQ(launcher_try_pick_file("Disc", kDisc, 2, "Discs", small, sizeof small), 1);
    EXPECT_STREQ(small, "/discs/");
    char folder[64];
    launcher_picker_set_answer_for_test(true, "/games");
    EXPECT_EQ(launcher_pick_folder(nullptr, folder, sizeof folder), 1);
    EXPECT_STREQ(folder, "/games");
}

TEST_F(Picker, SelfTestPrintsItsThreeLines) {
    EXPECT_EQ(launcher_file_picker_selftest(), 0);
    // The value "false" counts as off, just like an unset variable.
    setenv("DORVIK_UI_PICKER_SELFTEST", "false", 1);
    EXPECT_EQ(launcher_file_picker_selftest(), 0);
    setenv("DORVIK_UI_PICKER_SELFTEST", "1", 1);
    launcher_picker_set_answer_for_test(true, "/d/game.cue");
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Whether native dialogs exist depends on the machine, so the expected line is built from the
    // live answer.
    const std::string available = std::to_string(launcher_native_file_picker_available());
    EXPECT_EQ(out, "[picker-selftest] native_available=" + available +
                       "\n[picker-selftest] result=1 path=[/d/game.cue]\n[picker-selftest] builtin_fallback=no\n");
}

TEST_F(Picker, ADialogErrorMakesThePickersUnavailable) {
    const char* path = std::getenv("PATH");
    // Copied before PATH changes, because setenv may invalidate the pointer that getenv returned.
    const std::string saved_path = path ? path : "";
    setenv("PATH", "/nonexistent", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(launcher_native_file_picker_available(), 0) << "no portal bus and no zenity";
    // A bus without a portal behind it: SDL answers the dialog with an error.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    // A bus address is enough to count as available, even though nothing listens there. The
    // failure only appears when a dialog is opened.
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    char buf[64] = "old";
    EXPECT_EQ(launcher_pick_rom(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(launcher_native_file_picker_available(), 0) << "for the rest of the run";
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

/*
 * Writes a settings file, loads it and checks both the slots read back and the exact text saved.
 * An action has two slots, 0 means unbound, and giving a key to one slot takes it from the others.
 * The bindings stay in memory between calls, so `load` comes before the reads, and a null path
 * works on memory alone.
 */
#include "host/launcher_binds/gb_binds.h"

#include <gtest/gtest.h>

#include <string>

#include "host/launcher_binds/launcher_binds_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;

enum { kUp = 0, kDown = 1, kA = 4, kB = 5, kStart = 6 };

const std::string kDefaultLines =
    "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
    "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
    "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
    "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n";

class GbBinds : public input_test::BindingFileTest {
  protected:
    void SetUp() override {
        input_test::BindingFileTest::SetUp();
        path_ = file("runtime_prefs.ini");
    }
    void load(const std::string& text) {
        write_file(path_, text);
        dui_gb_binds_init(path_.c_str());
    }
    int32_t slot(int action, int s) { return dui_gb_binds_get_slot(path_.c_str(), action, s); }
    std::string path_;
};

TEST_F(GbBinds, AChosenKeyWinsOverTheDefaultItShadows) {
    load("keyboard.up.0=key:29\n");
    EXPECT_EQ(slot(kUp, 0), 29);
    EXPECT_EQ(slot(kA, 0), 0) << "a's default Z went to up";
    // start.1 is already empty by default, so this changes no key but gets the file written, which
    // shows a.0 saved as unbound.
    dui_gb_binds_set_slot(path_.c_str(), kStart, 1, 0);
    EXPECT_NE(read_file(path_).find("keyboard.a.0=none\n"), std::string::npos);

    // Both lines claim key 9, and slot 0 wins although the slot 1 line comes first in the file.
    load("keyboard.up.1=key:9\nkeyboard.down.0=key:9\n");
    EXPECT_EQ(slot(kDown, 0), 9) << "slot 0 before slot 1";
    EXPECT_EQ(slot(kUp, 1), 0);
}

TEST_F(GbBinds, SettingAKeyTakesItFromEveryOtherSlot) {
    load("");
    dui_gb_binds_set_slot(path_.c_str(), kB, 0, 82);
    EXPECT_EQ(slot(kB, 0), 82);
    EXPECT_EQ(slot(kUp, 0), 0);
    EXPECT_NE(read_file(path_).find("keyboard.up.0=none\nkeyboard.up.1=key:26\n"), std::string::npos);

    // These codes are dropped, not clamped, so b.1 keeps its default 14. The 0 set further down is
    // accepted and clears the slot.
    for (int32_t refused : {512, -1, 600}) dui_gb_binds_set_slot(path_.c_str(), kB, 1, refused);
    // Action 8 and slot 2 are each one past the end.
    dui_gb_binds_set_slot(path_.c_str(), 8, 0, 5);
    dui_gb_binds_set_slot(path_.c_str(), kB, 2, 5);
    EXPECT_EQ(slot(kB, 1), 14);
    dui_gb_binds_set_slot(path_.c_str(), kB, 1, 0);
    EXPECT_EQ(slot(kB, 1), 0);
    EXPECT_EQ(slot(kB, 0), 82) << "clearing one slot touches no other";
    EXPECT_EQ(slot(8, 0), 0);
    EXPECT_EQ(slot(kB, 2), 0);
}

TEST_F(GbBinds, OtherLinesSurviveAndMissingOnesAreAppended) {
    // The `.00` line and the `#` line are not bindings and stay untouched, so only up.0 counts as
    // present and the other 15 lines are appended.
    load("volume=80\r\n  keyboard.up.0 = key:20\nkeyboard.up.00=key:5\n# keyboard.a.0=key:1\nscale=2");
    EXPECT_EQ(slot(kUp, 0), 20);
    dui_gb_binds_reset(path_.c_str());
    std::string expected = kDefaultLines;
    expected.erase(0, expected.find('\n') + 1);  // up.0 is rewritten in place
    EXPECT_EQ(read_file(path_),
              "volume=80\nkeyboard.up.0=key:82\nkeyboard.up.00=key:5\n# keyboard.a.0=key:1\n"
              "scale=2\n" +
                  expected);
}

TEST_F(GbBinds, WithoutAPathNothingIsReadOrWritten) {
    load("keyboard.up.0=key:20\n");
    // Drops the 20 just loaded, so up is back at its default 82.
    dui_gb_binds_init(nullptr);
    EXPECT_EQ(dui_gb_binds_get(nullptr, kUp), 82);
    dui_gb_binds_set(nullptr, kUp, 20);
    EXPECT_EQ(dui_gb_binds_get(nullptr, kUp), 20);
    EXPECT_EQ(read_file(path_), "keyboard.up.0=key:20\n");
}

}  // namespace

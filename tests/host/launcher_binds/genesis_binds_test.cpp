/*
 * Loads an ini text, asks for keys and pad inputs, and compares the file's text after a change.
 * Calls count players from 0 while section names count from 1, so player 0 is `[input.p1]`. A
 * section has 24 known lines, a key line and a pad line for each of twelve inputs, and a change or
 * reset writes the full set. `load` precedes the queries so that they see the new text.
 */
#include "host/launcher_binds/genesis_binds.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "host/launcher_binds/console_rows.h"
#include "host/launcher_binds/launcher_binds_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;

enum { kUp = 0, kA = 4, kMode = 11 };

const std::string kPlayer2Lines =
    "key.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\nkey.B = 16\nkey.C = 54\n"
    "key.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
    "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
    "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
    "pad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n";

class GenesisBinds : public input_test::BindingFileTest {
  protected:
    void SetUp() override {
        input_test::BindingFileTest::SetUp();
        path_ = file("settings.ini");
    }
    void load(const std::string& text) {
        write_file(path_, text);
        dui_genesis_binds_init(path_.c_str());
    }
    std::string path_;
};

TEST_F(GenesisBinds, PadValuesReadAsButtonAxisWithSignOrNothing) {
    struct Case {
        const char* value;
        // Kind is 0 for nothing, 1 for a button and 2 for an axis. An axis without a suffix has
        // sign 1, and a button has sign 0.
        int32_t kind, index, sign;
    } cases[] = {{"axis:2", 2, 2, 1}, {"axis:2:-", 2, 2, -1}, {"axis:3:+", 2, 3, 1}, {"button:7", 1, 7, 0},
                 {"none", 0, 0, 0},   {"key:4", 0, 0, 0},     {"AXIS:2", 0, 0, 0}};
    for (const Case& c : cases) {
        load(std::string("[input.p1]\npad.A = ") + c.value + "\n");
        // No case expects these values, so a kind or index left unwritten fails the test.
        int32_t kind = -1, index = -1, sign = -9;
        EXPECT_EQ(dui_genesis_binds_get_pad(path_.c_str(), 0, kA, &kind, &index, &sign), c.sign) << c.value;
        EXPECT_EQ(kind, c.kind) << c.value;
        EXPECT_EQ(index, c.index) << c.value;
    }
}

TEST_F(GenesisBinds, KeysNeedTheExactInputNameAndSection) {
    // The first key.Up stands before any section and key.up has the wrong case, so up keeps its
    // default 82. `[input.p2` does not open a section, so its key.A goes to player 0, and
    // `[input.P3]` does not match player 2.
    load(
        "key.Up = 5\n[input.p1]\nkey.up = 9\n  key.Mode=7  \n[input.p2\nkey.A = 3\n[input.P3]\nkey.A = 3\n"
        "[input.p4]\nkey.A = abc\n");
    EXPECT_EQ(dui_genesis_binds_get_key(path_.c_str(), 0, kUp), 82) << "other letter case is ignored";
    EXPECT_EQ(dui_genesis_binds_get_key(path_.c_str(), 0, kMode), 7);
    EXPECT_EQ(dui_genesis_binds_get_key(path_.c_str(), 0, kA), 3)
        << "a header without \"]\" keeps the section";
    EXPECT_EQ(dui_genesis_binds_get_key(path_.c_str(), 2, kA), 0);
    EXPECT_EQ(dui_genesis_binds_get_key(path_.c_str(), 3, kA), 0);
    EXPECT_EQ(dui_genesis_binds_get_key(path_.c_str(), 4, kA), 0);
    EXPECT_EQ(dui_genesis_binds_get_key(path_.c_str(), 0, 12), 0);
}

TEST_F(GenesisBinds, ANewPlayerSectionIsAppendedWithItsTwentyFourLines) {
    const std::string p1 = "[input.p1]\nkey.Up = 82\n";
    load(p1);
    dui_genesis_binds_reset(path_.c_str(), 1);
    // A blank line sets the new section off from earlier text; an empty file gets none.
    EXPECT_EQ(read_file(path_), p1 + "\n[input.p2]\n" + kPlayer2Lines);
    load("");
    dui_genesis_binds_reset(path_.c_str(), 1);
    EXPECT_EQ(read_file(path_), "[input.p2]\n" + kPlayer2Lines);
}

TEST_F(GenesisBinds, AChangeRewritesKnownLinesInPlaceAndInsertsTheRest) {
    load("[input.p1]\n\tkey.Up=5\nkeep.me = 1\n\n[other]\nx = 1\n");
    dui_genesis_binds_set_pad(path_.c_str(), 0, kA, 2, 5, -1);
    const std::string text = read_file(path_);
    // `rfind` with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("[input.p1]\nkey.Up = 5\nkeep.me = 1\nkey.Down = 81\n", 0), 0u) << text;
    EXPECT_NE(text.find("pad.A = axis:5:-\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Mode = button:4\n\n[other]\nx = 1\n"), std::string::npos)
        << "the section's closing blank line stays after the new lines";
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    // Header, keep.me and the blank line make 3, the bindings 24 with the old key.Up among them,
    // and the other section 2.
    EXPECT_EQ(lines, 3 + 24 + 2);
}

TEST_F(GenesisBinds, PadLabels) {
    char text[32];
    genesis_pad_label(2, SDL_GAMEPAD_AXIS_LEFTY, -1, text);
    EXPECT_STREQ(text, "lefty-");
    // An axis number without a name falls back to "axis" and keeps its sign.
    genesis_pad_label(2, 99, 1, text);
    EXPECT_STREQ(text, "axis+");
    genesis_pad_label(1, SDL_GAMEPAD_BUTTON_SOUTH, 0, text);
    EXPECT_STREQ(text, "a");
    genesis_pad_label(0, 0, 0, text);
    EXPECT_STREQ(text, "(unbound)");
}

}  // namespace

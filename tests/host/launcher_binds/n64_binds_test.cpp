/*
 * Drives the N64 binding store through a small text file: each test writes or edits input.cfg,
 * loads it with the init call, then reads bindings back by device, input and index. A binding is a
 * pair of kind and code, so axis-:7 reads back as 4, 7 and an unbound place as 0, -1. Every call
 * names the file again, and the tests repeat the init call wherever they want the saved text, and
 * not the state in memory, to decide the answer.
 */
#include "host/launcher_binds/n64_binds.h"

#include <gtest/gtest.h>

#include <string>

#include "host/launcher_binds/launcher_binds_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;

enum { kKb = 0, kPad = 1 };
enum { kA = 0, kB = 1, kZ = 2, kStart = 3 };

struct Bind {
    int32_t kind, code;
    bool operator==(const Bind&) const = default;
};

class N64Binds : public input_test::BindingFileTest {
  protected:
    void SetUp() override {
        input_test::BindingFileTest::SetUp();
        path_ = file("input.cfg");
    }
    void load(const std::string& text) {
        write_file(path_, text);
        dui_n64_binds_init(path_.c_str());
    }
    Bind get(int device, int input, int binding) {
        // Starts from 7, 7, a pair no test expects, so a getter that leaves its outputs alone
        // cannot pass for one that answers unbound (0, -1).
        Bind b{7, 7};
        dui_n64_binds_get(path_.c_str(), device, input, binding, &b.kind, &b.code);
        return b;
    }
    std::string path_;
};

// A valid .0 line replaces both defaults of its input: pad.Z.0=axis-:7 also clears the default
// second binding. A .1 line alone keeps the default primary, so kb.Z.1=key:9 gives 225 and 9.
// Lines with a space before the equals sign, wrong case, index 2, no index, an unknown kind or a
// non-number are skipped, which leaves A on its default 27.
TEST_F(N64Binds, APrimaryLineDescribesTheInputCompletely) {
    struct Case {
        const char* line;
        int device, input;
        Bind primary, second;
    } cases[] = {
        {"kb.A.0=key:4", kKb, kA, {1, 4}, {0, -1}},
        {"kb.Z.1=key:9", kKb, kZ, {1, 225}, {1, 9}},
        {"pad.Z.0=axis-:7", kPad, kZ, {4, 7}, {0, -1}},
        {"kb.B.0=none", kKb, kB, {0, -1}, {0, -1}},
        {"kb.A.0 = key:4", kKb, kA, {1, 27}, {0, -1}},
        {"kb.A.0=key: 4", kKb, kA, {1, 4}, {0, -1}},
        {"KB.A.0=key:4", kKb, kA, {1, 27}, {0, -1}},
        {"kb.a.0=key:4", kKb, kA, {1, 27}, {0, -1}},
        {"kb.A.2=key:4", kKb, kA, {1, 27}, {0, -1}},
        {"kb.A=key:4", kKb, kA, {1, 27}, {0, -1}},
        {"kb.A.0=pedal:4", kKb, kA, {1, 27}, {0, -1}},
        {"kb.A.0=key:x", kKb, kA, {1, 27}, {0, -1}},
        {"kb.START.1=joyaxis-:3\r", kKb, kStart, {1, 40}, {7, 3}},
    };
    for (const Case& c : cases) {
        load(std::string(c.line) + "\n");
        EXPECT_EQ(get(c.device, c.input, 0), c.primary) << c.line;
        EXPECT_EQ(get(c.device, c.input, 1), c.second) << c.line;
    }
    // Device 2, input 18 and index 2 are out of range, and each reads as unbound.
    EXPECT_EQ(get(2, kA, 0), (Bind{0, -1}));
    EXPECT_EQ(get(kKb, 18, 0), (Bind{0, -1}));
    EXPECT_EQ(get(kKb, kA, 2), (Bind{0, -1}));
}

TEST_F(N64Binds, UnbindingAPrimaryBringsTheDefaultsBackOnTheNextRead) {
    load("");
    // Clearing the primary writes no kb.Z.0 line, only kb.Z.1=key:44. The next init finds no
    // primary for Z and puts the default 225 back beside the kept 44.
    dui_n64_binds_set(path_.c_str(), kKb, kZ, 0, 0, -1);
    const std::string text = read_file(path_);
    EXPECT_EQ(text.rfind("# BrackenfoldDorvik input bindings - managed by the launcher's\n"
                         "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                         "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                         "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n"
                         "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.1=key:44\nkb.START.0=key:40\n",
                         0),
              0u);
    EXPECT_NE(text.find("kb.STICK_RIGHT.0=key:7\npad.A.0=button:0\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Z.0=axis+:4\npad.Z.1=axis+:5\n"), std::string::npos);
    dui_n64_binds_init(path_.c_str());
    EXPECT_EQ(get(kKb, kZ, 0), (Bind{1, 225}));
    EXPECT_EQ(get(kKb, kZ, 1), (Bind{1, 44}));

    // The order matters: the keyboard reset comes before key 9 is set, and the pad reset after it.
    // Key 9 surviving shows that the pad reset stays on its own device, and device 2 resets
    // nothing.
    dui_n64_binds_set(path_.c_str(), kPad, kA, 0, 5, 3);
    dui_n64_binds_reset_device(path_.c_str(), kKb);
    dui_n64_binds_set(path_.c_str(), kKb, kA, 0, 1, 9);
    dui_n64_binds_reset_device(path_.c_str(), kPad);
    dui_n64_binds_reset_device(path_.c_str(), 2);
    dui_n64_binds_init(path_.c_str());
    EXPECT_EQ(get(kKb, kA, 0), (Bind{1, 9})) << "a pad reset keeps the keyboard";
    EXPECT_EQ(get(kPad, kA, 0), (Bind{2, 0}));
}

TEST_F(N64Binds, Labels) {
    struct Case {
        int32_t kind, code;
        const char* text;
    } cases[] = {{1, 4, "A"},     {1, 0, "Key 0"},         {2, 9, "LB"},         {2, 15, "Button"},
                 {3, 4, "LT"},    {3, 0, "L-Stick Right"}, {4, 1, "L-Stick Up"}, {4, 9, "Axis-"},
                 {5, 3, "Btn 3"}, {6, 2, "Axis 2+"},       {7, 2, "Axis 2-"},    {0, -1, "\u2014"},
                 {8, 1, "\u2014"}};
    // Codes without a name fall back to a general text, as button 15 gives "Button", and the
    // unknown kind 8 shows the same dash as an unbound one.
    for (const Case& c : cases) {
        char text[32];
        dui_n64_binds_label(c.kind, c.code, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.kind << " " << c.code;
    }
    // Four bytes hold three characters and the terminator, so "L-Stick Right" is cut to "L-S".
    char small[4];
    dui_n64_binds_label(3, 0, small, sizeof small);
    EXPECT_STREQ(small, "L-S");
}

}  // namespace

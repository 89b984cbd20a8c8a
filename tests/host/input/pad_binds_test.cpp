/*
 * Checks the launcher's gamepad binding store, which keeps one shared [mapping], one section per
 * pad guid and the pad names in input.ini. The fixture writes a file and loads it; the tests then
 * query labels, names and deadzones and compare the text written back. Loading may itself rewrite
 * the file, to add missing stick inputs or to repair a direction, and otherwise leaves it byte for
 * byte. Later tests cover the limits on pads and stores, path building, an unreadable file, and
 * the runtime's own parser reading the store's output.
 */
#include "host/input/pad_binds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/input/input_config.h"
#include "host/input/input_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;

// Positions in the launcher's order, the same as the line order in kDefaultMapping. That list has
// 24 lines, so valid inputs run from 0 to 23.
enum Input { kUp = 0, kDown = 1, kTriangle = 4, kCircle = 5, kCross = 6, kSquare = 7, kL1 = 8, kLsUp = 16 };

// Compared byte for byte with what the store writes, so spacing and the closing blank line matter.
const std::string kSeed =
    "; Quelvaron input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// Names are padded to ten columns before the equals sign. The closing blank line is part of the
// section as written.
const std::string kDefaultMapping =
    "[mapping]\n"
    "up        = dpup\ndown      = dpdown\nleft      = dpleft\nright     = dpright\n"
    "triangle  = y\ncircle    = b\ncross     = a\nsquare    = x\n"
    "l1        = leftshoulder\nl2        = lefttrigger\nr1        = rightshoulder\nr2        = righttrigger\n"
    "l3        = leftstick\nr3        = rightstick\nstart     = start\nselect    = back\n"
    "ls_up     = lefty-\nls_down   = lefty+\nls_left   = leftx-\nls_right  = leftx+\n"
    "rs_up     = righty-\nrs_down   = righty+\nrs_left   = rightx-\nrs_right  = rightx+\n"
    "\n";

class PadBinds : public input_test::BindingFileTest {
  protected:
    // The string is kept in path_ because the caller receives a bare pointer into it. A local
    // string would be gone before the call that uses the pointer.
    const char* path() const {
        path_ = file("input.ini");
        return path_.c_str();
    }
    void init_with(const std::string& text) {
        write_file(path(), text);
        dui_psx_pad_binds_init(path());
    }
    // An empty guid asks for the shared [mapping].
    std::string label(const char* guid, int input) {
        char buf[48];
        dui_psx_pad_binds_label(path(), guid, input, buf, sizeof buf);
        return buf;
    }
    std::string known_name(int n) {
        char guid[40], name[64];
        return dui_psx_pad_binds_known_at(path(), n, guid, sizeof guid, name, sizeof name) ? name : "<none>";
    }
    mutable std::string path_;
};

TEST_F(PadBinds, FirstCallWritesTheSeedAndTheDefaultMapping) {
    dui_psx_pad_binds_init(path());
    EXPECT_EQ(read_file(path()), kSeed + kDefaultMapping);
    EXPECT_EQ(label("", kCross), "a");
    EXPECT_EQ(dui_psx_pad_binds_known_count(path()), 0);
}

TEST_F(PadBinds, OneSourcePerInputWrittenBackInLowerCase) {
    // The ls_up line is needed here: without a stick input the file would be migrated on load. Up
    // lists two sources and keeps only the first, and NONE and disabled both read as empty.
    init_with(
        "[mapping]\nup = dpup, lefty-\ncross = NONE\ncircle = disabled\nsquare = LeftShoulder\nls_up = "
        "lefty-\n");
    EXPECT_EQ(label("", kUp), "dpup");
    EXPECT_EQ(label("", kSquare), "leftshoulder");
    EXPECT_EQ(label("", kCross), "a") << "an empty entry shows the default";
    // Remembering a pad makes the store write the file, which shows the normalised form of the
    // entries read above.
    dui_psx_pad_binds_remember(path(), "g1", "Pad", -1);
    const std::string text = read_file(path());
    EXPECT_NE(text.find("up        = dpup\n"), std::string::npos);
    EXPECT_NE(text.find("cross     = none\n"), std::string::npos);
    EXPECT_NE(text.find("circle    = none\n"), std::string::npos);
    EXPECT_NE(text.find("square    = leftshoulder\n"), std::string::npos);
}

TEST_F(PadBinds, FilesWithoutStickInputsAreMigratedOnLoad) {
    init_with("[mapping]\ncross = b\n");
    std::string migrated = kDefaultMapping;
    // The searched text is 13 characters long, so exactly one default is swapped for the user's
    // own binding. Migration has to keep cross = b while filling in all other inputs.
    migrated.replace(migrated.find("cross     = a"), 13, "cross     = b");
    EXPECT_EQ(read_file(path()), kSeed + migrated);
    // A single stick line, even an indented one, marks the file as current, and it then stays
    // unchanged with most inputs missing.
    const std::string current = "[mapping]\ncross = b\n   rs_up = righty-\n";
    init_with(current);
    EXPECT_EQ(read_file(path()), current);
}

TEST_F(PadBinds, HealingUndoesADirectionThatTookItsNeighboursDefault) {
    // Up has taken dpdown while down, which has no line, still defaults to dpdown. Both would
    // share one source, so up goes back to dpup. In g1 left and right have traded places and
    // nothing is shared, so that pair is left alone.
    init_with("[mapping]\nup = dpdown\nls_up = lefty-\n[mapping.g1]\nleft = dpright\nright = dpleft\n");
    EXPECT_EQ(label("", kUp), "dpup");
    EXPECT_NE(read_file(path()).find("up        = dpup\n"), std::string::npos)
        << "the healed file is written";
    EXPECT_EQ(label("g1", 2), "dpright") << "a swapped pair is kept";

    const std::string swapped = "[mapping]\nup = dpdown\ndown = dpup\nls_up = lefty-\n";
    init_with(swapped);
    EXPECT_EQ(label("", kUp), "dpdown");
    EXPECT_EQ(read_file(path()), swapped);
}

TEST_F(PadBinds, PadNamesSectionsAndOtherLines) {
    // A name in [gamepads] wins over one in a pad's own section whether it comes later, as for g1,
    // or earlier, as for g2. The section's name serves only g3, which has no [gamepads] entry.
    // Guids match in any case.
    init_with(
        "; head\n\n[controller]\nenabled = true\n\n[extra]\nk = v\n\n"
        "[mapping.g1]\nname = Inner\ndeadzone = 250\nname_custom = 7\n"
        "[gamepads]\nG1 = Outer\ng2 = Second\n"
        "[mapping.g2]\nname = Late\ndeadzone = abc\n"
        "[mapping.g3]\nname = Only\n"
        "[mapping]\nls_up = lefty-\n");
    char name[64];
    dui_psx_pad_binds_name(path(), "g1", name, sizeof name);
    EXPECT_STREQ(name, "Outer");
    dui_psx_pad_binds_name(path(), "g2", name, sizeof name);
    EXPECT_STREQ(name, "Second");
    dui_psx_pad_binds_name(path(), "g3", name, sizeof name);
    EXPECT_STREQ(name, "Only");
    dui_psx_pad_binds_name(path(), "nope", name, sizeof name);
    EXPECT_STREQ(name, "");
    // 250 is clamped to 100, text that is no number gives 0, and an unknown pad gets the default
    // 10. For name_custom any value like 7 is reported as 1.
    EXPECT_EQ(dui_psx_pad_binds_deadzone(path(), "g1"), 100);
    EXPECT_EQ(dui_psx_pad_binds_deadzone(path(), "g2"), 0);
    EXPECT_EQ(dui_psx_pad_binds_deadzone(path(), "nope"), 10);
    EXPECT_EQ(dui_psx_pad_binds_name_is_custom(path(), "g1"), 1);

    dui_psx_pad_binds_rename(path(), "g2", "Mine");
    const std::string text = read_file(path());
    // Other sections are written first and lose their blank lines, then [gamepads] gathers all
    // names, and the mappings follow. G1 comes out in lower case.
    EXPECT_EQ(
        text.find("; head\n[controller]\nenabled = true\n[extra]\nk = v\n[gamepads]\ng1 = Outer\ng2 = Mine\n"
                  "g3 = Only\n\n[mapping]\nup        = dpup\n"),
        0u)
        << text;
    EXPECT_NE(text.find("[mapping.g2]\ndeadzone  = 0\nname_custom = 1\nup        = dpup\n"),
              std::string::npos);
}

TEST_F(PadBinds, ProfileOperations) {
    init_with("[mapping]\ncross = b\nls_up = lefty-\n");
    // "Gamepad" is treated as a generic name and replaced by "Controller". A guid of at least 8
    // characters would add its tail, but g1 is too short.
    dui_psx_pad_binds_remember(path(), "g1", "Gamepad", 250);
    EXPECT_EQ(label("g1", kCross), "b") << "a new pad starts from [mapping]";
    EXPECT_EQ(dui_psx_pad_binds_deadzone(path(), "g1"), 100);
    EXPECT_EQ(known_name(0), "Controller") << "guid shorter than 8";
    dui_psx_pad_binds_remember(path(), "0300abcdef123456", "Pad One", -1);
    EXPECT_EQ(known_name(1), "Pad One");
    // The empty name and the -1 leave the stored name and deadzone as they are. Only the custom
    // flag changes, and it then keeps the next remember call from renaming the pad.
    dui_psx_pad_binds_save_profile(path(), "0300abcdef123456", "", 1, -1);
    EXPECT_EQ(dui_psx_pad_binds_deadzone(path(), "0300abcdef123456"), 10);
    dui_psx_pad_binds_remember(path(), "0300abcdef123456", "Other Name", 30);
    EXPECT_EQ(known_name(1), "Pad One") << "a custom name is kept";
    EXPECT_EQ(dui_psx_pad_binds_deadzone(path(), "0300abcdef123456"), 30);
    dui_psx_pad_binds_save_profile(path(), "0300abcdef123456", "Gamepad", 0, 5);
    // The literal is split because a hex escape takes every hex digit that follows, so the "ef"
    // would become part of \xA6. The suffix is the last 8 characters of the guid.
    EXPECT_EQ(known_name(1),
              "Controller \xE2\x80\xA6"
              "ef123456");
    EXPECT_EQ(known_name(2), "<none>");
    EXPECT_EQ(known_name(-1), "<none>");

    // The last three arguments are the source type, its index and a direction. Type 1 is a button,
    // 2 an axis with the sign of the direction, and 0 empties the input.
    dui_psx_pad_binds_set(path(), "g1", kCross, 1, 12, 0);
    EXPECT_EQ(label("g1", kCross), "dpdown");
    dui_psx_pad_binds_set(path(), "g1", kL1, 2, 1, -1);
    EXPECT_EQ(label("g1", kL1), "lefty-");
    // Axis 40 has no name, so the label falls back to "axis" with the sign.
    dui_psx_pad_binds_set(path(), "g1", kSquare, 2, 40, 1);
    EXPECT_EQ(label("g1", kSquare), "axis+");
    dui_psx_pad_binds_set(path(), "g1", kCircle, 0, 0, 0);
    EXPECT_EQ(label("g1", kCircle), "(unbound)") << "an emptied input is unbound, as the game reads its \"none\"";
    EXPECT_NE(read_file(path()).find("circle    = none"), std::string::npos);
    EXPECT_EQ(label("unknown", kCircle), "b") << "a pad not yet known shows [mapping]'s source";
    dui_psx_pad_binds_set(path(), "g1", 24, 1, 0, 0);
    dui_psx_pad_binds_set(path(), "", kCross, 1, 0, 0);
    EXPECT_EQ(label("g1", 24), "(unbound)");
    dui_psx_pad_binds_reset(path(), "g1");
    EXPECT_EQ(label("g1", kCross), "a") << "reset gives the defaults, not [mapping]";
    EXPECT_EQ(label("g1", kL1), "leftshoulder");

    char buf[8] = "keep";
    // A size of 0 must leave the buffer untouched. With 8 bytes the label is cut to 7 characters
    // plus the terminator.
    dui_psx_pad_binds_label(path(), "g1", kL1, buf, 0);
    EXPECT_STREQ(buf, "keep");
    dui_psx_pad_binds_label(path(), "g1", kL1, buf, sizeof buf);
    EXPECT_STREQ(buf, "leftsho");
}

TEST_F(PadBinds, SixteenPadsAtMostAndDeleteFreesASlot) {
    init_with("[mapping]\nls_up = lefty-\n");
    // Indices 0 to 15 fill the store, so the seventeenth pad, pad16, is refused and never reaches
    // the file.
    for (int i = 0; i < 17; ++i)
        dui_psx_pad_binds_remember(path(), ("pad" + std::to_string(i)).c_str(), "P", -1);
    EXPECT_EQ(dui_psx_pad_binds_known_count(path()), 16);
    EXPECT_EQ(read_file(path()).find("pad16"), std::string::npos);
    const std::string before = read_file(path());
    dui_psx_pad_binds_delete(path(), "pad99");
    EXPECT_EQ(read_file(path()), before);
    dui_psx_pad_binds_delete(path(), "pad3");
    dui_psx_pad_binds_remember(path(), "late", "Late", -1);
    char guid[40];
    // The new pad appears at index 3, the place pad3 left, and not at the end of the list. Passing
    // null with size 0 skips the name.
    ASSERT_EQ(dui_psx_pad_binds_known_at(path(), 3, guid, sizeof guid, nullptr, 0), 1);
    EXPECT_STREQ(guid, "late");

    // Reading a file with 17 pads ignores the last one's lines too.
    std::string many = "[mapping]\nls_up = lefty-\n";
    for (int i = 0; i < 17; ++i) many += "[mapping.x" + std::to_string(i) + "]\ncross = y\n";
    init_with(many);
    EXPECT_EQ(dui_psx_pad_binds_known_count(path()), 16);
}

TEST_F(PadBinds, AFifthDescriptorFindsNoStore) {
    static const char* const keys[] = {"fire"};
    // The five descriptors are equal in content and differ only in address, yet each needs a store
    // of its own. The fifth gets none and still answers a deadzone query with 10.
    static const PadBindsSpec specs[5] = {
        {keys, nullptr, 1, 0, 10, 0, nullptr, nullptr, 0}, {keys, nullptr, 1, 0, 10, 0, nullptr, nullptr, 0},
        {keys, nullptr, 1, 0, 10, 0, nullptr, nullptr, 0}, {keys, nullptr, 1, 0, 10, 0, nullptr, nullptr, 0},
        {keys, nullptr, 1, 0, 10, 0, nullptr, nullptr, 0},
    };
    const std::string other = file("other.ini");
    // The store table lives for the whole process: try it in a child.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 4; ++i) dui_pad_binds_init(&specs[i], other.c_str());
            dui_pad_binds_init(&specs[4], other.c_str());
            std::exit(dui_pad_binds_deadzone(&specs[4], other.c_str(), "g") == 10 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "\\[pad_binds\\] no free store for spec 0x[0-9a-f]+ \xE2\x80\x94 raise DUI_PAD_MAX_STORES\n");
}

TEST_F(PadBinds, SiblingPath) {
    struct Case {
        const char* base;
        const char* name;
        const char* expected;
    };
    // The path is cut after its last separator of either kind, so "a\b/c" keeps "a\b/". A null
    // base or one without a separator gives the bare name, and an empty name gives an empty
    // result, not the folder.
    const Case cases[] = {
        {"/a/b/keybinds.ini", "input.ini", "/a/b/input.ini"},
        {"c:\\g\\keys.ini", "input.ini", "c:\\g\\input.ini"},
        {"a\\b/c", "input.ini", "a\\b/input.ini"},
        {"keybinds.ini", "input.ini", "input.ini"},
        {nullptr, "input.ini", "input.ini"},
        {"/a/b", "", ""},
    };
    for (const Case& c : cases) {
        char buf[64] = "x";
        dui_pad_binds_sibling_path(c.base, c.name, buf, sizeof buf);
        EXPECT_STREQ(buf, c.expected) << (c.base ? c.base : "null");
    }
    // Six bytes hold "/abc/" and the terminator, so the file name is cut off completely but the
    // string still ends properly.
    char small[6];
    dui_pad_binds_sibling_path("/abc/x", "input.ini", small, sizeof small);
    EXPECT_STREQ(small, "/abc/");
}

TEST_F(PadBinds, UnreadableFileIsNotRewritten) {
    SKIP_WITHOUT_AN_UNPRIVILEGED_USER();
    // The file would normally be rewritten on load for two reasons: it has no stick inputs, and up
    // has taken down's default. Neither repair, nor the new pad, may be written when the content
    // could not be read.
    const std::string mine = "[controller]\ndeadzone = 100\n[mapping]\nup = dpdown\n";
    write_file(path(), mine);
    chmod(path(), 0);
    ASSERT_TRUE(input_test::run_unprivileged(dir_.path(), [&] {
        dui_psx_pad_binds_init(path());
        dui_psx_pad_binds_remember(path(), "g1", "Pad", 20);
    }));
    chmod(path(), 0644);
    EXPECT_EQ(read_file(path()), mine);
}

// What the launcher's store writes, the runtime reads to the same sources,
// although the two list the inputs in different orders.
TEST_F(PadBinds, RuntimeReadsWhatTheStoreWrote) {
    init_with("[controller]\nenabled = true\n[mapping]\ncross = b\nls_up = rsup\n");
    dui_psx_pad_binds_remember(path(), "0300aaaa", "One", 20);
    dui_psx_pad_binds_set(path(), "0300aaaa", kTriangle, 1, 0, 0);
    dui_psx_pad_binds_set(path(), "0300aaaa", kDown, 2, 4, 1);
    dui_psx_pad_binds_set(path(), "0300aaaa", kLsUp, 2, 1, 1);
    dui_psx_pad_binds_set(path(), "0300aaaa", kSquare, 0, 0, 0);
    // This pad was never remembered, so setting an input has to create its section. The count of
    // two guid maps below depends on it.
    dui_psx_pad_binds_set(path(), "0300bbbb", kCircle, 1, 11, 0);

    testing::internal::CaptureStdout();
    load_input_config_file(path());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    // `emptied`: the input the store wrote as "none", whose label shows a fallback.
    auto expect_same = [&](const PsxPadMapping& map, const char* guid, int emptied) {
        for (int i = 0; i < kPsxMappingInputs; ++i) {
            const std::string key = kPsxPadSpec.key_names[i];
            const PsxButtonMap* entry = nullptr;
            // Entries are looked up by name because positions differ: triangle is index 7 in the
            // runtime and 4 in the launcher.
            for (const PsxButtonMap& b : map) {
                if (key == b.name) entry = &b;
            }
            ASSERT_NE(entry, nullptr) << key;
            // The launcher's label is run through the runtime's own parser, so the comparison is
            // between sources and not between spellings.
            const std::vector<PadSource> expected =
                i == emptied ? std::vector<PadSource>{} : parse_source_list(label(guid, i));
            EXPECT_EQ(entry->sources, expected) << guid << " " << key;
        }
    };
    expect_same(controller_map, "", -1);
    expect_same(controller_maps_by_guid.at("0300aaaa"), "0300aaaa", kSquare);
    expect_same(controller_maps_by_guid.at("0300bbbb"), "0300bbbb", -1);
    EXPECT_EQ(controller_maps_by_guid.at("0300aaaa")[7].sources,
              (std::vector<PadSource>{{PAD_SOURCE_BUTTON, 0}}))
        << "runtime triangle is launcher input 4";
}

}  // namespace

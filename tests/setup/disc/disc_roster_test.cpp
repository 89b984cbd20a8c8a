/*
 * Checks the rules that turn serial text into a common key, find an image's position in a set of
 * discs, narrow the set to one program and pick the serial, path or region label to use. The
 * functions work on text and paths alone, so the images named here need not exist. Positions come
 * in two forms: the index functions count from 0 and return -1 for no match, while program lists
 * and the selected disc number count from 1.
 */
#include "setup/disc/disc_roster.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace QuelvaronV4;

namespace {

// A serial becomes four capital letters, a hyphen and five digits, with separators dropped:
// "SLUS_012.34" gives SLUS, then 012 and 34, so "SLUS-01234". Text that does not fit this shape is
// kept whole, only in capitals.
TEST(DiscRoster, SerialKeys) {
    struct Case {
        const char* serial;
        const char* key;
    } cases[] = {
        {"SLUS_012.34", "SLUS-01234"},   {"SLUS-01234", "SLUS-01234"}, {"slus 01234", "SLUS-01234"},
        {"SLUS_012.34;1", "SLUS-01234"},  // characters after the five digits are ignored
        {"SCESX12345", "SCES-12345"},     // a fifth prefix letter is not kept
        {"sces_x123.45", "SCES-12345"},  {"SLUS-0A234", "SLUS-0A234"},  // a letter among the digits: the
                                                                        // whole text
        {"slus-0a2.34", "SLUS-0A2.34"},  {"SLU_12", "SLU_12"},          // too short for the shape
        {"SLUS-123", "SLUS-123"},        {"My Disc", "MY DISC"},       {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(disc_roster_serial_key(c.serial), c.key) << c.serial;
}

// Empty entries leave no stray comma. "Bonus Disc" keeps its letter case here, unlike in
// disc_roster_serial_key, which would give "BONUS DISC".
TEST(DiscRoster, SerialListKeysCanonicalSerialsAndKeepsOtherNamesAsWritten) {
    EXPECT_EQ(disc_roster_serial_list({"slus_012.34", "", "Bonus Disc", "SLUS 01235"}),
              "SLUS-01234, Bonus Disc, SLUS-01235");
    EXPECT_EQ(disc_roster_serial_list({"", ""}), "");
    EXPECT_EQ(disc_roster_serial_list({}), "");
}

// The path key is the normalised path without its extension, compared without regard to letter
// case. Only when no key matches does the file stem alone decide, and then it must belong to
// exactly one entry.
TEST(DiscRoster, IndexMatchesByPathKeyThenByUniqueStem) {
    // Only supplies an absolute path; no folder is created.
    const fs::path base = fs::temp_directory_path() / "qv-roster" / "Discs";
    const std::vector<fs::path> roster = {base / "Disc 1.cue", base / "Disc 2.cue"};
    const std::string b = base.string();
    std::string back = b;
    for (char& c : back) c = c == '/' ? '\\' : c;
    struct Case {
        std::string image;
        int32_t index;
    } cases[] = {
        {b + "/Disc 2.bin", 1},           // the .bin beside the roster's .cue
        {b + "/./sub/../Disc 1.iso", 0},  // "." and ".." components
        {back + "\\disc 2.CUE", 1},       // "\\" separators and letter case
        {"/elsewhere/DISC 2.chd", 1},     // another folder: the one entry with that stem
        {"/elsewhere/Disc 3.bin", -1},   {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(disc_roster_index(roster, c.image), c.index) << c.image;

    // A relative roster entry is taken from the current folder.
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(disc_roster_index({"x/../Game.cue"}, cwd / "Game.bin"), 0);
}

// Two entries share the stem "Game", so from a third folder disc_roster_index gives -1, while
// roster_index_for_disc settles for the first. Both return -1 when there is nothing to match.
TEST(DiscRoster, SharedStemIsAmbiguousForTheSetButFirstForTheDrive) {
    const std::vector<fs::path> roster = {"/a/Game.cue", "/b/Game.cue"};
    EXPECT_EQ(disc_roster_index(roster, "/c/Game.bin"), -1);
    EXPECT_EQ(roster_index_for_disc(roster, "/c/Game.bin"), 0);
    EXPECT_EQ(disc_roster_index(roster, "/b/Game.bin"), 1);  // the path key still decides
    EXPECT_EQ(roster_index_for_disc(roster, "/x/game.BIN"), 0);
    EXPECT_EQ(roster_index_for_disc(roster, ""), -1);
    EXPECT_EQ(roster_index_for_disc(roster, "/c/Other.bin"), -1);
}

TEST(DiscRoster, ProgramSubsetDropsPositionsOutsideTheSet) {
    const std::vector<fs::path> roster = {"/d/1.cue", "/d/2.cue", "/d/3.cue"};
    // Numbers count from 1 and their order is kept: 3 and 2 give the third and then the second
    // disc, while 0, 4 and -1 are dropped.
    EXPECT_EQ(disc_roster_program_subset(roster, {0, 3, 4, -1, 2}),
              (std::vector<fs::path>{"/d/3.cue", "/d/2.cue"}));
    // An empty list means the whole set, but a list with no valid number gives an empty result and
    // does not fall back to the set.
    EXPECT_EQ(disc_roster_program_subset(roster, {}), roster);
    EXPECT_TRUE(disc_roster_program_subset(roster, {0, 9}).empty());
}

// The last argument, SLUS-00001, is the fallback. It applies when there are no per-disc serials,
// or when the disc is in the set but not in the program. Once serials are given, an image outside
// the set or a disc without an entry yields "". For example, program {3} with Disc 3 reads
// serials[2], SLUS-01236, while program {1, 2} gives the fallback.
TEST(DiscRoster, ExpectedSerial) {
    const std::vector<fs::path> roster = {"/d/Disc 1.cue", "/d/Disc 2.cue", "/d/Disc 3.cue"};
    const std::vector<std::string> serials = {"SLUS-01234", "", "SLUS-01236"};
    struct Case {
        const char* what;
        std::vector<std::string> serials;
        std::vector<int32_t> program;
        const char* image;
        const char* expected;
    } cases[] = {
        {"no per-disc serials", {}, {}, "/d/Disc 1.cue", "SLUS-00001"},
        {"no per-disc serials, outside the set", {}, {}, "/x/Other.cue", "SLUS-00001"},
        {"its own serial", serials, {}, "/d/Disc 1.bin", "SLUS-01234"},
        {"an empty entry", serials, {}, "/d/Disc 2.cue", ""},
        {"outside the set", serials, {}, "/x/Other.cue", ""},
        {"in the set, not in this program", serials, {1, 2}, "/d/Disc 3.cue", "SLUS-00001"},
        {"in this program", serials, {3}, "/d/Disc 3.cue", "SLUS-01236"},
        {"list shorter than the set", {"SLUS-01234"}, {}, "/d/Disc 3.cue", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disc_roster_expected_serial(roster, c.serials, c.program, c.image, "SLUS-00001"),
                  c.expected)
            << c.what;
}

// The player's path is kept for a set of one disc, for a number outside 1 to 2, and when it
// matches the selected disc. "/mine/disc 2.bin" matches number 2 by stem and stays; "/mine/Disc
// 1.bin" is the other disc, so the set's own entry replaces it, as it does for an empty path.
TEST(DiscRoster, SelectedDiscKeepsThePlayersOwnCopy) {
    const std::vector<fs::path> roster = {"/d/Disc 1.cue", "/d/Disc 2.cue"};
    EXPECT_EQ(resolve_selected_disc({"/d/Disc 1.cue"}, 1, "/mine/x.cue"), fs::path("/mine/x.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 0, "/mine/x.cue"), fs::path("/mine/x.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 3, "/mine/x.cue"), fs::path("/mine/x.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 2, "/mine/disc 2.bin"), fs::path("/mine/disc 2.bin"));
    EXPECT_EQ(resolve_selected_disc(roster, 2, "/mine/Disc 1.bin"), fs::path("/d/Disc 2.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 1, ""), fs::path("/d/Disc 1.cue"));
}

// The leading letters decide, in either case, and the digits may be missing or short. LSP is
// matched with three letters. SCED gets no label although it differs from SCES only in its last
// letter, so a partial prefix is not enough.
TEST(DiscRoster, RegionLabels) {
    struct Case {
        const char* serial;
        const char* label;
    } cases[] = {
        {"SLUS", "(USA)"},
        {"scus-94163", "(USA)"},
        {"LSP-00001", "(USA)"},
        {"LSP", "(USA)"},
        {"SLES-01234", "(Europe)"},
        {"sces", "(Europe)"},
        {"SLPM-86000", "(Japan)"},
        {"SCPS-1", "(Japan)"},
        {"slps_000.01", "(Japan)"},
        {"SL", ""},
        {"", ""},
        {"SCED-0001", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(region_label_from_serial(c.serial), c.label) << c.serial;
}

}  // namespace

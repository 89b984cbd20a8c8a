/*
 * Checks the moderation list through its C functions and through the exact bytes of
 * moderation.ini. A fixture test gets its own temporary folder, loads from it, edits the list with
 * set calls, then compares the file text or the entries in memory. The list belongs to the process
 * and not to a test, so each fixture test loads before it looks at the list, which drops what an
 * earlier one left. The test outside the fixture needs a process that has not loaded yet.
 */
#include "launcher/netplay/moderation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

struct Entry {
    std::string id, label;
    int32_t level;
    bool operator==(const Entry&) const = default;
};

class Moderation : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/moderation_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file() const {
        std::ifstream in(dir_ / "moderation.ini", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& text) const { std::ofstream(dir_ / "moderation.ini", std::ios::binary) << text; }
    static std::vector<Entry> entries() {
        std::vector<Entry> out;
        for (int32_t i = 0; i < dorvik_moderation_count(); ++i) {
            char id[kModerationIdBytes], label[kModerationLabelBytes];
            int32_t level = 0;
            EXPECT_EQ(dorvik_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
            out.push_back({id, label, level});
        }
        return out;
    }

    fs::path dir_;
};

// Runs before anything in this program loads the list.
TEST(ModerationBeforeLoad, AnswersNothingAndDoesNotSave) {
    dorvik_moderation_set("acct1", "Ann", 2);
    // Starts non-empty so the check below proves that an empty result still writes the terminating
    // zero.
    char buf[16] = "x";
    EXPECT_EQ(dorvik_moderation_count(), 0);
    EXPECT_EQ(dorvik_moderation_level("acct1"), 0);
    EXPECT_EQ(dorvik_moderation_is_blocked("acct1"), 0);
    EXPECT_EQ(dorvik_moderation_blocked_list(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(dorvik_moderation_save(), -1);
}

TEST_F(Moderation, WritesTheHeaderAndOnlyTheSectionsInUse) {
    EXPECT_EQ(dorvik_moderation_load(dir_.c_str()), 0);  // no file yet
    EXPECT_EQ(dorvik_moderation_save(), 0);
    EXPECT_EQ(file(), kHeader);
    // No save call follows: set writes the file itself, which the next check relies on.
    dorvik_moderation_set("acct-b", "Bea", 2);
    EXPECT_EQ(file(), kHeader + "\n[blocked]\nacct-b = Bea\n");
    dorvik_moderation_set("acct-a", "", 1);
    dorvik_moderation_set("acct-c", "Cy = the third", 2);
    // Ignored entries are written before blocked ones, so acct-a lands first though it was added
    // second, and the reload below takes over that order.
    EXPECT_EQ(file(), kHeader + "\n[ignored]\nacct-a = \n\n[blocked]\nacct-b = Bea\nacct-c = Cy = the third\n");
    // Read back: the id-only line has an empty label, the "=" in a label survives.
    ASSERT_EQ(dorvik_moderation_load(dir_.c_str()), 1);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"acct-a", "", 1}, {"acct-b", "Bea", 2}, {"acct-c", "Cy = the third", 2}}));
    EXPECT_EQ(dorvik_moderation_is_ignored("acct-b"), 1);
    EXPECT_EQ(dorvik_moderation_is_blocked("acct-a"), 0);
    EXPECT_EQ(dorvik_moderation_level("ACCT-A"), 0);
}

TEST_F(Moderation, ReadsWhatPeopleWriteAndSkipsTheRest) {
    const std::string long_id(40, 'x');
    const std::string long_label(80, 'n');
    // A header that does not match exactly ends the current section: "three" and "four" are
    // dropped, not ignored under the earlier [ignored]. The 40-character id is skipped whole,
    // while the 80-character label is only cut to 63.
    write("; a comment\nbefore = skipped\n  [ignored]  \r\n\tone = First \r\n"
          "two\n= no id\n" + long_id + " = too long an id\n[Ignored]\nthree = wrong case\n"
          "[ignored] x\nfour = text after the bracket\n[blocked]\n# comment\nfive=" + long_label + "\n");
    ASSERT_EQ(dorvik_moderation_load(dir_.c_str()), 1);
    EXPECT_EQ(entries(),
              (std::vector<Entry>{{"one", "First", 1}, {"two", "", 1}, {"five", std::string(63, 'n'), 2}}));
    // Loading again rereads the file rather than adding to the table.
    ASSERT_EQ(dorvik_moderation_load(dir_.c_str()), 1);
    EXPECT_EQ(dorvik_moderation_count(), 3);
}

TEST_F(Moderation, SetChangesRemovesAndRefusesIdsTheFileCannotHold) {
    ASSERT_EQ(dorvik_moderation_load(dir_.c_str()), 0);
    dorvik_moderation_set("a", "Ann", 2);
    dorvik_moderation_set("b", "Bob", 1);
    dorvik_moderation_set("c", "Cy", 1);
    dorvik_moderation_set("a", "", 1);  // a block becomes an ignore; the empty label keeps the old one
    // The slots go from a, b, c to c, b, so an index held across a removal may name another
    // player.
    dorvik_moderation_set("a", nullptr, 0);  // removed: the last entry takes its slot
    EXPECT_EQ(entries(), (std::vector<Entry>{{"c", "Cy", 1}, {"b", "Bob", 1}}));
    // Each would be lost or misread later: the long one is skipped on load, "=" ends the id, a
    // line break splits the entry, a leading "[", "#" or ";" makes a section or comment, a leading
    // space is trimmed, and ";" separates ids in the blocked list.
    for (const std::string id : {std::string(40, 'x'), std::string("x;y"), std::string("x=y"), std::string("x\ny"),
                                 std::string("[x"), std::string("#x"), std::string(";x"), std::string(" x")}) {
        dorvik_moderation_set(id.c_str(), "Eve", 2);
        EXPECT_EQ(dorvik_moderation_level(id.c_str()), 0) << id;
    }
    dorvik_moderation_set("", "Nobody", 2);
    dorvik_moderation_set("new", "Z", 0);
    EXPECT_EQ(dorvik_moderation_count(), 2);
    // A peer's name cannot add lines or sections to the file.
    dorvik_moderation_set("d", "\n[blocked]\nx = y", 1);
    ASSERT_EQ(dorvik_moderation_load(dir_.c_str()), 1);
    EXPECT_EQ(entries().back(), (Entry{"d", "[blocked]x = y", 1}));
    EXPECT_EQ(dorvik_moderation_level("x"), 0);
}

TEST_F(Moderation, HoldsAtMost512Entries) {
    ASSERT_EQ(dorvik_moderation_load(dir_.c_str()), 0);
    // id0 to id511 fill the table. A newcomer after that is turned away, not swapped in for the
    // latest entry.
    for (int i = 0; i < 520; ++i) dorvik_moderation_set(("id" + std::to_string(i)).c_str(), "n", 2);
    EXPECT_EQ(dorvik_moderation_count(), 512);
    EXPECT_EQ(dorvik_moderation_level("id511"), 2);
    EXPECT_EQ(dorvik_moderation_level("id512"), 0);
    ASSERT_EQ(dorvik_moderation_load(dir_.c_str()), 1);
    EXPECT_EQ(dorvik_moderation_count(), 512);
}

TEST_F(Moderation, BlockedListHoldsWholeIdsAndTellsTheFullLength) {
    ASSERT_EQ(dorvik_moderation_load(dir_.c_str()), 0);
    EXPECT_EQ(dorvik_moderation_blocked_list(nullptr, 0), 0u);
    dorvik_moderation_set("aaaa", "", 2);
    dorvik_moderation_set("ignored", "", 1);
    dorvik_moderation_set("bbbb", "", 2);
    dorvik_moderation_set("cc", "", 2);
    char big[64];
    // 4 + 1 + 4 + 1 + 2 = 12, without the terminating zero; the ignored account is left out.
    EXPECT_EQ(dorvik_moderation_blocked_list(big, sizeof big), 12u);
    EXPECT_STREQ(big, "aaaa;bbbb;cc");
    char small[12];  // "aaaa;bbbb;cc" needs 13 with its zero
    // A result at or above the buffer size means the list was cut. "aaaa;bbbb;c" would fit, but a
    // partial id could name another account, so cc is dropped whole.
    EXPECT_EQ(dorvik_moderation_blocked_list(small, sizeof small), 12u);
    EXPECT_STREQ(small, "aaaa;bbbb");
    EXPECT_EQ(dorvik_moderation_blocked_list(nullptr, 0), 12u);
}

TEST_F(Moderation, AFailedSaveLeavesTheFileAsItWas) {
    // This folder is never created: load treats it like a missing file, and save must not create
    // it.
    const fs::path gone = dir_ / "missing";
    ASSERT_EQ(dorvik_moderation_load(gone.c_str()), 0);
    dorvik_moderation_set("a", "Ann", 2);
    EXPECT_EQ(dorvik_moderation_level("a"), 2);  // memory changes; the save fails quietly
    EXPECT_EQ(dorvik_moderation_save(), -1);
    EXPECT_FALSE(fs::exists(gone));
}

}  // namespace

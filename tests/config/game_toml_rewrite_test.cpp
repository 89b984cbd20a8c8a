// The [controller] key rewrite of game.toml: one line changes, everything
// else stays as the author wrote it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/game_toml_rewrite.h"
#include "config_test_support.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps carriage returns visible to the comparisons. A file that cannot be opened
// reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Holds one folder per test; every rewrite in that test goes to the same game.toml, which is
// written anew first.
class ControllerRewrite : public testing::Test {
  protected:
    // The file after setting `key` to `value` in a file holding `before`.
    std::string rewrite(const std::string& before, const char* key = "multitap_analog", bool value = false) {
        config_test::write_file(path(), before);
        // EXPECT is used because ASSERT can only return from a void function. After a failure the
        // file is still read and compared.
        EXPECT_TRUE(QuelvaronV4::upsert_game_toml_controller_bool(path(), key, value));
        return read_file(path());
    }
    fs::path path() const { return fs::path(dir_.path()) / "game.toml"; }
    TempDir dir_;
};

TEST_F(ControllerRewrite, Cases) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // The rows use the defaults of rewrite, so each sets multitap_analog to false. A matching line
    // is replaced whole, losing its indent and trailing comment. A key not found goes after the
    // last line of [controller] that is not blank, which keeps the gap before the next table. A
    // new table is set off by one blank line, after a missing final line feed has been supplied.
    const Case cases[] = {
        {"appended after a final line feed", "[game]\nname = \"x\"\n",
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = false\n"},
        {"appended without a final line feed", "[game]\nname = \"x\"",
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = false\n"},
        {"indented line with a comment", "[controller]\n  multitap_analog=true # keep\nlock_mode = true\n",
         "[controller]\nmultitap_analog = false\nlock_mode = true\n"},
        {"other table and commented line ignored",
         "[video]\nmultitap_analog = true\n[controller]\n# multitap_analog = true\nlock_mode = true\n",
         "[video]\nmultitap_analog = true\n[controller]\n# multitap_analog = true\nlock_mode = true\n"
         "multitap_analog = false\n"},
        {"inserted after the header, blank lines kept", "[controller]\n\n\n[video]\nx = 1\n",
         "[controller]\nmultitap_analog = false\n\n\n[video]\nx = 1\n"},
        {"CRLF written back as LF", "[controller]\r\nmultitap_analog = true\r\nx = 1\r\n",
         "[controller]\nmultitap_analog = false\nx = 1\n"},
        {"spelling with spaces is another header", "[ controller ]\nmultitap_analog = true\n",
         "[ controller ]\nmultitap_analog = true\n\n[controller]\nmultitap_analog = false\n"},
        {"two spaces before = is another key", "[controller]\nmultitap_analog  = true\n",
         "[controller]\nmultitap_analog  = true\nmultitap_analog = false\n"},
    };
    // The row's name is added to the message to tell failures apart.
    for (const Case& c : cases) EXPECT_EQ(rewrite(c.before), c.after) << c.name;
}

TEST_F(ControllerRewrite, MissingFileGetsTheTable) {
    ASSERT_TRUE(QuelvaronV4::upsert_game_toml_controller_bool(path(), "multitap_analog", true));
    // A missing file is treated like empty text, so the blank line that sets off a new table
    // becomes the first line.
    EXPECT_EQ(read_file(path()), "\n[controller]\nmultitap_analog = true\n");
}

TEST_F(ControllerRewrite, RefusalsLeaveTheFileAlone) {
    const std::string text = "[controller]\nmultitap_analog = true\n";
    config_test::write_file(path(), text);
    // An empty and a null key are both refused, and the text must be the same afterwards.
    EXPECT_FALSE(QuelvaronV4::upsert_game_toml_controller_bool(path(), "", false));
    EXPECT_FALSE(QuelvaronV4::upsert_game_toml_controller_bool(path(), nullptr, false));
    EXPECT_EQ(read_file(path()), text);

    // A game.toml that is there but cannot be read is never rebuilt from
    // nothing.
    const fs::path folder = fs::path(dir_.path()) / "folder.toml";
    // A folder under that name exists but cannot be read as a file. Permission bits would not do
    // for this, since a root user can read past them.
    fs::create_directory(folder);
    EXPECT_FALSE(QuelvaronV4::upsert_game_toml_controller_bool(folder, "multitap_analog", false));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ControllerRewrite, UnchangedValueIsNotWritten) {
    // Carriage returns, indent and comment are all things a rewrite would change, so the final
    // text comparison would catch one too.
    const std::string text = "[controller]\r\n  multitap_analog = true  # mine\r\n";
    config_test::write_file(path(), text);
    struct stat before {};
    // Asserted, because comparing inode numbers means nothing if stat failed.
    ASSERT_EQ(stat(path().c_str(), &before), 0);
    // Finding the value already in place counts as success, so the result is true although nothing
    // is written.
    EXPECT_TRUE(QuelvaronV4::upsert_game_toml_controller_bool(path(), "multitap_analog", true));
    struct stat after {};
    ASSERT_EQ(stat(path().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // a rewrite would have replaced the file
    EXPECT_EQ(read_file(path()), text);
}

}  // namespace

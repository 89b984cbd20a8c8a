// game_options.toml: the game's option fields, strict like game.toml.
#include <gtest/gtest.h>

#include "config/game_options.h"
#include "config_test_support.h"

namespace {

using QuelvaronV4::GameOption;

// GoogleTest builds a new fixture for each test, so every test gets its own dir_. Within a test,
// load overwrites the same file each time.
class GameOptions : public testing::Test {
  protected:
    std::vector<GameOption> load(const std::string& text) {
        config_test::write_file(dir_.file("game_options.toml"), text);
        return QuelvaronV4::load_game_options(dir_.file("game_options.toml"));
    }
    std::string error(const std::string& text) {
        return config_test::error_of([&] { load(text); });
    }
    // Leaves out the required size, which the body must supply. The body should end in a line feed
    // so that several options can be joined into one file.
    static std::string option(const std::string& body) {
        return "[[option]]\nname = \"x\"\naddr = \"800A0000\"\n" + body;
    }
    TempDir dir_;
};

TEST_F(GameOptions, MissingFileOrNoOptionsGiveAnEmptyList) {
    // A missing file, an empty path and a file without [[option]] all mean "no options" and do not
    // throw.
    EXPECT_TRUE(QuelvaronV4::load_game_options(dir_.file("none.toml")).empty());
    EXPECT_TRUE(QuelvaronV4::load_game_options("").empty());
    EXPECT_TRUE(load("title = \"no options\"\n").empty());
}

TEST_F(GameOptions, FieldsAndRanges) {
    // Three options with the same name and address are all kept, in file order. The first gives
    // only max, so its range is 0 to 10; the second gives only min; the third has equal limits, a
    // range with the single value 3.
    const std::vector<GameOption> options =
        load(option("size = 2\ninit_store_pc = \"0x80012340\"\nmax = 10\n") + option("size = 1\nmin = 5\n") +
             "[[option]]\nname = \"x\"\naddr = \"0x800A0000\"\nsize = 1\nmin = 3\nmax = 3\n");
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].name, "x");
    EXPECT_EQ(options[0].addr, 0x800A0000u);
    EXPECT_EQ(options[0].size, 2u);
    EXPECT_EQ(options[0].init_store_pc, 0x80012340u);
    EXPECT_TRUE(options[0].has_range);
    EXPECT_EQ(options[0].min, 0);
    EXPECT_EQ(options[0].max, 10);
    EXPECT_FALSE(options[1].has_range);  // min alone is not read
    // The 5 from the file is dropped, and min stays at its default.
    EXPECT_EQ(options[1].min, 0);
    EXPECT_EQ(options[2].addr, options[0].addr);  // with or without 0x
    EXPECT_TRUE(options[2].has_range);
    EXPECT_EQ(options[2].min, 3);
}

TEST_F(GameOptions, FailedChecksName) {
    EXPECT_EQ(error(option("size = 4\n")), "game_options [[option]] 'x' size must be 1 or 2: 4");
    // max stands before min in the file, yet the two are still compared.
    EXPECT_EQ(error(option("size = 1\nmax = 2\nmin = 3\n")), "game_options 'x' max (2) < min (3)");
    EXPECT_NE(error(option("size = 1\ninit_store_pc = \"zz\"\n")).find("game_options 'x' init_store_pc"),
              std::string::npos);
    // Here addr is missing. For this row and the next, only the fact that an error is thrown
    // matters, not its wording.
    EXPECT_NE(error("[[option]]\nname = \"x\"\nsize = 1\n"), "<no error>");
    EXPECT_NE(error("[[option]\n"), "<no error>");
}

}  // namespace

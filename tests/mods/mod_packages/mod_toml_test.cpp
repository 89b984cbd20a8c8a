/*
 * Checks the entry points placed before the TOML library: texts that nest too deeply or are not
 * UTF-8 are refused with fixed messages, tables iterate in byte order, and a path that cannot be
 * read is named in the error.
 */
#include "mods/mod_packages/mod_toml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/temp_dir.h"

namespace {

using namespace QuelvaronV4;

// Turns the outcome into a text to compare: the exception's message, or "ok" when nothing is
// thrown.
std::string parse_error(const std::string& text) {
    try {
        (void)mod_toml_parse_text(text, "t.toml");
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

// The parser recurses over these; unchecked they overflow the stack.
TEST(ModTomlTest, DeepNestingIsRefusedBeforeParsing) {
    EXPECT_EQ(parse_error("a = " + std::string(10000, '[')), "TOML nesting is too deep");
    std::string dotted = "k";
    // Every dot in a key opens another table, so this text nests 100000 levels deep without a
    // single bracket, and the limit has to count dots too.
    for (int i = 0; i < 100000; ++i) dotted += ".k";
    EXPECT_EQ(parse_error(dotted + " = 1\n"), "TOML nesting is too deep");
    EXPECT_EQ(parse_error("a = [[[1]]]\n"), "ok");
}

TEST(ModTomlTest, StringsMustBeUtf8) {
    EXPECT_EQ(parse_error("a = \"\xff\"\n"), "TOML text is not UTF-8");
    EXPECT_EQ(parse_error("a = \"caf\xc3\xa9\"\n"), "ok");
}

TEST(ModTomlTest, TablesWalkInByteOrder) {
    // Upper case sorts first: 'B' is 0x42, 'a' is 0x61 and 'b' is 0x62, whatever order the text
    // has.
    const ModToml doc = mod_toml_parse_text("b = 1\nB = 2\na = 3\n", "t.toml");
    std::string keys;
    for (const auto& [key, value] : doc.as_table()) keys += key;
    EXPECT_EQ(keys, "Bab");
}

TEST(ModTomlTest, FilesGoThroughTheFileReader) {
    TempDir dir;
    std::ofstream(dir.file("m.toml")) << "x = \"y\"\n";
    EXPECT_EQ(toml::find<std::string>(mod_toml_parse_file(dir.file("m.toml")), "x"), "y");
    try {
        (void)mod_toml_parse_file(dir.path());
        FAIL() << "a folder parsed";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + dir.path());
    }
}

}  // namespace

/*
 * Tests the layer through which config code reads TOML. The getters are tried on text parsed in
 * memory, where the library's own exceptions are expected to come through. The nesting test goes
 * through a real file instead, because it covers what toml_parse_file refuses: nesting that is too
 * deep and bytes that are not UTF-8.
 */
#include "config/toml_access.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::error_of;

TEST(TomlAccess, NumberTakesIntegersAndFloatsAndPassesTheLibraryTypeError) {
    const TomlValue doc = toml_parse_text("i = 4\nf = 1.25\ns = \"1.0\"\nn = nan\n", "t.toml");
    EXPECT_DOUBLE_EQ(toml_number(doc, "i"), 4.0);
    EXPECT_DOUBLE_EQ(toml_number(doc, "f"), 1.25);
    // NaN comes through as a number, so a caller with a range has to reject it itself.
    EXPECT_TRUE(std::isnan(toml_number(doc, "n")));
    const std::string err = error_of([&] { toml_number(doc, "s"); });
    EXPECT_NE(err.find("toml::value::as_floating(): "), std::string::npos) << err;
}

TEST(TomlAccess, MissingKeyAndWrongTypeAreTheLibraryErrors) {
    const TomlValue doc = toml_parse_text("a = 1\n", "t.toml");
    EXPECT_THROW(toml_get(doc, "x"), std::out_of_range);
    EXPECT_THROW(toml_string(doc, "a"), toml::type_error);
    EXPECT_THROW(toml_table(doc, "a"), toml::type_error);
    EXPECT_FALSE(toml_has(toml_get(doc, "a"), "a"));  // not a table
}

TEST(TomlAccess, SyntaxErrorsCarryTheirPosition) {
    try {
        toml_parse_text("a = 1\nb = = 2\n", "t.toml");
        FAIL() << "no syntax error";
    } catch (const TomlSyntaxError& e) {
        EXPECT_NE(std::string(e.what()).find(" 2 | b = = 2"), std::string::npos) << e.what();
    }
}

TEST(TomlAccess, ByteOrderMarkAndCrlfParse) {
    // The bytes EF BB BF are the UTF-8 byte order mark, which must not become part of the first
    // table header.
    const TomlValue doc = toml_parse_text("\xEF\xBB\xBF[game]\r\nname = \"x\"\r\n", "t.toml");
    EXPECT_EQ(toml_string(toml_table(doc, "game"), "name"), "x");
}

TEST(TomlAccess, EmptyTableIsSharedAndEmpty) {
    // Equal addresses show that both calls return a reference to one object, not a fresh table.
    EXPECT_EQ(&toml_empty_table(), &toml_empty_table());
    EXPECT_TRUE(toml_is_table(toml_empty_table()));
    EXPECT_FALSE(toml_has(toml_empty_table(), "seeds"));
}

namespace {

std::string repeat(const std::string& part, int n, const std::string& sep = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? sep : "") + part;
    return out;
}

// Parses `text` from a file: the error text, "<no error>" when it loads.
std::string file_refusal(const std::string& text) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "nesting.toml";
    {
        // Binary mode writes the bytes as given, and the inner scope closes the stream so that the
        // text is written out before it is parsed.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    return error_of([&] { toml_parse_file(path); });
}

}  // namespace

// Each kind of nesting at the limit of 64 loads; one more level is refused
// before the parser sees it. Brackets, braces and dots inside strings,
// comments and values do not count; a string or key that is not UTF-8 is
// refused.
TEST(TomlAccess, FilesNestedBeyondSixtyFourLevelsAreRefused) {
    const auto arrays = [](int n) { return "a = " + repeat("[", n) + repeat("]", n) + "\n"; };
    const auto tables = [](int n) { return "a = " + repeat("{b = ", n) + "1" + repeat("}", n) + "\n"; };
    const auto dotted = [](int n) { return repeat("k", n, ".") + " = 1\n"; };  // n parts: n - 1 dots
    const auto header = [](int n) { return "[" + repeat("h", n, ".") + "]\nx = 1\n"; };
    // Spreads the depth over two lines: for 64 there are 33 header parts and 32 key parts, both
    // well under the limit, so the refusal at 65 shows that a key's depth is added to that of the
    // table it stands in.
    const auto header_and_key = [](int n) {
        return "[[" + repeat("h", n - 31, ".") + "]]\n" + repeat("k", 32, ".") + " = [1]\n";
    };
    struct Case {
        const char* what;
        std::string at_limit;
        std::string over;
    } cases[] = {
        {"arrays", arrays(64), arrays(65)},
        {"inline tables", tables(64), tables(65)},
        {"dotted key", dotted(65), dotted(66)},
        {"table header", header(64), header(65)},
        {"array-of-tables header and dotted key with array value", header_and_key(64),
         header_and_key(65)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_refusal(c.at_limit), "<no error>") << c.what;
        const std::string over = file_refusal(c.over);
        EXPECT_NE(over.find("nesting.toml: nested deeper than 64 levels"), std::string::npos)
            << c.what << ": " << over;
    }
    const std::string ordinary =
        "# [[[[ { . . .\n"
        "[game]\nname = \"a [ b { c . d \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE\"\nf = 1.5e3\nt = 07:32:00.999\nd = 1979-05-27T07:32:00.999Z\n"
        "lit = '[[[['\nml = \"\"\"\n]]]] }}} .\n\"\"\"\n"
        "arr = [\n  [1.5, 2.5],\n  { x.y = 1, z = [3.25] },\n]\n"
        "[[list.of.tables]]\nv = 0.5\n";
    // The long key lands inside list.of.tables, the last header in the text, which brings it near
    // the limit. The 200 dots in the 0.1 values would push it far past 64 if they were counted.
    const std::string deep_ordinary =
        ordinary + repeat("n", 60, ".") + " = [" + repeat("0.1", 200, ", ") + "]\n";
    EXPECT_EQ(file_refusal(deep_ordinary), "<no error>");
    // In order: a lone continuation byte, a three-byte sequence cut short, an overlong form of the
    // slash, a byte that UTF-8 never uses, here in a key, and the encoded surrogate D800.
    for (const char* bad : {"s = 'a\xB7'\n", "s = \"\xE2\x82\"\n", "s = '''\xC0\xAF'''\n", "s = 'x'\n\xFF = 1\n",
                            "s = \"\xED\xA0\x80\"\n"})
        EXPECT_NE(file_refusal(bad).find("nesting.toml: not UTF-8 text"), std::string::npos) << bad;
}

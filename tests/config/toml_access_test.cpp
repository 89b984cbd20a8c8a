#include "config/toml_access.h"

#include <cmath>

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::error_of;

TEST(TomlAccess, NumberTakesIntegersAndFloatsAndPassesTheLibraryTypeError) {
    const TomlValue doc = toml_parse_text("i = 4\nf = 1.25\ns = \"1.0\"\nn = nan\n", "t.toml");
    EXPECT_DOUBLE_EQ(toml_number(doc, "i"), 4.0);
    EXPECT_DOUBLE_EQ(toml_number(doc, "f"), 1.25);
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
    const TomlValue doc = toml_parse_text("\xEF\xBB\xBF[game]\r\nname = \"x\"\r\n", "t.toml");
    EXPECT_EQ(toml_string(toml_table(doc, "game"), "name"), "x");
}

TEST(TomlAccess, EmptyTableIsSharedAndEmpty) {
    EXPECT_EQ(&toml_empty_table(), &toml_empty_table());
    EXPECT_TRUE(toml_is_table(toml_empty_table()));
    EXPECT_FALSE(toml_has(toml_empty_table(), "seeds"));
}

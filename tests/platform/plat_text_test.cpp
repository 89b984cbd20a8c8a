#include "platform/plat_text.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

TEST(PlatText, DropsOnlyACharacterTheCutLeftIncomplete) {
    struct Case {
        const char* text;
        size_t kept;
    };
    const Case cases[] = {
        {"ab", 2},
        {"a\xC3\xA9", 3},          // whole 2-byte character
        {"a\xC3", 1},              // lead of a 2-byte character alone
        {"a\xE2\x82\xAC", 4},      // whole 3-byte character
        {"a\xE2\x82", 1},          // two bytes of three
        {"a\xF0\x9F\x98", 1},      // three bytes of four
        {"a\xF0\x9F\x98\x80", 5},  // whole 4-byte character
        {"\x80\x80", 2},           // nothing but continuation bytes
        {"a\x80\x80\x80\x80", 5},  // more than three: no lead in reach, left alone
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat_utf8_uncut_length(c.text, std::strlen(c.text)), c.kept) << c.text;
    }
}

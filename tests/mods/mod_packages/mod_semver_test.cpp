/*
 * Pins down three version functions with tables: parse_semver splits a text into numbers and a
 * prerelease, compare_semver orders two texts, and version_satisfies tests a version against a
 * requirement. Each loop streams the input into the failure message, so a bad row is named and the
 * rows after it still run.
 */
#include "mods/mod_packages/mod_semver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QuelvaronV4;

// Reduces a comparison result to -1, 0 or 1, so the table fixes the direction of compare_semver
// and not the size of the number it returns.
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

TEST(ModSemverTest, ParseTable) {
    struct Case {
        std::string text;
        bool valid;
        int64_t major, minor, patch;
        std::string prerelease;
    };
    // Leading zeros are dropped and one trailing '-' or '.' is tolerated, but a number must fit
    // int64_t: 9223372036854775807 parses and 9223372036854775808 does not. A '+' is accepted
    // inside the prerelease, yet refused directly after the patch number.
    const Case cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"01.2.3", true, 1, 2, 3, ""},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"1.2.3.", true, 1, 2, 3, ""},
        {"1.2.3-beta+build", true, 1, 2, 3, "beta+build"},
        {"1.0.0-rc.1-x", true, 1, 0, 0, "rc.1-x"},
        {"00000000000000000001.0.9223372036854775807", true, 1, 0, INT64_MAX, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"release1.2.3", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {"99999999999999999999.0.0", false, 0, 0, 0, ""},
        {"1.0.9223372036854775808", false, 0, 0, 0, ""},
        {"+1.2.3", false, 0, 0, 0, ""},
        {" 1.2.3", false, 0, 0, 0, ""},
        // A version becomes a folder name and a plan line.
        {"1.0.0-x/../../elsewhere", false, 0, 0, 0, ""},
        {"1.0.0-a\\b", false, 0, 0, 0, ""},
        {"1.0.0-a\nb", false, 0, 0, 0, ""},
        {"1.0.0-caf\xc3\xa9", false, 0, 0, 0, ""},
        {"1.0.0-a b", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // The zeros in the invalid rows are fillers. A wrong valid flag has already been reported
        // by the line above.
        if (!c.valid || !v.valid) continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
    }
}

TEST(ModSemverTest, CompareTable) {
    struct Case {
        std::string a, b;
        int sign;
    };
    // Prereleases compare as text, so rc.10 sorts before rc.2 because '1' is below '2'. If one
    // side does not parse, both whole texts are compared, which puts "1.0" before "1.0.0" as its
    // prefix.
    const Case cases[] = {
        {"1.10.0", "1.9.0", 1},
        {"1.0.0", "1.0.0-beta", 1},
        {"1.0.0-alpha", "1.0.0-beta", -1},
        {"1.0.0-rc.10", "1.0.0-rc.2", -1},
        {"01.2.3", "1.2.3", 0},
        {"1.2.3-", "1.2.3", 0},
        {"2.0.0", "10.0.0", -1},
        {"latest", "1.0.0", 1},  // invalid: whole texts as bytes
        {"1.0.0", "latest", -1},
        {"1.0", "1.0.0", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(sign(compare_semver(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
}

TEST(ModSemverTest, SatisfiesTable) {
    struct Case {
        std::string version, requirement;
        bool ok;
    };
    // '^' keeps the major number and asks for at least the given version, so 0.9.1 satisfies
    // ^0.2.0. '=' and '~' are no operators: such a requirement must equal the version text
    // exactly, as must a bare version, so "1.0.0" does not meet "01.0.0".
    const Case cases[] = {
        {"0.0.1", "", true},
        {"anything", "*", true},
        {"1.2.0", ">=1.2.0", true},
        {"1.10.0", ">=1.2.0", true},
        {"1.2.0-rc1", ">=1.2.0", false},
        {"1.9.9", "^1.2.0", true},
        {"2.0.0", "^1.2.0", false},
        {"1.1.0", "^1.2.0", false},
        {"1.3", "^1.2.0", false},
        {"1.3.0", "^1.2", false},
        {"0.9.1", "^0.2.0", true},
        {"1.0.0", "^0.2.0", false},
        {"1.0.0", "=1.0.0", false},
        {"=1.0.0", "=1.0.0", true},
        {"1.0.0", "~1.0.0", false},
        {"~1.0.0", "~1.0.0", true},
        {"1.0.0", "1.0.0", true},
        {"1.0.0", "01.0.0", false},
        {"0.0.1", ">= 1.0.0", true},  // the blank sorts before every digit
        {"1.2.0", "<=1.2.0", true},
        {"1.2.1", "<=1.2.0", false},
        {"1.2.1", ">1.2.0", true},
        {"1.2.0", ">1.2.0", false},
        {"1.2.0-rc1", "<1.2.0", true},
        {"1.2.0", "<1.2.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.requirement), c.ok) << c.version << " / " << c.requirement;
}

}  // namespace

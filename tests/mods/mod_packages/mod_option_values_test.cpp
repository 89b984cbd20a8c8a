/*
 * Checks how option values, which are held as text, are parsed, matched against an option's type
 * and limits, and compared with each other by ordering constraints. Integers have exactly one
 * accepted spelling, and both the value check and the constraint check insist on it. The
 * constraint tests share a fixture of three labelled options whose current values live in a map
 * that the tests change between calls.
 */
#include "mods/mod_packages/mod_option_values.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace QuelvaronV4;

// Accepted text is exactly what printing the number would give, so "05", "+5", "-0" and
// surrounding spaces fail although they have an obvious value. The limits of int64_t pass and one
// step beyond either limit fails.
TEST(ModOptionValuesTest, CanonicalIntegers) {
    struct Case {
        std::string text;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-7", true, -7},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"", false, 0},
        {"+5", false, 0},
        {"05", false, 0},
        {"-0", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        int64_t v = 123;
        EXPECT_EQ(parse_canonical_int64(c.text, v), c.ok) << '"' << c.text << '"';
        // The output is compared only after success; what it holds after a failure is left open.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

ModOption integer_option(int64_t min, int64_t max, int64_t step) {
    ModOption o;
    o.type = kModOptionInteger;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

TEST(ModOptionValuesTest, ValuesByOptionType) {
    // A default-constructed option is a boolean, so no type is set here.
    ModOption boolean;
    ModOption choice;
    choice.type = kModOptionChoice;
    choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    // Accepts -10, -5, 0, 5 and 10. The value 3 lies between steps, while 15 is on a step but
    // above the maximum.
    const ModOption grid = integer_option(-10, 10, 5);
    // The distance from minimum to maximum is 2^64 - 1, which does not fit in int64_t. A step
    // check that subtracts as signed numbers would overflow for the largest value.
    const ModOption full = integer_option(INT64_MIN, INT64_MAX, 1);
    // A step of zero accepts nothing, not even the minimum, and must not end in a division by
    // zero.
    const ModOption no_step = integer_option(0, 10, 0);
    struct Case {
        const ModOption* option;
        std::string value;
        bool ok;
    };
    const Case cases[] = {
        {&boolean, "true", true},    {&boolean, "false", true},  {&boolean, "True", false},
        {&boolean, "1", false},      {&choice, "slow", true},    {&choice, "Slow", false},
        {&choice, "", false},        {&grid, "-10", true},       {&grid, "-5", true},
        {&grid, "0", true},          {&grid, "5", true},         {&grid, "10", true},
        {&grid, "3", false},         {&grid, "15", false},       {&grid, "+5", false},
        {&grid, "-15", false},       {&full, "-9223372036854775808", true},
        {&full, "9223372036854775807", true},                    {&full, "-1", true},
        {&no_step, "0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_option_value(*c.option, c.value), c.ok) << c.value;
}

class ConstraintSatisfiedTest : public ::testing::Test {
  protected:
    ConstraintSatisfiedTest() {
        // Only the first element spells out std::pair; the other braces take their type from it.
        for (const auto& [id, label] : {std::pair{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}}) {
            ModOption option;
            option.feature = "f";
            option.id = id;
            option.label = label;
            package.options.push_back(option);
        }
        constraint.feature = "f";
        constraint.options = {"a", "b", "c"};
    }
    bool check(std::string* message) {
        // The lookup reads the live map, so a test can change a value and check again. An id that
        // is not in the map would be inserted with an empty value.
        return constraint_satisfied(package, constraint, [&](const std::string& id) { return values[id]; },
                                    message);
    }
    ModPackage package;
    ModConstraint constraint;
    std::map<std::string, std::string> values = {{"a", "1"}, {"b", "1"}, {"c", "0"}};
};

// Neighbours are compared from left to right with the values 1, 1, 0. Alpha <= Beta holds and Beta
// <= Gamma does not, so the message names that second pair.
TEST_F(ConstraintSatisfiedTest, NamesTheFirstFailingPair) {
    std::string message;
    EXPECT_FALSE(check(&message));
    EXPECT_EQ(message, "Beta must be less than or equal to Gamma");
    EXPECT_FALSE(check(nullptr));

    // Reversed, 1 >= 1 >= 0 holds. Once "a" is 0 the first pair already fails.
    constraint.direction = kModDirectionNonincreasing;
    EXPECT_TRUE(check(&message));
    values["a"] = "0";
    EXPECT_FALSE(check(&message));
    EXPECT_EQ(message, "Alpha must be greater than or equal to Beta");
}

TEST_F(ConstraintSatisfiedTest, MissingOptionsAreNamedByIdAndValuesMustBeCanonical) {
    // The package has no option "zz", so there is no label to show and the message falls back to
    // the id.
    constraint.options = {"b", "zz"};
    values["zz"] = "-1";
    std::string message;
    EXPECT_FALSE(check(&message));
    EXPECT_EQ(message, "Beta must be less than or equal to zz");

    // As a number 01 would satisfy 1 <= 1; it fails because the spelling is not canonical, and the
    // message says so instead of naming a pair.
    values["zz"] = "01";
    EXPECT_FALSE(check(&message));
    EXPECT_EQ(message, "constraint references a non-integer value");
}

TEST_F(ConstraintSatisfiedTest, OtherKindsAndShortListsDecideWithoutAMessage) {
    std::string message = "untouched";
    // A single option forms no pair, so there is nothing to violate.
    constraint.options = {"c"};
    EXPECT_TRUE(check(&message));
    // This function does not decide feature constraints: it returns false and leaves the message
    // as it was.
    constraint.kind = kModConstraintRequiresFeature;
    EXPECT_FALSE(check(&message));
    EXPECT_EQ(message, "untouched");
}

}  // namespace

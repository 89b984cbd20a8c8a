/*
 * Tests the cached environment lookup and the flag and integer readers. A value stays cached until
 * plat_env_reset_cache, so a test must reset after each change it wants seen.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/plat_env.h"

TEST(PlatEnv, ValueIsReadOnceAndCached) {
    setenv("QUELVARON_TEST_ENV_A", "first", 1);
    plat_env_reset_cache();
    ASSERT_STREQ(plat_env_cached("QUELVARON_TEST_ENV_A"), "first");
    setenv("QUELVARON_TEST_ENV_A", "second", 1);
    EXPECT_STREQ(plat_env_cached("QUELVARON_TEST_ENV_A"), "first");
    unsetenv("QUELVARON_TEST_ENV_A");
    EXPECT_STREQ(plat_env_cached("QUELVARON_TEST_ENV_A"), "first");
    plat_env_reset_cache();
    EXPECT_EQ(plat_env_cached("QUELVARON_TEST_ENV_A"), nullptr);
}

TEST(PlatEnv, FlagAndIntegerRules) {
    struct Case {
        const char* value;  // null = unset
        int flag;
        long long number;
    };
    // The number falls back to the -7 passed in when the text is not wholly a number, as with
    // "12x". The flag goes by the leading character instead: "0x10" reads as 16 but is off, and
    // "yes" is on.
    const Case cases[] = {
        {nullptr, 0, -7}, {"", 0, -7},     {"0", 0, 0},    {"00", 0, 0},  {"1", 1, 1},
        {"yes", 1, -7},   {"0x10", 0, 16}, {"12x", 1, -7}, {"-3", 1, -3},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("QUELVARON_TEST_ENV_B", c.value, 1);
        else
            unsetenv("QUELVARON_TEST_ENV_B");
        plat_env_reset_cache();
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(plat_env_flag("QUELVARON_TEST_ENV_B"), c.flag) << shown;
        EXPECT_EQ(plat_env_int("QUELVARON_TEST_ENV_B", -7), c.number) << shown;
    }
    unsetenv("QUELVARON_TEST_ENV_B");
    plat_env_reset_cache();
}

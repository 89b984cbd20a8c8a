/*
 * Checks in child processes that a fatal halt prints its reason, or "(fatal)" for null, and exits
 * with 1.
 */
#include <gtest/gtest.h>

#include "debug/fatal.h"

TEST(FatalHaltDeathTest, PrintsReasonAndExitsWithOne) {
    EXPECT_EXIT(psx_fatal_halt("GPU GP0 unknown command 0xF5 (word 0xF5000000)"), testing::ExitedWithCode(1),
                "FATAL: GPU GP0 unknown command 0xF5 \\(word 0xF5000000\\)");
    EXPECT_EXIT(psx_fatal_halt(nullptr), testing::ExitedWithCode(1), "FATAL: \\(fatal\\)");
}

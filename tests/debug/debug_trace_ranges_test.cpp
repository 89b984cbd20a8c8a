/*
 * Runs the trace-range parser over a table of texts and compares its return value and the pairs it
 * stored. The return is the number of ranges, -1 for text it refuses or -2 when the ranges
 * outnumber the slots. Bad arguments also give -1.
 */
#include "debug/debug_trace_ranges.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Case {
    const char* text;
    int capacity;
    int result;
    std::vector<PsxTraceRange> stored;  // the slots that must hold these pairs
};

TEST(TraceRanges, ParsesFoldsAndRefusesAsTheGrammarSays) {
    // Addresses lose their top three bits before the order check: 0xA0000000 becomes 0, and
    // 0x80001000,0x00001000 folds to an empty range, which is refused.
    const Case cases[] = {
        {"", 4, 0, {}},
        {" \t\n", 4, 0, {}},
        {"0x80001000,0x80002000", 1, 1, {{0x1000, 0x2000}}},
        {"0xA0000000,0x80000010", 4, 1, {{0, 0x10}}},
        {"010,0x10", 4, 1, {{8, 16}}},
        {" 0x1F801800 , 0x1F801810 ; 4096,8192 ", 4, 2, {{0x1F801800, 0x1F801810}, {4096, 8192}}},
        {"+1,2", 4, 1, {{1, 2}}},
        {"0x1000,0x1000", 4, -1, {}},
        {"0x2000,0x1000", 4, -1, {}},
        {"0x80001000,0x00001000", 4, -1, {}},
        {"-1,5", 4, -1, {}},
        {"1,-5", 4, -1, {}},
        {"5", 4, -1, {}},
        {"5,", 4, -1, {}},
        {"5 6", 4, -1, {}},
        {"1,2,", 4, -1, {{1, 2}}},
        {"1,2;", 4, -1, {{1, 2}}},
        {"1,2; \t", 4, -1, {{1, 2}}},
        {"0x100000000,0x100000001", 4, -1, {}},
        {"1,2;3,4;5,6", 2, -2, {{1, 2}, {3, 4}}},
        {"1,2", 0, -2, {}},
        {"", 0, 0, {}},
    };
    for (const Case& c : cases) {
        // Fresh zeroed slots on each row keep an earlier row's pair from passing for this one.
        PsxTraceRange slots[4] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, slots, c.capacity), c.result) << '"' << c.text << '"';
        // Pairs are compared on failing rows too: "1,2;" returns -1 yet leaves {1, 2} in slot 0.
        for (size_t i = 0; i < c.stored.size(); i++) {
            EXPECT_EQ(slots[i].lo, c.stored[i].lo) << c.text << " slot " << i;
            EXPECT_EQ(slots[i].hi, c.stored[i].hi) << c.text << " slot " << i;
        }
        if (c.stored.empty()) {
            EXPECT_EQ(slots[0].hi, 0u) << c.text;
        }
    }
}

TEST(TraceRanges, BadArgumentsAreRefused) {
    PsxTraceRange slot{};
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, &slot, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", &slot, -1), -1);
}

}  // namespace

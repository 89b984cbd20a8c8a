/*
 * Builds the interpreter report from a small address table and two counter arrays, then checks the
 * JSON by searching it or by cutting out one object. The fixture's input stands for the current
 * state. At game entry the counters are snapshotted first and the preload block is closed
 * afterwards; from then on the report also gives the difference between the two states.
 */
#include "debug/interp_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class InterpReportTest : public testing::Test {
protected:
    void SetUp() override {
        table_.assign(64, DirtyPcEntry{});
        in_ = PsxInterpReportInput{};
        in_.kernel_end = 0x10000;
        in_.text_lo = 0x10000;
        in_.text_hi = 0x80000;
        in_.table = table_.data();
        in_.table_size = (uint32_t)table_.size();
        // Each counter in an array gets a value of its own, so a swapped field shows in the text.
        for (uint32_t i = 0; i < kInterpCounterCount; i++) in_.interpreter[i] = 100 + i;
        for (uint32_t i = 0; i < kLoaderMissReasons; i++) in_.misses[i] = 10 + i;
    }
    // On failure the result is "<-1>" followed by whatever the buffer holds, so exactly "<-1>"
    // also proves that the buffer was left empty.
    std::string report(int32_t size = 65536) {
        std::vector<char> buf((size_t)size);
        int32_t n = psx_interp_report_json(buf.data(), size, &in_);
        return n < 0 ? std::string("<-1>") + buf.data() : std::string(buf.data(), (size_t)n);
    }
    // Cuts out the first object with this name by counting braces, or returns an empty string if
    // there is none. Braces inside string values would be counted too, so the report must not
    // contain them.
    static std::string member(const std::string& text, const std::string& name) {
        size_t at = text.find("\"" + name + "\": {");
        if (at == std::string::npos) return "";
        size_t open = text.find('{', at), depth = 0, i = open;
        for (; i < text.size(); i++) {
            if (text[i] == '{') depth++;
            if (text[i] == '}' && --depth == 0) break;
        }
        return text.substr(open, i - open + 1);
    }
    std::vector<DirtyPcEntry> table_;
    PsxInterpReportInput in_;
};

TEST_F(InterpReportTest, BeforeGameEntryThePreloadIsTheCurrentState) {
    std::string text = report();
    EXPECT_NE(text.find("\"game_started\": 0"), std::string::npos);
    EXPECT_EQ(member(text, "loader_miss_preload"), member(text, "loader_miss"));
    EXPECT_NE(member(text, "loader_miss").find("\"miss_cached\": 10, \"no_unit\": 11"), std::string::npos);
    EXPECT_NE(member(text, "loader_miss").find("\"kernel\": {\"miss_cached\": 21,"), std::string::npos);
    EXPECT_EQ(member(text, "interpreter_after_game_entry"),
              "{\"blocks_run\": 0, \"insns_run\": 0, \"aborts\": 0, \"guard_yields\": 0, \"native_handoffs\": 0}");
    std::string after_misses = member(text, "loader_miss_after_game_entry");
    // Before game entry every figure here must be zero, so no other digit may appear.
    EXPECT_EQ(after_misses.find_first_of("123456789"), std::string::npos) << after_misses;
    EXPECT_EQ(text.substr(text.size() - 6), "}}\n  }");
}

TEST_F(InterpReportTest, AfterGameEntryCountsOnlyWhatFollowed) {
    table_[0] = DirtyPcEntry{0x80001000u, 5, 50, 2, 0xAB, 1, 0x80002000u};
    // The second value is larger than the fixture's current 101, to test a counter that appears to
    // run backwards.
    uint64_t counters[kInterpCounterCount] = {40, 400, 1, 2, 3};
    uint64_t misses[kLoaderMissReasons] = {};
    misses[0] = 7;
    psx_interp_preload_counters(&in_.preload, counters, misses);
    // Closing adds the table up into the preload block and then clears the entries' counts, but
    // leaves each pc in its slot.
    psx_interp_preload_close(table_.data(), (uint32_t)table_.size(), 0x10000, 0x10000, 0x80000, 77, &in_.preload);
    // A second snapshot does not overwrite a closed block.
    uint64_t later[kInterpCounterCount] = {99, 99, 99, 99, 99};
    psx_interp_preload_counters(&in_.preload, later, nullptr);
    EXPECT_EQ(in_.preload.interpreter[0], 40u);
    EXPECT_EQ(table_[0].pc, 0x80001000u);
    EXPECT_EQ(table_[0].hits, 0u);
    EXPECT_EQ(table_[0].last_caller_ra, 0u);
    std::string text = report();
    EXPECT_NE(text.find("\"game_started\": 1, \"frame\": 77, \"addresses\": 1, \"by_place\": {\"kernel\": "
                        "{\"addresses\": 1, \"hits\": 5, \"entries\": 2}"),
              std::string::npos);
    // Current minus preload: 100 - 40 = 60; 101 - 400 is held at 0 instead of wrapping; 102 - 1,
    // 103 - 2 and 104 - 3 are 101 each.
    EXPECT_EQ(member(text, "interpreter_after_game_entry"),
              "{\"blocks_run\": 60, \"insns_run\": 0, \"aborts\": 101, \"guard_yields\": 101, \"native_handoffs\": 101}");
    EXPECT_NE(member(text, "loader_miss_after_game_entry").find("\"miss_cached\": 3,"), std::string::npos);
    // The arguments are the current value, the preload value and whether the game has started;
    // without a start the difference is 0.
    EXPECT_EQ(psx_interp_after_entry(5, 9, 1), 0u);
    EXPECT_EQ(psx_interp_after_entry(9, 5, 0), 0u);
    EXPECT_EQ(psx_interp_after_entry(9, 5, 1), 4u);
}

TEST_F(InterpReportTest, PlacesSplitAtTheKernelEndAndTheTextRange) {
    // The segment bits are dropped first and upper bounds are exclusive: 0x8000FFFF becomes
    // 0xFFFF, the last kernel byte, while 0xA0080000 becomes 0x80000, which is the end of the text
    // range and so already overlay.
    struct Case {
        uint32_t pc;
        const char* place;
    } cases[] = {{0x8000FFFFu, "kernel"}, {0x80010000u, "text"}, {0x0007FFFCu, "text"},
                 {0xA0080000u, "overlay"}, {0x00000004u, "kernel"}};
    for (const Case& c : cases) {
        // Run again by hand so that the table holds only this row's entry.
        SetUp();
        table_[3] = DirtyPcEntry{c.pc, 1, 1, 1, 0, 0, 0};
        std::string text = report();
        char want[80];
        std::snprintf(want, sizeof want, "{\"pc\": \"0x%08X\", \"place\": \"%s\"", c.pc, c.place);
        EXPECT_NE(text.find(want), std::string::npos) << want;
    }
}

TEST_F(InterpReportTest, KeepsTheThirtyTwoHottestLowerPcFirstOnTies) {
    // Neighbours share a hit count (i = 38 and 39 both have 1 + 19 = 20) while the pc falls as i
    // rises, so keeping table order on a tie would list the higher pc first.
    for (uint32_t i = 0; i < 40; i++) table_[i] = DirtyPcEntry{0x80100000u + (40 - i) * 4, 1 + i / 2, 0, 0, 0, 0, 0};
    std::string text = report();
    EXPECT_NE(text.find("\"per_address\": {\"table_size\": 64, \"addresses\": 40,"), std::string::npos);
    size_t listed = 0;
    for (size_t at = text.find("{\"pc\": "); at != std::string::npos; at = text.find("{\"pc\": ", at + 1)) listed++;
    EXPECT_EQ(listed, 32u);
    // The two entries with 20 hits are pcs 0x80100004 (i = 39) and 0x80100008 (i = 38).
    size_t first = text.find("\"pc\": \"0x80100004\""), second = text.find("\"pc\": \"0x80100008\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(first, text.find("\"hits\": 19,"));
    // The eight coolest (hits 1 to 4) are left out.
    EXPECT_EQ(text.find("\"hits\": 4,"), std::string::npos);
    EXPECT_NE(text.find("\"hits\": 5,"), std::string::npos);
}

TEST_F(InterpReportTest, RefusesWhatDoesNotFitWhole) {
    EXPECT_EQ(report(1), "<-1>");
    std::string whole = report();
    // A buffer of exactly the text's length has no room for the terminator and is refused; one
    // byte more is enough.
    EXPECT_EQ(report((int32_t)whole.size()), "<-1>");
    EXPECT_EQ(report((int32_t)whole.size() + 1), whole);
    // Starts non-empty so that the empty text below shows that a refused call clears the buffer.
    char buf[8] = "x";
    EXPECT_EQ(psx_interp_report_json(buf, 0, &in_), -1);
    EXPECT_EQ(psx_interp_report_json(buf, sizeof buf, nullptr), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(psx_interp_miss_reason_name(10), "modified_text_load_bound");
    // The valid reasons are 0 to 10; the first number past them gets a fixed name.
    EXPECT_STREQ(psx_interp_miss_reason_name(11), "unknown");
}

}  // namespace

/*
 * Tests the bounded text writer behind the reports. Its formatter is compared with the C
 * library's, and its append calls are checked for dropping a piece that does not fit and for
 * keeping the earlier text intact. Escaping is checked both for control characters and for cuts at
 * the field size.
 */
#include "debug/report_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Builds the result from the writer's position and not from the terminator, so a wrong position
// shows up as well.
std::string escaped(const char* text, size_t field, ReportEscapeControls controls) {
    char buf[1024];
    ReportText t;
    report_text_init(&t, buf, sizeof buf);
    report_text_put_escaped(&t, text, field, controls);
    return std::string(buf, t.pos);
}

}  // namespace

TEST(ReportTextTest, FormatsLikePrintfForTheReportsConversions) {
    const unsigned long long big = 0xFEDCBA9876543210ull;
    char ours[128], libc[128];
// Formats the same arguments with both functions, so the C library supplies the expected text.
#define SAME(...)                                                   \
    do {                                                            \
        report_format(ours, sizeof ours, __VA_ARGS__);              \
        std::snprintf(libc, sizeof libc, __VA_ARGS__);              \
        EXPECT_STREQ(ours, libc);                                   \
    } while (0)
    SAME("0x%08X|%X|%x", 0xABCu, 0u, 0xBEEFu);
    SAME("%u|%d|%d|%lld", 4294967295u, -2147483647 - 1, 0, (long long)-9000000000ll);
    SAME("%llu|0x%llX|0x%016llX", big, big, 0x1234ull);
    SAME("0x%05X|0x%04X|0x%08lX|%%|%c", 0x12u, 0xFFFFu, 6ul, 'q');
    SAME("[%s]|[%8s]|%04lld", "text", "ab", (long long)7);
    SAME("%p", (void*)0x7f00dead0000);
#undef SAME
}

TEST(ReportTextTest, PieceThatDoesNotFitIsDroppedWhole) {
    char buf[16];
    ReportText t;
    report_text_init(&t, buf, sizeof buf);
    EXPECT_TRUE(report_text_put(&t, "%s", "0123456789"));
    EXPECT_FALSE(report_text_put(&t, "%s", "abcdef"));  // 16 bytes with the terminator: no room
    EXPECT_TRUE(t.cut);
    // The dropped piece left the position at 10, so five characters and the terminator fill 10 + 5
    // + 1 = 16 bytes exactly.
    EXPECT_TRUE(report_text_put(&t, "%s", "abcde"));
    EXPECT_STREQ(buf, "0123456789abcde");
    EXPECT_FALSE(report_text_put_hex_bytes(&t, reinterpret_cast<const uint8_t*>("x"), 1));
    EXPECT_STREQ(buf, "0123456789abcde");
}

TEST(ReportTextTest, EscapesOutsideTextForAJsonString) {
    EXPECT_EQ(escaped("line\nbreak \"q\" back\\slash", 384, REPORT_DROP_CONTROLS),
              "linebreak \\\"q\\\" back\\\\slash");
    EXPECT_EQ(escaped("tab\there", 640, REPORT_BLANK_CONTROLS), "tab here");
    EXPECT_EQ(escaped(nullptr, 384, REPORT_DROP_CONTROLS), "");
    EXPECT_EQ(escaped("\n\r", 384, REPORT_DROP_CONTROLS), "");
    // Cut to the field (terminator included), never inside an escape.
    std::string long_text(500, 'a');
    EXPECT_EQ(escaped(long_text.c_str(), 384, REPORT_DROP_CONTROLS).size(), 383u);
    std::string quotes(300, '"');
    std::string out = escaped(quotes.c_str(), 384, REPORT_DROP_CONTROLS);
    // The field has room for 383 characters and an escaped quote takes two, so 191 quotes give 382
    // and the odd place stays unused.
    EXPECT_EQ(out.size(), 382u);
    EXPECT_EQ(out.substr(380), "\\\"");
}

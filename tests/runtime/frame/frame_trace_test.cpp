/*
 * Drives the frame trace through its C interface on a clock that the tests step by hand. A record
 * goes through one cycle: open, setters that fill it, commit; after that it can be read back as
 * structs, JSON, CSV or Chrome trace events. The trace is global state, so the fixture configures
 * and resets it before each test, and sequence numbers start from 1. The last test repeats the
 * cycle with allocation counting on, because that path runs every frame.
 */
#include "runtime/frame/frame_trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Time in milliseconds: it is stored as open_ms, and the Chrome export turns 7 into a timestamp of
// 7000 microseconds.
uint64_t g_trace_now = 0;
uint64_t trace_fake_clock() {
    return g_trace_now;
}

// Gives each test an enabled, empty trace of 2048 records at time 100. The environment has to be
// set before the configure call, which reads both variables.
class FrameTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_FRAME_TRACE", "1", 1);
        setenv("PSX_FRAME_TRACE_CAP", "2048", 1);
        psx_frame_trace_configure_from_env();
        psx_frame_trace_reset();
        psx_frame_trace_set_clock(trace_fake_clock);
        g_trace_now = 100;
    }
    void TearDown() override {
        unsetenv("PSX_FRAME_TRACE");
        unsetenv("PSX_FRAME_TRACE_CAP");
        psx_frame_trace_set_clock(nullptr);
    }
    // Renders in two passes: a null buffer yields the length, then the text is written into a
    // string one character longer, for the terminator. The second resize cuts that terminator off
    // again. With n at 0 every record still held is listed.
    static std::string json(uint32_t n = 0) {
        std::string s(static_cast<size_t>(psx_frame_trace_to_json(nullptr, 0, n)) + 1, '\0');
        s.resize(static_cast<size_t>(psx_frame_trace_to_json(s.data(), static_cast<int32_t>(s.size()), n)));
        return s;
    }
};

// Sizes become powers of two from 64 to 4096: 65 rounds up to 128, 5000 is capped at 4096, and 63
// is too small and leaves 2048. Hexadecimal text is accepted too.
TEST_F(FrameTraceTest, CapacityFromTheEnvironment) {
    const struct {
        const char* value;
        uint32_t capacity;
    } cases[] = {{"63", 2048}, {"64", 64}, {"65", 128}, {"5000", 4096}, {"0x100", 256}};
    for (const auto& c : cases) {
        // Going back to 2048 first keeps one case from passing on the capacity of the case before
        // it, such as the 128 that 65 leaves behind.
        setenv("PSX_FRAME_TRACE_CAP", "2048", 1);
        psx_frame_trace_configure_from_env();
        setenv("PSX_FRAME_TRACE_CAP", c.value, 1);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_capacity(), c.capacity) << c.value;
    }
    setenv("PSX_FRAME_TRACE", "0", 1);
    psx_frame_trace_configure_from_env();
    EXPECT_EQ(psx_frame_trace_enabled(), 0);
    EXPECT_EQ(psx_frame_trace_open(), 0);
}

// A record that was committed without any setter call counts as missing telemetry. The first
// record carries only the shed flag, and that is enough to keep it out of the count, so the total
// is 1.
TEST_F(FrameTraceTest, MissingTelemetryAndShedRecords) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0);  // one record at a time
    psx_frame_trace_flag(kTraceShed);
    psx_frame_trace_commit();
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    FrameTraceRecord r[2];
    ASSERT_EQ(psx_frame_trace_read(r, 2), 2u);
    EXPECT_EQ(r[0].flags, kTraceShed);
    EXPECT_EQ(r[1].flags, kTraceNoTelemetry);
    EXPECT_EQ(r[1].eye_failed, -1);
    char names[64];
    // Names follow a fixed order and not the order in which the flags were combined, with a bar
    // between them.
    EXPECT_STREQ(psx_frame_trace_flag_names(r[1].flags | kTracePublished | kTraceXrRepeat, names, sizeof(names)),
                 "published|no_telemetry|xr_repeat");
    EXPECT_STREQ(psx_frame_trace_flag_names(1, names, 0), "");
    EXPECT_STREQ(psx_frame_trace_stage_name(28), "game_select");
    // Stage 28 is the last one, so 29 is the first index out of range and gets the placeholder.
    EXPECT_STREQ(psx_frame_trace_stage_name(29), "?");
}

// Fills three records: a published one with extreme values, a failed one 30 ms later, and an empty
// one opened after the clock went back.
TEST_F(FrameTraceTest, RecordFieldsAndPairAge) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    // The sum would be 8000000000, which does not fit in 32 bits. The stage time stops at
    // 4294967295 instead of wrapping.
    psx_frame_trace_add(1, 4000000000u);
    psx_frame_trace_add(1, 4000000000u);
    psx_frame_trace_add(29, 5);  // no such stage
    psx_frame_trace_attempt(7, 0, 0);
    // Out-of-range arguments are normalised: source 7 is stored as 1 and eye -3 as -1, the value
    // for no failed eye.
    psx_frame_trace_result(1, 7, -3, nullptr);
    psx_frame_trace_draw(1, 10, 4);
    psx_frame_trace_eye_cycles(0, 999);
    // Both counters add up over the calls. Bytes reach 16 + 16 = 32, while 2 + 0xFFFFFFFF stays at
    // the maximum; a wrapped sum would read 1 and hide the leaks.
    psx_frame_trace_gpu(16, 2);
    psx_frame_trace_gpu(16, 0xFFFFFFFFu);
    psx_frame_trace_commit();
    // The pair age is measured from the last published record: 130 - 100 = 30. This record is not
    // published itself, so it is marked stale, and its failure text adds the failed flag.
    g_trace_now = 130;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 1);
    EXPECT_EQ(psx_frame_trace_result(0, 0, 1, "a_reason_longer_than_twenty_three"), 1);
    psx_frame_trace_commit();
    g_trace_now = 80;  // a clock going back keeps the high-water mark
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_commit();
    FrameTraceRecord r[3];
    // Room for 8 is claimed but r holds 3. That fits because no more than the three committed
    // records are copied.
    ASSERT_EQ(psx_frame_trace_read(r, 8), 3u);
    EXPECT_EQ(r[2].open_ms, 130u);
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_EQ(r[0].open_ms, 100u);
    EXPECT_EQ(r[0].stages_us[1], 4294967295u);
    EXPECT_EQ(r[0].flags, kTracePublished);
    EXPECT_EQ(r[0].source, 1);
    EXPECT_EQ(r[0].eye_failed, -1);
    EXPECT_EQ(r[0].prims_r, 10u);
    EXPECT_EQ(r[0].tex_prims, 4u);
    EXPECT_EQ(r[0].cycles_l, 999u);
    EXPECT_EQ(r[0].tex_bytes, 32u);
    EXPECT_EQ(r[0].vram_leaks, 0xFFFFFFFFu);
    EXPECT_EQ(r[1].pair_age_ms, 30u);
    EXPECT_EQ(r[1].flags, kTraceStale | kTraceFailed);
    EXPECT_STREQ(r[1].failure, "a_reason_longer_than_tw");
    EXPECT_EQ(r[1].eye_failed, 1);
}

// 2050 commits into 2048 slots overwrite sequence numbers 1 and 2, so the oldest record listed is
// 3.
TEST_F(FrameTraceTest, RingKeepsTheNewestAndJsonListsThem) {
    for (int i = 0; i < 2050; ++i) {
        ASSERT_EQ(psx_frame_trace_open(), 1);
        // One microsecond of stage time keeps the records from counting as missing, which the
        // expected header needs.
        psx_frame_trace_add(0, 1);
        psx_frame_trace_commit();
    }
    EXPECT_EQ(psx_frame_trace_committed(), 2050u);
    EXPECT_EQ(psx_frame_trace_dropped(), 2u);
    const std::string s = json();
    EXPECT_EQ(s.rfind("{\"enabled\":1,\"capacity\":2048,\"count\":2050,\"dropped\":2,\"missing\":0,\"runtime\":\"\","
                      "\"target_period_us\":0,\"records\":[{\"seq\":3,",
                      0),
              0u);
    EXPECT_EQ(s.find("\"seq\":2,"), std::string::npos);
    EXPECT_NE(s.find("{\"seq\":2050,"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 4), "}}]}");
    std::vector<FrameTraceRecord> two(2);
    // A buffer smaller than the ring receives the newest records, still oldest first: 2049, then
    // 2050.
    ASSERT_EQ(psx_frame_trace_read(two.data(), 2), 2u);
    EXPECT_EQ(two[0].seq, 2049u);
    // Measuring: a null or an empty buffer writes nothing and counts it all.
    char probe[8] = "xxxxxxx";
    EXPECT_EQ(psx_frame_trace_to_json(probe, 0, 0), static_cast<int32_t>(s.size()));
    EXPECT_EQ(probe[0], 'x');
    EXPECT_EQ(psx_frame_trace_to_json(probe, -1, 0), 0);
    // Eight bytes take seven characters and the terminator, yet the full length is returned, so a
    // caller can detect the cut by comparing it with its size. A negative size returns 0, not a
    // length.
    EXPECT_EQ(psx_frame_trace_to_json(probe, 8, 0), static_cast<int32_t>(s.size()));
    EXPECT_STREQ(probe, "{\"enabl");
}

TEST_F(FrameTraceTest, JsonEscapesTextsAndNamesAllStages) {
    psx_frame_trace_session("rt \"x\"\n", 16667);
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(3, 7);
    psx_frame_trace_note("a\\b\x01");
    psx_frame_trace_commit();
    const std::string s = json();
    EXPECT_NE(s.find("\"runtime\":\"rt \\\"x\\\"\\n\",\"target_period_us\":16667"), std::string::npos) << s;
    EXPECT_NE(s.find("\"note\":\"a\\\\b\\u0001\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"stages_us\":{\"guest_sim\":0,\"pair_total\":0,\"eye_begin_l\":0,\"eye_guest_l\":7,"),
              std::string::npos);
    EXPECT_NE(s.find("\"game_select\":0}}]}"), std::string::npos);
}

// In CSV, quotes are doubled and a newline in the note becomes a space, so one record stays one
// line even for readers that split on newlines.
TEST_F(FrameTraceTest, CsvKeepsAMalformedNoteInOneRow) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(2, 5);
    psx_frame_trace_result(0, 0, 0, "eye\"refused");
    psx_frame_trace_note("say \"hi\"\nnext");
    psx_frame_trace_commit();
    char buf[4096];
    const int32_t n = psx_frame_trace_to_csv(buf, sizeof(buf), 0);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, static_cast<int32_t>(sizeof(buf)));
    const std::string s(buf, static_cast<size_t>(n));
    const size_t header_end = s.find('\n');
    EXPECT_EQ(s.substr(0, 4), "seq,");
    EXPECT_NE(s.find(",game_select,failure,note\n"), std::string::npos);
    const std::string row = s.substr(header_end + 1);
    EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1);
    EXPECT_EQ(row.rfind("1,100,0,0,0,0,0,0,0,\"stale|failed\",0,0,", 0), 0u) << row;
    EXPECT_NE(row.find(",\"eye\"\"refused\",\"say \"\"hi\"\" next\"\n"), std::string::npos) << row;
    // Every row has as many columns as the header: split outside quotes.
    auto columns = [](const std::string& line) {
        // Commas outside quotes separate columns, hence one more column than commas. A doubled
        // quote flips the state twice and leaves it unchanged, so escaped text needs no special
        // case.
        int cols = 1;
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) ++cols;
        }
        return cols;
    };
    EXPECT_EQ(columns(s.substr(0, header_end)), columns(row.substr(0, row.size() - 1)));
}

// Only durations are recorded, so the export places the stages one after another from the opening
// time: 7 ms gives 7000, and the next stage starts at 7000 + 10 = 7010. Stage 1 has no time and
// produces no event.
TEST_F(FrameTraceTest, ChromeEventsLayStagesEndToEnd) {
    g_trace_now = 7;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 10);
    psx_frame_trace_add(2, 5);
    psx_frame_trace_attempt(3, 0, 0);
    psx_frame_trace_commit();
    char buf[1024];
    const int32_t n = psx_frame_trace_to_chrome_json(buf, sizeof(buf), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
              "{\"traceEvents\":["
              "{\"name\":\"guest_sim\",\"ph\":\"X\",\"ts\":7000,\"dur\":10,\"pid\":1,\"tid\":1,\"args\":{\"seq\":1,"
              "\"attempt\":3,\"pair_id\":0,\"flags\":\"\"}},"
              "{\"name\":\"eye_begin_l\",\"ph\":\"X\",\"ts\":7010,\"dur\":5,\"pid\":1,\"tid\":1,\"args\":{\"seq\":1,"
              "\"attempt\":3,\"pair_id\":0,\"flags\":\"\"}}]}");
    EXPECT_EQ(psx_frame_trace_to_chrome_json(nullptr, 0, 0), n);
}

// With no record open, setters return 0 and commit adds nothing, so callers need not check whether
// the trace is on.
TEST_F(FrameTraceTest, SettersWithoutAnOpenRecordDoNothing) {
    EXPECT_EQ(psx_frame_trace_ids(1, 2), 0);
    EXPECT_EQ(psx_frame_trace_flag(1), 0);
    EXPECT_EQ(psx_frame_trace_io("x"), 0);
    EXPECT_EQ(psx_frame_trace_xr_cadence(5, 0), 0);
    psx_frame_trace_add(0, 5);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
    FrameTraceRecord r;
    EXPECT_EQ(psx_frame_trace_read(&r, 1), 0u);
}

}  // namespace

#include "host/counting_new.h"
#include "runtime/frame/stereo_shed.h"

namespace {

// The per-pair calls run on the main thread every frame: no allocation.
TEST_F(FrameTraceTest, PerPairCallsAllocateNothing) {
    // The policy is set up before counting starts, so only the per-frame calls are measured. 5000
    // rounds exceed the 2048 slots, which covers overwriting old records as well.
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, 1.0);
    g_allocations = 0;
    g_count_allocations = true;
    for (int i = 0; i < 5000; ++i) {
        stereo_shed_policy_note_pair(&p, 2.0, static_cast<uint64_t>(i), 1);
        stereo_shed_policy_should_shed(&p, static_cast<uint64_t>(i));
        psx_frame_trace_open();
        psx_frame_trace_attempt(static_cast<uint64_t>(i), 1, 2);
        psx_frame_trace_add(1, 10);
        psx_frame_trace_note("pair");
        psx_frame_trace_result(0, 0, 1, "eye_abort");
        psx_frame_trace_commit();
    }
    g_count_allocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(psx_frame_trace_committed(), 5000u);
}

}  // namespace

/*
 * Tests the span ring and the frame-stamp ring through direct calls and through the debug server.
 * Both totals keep counting from test to test, so entries are found from the current total and not
 * from 0. The cases go from single spans, to four writers with a reader alongside, to entries
 * ageing out, to the JSON replies. A sequence number keeps naming the same entry after the ring
 * wraps, but only the newest entries can still be fetched.
 */
#include "debug/traces/host_span_ring.h"
#include "tests/debug/server/debug_test_client.h"

#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(HostSpanRing, OnlySpansOf50UsOrMoreAreKeptAndLongOnesSaturate) {
    const uint64_t before = host_span_total();
    const struct {
        uint64_t duration;
        bool kept;
        uint32_t stored;
    } cases[] = {
        {49, false, 0},
        {50, true, 50},
        {0xFFFFFFFFull, true, 0xFFFFFFFFu},
        {0x100000000ull, true, 0xFFFFFFFFu},
    };
    // seq moves on for kept spans alone: 49 leaves the total at before, then 50 lands at before,
    // 0xFFFFFFFF at before + 1 and 0x100000000 at before + 2, the last cut to the largest 32-bit
    // value.
    uint64_t seq = before;
    for (const auto& c : cases) {
        host_span_record(16, 1000, c.duration, 7);
        if (!c.kept) {
            EXPECT_EQ(host_span_total(), seq) << c.duration;
            continue;
        }
        HostSpan s{};
        ASSERT_EQ(host_span_get(seq, &s), 1) << c.duration;
        EXPECT_EQ(s.duration_us, c.stored);
        EXPECT_EQ(s.kind, 16);
        EXPECT_EQ(s.arg, 7u);
        EXPECT_STREQ(host_span_kind_name(s.kind), "disc_read");
        ++seq;
    }
    EXPECT_EQ(host_span_get(seq, nullptr), 0);  // not written yet
    EXPECT_STREQ(host_span_kind_name(17), "?");
    EXPECT_EQ(host_span_end(1, host_clock_us() + 1000, 0), 0);  // a clock that went backwards
}

// Writers on several threads never share a slot, and a reader never sees a
// slot being written: every published span is whole.
TEST(HostSpanRing, ConcurrentWritersLandInTheirOwnSlots) {
    const uint64_t before = host_span_total();
    constexpr int kThreads = 4, kEach = 2000;
    std::atomic<bool> go{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            while (!go.load()) {
            }
            // Kind and duration are tied: thread 2 writes kind 3 with 102, so the reader can spot
            // a record mixed from two writers.
            for (int i = 0; i < kEach; ++i) host_span_record(1 + t, static_cast<uint64_t>(i), 100 + t, t);
        });
    }
    std::thread reader([&] {
        while (!go.load()) {
        }
        for (int i = 0; i < 20000; ++i) {
            HostSpan s{};
            const uint64_t total = host_span_total();
            // Spans left by earlier tests need not follow the kind rule, hence the check against
            // before. A get that returns 0 is not counted as torn.
            if (total > before && host_span_get(total - 1, &s) && s.duration_us != 100u + (s.kind - 1u))
                ++torn;
        }
    });
    go = true;
    for (auto& w : writers) w.join();
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    ASSERT_EQ(host_span_total(), before + kThreads * kEach);
    int per_thread[kThreads] = {};
    // Fetching all 8000 spans also needs a ring of at least that many entries. Kinds 1 to 4 index
    // counters 0 to 3.
    for (uint64_t seq = before; seq < host_span_total(); ++seq) {
        HostSpan s{};
        ASSERT_EQ(host_span_get(seq, &s), 1) << seq;
        ++per_thread[s.kind - 1];
    }
    for (int count : per_thread) EXPECT_EQ(count, kEach);
}

TEST(HostSpanRing, FrameStampsCarryTheProcessFiguresAndAgeOut) {
    const uint64_t first = host_frame_stamp_total();
    ASSERT_NE(host_frame_stamp(42, 7, 0), 0u);
    uint32_t frame = 0, a = 0, faults = 0, read_kb = 0;
    uint64_t us = 0;
    ASSERT_EQ(host_frame_stamp_get(first, &frame, &us, &a, nullptr, &faults, &read_kb), 1);
    EXPECT_EQ(frame, 42u);
    EXPECT_EQ(a, 7u);
    EXPECT_GT(faults, 0u);   // this process has faulted pages in
    EXPECT_GT(read_kb, 0u);  // and read its own executable and libraries
    // A span on the stamping thread says so.
    HostSpan s{};
    EXPECT_EQ(host_span_record(2, 0, 60, 0), 1);
    ASSERT_EQ(host_span_get(host_span_total() - 1, &s), 1);
    EXPECT_EQ(s.frame, 42u);
    EXPECT_EQ(s.on_emu_thread, 1);

    while (host_frame_stamp_total() <= first + kHostFrameStampEntries) host_frame_stamp(1, 0, 0);
    // The loop stops at a total of first + kHostFrameStampEntries + 1, so first has been
    // overwritten and first + 1 is the oldest stamp left.
    EXPECT_EQ(host_frame_stamp_get(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_frame_stamp_get(first + 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(HostSpanRing, CommandsListSpansAndTheEmptyStarvationRing) {
    debug_test_start_server();
    // 50 is the shortest duration that is kept, so all of these count, and the 10 extra ones make
    // sure the ring has wrapped.
    for (uint32_t i = 0; i < kHostSpanEntries + 10; ++i) host_span_record(3, i, 50, static_cast<int32_t>(i));
    const uint64_t total = host_span_total();
    const std::string reply = debug_test_ask("\"cmd\":\"host_span_ring\",\"id\":1,\"from\":0,\"n\":2");
    const std::string oldest = std::to_string(total - kHostSpanEntries);
    EXPECT_EQ(
        reply.rfind("{\"id\":1,\"ok\":true,\"total\":" + std::to_string(total) + ",\"oldest\":" + oldest, 0),
        0u);
    // "from" older than the oldest kept span starts there.
    EXPECT_NE(reply.find("\"events\":[[" + oldest + ",\"publish_commit\","), std::string::npos) << reply;
    EXPECT_EQ(debug_test_count(reply, "\"publish_commit\""), 2);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"starv_ring\",\"id\":2,\"count\":5000,\"kind\":3"),
              "{\"id\":2,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n");
}

}  // namespace

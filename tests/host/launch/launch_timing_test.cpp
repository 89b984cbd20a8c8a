/*
 * Opens timing scopes with known stages and labels, then reads back the records they leave in the
 * ring. A scope takes its id when it opens and its sequence number when it closes, so records lie
 * in closing order. `open_and_close` adds one record and `snapshot` copies the ring out oldest
 * first, which is why a test finds its latest record at the back. The tests on ring size, small
 * readers and concurrent scopes count from an empty ring.
 */
#include "host/launch/launch_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QuelvaronV4;

// Sized for the whole ring, then cut to the count the call returns, so `size()` is the number of
// records copied. Close a scope before using `back()` on the result: with an empty ring the vector
// is empty.
std::vector<HostLaunchTimingRecord> snapshot(uint64_t* written = nullptr, uint64_t* overwritten = nullptr) {
    std::vector<HostLaunchTimingRecord> records(kLaunchTimingSlots);
    records.resize(host_launch_timing_snapshot(records.data(), kLaunchTimingSlots, written, overwritten));
    return records;
}

void open_and_close(HostLaunchStage stage, const char* label = nullptr, const char* detail = nullptr) {
    HostLaunchTimingScope scope(stage, label, detail, host_launch_timing_ring());
}

// The ring is process-wide and never cleared, so each test runs in its own
// process (ctest starts one per case) and the first test to fill it is the
// only one that sees sequences from 1.
TEST(LaunchTiming, NestedScopesRecordTheirParentAndOtherThreadsDoNot) {
    {
        HostLaunchTimingScope outer(HostLaunchStage::Commit, "outer", nullptr, host_launch_timing_ring());
        {
            HostLaunchTimingScope inner(HostLaunchStage::DiscHash, "inner", nullptr, host_launch_timing_ring());
        }
        // Joined while `outer` is still open, so the worker's record falls between `inner` and
        // `outer`. The parent is tracked per thread, hence parent 0 for the worker despite the
        // open `outer`.
        std::thread([&] {
            open_and_close(HostLaunchStage::OverlayWorker, "worker");
        }).join();
    }
    open_and_close(HostLaunchStage::Resolve, "after");
    const auto r = snapshot();
    ASSERT_GE(r.size(), 4u);
    const HostLaunchTimingRecord& inner = r[r.size() - 4];
    const HostLaunchTimingRecord& worker = r[r.size() - 3];
    const HostLaunchTimingRecord& outer = r[r.size() - 2];
    const HostLaunchTimingRecord& after = r[r.size() - 1];
    EXPECT_STREQ(inner.package, "inner");  // written first, as it closed first
    EXPECT_STREQ(outer.package, "outer");
    EXPECT_EQ(inner.parent_id, outer.scope_id);
    EXPECT_LT(outer.scope_id, inner.scope_id);
    EXPECT_EQ(outer.parent_id, 0u);
    EXPECT_EQ(worker.parent_id, 0u);  // another thread's scope
    EXPECT_EQ(after.parent_id, 0u);  // the outer scope restored "none" on closing
    EXPECT_EQ(inner.seq + 1, worker.seq);
    EXPECT_EQ(worker.seq + 1, outer.seq);
    EXPECT_GE(outer.duration_us, inner.duration_us);
    EXPECT_EQ(inner.stage, HostLaunchStage::DiscHash);
}

TEST(LaunchTiming, LongLabelsAndDetailsAreCutTo63) {
    // 64 is the shortest length that loses a character, since a field keeps 63 and a terminating
    // zero. One flag covers a cut in either field.
    const std::string s63(63, 'a'), s64(64, 'b'), s200(200, 'c');
    struct Case {
        const char* label;
        const char* detail;
        std::string want_label, want_detail;
        uint32_t truncated;
    } cases[] = {
        {s63.c_str(), nullptr, s63, "", 0},
        {s64.c_str(), nullptr, std::string(63, 'b'), "", 1},
        {"x", s200.c_str(), "x", std::string(63, 'c'), 1},
        {nullptr, nullptr, "", "", 0},
    };
    for (const Case& c : cases) {
        open_and_close(HostLaunchStage::Commit, c.label, c.detail);
        const HostLaunchTimingRecord last = snapshot().back();
        EXPECT_EQ(std::string(last.package), c.want_label);
        EXPECT_EQ(std::string(last.feature), c.want_detail);
        EXPECT_EQ(last.labels_truncated, c.truncated);
        EXPECT_EQ(last.package[63], '\0');
        EXPECT_EQ(last.feature[63], '\0');
    }
}

TEST(LaunchTiming, RingKeepsTheNewest256OldestFirst) {
    uint64_t base = 0;
    host_launch_timing_snapshot(nullptr, 0, &base, nullptr);
    ASSERT_EQ(base, 0u) << "runs in a process of its own";
    // 300 records in 256 slots overwrite 300 - 256 = 44, so the oldest one left has sequence 45.
    for (int i = 0; i < 300; ++i) open_and_close(HostLaunchStage::SaveState);
    uint64_t written = 0, overwritten = 0;
    const auto r = snapshot(&written, &overwritten);
    EXPECT_EQ(written, 300u);
    EXPECT_EQ(overwritten, 44u);
    ASSERT_EQ(r.size(), 256u);
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i].seq, 45u + i);

    // A smaller reader gets the newest, still oldest first.
    HostLaunchTimingRecord three[3];
    ASSERT_EQ(host_launch_timing_snapshot(three, 3, nullptr, nullptr), 3u);
    EXPECT_EQ(three[0].seq, 298u);
    EXPECT_EQ(three[2].seq, 300u);
}

TEST(LaunchTiming, OkOnlyWhenTheOwnerMarkedTheStage) {
    // The scope writes its record on both ways out, but `ok` is 1 only on the path that reaches
    // `set_ok`.
    auto early_return = [](bool fail) {
        HostLaunchTimingScope scope(HostLaunchStage::Resolve, nullptr, nullptr, host_launch_timing_ring());
        if (fail) return;
        scope.set_ok(true);
    };
    early_return(false);
    EXPECT_EQ(snapshot().back().ok, 1u);
    early_return(true);
    EXPECT_EQ(snapshot().back().ok, 0u);
    try {
        HostLaunchTimingScope scope(HostLaunchStage::Commit, nullptr, nullptr, host_launch_timing_ring());
        // Unwinding closes the scope before the handler runs, so the next snapshot already has
        // this record.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(snapshot().back().ok, 0u);
}

TEST(LaunchTiming, SmallReaderAfterTenScopes) {
    for (int i = 0; i < 10; ++i) open_and_close(HostLaunchStage::Commit);
    HostLaunchTimingRecord four[4];
    // Starts at 7 so that reading 0 shows the call stored a value. Six of the ten records don't
    // fit the reader, but they are still in the ring and so don't count as overwritten.
    uint64_t written = 0, overwritten = 7;
    ASSERT_EQ(host_launch_timing_snapshot(four, 4, &written, &overwritten), 4u);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(overwritten, 0u);
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(four[i].seq, 7u + i);
}

// Scopes opened on four threads at once: every id is handed out once and
// every record lands (run under ThreadSanitizer too).
TEST(LaunchTiming, ConcurrentScopesGetUniqueIds) {
    // 4 * 50 = 200 scopes stay below the 256 slots, so the snapshot still holds every id.
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) open_and_close(HostLaunchStage::PluginCallback);
        });
    for (std::thread& t : threads) t.join();
    uint64_t written = 0;
    const auto r = snapshot(&written);
    ASSERT_EQ(written, uint64_t(kThreads * kEach));
    std::vector<uint64_t> ids;
    for (const HostLaunchTimingRecord& rec : r) ids.push_back(rec.scope_id);
    std::sort(ids.begin(), ids.end());
    // Sorting puts equal ids side by side, so no adjacent pair means no duplicate.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.back(), uint64_t(kThreads * kEach));
}

TEST(LaunchTiming, StageNames) {
    // 15 is the last named stage here; 16 and the largest 32-bit value must still give a printable
    // name.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "provider_commit"},  {1, "runtime_commit"},  {3, "disc_hash"},    {4, "prepare_resources"},
        {8, "derived_disc"},     {10, "build_disc_index"}, {12, "overlay_join"}, {13, "plugin_activation"},
        {15, "provider_netplay_commit"}, {16, "unknown"},    {0xFFFFFFFFu, "unknown"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_STREQ(host_launch_timing_stage_name(static_cast<HostLaunchStage>(value)), name) << value;
    }
}

}  // namespace

#include "host/launch/launch_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QuelvaronV4;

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
    EXPECT_STREQ(inner.label, "inner");  // written first, as it closed first
    EXPECT_STREQ(outer.label, "outer");
    EXPECT_EQ(inner.parent_scope_id, outer.scope_id);
    EXPECT_LT(outer.scope_id, inner.scope_id);
    EXPECT_EQ(outer.parent_scope_id, 0u);
    EXPECT_EQ(worker.parent_scope_id, 0u);  // another thread's scope
    EXPECT_EQ(after.parent_scope_id, 0u);  // the outer scope restored "none" on closing
    EXPECT_EQ(inner.sequence + 1, worker.sequence);
    EXPECT_EQ(worker.sequence + 1, outer.sequence);
    EXPECT_GE(outer.duration_us, inner.duration_us);
    EXPECT_EQ(inner.stage, HostLaunchStage::DiscHash);
}

TEST(LaunchTiming, LongLabelsAndDetailsAreCutTo63) {
    const std::string s63(63, 'a'), s64(64, 'b'), s200(200, 'c');
    struct Case {
        const char* label;
        const char* detail;
        std::string want_label, want_detail;
        uint32_t flags;
    } cases[] = {
        {s63.c_str(), nullptr, s63, "", 0},
        {s64.c_str(), nullptr, std::string(63, 'b'), "", kLaunchTimingFlagCut},
        {"x", s200.c_str(), "x", std::string(63, 'c'), kLaunchTimingFlagCut},
        {nullptr, nullptr, "", "", 0},
    };
    for (const Case& c : cases) {
        open_and_close(HostLaunchStage::Commit, c.label, c.detail);
        const HostLaunchTimingRecord last = snapshot().back();
        EXPECT_EQ(std::string(last.label), c.want_label);
        EXPECT_EQ(std::string(last.detail), c.want_detail);
        EXPECT_EQ(last.flags, c.flags);
        EXPECT_EQ(last.label[63], '\0');
        EXPECT_EQ(last.detail[63], '\0');
    }
}

TEST(LaunchTiming, RingKeepsTheNewest256OldestFirst) {
    uint64_t base = 0;
    host_launch_timing_snapshot(nullptr, 0, &base, nullptr);
    ASSERT_EQ(base, 0u) << "runs in a process of its own";
    for (int i = 0; i < 300; ++i) open_and_close(HostLaunchStage::SaveState);
    uint64_t written = 0, overwritten = 0;
    const auto r = snapshot(&written, &overwritten);
    EXPECT_EQ(written, 300u);
    EXPECT_EQ(overwritten, 44u);
    ASSERT_EQ(r.size(), 256u);
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i].sequence, 45u + i);

    // A smaller reader gets the newest, still oldest first.
    HostLaunchTimingRecord three[3];
    ASSERT_EQ(host_launch_timing_snapshot(three, 3, nullptr, nullptr), 3u);
    EXPECT_EQ(three[0].sequence, 298u);
    EXPECT_EQ(three[2].sequence, 300u);
}

TEST(LaunchTiming, StageNames) {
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

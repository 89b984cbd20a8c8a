// The render-command ring with fake callbacks: configuration checks, the
// record layout (skip records, frame markers, sequence numbers), the
// frames-ahead limit, wake batching, acquire/release and the context
// hand-over. Gates in the execute callback hold the consumer; timeouts are
// liveness guards only.
#include "runtime/frame/render_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr auto kLiveness = std::chrono::seconds(30);

struct Fake {
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint32_t> sequences;
    std::vector<uint16_t> opcodes;
    std::atomic<int> executed{0};
    std::atomic<int> context_calls{0};
    std::atomic<bool> gate_closed{false};
    std::atomic<int> owners{0};
    std::atomic<bool> two_owners{false};
    std::atomic<bool> ran_off_render_thread{false};
};
Fake* s_fake = nullptr;

void fake_execute(void*, const void* header, const void*) {
    const auto* h = static_cast<const RtRecordHeader*>(header);
    if (!rt_on_render_thread()) s_fake->ran_off_render_thread = true;
    {
        std::unique_lock<std::mutex> l(s_fake->m);
        s_fake->sequences.push_back(h->sequence);
        s_fake->opcodes.push_back(h->opcode);
        s_fake->cv.wait_for(l, kLiveness, [] { return !s_fake->gate_closed.load(); });
    }
    ++s_fake->executed;
    s_fake->cv.notify_all();
}

int fake_context(void*, int32_t attach) {
    ++s_fake->context_calls;
    if (attach) {
        if (s_fake->owners.fetch_add(1) != 0) s_fake->two_owners = true;
    } else {
        s_fake->owners.fetch_sub(1);
    }
    return 1;
}

class RenderRingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_fake = &fake_;
        fake_.owners = 1;  // the main thread starts with the context
    }
    void TearDown() override {
        open_gate();
        rt_stop();
        s_fake = nullptr;
    }
    static RtConfig config(uint64_t size = kMiB, int32_t ahead = 2) {
        return RtConfig{size, ahead, fake_execute, fake_context, nullptr, nullptr};
    }
    static void command(uint16_t opcode = 1, uint32_t bytes = 16) {
        void* p = rt_cmd_begin(opcode, 0, bytes);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, bytes);
        rt_cmd_commit();
    }
    void wait_executed(int n) {
        std::unique_lock<std::mutex> l(fake_.m);
        ASSERT_TRUE(fake_.cv.wait_for(l, kLiveness, [&] { return fake_.executed.load() >= n; })) << n;
    }
    // The consumer has spun out and gone to sleep (no deadline: it waits
    // for a wake without timeout).
    static void wait_consumer_asleep() {
        const auto until = std::chrono::steady_clock::now() + kLiveness;
        while (!rt_consumer_asleep() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(rt_consumer_asleep(), 1);
        // The flag is raised just before the wait begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void open_gate() {
        {
            std::lock_guard<std::mutex> l(fake_.m);
            fake_.gate_closed = false;
        }
        fake_.cv.notify_all();
    }
    Fake fake_;
};

TEST_F(RenderRingTest, StartRefusesBadConfigurations) {
    RtConfig no_exec = config();
    no_exec.execute = nullptr;
    RtConfig no_ctx = config();
    no_ctx.context = nullptr;
    const RtConfig sizes[] = {config(kMiB - 1), config(3 * kMiB), config(kMiB / 2), no_exec, no_ctx};
    EXPECT_EQ(rt_start(nullptr), 0);
    for (const RtConfig& c : sizes) {
        EXPECT_EQ(rt_start(&c), 0) << c.ring_bytes;
        EXPECT_EQ(rt_running(), 0);
    }
    EXPECT_EQ(fake_.context_calls.load(), 0);
    const RtConfig ok = config(2 * kMiB, 0);
    ASSERT_EQ(rt_start(&ok), 1);
    EXPECT_EQ(rt_start(&ok), 0);  // already running
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.max_frames_ahead, 1);
}

TEST_F(RenderRingTest, HalfTheRingIsTheLargestCommand) {
    const RtConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    EXPECT_EQ(rt_cmd_begin(0, 0, 16), nullptr);  // opcode 0 is internal
    ASSERT_NE(rt_cmd_begin(1, 0, 524288 - 16), nullptr);  // total 524,288
    EXPECT_EQ(rt_cmd_begin(2, 0, 16), nullptr);           // one open at a time
    rt_cmd_commit();
    EXPECT_EQ(rt_cmd_begin(1, 0, 524288 - 15), nullptr);  // total 524,304
    EXPECT_EQ(rt_cmd_begin(1, 0, 0xFFFFFFFFu), nullptr);  // no 32-bit wrap to a small record
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.oversize_rejections, 2u);
    EXPECT_EQ(st.commands, 1u);
    EXPECT_EQ(st.bytes, 524288u);
}

// A record that would cross the end of the ring follows a skip record that
// fills the tail; the skip record is never executed and takes no sequence.
TEST_F(RenderRingTest, RecordCrossingTheEndFollowsASkipRecord) {
    const RtConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    uint8_t* first = static_cast<uint8_t*>(rt_cmd_begin(1, 0, 524288 - 16));
    ASSERT_NE(first, nullptr);
    uint8_t* const base = first - 16;
    rt_cmd_commit();
    command(2, 524288 - 32 - 16);  // ends 32 bytes before the end
    uint8_t* wrapped = static_cast<uint8_t*>(rt_cmd_begin(3, 0, 48));
    ASSERT_EQ(wrapped, base + 16);
    rt_cmd_commit();
    RtRecordHeader skip{};
    std::memcpy(&skip, base + kMiB - 32, sizeof(skip));
    EXPECT_EQ(skip.size, 32u);
    EXPECT_EQ(skip.opcode, 0);
    EXPECT_EQ(skip.flags, 0);
    EXPECT_EQ(skip.sequence, 0u);
    rt_drain();
    std::lock_guard<std::mutex> l(fake_.m);
    EXPECT_EQ(fake_.sequences, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(fake_.opcodes, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_FALSE(fake_.ran_off_render_thread);
}

TEST_F(RenderRingTest, FrameMarkerHeaderAndSequence) {
    const RtConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    uint8_t* p = static_cast<uint8_t*>(rt_cmd_begin(1, 0, 0));
    ASSERT_NE(p, nullptr);
    rt_cmd_commit();
    rt_frame_end();
    uint64_t word = 0;
    std::memcpy(&word, p, 8);  // the marker follows the 16-byte record
    EXPECT_EQ(word, 0x8000000000000010ull);
    RtRecordHeader marker{};
    std::memcpy(&marker, p, sizeof(marker));
    EXPECT_EQ(marker.sequence, 1u);
    command(4);
    rt_drain();
    std::lock_guard<std::mutex> l(fake_.m);
    EXPECT_EQ(fake_.sequences, (std::vector<uint32_t>{0, 2}));
}

TEST_F(RenderRingTest, OneFrameAheadBlocksTheSecondFrameEnd) {
    const RtConfig c = config(kMiB, 1);
    ASSERT_EQ(rt_start(&c), 1);
    fake_.gate_closed = true;
    command();
    rt_frame_end();  // frame 1 queued behind nothing: returns
    EXPECT_EQ(rt_frames_ahead(), 0);
    command();
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        opened = true;
        open_gate();
    });
    rt_frame_end();  // blocks until frame 1's marker is consumed
    EXPECT_TRUE(opened.load());
    opener.join();
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.frame_waits, 1u);
    EXPECT_EQ(rt_backpressure_events(), 1u);
}

// A sleeping consumer is not woken by each command: the 256th command, 128
// KiB of commands or a frame end wakes it.
TEST_F(RenderRingTest, SleepingConsumerWakesInBatches) {
    const RtConfig c = config(4 * kMiB);
    ASSERT_EQ(rt_start(&c), 1);
    wait_consumer_asleep();
    for (int i = 0; i < 255; ++i) command();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fake_.executed.load(), 0);
    command();
    wait_executed(256);

    wait_consumer_asleep();
    for (int i = 0; i < 7; ++i) command(1, 16384);  // 7 x 16,400 bytes
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fake_.executed.load(), 256);
    command(1, 16384);  // 131,200 bytes: past 128 KiB
    wait_executed(264);

    wait_consumer_asleep();
    command();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fake_.executed.load(), 264);
    rt_frame_end();
    wait_executed(265);
}

// The producer takes the lock only to wake a sleeping consumer or to wait:
// at most once per 256 commands and per frame end, plus its waits and the
// final drain.
TEST_F(RenderRingTest, ProducerRarelyTakesTheLock) {
    const RtConfig c = config(4 * kMiB, 8);
    ASSERT_EQ(rt_start(&c), 1);
    for (int f = 0; f < 40; ++f) {
        for (int i = 0; i < 2500; ++i) command(1, 32);
        rt_frame_end();
    }
    rt_drain();
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.commands, 100000u);
    EXPECT_LE(rt_lock_acquisitions(), st.commands / 256 + st.frames_submitted + 2 * (st.frame_waits + st.space_waits) + 2);
}

TEST_F(RenderRingTest, AcquireEventsNewestFirst) {
    const RtConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    rt_release();  // without acquire: nothing
    static const char* const kReasons[] = {"a", "b", "c"};
    for (int i = 0; i < 70; ++i) {
        rt_acquire(kReasons[i % 3]);
        rt_acquire("twice");  // already held: no event
        EXPECT_EQ(rt_held(), 1);
        rt_frame_end();  // while held both counters move
        EXPECT_EQ(rt_frames_ahead(), 0);
        rt_release();
    }
    RtAcquireEvent ev[64];
    ASSERT_EQ(rt_acquire_events(ev, 16), 16);
    EXPECT_STREQ(ev[0].reason, kReasons[69 % 3]);
    EXPECT_STREQ(ev[1].reason, kReasons[68 % 3]);
    EXPECT_EQ(ev[0].frame, 69u);  // frames submitted when it completed
    EXPECT_EQ(rt_acquire_events(ev, 64), 64);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, 70u);
    EXPECT_EQ(st.releases, 70u);
    EXPECT_FALSE(fake_.two_owners);
}

TEST_F(RenderRingTest, StopWhileHeldKeepsTheContextAndRunsPublishedRecords) {
    const RtConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    for (int i = 0; i < 5; ++i) command();
    rt_acquire("stop_test");
    const int calls = fake_.context_calls.load();
    rt_stop();
    EXPECT_EQ(fake_.context_calls.load(), calls);
    EXPECT_EQ(fake_.executed.load(), 5);
    EXPECT_EQ(fake_.owners.load(), 1);
    EXPECT_EQ(rt_running(), 0);
}

// A seeded random script of the producer's calls never gives the context
// two owners and always ends with the main thread owning it.
TEST_F(RenderRingTest, RandomScriptKeepsOneContextOwner) {
    std::mt19937 rng(4242);
    const RtConfig c = config(kMiB, 2);
    for (int step = 0; step < 10000; ++step) {
        switch (rng() % 6) {
        case 0:
            rt_start(&c);
            break;
        case 1:
            rt_acquire("script");
            break;
        case 2:
            rt_release();
            break;
        case 3:
            rt_frame_end();
            break;
        case 4:
            if (rt_running() && rng() % 4 == 0) rt_stop();
            break;
        default:
            if (rt_running() && rt_cmd_begin(5, 0, 32)) rt_cmd_commit();
            break;
        }
        ASSERT_FALSE(fake_.two_owners.load()) << step;
    }
    rt_stop();
    EXPECT_EQ(fake_.owners.load(), 1);
    EXPECT_FALSE(fake_.ran_off_render_thread);
}

}  // namespace

// The present thread with fake callbacks: configuration checks, the pool of
// images when presents block, results handed back or disposed, and stop.
// A gate in the present callback holds the thread; timeouts are liveness
// guards only.
#include "runtime/frame/present_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr auto kLiveness = std::chrono::seconds(30);

struct Fake {
    std::mutex m;
    std::condition_variable cv;
    bool gate_closed = false;
    bool context_fails = false;
    std::vector<int32_t> presented;
    std::vector<uint64_t> tokens, disposed;
    std::atomic<int> attached{0};
};
Fake* s_fake = nullptr;

int fake_context(void*, int32_t attach) {
    if (attach && s_fake->context_fails) return 0;
    s_fake->attached += attach ? 1 : -1;
    return 1;
}

uint64_t fake_present(void*, int32_t image, uint64_t token) {
    std::unique_lock<std::mutex> l(s_fake->m);
    s_fake->cv.wait_for(l, kLiveness, [] { return !s_fake->gate_closed; });
    s_fake->presented.push_back(image);
    s_fake->tokens.push_back(token);
    return 100 + static_cast<uint64_t>(image);
}

void fake_dispose(void*, uint64_t result) {
    s_fake->disposed.push_back(result);
}

class PresentThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { s_fake = &fake_; }
    void TearDown() override {
        open_gate();
        pt_stop();
        s_fake = nullptr;
    }
    static PtConfig config(int32_t images) {
        return PtConfig{images, fake_context, fake_present, fake_dispose, nullptr};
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

TEST_F(PresentThreadTest, StartRefusesBadConfigurations) {
    for (int32_t n : {1, 5, 0}) {
        const PtConfig c = config(n);
        EXPECT_EQ(pt_start(&c), 0) << n;
    }
    PtConfig no_present = config(3);
    no_present.present = nullptr;
    EXPECT_EQ(pt_start(&no_present), 0);
    EXPECT_EQ(pt_start(nullptr), 0);
    fake_.context_fails = true;
    const PtConfig c = config(3);
    EXPECT_EQ(pt_start(&c), 0);
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(pt_current(), -1);
    uint64_t result = 7;
    EXPECT_EQ(pt_submit(1, &result, nullptr), -1);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(pt_stop(), 0);
}

// Three images, the first present blocked: two submits return at once, the
// third waits for the blocked image and reports the wait.
TEST_F(PresentThreadTest, ThirdSubmitWaitsForABlockedPresent) {
    const PtConfig c = config(3);
    ASSERT_EQ(pt_start(&c), 1);
    EXPECT_EQ(pt_current(), 0);
    fake_.gate_closed = true;
    EXPECT_EQ(pt_submit(11, nullptr, nullptr), 1);
    EXPECT_EQ(pt_submit(12, nullptr, nullptr), 2);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        open_gate();
    });
    uint64_t result = 0, waited = 0;
    EXPECT_EQ(pt_submit(13, &result, &waited), 0);
    opener.join();
    EXPECT_EQ(result, 100u);  // image 0's present result comes back with it
    EXPECT_GT(waited, 0u);
    PtStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.submits, 3u);
    EXPECT_EQ(st.waits, 1u);
    EXPECT_EQ(st.wait_ns, waited);
    EXPECT_LE(st.max_queue, 3);
}

TEST_F(PresentThreadTest, StopPresentsEverythingQueuedAndDisposesResults) {
    const PtConfig c = config(2);
    ASSERT_EQ(pt_start(&c), 1);
    for (uint64_t t = 1; t <= 6; ++t) pt_submit(t, nullptr, nullptr);  // results not taken: disposed
    EXPECT_EQ(pt_stop(), 1);
    EXPECT_EQ(pt_stop(), 0);
    EXPECT_EQ(fake_.tokens, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fake_.presented, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
    // Every present's result is disposed once: five by the submits that
    // reuse the images, the last by the stop.
    EXPECT_EQ(fake_.disposed.size(), 6u);
    EXPECT_EQ(fake_.attached.load(), 0);
    PtStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.presents, 6u);
    EXPECT_LE(st.max_queue, 2);
}

}  // namespace

// The latency ring on a clock the tests step: stamps, the four statistics
// over the ring's window and the two documents.
#include "runtime/frame/latency_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Current time in microsecond ticks, moved by the tests alone.
uint64_t s_now = 0;
uint64_t fake_now() {
    return s_now;
}

// Starts each test with an empty ring on the stepped clock. Backend and present mode are set
// because the summary prints both.
class LatencyRingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_now = 1'000'000;
        latency_ring_set_clock(fake_now, 1'000'000);  // microsecond ticks
        latency_ring_reset();
        latency_ring_set_backend("opengl");
        latency_ring_set_present_mode(1);
    }
    void TearDown() override { latency_ring_set_clock(nullptr, 0); }
    // One frame: input at now, paced +2 ms, swap +5..+9 ms (when swapped),
    // then the clock moves to the next frame 16 ms after input.
    static void frame(bool swapped = true) {
        const uint64_t t0 = s_now;
        latency_ring_frame_begin();
        s_now = t0 + 2000;
        latency_ring_mark(1);
        if (swapped) {
            s_now = t0 + 5000;
            latency_ring_mark(2);
            s_now = t0 + 9000;
            latency_ring_mark(3);
        }
        // Set from t0, so a frame without a swap lasts 16 ms too and the frame period stays the
        // same.
        s_now = t0 + 16000;
    }
    // The text is copied out of the buffer on return. A count of 0 takes in every record held.
    static std::string summary(int32_t frames) {
        std::vector<char> buf(4096);
        latency_ring_summary_json(buf.data(), buf.size(), frames);
        return buf.data();
    }
    static std::string dump(int32_t frames, size_t size = 1 << 16) {
        std::vector<char> buf(size);
        latency_ring_dump_json(buf.data(), buf.size(), frames);
        return buf.data();
    }
};

// Marks and restamps that arrive before any frame has begun have no record to write to and are
// dropped. Statistics without samples print 0.0 with n at 0.
TEST_F(LatencyRingTest, NothingBeforeTheFirstFrame) {
    latency_ring_mark(2);
    latency_ring_restamp_input();
    EXPECT_EQ(dump(0), "[]");
    const std::string s = summary(0);
    EXPECT_NE(s.find("\"frames\":0,"), std::string::npos);
    EXPECT_NE(s.find("\"frame_period\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,"
                     "\"p95_us\":0.0,\"n\":0}"),
              std::string::npos);
}

// Each statistic counts only the frames that have both of its stamps. Four frames have three
// periods between them; the frame without a swap is absent from both swap figures but still counts
// for input_to_paced, hence n of 3 and 4. Swap block is 9000 - 5000 = 4000.
TEST_F(LatencyRingTest, SummaryOfStampedFrames) {
    for (int i = 0; i < 3; ++i) frame();
    frame(false);
    EXPECT_EQ(summary(0),
              "{\"backend\":\"opengl\",\"present_mode\":1,\"frames\":4,"
              "\"frame_period\":{\"mean_us\":16000.0,\"min_us\":16000.0,\"max_us\":16000.0,\"p50_us\":16000.0,"
              "\"p95_us\":16000.0,\"n\":3},"
              "\"input_to_swap\":{\"mean_us\":5000.0,\"min_us\":5000.0,\"max_us\":5000.0,\"p50_us\":5000.0,"
              "\"p95_us\":5000.0,\"n\":3},"
              "\"swap_block\":{\"mean_us\":4000.0,\"min_us\":4000.0,\"max_us\":4000.0,\"p50_us\":4000.0,"
              "\"p95_us\":4000.0,\"n\":3},"
              "\"input_to_paced\":{\"mean_us\":2000.0,\"min_us\":2000.0,\"max_us\":2000.0,\"p50_us\":2000.0,"
              "\"p95_us\":2000.0,\"n\":4}}");
}

TEST_F(LatencyRingTest, DumpIsRelativeToTheFirstRecordAndMarksMissingStages) {
    frame();
    frame(false);
    // Only stages 1 to 3 can be marked. The clock is now 32000 past the first input, so an
    // accepted mark 0 would show up as a changed input time.
    latency_ring_mark(0);
    latency_ring_mark(4);
    EXPECT_EQ(dump(0),
              "[{\"f\":0,\"input\":0.0,\"paced\":2000.0,\"swap_begin\":5000.0,\"swap_end\":9000.0},"
              "{\"f\":1,\"input\":16000.0,\"paced\":18000.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
}

// The frame total keeps counting to 5000 while the statistics cover the 4096 records that remain,
// even when 10000 are requested.
TEST_F(LatencyRingTest, OnlyTheRecordsStillInTheRingCount) {
    for (int i = 0; i < 5000; ++i) frame();
    const std::string s = summary(10000);
    EXPECT_NE(s.find("\"frames\":5000,"), std::string::npos);
    EXPECT_NE(s.find("\"input_to_paced\":{\"mean_us\":2000.0,\"min_us\":2000.0,\"max_us\":2000.0,"
                     "\"p50_us\":2000.0,\"p95_us\":2000.0,\"n\":4096}"),
              std::string::npos);
    // The dump stops while 128 bytes are left, then closes the array.
    const std::string d = dump(1000, 512);
    EXPECT_EQ(d.back(), ']');
    // Frames are numbered from 0 to 4999, so the last 1000 begin at 4000. A short buffer loses the
    // newest entries, not the oldest.
    EXPECT_EQ(d.rfind("[{\"f\":4000,", 0), 0u);
}

// The null call leaves the earlier name in place, and that name is cut after the letter o.
TEST_F(LatencyRingTest, BackendNameKeepsFifteenCharacters) {
    latency_ring_set_backend("abcdefghijklmnopqrst");
    latency_ring_set_backend(nullptr);
    EXPECT_NE(summary(0).find("\"backend\":\"abcdefghijklmno\""), std::string::npos);
}

}  // namespace

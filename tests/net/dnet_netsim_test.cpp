/*
 * Runs the link simulator from its environment variables through to delivery. Create reads the
 * variables and either returns null or a simulator whose limits it reports on stderr, which the
 * tests capture and search. Hold then puts a datagram in the queue, and due hands it back once the
 * test clock reaches its release time. Time passes by adding to clock.now, so no test sleeps, and
 * the variables must be set before create is called.
 */
#include "net/dnet_netsim.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "net/dnet_test_clock.h"

namespace {

// Sets the simulator's variables for one test and clears them afterwards.
struct SimEnv {
    // A null argument leaves that variable unset instead of giving it an empty value. The seed has
    // a value unless a test passes null for it.
    SimEnv(const char* latency, const char* loss, const char* jitter = nullptr, const char* seed = "77") {
        set("DNET_SIM_LATENCY_MS", latency);
        set("DNET_SIM_LOSS_PCT", loss);
        set("DNET_SIM_JITTER_MS", jitter);
        set("DNET_SIM_SEED", seed);
    }
    ~SimEnv() {
        for (const char* n : {"DNET_SIM_LATENCY_MS", "DNET_SIM_LOSS_PCT", "DNET_SIM_JITTER_MS", "DNET_SIM_SEED"})
            unsetenv(n);
    }
    static void set(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
};

const uint8_t kData[20] = {1, 2, 3};

TEST(DnetNetsim, EngagesOnlyWithinItsLimits) {
    {
        SimEnv env(nullptr, nullptr);
        EXPECT_EQ(dnet_netsim_create(), nullptr);
    }
    {
        SimEnv env("abc", "0");
        EXPECT_EQ(dnet_netsim_create(), nullptr);
    }
    // Too high a latency is refused outright, whereas too high a loss or jitter is lowered to its
    // limit and the simulator still engages.
    SimEnv env("3000", nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dnet_netsim_create(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "dnet: DNET_SIM_LATENCY_MS=3000 exceeds the 2000 ms ceiling \u2014 refusing to engage"),
              std::string::npos);
}

TEST(DnetNetsim, LossIsClampedToNinetyPercent) {
    DnetTestClock clock;
    SimEnv env(nullptr, "95");
    testing::internal::CaptureStderr();
    DNetNetsim* sim = dnet_netsim_create();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(sim, nullptr);
    EXPECT_NE(err.find("dnet: DNET_SIM_LOSS_PCT=95 clamped to 90 \u2014"), std::string::npos);
    EXPECT_NE(err.find("+0ms recv delay, +/-0ms jitter, 90% loss"), std::string::npos);
    int delivered = 0;
    uint8_t buf[64];
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(dnet_netsim_hold(sim, kData, sizeof kData, nullptr), 1);
        while (dnet_netsim_due(sim, buf, sizeof buf, nullptr) > 0) ++delivered;
    }
    // At 90% loss, 2000 datagrams should yield about 200. The standard deviation is about 13, so
    // the bounds lie some six deviations away on either side.
    EXPECT_GT(delivered, 120);
    EXPECT_LT(delivered, 280);
    testing::internal::CaptureStderr();
    dnet_netsim_destroy(sim);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dnet: link simulator released \u2014 held="),
              std::string::npos);
}

TEST(DnetNetsim, HoldsForTheLatencyAndOverflowsAt256) {
    DnetTestClock clock;
    SimEnv env("40", nullptr);
    testing::internal::CaptureStderr();
    DNetNetsim* sim = dnet_netsim_create();
    ASSERT_NE(sim, nullptr);
    uint8_t buf[64];
    ASSERT_EQ(dnet_netsim_hold(sim, kData, sizeof kData, nullptr), 1);
    // The release time is inclusive: nothing comes out at 39 ms, and the datagram is due at
    // exactly 40 ms.
    clock.now += 39;
    EXPECT_EQ(dnet_netsim_due(sim, buf, sizeof buf, nullptr), 0);
    clock.now += 1;
    EXPECT_EQ(dnet_netsim_due(sim, buf, sizeof buf, nullptr), 20);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(dnet_netsim_hold(sim, kData, 0, nullptr), 0);

    // The queue is empty here because the first datagram was read back. These 256 fill it, and the
    // next hold returns 0, which leaves delivery to the caller.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dnet_netsim_hold(sim, kData, sizeof kData, nullptr), 1);
    EXPECT_EQ(dnet_netsim_hold(sim, kData, sizeof kData, nullptr), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("dnet: LINK SIMULATOR OVERFLOW \u2014 hold queue full at 256, delivering undelayed (total 1)."),
              std::string::npos);
    // A datagram too large for the reader's buffer is dropped with a note.
    clock.now += 40;
    testing::internal::CaptureStderr();
    // The result 0 is the same as when nothing is due, so the note on stderr is what tells a drop
    // from an empty queue.
    EXPECT_EQ(dnet_netsim_due(sim, buf, 10, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dropping a 20-byte datagram into a 10-byte buffer"),
              std::string::npos);
    dnet_netsim_destroy(sim);
}

TEST(DnetNetsim, JitterStaysWithinTheSpread) {
    DnetTestClock clock;
    SimEnv env("20", nullptr, "50");
    testing::internal::CaptureStderr();
    DNetNetsim* sim = dnet_netsim_create();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("DNET_SIM_JITTER_MS=50 clamped to the 20 ms latency"),
              std::string::npos);
    ASSERT_NE(sim, nullptr);
    for (int i = 0; i < 100; ++i) dnet_netsim_hold(sim, kData, sizeof kData, nullptr);
    uint8_t buf[64];
    int got = 0;
    // With jitter lowered to 20 ms, delays run from 0 to 40 ms. The polls at 0 through 40
    // therefore have to bring out all 100 datagrams.
    for (int step = 0; step <= 40; ++step) {
        while (dnet_netsim_due(sim, buf, sizeof buf, nullptr) > 0) ++got;
        clock.now += 1;
    }
    EXPECT_EQ(got, 100);
    testing::internal::CaptureStderr();
    dnet_netsim_destroy(sim);
    testing::internal::GetCapturedStderr();
}

}  // namespace

#include "platform/plat_fiber.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Gives every test a converted thread and releases it afterwards, so a test
// that forgets to switch home fails here rather than in the next test.
class PlatFiber : public ::testing::Test {
  protected:
    void SetUp() override { home_ = plat_fiber_convert_thread(); }
    void TearDown() override {
        ASSERT_EQ(plat_fiber_current(), home_);
        plat_fiber_delete(home_);
        EXPECT_EQ(plat_fiber_current(), nullptr);
    }
    plat_fiber* home_ = nullptr;
};

struct PingPong {
    plat_fiber* home = nullptr;
    uint64_t count = 0;
    uint64_t rounds = 0;
};

void ping_pong(void* arg) {
    auto* s = static_cast<PingPong*>(arg);
    for (uint64_t i = 0; i < s->rounds; ++i) {
        ++s->count;
        plat_fiber_switch(s->home);
    }
}

uint64_t run_ping_pong(plat_fiber* home, uint64_t rounds) {
    PingPong state{home, 0, rounds};
    std::string err;
    plat_fiber* f = plat_fiber_create(64 * 1024, ping_pong, &state, &err);
    if (!f) {
        ADD_FAILURE() << err;
        return 0;
    }
    uint64_t seen_here = 0;
    while (!plat_fiber_finished(f)) {
        plat_fiber_switch(f);
        // Each resume must find exactly one more step done: no lost or doubled switch.
        if (!plat_fiber_finished(f) && state.count != ++seen_here) break;
    }
    plat_fiber_delete(f);
    return state.count;
}

TEST_F(PlatFiber, HundredThousandRoundTripsKeepCount) {
    EXPECT_EQ(plat_fiber_convert_thread(), home_);
    EXPECT_EQ(run_ping_pong(home_, 100000), 100000u);
}

TEST_F(PlatFiber, ThreadsConvertAndSwitchIndependently) {
    uint64_t other = 0;
    std::thread t([&] {
        plat_fiber* home = plat_fiber_convert_thread();
        other = run_ping_pong(home, 20000);
        plat_fiber_delete(home);
    });
    const uint64_t here = run_ping_pong(home_, 20000);
    t.join();
    EXPECT_EQ(here, 20000u);
    EXPECT_EQ(other, 20000u);
}

struct Ring {
    plat_fiber* fibers[3] = {};
    plat_fiber* seen_current[3] = {};
    std::string trace;
};

struct RingMember {
    Ring* ring;
    int index;
};

void ring_member(void* arg) {
    auto* m = static_cast<RingMember*>(arg);
    m->ring->seen_current[m->index] = plat_fiber_current();
    m->ring->trace += static_cast<char>('a' + m->index);
    // Fibers hand off to each other directly, not only through home; the
    // last one returns and so lands home.
    if (m->index < 2) plat_fiber_switch(m->ring->fibers[m->index + 1]);
}

TEST_F(PlatFiber, FibersSwitchDirectlyAndAReturningEntryLandsHome) {
    Ring ring;
    RingMember members[3] = {{&ring, 0}, {&ring, 1}, {&ring, 2}};
    for (int i = 0; i < 3; ++i) {
        std::string err;
        ring.fibers[i] = plat_fiber_create(0, ring_member, &members[i], &err);
        ASSERT_NE(ring.fibers[i], nullptr) << err;
    }
    plat_fiber_switch(ring.fibers[0]);

    EXPECT_EQ(plat_fiber_current(), home_);
    EXPECT_EQ(ring.trace, "abc");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ring.seen_current[i], ring.fibers[i]);
    // a and b are parked inside their switch calls; only c ran to the end.
    EXPECT_FALSE(plat_fiber_finished(ring.fibers[0]));
    EXPECT_FALSE(plat_fiber_finished(ring.fibers[1]));
    EXPECT_TRUE(plat_fiber_finished(ring.fibers[2]));
    for (plat_fiber* f : ring.fibers) plat_fiber_delete(f);
}

// Permissions ("rw-p", "---p", ...) of the mapping covering addr.
std::string perms_at(uintptr_t addr) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && addr >= lo && addr < hi)
            return perms;
    }
    return "unmapped";
}

void touch_deep_stack(void* arg) {
    // Uses most of the stack to show the usable range really is usable.
    volatile char big[100 * 1024];
    for (size_t i = 0; i < sizeof big; i += 4096) big[i] = 1;
    *static_cast<bool*>(arg) = big[0] == 1;
}

TEST_F(PlatFiber, StackIsUsableAndHasAnInaccessiblePageBelowIt) {
    bool ran = false;
    std::string err;
    plat_fiber* f = plat_fiber_create(128 * 1024, touch_deep_stack, &ran, &err);
    ASSERT_NE(f, nullptr) << err;
    uintptr_t lo = 0, hi = 0;
    ASSERT_TRUE(plat_fiber_stack_bounds(f, &lo, &hi));
    EXPECT_GE(hi - lo, 128u * 1024);
    EXPECT_FALSE(plat_fiber_stack_bounds(home_, &lo, &hi));

    EXPECT_EQ(perms_at(lo - 1), "---p");
    EXPECT_EQ(perms_at(lo), "rw-p");
    EXPECT_EQ(perms_at(hi - 1), "rw-p");

    plat_fiber_switch(f);
    EXPECT_TRUE(ran);
    plat_fiber_delete(f);
}

void never_runs(void*) {}

TEST(PlatFiberCreate, RejectsANullEntryWithAMessage) {
    std::string err;
    EXPECT_EQ(plat_fiber_create(0, nullptr, nullptr, &err), nullptr);
    EXPECT_FALSE(err.empty());
    // A fiber can be created and dropped without ever running.
    plat_fiber* f = plat_fiber_create(0, never_runs, nullptr, &err);
    ASSERT_NE(f, nullptr) << err;
    plat_fiber_delete(f);
}

void return_immediately(void*) {}

TEST(PlatFiberDeathTest, MisuseAbortsWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            plat_fiber* f = plat_fiber_create(0, return_immediately, nullptr, nullptr);
            plat_fiber_switch(f);
        },
        "never converted");
    EXPECT_DEATH(
        {
            plat_fiber_convert_thread();
            plat_fiber* f = plat_fiber_create(0, return_immediately, nullptr, nullptr);
            plat_fiber_switch(f);
            plat_fiber_switch(f);
        },
        "entry has returned");
}

}  // namespace

// An injected host clock for pacing tests: time moves only when a test
// advances it or the host sleeps; every sleep is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "host/frame/host_time.h"

struct FakeClock {
    uint64_t now_ns = 1'000'000'000ull;
    std::vector<uint32_t> sleeps_us;
    uint64_t spin_step_ns = 10'000;  // each counter read while spinning moves time on
};

inline FakeClock& fake_clock() {
    static FakeClock c;
    return c;
}

inline uint64_t fake_clock_now() {
    FakeClock& c = fake_clock();
    const uint64_t t = c.now_ns;
    c.now_ns += c.spin_step_ns;
    return t;
}

inline void fake_clock_sleep(uint32_t us) {
    fake_clock().sleeps_us.push_back(us);
    fake_clock().now_ns += static_cast<uint64_t>(us) * 1000ull;
}

// Installs the fake clock for the lifetime of the object.
struct ScopedFakeClock {
    explicit ScopedFakeClock(uint64_t spin_step_ns = 0) {
        fake_clock() = FakeClock{};
        fake_clock().spin_step_ns = spin_step_ns;
        host_time_set_source(fake_clock_now, fake_clock_sleep);
    }
    ~ScopedFakeClock() { host_time_set_source(nullptr, nullptr); }
    void advance_ms(double ms) { fake_clock().now_ns += static_cast<uint64_t>(ms * 1e6); }
};

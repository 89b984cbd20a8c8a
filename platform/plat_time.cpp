/*
 * Reads the kernel clocks and sleeps on them. Ticks and deadlines share CLOCK_MONOTONIC, so a
 * value from plat_time_ns plus an offset can go straight to plat_sleep_until_ns; the wall clock
 * reads CLOCK_REALTIME and must not be mixed into deadlines.
 */
#include "platform/plat_time.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace {

constexpr uint64_t kNsPerSec = 1000000000ull;
constexpr uint64_t kNsPerMs = 1000000ull;

uint64_t read_clock_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kNsPerSec + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint64_t plat_time_ns(void) {
    return read_clock_ns(CLOCK_MONOTONIC);
}

uint64_t plat_time_frequency(void) {
    return kNsPerSec;
}

uint64_t plat_ticks_ms(void) {
    return plat_time_ns() / kNsPerMs;
}

int64_t plat_wall_ms(void) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / static_cast<int64_t>(kNsPerMs);
}

void plat_sleep_until_ns(uint64_t deadline_ns) {
    timespec ts{};
    // 2,500,000,000 ns splits into 2 s and 500,000,000 ns; the remainder stays below one second,
    // as timespec requires.
    ts.tv_sec = static_cast<time_t>(deadline_ns / kNsPerSec);
    ts.tv_nsec = static_cast<long>(deadline_ns % kNsPerSec);
    // clock_nanosleep reports errors through its return value, not errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void plat_sleep_ms(uint32_t ms) {
    // kNsPerMs widens the product to 64 bits, so the largest ms does not wrap.
    plat_sleep_until_ns(plat_time_ns() + ms * kNsPerMs);
}

bool plat_set_timer_slack_fine(void) {
    return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
}

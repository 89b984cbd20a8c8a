#include "host/frame/host_time.h"

#include <algorithm>
#include <cmath>

#include "platform/plat_time.h"
#include "runtime/render_gl/gl_present_neighbours.h"

namespace {

constexpr uint32_t kSpinBelowUs = 300;
constexpr uint32_t kSleepMarginUs = 200;
constexpr uint64_t kPacerResetPeriods = 12;
constexpr uint32_t kMaxSleepMs = 1000000;

HostClockNowFn s_now = nullptr;
HostClockSleepFn s_sleep = nullptr;

uint64_t ticks_to_us(uint64_t ticks, uint64_t freq) {
    return ticks * 1000000ull / freq;
}

}  // namespace

uint64_t host_time_now(void) {
    return s_now ? s_now() : plat_time_ns();
}

uint64_t host_time_frequency(void) {
    return plat_time_frequency();
}

void host_time_set_source(HostClockNowFn now, HostClockSleepFn sleep) {
    s_now = now;
    s_sleep = sleep;
}

extern "C" {

uint64_t psx_host_mono_ms(void) {
    return host_time_now() * 1000ull / host_time_frequency();
}

void psx_host_sleep_micros(uint32_t us) {
    if (us == 0) return;
    if (s_sleep) {
        s_sleep(us);
        return;
    }
    plat_sleep_until_ns(plat_time_ns() + static_cast<uint64_t>(us) * 1000ull);
}

void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    ms = std::min(ms, kMaxSleepMs);
    if (s_sleep) {
        s_sleep(ms * 1000u);  // at most 1e9 us: fits
        return;
    }
    plat_sleep_ms(ms);
}

uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_ticks) {
    if (max_ticks == 0 || freq == 0 || now >= deadline) return 0;
    const uint64_t r = std::min({deadline - now, max_ticks, freq});
    const uint64_t us = ticks_to_us(r, freq);
    if (us <= kSpinBelowUs) return 0;
    return static_cast<uint32_t>(us - kSleepMarginUs);
}

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max_ticks) {
    if (freq == 0 || max_ticks == 0 || deadline == 0) return 0;
    const uint64_t start = host_time_now();
    if (start >= deadline) return 0;
    if (deadline - start > max_ticks) deadline = start + max_ticks;
    for (uint64_t now = start; now < deadline; now = host_time_now()) {
        const uint32_t us = psx_host_deadline_sleep_us(now, deadline, freq, max_ticks);
        if (us > 0) psx_host_sleep_micros(us);
    }
    return host_time_now() - start;
}

int32_t psx_build_idle_wait_configure(void) {
    return -1;
}

uint64_t frame_pacer_wait(uint64_t* deadline, double period_ms) {
    if (!deadline || !(period_ms > 0.0)) return 0;
    const uint64_t freq = host_time_frequency();
    const uint64_t p = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(period_ms * freq / 1000.0)));
    const uint64_t now = host_time_now();
    if (*deadline == 0 || (now > *deadline && now - *deadline >= kPacerResetPeriods * p)) {
        *deadline = now + p;
        return 0;
    }
    uint64_t waited = 0;
    if (*deadline > now) waited = psx_host_wait_until(*deadline, freq, p);
    *deadline += p;
    return waited;
}

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap) {
    if (now >= deadline || frequency == 0) return 0;
    const uint64_t ms = std::min(deadline - now, cap) * 1000 / frequency;
    return ms > 1 ? static_cast<uint32_t>(ms - 1) : 0;
}

}  // extern "C"

// The host's monotonic clock, its high-resolution sleeps, deadline waits and
// the frame pacer that holds each guest frame to its wall-clock deadline.
// Ticks are the clock's own units (host_time_frequency per second).
#pragma once

#include <cstdint>

extern "C" {

uint64_t psx_host_mono_ms(void);
void psx_host_sleep_micros(uint32_t us);
void psx_host_sleep_ms(uint32_t ms);
// Microseconds a caller may sleep before `deadline`: 0 when it should spin
// (300 us or less left) or nothing is left; else the time left minus a
// 200 us margin. The time left is capped at max_ticks and at one second.
uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_ticks);
// Waits until `deadline` (pulled in to now + max_ticks when further away);
// returns the ticks waited.
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max_ticks);
// This build offers no idle-wait configuration: always -1.
int32_t psx_build_idle_wait_configure(void);

// Waits for the frame deadline `*deadline` and advances it by one period. A
// deadline of 0 or one 12 periods or more behind restarts from now.
// Returns the ticks waited.
uint64_t frame_pacer_wait(uint64_t* deadline, double period_ms);
// Milliseconds a caller may sleep before spinning to `deadline`: the time
// left (at most cap ticks) less a 1 ms margin; 0 when 1 ms or less is left.
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap);

}  // extern "C"

uint64_t host_time_now(void);
uint64_t host_time_frequency(void);

// Tests drive the clock: `now` replaces the counter and `sleep` the sleeps
// (microseconds). Null restores the platform clock.
using HostClockNowFn = uint64_t (*)(void);
using HostClockSleepFn = void (*)(uint32_t us);
void host_time_set_source(HostClockNowFn now, HostClockSleepFn sleep);

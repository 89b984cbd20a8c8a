#pragma once

#include <cstdint>

// Monotonic time in nanoseconds; unaffected by wall clock changes, so frame
// pacing and timeouts never jump.
uint64_t plat_time_ns(void);
// Units per second of plat_time_ns (always 1e9 here; kept so callers that
// convert tick deltas do not hard-code the unit).
uint64_t plat_time_frequency(void);
// Monotonic milliseconds, same clock as plat_time_ns.
uint64_t plat_ticks_ms(void);
// Wall clock milliseconds since 1970-01-01 UTC, for timestamps shown to people.
int64_t plat_wall_ms(void);

// Sleeps until plat_time_ns() >= deadline_ns. An absolute deadline keeps a
// frame loop from drifting by the oversleep of each step; signals do not cut
// the sleep short.
void plat_sleep_until_ns(uint64_t deadline_ns);
void plat_sleep_ms(uint32_t ms);

// Asks the kernel to wake this thread within 1 ns of its deadline instead of
// the default 50 us slack; applies to the calling thread only.
bool plat_set_timer_slack_fine(void);

// Windows of host work for counting host instructions per guest instruction
// (tools/host_work.py): the script runs a benchmark under callgrind,
// which zeroes its counts on entering host_work_begin and dumps them on
// entering host_work_end, and pairs the dumps in order with the lines
// host_work_end prints to standard error:
//   host-work ROW GUEST_INSTRUCTIONS
// Outside callgrind both are empty calls, but for telling the wall-clock
// sampler (tests/support/wall_sampler.c, tools/host_work.py --profile) where
// the windows are when it is loaded.
#pragma once

#include <stdint.h>
#include <stdio.h>

extern "C" {

// Defined only by the preloaded sampler.
void qv_wall_sampler_window(int on, const char* row) __attribute__((weak));

__attribute__((noipa, used)) inline void host_work_begin(void) {
    __asm__ volatile("" ::: "memory");
    if (qv_wall_sampler_window) qv_wall_sampler_window(1, nullptr);
}

// Guest instructions the window retired (for a native run, those its
// interpreted twin of the same guest work retired).
__attribute__((noipa, used)) inline void host_work_end(const char* row, uint64_t guest_instructions) {
    __asm__ volatile("" ::: "memory");
    if (qv_wall_sampler_window) qv_wall_sampler_window(0, row);
    fprintf(stderr, "host-work %s %llu\n", row, (unsigned long long)guest_instructions);
}

}  // extern "C"

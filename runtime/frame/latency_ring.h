// Per-frame latency records: when input was taken, when the frame was
// paced, when its swap began and ended (performance-counter ticks), with
// summary and dump documents in microseconds.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
uint64_t latency_ring_frame_begin(void);
// Stage 1 paced, 2 swap begin, 3 swap end; others are ignored.
void latency_ring_mark(int32_t stage);
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int32_t mode);
int latency_ring_summary_json(char* buf, size_t size, int32_t frames);
int latency_ring_dump_json(char* buf, size_t size, int32_t frames);
}

// Test seams: the clock (ticks) and its frequency; null restores SDL's.
void latency_ring_set_clock(uint64_t (*now)(void), uint64_t frequency);
void latency_ring_reset(void);

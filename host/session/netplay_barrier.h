// The netplay admission barrier: every emulated frame of a match waits here
// until the peers agree that the next tick may run, while the window stays
// responsive and the local pad for that tick is sampled and staged. Also the
// first tick's wait before the guest starts, and the time limits that end a
// match whose peer or link went quiet.
#pragma once

#include <cstdint>

#include "netplay/session/netplay_config.h"

extern "C" {

// Waits until the current tick is admitted or the match ends. `route_pad` is
// the input route's 16-bit word for the local pad, or -1 without a route.
void netplay_barrier_admit(int32_t route_pad);

// Just before the guest's first frame of a match: tick 0's admission, then
// the lockstep cadence (vsync, idle skipping and movie skipping off).
void netplay_barrier_first_tick(void);

// Presents the last frame again while the game may not advance: at most
// once per present-hold interval, nothing with Vulkan.
void netplay_hold_last_present_tick(void);

// With netplay on and PSX_NETPLAY_TIMING set: the gap since the previous
// present goes to the frame-rate line's gaps.
void netplay_note_present(void);

// The barrier's waits, guest time and admit time since the last call (host
// clock ticks); false without PSX_NETPLAY_TIMING.
struct HostNetplayTiming;
bool host_netplay_timing_take(HostNetplayTiming* out);

}  // extern "C"

// The scripted test pad's buttons (active low) for `tick`: nothing pressed
// before `from`, Cross held with `hold`, else the seed's pseudo-random
// direction and face button per eight ticks.
uint16_t netplay_test_input_buttons(uint32_t tick, uint32_t seed, uint32_t from, bool hold);

// The present-hold interval: the guest frame period rounded to whole
// milliseconds, kept within 8..33.
uint32_t netplay_present_hold_interval_ms(double guest_frame_period_ms);

// The admit stall limit from its setting text: 2,000..600,000 ms, else 20,000.
uint32_t netplay_admit_stall_limit_ms(const char* text);

// A pad from an input route's word: its buttons, the left stick pushed by the
// directions, the right stick centred.
PsxNetPad netplay_route_word_pad(uint16_t word, uint8_t pad_type);

// What the barrier's time limits look at on one pass (milliseconds on the
// host's monotonic clock).
struct NetplayBarrierClock {
    uint64_t now;
    uint64_t wait_start;
    uint64_t progress;  // the last running pass that saw the tick move
    bool running;
    bool state_barrier;
    uint32_t admit_stall_ms;
};

// The reason key a wait ends with on time, or null while it may go on.
const char* netplay_barrier_time_limit(const NetplayBarrierClock& clock);

// The local pad staged for `tick`.
PsxNetPad netplay_sample_local_pad(uint32_t tick, int32_t route_pad);

// Forgets the settings read once, so tests can change them.
void netplay_barrier_reset_for_tests(void);

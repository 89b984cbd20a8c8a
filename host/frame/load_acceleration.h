// Turbo loads and automatic movie skipping: the per-VBlank helpers that run
// the emulation faster while the game streams from the disc and push
// full-motion videos to their end, presenting one frame in 30 meanwhile.
#pragma once

#include <cstdint>

struct TurboLoadsGate {
    uint64_t history;  // one bit per frame of the last 60, bit 0 the newest: disc data read
    int32_t armed;
    int32_t hold;  // frames of turbo left after the load ends
};

struct LoadTransition {
    uint32_t frame;
    uint32_t ms;
    uint16_t window_reads;
    uint8_t read_active;
    uint8_t loading;
    uint8_t turbo;
};

extern "C" {
extern uint64_t g_turbo_loads_frames;

void turbo_loads_gate_reset(TurboLoadsGate* gate);
int turbo_loads_gate_allowed(int enabled, int netplay_active, int selfcheck_resim, int route_armed);
int turbo_loads_gate_window_reads(const TurboLoadsGate* gate);
int turbo_loads_gate_step(TurboLoadsGate* gate, int read_now, int loading, int release_frames);

uint64_t load_transition_total(void);
// The record with sequence number `seq` (0 the first ever written): 0 when
// it is not written yet (seq >= total) or already overwritten (more than
// 512 behind the total), else 1 with the record copied.
int32_t load_transition_get(uint64_t seq, LoadTransition* out);

// The VBlank's load state: whether turbo is on this frame.
int host_load_accel_turbo(void);
// The VBlank's movie-skip step: whether this frame skips.
int host_movie_skip_active(void);
// Turbo's pacing and present skip: non-zero ends the frame unpresented.
int host_load_accel_skip_present(void);
int host_movie_skip_present(void);

// Neighbour (stand-in until input routes exist): a route owns the inputs.
int input_route_armed(void);
}

void load_acceleration_reset_for_test(void);

// Host audio output: moves the sound processor's 44.1 kHz stereo output to
// the host device, through the rate-adaptive ring (default) or straight into
// the stream's queue (QUELVARON_AUDIO_LEGACY), with fade-in, the movie-skip
// mute and the sinks that discard audio during turbo loads and catch-up.
#pragma once

#include <cstdint>

#include "host/audio/rate_adaptive_ring.h"

extern "C" {
extern uint32_t sdl_audio_device;  // 0: no audio
extern int32_t s_audio_gate;       // 0 normal, 1 muted, 2 sinking
extern int32_t sdl_audio_fadein_left;
extern int32_t g_turbo_audio_sink_active;
extern uint64_t g_turbo_audio_sink_frames;
extern int32_t g_audio_cycle_resync;
extern int32_t g_audio_unmute_resync;
extern uint64_t g_legacy_underruns;
extern int32_t g_audio_host_rate;
extern RabState s_drc;
extern int32_t s_drc_ready;

// Opens the device (when `open_device`), configures the ring with the given
// target latency and registers the mid-frame pump and the output gate; a
// failure leaves a silent session that still consumes the sound output.
void host_audio_open(int32_t open_device, double target_ms);
// Closes the stream, drops its data and frees the ring.
void host_audio_close(void);

bool audio_legacy_mode(void);
void sdl_drc_callback(void* userdata, uint8_t* buffer, int32_t bytes);
void sdl_audio_pump(bool sinking);
void sdl_audio_pump_midframe(void);
int spu_output_suppressed(void);
void sdl_audio_update(int movie_skip, int sink);
// The VBlank's audio step: works out the sink request, then updates.
void sdl_audio_update_frame(int movie_skip);
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                        double* adjust, int32_t* legacy, int32_t* host_rate);
}

// Forgets the per-session state and the cached legacy switch (tests).
void host_audio_reset_for_test(void);

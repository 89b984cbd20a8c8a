/*
 * Carries stereo 16-bit sound from the sound processor's output to the SDL device by one of two
 * routes. Normally a pump pushes blocks into the ring s_drc, and the device callback pulls from
 * it; in legacy mode the pump queues blocks on the device itself. Once a frame
 * sdl_audio_update_frame decides whether sound is heard, muted or sunk, and s_audio_gate keeps
 * that decision for the mid-frame pumps that follow. The ring is shared with the callback, so
 * pushes and resumes hold the device lock, and s_drc_ready must be set before either side uses it.
 */
#include "host/audio/host_audio.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/audio/sdl_audio_stream.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/bios_hle.h"
#include "runtime/machine/vblank.h"

extern "C" {
void audio_trace_event(int kind, uint32_t a, uint32_t b);
void audio_trace_pcm(int tap, const int16_t* frames, int32_t count);
}

namespace {

constexpr int32_t kHostRate = 44100;
constexpr uint16_t kDeviceFrames = 1024;
// The most one pump moves, about 46 ms; a larger backlog is cut to this before it is read, so
// sdl_audio_buf cannot overflow.
constexpr uint32_t kPumpFrames = 2048;
constexpr int32_t kFadeFrames = 1764;          // 40 ms at 44.1 kHz
constexpr uint32_t kLegacyQueueLimit = 35280;  // 200 ms of 44.1 kHz stereo s16
// Counted in calls of sdl_audio_update: after a movie skip ends, eight calls stay silent and the
// ninth unmutes.
constexpr int32_t kUnmuteHangover = 8;

int16_t sdl_audio_buf[kPumpFrames * 2];
int32_t muted = 0;
int32_t hangover = 0;
int32_t sink_was_active = 0;
// Set by a successful legacy queue and cleared when the queue is found empty, so one dry spell
// counts as one underrun however many pumps see it.
int32_t had_audio = 0;
uint64_t prev_underruns = 0;
// -1 means the environment has not been read yet.
int32_t s_legacy_cached = -1;

// State kept between frames by the catch-up sink. active stays set from the triggering underrun
// until the host is back on time, and sank_last_frame marks a sink that catch-up alone caused.
struct CatchUpSink {
    uint64_t last_underruns;
    uint32_t active;
    bool sank_last_frame;
};
CatchUpSink s_catchup{};

// The resync test every pump path ends its preamble with: a requested flush
// of the sound output skips this pump.
bool cycle_resync(bool legacy) {
    if (!g_audio_cycle_resync) return false;
    spu_output_flush();
    if (legacy) psx_sdl_audio_clear();
    g_audio_cycle_resync = 0;
    // Makes the next ring pump take the current underrun count as its new baseline instead of
    // tracing it as a fresh fault.
    g_audio_unmute_resync = 1;
    return true;
}

// Scales the block in place, first by the fade-in and then by the volume in percent; a volume of
// 100 or more changes nothing.
void scale_block(int16_t* pcm, uint32_t frames) {
    if (sdl_audio_fadein_left > 0) {
        const int32_t left = sdl_audio_fadein_left;
        // A fade may span several blocks. With 1764 frames left and a block of 735, this one
        // starts at gain 0 and leaves 1029, so the next starts at 1 - 1029 / 1764, about 0.42.
        const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(left), frames);
        for (uint32_t j = 0; j < k; ++j) {
            const double g = 1.0 - static_cast<double>(left - static_cast<int32_t>(j)) / kFadeFrames;
            pcm[j * 2] = static_cast<int16_t>(pcm[j * 2] * g);
            pcm[j * 2 + 1] = static_cast<int16_t>(pcm[j * 2 + 1] * g);
        }
        sdl_audio_fadein_left = left - static_cast<int32_t>(k);
    }
    const int32_t volume = host_volume_get();
    if (volume < 100)
        for (uint32_t i = 0; i < frames * 2; ++i) pcm[i] = static_cast<int16_t>(pcm[i] * volume / 100);
}

void deliver(const int16_t* pcm, uint32_t frames, bool legacy) {
    if (!legacy) {
        // Without a ring the block is dropped; nothing is held for later.
        if (!s_drc_ready) return;
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, pcm, frames);
        psx_sdl_audio_unlock(sdl_audio_device);
        return;
    }
    // The ring route records the same tap in sdl_drc_callback, after the pull, so each route
    // traces its sound once, at its last step.
    audio_trace_pcm(2, pcm, static_cast<int32_t>(frames));
    if (psx_sdl_audio_queue(sdl_audio_device, pcm, frames * 4) == 0) had_audio = 1;
}

double host_fill_ms(bool legacy) {
    if (!legacy && s_drc_ready) return s_drc.fill_ms;
    // 176400 is the bytes per second of 44.1 kHz stereo s16, so 17640 queued bytes are 100 ms.
    return sdl_audio_device ? psx_sdl_audio_queued_size() / 176400.0 * 1000.0 : 0.0;
}

// The first movie-skip frame: what the sound processor still holds fades out
// from the current level instead of being cut.
void movie_skip_fade_out(bool legacy) {
    const int32_t volume = host_volume_get();
    // A fade-in may be under way, so the fade-out starts from the gain it had reached: 882 frames
    // left at volume 80 gives 0.5 * 0.8 = 0.4.
    const int32_t old_left = sdl_audio_fadein_left;
    sdl_audio_fadein_left = 0;
    spu_catch_up();
    const uint32_t n = spu_output_pop(sdl_audio_buf, std::min<uint32_t>(spu_output_available(), kFadeFrames));
    const double start = (1.0 - static_cast<double>(old_left) / kFadeFrames) * volume / 100.0;
    for (uint32_t j = 0; j < n; ++j) {
        // The volume is already part of start because this block bypasses scale_block. When
        // nothing was popped the loop does not run, so n is never a zero divisor.
        const double g = start * (1.0 - static_cast<double>(j) / n);
        sdl_audio_buf[j * 2] = static_cast<int16_t>(sdl_audio_buf[j * 2] * g);
        sdl_audio_buf[j * 2 + 1] = static_cast<int16_t>(sdl_audio_buf[j * 2 + 1] * g);
    }
    audio_trace_event(5, n, 0);
    if (sdl_audio_device && n) deliver(sdl_audio_buf, n, legacy);
}

// With audio sync off only the turbo sink counts; with it on, the BIOS boot turbo or a manual
// fast-forward at any speed other than 1 also asks for one.
bool sink_requested(void) {
    const bool turbo_sink = host_load_accel_turbo() && g_turbo_audio_sink_enabled;
    if (!psx_audio_sync_enabled()) return turbo_sink;
    if (psx_bios_hle_boot_turbo_active()) return true;
    if (s_presentation_fast_forward && manual_fast_forward_multiplier() != 1.0) return true;
    return turbo_sink;
}

// Sinks while the host has fallen a pacing period behind after an underrun,
// so the guest can catch up without the ring growing past its target.
bool sdl_audio_catchup_sink(bool other_sink) {
    if (!sdl_audio_device || !s_drc_ready) return false;
    // The lock gives one consistent reading of the ring, which the device callback also changes.
    psx_sdl_audio_lock(sdl_audio_device);
    const uint64_t underruns = s_drc.underruns;
    const double fill_ms = rab_fill_ms(&s_drc);
    const double target = s_drc.cfg.target_ms;
    psx_sdl_audio_unlock(sdl_audio_device);
    CatchUpSink& c = s_catchup;
    if (!psx_audio_sync_enabled() || psx_netplay_active() || !present_should_wall_pace()) {
        // Keeps the baseline current while catch-up does not apply, so underruns from that time
        // cannot start it later.
        c.last_underruns = underruns;
        c.active = 0;
        return false;
    }
    const uint64_t now = host_time_now();
    // The frame period in clock ticks: 20 ms on a clock of 1,000,000 ticks per second is 20000.
    const uint64_t period = static_cast<uint64_t>(g_frame_period_ms * host_time_frequency() / 1000.0);
    const bool deadline = s_frame_pacer != 0 && period != 0;
    if (c.active) {
        // Ends once the pacing deadline lies ahead again, there is no deadline, or another sink
        // takes over. A count below the last one means the ring's counter has restarted.
        if (other_sink || !deadline || now < s_frame_pacer || underruns < c.last_underruns) c.active = 0;
    } else if (!other_sink && deadline && underruns > c.last_underruns && now >= s_frame_pacer &&
               now - s_frame_pacer >= period) {
        c.active = 1;
    }
    c.last_underruns = underruns;
    // Even while active, sound is sunk only with the ring at or above its target; below that it is
    // delivered so the ring can refill.
    return c.active && target > 0 && fill_ms >= target;
}

}  // namespace

extern "C" {

uint32_t sdl_audio_device = 0;
// 0 lets pumps deliver, 1 makes mid-frame pumps return and marks the sound output as suppressed,
// and 2 makes them read and discard.
int32_t s_audio_gate = 0;
int32_t sdl_audio_fadein_left = 0;
int32_t g_turbo_audio_sink_active = 0;
// Running total of frames thrown away by sinking, including those cut as excess backlog.
uint64_t g_turbo_audio_sink_frames = 0;
int32_t g_audio_cycle_resync = 0;
int32_t g_audio_unmute_resync = 0;
uint64_t g_legacy_underruns = 0;
int32_t g_audio_host_rate = 0;
RabState s_drc{};
// Set only after rab_init succeeds and cleared before rab_free, so a non-zero value means the ring
// may be used.
int32_t s_drc_ready = 0;

bool audio_legacy_mode(void) {
    if (s_legacy_cached < 0) {
        // Unset, empty or starting with 0 means off and anything else means on. The answer is
        // cached, so later changes to the variable have no effect until the test reset.
        const char* v = std::getenv("QUELVARON_AUDIO_LEGACY");
        s_legacy_cached = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_legacy_cached == 1;
}

// Called by the device when it wants more data. It must fill the whole buffer, so it writes
// silence while there is no ring.
void sdl_drc_callback(void*, uint8_t* buffer, int32_t bytes) {
    if (!s_drc_ready) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return;
    }
    const uint32_t frames = static_cast<uint32_t>(bytes) / 4;
    int16_t* pcm = reinterpret_cast<int16_t*>(buffer);
    rab_pull(&s_drc, pcm, frames);
    audio_trace_pcm(2, pcm, static_cast<int32_t>(frames));
}

// Moves one block from the sound processor to the active route, or reads and discards it. Each
// branch calls spu_catch_up and then tests for a resync before the shared tail asks how much is
// available.
void sdl_audio_pump(bool sinking) {
    const bool legacy = audio_legacy_mode();
    bool discard = false;
    if (!sinking && sdl_audio_device && !legacy && s_drc_ready) {
        const uint64_t underruns = s_drc.underruns;
        const double fill = s_drc.fill_ms;
        // Underruns from a muted or sunk stretch are expected, so the first pump afterwards only
        // moves the baseline and traces nothing.
        if (g_audio_unmute_resync) {
            prev_underruns = underruns;
            g_audio_unmute_resync = 0;
        } else if (underruns > prev_underruns) {
            audio_trace_event(4, static_cast<uint32_t>(underruns - prev_underruns),
                              static_cast<uint32_t>(fill));
            prev_underruns = underruns;
        }
        spu_catch_up();
        if (cycle_resync(false)) return;
    } else if (!sinking && sdl_audio_device && legacy) {
        const uint32_t q = psx_sdl_audio_queued_size();
        if (q == 0 && had_audio) {
            ++g_legacy_underruns;
            had_audio = 0;
            audio_trace_event(4, 1, 0);
        }
        // Over the limit this block is read but not queued, which lets the device play the backlog
        // down and bounds the delay.
        if (q > kLegacyQueueLimit) {
            audio_trace_event(3, q, 0);
            discard = true;
        }
        spu_catch_up();
        if (cycle_resync(true)) return;
    } else {
        // Taken when sinking, without a device or without a usable ring. The output is still
        // drained, so it does not pile up while nobody listens.
        spu_catch_up();
        if (cycle_resync(legacy)) return;
        discard = true;
    }
    uint32_t n = spu_output_available();
    if (n == 0) return;
    // With 3000 frames waiting, 952 are dropped and 2048 are read.
    if (n > kPumpFrames) {
        spu_output_drop(n - kPumpFrames);
        if (sinking) g_turbo_audio_sink_frames += n - kPumpFrames;
        n = kPumpFrames;
    }
    audio_trace_event(2, n, static_cast<uint32_t>(host_fill_ms(legacy)));
    n = spu_output_pop(sdl_audio_buf, n);
    if (sinking) {
        g_turbo_audio_sink_frames += n;
        audio_trace_event(10, n, 0);
        return;
    }
    if (discard || !sdl_audio_device) return;
    scale_block(sdl_audio_buf, n);
    deliver(sdl_audio_buf, n, legacy);
}

// Follows the gate set by the last sdl_audio_update, so a pump within a frame cannot undo that
// frame's mute or sink.
void sdl_audio_pump_midframe(void) {
    if (s_audio_gate == 1) return;
    sdl_audio_pump(s_audio_gate == 2);
}

// Registered as the sound processor's output gate; frames simulated again must not be heard a
// second time, and a muted stretch produces no output.
int spu_output_suppressed(void) {
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || s_audio_gate == 1;
}

// Applies one frame's decision; a movie skip takes precedence over a sink.
void sdl_audio_update(int movie_skip, int sink) {
    const bool legacy = audio_legacy_mode();
    audio_trace_note_frame(s_frame_count);
    if (movie_skip) {
        if (!muted) {
            movie_skip_fade_out(legacy);
            muted = 1;
        }
        // Closed only after the fade-out has taken its frames, since gate 1 makes
        // spu_output_suppressed report true.
        s_audio_gate = 1;
        hangover = kUnmuteHangover;
        return;
    }
    if (muted) {
        if (hangover > 0) {
            --hangover;
            // Leaves the gate at 1, so the mid-frame pumps stay silent through the hangover too.
            return;
        }
        muted = 0;
        sdl_audio_fadein_left = kFadeFrames;
        audio_trace_event(6, 1, 0);
        g_audio_unmute_resync = 1;
    }
    if (!sink) {
        g_turbo_audio_sink_active = 0;
        // Runs once, on the first audible frame after a sink: the ring is resumed under the lock,
        // then the sound fades in from silence to avoid a jump in level.
        if (sink_was_active) {
            sink_was_active = 0;
            if (psx_audio_sync_enabled() && s_drc_ready) {
                psx_sdl_audio_lock(sdl_audio_device);
                rab_resume_after_sink(&s_drc);
                psx_sdl_audio_unlock(sdl_audio_device);
            }
            sdl_audio_fadein_left = kFadeFrames;
            audio_trace_event(6, 2, 0);
            g_audio_unmute_resync = 1;
        }
        // Opened before the pump, so that anything testing the gate during it already sees normal
        // output.
        s_audio_gate = 0;
        sdl_audio_pump(false);
        return;
    }
    if (!sink_was_active) audio_trace_event(5, 2, 0);
    sink_was_active = 1;
    g_turbo_audio_sink_active = 1;
    s_audio_gate = 2;
    sdl_audio_pump(true);
}

void sdl_audio_update_frame(int movie_skip) {
    const bool requested = sink_requested();
    // The active flag still describes the previous frame. Without the second test, catch-up would
    // take its own sink for someone else's on the next frame and cancel itself.
    const bool other = requested || (g_turbo_audio_sink_active && !s_catchup.sank_last_frame);
    const bool catchup = sdl_audio_catchup_sink(other);
    s_catchup.sank_last_frame = catchup && !requested;
    sdl_audio_update(movie_skip, (requested || catchup) ? 1 : 0);
}

// Opens the device if asked and installs the pump hooks in either case, so a run without sound
// still drains its output.
void host_audio_open(int32_t open_device, double target_ms) {
    audio_trace_init();
    const bool legacy = audio_legacy_mode();
    if (open_device && (SDL_WasInit(SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO))) {
        const PsxAudioSpec want{
            kHostRate, SDL_AUDIO_S16LE, 2, kDeviceFrames, legacy ? nullptr : sdl_drc_callback, nullptr};
        PsxAudioSpec have{};
        sdl_audio_device = psx_sdl_audio_open(&want, &have);
        if (sdl_audio_device) {
            if (!legacy) {
                // The stream starts paused, so the callback cannot see the ring half-built.
                RabConfig cfg;
                rab_config_defaults(&cfg);
                cfg.channels = 2;
                cfg.src_rate = kHostRate;
                // The device may grant a rate other than the one asked for, so the ring converts
                // to the granted one.
                cfg.dst_rate = have.freq;
                cfg.target_ms = target_ms;
                // If this fails the device stays open, but the callback plays silence and the pump
                // discards its blocks.
                if (rab_init(&s_drc, &cfg) == 0) s_drc_ready = 1;
            }
            g_audio_host_rate = have.freq;
            audio_trace_set_tap_rate(2, have.freq);
            psx_sdl_audio_resume();
        }
    }
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump_midframe();
}

// The device is closed before the ring is freed, so that no callback is left to pull from released
// memory.
void host_audio_close(void) {
    psx_sdl_audio_clear();
    psx_sdl_audio_close();
    s_drc_ready = 0;
    rab_free(&s_drc);
    sdl_audio_device = 0;
}

// Fills every output and returns 1 when there is something to report on. With a ring the figures
// are its own; otherwise the fill comes from the device queue, and target, overflows and
// adjustment are 0. The pointers must not be null.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                        double* adjust, int32_t* legacy, int32_t* host_rate) {
    const bool lg = audio_legacy_mode();
    *legacy = lg ? 1 : 0;
    *host_rate = g_audio_host_rate;
    if (!lg && s_drc_ready) {
        *fill_ms = s_drc.fill_ms;
        *target_ms = s_drc.cfg.target_ms;
        *underruns = s_drc.underruns;
        *overflows = s_drc.overflow_drops;
        *adjust = s_drc.last_adjust;
        return 1;
    }
    *fill_ms = sdl_audio_device ? psx_sdl_audio_queued_size() / 176400.0 * 1000.0 : 0.0;
    *target_ms = 0.0;
    *underruns = g_legacy_underruns;
    *overflows = 0;
    *adjust = 0.0;
    return sdl_audio_device ? 1 : 0;
}
}

// Closes the output and returns the file's state to its starting values, including the cached
// legacy choice, so the next test reads the environment again.
void host_audio_reset_for_test(void) {
    host_audio_close();
    s_audio_gate = 0;
    sdl_audio_fadein_left = 0;
    g_turbo_audio_sink_active = 0;
    g_turbo_audio_sink_frames = 0;
    g_audio_cycle_resync = 0;
    g_audio_unmute_resync = 0;
    g_legacy_underruns = 0;
    g_audio_host_rate = 0;
    muted = hangover = sink_was_active = had_audio = 0;
    prev_underruns = 0;
    s_legacy_cached = -1;
    s_catchup = CatchUpSink{};
}

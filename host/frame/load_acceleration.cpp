#include "host/frame/load_acceleration.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/present_cadence.h"
#include "host/frame/vblank_routine.h"
#include "host/session/session_mods.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/bios_hle.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/include/psx_memory.h"
#include "runtime/frame/latency_ring.h"

namespace {

constexpr uint64_t kWindowMask = (uint64_t{1} << 60) - 1;
constexpr int kArmReads = 40;
constexpr int kPresentEvery = 30;
constexpr uint32_t kTransitionRing = 512;
constexpr int32_t kXaSkipHold = 4;
constexpr int kStartHeldWord = 0xFFF7;  // active-low: Start held

TurboLoadsGate s_turbo_gate{};
LoadTransition s_load_transitions[kTransitionRing];
uint64_t s_load_transition_total = 0;
int32_t prev_read = -1, prev_load = -1, prev_turbo = -1;
int32_t s_turbo_now = 0;
uint32_t s_accelerated = 0;  // frames of the disc load accelerated now, 0 between loads
int32_t s_fmv_skip_now = 0;
int32_t s_fmv_skip_last_mdec = 0;
int32_t s_fmv_skip_hold = 0;
int32_t s_turbo_present_skip = 0;
int32_t s_fmv_skip_present_skip = 0;

void load_transition_note(int read_active, int loading, int window_reads, int turbo) {
    if (read_active == prev_read && loading == prev_load && turbo == prev_turbo) return;
    LoadTransition& t = s_load_transitions[s_load_transition_total % kTransitionRing];
    t = LoadTransition{static_cast<uint32_t>(s_frame_count),
                       static_cast<uint32_t>(SDL_GetTicks()),
                       static_cast<uint16_t>(std::min(window_reads, 65535)),
                       static_cast<uint8_t>(read_active),
                       static_cast<uint8_t>(loading),
                       static_cast<uint8_t>(turbo)};
    ++s_load_transition_total;
    prev_read = read_active;
    prev_load = loading;
    prev_turbo = turbo;
}

void movie_skip_action(void) {
    if (!g_fmv_skip_total_table) {
        sio_set_pad_state_slot(0, kStartHeldWord);
        return;
    }
    const uint32_t movie = psx_read_byte(g_fmv_skip_movie_id);
    psx_host_write_half(g_fmv_skip_total_table + 2 * movie, static_cast<uint16_t>(g_fmv_skip_end_total));
}

// One line for each disc load the gate accelerated, when it ends.
void note_accelerated_load(int turbo) {
    if (turbo) {
        ++s_accelerated;
        return;
    }
    if (s_accelerated == 0) return;
    std::printf("quelvaron: load acceleration: a disc load accelerated for %u frames\n", s_accelerated);
    s_accelerated = 0;
}

}  // namespace

extern "C" {

uint64_t g_turbo_loads_frames = 0;

void turbo_loads_gate_reset(TurboLoadsGate* gate) {
    *gate = TurboLoadsGate{};
}

int turbo_loads_gate_allowed(int enabled, int netplay_active, int selfcheck_resim, int route_armed) {
    return enabled && !netplay_active && !selfcheck_resim && !route_armed ? 1 : 0;
}

int turbo_loads_gate_window_reads(const TurboLoadsGate* gate) {
    return __builtin_popcountll(gate->history);
}

int turbo_loads_gate_step(TurboLoadsGate* gate, int read_now, int loading, int release_frames) {
    gate->history = ((gate->history << 1) & kWindowMask) | (read_now ? 1u : 0u);
    if (!gate->armed) {
        if (gate->history == 0 || turbo_loads_gate_window_reads(gate) < kArmReads) return 0;
        gate->armed = 1;
    }
    if (read_now || loading) {
        gate->hold = release_frames;
        return 1;
    }
    if (gate->hold > 0) {
        --gate->hold;
        return 1;
    }
    turbo_loads_gate_reset(gate);
    return 0;
}

uint64_t load_transition_total(void) {
    return s_load_transition_total;
}

int32_t load_transition_get(uint64_t seq, LoadTransition* out) {
    if (!out || seq >= s_load_transition_total || s_load_transition_total - seq > kTransitionRing) return 0;
    *out = s_load_transitions[seq % kTransitionRing];
    return 1;
}

int host_load_accel_turbo(void) {
    const bool started = fntrace_is_game_started() != 0;
    const bool state_wait = cdrom_savestate_cd_wait_active() != 0;
    const int loading = started && (cdrom_load_in_progress() || state_wait) ? 1 : 0;
    int turbo = 0;
    int reads = 0;
    if (turbo_loads_gate_allowed(g_turbo_loads_enabled, psx_netplay_active(), psx_selfcheck_resim_active(),
                                 input_route_armed())) {
        if (state_wait && started) {
            turbo = 1;
        } else if (!started || gpu_display_is_depth24()) {
            turbo = turbo_loads_gate_step(&s_turbo_gate, 0, 0, g_turbo_load_release_frames);
        } else {
            const int read_now = cdrom_data_load_read_now();
            const int in_load = cdrom_load_in_progress() && !cdrom_xa_mode_enabled();
            turbo = turbo_loads_gate_step(&s_turbo_gate, read_now, in_load, g_turbo_load_release_frames);
            note_accelerated_load(turbo);
        }
        reads = turbo_loads_gate_window_reads(&s_turbo_gate);
    } else {
        turbo_loads_gate_reset(&s_turbo_gate);
    }
    if (psx_bios_hle_boot_turbo_active()) turbo = 1;
    load_transition_note(cdrom_data_read_active() ? 1 : 0, loading, reads, turbo);
    s_turbo_now = turbo;
    return turbo;
}

int host_movie_skip_active(void) {
    s_fmv_skip_now = 0;
    if (!g_auto_skip_fmv || psx_netplay_active() || psx_selfcheck_resim_active()) return 0;
    const int32_t n = static_cast<int32_t>(mdec_get_decode_count());
    const bool produced = n != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = n;
    const bool xa = cdrom_xa_stream_active() != 0;
    bool skip = false;
    if (produced) {
        if (xa) {
            s_fmv_skip_hold = kXaSkipHold;
            skip = true;
        } else if (g_fmv_skip_no_xa) {
            s_fmv_skip_hold = g_fmv_skip_no_xa_hold;
            skip = s_fmv_skip_hold > 0;
        } else {
            s_fmv_skip_hold = std::max(0, s_fmv_skip_hold - 1);
        }
    } else if (s_fmv_skip_hold > 0) {
        --s_fmv_skip_hold;
        skip = s_fmv_skip_hold > 0 && (xa || g_fmv_skip_no_xa);
    }
    if (skip) movie_skip_action();
    s_fmv_skip_now = skip ? 1 : 0;
    return s_fmv_skip_now;
}

int host_load_accel_skip_present(void) {
    if (!s_turbo_now) return 0;
    ++g_turbo_loads_frames;
    if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0) {
        frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / g_turbo_load_wall_multiplier);
        latency_ring_mark(1);
    }
    s_turbo_present_skip = (s_turbo_present_skip + 1) % kPresentEvery;
    return s_turbo_present_skip != 0;
}

int host_movie_skip_present(void) {
    if (!s_fmv_skip_now) return 0;
    s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % kPresentEvery;
    return s_fmv_skip_present_skip != 0;
}
}

void load_acceleration_reset_for_test(void) {
    turbo_loads_gate_reset(&s_turbo_gate);
    s_load_transition_total = 0;
    prev_read = prev_load = prev_turbo = -1;
    s_turbo_now = s_fmv_skip_now = 0;
    s_accelerated = 0;
    s_fmv_skip_last_mdec = static_cast<int32_t>(mdec_get_decode_count());
    s_fmv_skip_hold = 0;
    s_turbo_present_skip = s_fmv_skip_present_skip = 0;
    g_turbo_loads_frames = 0;
}

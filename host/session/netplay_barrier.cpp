/*
 * Holds the caller in a loop until the session admits the next tick or the match ends. Each pass
 * pumps the session, checks the reasons to end, stages a local pad if one is wanted and polls for
 * admission; only then come window events and held pictures. The pad comes from the test script,
 * else the route word, else a device. The loop returns no result, so callers look at the session
 * state afterwards. Settings from the environment are read once and kept in file-level state that
 * the calls share.
 */
#include "host/session/netplay_barrier.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/freeze_heartbeat.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/host_time.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/input/event_drain.h"
#include "host/input/input_config.h"
#include "host/input/pad_ext/pad_capture.h"
#include "host/input/pad_sampling.h"
#include "host/session/netplay_exit.h"
#include "host/session/session_neighbours.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_session.h"
#include "platform/plat_env.h"
#include "runtime/execution/scheduler.h"
#include "runtime/machine/idle_skip.h"

namespace {

constexpr uint32_t kDefaultAdmitStallMs = 20000;
constexpr uint32_t kMinAdmitStallMs = 2000;
constexpr uint32_t kMaxAdmitStallMs = 600000;
constexpr uint64_t kLinkStallMs = 90000;
constexpr uint64_t kReportEveryMs = 2000;
constexpr uint32_t kBootMismatchHoldMs = 3000;
constexpr uint32_t kReleasedTicks = 64;
constexpr uint16_t kReleased = 0xFFFF;
constexpr uint16_t kCrossHeld = 0xBFFF;
constexpr uint8_t kAxisCentre = 128;
// Pad protocol bits (active low).
constexpr uint16_t kUp = 1u << 4, kRight = 1u << 5, kDown = 1u << 6, kLeft = 1u << 7;
constexpr int32_t kEscapeKey = 0x1B;
constexpr uint32_t kMinHoldIntervalMs = 8;
constexpr uint32_t kMaxHoldIntervalMs = 33;
constexpr uint64_t kLinkPresentEveryMs = 100;

struct TestInput {
    bool read = false;
    uint32_t seed = 0, from = 0;
    bool hold = false, announced = false;
};
TestInput s_test;
int64_t s_admit_stall_ms = -1;
bool s_desync_noted = false;
// Shared by the hold presents and the linking presents, so either one delays the other. Zero means
// no present yet and skips the interval check.
uint64_t s_last_hold_present_ms = 0;

// PSX_NETPLAY_TIMING: present gaps, and the guest and admit time per wait
// in host clock ticks.
struct Timing {
    int on = -1;
    uint64_t last_present_ms = 0;
    uint64_t waits = 0, guest_ticks = 0, admit_ticks = 0, last_admit_end = 0;
};
Timing s_timing;

bool timing_on() {
    if (s_timing.on < 0) s_timing.on = plat_env_flag("PSX_NETPLAY_TIMING") ? 1 : 0;
    return s_timing.on == 1;
}

// Guest time is the gap from the end of the last admit to the start of this wait: an admit ending
// at 1000 and a wait beginning at 1600 add 600. The first wait has no earlier end and adds
// nothing. With timing off the result is 0, which timing_wait_ends takes as its sign to do
// nothing.
uint64_t timing_wait_begins() {
    if (!timing_on()) return 0;
    const uint64_t now = host_time_now();
    if (s_timing.last_admit_end) s_timing.guest_ticks += now - s_timing.last_admit_end;
    ++s_timing.waits;
    return now;
}

void timing_wait_ends(uint64_t began) {
    if (!began) return;
    const uint64_t now = host_time_now();
    s_timing.admit_ticks += now - began;
    s_timing.last_admit_end = now;
}

uint32_t env_u32(const char* name) {
    const char* text = plat_env_cached(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

const TestInput& test_input() {
    if (!s_test.read) {
        s_test.read = true;
        s_test.seed = env_u32("PSX_NET_TEST_INPUT_SEED");
        s_test.from = env_u32("PSX_NET_TEST_INPUT_FROM");
        const char* hold = plat_env_cached("PSX_NET_TEST_INPUT_HOLD");
        s_test.hold = hold && std::strcmp(hold, "1") == 0;
    }
    return s_test;
}

uint32_t admit_stall_ms() {
    if (s_admit_stall_ms < 0) s_admit_stall_ms = netplay_admit_stall_limit_ms(plat_env_cached("PSX_NET_ADMIT_STALL_MS"));
    return static_cast<uint32_t>(s_admit_stall_ms);
}

// Local player 0 gives the type of a pad that no device drives.
uint8_t route_pad_type() {
    const PlayerInput& p = g_players[0];
    const int32_t kind = p.kind != 0 ? p.kind : 1;
    const int32_t analog = p.pad_mode == 1 ? 1 : 0;
    // No device (kind 0) counts as kind 1. Kind 1 gives 1, or 2 in pad mode 1; other kinds give 0,
    // or 2 in pad mode 1.
    return static_cast<uint8_t>(kind == 1 ? analog + 1 : 2 * analog);
}

PsxNetPad scripted_pad(uint32_t tick, const TestInput& t) {
    if (!t.announced) {
        s_test.announced = true;
        std::printf(
            "quelvaron: netplay TEST INPUT on (PSX_NET_TEST_INPUT_SEED=%u, from sim tick %u): this player's pad is "
            "scripted. Test tooling only.\n",
            t.seed, t.from);
    }
    PsxNetPad pad = netplay_released_analog_pad();
    pad.buttons = netplay_test_input_buttons(tick, t.seed, t.from, t.hold);
    return pad;
}

bool start_held(uint16_t buttons) {
    return (buttons & 0x0008u) == 0;
}

// The Start traces of a device capture: the pad trace's device line and the
// start-bisect "cap" sample.
void trace_capture(int32_t player, bool fallback, const PsxNetPad& pad) {
    const bool bisect = psx_start_bisect_enabled() != 0;
    if (!np_pad_trace_enabled() && !bisect) return;
    const int32_t sdl = netplay_sdl_start_held(player);
    psx_netplay_pad_trace_dev(player, fallback ? 1 : 0, sdl, pad.buttons);
    if (bisect)
        psx_start_bisect_log("cap", psx_netplay_sim_tick(), sdl, start_held(pad.buttons) ? 1 : 0, -1, -1, 0,
                             psx_netplay_rb_tip_holding(), psx_netplay_is_resimulating());
}

PsxNetPad device_pad(int32_t route_pad) {
    if (host_frontend_headless()) {
        if (!g_netplay_content_negotiation) return netplay_released_analog_pad();
        return netplay_route_word_pad(kReleased, route_pad_type());
    }
    PsxNetPad pad = netplay_released_analog_pad();
    const int32_t player = psx_netplay_input_player() == 1 ? 1 : 0;
    // The chosen player's own device is tried first, then the other player's, so a single
    // connected pad works from either slot. Players of kind 0 are not captured. `fallback` says
    // only that the first try gave nothing; it stays true when the second fails too.
    bool captured = g_players[player].kind != 0 && capture_pad_slot_exclusive(player, &pad, 0);
    const bool fallback = !captured;
    if (!captured) captured = g_players[1 - player].kind != 0 && capture_pad_slot_exclusive(1 - player, &pad, 0);
    // A failed capture was handed `pad` to write to, so the pad is reset here rather than staged
    // as it is.
    if (!captured) pad = netplay_released_analog_pad();
    trace_capture(player, fallback, pad);
    return pad;
}

// PSX_START_BISECT_SPIN: a pass that takes no local sample.
void trace_spin() {
    if (!psx_start_bisect_spin_log()) return;
    const int32_t tip = psx_netplay_rb_tip_holding() ? 1 : 0;
    psx_start_bisect_log("spin", psx_netplay_sim_tick(), netplay_sdl_start_held(psx_netplay_input_player()), -1, -1,
                         -1, tip ? 0 : 1, tip, psx_netplay_is_resimulating());
}

struct WaitView {
    char stall[64];
    uint32_t sim;
    int32_t lead;
};

WaitView wait_view() {
    WaitView v{};
    psx_netplay_admit_wait_info(v.stall, sizeof v.stall, &v.sim, &v.lead);
    if (!v.stall[0]) std::snprintf(v.stall, sizeof v.stall, "?");
    return v;
}

// Expects a key from netplay_barrier_time_limit. Anything but the first two prints as an admit
// stall, so a new limit needs its own case here.
void print_limit(const char* reason, const WaitView& v) {
    const char* what = std::strcmp(reason, "netplay_load_stall") == 0   ? "state barrier"
                       : std::strcmp(reason, "netplay_link_stall") == 0 ? "link stall"
                                                                        : "admit stall";
    std::printf("quelvaron: netplay %s timeout sim=%u stall=%s lead=%d — returning to lobby\n", what, v.sim, v.stall,
                v.lead);
    std::fflush(stdout);
}

void report_wait(const WaitView& v, uint64_t waited_ms, bool running) {
    std::printf("quelvaron: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", v.sim, v.stall, v.lead,
                static_cast<unsigned long long>(waited_ms), running ? "" : ", linking");
    char diag[256] = {};
    psx_netplay_link_diag(diag, sizeof diag);
    std::printf("quelvaron: netplay link not up: %s\n", diag);
    std::fflush(stdout);
}

// Window events while waiting; false when the match ended.
bool barrier_events() {
    if (host_frontend_headless()) return true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (psx_host_input_sink_dispatch(&e)) continue;
        switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            netplay_soft_exit(host_quit_origin());
            return false;
        case SDL_EVENT_KEY_DOWN:
            if (e.key.key == kEscapeKey) {
                netplay_soft_exit("netplay_barrier_escape");
                return false;
            }
            break;
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
            refresh_player_devices();
            break;
        default:
            break;
        }
    }
    if (!psx_start_bisect_no_gc_update_in_admit()) SDL_UpdateGamepads();
    return true;
}

// The reason the match ends on this pass, or null. Prints the limit's line.
const char* pass_end(const NetplayBarrierClock& c, uint32_t liveness_ms, const WaitView& v) {
    // The first reason found wins: a lost peer is reported as such even when a time limit has run
    // out on the same pass, and the limit's line is then not printed.
    if (psx_netplay_peer_disconnected(liveness_ms)) return "netplay_peer_disconnect";
    const uint32_t now = static_cast<uint32_t>(c.now);
    const uint32_t since = psx_netplay_rb_boot_dig0_mismatch_since_ms();
    if (netplay_boot_mismatch_final(since, now, kBootMismatchHoldMs)) {
        std::printf("quelvaron: netplay boot digest mismatch held %u ms — returning to lobby\n", now - since);
        std::fflush(stdout);
        return "netplay_boot_mismatch";
    }
    if (psx_netplay_consume_load_apply_failed()) return "netplay_load_failed";
    const char* limit = netplay_barrier_time_limit(c);
    if (limit) print_limit(limit, v);
    return limit;
}

// While the match links the window says what it waits for, over the last
// picture or black, instead of staying dark until the link is up.
bool s_link_notice = false;

void present_linking(bool running) {
    if (host_frontend_headless()) return;
    if (running) {
        if (s_link_notice) host_osd_set_status(nullptr);
        s_link_notice = false;
        return;
    }
    char text[192] = "";
    psx_netplay_link_wait_text(text, sizeof text);
    if (!text[0]) return;
    host_osd_set_status(text);
    s_link_notice = true;
    const uint64_t now = psx_host_mono_ms();
    // At most ten pictures a second while linking; the status text above is still refreshed on
    // each pass.
    if (s_last_hold_present_ms && now - s_last_hold_present_ms < kLinkPresentEveryMs) return;
    s_last_hold_present_ms = now;
    if (g_vk_active) {
        vk_renderer_present_blank();
    } else if (g_gl_active) {
        if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
    } else {
        software_present_held_frame();
    }
}

void drop_quit_events() {
    if (host_frontend_headless()) return;
    // Pumping first moves pending system events into SDL's queue, so the flush also drops a quit
    // that had not reached it yet. Window close requests stay queued and can still end the match
    // in barrier_events.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_EVENT_QUIT);
}

}  // namespace

uint16_t netplay_test_input_buttons(uint32_t tick, uint32_t seed, uint32_t from, bool hold) {
    if (tick < from) return kReleased;
    if (hold) return kCrossHeld;
    // The division keeps the hash, and so the buttons, the same for eight ticks: 16 to 23 all hash
    // the value 2. The unsigned 32-bit products wrap in a defined way, so one seed replays the
    // same input.
    uint32_t h = (tick / 8u) * 0x9E3779B1u ^ seed;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    if (!(h & (1u << 20))) return kReleased;
    const uint32_t m = h ^ (h >> 16);
    // One bit from 4 to 7 and one from 12 to 15. Picks of 2 and 1 press bits 6 and 13, so
    // `pressed` is 0x2040 and the returned word 0xDFBF.
    const uint32_t pressed = (1u << (4 + ((m >> 28) & 3))) | (1u << (12 + ((m >> 24) & 3)));
    return static_cast<uint16_t>(kReleased & ~pressed);
}

uint32_t netplay_admit_stall_limit_ms(const char* text) {
    if (!text || !*text) return kDefaultAdmitStallMs;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the value, hence the check on the first character.
    // Trailing text, as in 5000ms, and overflow, which yields the largest value, fall back to the
    // default too. The bounds 2000 and 600000 themselves are accepted.
    if (*end || text[0] == '-' || v < kMinAdmitStallMs || v > kMaxAdmitStallMs) return kDefaultAdmitStallMs;
    return static_cast<uint32_t>(v);
}

PsxNetPad netplay_route_word_pad(uint16_t word, uint8_t pad_type) {
    PsxNetPad pad = netplay_released_analog_pad();
    pad.buttons = word;
    pad.pad_type = pad_type;
    const auto held = [word](uint16_t bit) { return (word & bit) == 0; };
    // Right wins over left, and down over up, when both are held. A word of 0xFFDF has only bit 5
    // clear, so sticks[0] goes to 255 and sticks[1] stays at 128.
    pad.sticks[0] = held(kRight) ? 255 : held(kLeft) ? 0 : kAxisCentre;
    pad.sticks[1] = held(kDown) ? 255 : held(kUp) ? 0 : kAxisCentre;
    return pad;
}

const char* netplay_barrier_time_limit(const NetplayBarrierClock& c) {
    const uint64_t since_start = c.now - c.wait_start;
    // The state barrier is tested first, so it is the one named even if the link is not running,
    // and it suspends the admit limit. The comparisons are strict: with an admit limit of 20000
    // and progress last seen at 5000, the wait may go on at 25000 and ends at 25001.
    if (c.state_barrier && since_start > kLinkStallMs) return "netplay_load_stall";
    if (!c.running && since_start > kLinkStallMs) return "netplay_link_stall";
    if (c.running && !c.state_barrier && c.now - c.progress > c.admit_stall_ms) return "netplay_admit_stall";
    return nullptr;
}

PsxNetPad netplay_sample_local_pad(uint32_t tick, int32_t route_pad) {
    const TestInput& t = test_input();
    PsxNetPad pad = t.seed != 0      ? scripted_pad(tick, t)
                    : route_pad >= 0 ? netplay_route_word_pad(static_cast<uint16_t>(route_pad), route_pad_type())
                                     : device_pad(route_pad);
    // Ticks 0 to 63 are staged idle whatever the source gave; tick 64 is the first with live
    // input. Only buttons and axes are replaced, so the pad type still gets through.
    if (tick < kReleasedTicks) {
        pad.buttons = kReleased;
        for (uint8_t& axis : pad.sticks) axis = kAxisCentre;
    }
    return pad;
}

uint32_t netplay_present_hold_interval_ms(double guest_frame_period_ms) {
    const double ms = guest_frame_period_ms + 0.5;
    // The negated comparison makes NaN give 8 as well. A period of 16.67 becomes 17.17 and is cut
    // to 17; 33.4 becomes 33.9 and is held at 33.
    if (!(ms > kMinHoldIntervalMs)) return kMinHoldIntervalMs;
    if (ms >= kMaxHoldIntervalMs) return kMaxHoldIntervalMs;
    return static_cast<uint32_t>(ms);
}

void netplay_barrier_reset_for_tests(void) {
    s_last_hold_present_ms = 0;
    s_link_notice = false;
    s_test = TestInput{};
    s_admit_stall_ms = -1;
    s_desync_noted = false;
    s_timing = Timing{};
}

extern "C" {

void netplay_hold_last_present_tick(void) {
    if (g_vk_active) return;
    // Comes before the interval check, so interpolation is suspended even on calls that present
    // nothing.
    if (g_gl_active) gl_renderer_set_interpolation_suspended(1);
    const uint64_t now = psx_host_mono_ms();
    const uint32_t interval = netplay_present_hold_interval_ms(g_guest_frame_period_ms);
    if (s_last_hold_present_ms && now - s_last_hold_present_ms < interval) return;
    if (g_gl_active) {
        if (!gl_renderer_present_hold_last()) return;
    } else {
        if (!software_present_has_held_frame()) return;
        software_present_held_frame();
    }
    s_last_hold_present_ms = now;
    netplay_note_present();
}

void netplay_note_present(void) {
    if (!psx_netplay_active() || !timing_on()) return;
    const uint64_t now = psx_host_mono_ms();
    if (s_timing.last_present_ms) netplay_note_present_gap(static_cast<uint32_t>(now - s_timing.last_present_ms));
    s_timing.last_present_ms = now;
}

bool host_netplay_timing_take(HostNetplayTiming* out) {
    if (!out || !timing_on()) return false;
    *out = HostNetplayTiming{s_timing.waits, s_timing.guest_ticks, s_timing.admit_ticks, 0.0};
    // last_admit_end is kept, so the guest time under way at this call still counts in the next
    // batch.
    s_timing.waits = s_timing.guest_ticks = s_timing.admit_ticks = 0;
    return true;
}

// Returns alike on admission, on a soft exit and on a return to the lobby. A caller must check for
// the last two before it goes on, as netplay_barrier_first_tick does.
void netplay_barrier_admit(int32_t route_pad) {
    drop_quit_events();
    const uint64_t timing_began = timing_wait_begins();
    const uint64_t start = psx_host_mono_ms();
    // Paused for the wait, since waiting for a peer is not a freeze. Every way out of the loop is
    // a break, so the call after it lifts the pause again.
    freeze_heartbeat_set_paused(1);
    // Progress starts at 0, meaning no running pass yet. The first one sets it to the current
    // time, so time spent linking does not count towards the admit stall.
    NetplayBarrierClock clock{start, start, 0, false, false, admit_stall_ms()};
    uint64_t next_report = start + kReportEveryMs;
    uint32_t seen_tick = 0;
    for (bool first = true;; first = false) {
        clock.now = psx_host_mono_ms();
        clock.running = psx_netplay_is_running() != 0;
        WaitView view{};
        uint32_t liveness_ms = 0;
        if (clock.running) {
            view = wait_view();
            if (!clock.progress || view.sim != seen_tick) clock.progress = clock.now;
            seen_tick = view.sim;
            psx_netplay_pump();
            if (first) psx_netplay_touch_peer_liveness();
            clock.state_barrier = psx_netplay_in_load_barrier() != 0;
            // A state barrier passes 0 instead of the running timeout, as linking does; the 90
            // second limit covers both.
            liveness_ms = clock.state_barrier ? 0 : static_cast<uint32_t>(psx_netplay_running_liveness_timeout_ms());
        } else {
            view = wait_view();
            psx_netplay_pump();
            if (first) psx_netplay_touch_peer_liveness();
            clock.state_barrier = psx_netplay_in_load_barrier() != 0;
        }
        if (const char* reason = pass_end(clock, liveness_ms, view)) {
            netplay_soft_exit(reason);
            break;
        }
        if (clock.now >= next_report) {
            next_report = clock.now + kReportEveryMs;
            report_wait(view, clock.now - (clock.running ? clock.progress : start), clock.running);
        }
        psx_lobby_pump();
        uint32_t desync_tick = 0, local = 0, remote = 0;
        // While the inputs disagree nothing is sampled or admitted. The passes keep pumping and
        // checking pass_end, so a time limit can still end the match. The line is printed once
        // until an admission clears the flag.
        if (psx_netplay_input_desync(&desync_tick, &local, &remote)) {
            if (!s_desync_noted) {
                s_desync_noted = true;
                std::printf("quelvaron: netplay INPUT desync tick=%u local=%08x remote=%08x — stalled\n",
                            desync_tick, local, remote);
                std::fflush(stdout);
            }
            psx_host_sleep_ms(16);
            continue;
        }
        // A holding tip takes a fresh sample on each pass, even if the session asks for none,
        // unless the bisect switch turns that off.
        const bool tip_refresh = !psx_start_bisect_no_tiphold_capture() && psx_netplay_rb_tip_holding();
        if (psx_netplay_needs_local_sample() || tip_refresh) {
            const PsxNetPad pad = netplay_sample_local_pad(psx_netplay_sim_tick(), route_pad);
            psx_netplay_stage_local(&pad);
        } else {
            trace_spin();
        }
        // Polled after staging, so the pad just staged can count on this same pass. Admission
        // skips the events and presents below.
        if (psx_netplay_poll_admit()) {
            s_desync_noted = false;
            break;
        }
        // The heartbeat runs during this one call, so the pause does not hide a freeze inside it.
        freeze_heartbeat_set_paused(0);
        psx_netplay_rb_flush_resume();
        freeze_heartbeat_set_paused(1);
        if (!barrier_events() || psx_return_to_lobby_requested()) break;
        if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy()) netplay_hold_last_present_tick();
        present_linking(clock.running);
        psx_netplay_wait_recv(1);
        starvation_watchdog_heartbeat();
    }
    freeze_heartbeat_set_paused(0);
    timing_wait_ends(timing_began);
}

void netplay_barrier_first_tick(void) {
    drop_quit_events();
    std::printf("quelvaron: netplay waiting for peer START + tick-0 admit…\n");
    std::fflush(stdout);
    netplay_barrier_admit(-1);
    // The changes below are for a match that is still on; a wait that ended it leaves the settings
    // untouched.
    if (psx_return_to_lobby_requested() || !psx_netplay_active()) return;
    g_netplay_vsync_forced_off = 1;
    apply_present_cadence();
    g_idle_skip_enabled = 0;
    std::printf("quelvaron: netplay — idle_skip forced off\n");
    g_auto_skip_fmv = 0;
    std::printf("quelvaron: netplay lockstep armed (sim_tick=%u, vsync off)\n", psx_netplay_sim_tick());
    std::fflush(stdout);
}

}  // extern "C"

/*
 * Runs the host's work for one guest VBlank: it counts the frame, runs telemetry and overlay work,
 * handles events and menus, feeds the controllers, waits for the wall clock and presents.
 * sdl_vblank_present wraps this body and adds what follows a frame whether or not it was shown; in
 * netplay it then waits for the peers and does its own pacing. A step that returns false ends the
 * body before the picture, and the outcome record tells the wrapper whether the frame was held,
 * whether netplay ran and which input word applies. Hotkeys remember their last state in file
 * statics, so a held button acts once.
 */
#include "host/frame/vblank_routine.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/server/debug_frame_history.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/host_time.h"
#include "host/frame/on_screen_display.h"
#include "host/diagnostics/runtime_perf.h"
#include "host/frame/present_cadence.h"
#include "host/frame/present_step.h"
#include "host/frame/renderer_calls.h"
#include "host/host_neighbours.h"
#include "host/session/debug_server_host.h"
#include "host/input/event_drain.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/input/mouse/local_mouse.h"
#include "host/input/pad_sampling.h"
#include "host/input/pad_shortcuts.h"
#include "host/menu/disc_menu.h"
#include "host/session/netplay_admission.h"
#include "host/session/netplay_barrier.h"
#include "host/session/session_end.h"
#include "host/session/video_setup.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/host_look.h"
#include "mods/runtime/mod_controller_source.h"
#include "platform/plat_env.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_backend.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/frame/latency_ring.h"

extern "C" {
uint64_t s_frame_count = 0;
// One bit for each SDL gamepad button. Latched ones stay with the hotkeys until the button is let
// go.
uint32_t g_p1_claim_latched = 0, g_p1_claimed_buttons = 0;
// Bit i lets pad hotkey i claim its button: 0 rewind, 1 save-state menu, 2 fast-forward, 3 its
// toggle.
uint32_t g_direct_shortcut_allowed = 0;
}

namespace {

// A pad hotkey word is this base plus a mask of gamepad buttons.
constexpr uint32_t kPadHotkeyBase = 1000;
constexpr int kGamepadButtons = 26;
constexpr int kButtonBack = 4, kButtonLeftStick = 7;
constexpr int32_t kDiscNoticeMs = 5000;
constexpr uint64_t kRecoveryRetryMs = 500;
constexpr int32_t kFmvDivDefault = 2;
// Pad bits are active low, so all ones means nothing is pressed.
constexpr uint32_t kReleasedPad = 0xFFFF;
constexpr int kMaxFrameHooks = 64;
// While re-simulating: no catch-up frame within 24 confirmed ticks of the
// tip, and at most one every 150 ms.
constexpr uint32_t kCatchupHoldRemaining = 24;
constexpr uint64_t kCatchupPresentGapMs = 150;
constexpr int32_t kSpanAutocapture = 1, kSpanProviderPoll = 2;

ModFrameHook s_hooks[kMaxFrameHooks];
int s_hook_count = 0;
bool s_chord_was = false;
bool s_ff_toggle_was = false, s_ff_primary_was = false;
bool s_save_hotkey_was = false, s_rewind_hotkey_was = false;
uint64_t s_last_retry_ms = 0;
// -1 until the environment is read; below 2 no movie frame is held back.
int32_t s_fmv_present_div = -1;
int32_t s_netplay_depth24_present_skip = 0;
bool s_render_thread_tried = false;
uint64_t s_catchup_present_ms = 0;  // the last live present while re-simulating
uint32_t s_catchup_logged_sim = 0;

bool window_focused() {
    SDL_Window* w = host_frontend_window();
    // Without a window there is no focus to lose, so the answer is true.
    return !w || (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

SDL_Gamepad* p1_gamepad() {
    // Null also when player 1 is set to a gamepad but none is open; callers must test it.
    return g_players[0].kind == 2 ? g_players[0].gamepad : nullptr;
}

uint32_t p1_held_buttons() {
    SDL_Gamepad* pad = p1_gamepad();
    if (!pad) return 0;
    uint32_t held = 0;
    for (int b = 0; b < kGamepadButtons; ++b) {
        if (SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b))) held |= 1u << b;
    }
    return held;
}

// Pad hotkeys: 0 rewind, 1 save-state menu, 2 fast-forward, 3 its toggle.
bool pad_hotkey_down(int32_t hotkey, uint32_t code) {
    return p1_gamepad() && code != 0 && hotkey_shortcut_down(hotkey, static_cast<int32_t>(code)) != 0;
}

// Host key 1 while the window has focus, else the pad fast-forward hotkey.
bool primary_fast_forward_down() {
    if (host_frontend_window() && window_focused()) {
        bool keys[SDL_SCANCODE_COUNT] = {};
        int n = 0;
        const bool* state = SDL_GetKeyboardState(&n);
        psx_keybinds_host_keys(state, keys);
        if (host_keymap_down(1, keys, SDL_GetModState())) return true;
    }
    // Reached with focus too when the key is up, so keyboard and pad work side by side.
    return pad_hotkey_down(2, g_hotkey_pad_fast_forward);
}

void fast_forward_toggle_poll() {
    const bool primary = primary_fast_forward_down();
    const bool toggle = pad_hotkey_down(3, g_hotkey_pad_fast_forward_toggle);
    // A primary press is ignored while the toggle hotkey is down. Were both on one button, a
    // single press would otherwise flip twice and change nothing.
    if (g_fast_forward_toggle_mode && primary && !s_ff_primary_was && !toggle) fast_forward_toggle_flip();
    if (toggle && !s_ff_toggle_was) fast_forward_toggle_flip();
    // Stored on every poll, whatever the mode, so that switching to toggle mode with the button
    // held does not count as a new press.
    s_ff_primary_was = primary;
    s_ff_toggle_was = toggle;
}

void claim_hotkeys() {
    const uint32_t words[4] = {g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
                               g_hotkey_pad_fast_forward_toggle};
    uint32_t claimed = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(g_direct_shortcut_allowed & (1u << i))) continue;
        // While rewind cannot open, its button is not claimed and stays with the game.
        if (i == 0 && (!g_rewind_enabled || psx_rewind_title_blocked())) continue;
        // Combinations of several buttons answer -1 and claim nothing.
        const int32_t b = pad_hotkey_button(words[i]);
        if (b >= 0) claimed |= 1u << b;
    }
    hotkey_claims_update(p1_held_buttons(), claimed);
}

void modal_loops(bool with_runtime_menu) {
    // The late input pass gives false here, which leaves the runtime menu to the first pass of the
    // frame.
    const bool menu = with_runtime_menu && psx_runtime_menu_is_open();
    const bool modal = menu || savestate_menu_open || psx_rewind_is_open() || psx_host_pause_depth() > 0;
    // Menus and pauses present their own pictures: frame blending must not
    // blend them with the game's, nor pace them.
    const bool suspend = modal && g_gl_active && g_frame_interpolation;
    if (suspend) gl_renderer_set_interpolation_suspended(1);
    if (menu) runtime_menu_host_loop();
    // This test and the two below are made afresh after the loop before them, so a panel opened
    // from within one loop is served in the same frame.
    if (savestate_menu_open) savestate_menu_host_pause_loop();
    if (psx_rewind_is_open()) rewind_host_pause_loop();
    if (psx_host_pause_depth() > 0) host_pause_loop();
    // Uses the value taken before the loops, so that each suspend is matched by a resume even if
    // the settings changed meanwhile.
    if (suspend) gl_renderer_set_interpolation_suspended(0);
}

// Step 19: false when the session is ending.
bool pump_and_menus(int32_t override_word) {
    psx_local_mouse_begin(host_frontend_window(), local_mouse_live(override_word));
    if (!drain_host_events()) return false;
    host_pause_service();
    const uint32_t held = p1_held_buttons();
    // Polled every time, also when nothing can open, because the call also records the chord's
    // state for edge detection.
    if (runtime_menu_chord((held >> kButtonBack) & 1, (held >> kButtonLeftStick) & 1, window_focused())) {
        psx_runtime_menu_open();
    }
    recover_disconnected_controllers(psx_host_mono_ms());
    const bool save = pad_hotkey_down(1, g_hotkey_pad_save_state_menu);
    if (save && !s_save_hotkey_was && !psx_rewind_is_open()) savestate_menu_toggle(0);
    s_save_hotkey_was = save;
    const bool rewind = pad_hotkey_down(0, g_hotkey_pad_rewind);
    if (rewind && !s_rewind_hotkey_was && !psx_rewind_is_open()) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    }
    s_rewind_hotkey_was = rewind;
    fast_forward_toggle_poll();
    mouse_capture_sync();
    psx_rewind_note_frame();
    psx_rewind_present_tick(SDL_GetTicks());
    // After all the polls above, so that a panel they opened runs in this frame and before the
    // controllers are sampled.
    modal_loops(true);
    return true;
}

void release_port2_override() {
    if (replay_session_owns_p1() || !apply_input_override_port2) return;
    // Writes the released state once and then drops the flag. A replay that owns the pads is left
    // alone.
    sio_set_pad_state_slot(1, kReleasedPad);
    apply_input_override_port2 = 0;
}

void controller_input(int32_t* override_word) {
    if (psx_netplay_active()) {
        // In netplay the pads are settled by this call, and none of the local sources below is
        // read.
        psx_netplay_finish_frame();
        return;
    }
    const bool many = g_offline_pad_count > 2;
    // Three or more local pads need a multitap, switched on once the game has started. Ports on it
    // are then made digital with centred sticks (128), unless multitap analog is on.
    if (many && fntrace_is_game_started() && !sio_get_multitap()) {
        sio_set_multitap(1);
        for (int port = 0; port < 2; ++port) {
            if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) {
                sio_set_pad_config_capable(port, 0);
                sio_set_pad_analog(port, 0, 128, 128, 128, 128);
            }
        }
    }
    mod_controller_source_begin_frame();
    // Gets the word by pointer, so it may change what the sampling below uses.
    if (!psx_selfcheck_input_locked()) replay_frame_boundary(override_word);
    if (!psx_selfcheck_replay_input() && !input_route_observer_terminal_frame()) {
        // Without a window the first source that applies wins: the replay, an override word of 0
        // or more, the self-check's word, and last a released pad on both ports.
        if (!host_frontend_headless()) {
            sample_pad_into_sio(*override_word);
        } else if (replay_session_owns_p1()) {
            apply_replay_p1_to_sio();
        } else if (*override_word >= 0) {
            apply_input_override_to_sio(*override_word);
        } else if (int32_t mash = 0; psx_selfcheck_mash_override(&mash)) {
            apply_input_override_to_sio(mash);
        } else {
            sio_set_pad_state_slot(0, kReleasedPad);
            sio_set_pad_state_slot(1, kReleasedPad);
        }
    }
    release_port2_override();
    env_pad_hold_apply();
    psx_selfcheck_finish_frame(many && !sio_get_multitap());
}

bool fmv_divider_holds() {
    if (!(psx_netplay_active() && gpu_display_is_depth24() && mdec_recently_active(8))) {
        // Cleared outside a netplay movie, so that the first frame of the next one is shown.
        s_netplay_depth24_present_skip = 0;
        return false;
    }
    if (s_fmv_present_div == -1) {
        s_fmv_present_div = netplay_fmv_present_div_parse(plat_env_cached("PSX_NET_FMV_PRESENT_DIV"));
    }
    if (s_fmv_present_div < 2) return false;
    if (s_netplay_depth24_present_skip > 0) {
        --s_netplay_depth24_present_skip;
        return true;
    }
    // With a divider of 3 this sets 2: one frame shown, two held, then shown again. With 2, every
    // other frame is shown.
    s_netplay_depth24_present_skip = s_fmv_present_div - 1;
    return false;
}

// Step 39: false when the session is ending.
bool wall_pace_and_late_input(bool ff_held, int32_t override_word) {
    // Netplay is paced at the end of sdl_vblank_present, after the peers were waited for; waiting
    // here as well would pay for the frame twice.
    if (psx_netplay_active() || psx_selfcheck_resim_active()) return true;
    // Held fast-forward skips the wait, but the input below is still sampled.
    if (!ff_held && present_should_wall_pace()) {
        const uint64_t waited = frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
        g_frame_report_wait_ticks += waited;
        dynres_note_pacer_wait(waited);
        runtime_perf_note_pacer_wait(waited);
    }
    latency_ring_mark(1);
    // Low-latency input samples the pads a second time after the wait, so that the game gets the
    // state from the end of the frame period, not from its start.
    if (!g_low_latency_input || psx_selfcheck_input_locked()) return true;
    SDL_UpdateGamepads();
    if (psx_local_mouse_installed()) {
        // Mouse motion arrives as events, so the queue has to be drained in full here; without a
        // mouse, pumping is enough.
        psx_local_mouse_begin(host_frontend_window(), local_mouse_live(override_word));
        if (!drain_host_events()) return false;
        host_pause_service();
        modal_loops(false);
        psx_local_mouse_begin(host_frontend_window(), local_mouse_live(override_word));
    } else {
        SDL_PumpEvents();
    }
    sample_pad_into_sio(override_word);
    // The new sample has written the pad state again, so the steps that follow sampling in
    // controller_input are repeated.
    release_port2_override();
    env_pad_hold_apply();
    latency_ring_restamp_input();
    return true;
}

// Steps 16 to 43 after the diagnostics: false when nothing is presented.
bool sim_tick_valid(uint32_t sim) {
    // Neither value is taken as a tick. The second would also turn into -1 in the signed
    // comparisons with the watermark.
    return sim != 0 && sim != 0xFFFFFFFFu;
}

// Input, audio and mod hooks come before the first reason to skip the picture, so a frame that is
// not shown still advances them. Only the headless and fast-forward or skip exits mark the frame
// as held, which spares it the netplay pacing later.
bool body_after_ticks(VblankOutcome* o, bool* ff_held) {
    int32_t slot = 0;
    const int request = mod_runtime_disc_request(&slot);
    if (psx_disc_tray_auto_poll(request, slot) > 0) {
        host_osd_push("Disc unavailable. Open game menu to choose another.", kDiscNoticeMs);
    }
    const bool headless = host_frontend_headless() != 0;
    if (headless && psx_runtime_menu_is_open()) runtime_menu_host_loop();
    claim_hotkeys();
    if (!headless) {
        if (!pump_and_menus(o->override_word)) return false;
    } else {
        if (!drain_stop_request()) return false;
        if (psx_host_pause_depth() > 0) host_pause_loop();
        // No panel opens without a window, but the history still fills.
        psx_rewind_note_frame();
    }
    o->netplay = psx_netplay_active() ? 1 : 0;
    controller_input(&o->override_word);
    // Read once. With the trace on, rumble is updated without a window too.
    static const bool rumble_trace = plat_env_cached("PSX_RUMBLE_TRACE") != nullptr;
    if (!headless || rumble_trace) update_controller_rumble();
    latency_ring_frame_begin();
    // A re-simulated tick has already run once, so the disc boost here and the audio step below
    // are not run for it again.
    if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();
    const bool turbo = host_load_accel_turbo() != 0;
    const bool movie_skip = host_movie_skip_active() != 0;
    *ff_held = g_manual_turbo_latched || (!g_fast_forward_toggle_mode && primary_fast_forward_down());
    if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) sdl_audio_update_frame(movie_skip);
    s_presentation_fast_forward = turbo || movie_skip;
    for (int i = 0; i < s_hook_count; ++i) s_hooks[i]();
    if (g_ws_adaptive_view && host_frontend_window()) {
        int w = 0, h = 0;
        SDL_GetWindowSize(host_frontend_window(), &w, &h);
        adaptive_display_aspect_step(w, h);
    }
    widescreen_engagement_step();
    if (headless) {
        o->held = 1;
        return false;
    }
    if (host_frontend_window()) refresh_host_display_cadence(0, 0);
    if (fast_forward_vblank(*ff_held) || host_load_accel_skip_present() || host_movie_skip_present()) {
        o->held = 1;
        return false;
    }
    if (fmv_divider_holds()) return false;
    if (!wall_pace_and_late_input(*ff_held, o->override_word)) return false;
    if (gpu_depth24_present_hold_tick()) return false;
    // Ticks replayed after a rollback are mostly kept off the screen; the call decides which are
    // shown.
    if (psx_netplay_is_resimulating() && !netplay_replay_catchup_should_live_present()) return false;
    const uint32_t sim = psx_netplay_sim_tick();
    // The highest tick shown so far, which only moves forward. With 100 shown, replaying 95 to 100
    // brings nothing new, while 101 does.
    if (sim_tick_valid(sim) && static_cast<int32_t>(sim) > s_netplay_present_sim_watermark)
        s_netplay_present_sim_watermark = static_cast<int32_t>(sim);
    host_present_frame();
    return true;
}

// The render thread, when asked for: started once per session (with the
// present thread when that is asked for too), then every later VBlank
// closes the frame on its ring.
void render_thread_steps() {
    if (!g_render_thread) return;
    if (s_render_thread_tried) {
        if (gl_renderer_frame_generation()) {
            // A period of 16.67 ms gives about 60 frames a second; an unknown period gives 0.
            const double guest = g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
            // Sync mode 2 takes the host's highest refresh rate when it is known, the other modes
            // the current one.
            const double refresh =
                g_video_vsync == 2 && g_host_refresh_max_hz > 0 ? g_host_refresh_max_hz : g_host_refresh_hz;
            gl_renderer_frame_gen_configure(refresh, guest);
        }
        gl_renderer_render_thread_frame_boundary();
        return;
    }
    // Set before the attempt, so a start that fails is reported once and not tried again at every
    // VBlank.
    s_render_thread_tried = true;
    // Handed over before the start, so that the render thread starts with this choice in place.
    gl_renderer_set_present_thread(g_present_thread, g_present_thread_slots);
    if (g_gl_active && gr_backend() == 1 && gl_renderer_render_thread_start(g_render_thread_frames)) {
        apply_present_cadence();
        log_present_cadence();
        std::printf("quelvaron: render thread on (OpenGL, %d frame(s) in flight)\n", g_render_thread_frames);
        if (g_frame_generation) {
            gl_renderer_set_frame_generation_method(g_frame_generation_method);
            gl_renderer_set_frame_generation(1);
            std::printf("quelvaron: Smooth motion (frame generation) on (render thread, from surplus only)\n");
        }
    } else {
        std::printf(
            "quelvaron: render thread requested but not started (needs the OpenGL backend without netplay, "
            "frame interpolation or a 24-bit display)\n");
        if (g_frame_generation)
            std::printf("quelvaron: Smooth motion (frame generation) needs the render thread; off\n");
    }
    std::fflush(stdout);
}

}  // namespace

// The capture driver first: it may hand a capture to the compiler, whose
// poll then starts the run or commits a shard it published. With the
// performance diagnostics on, each adds its time to the record.
void overlay_frame_work(void) {
    // Read once, so that switching the diagnostics in between cannot add a time measured from 0.
    const bool timed = g_runtime_perf.enabled;
    uint64_t start = timed ? host_time_now() : 0;
    uint64_t span = host_span_begin();
    overlay_autocapture_tick();
    host_span_end(kSpanAutocapture, span, 0);
    if (timed) {
        const uint64_t now = host_time_now();
        g_runtime_perf.autocapture_ticks += now - start;
        // The same reading ends one measurement and starts the next, so no time falls between the
        // two counters.
        start = now;
    }
    const CodeProviderOps* provider = code_provider_active();
    if (!provider->autocompile_poll_main) return;
    span = host_span_begin();
    provider->autocompile_poll_main();
    host_span_end(kSpanProviderPoll, span, 0);
    if (timed) g_runtime_perf.provider_poll_ticks += host_time_now() - start;
}

int32_t pad_hotkey_button(uint32_t word) {
    if (word <= kPadHotkeyBase) return -1;
    // What remains is a mask, and only a single bit names a button. Word 1016 leaves 16, bit 4, so
    // button 4; 1003 leaves two bits and gives -1, as does a bit past the last button.
    const uint32_t bit = word - kPadHotkeyBase;
    if (bit & (bit - 1)) return -1;
    for (int32_t b = 0; b < 32; ++b) {
        if (bit == (1u << b)) return b < kGamepadButtons ? b : -1;
    }
    return -1;
}

uint32_t hotkey_claims_update(uint32_t held, uint32_t claimed) {
    // A claim outlives its cause until the button is released, so the game does not see the tail
    // of a hotkey press. Held 0x10 and claimed 0x10 latch 0x10; with the claim gone but the button
    // down it stays 0x10; once released it is 0.
    g_p1_claim_latched = (g_p1_claim_latched | claimed) & held;
    g_p1_claimed_buttons = g_p1_claim_latched | claimed;
    return g_p1_claimed_buttons;
}

int32_t netplay_fmv_present_div_parse(const char* text) {
    if (!text || !*text) return kFmvDivDefault;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 8: "3" gives 3, while "9" and "2x" give the
    // default 2. A value of 1 turns the divider off.
    return (*end == '\0' && v >= 1 && v <= 8) ? static_cast<int32_t>(v) : kFmvDivDefault;
}

bool runtime_menu_chord(bool back, bool left_stick, bool focus) {
    const bool chord = back && left_stick;
    const bool rising = chord && !s_chord_was;
    // Recorded before focus and open panels are considered, so a chord held through them does not
    // open the menu when they clear.
    s_chord_was = chord;
    return rising && focus && !savestate_menu_open && !psx_rewind_is_open();
}

uint32_t host_p1_held_buttons(void) {
    return p1_held_buttons();
}

void recover_disconnected_controllers(uint64_t now_ms) {
    for (int slot = 0; slot < 2; ++slot) {
        PlayerInput& p = g_players[slot];
        if (p.kind != 2) continue;
        bool recover = false;
        // A pad that was unplugged is handled at once. A slot without a pad is tried again every
        // 500 ms at most, and both slots share that timer.
        if (p.gamepad && !SDL_GamepadConnected(p.gamepad)) {
            std::printf("quelvaron input: detached controller slot=%d instance=%d; recovering\n", slot + 1,
                        p.instance);
            recover = true;
        } else if (!p.gamepad && now_ms - s_last_retry_ms >= kRecoveryRetryMs) {
            recover = true;
        }
        if (!recover) continue;
        s_last_retry_ms = now_ms;
        refresh_player_devices();
        // The refresh covers all players, so a second slot is not looked at with what may be
        // outdated data.
        return;
    }
}

bool netplay_replay_catchup_should_live_present(void) {
    const uint32_t sim = psx_netplay_sim_tick();
    const bool media = psx_netplay_rb_fmv_media_active() != 0;
    // A tick past the watermark has not been seen yet and is shown, except during a movie, when
    // the last picture is held instead.
    if (sim_tick_valid(sim) && static_cast<int32_t>(sim) > s_netplay_present_sim_watermark && !media) return true;
    if (media) {
        netplay_hold_last_present_tick();
        return false;
    }
    // Ticks already shown are re-simulated unseen, except a catch-up frame
    // now and then on a long way to the tip.
    const uint32_t remaining = psx_netplay_rb_confirmed_remaining();
    const uint64_t now = psx_host_mono_ms();
    // With 100 ticks to go and the last catch-up frame 100 ms ago nothing is shown; at 150 ms one
    // is. The first such frame does not wait, as a stored time of 0 means none yet.
    if (remaining <= kCatchupHoldRemaining ||
        (s_catchup_present_ms && now - s_catchup_present_ms < kCatchupPresentGapMs))
        return false;
    // A clock reading of 0 is stored as 1, since 0 stands for no frame.
    s_catchup_present_ms = now ? now : 1;
    // One log line a tick at most.
    if (sim != s_catchup_logged_sim) {
        s_catchup_logged_sim = sim;
        std::fprintf(stderr, "quelvaron: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", remaining, sim,
                     psx_netplay_rb_episode_target());
        std::fflush(stderr);
    }
    return true;
}

void vblank_routine_reset_for_tests(void) {
    s_frame_count = 0;
    g_p1_claim_latched = g_p1_claimed_buttons = 0;
    s_hook_count = 0;
    s_chord_was = s_ff_toggle_was = s_ff_primary_was = false;
    s_save_hotkey_was = s_rewind_hotkey_was = false;
    s_last_retry_ms = 0;
    s_fmv_present_div = -1;
    s_netplay_depth24_present_skip = 0;
    s_render_thread_tried = false;
    s_catchup_present_ms = 0;
    s_catchup_logged_sim = 0;
}

extern "C" {

void mod_register_frame_hook(ModFrameHook hook) {
    // Null hooks and those past the 64th are dropped silently. Hooks run in the order they were
    // registered, and one registered twice runs twice.
    if (hook && s_hook_count < kMaxFrameHooks) s_hooks[s_hook_count++] = hook;
}

VblankOutcome sdl_vblank_present_body(VblankOutcome* o) {
    *o = VblankOutcome{0, 0, -1};
    psx_scheduler_top_level_resume_clear();
    // A recording debug server advances the counter with its record; never both.
    const uint64_t frame_before = s_frame_count;
    debug_server_record_frame();
    if (s_frame_count == frame_before) ++s_frame_count;
    const int32_t boundary = input_route_session_boundary();
    // A value of 0 or more ends the process with that exit code; a negative one lets the frame go
    // on.
    if (boundary >= 0) {
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("input_route_markers_complete");
        shutdown_runtime();
        std::exit(boundary);
    }
    o->override_word = input_route_session_release_override();
    // The route's word comes first and the debug server's is asked for only without one. A
    // negative word means no override.
    if (o->override_word < 0) o->override_word = host_debug_pad_word();
    host_frame_stamp(static_cast<uint32_t>(s_frame_count), static_cast<uint32_t>(g_dirty_ram_insns_run), 0);
    psx_local_mouse_begin(host_frontend_window(), local_mouse_live(o->override_word));
    openxr_ready_report_tick(s_frame_count);
    frame_report_tick(s_frame_count);
    exit_after_tick();
    runtime_perf_bench_tick(s_frame_count);
    runtime_perf_diag_tick();
    if (!psx_netplay_in_load_barrier()) fps_telemetry_tick(s_frame_count);
    stack_profile_tick(s_frame_count);
    overlay_frame_work();
    bool ff_held = false;
    const bool presented = body_after_ticks(o, &ff_held);
    // This and the probe below run for unseen frames too, so each VBlank closes its record.
    runtime_perf_note_frame_end();
    post_load_probe_on_vblank(s_presentation_fast_forward, presented ? 1 : 0);
    return *o;
}

void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    VblankOutcome o{};
    sdl_vblank_present_body(&o);
    render_thread_steps();
    psx_selfcheck_flush_load();
    dynres_tick();
    // The rest is for netplay, by the state recorded during the body, not the present one.
    if (o.netplay == 0) return;
    // The next tick waits for the peers; a loaded state may resume the guest
    // from here without returning.
    if (!psx_return_to_lobby_requested()) netplay_barrier_admit(o.override_word);
    psx_netplay_rb_flush_resume();
    // Frames held back, a pending return to the lobby and re-simulated ticks are not paced, so
    // they pass as fast as they can.
    if (o.held || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
        psx_netplay_rb_tip_holding()) {
        return;
    }
    // Spends one frame of the catch-up budget in place of a wait, so that a machine behind its
    // peers draws level. 24-bit pictures are paced all the same.
    if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    // The wait that wall_pace_and_late_input leaves out in netplay. It follows the peers'
    // admission, so time spent there counts towards the frame.
    if (g_frame_period_ms > 0.0) runtime_perf_note_pacer_wait(frame_pacer_wait(&s_frame_pacer, g_frame_period_ms));
    latency_ring_mark(1);
}

}  // extern "C"

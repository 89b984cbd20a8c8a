// What the per-frame host work calls in other subsystems. Host input, the
// OpenGL renderer and frame pipeline, load acceleration, rumble and the
// diagnostics rings are built and define theirs; for those that are not
// (input routes and replays, netplay, the in-game and runtime menus, the
// self-check) frame_defaults.cpp holds a weak stand-in
// that does the least that is right, which the owner replaces when it lands.
#pragma once

#include <cstdint>

#include "runtime/gpu/video_telemetry.h"
#include "runtime/frame/vr_bridge.h"

struct SDL_Window;
struct SDL_Renderer;

// The render thread's running totals since the process started.
struct HostRenderThreadStats {
    uint64_t wait_ns;     // the main thread blocked on the frames-ahead limit or a full ring
    uint64_t acquire_ns;  // the main thread waiting to take the context back
    uint64_t busy_ns;     // the render thread executing commands
    int32_t running;
};
struct HostNetplayTiming {
    uint64_t frames, guest_ticks, admit_ticks;
    double replay_share;
};
// The CD-ROM controller's state the post-load probe prints: a command
// pending, its byte, cycles until it is due (at most 2^31 - 1, 0 when none),
// reading and the read delay.
struct HostProbeCdrom {
    int32_t pending;
    uint32_t command;
    int32_t due_cycles;
    int32_t reading;
    int32_t read_delay;
};
// The in-game menu host's state as the debug server sees it, read under the
// menu host's lock: the registered provider (its name, or the built-in
// menu's, empty when none), whether it is attached and open, the pause it
// holds, the netplay flag and its copy of the video settings.
struct PsxMenuHostSnapshot {
    char provider[64];
    int32_t attached, default_selection, open, paused, netplay;
    int32_t internal_resolution, fullscreen, render_thread, frame_generation;
};
extern "C" {

// ---- Diagnostics host span ring (spans under 50 us are not recorded) ----
uint64_t host_span_begin(void);
int host_span_end(int32_t kind, uint64_t start, int32_t argument);

// ---- Front-end state this host keeps (host/session/video_setup.cpp) ----
SDL_Window* host_frontend_window(void);
SDL_Renderer* host_frontend_renderer(void);
int host_frontend_headless(void);

// ---- Input routes and replays ----
// 0 or more: the route ended and the process exits with that code.
int32_t input_route_session_boundary(void);
int32_t input_route_session_release_override(void);
int input_route_observer_terminal_frame(void);
int replay_frame_boundary(int32_t* override_word);
int replay_session_owns_p1(void);
void apply_replay_p1_to_sio(void);
void apply_input_override_to_sio(int32_t override_word);
// Set when an override drove port 2 this frame; cleared by the caller.
extern int32_t apply_input_override_port2;

// ---- Host input, menus, pause, rewind and save states ----
// False when the session is ending.
bool drain_host_events(void);
void sample_pad_into_sio(int32_t override_word);
void env_pad_hold_apply(void);
void refresh_player_devices(void);
void psx_local_mouse_begin(SDL_Window* window, int live);
void psx_local_mouse_reset(void);
int psx_local_mouse_installed(void);
void mouse_capture_sync(void);
void host_pause_service(void);
int psx_host_pause_depth(void);
void host_pause_loop(void);
void runtime_menu_host_loop(void);
extern int32_t savestate_menu_open;
void savestate_menu_toggle(int mode);
void savestate_menu_host_pause_loop(void);
int psx_rewind_is_open(void);
int psx_rewind_title_blocked(void);
int psx_rewind_toggle(void);
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint64_t ticks_ms);
void rewind_host_pause_loop(void);
extern int32_t g_rewind_enabled;

// ---- Netplay ----
int psx_netplay_active(void);
// After a rollback snapshot load: the local pad merged into the restored port.
int psx_netplay_on_rb_snap_loaded(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_in_load_barrier(void);
void psx_netplay_finish_frame(void);
// Catch-up frames the session grants; one is taken per frame run at once.
int psx_netplay_catchup_budget(void);
int psx_netplay_catchup_consume_frame(void);
// The rollback driver resumes a loaded state (may not return) and holds the tip.
void psx_netplay_rb_flush_resume(void);
int psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_sim_tick(void);
uint32_t psx_netplay_rb_confirmed_remaining(void);
uint32_t psx_netplay_rb_episode_target(void);
int psx_netplay_rb_fmv_media_active(void);
void netplay_note_present(void);
// The netplay glue's timing counters since the last call; false when none.
bool host_netplay_timing_take(HostNetplayTiming* out);

// ---- Load acceleration, movie skipping, rumble, audio and mods ----
int host_load_accel_turbo(void);
int host_movie_skip_active(void);
int host_load_accel_skip_present(void);
int host_movie_skip_present(void);
void update_controller_rumble(void);
void sdl_audio_update_frame(int movie_skip);
int mod_runtime_disc_request(int32_t* slot);

// ---- Frame pipeline, OpenGL renderer and diagnostics rings ----
// Returns the published mark of the stamp (0 when its slot was busy).
uint64_t host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b);
void host_render_thread_stats(HostRenderThreadStats* out);
void post_load_probe_on_vblank(int turbo, int presented);
void openxr_ready_report_tick(uint64_t frame);
void host_probe_cdrom_state(HostProbeCdrom* out);
void psx_menu_host_snapshot(PsxMenuHostSnapshot* out);
int psx_host_ui_capture_active(void);
// The cycle advance's calls, cycles and largest single advance while the
// post-load probe runs (g_plp_cycle_diag set).
extern uint64_t g_plp_adv_calls, g_plp_adv_sum;
extern uint32_t g_plp_adv_max_chunk;
void psx_selfcheck_flush_load(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_mash_override(int32_t* word);
void psx_selfcheck_finish_frame(int multitap_off);
// The display rate frame interpolation presents at; 0 when it is off.
double host_interpolation_display_fps(void);

}  // extern "C"

// ---- Widescreen engagement and the netplay port the present step asks about ----
extern "C" {
// The host engages the widescreen engine at game entry (host/video/host_look.cpp).
extern int32_t g_ws_engaged;
int32_t psx_netplay_local_port(void);
int psx_netplay_local_view(int32_t max_width, int32_t max_height, int32_t* x, int32_t* y, int32_t* width,
                           int32_t* height);
}

// ---- Mod runtime the session's video set-up uses ----
extern "C" {
// Zero when the title's netplay profile refuses `renderer`.
int psx_mod_netplay_renderer_allowed(int32_t renderer);
}

// The VBlank routine's state and helpers (vblank_routine.cpp) that the
// frame's other steps read: the session's VBlank count, the pad hotkeys
// allowed this frame (a bit each), the runtime-menu chord edge, player 1's
// held gamepad buttons; and the present step's reset (present_step.cpp).
extern "C" {
extern uint64_t s_frame_count;
extern uint32_t g_direct_shortcut_allowed;
}
bool runtime_menu_chord(bool back, bool left_stick, bool focus);
uint32_t host_p1_held_buttons(void);
void host_present_step_reset(void);

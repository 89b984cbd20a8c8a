/*
 * Sits between the frame code and its neighbours, mostly through the GNU linker's --wrap option:
 * calls to X land in __wrap_X, which can note them, answer from the shared FakeFrame, or go on to
 * the linked function as __real_X. Functions without the prefix define the symbol outright. A test
 * resets the state, sets its answers, runs the frame code and then reads the counters and noted
 * calls.
 */
#include "fakes/host/fake_frame_neighbours.h"

#include <algorithm>

#include "host/frame/frame_neighbours.h"
#include "runtime/execution/scheduler.h"

#include <SDL3/SDL.h>

namespace {
FakeFrame s_fake;
void note(const char* call) {
    if (s_fake.record) s_fake.calls.emplace_back(call);
}
}  // namespace

FakeFrame& fake_frame() {
    return s_fake;
}
void fake_frame_reset() {
    s_fake = FakeFrame{};
}
int fake_frame_count(const std::string& call) {
    // Matches the whole text, so post_load_probe has to be asked for with its :presented or :held
    // ending.
    return static_cast<int>(std::count(s_fake.calls.begin(), s_fake.calls.end(), call));
}

extern "C" {
void __real_psx_crash_trace_set_exit_origin(const char* origin);
void __wrap_psx_crash_trace_set_exit_origin(const char* origin) {
    // A null origin keeps the last recorded one but is still passed on.
    if (origin) s_fake.exit_origin = origin;
    __real_psx_crash_trace_set_exit_origin(origin);
}
SDL_Window* __real_SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags);
SDL_Window* __wrap_SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags) {
    if (s_fake.fail_create_window) {
        // Sets a message so that code calling SDL_GetError after the null finds text.
        SDL_SetError("no window today");
        return nullptr;
    }
    return __real_SDL_CreateWindow(title, w, h, flags);
}
SDL_Renderer* __real_SDL_CreateRenderer(SDL_Window* window, const char* name);
SDL_Renderer* __wrap_SDL_CreateRenderer(SDL_Window* window, const char* name) {
    ++s_fake.create_renderer_calls;
    // Counts down: set to 2, the first two calls answer null and the third goes to SDL, with
    // create_renderer_calls at 3.
    if (s_fake.fail_create_renderer > 0) {
        --s_fake.fail_create_renderer;
        SDL_SetError("no renderer today");
        return nullptr;
    }
    return __real_SDL_CreateRenderer(window, name);
}
int __real_gl_renderer_init_context(SDL_Window* window);
int __wrap_gl_renderer_init_context(SDL_Window* window) {
    return s_fake.gl_context_fails ? 0 : __real_gl_renderer_init_context(window);
}
int __wrap_gpu_ws_present_native_43(void) {
    return s_fake.ws_native_43;
}
// The real route boundary is linked; the frame suite puts this recorder in front of it.
int32_t __wrap_input_route_session_boundary(void) {
    note("input_route_session_boundary");
    return s_fake.boundary;
}
int __wrap_mod_runtime_disc_request(int32_t* slot) {
    *slot = s_fake.disc_slot;
    return s_fake.disc_request;
}
// The real telemetry is linked; the frame suite counts the presents in front of it.
void __real_psx_video_telemetry_present(int result);
void __wrap_psx_video_telemetry_present(int result) {
    // Counted whatever the result, before the real call runs.
    ++s_fake.presents;
    __real_psx_video_telemetry_present(result);
}
void __wrap_refresh_player_devices(void) {
    ++s_fake.refreshes;
}
// The routine's own tests drain SDL's queue and end the session on a close.
bool __wrap_drain_host_events(void) {
    SDL_Event e;
    // Stops at the first close request, leaving later events in the queue; other events are taken
    // off and ignored.
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
            psx_request_return_to_lobby();
            return false;
        }
    }
    return true;
}
int __wrap_psx_mod_netplay_renderer_allowed(int32_t) {
    return s_fake.renderer_allowed;
}
int __wrap_ws_native_wide_active(void) {
    return s_fake.ws_native_wide;
}
int __wrap_ws_nw_extra(void) {
    return s_fake.ws_extra;
}
int __wrap_gpu_last_frame_vertical_split_screen(void) {
    return s_fake.split_screen;
}
int32_t psx_netplay_local_port(void) {
    return s_fake.netplay_local_port;
}
uint32_t psx_netplay_rb_confirmed_remaining(void) {
    return s_fake.netplay_confirmed_remaining;
}
uint32_t psx_netplay_rb_episode_target(void) {
    // Shares the field with the function above, so target and remaining are equal here.
    return s_fake.netplay_confirmed_remaining;
}
int psx_netplay_rb_fmv_media_active(void) {
    return s_fake.netplay_media_active;
}
uint64_t __wrap_latency_ring_frame_begin(void) {
    note("latency_ring_frame_begin");
    return 0;
}
void __wrap_sdl_audio_update_frame(int) {
    note("sdl_audio_update");
}
void __wrap_post_load_probe_on_vblank(int, int presented) {
    note(presented ? "post_load_probe:presented" : "post_load_probe:held");
}
}

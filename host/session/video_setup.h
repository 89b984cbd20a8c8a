// The session's picture: the renderer choice with the netplay rules, the
// video and enhancement options from the environment with the session's
// video summary, and the host front-end (headless variants, SDL start,
// input configuration, the game window, the renderer contexts and the SDL
// software presenter's surfaces).
#pragma once

#include <cstdint>

struct HostStartupOptions;

extern "C" {
extern int32_t g_present_thread_slots, g_render_thread_frames;
extern int32_t g_render_thread_pref, g_present_thread_pref, g_frame_generation_pref;
extern struct SDL_Window* s_headless_gl_window;
}

// Renderer choice before gpu_init: -1 to go on, or the exit code.
int host_session_renderer_choice(HostStartupOptions* options);
// Internal resolution, video and enhancement options and the summary, after
// gpu_init.
void host_session_video_options(HostStartupOptions* options);
// The front-end: -1 to go on, or the exit code (refusals included).
int host_session_front_end(HostStartupOptions* options);
// Destroys the SDL texture, renderer, window and hidden validation window
// and frees the staging buffer.
void host_frontend_release(void);

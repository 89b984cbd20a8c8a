// The host's SDL event queue, drained once per frame: window close,
// gamepad hot-plug, the pad's extra button and the keyboard hotkeys of
// config.ini (drain_host_events is declared with the frame's neighbours).
#pragma once

#include <cstdint>

extern "C" {

// The runtime hotkeys from config.ini beside the executable, else in the
// current folder, else the defaults.
void load_host_keymap(const char* argv0);

// One key press as the drain sees it.
bool host_key_dispatch(uint32_t keycode, int32_t scancode, uint32_t mods, bool repeat);

// Asks the main thread to end the program as a window close does (from any
// thread), with `origin` (a literal) as the exit origin of that quit: a quit
// posted to the window's event queue, or without a window a request the
// next frame takes (drain_stop_request). Returns 1 (the request is posted).
int32_t host_post_stop_request(const char* origin);
// Takes a stop request posted without an event queue as a window close:
// false when the session is ending (netplay leaves softly; otherwise the
// program exits).
bool drain_stop_request(void);
// The exit origin of a quit taken from the event queue: the one a posted stop
// request named, else "sdl_window_close".
const char* host_quit_origin(void);

// Neighbours this module asks (stand-ins in input_defaults.cpp until they exist).
int psx_local_mouse_event(const void* event);
int psx_host_input_sink_dispatch(const void* event);
int replay_session_toggle_record(void);

}  // extern "C"

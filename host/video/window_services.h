// The game window's host services: the initial size for the display aspect,
// the OpenGL context attributes, windowed / desktop-fullscreen / exclusive
// fullscreen with the windowed geometry kept for the way back, the display's
// pixel height and the debug server's window size. Main thread.
#pragma once

#include <cstdint>

struct SDL_Window;

struct PsxWindowFullscreen {
    int32_t mode;  // 0 windowed, 1 desktop fullscreen, 2 exclusive fullscreen
    int32_t x, y, w, h;
    bool maximized, bordered, resizable, cursor_shown;
};

extern "C" {
// Initial window size for aspect num:den within the primary display's
// usable bounds; w <= 0 asks for the default width.
void clamp_window_aspect(int32_t* w, int32_t* h, int32_t num, int32_t den);
void configure_core_gl_context_attributes(void);
// 0 on success, -1 with the mode unchanged.
int psx_window_fullscreen_set(SDL_Window* window, int32_t mode);
int32_t psx_sdl_display_pixel_height(SDL_Window* window);
// 1 when the window was resized (both sizes 64..16384), else 0.
int psx_debug_window_size(int32_t w, int32_t h);
}

// Right after the window is created: windowed, nothing saved yet.
void psx_window_fullscreen_init(void);
const PsxWindowFullscreen& psx_window_fullscreen_state(void);

/*
 * Switches the game window between windowed, borderless desktop and exclusive fullscreen, fits a
 * window size to an aspect, and measures displays. psx_window_fullscreen_set saves the windowed
 * geometry in s_fs when it leaves windowed mode, and the later switches restore from that copy.
 * The new mode is recorded only after the SDL calls that matter have succeeded, so a failed switch
 * keeps the old mode on record.
 */
#include "host/video/window_services.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/frame/present_cadence.h"
#include "host/frame/software_present.h"
#include "platform/plat_env.h"

namespace {

constexpr int32_t kMinWidth = 640;
constexpr int32_t kDebugMin = 64, kDebugMax = 16384;

PsxWindowFullscreen s_fs{0, 0, 0, 0, 0, false, true, true, true};

// Restoring, maximizing and placing a window are requests to the window
// manager that some video drivers cannot honour; they never fail a change.
void request_restore(SDL_Window* window) {
    SDL_RestoreWindow(window);
    // Waits for the window manager, since SDL's window requests may be carried out later; the size
    // read or set next could otherwise still belong to the maximized window.
    SDL_SyncWindow(window);
}

// The mode is held twice, and psx_video_current reads the second copy, so both change here
// together.
void set_mode(int32_t mode) {
    s_fs.mode = mode;
    s_window_fullscreen = mode;
}

bool save_windowed(SDL_Window* window) {
    const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
    // Noted before the restore clears it. Position and size are read after the restore, so s_fs
    // holds the normal window and not the maximized one.
    s_fs.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    if (s_fs.maximized) request_restore(window);
    s_fs.resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
    s_fs.bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
    if (!SDL_GetWindowPosition(window, &s_fs.x, &s_fs.y)) return false;
    if (!SDL_GetWindowSize(window, &s_fs.w, &s_fs.h)) return false;
    s_fs.cursor_shown = SDL_CursorVisible();
    return true;
}

bool leave_sdl_fullscreen(SDL_Window* window) {
    return SDL_SetWindowFullscreen(window, false) && SDL_SetWindowFullscreenMode(window, nullptr);
}

bool restore_saved_geometry(SDL_Window* window) {
    if (!SDL_SetWindowBordered(window, s_fs.bordered) || !SDL_SetWindowResizable(window, s_fs.resizable) ||
        !SDL_SetWindowSize(window, s_fs.w, s_fs.h)) {
        return false;
    }
    // The result is ignored on purpose, as some video drivers cannot place a window; border,
    // resizing and size do count.
    SDL_SetWindowPosition(window, s_fs.x, s_fs.y);
    return true;
}

bool desktop_fullscreen(SDL_Window* window) {
    // Looked up before the window is restored, which could move it to another display. This mode
    // is a borderless window covering the display's bounds, not SDL's own fullscreen.
    const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    SDL_Rect bounds{};
    if (!display || !SDL_GetDisplayBounds(display, &bounds)) return false;
    if (!leave_sdl_fullscreen(window)) return false;
    request_restore(window);
    if (!SDL_SetWindowBordered(window, false) || !SDL_SetWindowResizable(window, false) ||
        !SDL_SetWindowSize(window, bounds.w, bounds.h)) {
        return false;
    }
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SyncWindow(window);
    return true;
}

// PSX_EXCLUSIVE_REFRESH_HZ as a rate from 30 to 1000; 0 otherwise.
float requested_refresh() {
    const char* v = plat_env_cached("PSX_EXCLUSIVE_REFRESH_HZ");
    if (!v || !*v) return 0.0f;
    char* end = nullptr;
    const double hz = std::strtod(v, &end);
    // The whole text has to be a number, so "60Hz" is refused like a rate out of range.
    if (end == v || *end || !std::isfinite(hz) || hz < 30.0 || hz > 1000.0) return 0.0f;
    return static_cast<float>(hz);
}

bool exclusive_mode(SDL_DisplayID display, SDL_DisplayMode* out) {
    const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(display);
    if (!desktop) return false;
    if (!SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h, desktop->refresh_rate, true, out)) {
        return false;
    }
    // The requested rate replaces the desktop-like mode only at the same size and within 0.2
    // percent: for 60 the margin is 0.12, so 59.94 is taken and 59.8 is not.
    const float hz = requested_refresh();
    SDL_DisplayMode at{};
    if (hz > 0.0f && SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h, hz, true, &at) &&
        at.w == desktop->w && at.h == desktop->h && std::fabs(at.refresh_rate - hz) <= hz * 0.002f) {
        *out = at;
    }
    return true;
}

bool exclusive_fullscreen(SDL_Window* window) {
    SDL_DisplayMode mode{};
    if (!exclusive_mode(SDL_GetDisplayForWindow(window), &mode)) return false;
    if (!SDL_SetWindowFullscreen(window, false) || !SDL_SetWindowFullscreenMode(window, &mode)) return false;
    request_restore(window);
    return restore_saved_geometry(window) && SDL_SetWindowFullscreen(window, true);
}

bool windowed(SDL_Window* window) {
    if (!leave_sdl_fullscreen(window)) return false;
    request_restore(window);
    if (!restore_saved_geometry(window)) return false;
    // Comes last, so that a later un-maximize returns to the saved size.
    if (s_fs.maximized) SDL_MaximizeWindow(window);
    return true;
}

}  // namespace

extern "C" {

// The height limit wins over the minimum width. At 4:3 with 1920x1040 usable, a width of 1600
// needs 1200 lines, so the height limit makes it 1386x1039.
void clamp_window_aspect(int32_t* w, int32_t* h, int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    SDL_Rect usable{};
    if (!SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable) || usable.w <= 0 || usable.h <= 0) {
        *w = *w > 0 ? std::max(*w, kMinWidth) : std::max(num * 480 / den, kMinWidth);
        *h = den * *w / num;
        return;
    }
    // No width given: with 1040 usable lines, 1040 / 360 is 2 in whole numbers, and 4 * 240 * 2 /
    // 3 gives a width of 640.
    if (*w <= 0) *w = usable.h >= 720 ? num * 240 * (usable.h / 360) / den : num * 480 / den;
    *w = std::min(std::max(*w, kMinWidth), usable.w);
    *h = den * *w / num;
    if (*h > usable.h) {
        *w = num * usable.h / den;
        *h = den * *w / num;
    }
}

// SDL reads these when the window and context are created, so this has to run before both.
void configure_core_gl_context_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

int psx_window_fullscreen_set(SDL_Window* window, int32_t mode) {
    if (mode > 2 || mode < 0 || !window) return -1;
    if (mode == s_fs.mode) return 0;
    // Saved only when leaving windowed mode. Between the two fullscreen modes it would replace the
    // user's window with the borderless one.
    if (s_fs.mode == 0 && !save_windowed(window)) return -1;
    bool ok = false;
    if (mode == 1) {
        ok = desktop_fullscreen(window);
    } else if (mode == 2) {
        ok = exclusive_fullscreen(window);
    } else {
        ok = windowed(window);
    }
    if (!ok) return -1;
    set_mode(mode);
    // The cursor returns in windowed mode only if it was visible when that mode was left.
    if (mode != 0 || !s_fs.cursor_shown) {
        SDL_HideCursor();
    } else {
        SDL_ShowCursor();
    }
    return 0;
}

int32_t psx_sdl_display_pixel_height(SDL_Window* window) {
    SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : 0;
    if (!display) display = SDL_GetPrimaryDisplay();
    const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
    if (!mode) return 0;
    // SDL gives mode sizes in its own units: 900 at density 2.0 is 1800 pixels, and the added half
    // rounds to nearest. A density of 0 counts as 1.
    const double density = mode->pixel_density > 0.0f ? mode->pixel_density : 1.0;
    return static_cast<int32_t>(mode->h * density + 0.5);
}

int psx_debug_window_size(int32_t w, int32_t h) {
    if (!sdl_window || w < kDebugMin || w > kDebugMax || h < kDebugMin || h > kDebugMax) return 0;
    SDL_SetWindowSize(sdl_window, w, h);
    return 1;
}

}  // extern "C"

// Resets the record without touching a window, so it fits a window that starts out windowed.
void psx_window_fullscreen_init(void) {
    s_fs = PsxWindowFullscreen{0, 0, 0, 0, 0, false, true, true, true};
    s_window_fullscreen = 0;
}

const PsxWindowFullscreen& psx_window_fullscreen_state(void) {
    return s_fs;
}

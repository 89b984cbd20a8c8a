// The launcher's SDL3 window with its OpenGL 3.3 core context: opening at a
// size that fits the screen, the size metrics for high-density displays,
// presenting, the window icon and closing; and the launcher's artwork as
// OpenGL textures. Main thread only; the texture calls need the context
// current.
#pragma once

#include <cstdint>

#include "launcher/platform/launcher_image.h"

struct SDL_Window;
typedef struct SDL_GLContextState* SDL_GLContext;

// Owned by the caller; launcher_platform_open zeroes it.
struct LauncherPlatform {
    SDL_Window* window;
    SDL_GLContext gl_context;
    int32_t logical_width, logical_height;  // user-interface units
    int32_t pixel_width, pixel_height;      // drawable
    float display_scale;
    float window_to_ui;  // window coordinates per user-interface unit
    // The frame loop's own: the window was asked to close.
    uint8_t close_requested;
};

// 0 texture name: the empty texture every loader returns on failure.
struct LauncherTexture {
    uint32_t id;
    int32_t width, height;
};

struct LauncherSize {
    int32_t width, height;
};

extern "C" {

// 1 when window and context are ready; null title gives "Launcher"; a
// size of 0 or below skips the fitting to the screen.
int32_t launcher_platform_open(LauncherPlatform* platform, const char* title, int32_t width, int32_t height);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
void launcher_platform_present(LauncherPlatform* platform);
// Destroys context and window; quits SDL when the SDL-quit flag is set.
void launcher_platform_close(LauncherPlatform* platform);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
void launcher_platform_set_quit_sdl(int32_t quit);
// The window's current size in logical units (0 x 0 without a platform).
void launcher_platform_logical_size(const LauncherPlatform* platform, int32_t* width, int32_t* height);

LauncherTexture launcher_texture_load(const char* path);
// The top-left pixel's colour becomes transparent wherever R, G and B lie
// within `tolerance` of it (a negative tolerance counts as 0).
LauncherTexture launcher_texture_load_colorkey(const char* path, int32_t tolerance);
LauncherTexture launcher_texture_from_rgba(const uint8_t* pixels, int32_t width, int32_t height);
void launcher_texture_free(LauncherTexture* texture);

}  // extern "C"

// The size the window is created at for a request on a usable screen area
// (the first fitting, in window units before any scale is known).
LauncherSize launcher_platform_fit_size(int32_t width, int32_t height, int32_t area_width, int32_t area_height);
// Clears alpha on every pixel within `tolerance` of the top-left pixel.
void launcher_image_apply_colorkey(uint8_t* rgba, int32_t width, int32_t height, int32_t tolerance);
// Tests stand in for the GPU's maximum texture size (0: ask OpenGL).
void launcher_texture_set_max_size_for_test(int32_t size);

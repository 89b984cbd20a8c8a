// What the launcher's entry point calls in launcher parts that are not built
// yet: the platform window, the frame loop and the native file-picker
// self-test. Weak stand-ins live
// in launcher/launcher_defaults.cpp; the owner replaces each.
#pragma once

#include <cstdint>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/start_from.h"

struct LauncherPlatform;

// The launcher's look as far as the entry point chooses it; the shell's
// widgets add their colours and sizes.
struct LauncherTheme {
    const char* name;       // "psx", a cartridge console's id, or "default"
    int32_t crt_scanlines;  // the default theme draws CRT scan lines
};

extern "C" {

// ---- Platform window (launcher/platform) ----
// Opens the launcher window with a size in logical units; null when it
// cannot.
LauncherPlatform* launcher_platform_open(const char* title, int32_t logical_width, int32_t logical_height);
void launcher_platform_close(LauncherPlatform* platform);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
// The window's current size in logical units.
void launcher_platform_logical_size(const LauncherPlatform* platform, int32_t* width, int32_t* height);
void launcher_platform_set_quit_sdl(int32_t quit);
// Runs only when DORVIK_UI_PICKER_SELFTEST asks for it; non-zero when it ran.
int32_t launcher_file_picker_selftest(void);

// ---- Frame loop (launcher/shell) ----
// 1 Play, 3 relaunch after a rebuild, anything else: the window was closed.
int32_t launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);

// ---- Look (runtime settings) ----
// Fills `theme` for a console id judged by its first letters without regard
// to case ("ps": the PlayStation theme); the default theme for null.
void launcher_theme_by_name(LauncherTheme* theme, const char* system_id);

}  // extern "C"

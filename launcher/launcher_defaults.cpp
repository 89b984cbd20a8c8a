// The product's least stand-ins for launcher parts that are not built yet.
// Each is weak and names the work that replaces it.
#include <strings.h>

#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"

#define LAUNCHER_DEFAULT __attribute__((weak))

extern "C" {

// ---- Platform window and frame loop (B3-p06-6) ----
// No window yet: the entry point answers 2 and the host starts the session
// as without a launcher.
LAUNCHER_DEFAULT LauncherPlatform* launcher_platform_open(const char*, int32_t, int32_t) {
    return nullptr;
}
LAUNCHER_DEFAULT void launcher_platform_close(LauncherPlatform*) {}
LAUNCHER_DEFAULT void launcher_platform_set_icon(LauncherPlatform*, const char*) {}
LAUNCHER_DEFAULT void launcher_platform_logical_size(const LauncherPlatform*, int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
}
LAUNCHER_DEFAULT void launcher_platform_set_quit_sdl(int32_t) {}
LAUNCHER_DEFAULT int32_t launcher_file_picker_selftest(void) {
    return 0;
}
// Closing without a choice.
LAUNCHER_DEFAULT int32_t launcher_backend_run(LauncherPlatform*, LauncherModel*, const LauncherTheme*) {
    return 2;
}

// ---- Look (runtime settings, B3-p06-6 with the shell's widgets) ----
LAUNCHER_DEFAULT void launcher_theme_by_name(LauncherTheme* theme, const char* system_id) {
    if (!theme) return;
    const bool psx = system_id && strncasecmp(system_id, "ps", 2) == 0;
    theme->name = psx ? "psx" : "default";
    theme->crt_scanlines = psx ? 0 : 1;
}

}  // extern "C"

#include "fakes/launcher/launcher_window_fake.h"

namespace {

LauncherWindowScript s_script;

}  // namespace

LauncherWindowScript& launcher_window_script() {
    return s_script;
}

void launcher_window_script_reset() {
    s_script = LauncherWindowScript{};
}

struct LauncherPlatform {};

extern "C" {

LauncherPlatform* launcher_platform_open(const char* title, int32_t width, int32_t height) {
    s_script.opened_title = title ? title : "<null>";
    s_script.opened_width = width;
    s_script.opened_height = height;
    static LauncherPlatform platform;
    return s_script.opens ? &platform : nullptr;
}

void launcher_platform_close(LauncherPlatform*) {
    if (s_script.closing) s_script.closing();
}

void launcher_platform_logical_size(const LauncherPlatform*, int32_t* width, int32_t* height) {
    *width = s_script.logical_width;
    *height = s_script.logical_height;
}

int32_t launcher_file_picker_selftest(void) {
    return s_script.picker_selftest ? 1 : 0;
}

int32_t launcher_backend_run(LauncherPlatform*, LauncherModel* model, const LauncherTheme*) {
    if (s_script.frame) s_script.frame(model);
    return s_script.result;
}

void launcher_settings_load(const char*, DorvikLauncherCSettings*, const char*) {
    ++s_script.settings_loads;
}

void launcher_settings_save(const char*, const DorvikLauncherCSettings* working, const DorvikLauncherCSettings*,
                            const char*) {
    ++s_script.settings_saves;
    s_script.saved = *working;
}

}  // extern "C"

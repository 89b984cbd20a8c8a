/*
 * Plays the launcher's window and frame loop from one shared script, so the entry point can run
 * without a display. Opening records the title and size, the `frame` hook stands for what the user
 * does to the model, and `closing` runs when the window closes. Settings loads, saves and
 * single-key writes are counted and then passed to the real file code, so these still touch the
 * files they are given. The script outlives each test and needs launcher_window_script_reset() in
 * between.
 */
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


extern "C" {

int32_t launcher_platform_open(LauncherPlatform* platform, const char* title, int32_t width, int32_t height) {
    *platform = LauncherPlatform{};
    // "<null>" tells a missing title from an empty one. The request is recorded even when the
    // script says the window does not open.
    s_script.opened_title = title ? title : "<null>";
    s_script.opened_width = width;
    s_script.opened_height = height;
    return s_script.opens ? 1 : 0;
}

void launcher_platform_set_icon(LauncherPlatform*, const char*) {}
void launcher_platform_set_quit_sdl(int32_t) {}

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
    // Read after the hook has run, so `frame` may still change the answer.
    return s_script.result;
}

// The suite links with --wrap of the settings file's two entry points, so
// the entry point's calls are counted and still reach the real file code.
void __real_launcher_settings_load(DorvikLauncherCSettings*, const DorvikLauncherCGameInfo*);
void __real_launcher_settings_save(const DorvikLauncherCSettings*, const DorvikLauncherCSettings*,
                                   const DorvikLauncherCGameInfo*);

void __wrap_launcher_settings_load(DorvikLauncherCSettings* settings, const DorvikLauncherCGameInfo* info) {
    ++s_script.settings_loads;
    __real_launcher_settings_load(settings, info);
}

void __wrap_launcher_settings_save(const DorvikLauncherCSettings* working, const DorvikLauncherCSettings* before,
                                   const DorvikLauncherCGameInfo* info) {
    ++s_script.settings_saves;
    // Holds the working settings of the latest save only; `settings_saves` tells how many there
    // were.
    s_script.saved = *working;
    __real_launcher_settings_save(working, before, info);
}

// Counts the settings file's one-key writes (the real writer runs).
void __real_launcher_ini_kv_write(const char*, const char*, const char*, const char*);
void __wrap_launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    ++s_script.ini_writes;
    __real_launcher_ini_kv_write(path, section, key, value);
}

}  // extern "C"

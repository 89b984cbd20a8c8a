/*
 * Runs one launcher session behind the C entry point and turns its outcome into a return code, a
 * game path and committed settings. A netplay handoff record named in the environment bypasses the
 * window; otherwise the stored window size is read, the platform opened, the model built from the
 * settings, and the backend loop run until the user plays, relaunches or closes. Afterwards the
 * order matters: jobs are finished, the window size is saved while the platform is still open, and
 * the settings are committed before the start-from choice is applied. Run owns the state of a
 * session, while s_relaunch outlives it for dorvik_launcher_relaunch_exe.
 */
#include "launcher/shell/launcher_entry.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/launcher_binds/launcher_binds.h"
#include "launcher/dorvik_launcher.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_settings_file.h"
#include "launcher/netplay/netplay_pages.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/cover_job.h"
#include "launcher/platform/file_picker.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_frame.h"
#include "launcher/shell/netplay_handoff.h"
#include "platform/plat_file.h"

namespace {

constexpr int32_t kDefaultWidth = 1100;
constexpr int32_t kDefaultHeight = 880;
constexpr int32_t kMinDimension = 200;
constexpr int32_t kMaxDimension = 16384;
constexpr const char* kSizeFileName = "launcher-window.ini";

// Cleared at the start of each session and filled when it ends in a relaunch; empty means there is
// nothing to relaunch.
char s_relaunch[512] = "";

void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

bool in_range(int32_t v) {
    return v >= kMinDimension && v <= kMaxDimension;
}

// Changing the environment races any getenv or process spawn on another
// thread, so the variable is cleared here, before the launcher starts any
// worker (preparation, cover download, mod commit).
std::string take_handoff_path() {
    const char* v = std::getenv("DORVIK_NETPLAY_LAUNCH");
    if (!v || !*v) return {};
    // Copied before setenv, which may invalidate the pointer getenv returned. The variable is left
    // empty rather than unset, and an empty value counts as no handoff.
    char path[1024];
    copy_text(path, sizeof path, v);
    setenv("DORVIK_NETPLAY_LAUNCH", "", 1);
    return path;
}

void fill_out_path(const LauncherModel* m, const char* media_path, char* out, int32_t size) {
    if (!out || size <= 0) return;
    const char* effective = launcher_model_effective_rom_path(m);
    // The model's own path wins, then the path the caller passed in, then an empty string, so
    // `out` is terminated whenever it has room.
    const char* path = effective && *effective ? effective : media_path ? media_path : "";
    copy_text(out, static_cast<size_t>(size), path);
}

struct Run {
    LauncherPlatform platform{};
    std::unique_ptr<LauncherModel> model{new LauncherModel()};
    std::unique_ptr<DorvikLauncherCSettings> before{new DorvikLauncherCSettings()};
    LauncherTheme theme{};
    char size_file[1024] = "";
    bool has_size_file = false;
};

void build_model(Run& r, DorvikLauncherCSettings* settings, const DorvikLauncherCGameInfo* g, const char* media_path) {
    LauncherModel* m = r.model.get();
    const char* settings_path = g ? g->settings_file_path : nullptr;
    if (g) launcher_platform_set_icon(&r.platform, g->icon_path);
    // Settings are loaded before launcher_model_init, which takes them as input. For a
    // host-managed game the caller's settings are used as they came.
    if (g && !g->host_managed && settings) launcher_settings_load(settings, g);
    launcher_model_init(m, settings, g, media_path);
    m->is_snes_config = g && g->system_name && strcasecmp(g->system_name, "SUPER NINTENDO") == 0;
    // Comes before the copy into r.before, so that baseline for the later save already reflects
    // the loaded binds rather than showing them as changes.
    launcher_binds_load(m, settings_path, g ? g->keybinds_path : nullptr);
    *r.before = m->settings;
    np_take_open_on_lobby(m);
    if (launcher_model_start_from_available(m)) psx_start_from_load(m, lm_executable_dir(), nullptr);
    launcher_boot_timing_mark("dui:model+binds_ready");
    launcher_theme_by_name(&r.theme, g ? g->system_id : nullptr);
}

void save_window_size(Run& r) {
    if (!r.has_size_file) return;
    int32_t w = 0, h = 0;
    // Asks the open platform for its size, so this has to run before launcher_platform_close.
    launcher_platform_logical_size(&r.platform, &w, &h);
    launcher_window_size_write(r.size_file, w, h);
}

// The settings file never keeps a match: its record carries the match's
// secrets.
void save_settings_file(const Run& r, const DorvikLauncherCGameInfo* g) {
    // A copy is cleared, because the model's settings still need the match record when the session
    // ends in Play.
    DorvikLauncherCSettings working = r.model->settings;
    std::memset(&working.NetplayLaunch, 0, sizeof working.NetplayLaunch);
    launcher_settings_save(&working, r.before.get(), g);
}

}  // namespace

int32_t launcher_window_dimension(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number. "1100\n" gives 1100; "1100px", "199" and an empty value give 0.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < kMinDimension || v > kMaxDimension) return 0;
    for (; *end; ++end)
        if (*end != '\t' && *end != '\n' && *end != '\r' && *end != ' ') return 0;
    return static_cast<int32_t>(v);
}

bool launcher_window_size_path(const char* settings_path, char* out, size_t size) {
    const char* slash = std::strrchr(settings_path, '/');
    const char* back = std::strrchr(settings_path, '\\');
    const char* end = back > slash ? back : slash;
    // Counts the separator too: "cfg/settings.ini" gives folder = 4 and the result
    // "cfg/launcher-window.ini". Without a separator it is 0 and the bare file name is written.
    const size_t folder = end ? static_cast<size_t>(end - settings_path) + 1 : 0;
    if (folder + std::strlen(kSizeFileName) + 1 > size) return false;
    std::memcpy(out, settings_path, folder);
    std::memcpy(out + folder, kSizeFileName, std::strlen(kSizeFileName) + 1);
    return true;
}

void launcher_window_size_read(const char* path, int32_t* width, int32_t* height) {
    int32_t w = kDefaultWidth, h = kDefaultHeight;
    plat_remove_stale_temps_of(path);
    if (FILE* f = plat_fopen_regular(path)) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            // The offsets 14 and 15 are the lengths of the two keys. A repeated key overrides the
            // earlier line.
            if (std::strncmp(line, "logical_width=", 14) == 0) w = launcher_window_dimension(line + 14);
            else if (std::strncmp(line, "logical_height=", 15) == 0) h = launcher_window_dimension(line + 15);
        }
        std::fclose(f);
    }
    // One rejected value replaces both sizes, so a good width is not paired with a default height
    // after a bad one.
    if (w == 0 || h == 0) w = kDefaultWidth, h = kDefaultHeight;
    *width = w;
    *height = h;
}

void launcher_window_size_write(const char* path, int32_t width, int32_t height) {
    if (!in_range(width) || !in_range(height)) return;
    char text[128];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                width, height);
    std::string err;
    // A failed write is reported on stderr and the session goes on; the size is not worth failing
    // a launch for.
    if (!psx::atomic_write_file(path, std::string_view(text, static_cast<size_t>(n)), &err))
        std::fprintf(stderr, "[launcher] cannot write %s: %s\n", path, plat_write_refusal(path, err).c_str());
}

void launcher_set_executable_dir(const char* dir) {
    lm_set_executable_dir(dir);
}

// Returns 0 to start the game, 1 when the user closed the launcher, 2 when no window ran, 3 to
// start the executable kept in s_relaunch, and 4 when the model carries a handoff. With a handoff
// record in the environment, the code of launcher_netplay_handoff is passed on unchanged.
extern "C" int32_t dorvik_launcher_run_window(const char* title, DorvikLauncherCSettings* settings,
                                              const DorvikLauncherCGameInfo* g, const void*, const char* media_path,
                                              char* out_path, int32_t out_size) {
    s_relaunch[0] = '\0';
    if (launcher_file_picker_selftest()) return 2;
    const std::string record = take_handoff_path();
    if (!record.empty()) return launcher_netplay_handoff(record.c_str(), settings, g, media_path, out_path, out_size);
    launcher_boot_timing_mark("dui:run_window:enter");
    Run r;
    int32_t w = kDefaultWidth, h = kDefaultHeight;
    if (g && g->settings_file_path && *g->settings_file_path) {
        r.has_size_file = launcher_window_size_path(g->settings_file_path, r.size_file, sizeof r.size_file);
        if (r.has_size_file) launcher_window_size_read(r.size_file, &w, &h);
    }
    if (!launcher_platform_open(&r.platform, title ? title : "Launcher", w, h)) return 2;
    build_model(r, settings, g, media_path);
    LauncherModel* m = r.model.get();
    const int32_t result = launcher_backend_run(&r.platform, m, &r.theme);
    // Joins the model's job before the platform closes and before the settings below are read.
    launcher_model_finish_job(m);
    save_window_size(r);
    launcher_platform_close(&r.platform);
    launcher_boot_timing_mark("dui:platform_closed");
    // A cover download still running ends before anything below sets the
    // game's environment, which its worker's process spawn would race.
    launcher_cover_job_wait();
    // Leaves before the commit, so neither the caller's settings nor the settings file receive
    // this session's changes.
    if (m->handoff) return 4;
    const bool play = result == 1;
    const bool relaunch = result == 3;
    // The match record reaches the caller only with Play (result 1). It is cleared before
    // launcher_model_commit, which copies the model's settings out.
    if (!play) std::memset(&m->settings.NetplayLaunch, 0, sizeof m->settings.NetplayLaunch);
    launcher_model_commit(m, settings);
    save_settings_file(r, g);
    const bool start_from = launcher_model_start_from_available(m) != 0;
    if (!play && !relaunch) {
        if (start_from) psx_start_from_apply(m, 1);
        return 1;
    }
    // The second argument is 0 only for a plain Play without a valid match; a relaunch, a match or
    // a closed launcher passes 1.
    if (start_from) psx_start_from_apply(m, relaunch || (settings && settings->NetplayLaunch.valid) ? 1 : 0);
    fill_out_path(m, media_path, out_path, out_size);
    if (!relaunch) return 0;
    // Copied to static storage because the model is destroyed when this function returns.
    copy_text(s_relaunch, sizeof s_relaunch, m->relaunch_path);
    return 3;
}

extern "C" int32_t dorvik_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || size == 0 || !s_relaunch[0]) return 0;
    // The path is kept after reading, so repeated calls return it until the next session starts.
    copy_text(buffer, size, s_relaunch);
    return 1;
}

extern "C" void dorvik_launcher_set_preserve_sdl(int32_t preserve) {
    launcher_platform_set_quit_sdl(preserve ? 0 : 1);
}

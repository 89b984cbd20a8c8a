#include "launcher_fakes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace {
ScriptedLauncher s_launcher;
}

ScriptedLauncher& scripted_launcher() {
    return s_launcher;
}
void scripted_launcher_reset() {
    s_launcher = ScriptedLauncher{};
    s_launcher.relaunched = "<none>";
}

extern "C" {
int32_t __wrap_dorvik_launcher_run_window(const char* title, DorvikLauncherCSettings* settings, const DorvikLauncherCGameInfo*,
                               const void*, const char*, char* path_out, int32_t path_out_size) {
    ++s_launcher.runs;
    s_launcher.title = title;
    s_launcher.seen = *settings;
    if (s_launcher.edit) s_launcher.edit(settings);
    std::snprintf(path_out, static_cast<size_t>(path_out_size), "%s", s_launcher.path_out.c_str());
    return s_launcher.code;
}
void psx_game_codegen_relaunch_or_exit(const char* disc) {
    s_launcher.relaunched = disc ? disc : "<null>";
}
int ae_np_answer_query(const char*, DorvikLauncherCSettings*, const char*) {
    return s_launcher.query_result;
}
}

bool resolve_match_session_bios_path(uint32_t, const std::filesystem::path&, std::filesystem::path& out,
                                     std::string& label) {
    if (!s_launcher.session_bios_found) return false;
    out = "/bios/scph1001.bin";
    label = "";
    return true;
}

namespace QuelvaronV4::regional {
int picked(const std::filesystem::path&) {
    return s_launcher.regional_picked;
}
}  // namespace QuelvaronV4::regional

std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int32_t audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir) {
    char line[512];
    std::snprintf(line, sizeof line, "fast_boot=%d bios_hle=%d keep_intro=%d buffer=%d dir=%s", fast_boot, bios_hle,
                  keep_intro, audio_buffer_ms, memcard_dir.c_str());
    s_launcher.baseline_args = line;
    return {{"audio.buffer_ms", std::to_string(audio_buffer_ms)}};
}
void player_settings_configure(const std::filesystem::path& path, const std::map<std::string, std::string>& baseline) {
    s_launcher.configured_path = path.string() + " " + std::to_string(baseline.size());
}

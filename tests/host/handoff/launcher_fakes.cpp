/*
 * Answers for the launcher window, relaunch, netplay query, regional catalogue, mod table and
 * restart rule from one static ScriptedLauncher, which tests fill before a call and read
 * afterwards. The __wrap_ functions take effect only through the linker's wrap option. The record
 * outlives a test, so it has to be reset between tests.
 */
#include "launcher_fakes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/handoff/handoff_neighbours.h"
#include "host/video/internal_resolution.h"

namespace {
ScriptedLauncher s_launcher;
}

ScriptedLauncher& scripted_launcher() {
    return s_launcher;
}
void scripted_launcher_reset() {
    s_launcher = ScriptedLauncher{};
    // Keeps "no relaunch" distinct from a null path, recorded as "<null>", and from empty text.
    s_launcher.relaunched = "<none>";
}

extern "C" {
int32_t __wrap_dorvik_launcher_run_window(const char* title, DorvikLauncherCSettings* settings, const DorvikLauncherCGameInfo*,
                               const void*, const char*, char* path_out, int32_t path_out_size) {
    ++s_launcher.runs;
    s_launcher.title = title;
    // Copied before edit runs, so seen holds what the host handed over, not the scripted answer.
    s_launcher.seen = *settings;
    if (s_launcher.edit) s_launcher.edit(settings);
    // Cuts an overlong path to the buffer and still terminates it.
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

namespace QuelvaronV4::regional {
int picked(const std::filesystem::path&) {
    return s_launcher.regional_picked;
}
}  // namespace QuelvaronV4::regional

// The mod runtime's launcher table, through the linker's wrap.
extern "C" const DorvikLauncherCModProvider* __wrap__ZN11QuelvaronV429mod_runtime_launcher_providerEv() {
    return s_launcher.mods;
}

// The in-game menu's restart bits, through the linker's wrap (CMakeLists.txt).
extern "C" int32_t __wrap_mh_restart_bits(const PsxHostVideoSettings* w) {
    const int32_t seen[5] = {w->fullscreen, w->frame_gen, w->renderer, w->render_thread, w->present_thread};
    std::memcpy(s_launcher.wanted, seen, sizeof seen);
    return s_launcher.restart_bits;
}

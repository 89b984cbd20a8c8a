/*
 * Holds the setup host's process-wide buffers and turns the per-game record into values the rest
 * of the host can use. Each codegen_cfg_ accessor swaps a null record for an all-empty one, then
 * takes the record's own value if there is one; the dispatch marker and BIOS fields next ask the
 * project's record, and a built-in default comes last. host_state_adopt_config fills the name
 * buffers, and host_state_reset_paths empties the discovered paths before they are looked for
 * again. Both take the one recursive lock behind HostStateGuard; the accessors take none.
 */
#include "setup/codegen_host/host_state.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "setup/codegen_host/project_record.h"

// The product this repository builds is "quelvaron" (cmake target and
// executable alike), so the slugs of its name are also the variable
// prefixes the host reads.
extern "C" const CodegenHostConfig kCodegenConfig = {
    "Quelvaron",
    "QUELVARON_PROJECT_ROOT",
    "QUELVARON_BUILD_DIR",
    "QUELVARON_FORCE_SETUP",
    "quelvaron/quelvaron_cli.py",
    "game.toml",
    "game.toml",
    nullptr,
    "build-release",
    "quelvaron",
    "quelvaron",
    "Uses your legal disc with the local quelvaron SDK to generate BIOS + game C, then cmake --build. The "
    "product "
    "lives under build-release/; reopening this setup exe forwards there.",
    "Uses your legal disc with the local quelvaron SDK to generate BIOS + game C, then quits and rebuilds "
    "via a "
    "helper. Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
    "Uses your legal disc with the local quelvaron SDK to generate BIOS + game C. Rebuild into "
    "build-release/, then "
    "relaunch this setup exe (it forwards to the product build).",
};

extern "C" {
// Null until host_state_adopt_config succeeds. The accessors accept that and answer with their
// fallbacks.
const CodegenHostConfig* g_cfg = nullptr;
char g_display[128];
char g_cmake_target[256];
char g_exe_basename[256];
char g_project_root[1024];
char g_cli_path[1100];
char g_game_toml[1100];
char g_python[512];
char g_cmake[512];
char g_build_dir[1100];
char g_exe_path[1100];
char g_helper_path[1100];
char g_toolchain_bin[1400];
char g_cli_toolchain_bin[1400];
int32_t g_ready = 0;
int32_t g_relaunch_is_helper = 0;
char g_wizard_bios[1100];
int32_t g_wizard_bios_explicit = 0;
char g_wizard_discs[kHostMaxDiscs][kHostDiscPathSize];
int32_t g_wizard_disc_count = 0;
char g_disc_paths[kHostMaxDiscs][kHostDiscPathSize];
int32_t g_num_discs = 0;
DorvikLauncherCDisc g_disc_roster[kHostMaxDiscs];
void* g_inner_disc_verify = nullptr;
char g_refused_disc[1024];
char g_loop_breaker_note[1024];
}

namespace {

// A boot file the BIOS falls back to when a disc has no SYSTEM.CNF.
constexpr char kDefaultDispatchMarker[] = "generated/PSX.EXE_dispatch.c";

// Null and empty both select the fallback, which is passed on unchecked and may itself be null. In
// nested calls the inner one runs first, so the project's record is consulted even when the host's
// record already has a text.
const char* text_or(const char* text, const char* fallback) {
    return text && text[0] ? text : fallback;
}

// Value-initialised, so its texts are null and its checksum is 0: a missing record behaves exactly
// like one that names nothing.
const CodegenHostConfig* or_empty(const CodegenHostConfig* cfg) {
    static const CodegenHostConfig kEmpty{};
    return cfg ? cfg : &kEmpty;
}

// Keeps the front of a text that is too long and always terminates it, unlike host_copy_fit, which
// empties the buffer. A null source gives an empty text.
void copy_cut(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "");
}

// Built on first use, so the lock does not depend on the order in which static objects of
// different files are constructed.
std::recursive_mutex& state_mutex() {
    static std::recursive_mutex m;
    return m;
}

}  // namespace

const char* codegen_cfg_display_name(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->display_name, "Game");
}
const char* codegen_cfg_project_root_env(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->project_root_env, "QUELVARON_PROJECT_ROOT");
}
const char* codegen_cfg_build_dir_env(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->build_dir_env, "QUELVARON_BUILD_DIR");
}
const char* codegen_cfg_force_setup_env(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->force_setup_env, "QUELVARON_FORCE_SETUP");
}
const char* codegen_cfg_cli_relpath(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->cli_relpath, "quelvaron/quelvaron_cli.py");
}
const char* codegen_cfg_root_marker(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->root_marker, "game.toml");
}
const char* codegen_cfg_config_relpath(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->config_relpath, "game.toml");
}
// kCodegenConfig leaves this field null, so for this build the answer is the project's marker, or
// the default when the project has none.
const char* codegen_cfg_dispatch_marker(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->dispatch_marker,
                   text_or(project_record().dispatch_marker.c_str(), kDefaultDispatchMarker));
}
const char* codegen_cfg_bios_stem(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->bios_stem, text_or(project_record().bios_stem.c_str(), "SCPH1001"));
}
const char* codegen_cfg_bios_id(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->bios_id, text_or(project_record().bios_id.c_str(), "SCPH-1001"));
}
// 0 stands for "not given" at both levels, so neither record can ask for a checksum of 0.
uint32_t codegen_cfg_bios_crc32(const CodegenHostConfig* cfg) {
    const uint32_t crc = or_empty(cfg)->bios_crc32;
    if (crc) return crc;
    return project_record().bios_crc32 ? project_record().bios_crc32 : 0x37157331u;
}
// The null fallback folds an empty name into null, so resolve_build_paths needs to test for null
// alone.
const char* codegen_cfg_build_dir_name(const CodegenHostConfig* cfg) {
    return text_or(or_empty(cfg)->build_dir_name, nullptr);
}
const char* codegen_cfg_tip_rebuild_helper(const CodegenHostConfig* cfg) {
    const char* tip = or_empty(cfg)->tip_rebuild_helper;
    return tip ? tip
               : "Uses your disc with the local quelvaron SDK to regenerate generated/, then quits and "
                 "rebuilds via a "
                 "helper so the running .exe is not locked.";
}
const char* codegen_cfg_tip_rebuild_manual(const CodegenHostConfig* cfg) {
    const char* tip = or_empty(cfg)->tip_rebuild_manual;
    return tip ? tip
               : "Regenerates generated/ with the local quelvaron SDK. Build dir could not be resolved "
                 "\xE2\x80\x94 "
                 "rebuild manually (quelvaron/quelvaron_cli.py rebuild, docs/recompile.md), then relaunch.";
}

// The check comes before any assignment, so a refused record leaves the earlier one in force.
// g_cfg keeps the pointer itself, so the record must outlive its use; the three names are copied.
// An empty target passes, since the test is for null.
int host_state_adopt_config(const CodegenHostConfig* cfg) {
    if (!cfg || !cfg->cmake_target || !cfg->exe_basename) return 0;
    HostStateGuard lock;
    g_cfg = cfg;
    copy_cut(g_display, sizeof g_display, codegen_cfg_display_name(cfg));
    copy_cut(g_cmake_target, sizeof g_cmake_target, cfg->cmake_target);
    copy_cut(g_exe_basename, sizeof g_exe_basename, cfg->exe_basename);
    return 1;
}

// Clearing the first byte is enough because the buffers are read as C strings. The project's
// record goes with the root; discover_project_root refreshes it after finding one. The adopted
// record, its names, the staged wizard media and the disc roster stay.
void host_state_reset_paths(void) {
    HostStateGuard lock;
    for (char* p : {g_project_root, g_cli_path, g_game_toml, g_python, g_cmake, g_build_dir, g_exe_path,
                    g_helper_path, g_toolchain_bin, g_cli_toolchain_bin})
        p[0] = '\0';
    project_record_clear();
    g_ready = 0;
    g_relaunch_is_helper = 0;
}

// Each lock needs its own unlock on the same thread, nested ones included. HostStateGuard keeps
// the pair balanced on early returns.
void host_state_lock(void) {
    state_mutex().lock();
}

void host_state_unlock(void) {
    state_mutex().unlock();
}

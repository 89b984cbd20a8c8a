// The first-run setup host's linked per-game record and its process-wide
// state: the paths, staged media and toolchain folders that generation,
// rebuild, the toolchain pack and the launcher callbacks share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "setup/setup_neighbours.h"

extern "C" {

// Per-game names of a setup host. A null or empty text takes the default of
// its accessor below; the cmake target and executable base name have none.
typedef struct CodegenHostConfig {
    const char* display_name;
    const char* project_root_env;
    const char* build_dir_env;
    const char* force_setup_env;
    const char* cli_relpath;
    const char* root_marker;
    const char* config_relpath;
    const char* dispatch_marker;
    const char* build_dir_name;
    const char* cmake_target;
    const char* exe_basename;
    const char* tip_cmake_build;  // for hosts that build in-process; not read here
    const char* tip_rebuild_helper;
    const char* tip_rebuild_manual;
    // The BIOS the project's generated back end is for; null, empty or 0
    // take the project's (project_record.h), else the retail defaults.
    const char* bios_stem;
    const char* bios_id;
    uint32_t bios_crc32;
} CodegenHostConfig;

// This build's record.
extern const CodegenHostConfig kCodegenConfig;

enum : size_t {
    kHostMaxDiscs = 8,
    kHostDiscPathSize = 1024,
};

extern const CodegenHostConfig* g_cfg;
extern char g_display[128];
extern char g_cmake_target[256];
extern char g_exe_basename[256];
extern char g_project_root[1024];
extern char g_cli_path[1100];
extern char g_game_toml[1100];
extern char g_python[512];
extern char g_cmake[512];
extern char g_build_dir[1100];
extern char g_exe_path[1100];
extern char g_helper_path[1100];
extern char g_toolchain_bin[1400];
extern char g_cli_toolchain_bin[1400];
extern int32_t g_ready;
extern int32_t g_relaunch_is_helper;

// Media staged by the launcher's setup wizard (disc 1 first; the count is
// the position of the last non-empty entry).
extern char g_wizard_bios[1100];
extern int32_t g_wizard_bios_explicit;
extern char g_wizard_discs[kHostMaxDiscs][kHostDiscPathSize];
extern int32_t g_wizard_disc_count;

// The game.toml disc list, and the same list as the launcher's roster.
extern char g_disc_paths[kHostMaxDiscs][kHostDiscPathSize];
extern int32_t g_num_discs;
extern DorvikLauncherCDisc g_disc_roster[kHostMaxDiscs];

extern void* g_inner_disc_verify;
extern char g_refused_disc[1024];
extern char g_loop_breaker_note[1024];

}  // extern "C"

// Record fields with their defaults applied. The dispatch marker and the
// BIOS fields the record leaves empty come from the project the host works
// in (project_record.h) before the defaults.
const char* codegen_cfg_display_name(const CodegenHostConfig* cfg);
const char* codegen_cfg_project_root_env(const CodegenHostConfig* cfg);
const char* codegen_cfg_build_dir_env(const CodegenHostConfig* cfg);
const char* codegen_cfg_force_setup_env(const CodegenHostConfig* cfg);
const char* codegen_cfg_cli_relpath(const CodegenHostConfig* cfg);
const char* codegen_cfg_root_marker(const CodegenHostConfig* cfg);
const char* codegen_cfg_config_relpath(const CodegenHostConfig* cfg);
const char* codegen_cfg_dispatch_marker(const CodegenHostConfig* cfg);
const char* codegen_cfg_bios_stem(const CodegenHostConfig* cfg);
const char* codegen_cfg_bios_id(const CodegenHostConfig* cfg);
uint32_t codegen_cfg_bios_crc32(const CodegenHostConfig* cfg);
// The record's own build folder name, or null when it names none (probing
// then uses "build" and the last fallback "build-release").
const char* codegen_cfg_build_dir_name(const CodegenHostConfig* cfg);
// For these two only null selects the default: an empty text is a wanted
// empty description.
const char* codegen_cfg_tip_rebuild_helper(const CodegenHostConfig* cfg);
const char* codegen_cfg_tip_rebuild_manual(const CodegenHostConfig* cfg);

// Takes the record for this process: sets g_cfg and copies the display
// name, cmake target and executable base name. 0 and nothing changed when
// the record lacks the cmake target or the executable base name.
int host_state_adopt_config(const CodegenHostConfig* cfg);
// Empties the paths that every registration discovers again and clears
// g_ready and g_relaunch_is_helper.
void host_state_reset_paths(void);

// The launcher's window loop (persist and disc-check callbacks, main thread)
// and its preparation job (generation, rebuild, job thread) both reach the
// staged media and the project paths: each entry point holds this lock while
// it reads or writes them. Recursive, so entry points may call each other.
// The toolchain fields are the toolchain entry points' own (their lock is in
// setup/toolchain/toolchain_pack.h), so a long download never stalls the
// window loop.
void host_state_lock(void);
void host_state_unlock(void);
struct HostStateGuard {
    HostStateGuard() { host_state_lock(); }
    ~HostStateGuard() { host_state_unlock(); }
    HostStateGuard(const HostStateGuard&) = delete;
    HostStateGuard& operator=(const HostStateGuard&) = delete;
};

// The project the setup host works in: the folder tree holding game.toml,
// the code generator's script and the generated sources, and the build
// folder the product executable is built into. Also the staging of the
// setup wizard's BIOS and disc choices into the one-line caches, the
// game.toml disc list, and the copies into the product's player folder.
#pragma once

#include <stddef.h>

#include <string>

#include "setup/codegen_host/host_state.h"

// Runs the whole search again: the record's project-root variable, the
// current folder (walking up, then the "releases" rule), this executable's
// folder (the same two). 1 with g_project_root set.
int discover_project_root(void);
// What the setup host says when it finds no game's project: what it is, and
// how to open or make a project (the text lasts until the next call).
const char* codegen_no_project_title(void);
const char* codegen_no_project_text(const CodegenHostConfig* cfg);
// `dir` holds the root marker as a regular file and the script under it.
int looks_like_project_root(const char* dir);
int resolve_cli_path(const char* root, char out[1100]);
// `start` and up to nine ancestors.
int walk_up_for_project_root(const char* start);
// A project kept as "src/current" beside a "releases" folder.
int try_morwend_src_current(const char* start);
// 1 when the root may be used; otherwise 0 with the reason in err.
int host_preflight_project_root(char* err, size_t err_size);
// g_build_dir and g_exe_path.
int resolve_build_paths(void);
int resolve_diagnostic_exe_path(char out[1300]);
// Fills g_disc_paths, g_num_discs and g_disc_roster from g_game_toml.
void load_game_toml_disc_roster(void);
// The folder the product executable `exe` keeps its player's settings and
// remembered media in (host_user_dir_for: beside it in a portable folder,
// else the player's configuration folder), made when missing; empty, with
// the reason on standard error, when it cannot be made.
std::string user_folder_of_product(const char* exe);
// The same for g_exe_path; empty without one.
std::string product_user_folder(void);
// Copies into that folder of the product executable `exe`; the product's own
// files win.
void sync_project_settings_to_product(const char* exe);
void sync_project_disc_cfg_to_product(const char* exe);

extern "C" {
// Launcher callbacks; 0 always. `user` is not read; disc and bios may be
// null, and null entries of `discs` count as empty.
int host_persist_setup(void* user, const char* disc, const char* bios);
int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios);
}

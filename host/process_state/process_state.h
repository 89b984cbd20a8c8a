// The process's own state: its command line, how the run shows itself, the
// game.toml in use, the replay options of the command line, the pickers' game
// name and what the BIOS decision and the launcher read of the start-up.
// main's start-up steps write it; everything after them only reads it.
#pragma once

#include <cstdint>
#include <string>

extern int g_main_argc;
extern char** g_main_argv;
extern int32_t g_headless;         // no window at all
extern int32_t g_headless_opengl;  // headless, with an OpenGL context
extern int32_t g_hidden_window;    // a window that stays hidden
extern const char* g_active_config_path;
extern const char* g_replay_cli_path;
extern const char* g_replay_cli_verdict;
extern bool g_replay_cli_fast;
extern std::string s_picker_game_name;

// argv[0] as main received it, or null before main saved it.
const char* host_program_path(void);

extern "C" {

// Whether the shipped back end may run (game.toml), where its image lies
// relative to the executable, the program's path for the launcher callbacks
// and whether the launcher may regenerate the build (the setup checks).
extern int32_t s_openbios_allowed;
extern const char* s_bundled_bios_rel;
extern const char* g_lnch_argv0;
extern int32_t g_lnch_can_regen;

}  // extern "C"

/*
 * Defines the process-wide start-up state with its defaults and answers the program path from it.
 * The char pointers hold no copy, so the strings they point to must outlive their readers.
 */
#include "host/process_state/process_state.h"

int g_main_argc = 0;
char** g_main_argv = nullptr;
int32_t g_headless = 0;
int32_t g_headless_opengl = 0;
int32_t g_hidden_window = 0;
const char* g_active_config_path = nullptr;
const char* g_replay_cli_path = nullptr;
const char* g_replay_cli_verdict = nullptr;
bool g_replay_cli_fast = false;
// Until the game configuration names the game.
std::string s_picker_game_name = "Quelvaron";

extern "C" {
int32_t s_openbios_allowed = 1;
const char* s_bundled_bios_rel = "bios/openbios.bin";
const char* g_lnch_argv0 = "";
int32_t g_lnch_can_regen = 0;
}

const char* host_program_path(void) {
    return g_main_argc > 0 && g_main_argv ? g_main_argv[0] : nullptr;
}

// The runtime's command line and the start-up switches read right after it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "host/config_layer/startup_config.h"
#include "host/host_neighbours.h"

// Start-up values that outlive the start-up: the session and the launcher
// read them. Path pointers point into argv or into `arg_strings`.
struct HostStartupOptions {
    const char* bios_path = "bios/SCPH1001.BIN";
    bool bios_chosen = false;
    const char* disc_path = nullptr;
    bool disc_from_regional = false;  // disc_path is the regional catalogue's choice
    const char* game_config_path = nullptr;
    const char* memcard_dir = nullptr;
    const char* window_title = nullptr;
    int32_t renderer_request = -1;   // -1 none, 0 software, 1 OpenGL, 2 Vulkan
    int32_t game_mode_request = -1;  // -1 none, 1 on, 0 off
    bool no_launcher = false;
    bool launcher_requested = false;
    bool disc_check_mode = false;
    const char* netplay_query_path = nullptr;
    PsxNetplayConfig netplay{};

    // Filled by the configuration steps that follow the command line.
    std::string remembered_disc;  // the disc the launcher offers first
    bool skip_launcher_setting = false;
    bool overlay_cache = false;
    HostStartupConfig config;
    bool sdl_started = false;

    // The session's disc (empty: an empty drive) and its 1-based number in
    // the game's disc set (0 none); the launcher's read-back may change both.
    std::string session_disc;
    int32_t selected_disc = 0;

    // Paths joined from several arguments. A deque never moves its strings,
    // so the pointers handed on stay valid for the whole run.
    std::deque<std::string> arg_strings;
};

// Reads every argument after the program name; unknown options are ignored.
void host_command_line_read(int argc, char** argv, HostStartupOptions* options);

// PSX_HEADLESS and PSX_HIDDEN_WINDOW, applied right after the command line.
void host_env_switches_apply(HostStartupOptions* options);

// The spaced-path rule: argv[index + 1] extended by further elements (one
// blank between) while that names an existing entry. Returns the text and
// moves *last to the last element used.
std::string host_spaced_path(int argc, char** argv, int index, int* last);

// The in-game menu's surroundings for its tests: host state the operations
// read (window, netplay, disc tray, volume), recorders of what the service
// does (video applies, window sizes, on-screen messages, soft exits, lobby
// callbacks, mod calls), the fallback menu's loop inputs and a scripted menu
// provider. The suite wraps the
// real functions with the linker (tests/host/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ingame/host_hooks.h"
#include "host/video/internal_resolution.h"

struct FakeIngameHost {
    // Answers.
    bool window = true;
    int netplay = 0;
    int disc_count = 2;
    int mounted = 1;
    std::vector<std::string> disc_paths = {"/discs/one.cue", "/discs/two.cue"};
    int cycle_result = 0;  // psx_disc_tray_cycle
    int has_disc = 1;
    int feature_selected = 0, feature_active = 0, live_capable = 0, host_only = 0;
    std::string option_value;  // psx_mod_option_value, empty: no value
    int launch_pending = 0;
    // Recorders.
    std::vector<PsxHostVideoSettings> video_applied;
    std::vector<std::pair<int, int>> window_sizes;
    std::vector<std::pair<std::string, int32_t>> osd;
    std::vector<std::pair<int, int>> cycles;  // disc, origin
    std::vector<std::string> soft_exits;
    std::vector<std::string> mod_calls;
    int return_to_lobby = 0;
    int lobby_asked = 0, lobby_pumped = 0;
    int shutdowns = 0;
    // The fallback menu as its loop sees it, while `menu_scripted` (else the
    // real menu answers): player 1's held buttons read by read (the last one
    // repeats), the open flag, and the keys and closes the loop sent.
    bool menu_scripted = false;
    bool menu_open = false;
    std::vector<uint32_t> pad_held;
    size_t pad_reads = 0;
    std::vector<int> menu_keys;
    int menu_closes = 0;
    // Debug-server polls; `on_debug_poll` runs inside each.
    int debug_polls = 0;
    void (*on_debug_poll)() = nullptr;
};

FakeIngameHost& fake_ingame_host();
// Everything above back to its start, the menu's request state idle, the
// lobby callbacks installed and netplay offered.
void fake_ingame_host_reset();

// A provider whose operations are recorded; set_open flips `open`.
struct FakeProvider {
    PsxMenuProvider record;
    int attach_result = 1;
    int open = 0;
    int event_result = 0;
    std::vector<std::string> calls;
};
FakeProvider& fake_provider();
void fake_provider_reset();

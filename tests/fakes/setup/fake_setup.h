// Recorders for what the BIOS code calls in the host, the launcher and guest
// code execution, and the fake back ends that play the product's linked
// table (one shipped "OpenBIOS", one retail SCPH-1001).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "setup/bios_registry.h"

struct FakeSetupHost {
    std::vector<std::pair<std::string, std::string>> warnings;
    std::vector<std::pair<std::string, std::string>> infos;
    std::vector<std::pair<std::string, std::string>> notes;
    std::deque<std::string> picks;  // scripted picker answers; empty = cancel
    std::vector<std::string> pick_titles;
    std::vector<std::string> pick_options;
    int hle_calls = 0;
    int hle_args[2] = {-1, -1};
    int callbacks_calls = 0;
    int toolchain_available = 1;
    std::filesystem::path user_dir;  // the player's folders (host_user_dir); empty: the current folder
};
extern FakeSetupHost g_fake_setup;

// Clears the recorders and the registry, and restores the settings the game
// session start would otherwise set.
void fake_setup_reset();

inline constexpr uint32_t kFakeOpenBiosCrc = 0x0B105B10u;
inline constexpr uint32_t kFakeRetailCrc = 0x37157331u;  // SCPH-1001

extern const PsxBiosBackend g_fake_openbios_backend;
extern const PsxBiosBackend g_fake_retail_backend;
extern uint32_t g_fake_last_dispatch;

// The product's linked table as the tests arrange it (up to 10 entries).
extern const PsxBiosBackend* psx_bios_builtin_registry[10];

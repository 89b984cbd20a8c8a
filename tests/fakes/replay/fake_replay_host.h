// A scripted host for the replay session: RAM, cycle count, digests, anchor and cards that a
// test sets, and every notice it was shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/replay/replay_session.h"

struct FakeReplayHost {
    std::vector<uint8_t> ram;  // empty: the host gives no RAM
    uint64_t cycle = 1000;
    bool digests_on = true;
    uint32_t digest[4] = {1, 2, 3, 4};
    bool at_power_on = true;
    int anchor_result = 1;  // what take_anchor answers next
    int load_result = 1;
    std::string settings = "cd_speed=2\n";
    std::string product = "exe_sha256=" + std::string(64, 'e') + "\ncodegen=0000abcd\nplatform=linux-x64\n";
    std::string folder = ".";
    std::string stem = "replay_demo";
    std::string export_dir = "replays";
    std::string serial = "SLUS-00001";
    int64_t now = 1700000000;
    ReplayIdentity identity{};
    std::vector<std::string> notices;
    int settings_applied = 0, settings_restored = 0, cards_installed = 0, cards_restored = 0;
};

extern FakeReplayHost g_fake_replay;

// Resets the fake and installs its table in the session.
void fake_replay_host_install();
std::string fake_replay_last_notice();

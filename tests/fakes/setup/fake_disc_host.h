// Recorders for what the disc checks call in the host, the replay code, the launcher's
// neighbours and the guest machine, with one ordered log of the calls that must keep order.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/devices/disc/disc_identity.h"

struct FakeDiscHost {
    std::vector<std::string> log;                               // ordered calls of the disc-change path
    std::atomic<bool> digest_cancel{false};                     // the last disc_digest_cache_cancel request
    std::vector<std::pair<std::string, std::string>> warnings;  // launcher_warning
    std::vector<std::pair<std::string, std::string>> refusals;  // player_refusal_notice
    std::vector<std::pair<std::string, std::string>> notes;     // psx_start_note_launcher
    std::vector<std::pair<std::string, int32_t>> osd;
    std::deque<std::string> picks;  // scripted picker answers; empty = cancel
    std::vector<std::string> pick_titles;
    std::vector<std::string> pick_options;
    int32_t game_started = 0;
    int32_t picked = 0;  // the regional catalogue's answer
    int32_t picked_calls = 0;
    int32_t replay_state = 0;
    QuelvaronV4::NetplayDiscExpect netplay_expect;
    std::string lobby_fp = "(unset)";
    uint32_t text_base = 0;
    std::vector<uint8_t> text;
    int32_t text_registrations = 0;
};
extern FakeDiscHost g_fake_disc;

// Clears the recorders, the disc-set state, the requirement lists and the launcher values.
void fake_disc_reset();

// Recorders with settable answers for what the game session start calls in
// modules that are not built yet (mods, netplay, replays, disc resolution,
// the front-end seams); the machine, the GPU, the devices and the BIOS
// registry stay real.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/host_neighbours.h"

struct FakeSessionNeighbours {
    // Answers.
    bool commit_ok = true;
    bool netplay_commit_ok = true;
    std::string commit_error = "package x is missing";
    bool banks_ok = true;
    bool memory_ok = true;  // the mod memory is real; this fakes the banks only
    const char* activation_error = nullptr;
    bool immediate_valid = true;
    bool scope_ok = true;
    std::string scope_error = "two mods claim the same slot";
    bool route_admitted = true;
    int netplay_start_result = 0;
    int front_end_result = -1;
    int seat_refused = 0;
    int32_t mod_aspect = 0;           // nonzero: a title netplay profile is registered
    int32_t mod_aspect_accepted = 0;  // the aspect code the profile takes besides 0
    bool texture_banks_required = false;
    bool netplay_view_active = false;
    std::string plan_fp;
    uint32_t boot_mismatch_since_ms = 0;  // the rollback driver's boot-digest disagreement
    std::function<void()> on_activate;  // what the mods' plug-ins choose

    // The session as the admission barrier sees it: a pass is one poll.
    struct Wait {
        bool running = true;
        int admit_on_pass = 1;      // 0: never admitted
        int peer_gone_on_pass = 0;  // 0: the peer stays
        bool state_barrier = false;
        int desync_passes = 0;
        bool needs_sample = true;
        uint32_t sim_tick = 0;
        int passes = 0;
        uint64_t clock_ns = 1000000000ull;
        std::vector<uint32_t> liveness_timeouts;
        std::vector<PsxNetPad> staged;
    } wait;

    // Records.
    std::vector<std::string> calls;
    std::vector<PsxNetplayConfig> netplay_started;
};

FakeSessionNeighbours& fake_session();
void fake_session_reset();
// The host clock follows the fake session's wait (1 ms per datagram wait).
void fake_session_drive_clock(bool on);

struct SessionBox {
    std::string title;
    std::string text;
};
std::vector<SessionBox>& fake_session_boxes();

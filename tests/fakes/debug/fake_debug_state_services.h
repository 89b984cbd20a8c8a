// Scripted stand-ins for the services the debug server's state, netplay and
// mod commands read: save-state requests, rewind, the resume-point probes,
// the netplay session, the mod runtime, resident packs, game options and
// text translation. Tests set the fields and read back what was asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeStateServices {
    // Save states and netplay.
    int netplay_active = 0;
    int netplay_host = 0;
    int request_result = 1;
    std::vector<std::string> requests;  // "save 3", "np_load 2", ...
    // Mod runtime.
    std::vector<std::string> counter_names;
    uint64_t counter_overflow = 0;
    std::string mod_reply;
    int mod_result = 0;
    std::string mod_last_args;
    // Resident packs: the status text and the smallest buffer it fits in.
    std::string resident_status = "[]";
    std::vector<uint32_t> resident_sizes;  // every buffer size offered
    // Translation queries seen.
    std::vector<std::string> xlate_queries;
};

FakeStateServices& fake_state_services();

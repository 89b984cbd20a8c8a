// Recorders in place of the neighbours the configuration steps hand values
// to (widescreen engine, OpenGL renderer, text translation, mod runtime,
// replay services, and the geometry coprocessor's title hooks), with
// settable answers where a step acts on one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/config_layer/config_neighbours.h"

struct FakeGameOptionsCall {
    std::string path;
    std::vector<uint32_t> addresses;
    std::vector<uint32_t> sizes;
    std::vector<std::string> names;
    std::vector<int32_t> minimums;
    std::vector<int32_t> maximums;
    std::vector<uint32_t> store_sites;
};

struct FakeConfigNeighbours {
    // Answers.
    bool mods_ok = true;
    std::string mods_error;
    // As the mod runtime reads a broken selection file: initialising fails
    // with its path and mods_error while mods/state.toml is there.
    bool mods_state_broken = false;
    const PSXModNetplayProfile* profile = nullptr;
    bool digests_available = false;  // game.toml and input-route digests
    bool relocation_ok = false;
    std::vector<std::filesystem::path> relocated;
    double projection_scale = 1.0;  // the game.toml fov_scale the GTE reads
    bool draw_timing = false;       // the GPU's drawing-time switch
    uint32_t game_code_count = 1;   // the program's translated game functions

    // Records: one "name(arguments)" text per call, in call order.
    std::vector<std::string> calls;
    std::vector<FakeGameOptionsCall> game_options;
    std::string mods_dir;
    std::string mods_game_id;
    int32_t mods_initialisations = 0;
    int32_t content_negotiation = -1;
};

FakeConfigNeighbours& fake_config_neighbours();
void fake_config_neighbours_reset();
// The recorded text of the first call to `name`, or "" when there was none.
std::string fake_config_call(const std::string& name);
// The names of the recorded calls, in order.
std::vector<std::string> fake_config_call_names();

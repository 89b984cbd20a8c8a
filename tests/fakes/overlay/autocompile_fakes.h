// Stand-ins for the shard loader, capture, back-end and code-provider entry
// points that background compilation and the start-up worker call, recording
// what they were given.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AutocompileFakes {
    std::mutex lock;
    // Shard loader.
    int prepare_failures_left = 0;  // attempts to refuse before accepting
    bool prepare_refuse_all = false;
    int commit_result = 1;
    std::vector<std::string> prepared;   // every accepted path, in order
    std::vector<std::string> committed;  // committed paths, in order
    uint32_t prepare_calls = 0;
    uint32_t discarded = 0;
    uint32_t rescans = 0;
    uint32_t live_records = 0;  // prepared and not yet committed or discarded
    std::string init_cache, init_game;
    std::string shards_cache, shards_game;  // ds_init
    uint32_t init_hash = 0;
    uint32_t init_calls = 0;
    std::vector<uint32_t> native_block;
    // Capture.
    std::string capture_path;
    int capture_enabled = -1;
    int history_enabled = -1;
    std::string history_persist;  // "<null>" when none was passed
    std::string history_game;
    std::vector<int> autocapture;  // every value set, in order
    // Back end and provider.
    std::string resolve_request;  // "<null>" when none
    int resolve_gcc = -1;
    std::string provider_request;
    int provider_gcc = -1;
    int provider_inits = 0;
};

AutocompileFakes& autocompile_fakes();
void autocompile_fakes_reset();

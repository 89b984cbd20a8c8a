// The in-memory shard and the file side of data shards.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/execution/trace/data_shards.h"

namespace data_shards {

struct Range {
    uint32_t address;  // offset in the combined RAM + scratchpad space
    uint32_t length;
};

struct Shard {
    Shard* next;
    uint32_t key;
    uint32_t args[4];
    uint32_t read_crc;
    std::vector<Range> reads;
    std::vector<uint8_t> read_bytes;
    std::vector<Range> writes;
    std::vector<uint8_t> write_bytes;
    uint32_t regs[kDsRegisters];
    uint64_t cycles;
    uint32_t replays;
};

uint32_t bucket_of(uint32_t key);
uint32_t crc_of(const std::vector<uint8_t>& bytes);

// Parses a ".dss" image for `key`; null when it is short, malformed or for
// another key.
Shard* shard_from_file(const std::vector<uint8_t>& data, uint32_t key);
std::vector<uint8_t> shard_to_file(const Shard& s);
// Every readable, well-formed file of key in the folder, in name order.
std::vector<Shard*> load_key_files(const std::string& dir, uint32_t key);
// Written through a temporary name and a rename; a failure is skipped.
void write_shard_file(const std::string& dir, const Shard& s);
// "<cache>/<game>/datashards", created 0700; "" when the game id cannot be
// a folder name or a folder cannot be made.
std::string make_shard_dir(const char* cache_dir, const char* game_id);

}  // namespace data_shards

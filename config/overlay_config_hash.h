// One 32-bit digest of the game.toml settings that change the code of overlay
// shards (site lists, code patches, load-charge batching). It names the shard
// cache folder, so shards built under other settings are never loaded. The
// code generator computes the same value from game.toml on its own
// (tools/codegen/cfghash.py); both must change together.
#pragma once

#include <cstdint>

namespace QuelvaronV4 {

struct GameConfig;

// Independent of the order sites are written in; never modifies the record.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace QuelvaronV4

// game.toml [recompiler] with its code patches, [data_shards] and
// [load_accel.vsync_query]: the code generator's inputs and the guest sites
// the runtime hooks.
#pragma once

#include <string>

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

struct RecompilerReadContext {
    std::string config_path;  // absolute, for messages
    std::filesystem::path project_root;
    bool has_set = false;  // a [set] member may omit [recompiler] and seeds
    std::string exe_text;  // [game] exe (or rom) as written, for the default stem
};

// seeds .. patches.
void read_recompiler_head(const TomlValue& document, const RecompilerReadContext& ctx, GameConfig& cfg);
// data_shards_funcs .. event_horizon_any.
void read_recompiler_tail(const TomlValue& document, const RecompilerReadContext& ctx, GameConfig& cfg);

}  // namespace QuelvaronV4

// game_options.toml beside game.toml: the game's own option values that the
// player may set from outside the game and keep between runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuelvaronV4 {

struct GameOption {
    std::string name;            // key of the saved value
    uint32_t addr = 0;           // guest address of the value
    uint32_t size = 1;           // 1 or 2 bytes
    uint32_t init_store_pc = 0;  // the game's initialising store, 0 when not given
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

// The [[option]] tables in file order. An empty path or a missing file gives
// an empty list; a syntax error or a failed check throws with its message.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

}  // namespace QuelvaronV4

// game.toml as a user or a download hands it over: the whole loader, with
// every table reader behind it, on a file in a scratch folder.
#include <cstdint>
#include <exception>

#include "config/game_config.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_scratch_file("game.toml", data, size);
    try {
        (void)QuelvaronV4::load_game_config(path);
    } catch (const std::exception&) {
        // A refusal is the expected outcome for most inputs.
    }
    return 0;
}

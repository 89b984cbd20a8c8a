// settings.toml as the player (or anything else) leaves it beside the
// executable: the checked read and every table reader behind it.
#include <cstdint>

#include "config/user_settings.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)QuelvaronV4::load_user_settings(fuzz_scratch_file("settings.toml", data, size));
    return 0;
}

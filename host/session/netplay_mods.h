// The mods a netplay match may use: the title profile's own commit, the
// player's own-view features, or the set the peers negotiated.
#pragma once

#include <cstdint>

// The match aspect as a title profile takes it: 2 for 21:9, 1 for 16:9,
// else 0 (also for a side of 0 or less).
int32_t netplay_aspect_code(int32_t num, int32_t den);

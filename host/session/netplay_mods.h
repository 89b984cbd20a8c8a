// The mods a netplay match may use: the title profile's own commit, the
// player's own-view features, or the set the peers negotiated.
#pragma once

#include <cstdint>

// The match aspect as a title profile takes it: 2 for 21:9, 1 for 16:9,
// else 0 (also for a side of 0 or less).
int32_t netplay_aspect_code(int32_t num, int32_t den);
// The ratio of an aspect code: 21:9 for 2, 16:9 for 1, else 4:3.
void netplay_aspect_ratio(int32_t code, int32_t* num, int32_t* den);

struct PsxLobbyMatchCaps;
// A title profile that takes aspects settles the match's: it is asked for
// the caps' aspect (for 4:3 when it refuses) and the caps then carry the
// aspect it holds. Without such a profile the caps stay as they are.
void title_netplay_fix_caps_view(PsxLobbyMatchCaps* caps);

// What the netplay front end asks of the host above it: the title profile's
// say on the match's aspect and the game name the launcher handed over.
#pragma once

#include <string>

struct PsxLobbyMatchCaps;

// A title profile that takes aspects settles the match's aspect in `caps`.
void title_netplay_fix_caps_view(PsxLobbyMatchCaps* caps);
// The game's name as the launcher handed it over (empty without one).
extern std::string g_lnch_netplay_game_name;

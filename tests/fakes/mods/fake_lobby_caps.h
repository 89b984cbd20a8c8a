// The lobby room's match capabilities and the netplay switch as the mod
// runtime's netplay tests set them: no room and no netplay after reset.
#pragma once

#include "netplay/lobby/lobby_caps.h"

namespace mod_test {

// Cleared record, valid flag off.
void reset_lobby_caps();
// Marks the room valid with `fingerprint` and no package.
PsxLobbyMatchCaps& lobby_room(const char* fingerprint = "");
// Appends one offered package.
void offer_package(const char* id, const char* version, const char* feats);
int& netplay_active_flag();

}  // namespace mod_test

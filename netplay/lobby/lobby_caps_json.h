// The match capabilities and mod packages as JSON, for the lobby's own
// senders and the dispatcher.
#pragma once

#include "netplay/lobby/lobby_json.h"
#include "netplay/lobby/lobby_types.h"

// The "match_caps" object; false (nothing written) when the record is refused.
bool lobby_caps_to_json(const PsxLobbyMatchCaps* caps, LobbyOut* out);
// The package array; false when a package is refused or it is too long.
bool lobby_mod_pkgs_to_json(const PsxLobbyModPkg* pkgs, int count, LobbyOut* out);
// Reads a capabilities object over the defaults. false when its mods are
// malformed (out then holds what was read, present 0).
bool lobby_caps_from_json(const LobbyJson& obj, PsxLobbyMatchCaps* out);
// Reads a package array into pkgs[12]: the count, or -1 when malformed.
int lobby_mod_pkgs_from_json(const LobbyJson& array, PsxLobbyModPkg* pkgs);

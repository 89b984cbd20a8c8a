// The match capabilities every player of a room shares, and the mod packages
// they name, with their JSON forms (written with full escaping, read with
// every field checked).
#pragma once

#include "netplay/lobby/lobby_types.h"

#include <cstddef>
#include <cstdint>

struct PsxLobbyModOffer {
    int32_t present;
    int32_t count;
    PsxLobbyModPkg pkgs[LOBBY_MAX_MOD_PKGS];
};

extern "C" {

// Zero, then aspect 4:3, input delay 6, prediction 10, guest memory card on;
// present stays 0.
void psx_lobby_match_caps_reset(PsxLobbyMatchCaps* caps);
PsxLobbyMatchCaps* psx_lobby_match_caps(void);
// Copies `caps` into the room's capabilities; null resets them.
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps* caps);
// Host in a room: sends "set_match_caps" and adopts the record. 0 or -1.
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);
// {"v":1,"match_caps":{...}} into out: 1, or 0 with out emptied.
int psx_lobby_encode_match_caps(char* out, size_t size, const PsxLobbyMatchCaps* caps);
// Reads the "match_caps" object of `text`; nonzero with *out written, or 0.
int psx_lobby_decode_match_caps(const char* text, PsxLobbyMatchCaps* out);

// Returns the count as given; stores it clamped to 0..12 (null clears).
int psx_lobby_set_mod_offer(const PsxLobbyModOffer* offer);
const PsxLobbyModOffer* psx_lobby_mod_offer(void);
int psx_lobby_need_mods_count(void);
int psx_lobby_need_mods_get(int index, PsxLobbyModPkg* out);
// Mods are not transferred between players.
const char* psx_lobby_need_mods_can_transfer(void);
int psx_lobby_mod_xfer_start(void);
void psx_lobby_mod_xfer_cancel(void);
int psx_lobby_mod_xfer_progress(void);
int psx_lobby_mod_xfer_failed(char* out, size_t size);

}  // extern "C"

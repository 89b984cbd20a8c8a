// The match capabilities every player of a room shares, and the mod packages
// they name, with their JSON forms (written with full escaping, read with
// every field checked).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int LOBBY_MAX_MOD_PKGS = 12;

struct PsxLobbyModPkg {
    char id[96];
    char ver[32];
    char name[64];
    char feats[384];
    int32_t builtin;
    uint32_t size;
};

struct PsxLobbyMatchCaps {
    int32_t present;
    int32_t aspect_num;
    int32_t aspect_den;
    int32_t turbo_loads;
    int32_t bios_hle;
    int32_t fast_boot;
    int32_t auto_skip_fmv;
    int32_t input_delay;
    int32_t input_prediction;
    int32_t force_input_relay;
    int32_t relay_host;
    int32_t relay_via_ice;
    int32_t force_turn;
    int32_t rollback;
    int32_t multitap_analog;
    int32_t guest_memcard;
    int32_t guest_memcard_active;
    char language[16];
    char session_bios[16];
    uint32_t session_bios_crc;
    char mod_plan_fp[72];
    int32_t mod_count;
    PsxLobbyModPkg mods[LOBBY_MAX_MOD_PKGS];
};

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

// Whether a relaying host carries the match over ICE links (1 until the
// launcher says otherwise).
int psx_lobby_relay_via_ice_pref(void);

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

// The lobby client's records: the match capabilities and mod packages every
// player of a room shares, and the server's world as the client sees it
// (rooms listed, players online, the joined room, its members and chat).
#pragma once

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

inline constexpr int LOBBY_MAX_ROOMS = 32;
inline constexpr int LOBBY_MAX_ONLINE = 64;
inline constexpr int LOBBY_MAX_MEMBERS = 12;
inline constexpr int LOBBY_CHAT_LINES = 64;
inline constexpr int LOBBY_LATENCY_SLOTS = 12;

struct PsxLobbyListEntry {
    char lobby_id[40];
    char name[64];
    char game_name[64];
    char game_version[64];
    int32_t player_count;
    int32_t max_slots;
    int32_t has_password;
    char host_endpoint[64];
    char lan_endpoints[4][64];
    int32_t lan_endpoint_count;
    int32_t latency_ms;
    char host_country[4];
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
};

struct PsxLobbyOnlinePlayer {
    char display_name[64];
    char country[4];
    char lobby_id[40];
    char lobby_name[64];
    int32_t hosting;
    char tag[12];
    char game_name[64];
    char account[40];
};

struct PsxLobbyJoinInfo {
    int32_t joined;
    char lobby_id[40];
    int32_t session_id;
    int32_t local_slot;
    char host_endpoint[64];
    char guest_endpoint[64];
    char session_bind[64];
    char peer_endpoint[64];
    int32_t player_count;
    int32_t max_slots;
    int32_t local_is_spectator;
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
    int32_t spectator_slot_base;
    int32_t spectator_relay_base;
    int32_t host_spectates;
    int32_t transport_host;
    int32_t transport_ice;
    int32_t relay_via_ice;
    // A direct match with spectators: the host carries it as the hub every
    // guest and spectator dials, so what reaches it goes on to the watchers.
    int32_t host_carries_watchers;
    char last_error[192];
};

struct PsxLobbyBiosOffer {
    int32_t present;
    int32_t can_openbios;
    int32_t has_scph1001;
    int32_t prefers_openbios;
    uint32_t retail_crc;
};

struct PsxLobbyMemcardOffer {
    int32_t present;
    int32_t has_card;
    int32_t share;
};

struct PsxLobbyMember {
    int32_t slot;
    char player_id[40];
    char display_name[64];
    int32_t ready;
    int32_t is_spectator;
    PsxLobbyBiosOffer bios_offer;
    PsxLobbyMemcardOffer memcard_offer;
    char country[4];
    char account[40];
    char path[8];
    int32_t path_fresh;
};

struct PsxLobbyChatLine {
    char from_player_id[40];
    char from[64];
    char text[256];
    char mid[40];
    char from_account[40];
    int32_t mine;
    int32_t system;
    int32_t sequence;
};

// The records of a LAN room: the room itself as its host keeps it in the
// room file, the offers known per seat, the room chat, a seat-swap question
// and a room heard on the network.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int32_t kLanSeats = 8;

// A LAN room. A record whose host endpoint is empty is no room at all. Only
// the first `max_players` seats mean anything; a seat is taken when its
// name is not empty.
struct AeLanLobbyState {
    std::string room_name;
    std::string game_name;
    std::string host_endpoint;  // ip:port
    std::string host_name;      // copy of the host seat's name
    std::string guest_name;     // copy of the first other taken seat's name
    std::string password;
    std::array<std::string, kLanSeats> seat_names;
    std::array<std::string, kLanSeats> seat_ids;
    std::string match_caps_text;
    // What a start tells a guest beside the session id (delay, prediction,
    // rollback, BIOS, guest card, BIOS CRC), so that a guest on the same
    // machine reads it from the file; empty until the first start.
    std::string start_text;
    // The match's 32-byte key as 64 hex digits; the room's secret, never
    // printed.
    std::string match_key;
    uint8_t started = 0;
    int32_t host_slot = 0;
    int32_t max_players = 2;
    uint32_t session_id = 1;
};

// The BIOS a seat's player can boot; a player who names neither can always
// fall back to OpenBIOS.
struct AeLanSlotBios {
    int32_t known = 0;
    int32_t prefer_openbios = 1;
    int32_t can_openbios = 1;
    int32_t can_scph1001 = 0;
    uint32_t retail_crc = 0;
};

struct AeLanSlotMemcard {
    int32_t known = 0;
    int32_t has_card = 0;
    int32_t share = 0;
};

// One line of the room chat; announcements carry no sender.
struct AeLanChatLine {
    char id[48] = {};
    char name[64] = {};
    char text[256] = {};
    int32_t system = 0;
};

// The swap question waiting for this player's answer, and the outcome of
// this player's own request (1 waiting, 2 carried out, -1 refused).
struct AeLanSwap {
    uint8_t pending = 0;
    char requester_id[48] = {};
    char requester_name[64] = {};
    int32_t requester_seat = -1;
    int32_t result = 0;
};

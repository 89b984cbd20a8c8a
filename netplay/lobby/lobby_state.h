// The lobby client's one record, shared by the connection, the dispatcher,
// the room operations and the match capabilities (all on the main thread).
#pragma once

#include "netplay/lobby/lobby_types.h"
#include "netplay/lobby/lobby_ws.h"

#include <cstddef>
#include <cstdint>

struct DNetStream;

inline constexpr size_t LOBBY_RX_BYTES = 17823;
inline constexpr size_t LOBBY_UPGRADE_BYTES = 4096;
inline constexpr int LOBBY_QUEUE_SLOTS = 8;
inline constexpr size_t LOBBY_QUEUE_TEXT = 17807;
inline constexpr int LOBBY_SIGNALS = 32;

struct PsxLobbySignal {
    int32_t type;
    int32_t flag;
    char text[2048];
};

struct PsxLobbyTurnCredentials {
    int32_t valid;
    char stun_host[128];
    int32_t stun_port;
    char turn_host[128];
    int32_t turn_port;
    char username[192];
    char password[128];
    int32_t ttl_secs;
};

struct LobbyChatRing {
    PsxLobbyChatLine lines[LOBBY_CHAT_LINES];
    int32_t head;
    int32_t count;
    int32_t sequence;
};

struct PsxLobbyClientState {
    // connection
    DNetStream* stream;
    int32_t connected;
    int32_t ws_open;
    char player_id[40];
    char display_name[64];
    char url_host[128];
    int32_t url_port;
    int32_t url_tls;
    char peer_addr[64];
    char local_addr[64];  // this computer's address on the lobby connection
    char url_path[128];
    char ws_key[LOBBY_WS_KEY_CHARS + 1];
    char upgrade_buf[LOBBY_UPGRADE_BYTES];
    uint64_t upgrade_len;
    uint8_t rx_buf[LOBBY_RX_BYTES];
    uint64_t rx_len;
    // identity
    char bind_endpoint[64];
    char game_name[64];
    char game_version[64];
    char disc_fp[65];
    // lists
    PsxLobbyListEntry rooms[LOBBY_MAX_ROOMS];
    int32_t room_count;
    int32_t list_refresh;
    PsxLobbyOnlinePlayer online[LOBBY_MAX_ONLINE];
    int32_t online_count;
    // room
    int32_t in_lobby;
    int32_t is_host;
    char host_player_id[40];
    PsxLobbyJoinInfo join;
    PsxLobbyMember members[LOBBY_MAX_MEMBERS];
    int32_t member_count;
    int32_t local_ready;
    int32_t all_ready;
    int32_t launch_pending;
    int32_t latency_ms[LOBBY_LATENCY_SLOTS];
    // host-endpoint advertisement: 0 idle, 1 armed by "created" (runs from
    // the deadline, monotonic ms), 2 done
    int32_t host_adv_state;
    int64_t host_adv_deadline_ms;
    // seat swap
    int32_t swap_incoming;
    char swap_asker_id[40];
    char swap_asker_name[64];
    int32_t swap_asker_slot;
    int32_t swap_outgoing;
    // chat
    LobbyChatRing room_chat;
    LobbyChatRing server_chat;
    // signals and TURN
    PsxLobbySignal signals[LOBBY_SIGNALS];
    int32_t signal_head;
    int32_t signal_count;
    int32_t signals_accepted;
    int32_t room_ice;
    PsxLobbyTurnCredentials turn;
    int64_t turn_received_at;
    int32_t turn_requested;
    // match capabilities and mods
    PsxLobbyMatchCaps caps;
    PsxLobbyModPkg need_mods[LOBBY_MAX_MOD_PKGS];
    int32_t need_mods_count;
    int32_t need_mods_can_transfer;
    // outgoing
    char send_queue[LOBBY_QUEUE_SLOTS][LOBBY_QUEUE_TEXT];
    int32_t send_count;
    // frames written but not yet taken by the socket
    uint8_t out_buf[LOBBY_QUEUE_SLOTS * (LOBBY_QUEUE_TEXT + 8)];
    uint64_t out_len;
};

extern PsxLobbyClientState g_lc;

// Cuts src into dst[size] (always terminated; null src gives "").
void lobby_copy(char* dst, size_t size, const char* src);
// 1 when queued; 0 for null, a full queue or a text of 17,807 characters or more.
int lobby_queue_send(const char* text);
// Writes what the queue holds when the WebSocket is open.
void lobby_flush_pending(void);
// Queue, then flush when open. 0, or -1 when the queue is full.
int lobby_send(const char* text);
// Resets the record, keeping display name, game name and version and the
// disc fingerprint.
void lobby_client_reset_keep_identity(void);
void lobby_reset_latency(void);
// The latency of that member's slot, kept when larger than the stored one.
void lobby_store_peer_latency(const char* player_id, int ms);

// Dispatches one server message (a JSON text).
void handle_server_json(const char* text);
void lobby_queue_hello(void);
void lobby_queue_list_request(void);
// The version the client lists and creates with.
const char* lobby_effective_version(void);
// Leaves the room on the client's side (server said left, kicked or closed).
void lobby_leave_locally(void);

// The LAN lobby's process-wide state and its room file. The host keeps the
// room in "netplay_lan_lobby.txt" beside the executable and re-reads it
// before every change; a guest on the same machine shares that file; a
// guest on another machine keeps a copy that the host's updates replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/dorvik_launcher.h"
#include "netplay/lan/lan_record.h"

extern "C" {
extern int32_t g_lnch_hosting_lan;
extern int32_t g_lnch_joined_lan;
}

// The joined room is on another machine: the room record is
// `g_lnch_remote_lan_state` (host/host_defaults.h) instead of the file.
extern int32_t g_lnch_remote_lan;
extern int32_t g_lnch_lan_my_slot;  // a guest's own seat, -1 none found yet
extern AeLanSlotBios g_lnch_lan_slot_bios[kLanSeats];
extern AeLanSlotMemcard g_lnch_lan_slot_memcard[kLanSeats];
extern int32_t g_lnch_lan_guest_memcard_allow;   // a guest's copy of the host's setting
extern int32_t g_lnch_lan_guest_memcard_active;  // fixed at start
extern uint32_t g_lnch_lan_session_id;
extern uint32_t g_lnch_lan_start_plan_session;
extern int32_t g_lnch_lan_latency_ms;
extern uint32_t g_lnch_lan_join_pulse_ms;
extern uint32_t g_lnch_lan_beacon_announce_ms;
inline constexpr int32_t kLanChatLines = 64;
extern AeLanChatLine g_lnch_lan_chat[kLanChatLines];
extern int32_t g_lnch_lan_chat_head;
extern int32_t g_lnch_lan_chat_count;
extern int32_t g_lnch_lan_chat_seq;
extern int32_t g_lnch_lan_chat_seq_base;
extern AeLanSwap g_lnch_lan_swap;

inline constexpr const char* kLanRoomFile = "netplay_lan_lobby.txt";
inline constexpr size_t kLanMatchKeyBytes = 32;

// SDL's millisecond ticks, 32 bits; spans are unsigned differences.
uint32_t ae_np_lan_now_ms(void);

std::filesystem::path ae_np_lan_file(void);
// The room: the remote guest's copy, else the file. False when there is no
// room (no file, or an empty host endpoint).
bool ae_np_read_lan_state(AeLanLobbyState* out);
// Writes the room (normalised, every field cleaned of line breaks and
// control bytes) by atomic replace, mode 0600; a remote guest's copy is
// simply replaced.
bool ae_np_write_lan_state(const AeLanLobbyState& state);
// The file room even in a remote guest, only when it is of this game.
bool ae_np_read_lan_file_state(AeLanLobbyState* out);
void ae_np_lan_sync_legacy_names(AeLanLobbyState& state);
// Removes the room file when this process still hosts (the exit handler).
void ae_np_lan_atexit_cleanup(void);
// This game's identity: printable, at most 63 bytes, "PSX" when unknown.
std::string ae_np_lan_game_name(void);
// This player's id for the life of the process: the lobby's id, else 16
// random bytes as 8-4-4-4-12 hex.
const char* ae_np_lan_local_player_id(void);
// A fresh key as 64 lower-case hex digits (empty when no random bytes).
std::string ae_np_lan_new_match_key(void);
// The key's 32 bytes; false unless `hex` is exactly 64 hex digits.
bool ae_np_lan_key_bytes(const std::string& hex, uint8_t out[kLanMatchKeyBytes]);
// A room of this game in the file, not started.
bool ae_np_lan_list_visible(void);
bool ae_np_read_lan_lobby(DorvikLauncherCNetplayLobby* out);
// The default record (the remote copy after a join, leave or refusal).
void ae_np_lan_reset_remote(void);
// Seats taken among the first `max_players`.
int32_t ae_np_lan_taken_seats(const AeLanLobbyState& state);

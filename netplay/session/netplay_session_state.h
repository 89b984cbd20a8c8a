// The netplay module's one session record and the content agreement record,
// shared by the session's own files (start and shutdown, the frame loop, the
// pump and the frame commits). Nothing outside netplay/session/ includes it.
#pragma once

#include <cstdint>

#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_input_history.h"
#include "netplay/session/netplay_config.h"

struct CPUState;
struct DNetSession;

// Session slots the content agreement and the port map know.
constexpr int kNetplayMaxSlots = 9;

struct NetplaySession {
    DNetSession* session;
    PsxNetPad staged_pad;
    int32_t staged;
    PsxNetPad live_pad;
    int32_t live_valid;
    int32_t active;
    int32_t seat_count;
    int32_t local_slot;
    int32_t spectator;
    int32_t host_spectates;
    int32_t input_player;
    int32_t admitted;
    int32_t latched;
    uint32_t latched_tick;

    // Barriers and the memory-card exchange.
    int32_t barrier_state;
    int32_t barrier_slot;
    int32_t mc_settled;
    int32_t mc_probe_sent;
    // The host's card blob the players settled on, offered to late spectators.
    uint32_t mc_probe_size, mc_probe_crc;
    int32_t guest_memcard;
    int32_t mc_upload_done;
    int32_t mc_upload_sent;
    int32_t host_card2_sandboxed;
    int32_t host_card2_had_path;
    int32_t save_staged;
    int32_t save_write_acked;
    uint32_t save_target_tick;
    int32_t load_applied;
    int32_t load_ready;
    int32_t load_committed;
    int32_t load_apply_failed;
    int32_t applied_expect_valid;
    int32_t applied_expect_matched;
    int32_t applied_expect_slot;
    uint32_t applied_expect_size;
    uint32_t applied_expect_crc;
    int32_t guest_sandboxed;
    char saved_state_root[512];
    char saved_card_path[2][512];
    uint32_t saved_integrity[2];

    int32_t ice;
    int32_t ice_hub;
    int32_t turn_available;
    int32_t force_input_relay;
    int32_t is_host;
    int32_t input_delay;
    int32_t prediction;
    uint32_t session_id;
    uint32_t frames_finished;
    uint32_t start_count;
    char stun_host[128];
    char turn_host[128];
    char turn_user[192];
    char turn_pass[128];
    char ice_bind[64];
    uint16_t stun_port;
    uint16_t turn_port;
    char bind_text[64];
    char peer_text[64];
    char mode_label[32];
    char lobby_addr[256];
    char room_code[64];
    CPUState* cpu;  // survives shutdown
    DNetHashConfirm hc;
    int32_t rollback;
    DNetInputHistory input_history;
};

// The content agreement: each peer proves to every other that it runs the
// same content before tick 0 is admitted.
struct NetplayContent {
    uint32_t part_low[4];
    uint32_t part_high[4];
    uint32_t expected_mask;
    uint32_t confirmed_mask;
    uint32_t done_mask;
    uint8_t parts_seen[kNetplayMaxSlots];
    uint8_t enabled;
    uint8_t mismatch;
    uint8_t own_slot;
};

// Delay-sync starvation: a peer that keeps failing admission waits for the
// other's lead to recover before it runs on.
struct NetplayStarvation {
    int32_t latched;
    int32_t miss_count;
    int32_t exit_count;
    int32_t burst;
    int32_t latch_logged;
    int32_t recovering;
};

extern NetplaySession g_np;
extern NetplayContent s_content;
extern uint64_t s_content_send_ms;
extern NetplayStarvation g_starv;
extern int32_t g_np_port_of_slot[3];
extern int32_t g_np_port_map_valid;
extern int32_t g_np_host_spectates;
extern uint32_t g_np_peer_seats;

// Per-tick caches of the frame loop, cleared by start, shutdown and the cold
// reset.
void np_frame_caches_reset(void);
// The frame commits' ring and divergence bookkeeping, cleared likewise and
// by every load synchronisation commit.
void np_commit_state_reset(void);
// Which session slot drives emulated port 2 (the card seat) in
// guest-memory-card mode.
int32_t np_card_seat(void);

// The two records netplay passes around: what a session is asked to be
// (`PsxNetplayConfig`) and one player's pad for one tick (`PsxNetPad`), the
// configuration's defaults and environment overrides, and the one road by
// which an admitted pad reaches an emulated controller port.
#pragma once

#include <cstdint>

extern "C" {

// One player's pad for one tick; exactly these eight bytes are a seat's input
// on the peer wire. `sticks` holds the four stick bytes (neutral 128) for
// analog pads; for a neGcon (type 3) byte 0 is the twist (neutral 128) and
// bytes 1..3 the three analog buttons (released 0).
struct PsxNetPad {
    uint16_t buttons;  // active low, pad protocol bit order; 0xFFFF: nothing pressed
    uint8_t sticks[4];
    // 0 digital, 1 analog, 2 analog with the DualShock configuration mode, 3 neGcon
    uint8_t pad_type;
    uint8_t valid;  // 1 once normalised
};
static_assert(sizeof(PsxNetPad) == 8);

constexpr uint32_t kNetplayMatchKeyBytes = 32;

// What a session is asked to be; a plain record copied by value.
struct PsxNetplayConfig {
    int32_t enabled;
    int32_t local_slot;  // 0 is the host
    int32_t spectator;
    int32_t relay_slot;  // a spectator's relay slot, 1..255, not below the seat count
    int32_t host_spectates;
    int32_t port_map_valid;
    int32_t port_of_slot[9];  // emulated port per session slot; -1 none
    int32_t seats;
    int32_t player_count;    // diagnostics; 0 or less: the seat count
    uint32_t occupied_mask;  // bit n: slot n holds a player; 0: every seat
    int32_t input_player;    // 0 or 1; -1: the host chooses
    int32_t input_delay;
    int32_t prediction;
    int32_t force_input_relay;
    int32_t host_relay_lan;
    int32_t ice_host_relay;
    int32_t force_turn;
    int32_t transport;  // 0 automatic, 1 ICE, 2 LAN
    int32_t rollback;   // 1 rollback, 0 delay-sync
    int32_t guest_memcard;
    char content_hex[65];  // empty or 64 hex digits naming the session content
    uint32_t session_id;
    char bind[64];
    char peer[64];
    // The per-match key that tags every datagram; a match without one runs
    // only when the untagged wire is allowed.
    uint8_t match_key[kNetplayMatchKeyBytes];
    int32_t has_match_key;
    int32_t allow_plaintext;
    // The launch record's slot count (the host's seat bookkeeping); 0 or
    // less: none.
    int32_t match_slots;
};

void psx_netplay_config_defaults(PsxNetplayConfig* config);
// Environment overrides; rollback falls back to delay-sync when the title's
// netplay profile forbids it.
void psx_netplay_apply_env(PsxNetplayConfig* config);

// How long a peer may stay silent before it counts as gone:
// PSX_NET_LIVENESS_MS (500..60000, read once), else 1,500 ms. The match's
// link and the LAN room's seats use the same limit.
int psx_netplay_liveness_limit_ms(void);

void psx_netplay_normalize_pad(PsxNetPad* pad);
// Port 0 or 1; other ports are ignored.
void psx_pad_update_input(int32_t port, const PsxNetPad* pad);
void psx_pad_apply_to_sio(int32_t port, const PsxNetPad* pad);
// The emulated port (0 or 1) a session slot drives under `config`; -1 for
// none: a spectating host, a map entry of -1 or a port beyond the two.
int32_t netplay_port_of_slot(const PsxNetplayConfig* config, int32_t slot);
// Applies a seat's pad to the port its slot drives in the running session.
// A digital or analog sample (type 0 or 1) drives a DualShock as offline:
// its buttons and sticks reach the port, whose mode stays the one the game
// chose (digital at power-on); other types, and every type while the title
// fixes the pads' mode, also request their pad type.
void apply_pad_slot(int32_t slot, const PsxNetPad* pad);
// The title fixes the pads' mode ([controller] lock_mode): every sample then
// requests its pad type, as a locked pad does offline. Set before a session.
void netplay_pads_fix_mode(int fixed);
// The session whose slot-to-port rules apply_pad_slot follows (copied).
void netplay_pads_bind(const PsxNetplayConfig* config);
void psx_netplay_release_pads(void);

// The released analog pad every peeked or staged sample starts from, and the
// released digital pad of a local seat with nothing staged.
PsxNetPad netplay_released_analog_pad(void);
PsxNetPad netplay_released_digital_pad(void);

}  // extern "C"

/*
 * Fills a session's configuration from defaults and environment variables, brings pads into one
 * normal form and writes them to the emulated ports. Defaults must come before the environment,
 * because they overwrite the whole record while an unset variable leaves its field alone. In play,
 * apply_pad_slot looks up a slot's port in the bound configuration and then picks one of three
 * routes: forced digital behind a plain multitap, a requested pad type, or input alone with the
 * game's mode kept. The bound configuration and the fixed-mode flag are the state these calls
 * share.
 */
#include "netplay/session/netplay_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/session/netplay_neighbours.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

constexpr uint8_t kAxisCentre = 128;
constexpr uint8_t kDeadZoneLow = 105;
constexpr uint8_t kDeadZoneHigh = 151;
constexpr uint8_t kTypeNegcon = 3;
constexpr int kDefaultLivenessMs = 1500;

// Zeroed until the first bind, which makes slots 0 and 1 drive ports 0 and 1.
PsxNetplayConfig s_bound;  // the running session's slot-to-port rules
bool s_pad_mode_fixed = false;  // the title fixes the pads' mode

bool non_empty(const char* v) {
    return v && v[0];
}

// Looks at the first character alone: "1" and "yes" are on, "0" and "01" are off.
bool first_on(const char* v) {
    return v && v[0] && v[0] != '0';
}

// Unset or empty keeps the field's value; text that does not start with a number stores 0.
void env_int(const char* name, int32_t* field) {
    const char* v = plat_env_cached(name);
    if (non_empty(v)) *field = static_cast<int32_t>(std::strtol(v, nullptr, 10));
}

// Cuts the text at 63 characters, which with the terminator fills the 64-byte address fields.
void env_text(const char* name, char* field, size_t size) {
    const char* v = plat_env_cached(name);
    if (non_empty(v)) std::snprintf(field, size, "%.63s", v);
}

int hex_nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 64 hexadecimal digits into the 32-byte key; anything else leaves no key.
// The text is never echoed: it is the match's secret.
void env_match_key(PsxNetplayConfig* c) {
    const char* v = plat_env_cached("PSX_NET_KEY");
    if (!non_empty(v)) return;
    // Decoded into a local first, so a bad digit near the end cannot leave half a key in the
    // configuration.
    uint8_t key[kNetplayMatchKeyBytes];
    // The length is checked before the loop, which therefore never reads past the text's end.
    bool ok = std::strlen(v) == 2 * kNetplayMatchKeyBytes;
    for (uint32_t i = 0; ok && i < kNetplayMatchKeyBytes; ++i) {
        const int hi = hex_nibble(v[2 * i]);
        const int lo = hex_nibble(v[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        // "3f" gives 3 and 15, hence 63. With a bad digit the byte is meaningless, but ok is
        // already false and the key is dropped.
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (!ok) {
        std::fprintf(stderr, "quelvaron: PSX_NET_KEY ignored — it must be 64 hexadecimal digits\n");
        return;
    }
    std::memcpy(c->match_key, key, sizeof key);
    c->has_match_key = 1;
}

void set_sticks(PsxNetPad* pad, uint8_t value) {
    for (uint8_t& s : pad->sticks) s = value;
}

// The zone reaches 23 either side of the centre: 105 becomes 128 while 104 stays 104. Values
// outside it are not rescaled.
uint8_t dead_zone(uint8_t v) {
    return v >= kDeadZoneLow && v <= kDeadZoneHigh ? kAxisCentre : v;
}

bool behind_plain_multitap(int32_t port) {
    return sio_pad_on_multitap(port) && !sio_get_multitap_analog();
}

}  // namespace

extern "C" {

// Clearing the record first leaves everything not set below at 0: automatic transport, delay-sync
// and no match key.
void psx_netplay_config_defaults(PsxNetplayConfig* config) {
    if (!config) return;
    *config = PsxNetplayConfig{};
    config->seats = 2;
    config->input_player = -1;
    config->input_delay = 2;
    config->prediction = 4;
    config->session_id = 1;
    std::snprintf(config->bind, sizeof config->bind, "%s", "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* c) {
    if (!c) return;
    if (first_on(plat_env_cached("PSX_NETPLAY"))) c->enabled = 1;
    env_int("PSX_NET_SLOT", &c->local_slot);
    env_int("PSX_NET_SLOTS", &c->seats);
    env_int("PSX_NET_INPUT_PLAYER", &c->input_player);
    env_int("PSX_NET_DELAY", &c->input_delay);
    env_int("PSX_NET_PREDICTION", &c->prediction);
    const char* sid = plat_env_cached("PSX_NET_SESSION_ID");
    if (non_empty(sid)) c->session_id = static_cast<uint32_t>(std::strtoul(sid, nullptr, 10));
    env_text("PSX_NET_BIND", c->bind, sizeof c->bind);
    env_text("PSX_NET_PEER", c->peer, sizeof c->peer);
    // An unknown word keeps the present transport, and so does a mixed-case one such as "Ice".
    if (const char* t = plat_env_cached("PSX_NET_TRANSPORT")) {
        if (!std::strcmp(t, "ice") || !std::strcmp(t, "ICE")) c->transport = 1;
        if (!std::strcmp(t, "lan") || !std::strcmp(t, "LAN")) c->transport = 2;
    }
    if (first_on(plat_env_cached("PSX_NET_FORCE_TURN"))) c->force_turn = 1;
    if (const char* m = plat_env_cached("PSX_NET_MODE")) {
        if (!std::strcmp(m, "rollback") || !std::strcmp(m, "rb")) c->rollback = 1;
        if (!std::strcmp(m, "delay") || !std::strcmp(m, "delay-sync")) c->rollback = 0;
    }
    // Unset must differ from "0" here: unset keeps the caller's choice, "0" turns it off. The
    // first_on switches can only turn something on.
    const char* gm = plat_env_cached("PSX_NET_GUEST_MEMCARD");
    if (non_empty(gm)) c->guest_memcard = gm[0] != '0';
    const char* hs = plat_env_cached("PSX_NET_HOST_SPECTATES");
    if (non_empty(hs)) c->host_spectates = hs[0] != '0';
    env_match_key(c);
    // Takes exactly "1", unlike the looser switches, so "yes" does not allow the untagged wire.
    const char* plain = plat_env_cached("PSX_NET_WIRE_PLAINTEXT");
    if (plain && !std::strcmp(plain, "1")) c->allow_plaintext = 1;
    // Comes last so that it overrides both the caller's setting and PSX_NET_MODE.
    if (!psx_mod_netplay_rollback_supported()) c->rollback = 0;
}

int psx_netplay_liveness_limit_ms(void) {
    static int cached = -1;
    if (cached < 0) {
        const char* v = plat_env_cached("PSX_NET_LIVENESS_MS");
        char* end = nullptr;
        const long n = v && v[0] ? std::strtol(v, &end, 10) : 0;
        // Trailing text or a value out of range gives the default rather than the nearest limit:
        // "2000ms" and "499" both yield 1500.
        cached = v && v[0] && *end == 0 && n >= 500 && n <= 60000 ? static_cast<int>(n) : kDefaultLivenessMs;
    }
    return cached;
}

PsxNetPad netplay_released_analog_pad(void) {
    return PsxNetPad{0xFFFF, {kAxisCentre, kAxisCentre, kAxisCentre, kAxisCentre}, 1, 1};
}

PsxNetPad netplay_released_digital_pad(void) {
    PsxNetPad pad = netplay_released_analog_pad();
    pad.pad_type = 0;
    return pad;
}

// Gives the same result when applied twice. A digital pad's sticks are centred so that leftover
// bytes cannot make equal pads differ; an analog pad with sticks 110, 200, 128, 90 becomes 128,
// 200, 128, 90.
void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (!pad) return;
    pad->valid = 1;
    if (pad->pad_type > kTypeNegcon) pad->pad_type = 0;
    if (pad->pad_type == 0) {
        set_sticks(pad, kAxisCentre);
        return;
    }
    pad->sticks[0] = dead_zone(pad->sticks[0]);
    if (pad->pad_type == kTypeNegcon) return;  // its analog buttons keep their values
    for (int i = 1; i < 4; ++i) pad->sticks[i] = dead_zone(pad->sticks[i]);
}

// Writes input without requesting a pad type, which lets apply_pad_slot keep the mode the game
// chose.
void psx_pad_update_input(int32_t port, const PsxNetPad* pad) {
    if ((port != 0 && port != 1) || !pad) return;
    sio_set_pad_state_slot(port, pad->buttons);
    if (pad->pad_type == kTypeNegcon) {
        sio_set_pad_sticks(port, pad->sticks[0], kAxisCentre, kAxisCentre, kAxisCentre);
        // The analog buttons are passed in the order 2, 3, 1, not as they lie in the record.
        sio_set_pad_negcon(port, pad->sticks[2], pad->sticks[3], pad->sticks[1]);
    } else {
        sio_set_pad_sticks(port, pad->sticks[0], pad->sticks[1], pad->sticks[2], pad->sticks[3]);
        // Clears analog button values that an earlier neGcon sample may have left on the port.
        sio_set_pad_negcon(port, 0, 0, 0);
    }
}

void psx_pad_apply_to_sio(int32_t port, const PsxNetPad* pad) {
    if ((port != 0 && port != 1) || !pad) return;
    if (behind_plain_multitap(port)) sio_set_pad_config_capable(port, 0);
    psx_pad_update_input(port, pad);
    sio_request_pad_type(port, pad->pad_type > kTypeNegcon ? 0 : pad->pad_type);
}

// A valid map wins over host_spectates. Without one, a spectating host shifts the slots down: slot
// 0 gives -1, slot 1 port 0 and slot 2 port 1. The limit of 8 matches the nine map entries.
int32_t netplay_port_of_slot(const PsxNetplayConfig* config, int32_t slot) {
    if (!config || slot < 0 || slot > 8) return -1;
    const int32_t port = config->port_map_valid ? config->port_of_slot[slot]
                                                : config->host_spectates ? slot - 1 : slot;
    return port == 0 || port == 1 ? port : -1;
}

// Null keeps the earlier binding.
void netplay_pads_bind(const PsxNetplayConfig* config) {
    if (config) s_bound = *config;
}

void netplay_pads_fix_mode(int fixed) {
    s_pad_mode_fixed = fixed != 0;
}

void apply_pad_slot(int32_t slot, const PsxNetPad* pad) {
    const int32_t port = netplay_port_of_slot(&s_bound, slot);
    if (port < 0 || !pad) return;
    sio_set_pad_connected(port, 1);
    if (behind_plain_multitap(port)) {
        sio_set_pad_config_capable(port, 0);
        // Changes a copy, because the caller's pad is const and still holds the real stick values.
        PsxNetPad digital = *pad;
        set_sticks(&digital, kAxisCentre);
        digital.pad_type = 0;
        psx_pad_apply_to_sio(port, &digital);
        return;
    }
    sio_set_pad_config_capable(port, 1);
    // Types 2 and 3 need their type requested, since updating the input alone would leave the port
    // in its old mode.
    if (pad->pad_type > 1 || s_pad_mode_fixed) {
        psx_pad_apply_to_sio(port, pad);
        return;
    }
    // A standard pad is the DualShock it is offline: it powers on digital
    // and stays in the mode the game (or its ANALOG button) chose, whatever
    // the player's analog setting; every peer's port holds that same mode.
    // A port a JogCon or neGcon sample held before starts over digital.
    psx_pad_update_input(port, pad);
    if (sio_get_pad_analog(port) > 1) sio_request_pad_type(port, 0);
}

void psx_netplay_release_pads(void) {
    sio_netplay_canonicalize_session_pads();
}

}  // extern "C"

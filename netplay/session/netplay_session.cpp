/*
 * Validates a `PsxNetplayConfig`, derives the seats, slot, delay and content identity from it, and
 * has the transport create the session, which then lives in the shared `g_np` together with a few
 * `g_np_*` globals. `psx_netplay_start` tears down the previous session first, fills `g_np` only
 * once the transport has succeeded, and then binds the scheduler, the rollback driver and the pads
 * to it. `psx_netplay_shutdown` undoes this in an order that lets go of pointers into `g_np`
 * before wiping it. The short accessors read the same state and fall back to a neutral answer when
 * no session runs.
 */
#include "netplay/session/netplay_session.h"

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "net/dnet_ice.h"
#include "net/dnet_proto.h"
#include "net/dnet_session.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_session_state.h"
#include "netplay/session/netplay_trace.h"
#include "netplay/session/netplay_transport.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/state/savestate_store.h"

namespace {

constexpr int kMaxDelay = 20;

// The driver's re-simulated pad for one seat, applied like a sealed row.
void rb_apply_frame_slot(int seat, uint32_t sim, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t pad_type,
                         uint8_t axis2, uint8_t axis3) {
    const PsxNetPad pad{buttons, {axis0, axis1, axis2, axis3}, pad_type, 1};
    const DNetInputFrame frame = np_pad_to_frame(&pad, sim, 0);
    np_rb_apply_frame_slot(seat, &frame);
}
// Start raises a rollback delay of 1 to 4 to this value; 0 is left as it is.
constexpr int kRollbackMinDelay = 5;
constexpr uint8_t kRedundancy = 3;
// Both enter the session identity; every peer of one build uses the same.
constexpr char kIdentityLabel[] = "quelvaron-netplay-content";
constexpr char kBuildIdentity[] = "51c6a2f0e3b84d1f9a7e2c05b6d48f13a0e9c7b25d3f6184e2a9c0b7d5f31e6a";
// Both sizes count the terminating NUL: 25 characters plus one, and 64 digits plus one.
// `session_identity` hashes one byte less of each, so the NUL never enters the digest.
static_assert(sizeof kIdentityLabel == 26 && sizeof kBuildIdentity == 65);

// The session's shape for diagnostics, kept outside `g_np` and written by `record_diag_shape` only
// after the transport has started, so a refused start never records one.
int32_t s_diag_configured;
int32_t s_diag_player_count;
int32_t s_diag_max_players;
char s_diag_arch[24] = "off";

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The value of one hex digit in either case, or -1 for any other character, NUL included.
int hex_nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True for `n` of 0, so callers test the length themselves.
bool all_hex(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (hex_nibble(text[i]) < 0) return false;
    return true;
}

void print_port_map(const PsxNetplayConfig& c, int seats) {
    std::fprintf(stderr, "quelvaron: netplay slot->port map:");
    for (int s = 0; s < seats && s < 3; ++s) std::fprintf(stderr, " %d->%d", s, c.port_of_slot[s]);
    std::fprintf(stderr, "\n");
}

// The session identity: SHA-256 of the label, the build identity and the
// lower-cased content text, as 64 lowercase digits.
void session_identity(const char* content, char out[65]) {
    // The parts are hashed back to back without separators. The first two have fixed lengths, so
    // different content texts can't yield the same input stream.
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, kIdentityLabel, sizeof kIdentityLabel - 1);
    SHA256_Update(&ctx, kBuildIdentity, sizeof kBuildIdentity - 1);
    for (const char* p = content; *p; ++p) {
        // `tolower` is undefined for negative values, which a plain `char` can hold, hence the
        // detour through `unsigned char`. Lower-casing lets peers that spell the same digits in
        // different case get one identity.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        SHA256_Update(&ctx, &lower, 1);
    }
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &ctx);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        // High nibble first: a digest byte of 0xA7 becomes the characters 'a' and '7'.
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[64] = 0;
}

// Fills the content agreement record; false refuses the identity.
bool content_setup(const PsxNetplayConfig& c, uint32_t occupied, int slot) {
    const size_t n = std::strlen(c.content_hex);
    // An empty content text is accepted and leaves the identity resting on the label and build
    // alone. Any other text must be exactly 64 hex digits.
    if (n != 0 && (n != 64 || !all_hex(c.content_hex, n))) return false;
    char identity[65];
    session_identity(c.content_hex, identity);
    char digest[65] = {};
    if (!psx_mod_netplay_content_identity(identity, digest)) return false;
    s_content = NetplayContent{};
    s_content_send_ms = 0;
    const size_t dn = strnlen(digest, sizeof digest);
    // An empty digest is no error: the record stays disabled as just cleared, and the start goes
    // on without content agreement.
    if (dn == 0) return true;
    if (dn != 64 || occupied > 511) return false;
    // Splits the 64 digits into eight 32-bit words, most significant digit first, that alternate
    // between the two arrays: digits 0-7 go to `part_low[0]`, 8-15 to `part_high[0]`, 16-23 to
    // `part_low[1]`, and so on.
    for (int w = 0; w < 8; ++w) {
        uint32_t word = 0;
        for (int i = 0; i < 8; ++i) {
            const int v = hex_nibble(digest[w * 8 + i]);
            if (v < 0) return false;
            word = word << 4 | static_cast<uint32_t>(v);
        }
        if (w % 2 == 0) s_content.part_low[w / 2] = word;
        else s_content.part_high[w / 2] = word;
    }
    s_content.enabled = 1;
    s_content.own_slot = static_cast<uint8_t>(slot);
    // This peer counts as confirmed from the outset, and its own bit is always among the expected
    // ones. A spectator of two full seats has slot 2, so it starts with confirmed 4 and expects 3
    // | 4 = 7.
    s_content.confirmed_mask = 1u << slot;
    s_content.expected_mask = occupied | 1u << slot;
    return true;
}

// A textual prefix test on the bind address with no name lookup; start uses it only to decide on a
// warning.
bool loopback_bind(const char* bind) {
    return std::strncmp(bind, "127.", 4) == 0 || std::strncmp(bind, "localhost:", 10) == 0;
}

void print_binary_identity() {
    char path[512];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    long long size = -1;
    // `readlink` doesn't terminate its result and cuts it silently. A result that fills the whole
    // buffer may be cut and has no room for the NUL, so it is reported as unknown, with size -1.
    if (n > 0 && n < static_cast<ssize_t>(sizeof path)) {
        path[n] = 0;
        struct stat st;
        if (stat(path, &st) == 0) size = static_cast<long long>(st.st_size);
    } else {
        std::snprintf(path, sizeof path, "(unknown)");
    }
    std::fprintf(stderr, "quelvaron: rb binary path=%s size=%lld (same game version + digests; per-peer PGO OK)\n",
                 path, size);
}

void record_diag_shape(const PsxNetplayConfig& c, int seats) {
    // The first match wins: an ICE host relay hides a forced input relay, and both hide the seat
    // count.
    const char* arch = c.ice_host_relay ? "ice_host_relay"
                       : c.force_input_relay ? "server_relay"
                       : seats == 3 ? "host_relay"
                                    : "p2p";
    std::snprintf(s_diag_arch, sizeof s_diag_arch, "%s", arch);
    s_diag_configured = 1;
    s_diag_player_count = c.player_count > 0 ? c.player_count : seats;
    s_diag_max_players = seats;
}

void multitap_request(const PsxNetplayConfig& c, int seats) {
    bool want = false;
    if (c.port_map_valid) {
        int highest = -1;
        // Ports count from 0, so a highest port of 2 or more needs the multitap, while a map of 0
        // and 1 does not. Starting from -1 keeps it off when every slot is unmapped.
        for (int s = 0; s < seats && s < 3; ++s) highest = highest > c.port_of_slot[s] ? highest : c.port_of_slot[s];
        want = highest >= 2;
    } else if (!c.host_spectates) {
        want = seats >= 3;
    }
    sio_set_multitap(want ? 1 : 0);
}

int relay_only_flag(const PsxNetplayConfig& c) {
    // The environment overrides the configuration both ways: exactly "1" forces the relay, a value
    // beginning with '0' turns it off, and anything else leaves the decision to `force_turn`.
    const char* v = plat_env_cached("PSX_NET_FORCE_TURN");
    if (v && !std::strcmp(v, "1")) return 1;
    if (v && v[0] == '0') return 0;
    return c.force_turn ? 1 : 0;
}

void print_host_spectates(const PsxNetplayConfig& c, int seats) {
    // `ports` holds the highest pad port, not a count, hence the `+ 1` when printing. Without a
    // map, three seats give port 1 and so two pad ports, as slot 0 plays on none.
    int ports = seats == 3 ? 1 : 0;
    if (c.port_map_valid) {
        ports = -1;
        for (int s = 0; s < seats && s < 3; ++s) ports = ports > c.port_of_slot[s] ? ports : c.port_of_slot[s];
    }
    std::fprintf(stderr,
                 "quelvaron: HOST SPECTATES - slot 0 runs the match with a muted pad; %d pad port(s) at session slot "
                 "- 1\n",
                 ports + 1);
}

}  // namespace

extern "C" {

// The refusals ahead of the shutdown call leave a running session untouched. Every later one
// returns with the previous session already gone.
int psx_netplay_start(const PsxNetplayConfig* config) {
    if (!config || !config->enabled) return -1;
    if (psx_mod_netplay_profile() && !psx_mod_netplay_is_active()) {
        std::fprintf(stderr, "quelvaron: title netplay profile was not committed\n");
        return -1;
    }
    // A private copy, so that rollback can be switched off below without changing the caller's
    // configuration.
    PsxNetplayConfig c = *config;
    if (c.rollback && !psx_mod_netplay_rollback_supported()) {
        c.rollback = 0;
        std::fprintf(stderr, "quelvaron: trusted netplay profile forces delay-sync\n");
    }
    // Must come before the globals below are set, because shutdown clears the port map and the
    // host-spectates flag.
    psx_netplay_shutdown();
    np_frame_caches_reset();

    // Only a match with a spectating host can have a third seat; otherwise `c.seats` is ignored
    // and two are used.
    const int seats = c.host_spectates ? clamp(c.seats, 2, 3) : 2;
    g_np_host_spectates = c.host_spectates ? 1 : 0;
    g_np_port_map_valid = c.port_map_valid ? 1 : 0;
    for (int s = 0; s < 3; ++s) g_np_port_of_slot[s] = c.port_map_valid ? c.port_of_slot[s] : -1;
    if (c.port_map_valid) print_port_map(c, seats);

    if (!c.spectator && (c.local_slot < 0 || c.local_slot >= seats)) {
        std::fprintf(stderr, "quelvaron: netplay slot %d has no seat in a %d-seat session — refusing to start\n",
                     c.local_slot, seats);
        return -1;
    }
    // Changes nothing for a player, whose slot was just checked. A spectator skipped that check,
    // so its slot is forced into the seat range here.
    const int slot = clamp(c.local_slot, 0, seats - 1);
    // The relay slot must lie past the seats and fit the 8-bit field it is cast to below. With
    // three seats, 3 is the lowest accepted value.
    if (c.spectator && (c.relay_slot < 1 || c.relay_slot > 255 || c.relay_slot < seats)) {
        std::fprintf(stderr, "quelvaron: spectator without a usable relay slot (%d, seats=%d) — refusing to start\n",
                     c.relay_slot, seats);
        return -1;
    }
    // A spectator takes the first slot after the seats: 2 in a two-seat session, 3 in a three-seat
    // one.
    const int session_slot = c.spectator ? seats : slot;

    int delay = clamp(c.input_delay, 0, kMaxDelay);
    // Applied after the clamp to 0..20: with rollback 3 becomes 5, while 0 and 7 stay. Without
    // rollback no floor applies.
    if (c.rollback && delay >= 1 && delay < kRollbackMinDelay) {
        std::fprintf(stderr, "quelvaron: rb session delay floor %u → 5 (rollback min)\n", static_cast<unsigned>(delay));
        delay = kRollbackMinDelay;
    }
    // A configured id of 0 stands for 1; the mod hook may then replace it. The warning further
    // down tests the final id.
    const uint32_t session_id = psx_mod_netplay_session_id(c.session_id ? c.session_id : 1);

    const uint32_t all_seats = (1u << seats) - 1u;
    // A mask of 0 means every seat is taken. Otherwise the bit of `slot` is added and bits beyond
    // the seats are dropped: mask 1 with slot 1 of two seats gives 3.
    const uint32_t occupied = c.occupied_mask == 0 ? all_seats : (c.occupied_mask | 1u << slot) & all_seats;
    if (occupied != all_seats)
        std::fprintf(stderr, "psx_netplay: occupied_mask=0x%x (sparse seats get local neutral inputs)\n", occupied);

    // A spectator agrees on the content as itself, past the seats, never
    // in a player's name.
    if (!content_setup(c, occupied, session_slot)) return -5;
    // Running without a match key has to be allowed explicitly; the absence of a key alone never
    // selects plaintext.
    if (!c.has_match_key && !c.allow_plaintext) {
        std::fprintf(stderr,
                     "quelvaron: netplay refused — no match key (set PSX_NET_KEY or PSX_NET_WIRE_PLAINTEXT=1)\n");
        return -1;
    }
    if (session_id == 1 && !loopback_bind(c.bind))
        std::fprintf(stderr,
                     "quelvaron: netplay warning — session id 1 on a non-loopback address; peers of other matches "
                     "on this network share it\n");

    // The narrowing casts lose nothing, since the checks above keep the seats at 3 or less, the
    // delay at 20 or less and the relay slot within 255.
    DNetSessionConfig sc{};
    sc.seats = static_cast<uint8_t>(seats);
    sc.local_slot = static_cast<uint8_t>(session_slot);
    sc.relay_slot = static_cast<uint8_t>(c.spectator ? c.relay_slot : 0);
    sc.input_delay = static_cast<uint8_t>(delay);
    sc.redundancy = kRedundancy;
    sc.session_id = session_id;
    sc.protocol_key = DNET_PROTOCOL_KEY;
    sc.seat_mask = occupied;
    std::memcpy(sc.match_key, c.match_key, sizeof sc.match_key);
    sc.has_match_key = c.has_match_key ? 1 : 0;
    sc.allow_plaintext = c.allow_plaintext ? 1 : 0;

    NetplayTransportResult tr{};
    // The transport's failure code is passed on unchanged, and `g_np.active` is still 0 on that
    // path, so the accessors report no session.
    const int rc = np_transport_start(c, sc, slot, &tr);
    if (rc != 0) return rc;

    record_diag_shape(c, seats);
    psx_frontend_netplay_force_sw_gpu();
    g_np.session = tr.session;
    g_np.active = 1;
    dnet_hc_reset(&g_np.hc);
    np_commit_state_reset();
    g_np.rollback = c.rollback ? 1 : 0;
    dnet_ih_reset(&g_np.input_history, seats);
    g_np.ice = tr.ice;
    g_np.ice_hub = tr.ice_hub;
    g_np.turn_available = tr.turn_available;
    g_np.seat_count = seats;
    g_np.local_slot = session_slot;
    g_np.spectator = c.spectator ? 1 : 0;
    g_np.host_spectates = g_np_host_spectates;

    // Removes this peer's own bit. Slot 0 of two full seats leaves 2; a spectator's bit lies
    // outside the seats, so all occupied seats remain its peers.
    const uint32_t peers = occupied & ~(1u << session_slot) & all_seats;
    int peer_count = 0;
    // `m & (m - 1)` clears the lowest set bit, so the loop runs once for each peer.
    for (uint32_t m = peers; m; m &= m - 1) ++peer_count;
    // The hash confirmation gets a mask only when there are two or more peers; with a single peer
    // it is 0. `g_np_peer_seats` keeps the full set either way.
    dnet_hc_set_peer_mask(&g_np.hc, peer_count >= 2 ? peers : 0);
    g_np_peer_seats = peers;

    if (c.host_spectates) print_host_spectates(c, seats);
    if (c.spectator)
        std::fprintf(stderr,
                     "quelvaron: SPECTATING - simulating %d seat(s) from the wire, relay slot %u, contributing no "
                     "input\n",
                     seats, static_cast<unsigned>(c.relay_slot));

    g_np.input_player = c.input_player == 1 ? 1 : 0;
    g_np.input_delay = delay;
    g_np.prediction = clamp(c.prediction, 2, 16);
    // The scheduler receives addresses inside `g_np`, so the fields are filled first, and shutdown
    // unbinds it before overwriting them.
    np_sched_bind(&g_np.session, &g_np.input_delay, &g_np.prediction, &g_np.local_slot, relay_only_flag(c));
    // Read before the rollback binding is built, because that binding passes the addresses of
    // these two values to the driver.
    savestate_get_integrity(&g_np.saved_integrity[0], &g_np.saved_integrity[1]);

    if (g_np.rollback) {
        // Initialised by position, so the entries must follow the declaration order of
        // `PsxNetplayRbBinding`. They point into `g_np`, not at locals of this function.
        const PsxNetplayRbBinding binding{&g_np.session,
                                          &g_np.cpu,
                                          &g_np.input_history,
                                          &g_np.hc,
                                          &g_np.saved_integrity[0],
                                          &g_np.saved_integrity[1],
                                          &g_np.seat_count,
                                          &g_np.local_slot,
                                          &g_np.input_delay,
                                          np_publish_hist_sio,
                                          rb_apply_frame_slot};
        // The driver is bound before it is started, and only in rollback mode. Shutdown runs the
        // reverse, stopping it and then binding null.
        psx_netplay_rb_bind(&binding);
        psx_netplay_rb_start();
        std::printf("quelvaron: netplay mode=rollback (D=%d P=%d invent+contract)\n", delay, g_np.prediction);
        std::fflush(stdout);
        print_binary_identity();
    }
    if (seats >= 1) multitap_request(c, seats);

    g_np.guest_memcard = c.guest_memcard ? 1 : 0;
    // Without a guest memory card there is nothing to upload, so the step counts as done from the
    // start.
    g_np.mc_upload_done = g_np.guest_memcard ? 0 : 1;
    g_np.applied_expect_slot = -1;
    g_np.force_input_relay = c.force_input_relay ? 1 : 0;
    // Provisional: slot 0 is taken as host, but a start over ICE from within a connected lobby
    // replaces this with the lobby's own answer below.
    g_np.is_host = session_slot == 0 ? 1 : 0;
    g_np.session_id = session_id;
    ++g_np.start_count;
    std::snprintf(g_np.bind_text, sizeof g_np.bind_text, "%s", c.bind);
    std::snprintf(g_np.peer_text, sizeof g_np.peer_text, "%s", g_np.ice ? "(ice)" : c.peer);
    if (g_np.ice && psx_lobby_connected() && psx_lobby_in_lobby()) {
        std::snprintf(g_np.mode_label, sizeof g_np.mode_label, "%s", "hosted_lobby");
        const char* addr = psx_lobby_peer_addr();
        std::snprintf(g_np.lobby_addr, sizeof g_np.lobby_addr, "%s", addr ? addr : "");
        const char* room = np_lobby_room_code();
        std::snprintf(g_np.room_code, sizeof g_np.room_code, "%s", room ? room : "");
        g_np.is_host = psx_lobby_is_host() ? 1 : 0;
    } else {
        std::snprintf(g_np.mode_label, sizeof g_np.mode_label, "%s", "direct_ip");
    }
    netplay_pads_bind(&c);
    sio_netplay_canonicalize_session_pads();

    std::fprintf(stderr,
                 "psx_netplay: started transport=%s slot=%d input_player=%d session=%u delay=%u force_input_relay=%d "
                 "force_turn=%d bind=%s peer=%s\n",
                 psx_netplay_transport_name(), session_slot, g_np.input_player, session_id,
                 static_cast<unsigned>(delay), g_np.force_input_relay, c.force_turn, c.bind, g_np.peer_text);
    return 0;
}

// Also works with no session, which start relies on when it calls this unconditionally.
void psx_netplay_shutdown(void) {
    if (g_np.session) {
        // The goodbye needs the live session, so it goes out before the destroy.
        dnet_session_send_bye(g_np.session);
        dnet_session_destroy(g_np.session);
        g_np.session = nullptr;
    }
    psx_netplay_rb_shutdown();
    psx_netplay_rb_bind(nullptr);
    np_sched_unbind();
    np_leave_sandboxes();
    g_np_port_map_valid = 0;
    g_np_host_spectates = 0;
    for (int32_t& p : g_np_port_of_slot) p = -1;
    g_np_peer_seats = 0;
    // The CPU is bound separately through `psx_netplay_bind_cpu`, not by start, so its pointer has
    // to survive the wipe or the next session would have none.
    CPUState* cpu = g_np.cpu;
    g_np = NetplaySession{};
    g_np.cpu = cpu;
    g_np.applied_expect_slot = -1;
    dnet_hc_reset(&g_np.hc);
    np_commit_state_reset();
    std::snprintf(s_diag_arch, sizeof s_diag_arch, "%s", "off");
    s_diag_configured = 0;
    np_diag_file_reset();
    psx_netplay_cold_reset();
}

// Clears caches, latches and per-run state around the session without ending it itself; shutdown
// calls it as its last step.
void psx_netplay_cold_reset(void) {
    np_trace_cold_reset();
    np_frame_caches_reset();
    np_commit_state_reset();
    psx_netplay_rb_cold_reset();
    overlay_loader_clear_lazy_miss();
    psx_irq_clear_resume_latches();
}

void psx_netplay_bind_cpu(CPUState* cpu) {
    g_np.cpu = cpu;
}

int psx_netplay_active(void) {
    return g_np.active && g_np.session ? 1 : 0;
}

int psx_netplay_is_running(void) {
    return psx_netplay_active() && dnet_session_is_running(g_np.session) ? 1 : 0;
}

const char* psx_netplay_transport_name(void) {
    if (!g_np.active) return "none";
    // The hub is tested first, so it takes precedence when both flags are set.
    return g_np.ice_hub ? "ice_hub" : g_np.ice ? "ice" : "lan";
}

int psx_netplay_ice_failed(void) {
    return g_np.active && g_np.ice && g_np.session && dnet_session_ice_state(g_np.session) == DNET_ICE_FAILED ? 1
                                                                                                             : 0;
}

int psx_netplay_is_spectator(void) {
    return g_np.session && g_np.spectator ? 1 : 0;
}

int psx_netplay_host_spectates(void) {
    return g_np.session && g_np.host_spectates ? 1 : 0;
}

int32_t psx_netplay_local_port(void) {
    // A spectator of three seats has slot 3, which would index past the three-entry port table, so
    // such slots are turned away before the lookup.
    if (!g_np.active || g_np.spectator || g_np.local_slot > 2) return -1;
    if (g_np_port_map_valid) return g_np_port_of_slot[g_np.local_slot];
    // With a spectating host and no map, players shift down by one: slot 1 plays on port 0, and
    // the host in slot 0 gets -1, no port.
    return g_np_host_spectates ? g_np.local_slot - 1 : g_np.local_slot;
}

int32_t psx_netplay_input_player(void) {
    return g_np.active ? g_np.input_player : 0;
}

uint32_t psx_netplay_sim_tick(void) {
    return g_np.active && g_np.session ? dnet_session_sim_tick(g_np.session) : 0;
}

int psx_netplay_seat_count(void) {
    return g_np.active ? g_np.seat_count : 0;
}

int psx_netplay_is_host(void) {
    // Answers from the session slot and not from `g_np.is_host`, which a lobby match can set
    // differently.
    return g_np.active && g_np.local_slot == 0 ? 1 : 0;
}

int psx_netplay_rollback_mode(void) {
    return g_np.active && g_np.rollback ? 1 : 0;
}

int psx_netplay_is_resimulating(void) {
    return psx_netplay_rollback_mode() && psx_netplay_rb_is_resimulating() ? 1 : 0;
}

uint32_t psx_netplay_peer_seats(void) {
    return g_np_peer_seats;
}

const char* psx_netplay_diag_arch(void) {
    return s_diag_arch;
}

// Each output is optional, and the text is cut to `size`. Shutdown resets the text and the
// returned flag but not the two counts, so they describe a current session only when the result is
// 1.
int32_t psx_netplay_diag_snapshot(char* buf, size_t size, int32_t* out_max_players, int32_t* out_player_count) {
    if (buf && size) std::snprintf(buf, size, "%s", s_diag_arch);
    if (out_max_players) *out_max_players = s_diag_max_players;
    if (out_player_count) *out_player_count = s_diag_player_count;
    return s_diag_configured;
}

}  // extern "C"

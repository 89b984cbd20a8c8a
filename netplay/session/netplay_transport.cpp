/*
 * Picks how a session reaches its peers and starts it that way. np_transport_start settles on LAN,
 * ICE peer-to-peer or the ICE hub, and the chosen start function creates the session, starts it
 * and fills the result, or destroys the session and returns a negative code. The hub path uses
 * connections the lobby has already made: they wait in g_np_ice_stash until a start takes them
 * over, and whoever holds them at a failure destroys them. Peer-to-peer ICE signals leave through
 * host_on_signal and come in through drain_lobby_signals, both by way of the lobby.
 */
#include "netplay/session/netplay_transport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_addr.h"
#include "net/dnet_ice.h"
#include "net/dnet_session.h"
#include "netplay/lobby/lobby_advert.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_state.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_session_state.h"
#include "platform/plat_env.h"

namespace {

// Also the largest count psx_ice_hub_map_seats accepts, so a full stash can still be mapped.
constexpr int kStashCapacity = 8;
constexpr uint16_t kDefaultStunPort = 19302;
constexpr uint16_t kServerPort = 3478;
// Rounds of 10 ms, so about 2 s plus the time spent pumping the lobby.
constexpr int kTurnWaitTries = 200;
constexpr int kAdvertWaitTries = 600;  // 6 s: four attempts of at most a second, and the name look-up
constexpr char kDefaultStunHost[] = "stun.l.google.com";

enum HubMapError { kMapOk = 0, kMapBadArgs = 1, kMapNoSlot = 2, kMapTwice = 3, kMapEmptySlot = 4 };

// ICE connections the lobby handed over before the session exists.
struct IceStash {
    // Number of valid entries; used on the host only, and 0 while a guest agent is held.
    int32_t count;
    PsxLobbyIceHandover entries[kStashCapacity];
    // The guest's single connection to the host; null on the host.
    DNetIceAgent* guest;
    // Tells start_ice_hub which half of the stash to read: entries when set, guest when clear.
    int32_t hosting;
};
IceStash g_np_ice_stash;

bool lobby_online() {
    return psx_lobby_connected() && psx_lobby_in_lobby();
}

bool set(const char* v) {
    return v && v[0];
}

// An unset or empty variable gives the fallback; other text is read as a decimal number.
uint16_t env_port(const char* name, uint16_t fallback) {
    const char* v = plat_env_cached(name);
    return set(v) ? static_cast<uint16_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Fills the session record's ICE strings; false refuses (-4) after its line.
bool ice_configure(const PsxNetplayConfig& c, int local_slot, DNetIceConfig* ic) {
    // The strings are kept in g_np because the DNetIceConfig handed back only points at them.
    // Sources are applied from weakest to strongest: the built-in STUN default, the lobby's
    // credentials, then the environment.
    NetplaySession& np = g_np;
    std::snprintf(np.stun_host, sizeof np.stun_host, "%s", kDefaultStunHost);
    np.stun_port = kDefaultStunPort;
    np.turn_available = 0;
    DNetIpv4Candidate addrs[8];
    // The first address listed becomes the ICE bind address; when none is listed, ice_bind is left
    // as it was.
    if (dnet_ipv4_enumerate(addrs, 8) > 0) std::snprintf(np.ice_bind, sizeof np.ice_bind, "%s", addrs[0].address);
    if (psx_lobby_connected()) {
        const PsxLobbyTurnCredentials* tc = psx_lobby_turn_credentials();
        if (!tc || !tc->valid) {
            // Asked for once, then polled, with the lobby pumped here because this loop holds up
            // the caller. Running out of tries is no failure yet, since the environment may still
            // supply a TURN server.
            psx_lobby_request_turn_credentials();
            for (int i = 0; i < kTurnWaitTries; ++i) {
                psx_lobby_pump();
                tc = psx_lobby_turn_credentials();
                if (tc && tc->valid) break;
                usleep(10000);
            }
        }
        if (tc && tc->valid) {
            // Credentials without a STUN host keep the default host together with its own port
            // 19302.
            if (tc->stun_host[0]) {
                std::snprintf(np.stun_host, sizeof np.stun_host, "%s", tc->stun_host);
                np.stun_port = tc->stun_port > 0 ? static_cast<uint16_t>(tc->stun_port) : kServerPort;
            }
            std::snprintf(np.turn_host, sizeof np.turn_host, "%s", tc->turn_host);
            std::snprintf(np.turn_user, sizeof np.turn_user, "%s", tc->username);
            std::snprintf(np.turn_pass, sizeof np.turn_pass, "%s", tc->password);
            np.turn_port = tc->turn_port > 0 ? static_cast<uint16_t>(tc->turn_port) : kServerPort;
            np.turn_available = 1;
        }
    }
    // Read after the lobby's values so that it overrides them. With only the host set, the port
    // chosen so far stays: 19302 if the lobby named no STUN host.
    const char* stun = plat_env_cached("PSX_NET_STUN_HOST");
    if (set(stun)) {
        std::snprintf(np.stun_host, sizeof np.stun_host, "%s", stun);
        np.stun_port = env_port("PSX_NET_STUN_PORT", np.stun_port ? np.stun_port : kServerPort);
    }
    const char* th = plat_env_cached("PSX_NET_TURN_HOST");
    const char* tu = plat_env_cached("PSX_NET_TURN_USER");
    const char* tp = plat_env_cached("PSX_NET_TURN_PASS");
    // All three are needed. A partial set is ignored as a whole, so a host from here is never
    // paired with the lobby's user or password.
    if (set(th) && set(tu) && set(tp)) {
        std::snprintf(np.turn_host, sizeof np.turn_host, "%s", th);
        std::snprintf(np.turn_user, sizeof np.turn_user, "%s", tu);
        std::snprintf(np.turn_pass, sizeof np.turn_pass, "%s", tp);
        np.turn_port = env_port("PSX_NET_TURN_PORT", kServerPort);
        np.turn_available = 1;
    }
    const char* bind_shown = np.ice_bind[0] ? np.ice_bind : "(any)";
    const char* stun_shown = np.stun_host[0] ? np.stun_host : "(default)";
    if (np.turn_available) {
        // The TURN password is a credential and never printed.
        std::fprintf(stderr, "psx_netplay: ICE stun=%s:%u turn=%s:%u user=%s bind=%s\n", stun_shown, np.stun_port,
                     np.turn_host, np.turn_port, np.turn_user, bind_shown);
    } else {
        std::fprintf(stderr,
                     "psx_netplay: ICE STUN-only (no TURN) stun=%s:%u bind=%s — online Velk requires Coturn (lobby "
                     "get_turn_credentials or PSX_NET_TURN_*); set PSX_NET_ALLOW_STUN_ONLY=1 to override\n",
                     stun_shown, np.stun_port, bind_shown);
        // Without TURN the start is refused unless this is set to something that does not begin
        // with '0'.
        const char* allow = plat_env_cached("PSX_NET_ALLOW_STUN_ONLY");
        if (!set(allow) || allow[0] == '0') return false;
    }
    // When set, the variable decides in both directions: "0" turns relay-only off even if the
    // configuration asks for it. Only an unset or empty one leaves the choice to c.force_turn.
    const char* ft = plat_env_cached("PSX_NET_FORCE_TURN");
    const bool relay_only = set(ft) ? ft[0] != '0' : c.force_turn != 0;
    // Relay-only needs a relay, so with no TURN server there would be nothing to connect through.
    // This point is reached without TURN only when the STUN-only override is set.
    if (relay_only && !np.turn_available) {
        std::fprintf(stderr,
                     "psx_netplay: FORCE_TURN requires Coturn credentials (lobby get_turn_credentials or "
                     "PSX_NET_TURN_*)\n");
        return false;
    }
    if (relay_only)
        std::fprintf(stderr,
                     "psx_netplay: FORCE_TURN — ICE will use relay-only candidates (host match_caps / all peers)\n");
    *ic = DNetIceConfig{};
    // These pointers borrow from g_np, so its strings must not change while the config is in use.
    // The TURN pointers are null when no relay is available.
    ic->stun_host = np.stun_host;
    ic->stun_port = np.stun_port;
    ic->turn_host = np.turn_available ? np.turn_host : nullptr;
    ic->turn_port = np.turn_port;
    ic->turn_username = np.turn_available ? np.turn_user : nullptr;
    ic->turn_password = np.turn_available ? np.turn_pass : nullptr;
    ic->bind_address = np.ice_bind[0] ? np.ice_bind : nullptr;
    // Only the player in slot 0 takes the controlling role; a spectator is never controlling,
    // whatever its slot.
    ic->controlling = !c.spectator && local_slot == 0 ? 1 : 0;
    ic->force_relay = relay_only ? 1 : 0;
    return true;
}

// Signals are wired up only for peer-to-peer ICE, which still has to negotiate through the lobby.
// LAN and adopted connections pass false and leave on_signal null.
DNetSessionCallbacks callbacks(bool with_signal) {
    DNetSessionCallbacks cb{};
    cb.sample_local = host_sample_local;
    cb.publish = host_publish;
    cb.on_signal = with_signal ? host_on_signal : nullptr;
    cb.user = &g_np;
    return cb;
}

// The session exists before its ICE settings are worked out, so both later failures have to
// destroy it. Returns -2 when it cannot be created and -4 when ICE is refused or does not start.
int start_ice(const PsxNetplayConfig& c, const DNetSessionConfig& sc, int slot, NetplayTransportResult* out) {
    const DNetSessionCallbacks cb = callbacks(true);
    DNetSession* s = dnet_session_create(&sc, &cb);
    if (!s) return -2;
    DNetIceConfig ic;
    if (!ice_configure(c, slot, &ic)) {
        dnet_session_destroy(s);
        return -4;
    }
    if (dnet_session_start_ice(s, &ic) != 0) {
        std::fprintf(stderr, "psx_netplay: start_ice failed; refusing unsafe LAN fallback for an online lobby\n");
        dnet_session_destroy(s);
        return -4;
    }
    out->session = s;
    out->ice = 1;
    out->turn_available = g_np.turn_available;
    return 0;
}

// Leaves the stash empty, so a second call cannot destroy the same agents again.
void stash_destroy_agents() {
    for (int i = 0; i < g_np_ice_stash.count; ++i) psx_lobby_ice_destroy_agent(g_np_ice_stash.entries[i].agent);
    psx_lobby_ice_destroy_agent(g_np_ice_stash.guest);
    g_np_ice_stash = IceStash{};
}

// Valid only while the agents are still in the stash, since that is where it finds the ones to
// destroy. The reason also becomes the lobby's last error.
int hub_refuse(const char* reason) {
    stash_destroy_agents();
    std::fprintf(stderr, "psx_netplay: host relay over ICE refused: %s\n", reason);
    psx_lobby_set_last_error(reason);
    return -5;
}

// Destroys the session only; the caller must already have destroyed the agents that were not
// adopted.
int adopt_failed(DNetSession* s) {
    std::fprintf(stderr, "psx_netplay: ICE adopt failed; the match is not started\n");
    psx_lobby_set_last_error("The connection to the host was lost before the match started.");
    dnet_session_destroy(s);
    return -6;
}

// Agents pass from the stash to local variables and then to the session. Refusals before the stash
// is emptied go through hub_refuse; after that, each failure path destroys the agents itself.
int start_ice_hub(const PsxNetplayConfig& c, const DNetSessionConfig& sc, int slot, NetplayTransportResult* out) {
    std::fprintf(stderr,
                 "psx_netplay: host relay over ICE - adopting the waiting room's connected agents (no UDP bind, no "
                 "dial)\n");
    char reason[160];
    if (c.spectator) return hub_refuse("spectators are not on the ICE host-relay path");
    // Fills the stash now if it was not filled earlier in the launch.
    if (g_np_ice_stash.count == 0 && !g_np_ice_stash.guest && !psx_netplay_ice_stash_from_lobby())
        return hub_refuse("no ICE connection was handed over for this launch");
    // The host must sit in session slot 0 and a guest must not; a mismatch would attach
    // connections to the wrong players.
    if (g_np_ice_stash.hosting && slot != 0) {
        std::snprintf(reason, sizeof reason, "host launch with a non-host seat (%d)", slot);
        return hub_refuse(reason);
    }
    if (!g_np_ice_stash.hosting && slot == 0) return hub_refuse("guest launch holding the host seat");
    if (g_np_ice_stash.hosting) {
        int32_t seats_in[kStashCapacity] = {}, slots[kStashCapacity] = {};
        const int n = g_np_ice_stash.count;
        for (int i = 0; i < n; ++i) seats_in[i] = g_np_ice_stash.entries[i].seat;
        int err = 0;
        // Mapped while the stash still owns the agents, so a refusal can clean them up.
        if (psx_ice_hub_map_seats(c.port_of_slot, c.port_map_valid, sc.seats, c.host_spectates, seats_in, n, slots,
                                  &err) != 0) {
            std::snprintf(reason, sizeof reason, "cannot seat the connected players: %s",
                          psx_ice_hub_map_error_text(err));
            return hub_refuse(reason);
        }
        DNetSessionHubAgent list[kStashCapacity];
        for (int i = 0; i < n; ++i) {
            std::fprintf(stderr, "psx_netplay: ICE hub lobby seat %d -> session slot %d\n", seats_in[i], slots[i]);
            list[i] = DNetSessionHubAgent{slots[i], g_np_ice_stash.entries[i].agent};
        }
        // From here the list holds the only references. Leaving them in the stash as well would
        // let a later discard destroy agents the session is using.
        g_np_ice_stash = IceStash{};
        const DNetSessionCallbacks cb = callbacks(false);
        DNetSession* s = dnet_session_create(&sc, &cb);
        if (!s) {
            for (int i = 0; i < n; ++i) psx_lobby_ice_destroy_agent(list[i].agent);
            return -2;
        }
        if (dnet_session_start_ice_hub_adopt(s, list, n) != 0) {
            // A failed adoption leaves the agents with this function, so they go first and
            // adopt_failed then destroys the session.
            for (int i = 0; i < n; ++i) psx_lobby_ice_destroy_agent(list[i].agent);
            return adopt_failed(s);
        }
        out->session = s;
    } else {
        // The same handover as on the host, with one agent: copied out, stash emptied, then
        // adopted or destroyed.
        DNetIceAgent* agent = g_np_ice_stash.guest;
        g_np_ice_stash = IceStash{};
        const DNetSessionCallbacks cb = callbacks(false);
        DNetSession* s = dnet_session_create(&sc, &cb);
        if (!s) {
            psx_lobby_ice_destroy_agent(agent);
            return -2;
        }
        if (dnet_session_adopt_ice_agent(s, agent) != 0) {
            psx_lobby_ice_destroy_agent(agent);
            return adopt_failed(s);
        }
        out->session = s;
    }
    // out->ice stays 0 on this path, so a caller can tell the hub from peer-to-peer ICE.
    out->ice_hub = 1;
    return 0;
}

// The lobby's public-address discovery binds the game's port on its worker
// for up to a few seconds after a room is created; a match started that
// soon waits for the worker to let the port go.
void wait_for_lobby_port() {
    if (!lobby_host_adv_busy()) return;
    std::fprintf(stderr, "psx_netplay: waiting for the lobby's address discovery to release the game port\n");
    // After 600 rounds the start goes ahead even if the worker is still busy.
    for (int i = 0; i < kAdvertWaitTries && lobby_host_adv_busy(); ++i) usleep(10000);
}

// Returns -2 when no session can be created and -3 when the LAN start fails, with the session
// destroyed.
int start_lan(const PsxNetplayConfig& c, const DNetSessionConfig& sc, NetplayTransportResult* out) {
    if (c.host_relay_lan) {
        std::fprintf(stderr, "psx_netplay: host relay - LAN transport (%s)\n", c.peer[0] ? "dial host" : "host binds");
    } else if ((lobby_online() || c.force_input_relay) && c.transport != 2) {
        std::fprintf(stderr, "psx_netplay: server input relay - LAN transport to %s\n", c.peer);
    }
    wait_for_lobby_port();
    const DNetSessionCallbacks cb = callbacks(false);
    DNetSession* s = dnet_session_create(&sc, &cb);
    if (!s) return -2;
    // The host of a relayed match is the hub every guest and spectator dials:
    // what reaches it goes on to all the others.
    const bool hub = c.host_relay_lan && !c.peer[0] && sc.local_slot == 0;
    if (hub) std::fprintf(stderr, "psx_netplay: relay hub on %s for the players and spectators\n", c.bind);
    // A hub only listens, so its start takes no peer. The ordinary start gets null rather than an
    // empty string when there is nobody to dial.
    if ((hub ? dnet_session_start_lan_hub(s, c.bind) : dnet_session_start_lan(s, c.bind, c.peer[0] ? c.peer : nullptr)) !=
        0) {
        dnet_session_destroy(s);
        return -3;
    }
    out->session = s;
    return 0;
}

}  // namespace

bool np_lobby_launch_is_ice() {
    const PsxLobbyJoinInfo* j = psx_lobby_join_info();
    return j && j->joined && j->transport_ice;
}

// The text belongs to the lobby's join information; the caller does not own it.
const char* np_lobby_room_code() {
    const PsxLobbyJoinInfo* j = psx_lobby_join_info();
    return j && j->joined ? j->lobby_id : "";
}

int np_transport_start(const PsxNetplayConfig& c, const DNetSessionConfig& sc, int local_slot,
                       NetplayTransportResult* out) {
    *out = NetplayTransportResult{};
    int decision;
    // Settled before psx_transport_decide, which never answers ICE peer-to-peer for an online
    // lobby: there it gives LAN with a peer and a refusal without one.
    if (lobby_online() && !c.force_input_relay && !c.host_relay_lan && !c.ice_host_relay &&
        np_lobby_launch_is_ice()) {
        std::fprintf(stderr, "psx_netplay: lobby launch transport=ice — ICE peer-to-peer\n");
        decision = 1;
    } else {
        decision = psx_transport_decide(c.transport, c.ice_host_relay, c.host_relay_lan, c.force_input_relay,
                                        lobby_online() ? 1 : 0, c.peer[0] ? 1 : 0, 1);
    }
    // No session has been created yet, so there is nothing to undo.
    if (decision < 0) {
        if (c.ice_host_relay)
            std::fprintf(stderr, "psx_netplay: host relay over ICE refused (%s)\n",
                         c.transport == 2 ? "PSX_NET_TRANSPORT=lan forces UDP" : "this build has no ICE");
        else
            std::fprintf(stderr,
                         "psx_netplay: Velk online / force_input_relay needs a peer or SFU endpoint (empty peer)\n");
        return -4;
    }
    if (decision == 1) return start_ice(c, sc, local_slot, out);
    if (decision == 2) return start_ice_hub(c, sc, local_slot, out);
    return start_lan(c, sc, out);
}

extern "C" {

// Returns 0 for LAN, 1 for ICE peer-to-peer, 2 for the ICE hub and -1 for a refusal. The order of
// the tests is the precedence: a transport of 1 with lobby_online and a peer gives 0, because the
// lobby rule is tested first.
int psx_transport_decide(int transport, int ice_host_relay, int host_relay_lan, int force_input_relay,
                         int lobby_online, int has_peer, int ice_available) {
    // Never falls back to LAN: with transport 2 the answer is -1, not 0.
    if (ice_host_relay) return ice_available && transport != 2 ? 2 : -1;
    if (host_relay_lan || transport == 2) return 0;
    // Both cases go through an endpoint that must be dialled, so an empty peer is refused.
    if (force_input_relay || lobby_online) return has_peer ? 0 : -1;
    if (transport == 1 && ice_available) return 1;
    return 0;
}

// Writes to slots_out[i] the session slot of connection i. Slot 0 is the host, and slots 1 to
// seats-1 must each get exactly one connection. Without a port map, seats 3 and lobby seats {2, 1}
// give slots {2, 1}. On failure slots_out may be partly written.
int psx_ice_hub_map_seats(const int32_t* port_of_slot, int port_map_valid, int seats, int host_spectates,
                          const int32_t* lobby_seats, int count, int32_t* slots_out, int* error_out) {
    int dummy = 0;
    int& err = error_out ? *error_out : dummy;
    err = kMapOk;
    // The limit of 32 seats keeps each slot within the 32 bits of the taken mask; fewer than 2
    // would leave no slot for a connection.
    if (!lobby_seats || !slots_out || count < 1 || count > 8 || seats < 2 || seats > 32 ||
        (port_map_valid && !port_of_slot)) {
        err = kMapBadArgs;
        return -1;
    }
    uint32_t taken = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t seat = lobby_seats[i];
        for (int j = 0; j < i; ++j)
            if (lobby_seats[j] == seat && seat >= 0) {
                err = kMapTwice;
                return -1;
            }
        int slot = -1;
        if (seat >= 0 && port_map_valid) {
            // Looks for the slot whose port is this seat, skipping the host's slot 0 and stopping
            // after slot 8. With port_of_slot {0, 3, 1}, seat 3 gets slot 1 and seat 1 gets slot
            // 2.
            for (int s = 1; s < seats && s < 9 && slot < 0; ++s)
                if (port_of_slot[s] == seat) slot = s;
        } else if (seat >= 0) {
            // Without a map the seat number is the slot, moved up by one when the host spectates:
            // seat 2 becomes slot 2, or slot 3. Seat 0 without the shift would be the host's own
            // slot and is rejected.
            slot = seat + (host_spectates ? 1 : 0);
            if (slot == 0 || slot >= seats) slot = -1;
        }
        if (slot < 0) {
            err = kMapNoSlot;
            return -1;
        }
        if (taken & (1u << slot)) {
            err = kMapTwice;
            return -1;
        }
        taken |= 1u << slot;
        slots_out[i] = slot;
    }
    // Finds slots nobody is connected for: with seats 4 and only slots 1 and 2 taken, slot 3 fails
    // the mapping.
    for (int s = 1; s < seats; ++s)
        if (!(taken & (1u << s))) {
            err = kMapEmptySlot;
            return -1;
        }
    return 0;
}

// start_ice_hub puts this text into the reason it reports to the lobby.
const char* psx_ice_hub_map_error_text(int code) {
    switch (code) {
        case kMapOk: return "ok";
        case kMapBadArgs: return "bad arguments";
        case kMapNoSlot: return "a connected seat holds no session slot";
        case kMapTwice: return "two connections for one seat";
        case kMapEmptySlot: return "a session slot has no connection";
        default: return "unknown";
    }
}

// Takes the agents over from the lobby and returns 1 when some are held. With no ICE launch
// pending it returns 0 and leaves the stash alone; past that test the old contents are destroyed
// before new ones are taken.
int psx_netplay_ice_stash_from_lobby(void) {
    if (!np_lobby_launch_is_ice() || !psx_lobby_launch_pending()) return 0;
    stash_destroy_agents();
    g_np_ice_stash.hosting = psx_lobby_is_host() ? 1 : 0;
    if (g_np_ice_stash.hosting) {
        const int n = psx_lobby_ice_take_hub(g_np_ice_stash.entries, kStashCapacity);
        if (n <= 0) {
            const char* why = psx_lobby_ice_launch_error();
            std::fprintf(stderr, "psx_netplay: ICE hub handover failed: %s\n", why ? why : "");
            return 0;
        }
        // Keeps every later loop over the entries inside the array.
        g_np_ice_stash.count = n > kStashCapacity ? kStashCapacity : n;
        return 1;
    }
    g_np_ice_stash.guest = psx_lobby_ice_take_guest_agent();
    if (!g_np_ice_stash.guest) {
        const char* why = psx_lobby_ice_launch_error();
        std::fprintf(stderr, "psx_netplay: ICE guest handover failed: %s\n", why ? why : "");
        return 0;
    }
    return 1;
}

void psx_netplay_ice_stash_discard(void) {
    stash_destroy_agents();
}

// Both are tested because a guest's agent is not included in count.
int psx_netplay_ice_stash_held(void) {
    return g_np_ice_stash.count > 0 || g_np_ice_stash.guest ? 1 : 0;
}

// Without a session it polls nothing, so waiting signals are left with the lobby. With a hub
// session they are polled and dropped, as its agents are already connected.
void drain_lobby_signals(void) {
    if (!g_np.session) return;
    int32_t type = 0, flag = 0;
    char text[2048];
    while (psx_lobby_poll_signal(&type, &flag, text, sizeof text)) {
        if (g_np.ice_hub) continue;
        DNetIceSignal sig{};
        // Lobby type 1 becomes 2 and type 3 becomes 4; other values pass through, so 2 stays 2.
        sig.type = static_cast<uint32_t>(type == 1 ? 2 : type == 3 ? 4 : type);
        sig.flag = static_cast<uint8_t>(flag);
        std::snprintf(sig.text, sizeof sig.text, "%s", text);
        dnet_session_push_signal(g_np.session, &sig);
    }
}

// Hands the session's signal to the lobby with its type unchanged; the renumbering is done on the
// receiving side only.
void host_on_signal(const DNetIceSignal* signal, void*) {
    if (signal) psx_lobby_send_signal(static_cast<int32_t>(signal->type), signal->flag, signal->text);
}

}  // extern "C"

// The launch hand-off: what the server's "launch" message means for the
// session the host front-end starts next.
#include "netplay/lobby/lobby_launch.h"

#include "netplay/lobby/lobby_caps_json.h"
#include "netplay/lobby/lobby_url.h"
#include "netplay/lobby/lobby_ice.h"
#include "netplay/lobby/lobby_ice_rtt.h"
#include "netplay/lobby/lobby_lan.h"
#include "netplay/lobby/lobby_rtt.h"
#include "netplay/lobby/lobby_signal.h"
#include "net/connect/dnet_host_ice.h"
#include "netplay/lobby/lobby_state.h"
#include "platform/plat_env.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The current match's key, wiped at the start of each launch and on a refusal; it means something
// only while s_has_key is set.
uint8_t s_key[LOBBY_MATCH_KEY_BYTES];
int32_t s_has_key;
int32_t s_handoff_active;

// Port 0 lets the system pick a free one.
constexpr const char* kAnyBind = "0.0.0.0:0";

bool loopback_host(const char* host) {
    return std::strncmp(host, "127.", 4) == 0 || std::strcmp(host, "::1") == 0 || std::strcmp(host, "localhost") == 0;
}

// Falls back to the room's size while the player count is not known: a count of 0 with four slots
// gives 4.
int seats(void) { return g_lc.join.player_count >= 2 ? g_lc.join.player_count : g_lc.join.max_slots; }

// A relay endpoint the server may have written from its own side of a NAT
// or a loopback listener, made reachable from this client.
void rewrite_relay_endpoint(char* relay, size_t size) {
    const char* colon = std::strrchr(relay, ':');
    const int port = endpoint_port(relay);
    if (!colon || colon == relay || port == 0) return;
    const std::string host(relay, static_cast<size_t>(colon - relay));
    // A private address was chosen for the local network, so it stays.
    if (host_is_private_ipv4(host.c_str())) return;
    std::string replacement = host;
    // A server reached at a private or loopback address is itself nearby, so its relay is taken to
    // be at that same address. Otherwise only a loopback relay is changed, to the host of the
    // lobby URL: "localhost:7000" becomes "lobby.example:7000".
    if (host_is_private_ipv4(g_lc.peer_addr) || loopback_host(g_lc.peer_addr))
        replacement = g_lc.peer_addr;
    else if (loopback_host(host.c_str()) && g_lc.url_host[0] && !loopback_host(g_lc.url_host))
        replacement = g_lc.url_host;
    if (replacement == host) return;
    // Kept for the log line, as the next step overwrites relay in place.
    char old[64];
    lobby_copy(old, sizeof old, relay);
    const int n = std::snprintf(relay, size, "%s:%d", replacement.c_str(), port);
    if (n >= 0 && static_cast<size_t>(n) < size)
        std::fprintf(stderr, "psx_lobby: relay_endpoint %s \xE2\x86\x92 %s (WS peer/host)\n", old, relay);
}

// The code stays in last_error, where psx_lobby_ingest_record picks it up for its message.
void refuse(const char* code) {
    lobby_copy(g_lc.join.last_error, sizeof g_lc.join.last_error, code);
    g_lc.launch_pending = 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The message's "match_key" (64 hex digits) into s_key: true, else false.
bool take_key(const LobbyJson& m) {
    // Wider than the 64 digits and terminator, so an overlong key shows its length and is refused
    // instead of being cut down to a valid-looking one.
    char text[72] = "";
    if (!lobby_json_str(m, "match_key", text, sizeof text) || std::strlen(text) != LOBBY_MATCH_KEY_BYTES * 2) {
        // The text is the key as well, so every way out wipes it, with a call the optimizer may
        // not drop.
        OPENSSL_cleanse(text, sizeof text);
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < LOBBY_MATCH_KEY_BYTES && ok; ++i) {
        const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        // Two digits make one byte: "a3" is 10 * 16 + 3 = 163.
        s_key[i] = static_cast<uint8_t>(ok ? hi * 16 + lo : 0);
    }
    OPENSSL_cleanse(text, sizeof text);
    // The bytes before the bad digit are already in s_key, so the whole key is wiped.
    if (!ok) lobby_launch_forget_key();
    s_has_key = ok ? 1 : 0;
    return ok;
}

bool wire_plaintext_allowed(void) {
    const char* plain = plat_env_cached("PSX_NET_WIRE_PLAINTEXT");
    // Nothing but the exact value "1" allows the untagged wire.
    return plain && std::strcmp(plain, "1") == 0;
}

// The transport checks of a launch that does not go through the host over
// ICE: the refusal code, or null when the session can run.
const char* transport_refusal(const LobbyJson& m) {
    const PsxLobbyJoinInfo& j = g_lc.join;
    const bool relayed = using_server_input_relay() != 0;
    // A host with more than two seats and no relay waits for its guests to dial in, so it needs no
    // guest endpoint.
    const bool many = g_lc.is_host && seats() > 2 && !relayed;
    const bool peer_ok = j.peer_endpoint[0] && !endpoint_port_is_zero(j.peer_endpoint);
    char transport[24] = "";
    lobby_json_str(m, "transport", transport, sizeof transport);
    if (std::strcmp(transport, "ice_p2p") == 0) {
        // Accepted only when the endpoints already point at a relay.
        if (relayed) return peer_ok ? nullptr : "missing_endpoints";
        std::fprintf(stderr, "psx_lobby: launch transport=ice_p2p refused \xE2\x80\x94 online lobbies require SFU "
                             "(\xC2\xA7" "108; upgrade lobby server)\n");
        return "sfu_required";
    }
    // The peers find their path through signals, so the endpoints are not checked.
    if (std::strcmp(transport, "ice") == 0) {
        std::fprintf(stderr, "psx_lobby: launch transport=ice (peer-to-peer, signalled over the lobby)\n");
        return nullptr;
    }
    if (relayed) return peer_ok ? nullptr : "missing_endpoints";
    if (!j.host_endpoint[0]) return "missing_endpoints";
    // A two-seat host needs its guest's endpoint and a guest needs an address it can dial; a host
    // of more seats needs neither.
    const bool ok = g_lc.is_host ? (many || j.guest_endpoint[0]) : peer_ok;
    return ok ? nullptr : "missing_endpoints";
}

const char* member_name(const PsxLobbyMember& m) { return m.display_name[0] ? m.display_name : m.player_id; }

// The host's completed agent for every seated guest into the hand-over: null,
// or the reason the walk stopped.
bool take_host_agents(DNetHostIce* hub, char* why, size_t size) {
    // Any guest that cannot be served stops the walk, so the match starts with all of them or not
    // at all. Agents taken before that stay in g_il, where the caller's discard destroys them.
    for (int i = 0; i < g_lc.member_count; ++i) {
        const PsxLobbyMember& m = g_lc.members[i];
        if (!m.player_id[0] || std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
        if (m.is_spectator) {
            std::snprintf(why, size, "\"%s\" is a spectator; spectators are not on the ICE host-relay path",
                          member_name(m));
            return false;
        }
        // Tested before the take, so no agent is taken without an entry to hold it.
        if (g_il.count >= LOBBY_ICE_HANDOVER_SEATS) {
            std::snprintf(why, size, "too many guests for the ICE hub");
            return false;
        }
        // Moves a finished connection out of the hub; null means this guest has none.
        DNetIceAgent* agent = dnet_host_ice_take_completed(hub, m.player_id);
        if (!agent) {
            std::snprintf(why, size, "\"%s\" (seat %d) is not connected over ICE", member_name(m), m.slot);
            return false;
        }
        // count goes up as the entry is claimed, so a discard covers every agent stored so far.
        PsxLobbyIceHandover& e = g_il.entries[g_il.count++];
        e.seat = m.slot;
        lobby_copy(e.player_id, sizeof e.player_id, m.player_id);
        e.agent = agent;
    }
    if (g_il.count == 0) {
        std::snprintf(why, size, "no guest is seated");
        return false;
    }
    return true;
}

// The agents a launch through the host over ICE hands to the session: true
// with the hand-over valid, else false with its text set and nothing held.
bool take_ice_agents(void) {
    // Destroys what an earlier launch left before the fields below are overwritten, which would
    // otherwise leak those agents.
    psx_lobby_ice_discard();
    lobby_ice_clear_error();
    g_il.host_side = g_lc.is_host;
    g_il.time_ms = lobby_mono_ms();
    char why[200] = "";
    // Asks for the existing hub only, since one created now would have no finished connection to
    // give.
    DNetHostIce* hub = lobby_host_ice_if_running();
    bool ok = false;
    if (!hub) {
        std::snprintf(why, sizeof why, "no ICE agents exist (this build cannot run ICE, or the room was was not seated)");
    } else if (g_lc.is_host) {
        ok = take_host_agents(hub, why, sizeof why);
    } else {
        g_il.guest_agent = dnet_host_ice_take_completed(hub, g_lc.host_player_id);
        ok = g_il.guest_agent != nullptr;
        if (!ok) std::snprintf(why, sizeof why, "this client is not connected to the host over ICE");
    }
    if (!ok) {
        psx_lobby_ice_discard();
        lobby_ice_set_error(why);
        return false;
    }
    // Set last: the take functions refuse the record until it is complete.
    g_il.valid = 1;
    return true;
}

void put_err(char* err, size_t size, const std::string& text) {
    if (err && size) lobby_copy(err, size, text.c_str());
}

// Dispatches the object at key as a server message: false when missing.
bool dispatch_object(const LobbyJson& record, const char* key) {
    const LobbyJson* o = lobby_json_obj(record, key);
    if (!o) return false;
    // Goes back through text so that a recorded message takes the same path as one from the
    // server.
    handle_server_json(o->dump().c_str());
    return true;
}

// The identity the launcher ran the room with: 0, or -1 with err.
int handoff_identity(const LobbyJson& record, char* err, size_t size) {
    char id[40] = "";
    lobby_json_str(record, "handoff_player_id", id, sizeof id);
    if (!id[0]) {
        put_err(err, size, "the launch record names no player");
        return -1;
    }
    // Set before the seat and room are dispatched, because members are matched against the own id.
    lobby_copy(g_lc.player_id, sizeof g_lc.player_id, id);
    char url[256] = "";
    if (lobby_json_str(record, "handoff_lobby_url", url, sizeof url) && url[0]) {
        char host[128], path[128];
        int port = 0, tls = 0;
        // A URL that cannot be parsed is no error; the former host and port stay.
        if (psx_lobby_parse_url(url, host, sizeof host, &port, path, sizeof path, &tls) == 0) {
            lobby_copy(g_lc.url_host, sizeof g_lc.url_host, host);
            g_lc.url_port = port;
        }
    }
    // Needed later by rewrite_relay_endpoint, which judges from it whether the server is nearby.
    lobby_json_str(record, "handoff_server_ip", g_lc.peer_addr, sizeof g_lc.peer_addr);
    return 0;
}

int replay_room(const LobbyJson& record, char* err, size_t size) {
    if (handoff_identity(record, err, size) != 0) return -1;
    // The seat is required, while a record without a room is accepted.
    if (!lobby_json_obj(record, "handoff_seat")) {
        put_err(err, size, "the launch record has no seat");
        return -1;
    }
    dispatch_object(record, "handoff_seat");
    dispatch_object(record, "handoff_room");
    return 0;
}

}  // namespace

void fill_peer_bind_from_join(void) {
    // Sets where the session binds and whom it dials from the join record and caps, so those must
    // be complete first. An empty peer endpoint means the session does not dial: it waits, or its
    // traffic runs over ICE agents.
    PsxLobbyJoinInfo& j = g_lc.join;
    j.session_bind[0] = 0;
    j.peer_endpoint[0] = 0;
    if (j.relay_via_ice) {
        lobby_copy(j.session_bind, sizeof j.session_bind, kAnyBind);
    } else if (using_server_input_relay()) {
        lobby_copy(j.session_bind, sizeof j.session_bind, kAnyBind);
        // The guest endpoint matters when the caps force the relay; an inferred relay has the same
        // text in both.
        if (!endpoint_port_is_zero(j.host_endpoint))
            lobby_copy(j.peer_endpoint, sizeof j.peer_endpoint, j.host_endpoint);
        else if (!endpoint_port_is_zero(j.guest_endpoint))
            lobby_copy(j.peer_endpoint, sizeof j.peer_endpoint, j.guest_endpoint);
    } else if (g_lc.is_host) {
        lobby_copy(j.session_bind, sizeof j.session_bind, g_lc.bind_endpoint);
        // The host dials its guest only in a plain two-seat match. With more seats, with watchers
        // or with the host transport it waits to be dialled.
        if (!j.transport_host && !j.host_carries_watchers && seats() <= 2 && !endpoint_port_is_zero(j.guest_endpoint))
            lobby_copy(j.peer_endpoint, sizeof j.peer_endpoint, j.guest_endpoint);
    } else {
        // With more than two seats the host does not dial, so any local port will do; in a
        // two-seat match the guest keeps the bind it had in the room.
        lobby_copy(j.session_bind, sizeof j.session_bind, seats() > 2 ? kAnyBind : g_lc.bind_endpoint);
        lobby_copy(j.peer_endpoint, sizeof j.peer_endpoint, j.host_endpoint);
    }
}

void lobby_launch_forget_key(void) {
    OPENSSL_cleanse(s_key, sizeof s_key);
    s_has_key = 0;
}

void lobby_launch_take(const LobbyJson& m) {
    PsxLobbyJoinInfo& j = g_lc.join;
    // Wiped first, so a launch without a key cannot run on the previous match's.
    lobby_launch_forget_key();
    lobby_json_str(m, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint);
    lobby_json_str(m, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint);
    char relay[64] = "", transport[16] = "";
    lobby_json_str(m, "relay_endpoint", relay, sizeof relay);
    lobby_json_str(m, "transport", transport, sizeof transport);
    j.transport_host = std::strcmp(transport, "host") == 0;
    j.transport_ice = std::strcmp(transport, "ice") == 0;
    // The waiting room's port mapping and any old hand-over end here, before the session that
    // follows needs its own.
    psx_lobby_host_relay_release_port();
    psx_lobby_ice_discard();
    lobby_ice_clear_error();
    // Each number defaults to its present value, so a message that leaves it out changes nothing.
    j.player_count = lobby_json_int(m, "player_count", j.player_count);
    j.max_slots = lobby_json_int(m, "max_slots", j.max_slots);
    j.session_id = lobby_json_int(m, "session_id", j.session_id);
    if (const LobbyJson* caps = lobby_json_obj(m, "match_caps")) lobby_caps_from_json(*caps, &g_lc.caps);
    char via[12] = "";
    lobby_json_str(m, "relay_via", via, sizeof via);
    // Read after the caps so that this message's own "relay_via" decides, whatever the caps said;
    // a message without it clears the flag.
    g_lc.caps.relay_via_ice = std::strcmp(via, "ice") == 0;
    if (g_lc.caps.relay_via_ice) {
        g_lc.caps.present = 1;
        // Both are needed: a relay over ICE counts for the session only when the transport is
        // "host".
        j.relay_via_ice = j.transport_host;
    } else {
        j.relay_via_ice = 0;
    }
    if (!j.transport_ice && relay[0] && !endpoint_port_is_zero(relay)) {
        rewrite_relay_endpoint(relay, sizeof relay);
        // Both endpoints become the relay's and the flag is forced, which makes
        // using_server_input_relay hold unless the transport is "host".
        lobby_copy(j.host_endpoint, sizeof j.host_endpoint, relay);
        lobby_copy(j.guest_endpoint, sizeof j.guest_endpoint, relay);
        g_lc.caps.present = 1;
        g_lc.caps.force_input_relay = 1;
    } else if (g_lc.caps.present) {
        // Drops a forced relay when this launch names none, so the session does not look for one.
        g_lc.caps.force_input_relay = 0;
    }
    // Spectators of a direct match watch through its host: without a relay
    // of the lobby's, the host does not dial its guest but waits to be
    // dialled by the guest and the spectators alike and relays to all.
    j.spectator_count = lobby_json_int(m, "spectator_count", j.spectator_count);
    // Asks using_server_input_relay, so it has to come after the endpoints and caps are final; the
    // peer and bind are filled last because they depend on this flag.
    j.host_carries_watchers =
        !j.transport_ice && !j.transport_host && j.spectator_count > 0 && !using_server_input_relay() ? 1 : 0;
    fill_peer_bind_from_join();
}

void lobby_launch_settle(const LobbyJson& m) {
    // Decides whether the launch lobby_launch_take recorded can run, so that must have been called
    // first with the same message. Each refusal leaves launch_pending at 0 and a code in
    // last_error.
    PsxLobbyJoinInfo& j = g_lc.join;
    // The key tags every datagram of the match; without one only the
    // untagged wire the player allowed can run it.
    if (!take_key(m) && !wire_plaintext_allowed()) {
        refuse("missing_match_key");
        return;
    }
    // A warning only: the launch goes on with the key it got.
    if (s_has_key && !g_lc.url_tls) {
        std::fprintf(stderr, "psx_lobby: the lobby connection is not encrypted; the match key only keeps off-path "
                             "senders out\n");
    }
    if (j.relay_via_ice) {
        if (!take_ice_agents()) {
            // A refused launch keeps no key; the text for the player stays in the ICE error and
            // last_error holds the short code.
            lobby_launch_forget_key();
            refuse("ice_not_connected");
            std::fprintf(stderr, "psx_lobby: launch refused - %s\n", psx_lobby_ice_launch_error());
            return;
        }
    } else if (const char* code = transport_refusal(m)) {
        lobby_launch_forget_key();
        refuse(code);
        return;
    }
    j.last_error[0] = 0;
    // Both flags must be set before lobby_ice_rtt_close below, which would otherwise switch signal
    // acceptance off again.
    g_lc.launch_pending = 1;
    g_lc.room_ice = 1;
    // Signals left over from the waiting room's measurement must not reach the session's agent.
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(1);
    lobby_lan_beacon_close_publisher();
    lobby_ice_rtt_close();
    lobby_rtt_close();
    // Drops any host advertisement still in progress together with its deadline.
    g_lc.host_adv_state = 0;
    g_lc.host_adv_deadline_ms = 0;
}

extern "C" {

int psx_lobby_launch_pending(void) { return g_lc.launch_pending; }

void psx_lobby_clear_launch_pending(void) {
    // room_ice is left alone, so the waiting room's ICE measurement does not start again while it
    // is set.
    g_lc.launch_pending = 0;
    lobby_ice_rtt_close();
    lobby_rtt_close();
}

int psx_lobby_replay_room(const char* record, char* err, size_t size) {
    put_err(err, size, "");
    // A null record gives -1 with an empty text; malformed JSON gets as far as the identity check
    // and fails there with "names no player".
    if (!record) return -1;
    return replay_room(lobby_json_parse(record), err, size);
}

int psx_lobby_ingest_record(const char* record, char* err, size_t size) {
    put_err(err, size, "");
    if (!record) return -1;
    const LobbyJson doc = lobby_json_parse(record);
    if (replay_room(doc, err, size) != 0) return -1;
    if (!dispatch_object(doc, "handoff_launch")) {
        put_err(err, size, "the launch record has no launch");
        return -1;
    }
    // Dispatching returns no verdict, so the outcome is read from the state that
    // lobby_launch_settle leaves.
    if (g_lc.launch_pending) {
        s_handoff_active = 1;
        return 0;
    }
    // With a code the text reads, for example, "the match could not be joined: ice_not_connected".
    const char* code = g_lc.join.last_error;
    put_err(err, size, code[0] ? std::string("the match could not be joined: ") + code : "the launch was refused");
    return -1;
}

int psx_lobby_handoff_active(void) { return s_handoff_active; }

int psx_lobby_launch_match_key(uint8_t* out, size_t size) {
    // Also 0 for a launch on the untagged wire, which has no key. out is then left as it was, so
    // the caller must check the result.
    if (!out || size < LOBBY_MATCH_KEY_BYTES || !s_has_key) return 0;
    // A copy: the stored key stays until the next launch or refusal wipes it, so it can be asked
    // for again.
    std::memcpy(out, s_key, LOBBY_MATCH_KEY_BYTES);
    return 1;
}

}  // extern "C"

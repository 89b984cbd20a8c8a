// The server's messages: each text is parsed once and dispatched on its "op".
#include "net/lobby/dnet_account.h"
#include "net/lobby/dnet_chat_filter.h"
#include "netplay/lobby/lobby_advert.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_caps_json.h"
#include "netplay/lobby/lobby_automatch.h"
#include "netplay/lobby/lobby_state.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/lobby/lobby_ice.h"
#include "netplay/lobby/lobby_ice_rtt.h"
#include "netplay/lobby/lobby_lan.h"
#include "netplay/lobby/lobby_list_rtt.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_rtt.h"
#include "net/connect/dnet_host_ice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Fallback for the first spectator slot number, used while the server has given no positive base.
constexpr int kSpectatorBase = 64;
// on_signal drops a latency report above this instead of clamping it.
constexpr int32_t kMaxLatencyMs = 60000;
// This limit and the two below are handed to first_chars and count characters of the entry written
// back as JSON, not bytes on the wire.
constexpr int kSeatObjectChars = 767;
constexpr int kListEntryChars = 1535;
constexpr int kPlayerEntryChars = 511;
constexpr int64_t kHostAdvDelayMs = 500;

using Handler = void (*)(const LobbyJson&);

// A nested object longer than `limit` characters is read from its first
// `limit` characters only, which a strict parser cannot do: such an object
// keeps the keys whose text lies inside the limit.
LobbyJson first_chars(const LobbyJson& e, size_t limit) {
    // Anything that is not an object becomes an empty one, so callers can read it and get their
    // defaults.
    if (!e.is_object()) return LobbyJson::object();
    if (e.dump().size() <= limit) return e;
    LobbyJson cut = LobbyJson::object();
    // Starts at 1 for the opening brace. Each member then adds its quoted key, a colon, its value
    // and one character for the comma or closing brace: {"slot":3} counts 1 + 6 + 1 + 1 + 1 = 10,
    // its exact length.
    size_t used = 1;
    for (auto it = e.begin(); it != e.end(); ++it) {
        const size_t add = LobbyJson(it.key()).dump().size() + 1 + it.value().dump().size() + 1;
        // Stops at the first member that does not fit instead of skipping it, so the result is a
        // prefix in iteration order. A short key behind an oversized one is dropped as well.
        if (used + add > limit) break;
        cut[it.key()] = it.value();
        used += add;
    }
    return cut;
}

// A stored base of zero or less counts as not given.
int spectator_base() { return g_lc.join.spectator_slot_base > 0 ? g_lc.join.spectator_slot_base : kSpectatorBase; }

// The sequence counter is left alone, so lines stored after a clear still get higher numbers than
// those before it.
void clear_ring(LobbyChatRing* ring) {
    ring->head = 0;
    ring->count = 0;
}

// Shared by the room and server rings. A line with empty text returns before the ring is touched,
// so it neither pushes out an older line nor uses up a sequence number.
void store_chat(LobbyChatRing* ring, const LobbyJson& m, bool system) {
    char text[256] = "";
    lobby_json_str(m, "text", text, sizeof text);
    if (!text[0]) return;
    int slot;
    // A full ring overwrites its oldest line and moves the head on: with head 0 the new line lands
    // in index 0 and the head becomes 1. Otherwise the line goes behind the newest: head 0 and
    // count 3 give index 3.
    if (ring->count == LOBBY_CHAT_LINES) {
        slot = ring->head;
        ring->head = (ring->head + 1) % LOBBY_CHAT_LINES;
    } else {
        slot = (ring->head + ring->count) % LOBBY_CHAT_LINES;
        ++ring->count;
    }
    PsxLobbyChatLine& line = ring->lines[slot];
    // The slot may still hold an overwritten line. Without this reset a system line would keep the
    // old line's mid, account and mine flag, which it never sets itself.
    line = PsxLobbyChatLine{};
    lobby_json_str(m, "from_player_id", line.from_player_id, sizeof line.from_player_id);
    lobby_json_str(m, "from", line.from, sizeof line.from);
    lobby_copy(line.text, sizeof line.text, text);
    if (system) {
        line.system = 1;
    } else {
        lobby_json_str(m, "mid", line.mid, sizeof line.mid);
        lobby_json_str(m, "from_account", line.from_account, sizeof line.from_account);
        // The filter works on the stored copy, and only for lines not marked as system lines.
        dnet_chat_filter_apply(line.text, sizeof line.text);
        // The check for an own id matters before the welcome: two empty ids compare equal, and a
        // line without a sender would count as ours.
        line.mine = g_lc.player_id[0] && std::strcmp(g_lc.player_id, line.from_player_id) == 0;
    }
    line.sequence = ++ring->sequence;
}

// Searches the table built by the latest parse_slots. Returns -1 for a null, empty or unknown id.
// *spectator is written only on a match, so callers set it to 0 first.
int member_slot_for_player(const char* id, int* spectator) {
    if (!id || !id[0]) return -1;
    for (int i = 0; i < g_lc.member_count; ++i) {
        if (std::strcmp(g_lc.members[i].player_id, id) == 0) {
            if (spectator) *spectator = g_lc.members[i].is_spectator;
            return g_lc.members[i].slot;
        }
    }
    return -1;
}

// Appends to the member table without clearing it. parse_slots resets the count and then calls
// this for seats and for spectators, so seated players get table space first and spectators share
// what is left.
void parse_seat_array(const LobbyJson& m, const char* key, bool spectators) {
    const auto it = m.find(key);
    if (it == m.end() || !it->is_array()) return;
    for (const auto& raw : *it) {
        if (g_lc.member_count >= LOBBY_MAX_MEMBERS) return;
        if (!raw.is_object()) continue;
        const LobbyJson e = first_chars(raw, kSeatObjectChars);
        PsxLobbyMember& r = g_lc.members[g_lc.member_count];
        r = PsxLobbyMember{};
        // An entry without a slot takes its table index, so the third member stored gets slot 2.
        r.slot = lobby_json_int(e, "slot", g_lc.member_count);
        lobby_json_str(e, "player_id", r.player_id, sizeof r.player_id);
        lobby_json_str(e, "display_name", r.display_name, sizeof r.display_name);
        r.ready = lobby_json_bool(e, "ready", 0);
        r.is_spectator = spectators ? 1 : 0;
        // The present flag separates a member that made no offer from one whose offer leaves keys
        // out. In such an offer can_openbios defaults to 1 and can_scph1001 to 0.
        if (const LobbyJson* b = lobby_json_obj(e, "bios_offer")) {
            char crc[16] = "";
            lobby_json_str(*b, "retail_crc", crc, sizeof crc);
            r.bios_offer.present = 1;
            r.bios_offer.retail_crc = netplay_bios_parse_crc(crc);
            r.bios_offer.can_openbios = lobby_json_bool(*b, "can_openbios", 1);
            r.bios_offer.has_scph1001 = lobby_json_bool(*b, "can_scph1001", 0);
            char prefer[16] = "";
            lobby_json_str(*b, "prefer", prefer, sizeof prefer);
            r.bios_offer.prefers_openbios = std::strcmp(prefer, "openbios") == 0;
        }
        if (const LobbyJson* c = lobby_json_obj(e, "memcard_offer")) {
            r.memcard_offer.present = 1;
            r.memcard_offer.has_card = lobby_json_bool(*c, "has_card", 0);
            r.memcard_offer.share = lobby_json_bool(*c, "share", 0);
        }
        lobby_json_str(e, "country", r.country, sizeof r.country);
        lobby_json_str(e, "account", r.account, sizeof r.account);
        lobby_json_str(e, "path", r.path, sizeof r.path);
        r.path_fresh = lobby_json_bool(e, "path_fresh", 0);
        // Our own entry sets the local slot, ready flag and spectator flag, replacing the
        // local_slot read by take_room_fields. If we are not listed, the local slot keeps its
        // earlier value.
        if (g_lc.player_id[0] && std::strcmp(g_lc.player_id, r.player_id) == 0) {
            g_lc.join.local_slot = r.slot;
            g_lc.local_ready = r.ready;
            g_lc.join.local_is_spectator = r.is_spectator;
        }
        ++g_lc.member_count;
    }
}

// Rebuilds the member table from one message. The spectator settings fall back to their stored
// values when left out, but host_spectates falls back to 0.
void parse_slots(const LobbyJson& m) {
    // Cleared before the arrays are looked for, so a message carrying neither leaves the table
    // empty. on_created depends on that to notice that it must add its own entry.
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    g_lc.join.local_is_spectator = 0;
    PsxLobbyJoinInfo& j = g_lc.join;
    j.allow_spectators = lobby_json_int(m, "allow_spectators", j.allow_spectators);
    j.max_spectators = lobby_json_int(m, "max_spectators", j.max_spectators);
    j.spectator_count = lobby_json_int(m, "spectator_count", j.spectator_count);
    j.spectator_relay_base = lobby_json_int(m, "spectator_relay_base", j.spectator_relay_base);
    j.host_spectates = lobby_json_int(m, "host_spectates", 0);
    j.spectator_slot_base = lobby_json_int(m, "spectator_slot_base", spectator_base());
    parse_seat_array(m, "slots", false);
    parse_seat_array(m, "spectators", true);
}

// A missing or empty id leaves the stored host unchanged.
void ingest_host_player_id(const LobbyJson& m) {
    char id[40];
    if (lobby_json_str(m, "host_player_id", id, sizeof id) && id[0])
        lobby_copy(g_lc.host_player_id, sizeof g_lc.host_player_id, id);
}

// Without a match_caps object the stored caps stay as they are.
void take_caps(const LobbyJson& m) {
    if (const LobbyJson* caps = lobby_json_obj(m, "match_caps")) lobby_caps_from_json(*caps, &g_lc.caps);
}

// Common ending for joins and updates. The peer bind is filled last because it works from
// g_lc.join, which parse_slots has just changed.
void room_tail(const LobbyJson& m) {
    take_caps(m);
    parse_slots(m);
    fill_peer_bind_from_join();
}

// Must run before the message's fields are read. It resets flags left from an earlier room but
// does not wipe g_lc.join as a whole, so the callers fill in the room's own values afterwards.
void enter_room(bool host) {
    clear_ring(&g_lc.room_chat);
    lobby_reset_latency();
    g_lc.join.relay_via_ice = 0;
    g_lc.in_lobby = 1;
    g_lc.is_host = host ? 1 : 0;
    g_lc.join.joined = 1;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    g_lc.join.last_error[0] = 0;
}

void on_welcome(const LobbyJson& m) {
    // Stored first because the host, own-seat and own-chat checks all compare against this id.
    lobby_json_str(m, "player_id", g_lc.player_id, sizeof g_lc.player_id);
    lobby_automatch_reset();
    // The hello is queued ahead of the list and credentials requests.
    lobby_queue_hello();
    std::fprintf(stderr, "psx_lobby: hello as \"%s\" for game \"%s\"\n", g_lc.display_name,
                 g_lc.game_name[0] ? g_lc.game_name : "(none)");
    lobby_queue_list_request();
    // The flag is set only when the request really entered the queue. on_turn_credentials clears
    // it whatever the answer says.
    if (g_lc.connected && lobby_queue_send("{\"op\":\"get_turn_credentials\"}")) g_lc.turn_requested = 1;
}

void on_turn_credentials(const LobbyJson& m) {
    PsxLobbyTurnCredentials& t = g_lc.turn;
    // Wiped before the answer is judged, so a refusal or an incomplete reply also ends the use of
    // earlier credentials.
    t = PsxLobbyTurnCredentials{};
    g_lc.turn_requested = 0;
    if (!lobby_json_bool(m, "ok", 0)) {
        char error[64] = "";
        lobby_json_str(m, "error", error, sizeof error);
        std::fprintf(stderr,
                     "psx_lobby: turn_credentials failed (%s) — online ICE requires Coturn (or PSX_NET_TURN_* / "
                     "PSX_NET_ALLOW_STUN_ONLY=1)\n",
                     error[0] ? error : "unknown");
        return;
    }
    lobby_json_str(m, "stun_host", t.stun_host, sizeof t.stun_host);
    lobby_json_str(m, "turn_host", t.turn_host, sizeof t.turn_host);
    lobby_json_str(m, "username", t.username, sizeof t.username);
    lobby_json_str(m, "password", t.password, sizeof t.password);
    // 3478 is the standard STUN and TURN port; 86400 seconds is one day.
    t.stun_port = lobby_json_int(m, "stun_port", 3478);
    t.turn_port = lobby_json_int(m, "turn_port", 3478);
    t.ttl_secs = lobby_json_int(m, "ttl_secs", 86400);
    // A missing STUN host is tolerated, but TURN needs host, user name and password. On this
    // return the fields read so far stay filled while valid remains 0, so valid is what readers
    // must test.
    if (!t.turn_host[0] || !t.username[0] || !t.password[0]) {
        std::fprintf(stderr, "psx_lobby: turn_credentials ok but incomplete fields\n");
        return;
    }
    t.valid = 1;
    // The ttl is a duration, so the arrival time is needed to work out the credentials' age.
    g_lc.turn_received_at = lobby_wall_secs();
    // The password stays out of the log.
    std::fprintf(stderr, "psx_lobby: turn_credentials ok stun=%s:%d turn=%s:%d user=%s ttl=%us\n",
                 t.stun_host[0] ? t.stun_host : "(none)", t.stun_port, t.turn_host, t.turn_port, t.username,
                 static_cast<unsigned>(t.ttl_secs));
}

// A room without a version suits everyone, and a "dev" client accepts every room. Otherwise the
// match is exact: a client at "1.2" accepts "1.2" and "", but neither "1.3" nor "dev".
bool version_accepted(const char* room_version) {
    const char* own = lobby_effective_version();
    if (!room_version[0]) return true;
    return std::strcmp(own, "dev") == 0 || std::strcmp(own, room_version) == 0;
}

void take_players(const LobbyJson& m) {
    // Emptied first, so a list message without a players array leaves nobody online.
    g_lc.online_count = 0;
    const auto it = m.find("players");
    if (it == m.end() || !it->is_array()) return;
    for (const auto& raw : *it) {
        if (g_lc.online_count >= LOBBY_MAX_ONLINE) break;
        if (!raw.is_object()) continue;
        const LobbyJson e = first_chars(raw, kPlayerEntryChars);
        // Built in a local record, so an entry skipped further down takes no place in the table.
        PsxLobbyOnlinePlayer p{};
        lobby_json_str(e, "display_name", p.display_name, sizeof p.display_name);
        lobby_json_str(e, "country", p.country, sizeof p.country);
        lobby_json_str(e, "lobby_id", p.lobby_id, sizeof p.lobby_id);
        lobby_json_str(e, "lobby_name", p.lobby_name, sizeof p.lobby_name);
        p.hosting = lobby_json_bool(e, "hosting", 0);
        lobby_json_str(e, "tag", p.tag, sizeof p.tag);
        lobby_json_str(e, "game_name", p.game_name, sizeof p.game_name);
        lobby_json_str(e, "account", p.account, sizeof p.account);
        if (!p.display_name[0]) continue;
        // A player whose game is unknown is kept. Rooms are treated more strictly in
        // on_lobby_list, where an empty game name fails the comparison.
        if (g_lc.game_name[0] && p.game_name[0] && std::strcmp(p.game_name, g_lc.game_name) != 0) continue;
        g_lc.online[g_lc.online_count++] = p;
    }
}

// Identifies a room together with the ways to reach it, for example "A\nhost:1\nlan1|lan2". A
// changed endpoint gives a different key, so a latency measured over the old address is not
// carried over.
std::string lan_key(const PsxLobbyListEntry& e) {
    std::string k = std::string(e.lobby_id) + "\n" + e.host_endpoint + "\n";
    for (int i = 0; i < e.lan_endpoint_count; ++i) k += std::string(i ? "|" : "") + e.lan_endpoints[i];
    return k;
}

// A new list is measured: every room after a refresh, else the rooms
// without a latency (a full list only when one of them can be reached).
void measure_listed_rooms(bool refresh, bool full) {
    if (refresh) {
        lobby_list_rtt_start(1);
        return;
    }
    if (g_lc.room_count == 0) return;
    // With space left in the table a measurement starts unless one is already running.
    if (!full) {
        if (!lobby_list_rtt_running()) lobby_list_rtt_start(0);
        return;
    }
    for (int i = 0; i < g_lc.room_count; ++i) {
        const PsxLobbyListEntry& e = g_lc.rooms[i];
        if (e.latency_ms < 0 && (e.host_endpoint[0] || e.lan_endpoint_count > 0)) {
            lobby_list_rtt_start(0);
            return;
        }
    }
}

void on_lobby_list(const LobbyJson& m) {
    take_players(m);
    // The refresh request is used up by the next list that arrives, even one without a lobbies
    // array.
    const bool refresh = g_lc.list_refresh != 0;
    g_lc.list_refresh = 0;
    // Holds the previous list so that measured latencies can move to the new one. It is static,
    // which keeps the array off the stack but means this handler must not run twice at once.
    static PsxLobbyListEntry before[LOBBY_MAX_ROOMS];
    const int before_count = g_lc.room_count;
    std::memcpy(before, g_lc.rooms, sizeof before);
    g_lc.room_count = 0;
    const auto it = m.find("lobbies");
    if (it == m.end() || !it->is_array()) return;
    for (const auto& raw : *it) {
        if (g_lc.room_count >= LOBBY_MAX_ROOMS) break;
        if (!raw.is_object()) continue;
        const LobbyJson e = first_chars(raw, kListEntryChars);
        PsxLobbyListEntry r{};
        // -1 marks a room as not yet measured; 0 would read as a measured latency in
        // measure_listed_rooms.
        r.latency_ms = -1;
        lobby_json_str(e, "lobby_id", r.lobby_id, sizeof r.lobby_id);
        lobby_json_str(e, "name", r.name, sizeof r.name);
        lobby_json_str(e, "game_name", r.game_name, sizeof r.game_name);
        lobby_json_str(e, "game_version", r.game_version, sizeof r.game_version);
        r.player_count = lobby_json_int(e, "player_count", 0);
        r.max_slots = lobby_json_int(e, "max_slots", 2);
        r.has_password = lobby_json_bool(e, "has_password", 0);
        lobby_json_str(e, "host_endpoint", r.host_endpoint, sizeof r.host_endpoint);
        lobby_json_str(e, "host_country", r.host_country, sizeof r.host_country);
        r.allow_spectators = lobby_json_bool(e, "allow_spectators", 0);
        r.max_spectators = lobby_json_int(e, "max_spectators", 0);
        r.spectator_count = lobby_json_int(e, "spectator_count", 0);
        const auto lan = e.find("lan_endpoints");
        if (lan != e.end() && lan->is_array()) {
            for (const auto& ep : *lan) {
                // At most four endpoints are kept, and empty or non-string ones do not count
                // towards them.
                if (r.lan_endpoint_count >= 4) break;
                if (!ep.is_string() || ep.get_ref<const std::string&>().empty()) continue;
                lobby_copy(r.lan_endpoints[r.lan_endpoint_count++], 64, ep.get_ref<const std::string&>().c_str());
            }
        }
        if (g_lc.game_name[0] && std::strcmp(r.game_name, g_lc.game_name) != 0) continue;
        if (!version_accepted(r.game_version)) continue;
        // Comes after the version check on purpose: labelled "dev" any earlier, a room without a
        // version would be refused by every client with a release version.
        if (!r.game_version[0]) lobby_copy(r.game_version, sizeof r.game_version, "dev");
        // On a refresh the latencies stay at -1, so old values are not shown as new.
        if (!refresh) {
            for (int i = 0; i < before_count; ++i) {
                if (lan_key(before[i]) == lan_key(r)) r.latency_ms = before[i].latency_ms;
            }
        }
        g_lc.rooms[g_lc.room_count++] = r;
    }
    // Full is judged by the rooms kept after filtering, not by how many the server sent.
    measure_listed_rooms(refresh, g_lc.room_count == LOBBY_MAX_ROOMS);
}

// The caller's defaults describe its side of the room: a creator assumes slot 0 and 1 player, a
// joiner slot 1, 2 players and 2 seats.
void take_room_fields(const LobbyJson& m, int32_t local_slot_default, int32_t players_default,
                      int32_t max_default) {
    PsxLobbyJoinInfo& j = g_lc.join;
    lobby_json_str(m, "lobby_id", j.lobby_id, sizeof j.lobby_id);
    j.session_id = lobby_json_int(m, "session_id", 1);
    j.local_slot = lobby_json_int(m, "local_slot", local_slot_default);
    lobby_json_str(m, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint);
    lobby_json_str(m, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint);
    j.player_count = lobby_json_int(m, "player_count", players_default);
    j.max_slots = lobby_json_int(m, "max_slots", max_default);
}

void on_created(const LobbyJson& m) {
    enter_room(true);
    take_room_fields(m, 0, 1, psx_lobby_max_slots());
    // Overrides whatever player_count the message carried.
    g_lc.join.player_count = 1;
    // The creator is taken as host first; a host id in the message then replaces this.
    if (g_lc.player_id[0]) lobby_copy(g_lc.host_player_id, sizeof g_lc.host_player_id, g_lc.player_id);
    ingest_host_player_id(m);
    // Spelled out instead of calling room_tail because our own entry must be in the table before
    // the peer bind is filled.
    take_caps(m);
    parse_slots(m);
    // The answer listed no seats, so a single entry for ourselves is made, in slot 0 and not
    // ready.
    if (g_lc.member_count == 0) {
        PsxLobbyMember& self = g_lc.members[0];
        self = PsxLobbyMember{};
        lobby_copy(self.player_id, sizeof self.player_id, g_lc.player_id);
        lobby_copy(self.display_name, sizeof self.display_name, g_lc.display_name);
        g_lc.member_count = 1;
    }
    // The room's public endpoint is advertised once the pump gets to it.
    g_lc.host_adv_state = 1;
    g_lc.host_adv_deadline_ms = lobby_mono_ms() + kHostAdvDelayMs;
    fill_peer_bind_from_join();
    lobby_lan_beacon_publish_update();
}

void on_joined(const LobbyJson& m) {
    lobby_automatch_on_joined();
    enter_room(false);
    take_room_fields(m, 1, 2, 2);
    ingest_host_player_id(m);
    // Also corrects the assumed slot 1 when the seat list contains us.
    room_tail(m);
}

// A room update that leaves an endpoint out keeps the stored one: updates
// after a launch (a member leaving, a ready flag) must not take the peer
// out of the record the launcher is about to use.
void take_endpoint_if_named(const LobbyJson& m, const char* key, char* out, size_t size) {
    if (m.is_object() && m.contains(key)) lobby_json_str(m, key, out, size);
}

// Counts and session id keep their stored values when left out, but all_ready drops to 0 unless
// the update states it.
void on_lobby_update(const LobbyJson& m) {
    PsxLobbyJoinInfo& j = g_lc.join;
    g_lc.in_lobby = 1;
    take_endpoint_if_named(m, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint);
    take_endpoint_if_named(m, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint);
    j.player_count = lobby_json_int(m, "player_count", j.player_count);
    j.max_slots = lobby_json_int(m, "max_slots", j.max_slots);
    j.session_id = lobby_json_int(m, "session_id", j.session_id);
    g_lc.all_ready = lobby_json_bool(m, "all_ready", 0);
    ingest_host_player_id(m);
    // Follows a change of host. With either id unknown, the role set by enter_room stands.
    if (g_lc.host_player_id[0] && g_lc.player_id[0])
        g_lc.is_host = std::strcmp(g_lc.host_player_id, g_lc.player_id) == 0;
    room_tail(m);
}

// The seats are parsed between the two launch steps, so lobby_launch_settle runs against the
// member table of this message.
void on_launch(const LobbyJson& m) {
    lobby_launch_take(m);
    parse_slots(m);
    lobby_launch_settle(m);
}

void on_seat_swap_ask(const LobbyJson& m) {
    g_lc.swap_incoming = 1;
    lobby_json_str(m, "asker_player_id", g_lc.swap_asker_id, sizeof g_lc.swap_asker_id);
    lobby_json_str(m, "asker_name", g_lc.swap_asker_name, sizeof g_lc.swap_asker_name);
    // -1 stands for an asker whose slot was not given.
    g_lc.swap_asker_slot = lobby_json_int(m, "from_slot", -1);
}

// 2 means accepted. An answer without "accept" counts as a refusal, -1.
void on_seat_swap_result(const LobbyJson& m) { g_lc.swap_outgoing = lobby_json_bool(m, "accept", 0) ? 2 : -1; }

void on_server_chat(const LobbyJson& m) { store_chat(&g_lc.server_chat, m, false); }

// Only room chat honours the system flag; server chat is always stored as an ordinary, filtered
// line.
void on_chat(const LobbyJson& m) { store_chat(&g_lc.room_chat, m, lobby_json_bool(m, "system", 0) != 0); }

// Sorts signals by type: 100 and 101 are dropped, the ICE hub's go to the hub, 102 updates the
// latency table, and the rest are queued. Each of the first three ends here and never reaches the
// queue.
void on_signal(const LobbyJson& m) {
    const int32_t type = lobby_json_int(m, "type", 0);
    if (type == 100 || type == 101) return;
    char sender[40] = "";
    lobby_json_str(m, "from_player_id", sender, sizeof sender);
    char text[2048] = "";
    lobby_json_str(m, "text", text, sizeof text);
    if (dnet_host_ice_sig_is_ours(static_cast<uint32_t>(type))) {
        // The host ICE hub's own signals, from seated players only.
        int spectator = 0;
        const int slot = sender[0] ? member_slot_for_player(sender, &spectator) : -1;
        // The sender must be in the current member table and not be a spectator.
        if (slot < 0 || spectator) {
            std::fprintf(stderr, "psx_lobby: host-ice signal from \"%s\" refused (not a seated player)\n", sender);
            return;
        }
        // If the hub is not running the signal is discarded, not kept for later.
        if (DNetHostIce* hub = lobby_host_ice_if_running())
            dnet_host_ice_push_signal(hub, sender, slot, static_cast<uint32_t>(type),
                                      static_cast<uint32_t>(lobby_json_int(m, "flag", 0)), text);
        return;
    }
    if (type == 102) {
        int spectator = 0;
        int slot = member_slot_for_player(sender, &spectator);
        if (slot < 0) return;
        // Spectators share the latency table with players, from index 8 on. With base 64, slot 66
        // becomes 8 + 66 - 64 = 10; slots outside 64 to 67 are ignored.
        if (spectator) {
            const int base = spectator_base();
            if (slot < base || slot > base + 3) return;
            slot = 8 + slot - base;
        }
        // Guards the array write below, as the slot number came from the server.
        if (slot >= LOBBY_LATENCY_SLOTS) return;
        const long ms = std::strtol(text, nullptr, 10);
        if (ms < 0 || ms > kMaxLatencyMs) return;
        // Keeps the highest report: 40, 55 and then 48 leave 55.
        if (ms > g_lc.latency_ms[slot]) g_lc.latency_ms[slot] = static_cast<int32_t>(ms);
        return;
    }
    if (!g_lc.signals_accepted) return;
    // A full queue gives up its oldest signal so that the newest is kept.
    if (g_lc.signal_count == LOBBY_SIGNALS) {
        g_lc.signal_head = (g_lc.signal_head + 1) % LOBBY_SIGNALS;
        --g_lc.signal_count;
    }
    PsxLobbySignal& s = g_lc.signals[(g_lc.signal_head + g_lc.signal_count) % LOBBY_SIGNALS];
    s.type = type;
    s.flag = lobby_json_int(m, "flag", 0);
    lobby_copy(s.text, sizeof s.text, text);
    ++g_lc.signal_count;
}

// Codes that clear the joined flag even while in_lobby is set.
bool is_join_error(const char* code) {
    static const char* const kCodes[] = {"bad_password",     "full",          "gone",
                                         "already_in_lobby", "lobby_limit",   "version_mismatch",
                                         "game_mismatch",    "disc_mismatch", "need_mods"};
    for (const char* c : kCodes) {
        if (std::strcmp(c, code) == 0) return true;
    }
    return false;
}

void on_error(const LobbyJson& m) {
    char code[64] = "";
    lobby_json_str(m, "code", code, sizeof code);
    // Stored before automatch sees the code, so the text is available even when automatch takes
    // the error over.
    lobby_copy(g_lc.join.last_error, sizeof g_lc.join.last_error, code);
    if (lobby_automatch_error(code, lobby_json_int(m, "retry_secs", 0))) return;
    g_lc.need_mods_count = 0;
    if (std::strcmp(code, "need_mods") == 0) {
        const auto it = m.find("need_mods");
        // A missing or unreadable list yields -1, which the next line turns into a count of 0.
        const int n = it != m.end() ? lobby_mod_pkgs_from_json(*it, g_lc.need_mods) : -1;
        g_lc.need_mods_count = n > 0 ? n : 0;
        g_lc.need_mods_can_transfer = lobby_json_bool(m, "can_transfer", 0);
    }
    // Inside a room, an error that is not about joining leaves the membership intact.
    if (!g_lc.in_lobby || is_join_error(code)) g_lc.join.joined = 0;
}

void on_leave(const LobbyJson&) { lobby_leave_locally(); }

// A null handler marks an op that is recognised but needs no action.
struct Route {
    const char* op;
    Handler handler;
};

// These ops are settled before automatch is offered the message.
constexpr Route kBeforeAutomatch[] = {
    {"welcome", on_welcome},       {"turn_credentials", on_turn_credentials},
    {"lobby_list", on_lobby_list}, {"created", on_created},
    {"host_endpoint_ok", nullptr}, {"joined", on_joined},
    {"lobby_update", on_lobby_update}, {"launch", on_launch},
    {"seat_swap_ask", on_seat_swap_ask}, {"seat_swap_result", on_seat_swap_result},
    {"server_chat", on_server_chat}, {"chat", on_chat},
    {"signal", on_signal},
};

// Reached only when lobby_automatch_handle declines the op, so automatch can claim these messages
// first.
constexpr Route kAfterAutomatch[] = {
    {"error", on_error}, {"lobby_closed", on_leave}, {"left", on_leave}, {"kicked", on_leave}};

bool route(const Route* table, size_t n, const char* op, const LobbyJson& m) {
    for (size_t i = 0; i < n; ++i) {
        if (std::strcmp(table[i].op, op) != 0) continue;
        if (table[i].handler) table[i].handler(m);
        // Also true for a null handler, which keeps such an op from being passed on to automatch.
        return true;
    }
    return false;
}

}  // namespace

// Resets everything tied to the current room, and serves the closed, left and kicked messages
// alike. The player id, server chat, room list and TURN credentials belong to the connection and
// are kept.
void lobby_leave_locally(void) {
    clear_ring(&g_lc.room_chat);
    lobby_rtt_close();
    lobby_ice_rtt_close();
    lobby_automatch_on_leave();
    g_lc.swap_incoming = 0;
    g_lc.swap_outgoing = 0;
    g_lc.room_ice = 0;
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    lobby_launch_forget_key();
    lobby_host_adv_cancel();
    g_lc.host_adv_state = 0;
    g_lc.host_adv_deadline_ms = 0;
    g_lc.in_lobby = 0;
    g_lc.is_host = 0;
    g_lc.host_player_id[0] = 0;
    // Replaces the whole record, so last_error and both endpoints are gone as well; whoever still
    // needs them must read them before this call.
    g_lc.join = PsxLobbyJoinInfo{};
    psx_lobby_match_caps_reset(&g_lc.caps);
    lobby_reset_latency();
}

// The entry point for a received text. Text that does not parse is dropped silently, and so is an
// op that neither the tables nor automatch know.
void handle_server_json(const char* text) {
    const LobbyJson m = lobby_json_parse(text);
    if (m.is_discarded()) return;
    char op[32] = "";
    lobby_json_str(m, "op", op, sizeof op);
    if (route(kBeforeAutomatch, std::size(kBeforeAutomatch), op, m)) return;
    if (lobby_automatch_handle(op, text)) return;
    route(kAfterAutomatch, std::size(kAfterAutomatch), op, m);
}

void lobby_queue_hello(void) {
    LobbyOut o = LobbyOut::object();
    o["op"] = "hello";
    o["display_name"] = g_lc.display_name;
    o["game_name"] = g_lc.game_name;
    // The session is added only when the account has one; otherwise the hello goes out without
    // that key.
    const char* session = dnet_account_session();
    if (session && *session) o["session"] = session;
    // Flushed at once if it was queued, whereas the list request is left for a later flush.
    if (lobby_queue_send(lobby_json_dump(o).c_str())) lobby_flush_pending();
}

void lobby_queue_list_request(void) {
    LobbyOut o = LobbyOut::object();
    o["op"] = "list";
    const char* version = lobby_effective_version();
    // With a release version the game name is sent even when empty: version "1.2" and no game give
    // game_name "" plus game_version "1.2". A "dev" client without a game sends the bare list op.
    if (g_lc.game_name[0] || (version[0] && std::strcmp(version, "dev") != 0)) o["game_name"] = g_lc.game_name;
    if (version[0] && std::strcmp(version, "dev") != 0) o["game_version"] = version;
    lobby_queue_send(lobby_json_dump(o).c_str());
}

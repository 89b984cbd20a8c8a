/*
 * Turns the front-end's calls into JSON messages for the lobby server and answers its questions
 * from the shared state g_lc. A request first checks the connection, and where needed the room,
 * the host role and the slots, then builds its message with op() and sends it. Create goes through
 * the send queue and join reports a failed send, while the other room requests go through
 * send_or_drop() and report success once their checks pass. Getters copy or return what g_lc holds
 * and send nothing. The game identity, display name and disc fingerprint should be set before
 * create or join, which put them in their messages.
 */
#include "netplay/lobby/lobby_room.h"

#include "host/config_layer/config_neighbours.h"
#include "net/lobby/dnet_chat_filter.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_caps_json.h"
#include "netplay/lobby/lobby_state.h"
#include "netplay/lobby/lobby_rtt.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSpectatorBase = 64;
// Limits the summed JSON size of the entries in psx_lobby_set_blocks(), not the whole message.
constexpr size_t kBlockListChars = 10495;
constexpr size_t kReportChars = 2047;
constexpr size_t kModOfferChars = 8910;

int32_t s_max_slots = 2;
int32_t s_allow_spectators = 0;

// The connection sets both or neither; tests pretend with the flag alone.
bool connected() { return g_lc.connected != 0; }
bool in_room() { return connected() && g_lc.in_lobby; }

// The room's own spectator base wins when it is positive, else 64 is used. With 64, the spectator
// slots are 64 to 67, next to the player seats 0 to 7.
int base() { return g_lc.join.spectator_slot_base > 0 ? g_lc.join.spectator_slot_base : kSpectatorBase; }
bool is_seat(int slot) { return slot >= 0 && slot <= 7; }
bool is_spectator_slot(int slot) { return slot >= base() && slot <= base() + 3; }

// A message over LOBBY_WS_MAX_TEXT is refused here with -1 and never reaches lobby_send().
int send_op(const LobbyOut& o) {
    const std::string text = lobby_json_dump(o);
    if (text.size() > LOBBY_WS_MAX_TEXT) return -1;
    return lobby_send(text.c_str());
}

// Ops whose full queue drops the message but still report success.
int send_or_drop(const LobbyOut& o) {
    send_op(o);
    return 0;
}

LobbyOut op(const char* name) {
    LobbyOut o = LobbyOut::object();
    o["op"] = name;
    return o;
}

// Create and join both run this first, so what an earlier attempt left about mods does not carry
// over to the new one.
void clear_need_mods() {
    g_lc.need_mods_count = 0;
    g_lc.need_mods_can_transfer = 0;
}

// index counts from the ring's head, not from the start of the array: with head at the last
// element, index 1 wraps round to lines[0].
int chat_get(const LobbyChatRing& ring, int index, PsxLobbyChatLine* out) {
    if (!out || index < 0 || index >= ring.count) return 0;
    *out = ring.lines[(ring.head + index) % LOBBY_CHAT_LINES];
    return 1;
}

// The endpoint the room hands to the other players: the bind itself, but
// with a wildcard address replaced by the address this computer reaches
// the lobby from, which the peers can reach too (a lobby on this machine
// gives loopback, one on the LAN this computer's LAN address). The session
// still binds the wildcard.
std::string advertised_bind(const char* bind) {
    const char* colon = std::strrchr(bind, ':');
    if (!colon) return bind;
    const std::string host(bind, static_cast<size_t>(colon - bind));
    // A bind to a specific address is passed on unchanged. So is a wildcard when the local address
    // is unknown or contains a colon, as an IPv6 address does, because appending ":port" to that
    // would be ambiguous.
    if ((!host.empty() && host != "0.0.0.0") || !g_lc.local_addr[0] || std::strchr(g_lc.local_addr, ':'))
        return bind;
    const std::string shown = std::string(g_lc.local_addr) + colon;
    std::fprintf(stderr, "psx_lobby: advertising %s for the bind %s\n", shown.c_str(), bind);
    return shown;
}

}  // namespace

// A title's netplay profile decides the version peers must share ("dev" when
// it names none); without a profile the configured version counts.
const char* lobby_effective_version(void) {
    if (const PSXModNetplayProfile* profile = psx_mod_netplay_profile())
        return profile->version && profile->version[0] ? profile->version : "dev";
    return g_lc.game_version[0] ? g_lc.game_version : "0.1.0";
}

extern "C" {

void psx_lobby_set_display_name(const char* name) {
    if (!name) return;
    char next[64];
    lobby_copy(next, sizeof next, name);
    // The comparison uses the bounded copy, the same form that is stored, so setting an overlong
    // name twice does not queue a second hello.
    const bool changed = std::strcmp(next, g_lc.display_name) != 0;
    std::memcpy(g_lc.display_name, next, sizeof next);
    if (changed && connected()) lobby_queue_hello();
}

const char* psx_lobby_display_name(void) { return g_lc.display_name; }
const char* psx_lobby_player_id(void) { return g_lc.player_id; }

void psx_lobby_set_game_identity(const char* game_name, const char* version) {
    lobby_copy(g_lc.game_name, sizeof g_lc.game_name, game_name);
    lobby_copy(g_lc.game_version, sizeof g_lc.game_version, version && *version ? version : "0.1.0");
}

const char* psx_lobby_game_version(void) { return lobby_effective_version(); }

// The old fingerprint is cleared first, so null, a wrong length or a non-hex character leaves it
// empty rather than stale. The text is checked in full before the first character is stored, and
// lower case makes equal fingerprints equal as text.
void psx_lobby_set_disc_fp(const char* text) {
    g_lc.disc_fp[0] = 0;
    if (!text || std::strlen(text) != 64) return;
    for (int i = 0; i < 64; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return;
    }
    for (int i = 0; i < 64; ++i) g_lc.disc_fp[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    g_lc.disc_fp[64] = 0;
}

const char* psx_lobby_disc_fp(void) { return g_lc.disc_fp; }

void psx_lobby_request_list(void) {
    if (!connected()) return;
    g_lc.list_refresh = 1;
    lobby_queue_list_request();
    lobby_flush_pending();
}

int psx_lobby_list_count(void) { return g_lc.room_count; }

int psx_lobby_list_get(int index, PsxLobbyListEntry* out) {
    if (!out || index < 0 || index >= g_lc.room_count) return 0;
    *out = g_lc.rooms[index];
    return 1;
}

int psx_lobby_online_count(void) { return g_lc.online_count; }

int psx_lobby_online_get(int index, PsxLobbyOnlinePlayer* out) {
    if (!out || index < 0 || index >= g_lc.online_count) return 0;
    *out = g_lc.online[index];
    return 1;
}

// Clamped to 2 to 8, so 1 becomes 2 and 12 becomes 8. The value goes out with the next create and
// does not change a room that already exists.
void psx_lobby_set_max_slots(int32_t count) { s_max_slots = count < 2 ? 2 : count > 8 ? 8 : count; }
int psx_lobby_max_slots(void) { return s_max_slots; }
void psx_lobby_set_allow_spectators(int flag) { s_allow_spectators = flag ? 1 : 0; }
int psx_lobby_allow_spectators_pref(void) { return s_allow_spectators; }

int psx_lobby_create(const char* room_name, const char* game_name, const char* game_version, const char* password,
                     const char* host_bind, const PsxLobbyMatchCaps* caps) {
    if (!connected()) return -1;
    // The caller's name wins, then the stored identity, then "Game". The version falls back in the
    // same way to lobby_effective_version().
    const std::string game = game_name && *game_name ? game_name : g_lc.game_name[0] ? g_lc.game_name : "Game";
    const std::string version = game_version && *game_version ? game_version : lobby_effective_version();
    // A game named by the caller also becomes the stored identity, which later joins, server chat
    // and reports use. Without a name, the stored identity stays as it is.
    if (game_name && *game_name) psx_lobby_set_game_identity(game.c_str(), version.c_str());
    lobby_copy(g_lc.bind_endpoint, sizeof g_lc.bind_endpoint, host_bind && *host_bind ? host_bind : "0.0.0.0:7777");
    g_lc.join.last_error[0] = 0;
    clear_need_mods();
    const bool with_caps = caps && caps->present;
    LobbyOut member;
    // The capabilities are converted before the message is built, so a failure here sends nothing.
    // The bind endpoint and the cleared error have already changed by then.
    if (with_caps && !lobby_caps_to_json(caps, &member)) return -1;
    LobbyOut o = op("create");
    o["name"] = room_name && *room_name ? room_name : "Lobby";
    o["game_name"] = game;
    o["game_version"] = version;
    o["password"] = password ? password : "";
    o["max_slots"] = s_max_slots;
    o["allow_spectators"] = s_allow_spectators != 0;
    o["host_bind"] = advertised_bind(g_lc.bind_endpoint);
    o["display_name"] = g_lc.display_name[0] ? g_lc.display_name : "Host";
    o["disc_fp"] = g_lc.disc_fp;
    if (with_caps) o["match_caps"] = std::move(member);
    const std::string text = lobby_json_dump(o);
    if (text.size() > LOBBY_WS_MAX_TEXT || !lobby_queue_send(text.c_str())) return -1;
    // The capabilities are stored only once the message is queued, so a create that was too long
    // or found no place in the queue leaves the previous ones in g_lc.
    if (with_caps) g_lc.caps = *caps;
    lobby_flush_pending();
    return 0;
}

int psx_lobby_join(const char* lobby_id, const char* password, const char* guest_bind) {
    if (!connected() || !lobby_id || !*lobby_id) return -1;
    // The default port differs from the 7777 of create, so a host and a guest on one computer do
    // not claim the same one.
    lobby_copy(g_lc.bind_endpoint, sizeof g_lc.bind_endpoint,
               guest_bind && *guest_bind ? guest_bind : "0.0.0.0:7778");
    g_lc.join.last_error[0] = 0;
    clear_need_mods();
    LobbyOut o = op("join");
    o["lobby_id"] = lobby_id;
    o["password"] = password ? password : "";
    o["guest_bind"] = advertised_bind(g_lc.bind_endpoint);
    o["display_name"] = g_lc.display_name[0] ? g_lc.display_name : "Guest";
    o["game_name"] = g_lc.game_name;
    o["game_version"] = lobby_effective_version();
    o["disc_fp"] = g_lc.disc_fp;
    const PsxLobbyModOffer* offer = psx_lobby_mod_offer();
    // An offer that is present but has no packages adds no mod_offer member. A count out of range,
    // a failed conversion or an offer over kModOfferChars stops the join before it is sent.
    if (offer->present) {
        if (offer->count < 0 || offer->count > LOBBY_MAX_MOD_PKGS) return -1;
        if (offer->count > 0) {
            LobbyOut pkgs;
            if (!lobby_mod_pkgs_to_json(offer->pkgs, offer->count, &pkgs)) return -1;
            LobbyOut mod_offer = LobbyOut::object();
            mod_offer["pkgs"] = std::move(pkgs);
            if (lobby_json_dump(mod_offer).size() > kModOfferChars) return -1;
            o["mod_offer"] = std::move(mod_offer);
        }
    }
    // Unlike the ops sent with send_or_drop(), a join that could not be sent is reported to the
    // caller.
    return send_op(o);
}

// The local room state is reset at once, without waiting for the server and even when there is no
// connection. A pending launch is dropped with it, and the call returns 0 in each case.
int psx_lobby_leave(void) {
    if (connected()) send_or_drop(op("leave"));
    lobby_rtt_close();
    g_lc.room_ice = 0;
    g_lc.signals_accepted = 0;
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    g_lc.in_lobby = 0;
    g_lc.is_host = 0;
    g_lc.host_player_id[0] = 0;
    psx_lobby_match_caps_reset(&g_lc.caps);
    lobby_reset_latency();
    return 0;
}

int psx_lobby_kick(int slot) {
    if (!in_room() || !g_lc.is_host || !psx_lobby_seat_valid(slot)) return -1;
    LobbyOut o = op("kick");
    o["slot"] = slot;
    return send_or_drop(o);
}

int psx_lobby_move_member(int from_slot, int to_slot) {
    if (!in_room() || !g_lc.is_host) return -1;
    // Player seats and spectator slots can be mixed freely, as long as the two slots differ. With
    // base 64, 2 to 5, 2 to 65, 65 to 2 and 64 to 66 pass, while 3 to 3 is refused. Whether the
    // target is taken is not checked here.
    const bool ok = (is_seat(from_slot) && ((is_seat(to_slot) && to_slot != from_slot) || is_spectator_slot(to_slot))) ||
                    (is_spectator_slot(from_slot) &&
                     (is_seat(to_slot) || (is_spectator_slot(to_slot) && to_slot != from_slot)));
    if (!ok) return -1;
    LobbyOut o = op("move");
    o["from_slot"] = from_slot;
    o["to_slot"] = to_slot;
    return send_or_drop(o);
}

// Open to members who are not the host, unlike psx_lobby_move_member(), since it moves only the
// caller.
int psx_lobby_seat_move_self(int to_slot) {
    if (!in_room() || !psx_lobby_seat_valid(to_slot)) return -1;
    LobbyOut o = op("seat_move");
    o["to_slot"] = to_slot;
    return send_or_drop(o);
}

// swap_outgoing is 1 while a request waits for its answer, and a second one is refused until then.
// Other values hold no open request and do not block a new one.
int psx_lobby_seat_swap_request(int target_slot) {
    if (!in_room() || !psx_lobby_seat_valid(target_slot) || g_lc.swap_outgoing == 1) return -1;
    LobbyOut o = op("seat_swap_request");
    o["target_slot"] = target_slot;
    send_or_drop(o);
    g_lc.swap_outgoing = 1;
    return 0;
}

// Reading the question does not consume it: it is reported on each call until it is answered or
// otherwise cleared. slot_out may be null.
int psx_lobby_seat_swap_incoming(char* name_out, size_t size, int* slot_out) {
    if (!g_lc.swap_incoming) return 0;
    lobby_copy(name_out, size, g_lc.swap_asker_name);
    if (slot_out) *slot_out = g_lc.swap_asker_slot;
    return 1;
}

int psx_lobby_seat_swap_respond(int accept) {
    if (!g_lc.swap_incoming) return -1;
    // Cleared before the room check, so a question left over from a room the player is no longer
    // in goes away too. In that case nothing is sent and the result is 0.
    g_lc.swap_incoming = 0;
    if (!in_room()) return 0;
    LobbyOut o = op("seat_swap_answer");
    o["accept"] = accept != 0;
    o["asker_player_id"] = g_lc.swap_asker_id;
    return send_or_drop(o);
}

int psx_lobby_seat_swap_outgoing(void) { return g_lc.swap_outgoing; }

void psx_lobby_seat_swap_clear(void) {
    // Removes only a finished result. A request still waiting keeps its 1, so this cannot open the
    // way for a second one.
    if (g_lc.swap_outgoing != 1) g_lc.swap_outgoing = 0;
}

int psx_lobby_in_lobby(void) { return g_lc.in_lobby; }
int psx_lobby_is_host(void) { return g_lc.is_host; }
const char* psx_lobby_host_player_id(void) { return g_lc.host_player_id; }
// Hands out the live record, not a copy: writes through the pointer change the shared state, and
// its contents change as g_lc.join is updated.
PsxLobbyJoinInfo* psx_lobby_join_info(void) { return &g_lc.join; }

void psx_lobby_set_last_error(const char* text) {
    lobby_copy(g_lc.join.last_error, sizeof g_lc.join.last_error, text);
}

int psx_lobby_member_count(void) { return g_lc.member_count; }

int psx_lobby_member_get(int index, PsxLobbyMember* out) {
    if (!out || index < 0 || index >= g_lc.member_count) return 0;
    *out = g_lc.members[index];
    return 1;
}

int psx_lobby_member_is_host(const PsxLobbyMember* member) {
    // The test for an empty id matters while no host is known: host_player_id is then empty too,
    // and a member without an id would otherwise count as the host.
    return member && member->player_id[0] && std::strcmp(member->player_id, g_lc.host_player_id) == 0;
}

int psx_lobby_member_latency_ms(int slot) {
    int index;
    if (is_seat(slot))
        index = slot;
    else if (is_spectator_slot(slot))
        index = 8 + slot - base();
    else
        return -1;
    // The player's own slot gives -1, as there is no latency to oneself. The check needs a known
    // player id.
    if (g_lc.player_id[0]) {
        for (int i = 0; i < g_lc.member_count; ++i) {
            if (g_lc.members[i].slot == slot && std::strcmp(g_lc.members[i].player_id, g_lc.player_id) == 0) return -1;
        }
    }
    return g_lc.latency_ms[index];
}

int psx_lobby_local_ready(void) { return g_lc.local_ready; }
// A lone player never counts as all ready, and neither does a flag left set outside a room.
int psx_lobby_all_ready(void) { return g_lc.all_ready && g_lc.in_lobby && g_lc.join.player_count > 1 ? 1 : 0; }
int psx_lobby_allow_spectators(void) { return g_lc.join.allow_spectators; }
int psx_lobby_max_spectators(void) { return g_lc.join.max_spectators; }
int psx_lobby_spectator_count(void) { return g_lc.join.spectator_count; }
int psx_lobby_local_is_spectator(void) { return g_lc.join.local_is_spectator; }
int psx_lobby_spectator_slot_base(void) { return base(); }
int psx_lobby_spectator_slot(int index) { return index >= 0 && index <= 3 ? base() + index : -1; }

// Maps a local spectator's room slot to its slot on the relay. With base 64, a relay base of 8 and
// local slot 65, d is 1 and the result is 9. A seated player or a missing relay base gives -1.
int psx_lobby_local_wire_slot(void) {
    const PsxLobbyJoinInfo& j = g_lc.join;
    if (!j.local_is_spectator || j.spectator_relay_base <= 0) return -1;
    const int d = j.local_slot - base();
    return d >= 0 && d <= 3 ? j.spectator_relay_base + d : -1;
}

int psx_lobby_seat_valid(int slot) { return is_seat(slot) || is_spectator_slot(slot) ? 1 : 0; }

int psx_lobby_send_chat(const char* text) {
    if (!in_room() || !text || !*text) return -1;
    LobbyOut o = op("chat");
    o["text"] = text;
    return send_or_drop(o);
}

// Needs only the connection, not a room, and carries the game name with the text.
int psx_lobby_send_server_chat(const char* text) {
    if (!connected() || !text || !*text) return -1;
    LobbyOut o = op("server_chat");
    o["game_name"] = g_lc.game_name;
    o["text"] = text;
    return send_or_drop(o);
}

int psx_lobby_chat_count(void) { return g_lc.room_chat.count; }
int psx_lobby_chat_get(int index, PsxLobbyChatLine* out) { return chat_get(g_lc.room_chat, index, out); }

void psx_lobby_chat_clear(void) {
    g_lc.room_chat.head = 0;
    g_lc.room_chat.count = 0;
}

int psx_lobby_server_chat_count(void) { return g_lc.server_chat.count; }
int psx_lobby_server_chat_get(int index, PsxLobbyChatLine* out) { return chat_get(g_lc.server_chat, index, out); }

int psx_lobby_report_chat(const char* const* mids, int count, const char* reason, const char* note) {
    if (!connected()) return -1;
    char text[kReportChars + 1];
    DNetChatReportContext ctx{};
    // The context holds pointers into g_lc rather than copies, so it is used only for the build
    // call below. Inside a room the report names that room, outside it the server chat.
    ctx.game = g_lc.game_name;
    ctx.game_version = lobby_effective_version();
    ctx.platform = "psx";
    ctx.server = g_lc.url_host;
    ctx.lobby = g_lc.in_lobby ? g_lc.join.lobby_id : "";
    ctx.scope = g_lc.in_lobby ? "lobby" : "server";
    // The builder is limited to the buffer, and a result of 0 means there is no report to send.
    // The result of lobby_send() is not passed on, so 0 tells the caller only that the report was
    // built.
    if (dnet_chat_report_build(text, sizeof text, mids, count, reason, note, &ctx) == 0) return -1;
    lobby_send(text);
    return 0;
}

// Takes account names separated by semicolons and sends them as one list. Null or empty text sends
// an empty list.
int psx_lobby_set_blocks(const char* accounts) {
    if (!connected()) return -1;
    LobbyOut list = LobbyOut::array();
    size_t used = 0;
    const std::string all = accounts ? accounts : "";
    // "ann;;bob" gives "ann", an empty entry that is skipped, and "bob". at then becomes 9, past
    // the length of 8, which ends the loop.
    for (size_t at = 0; at <= all.size();) {
        size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        const std::string entry = all.substr(at, end - at);
        at = end + 1;
        // A name over 39 characters is left out rather than cut, since a shortened one could be
        // another account's.
        if (entry.empty() || entry.size() > 39) continue;
        // The cost is the size in JSON, with quotes and escapes, plus one for the comma: "ann"
        // counts as 6.
        const size_t cost = lobby_json_dump(LobbyOut(entry)).size() + 1;
        // Skipping instead of stopping lets a shorter name further on still use the space that is
        // left.
        if (used + cost > kBlockListChars) continue;
        used += cost;
        list.push_back(entry);
    }
    LobbyOut o = op("set_blocks");
    o["accounts"] = std::move(list);
    return send_or_drop(o);
}

}  // extern "C"

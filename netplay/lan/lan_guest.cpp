/*
 * Runs the guest side of a LAN room: finding rooms by broadcast, joining one, following the host's
 * datagrams and sending it the guest's requests. Discovery uses a socket of its own and fills
 * g_lnch_lan_discovered, and it has to be pumped after it starts, because the pump reads the
 * answers and closes the socket at the deadline. A join probes the endpoint, then either takes a
 * seat in the state file of a room on the same machine or talks to the host over UDP;
 * g_lnch_remote_lan is 1 only in the UDP case. From then on the guest pump repeats the join
 * request and passes the host's datagrams to the handler, which updates g_lnch_remote_lan_state or
 * ends the membership.
 */
#include "netplay/lan/lan_guest.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config_layer/host_config_state.h"
#include "host/host_defaults.h"
#include "net/dnet_os.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/lan/lan_host.h"
#include "netplay/lan/lan_proto.h"
#include "netplay/lan/lan_state.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_room.h"

// Set by a rescan that still owes a look at the room's state file. The browse pump clears it when
// the browse ends, so that a beacon with a measured latency gets in first.
int32_t g_lan_browse_file_pending = 0;

namespace {

// Interval at which the guest pump repeats its join request.
constexpr uint32_t kJoinPulseMs = 400;
constexpr uint32_t kProbeWaitMs = 750;
constexpr uint32_t kJoinWaitMs = 1000;
// Pause between two empty polls: 5 ms, so a 750 ms probe polls about 150 times at most.
constexpr uint32_t kStepMicros = 5000;

DNetSocket s_browse = DNET_SOCKET_INVALID;
// When the broadcast went out; a beacon's latency is counted from here.
uint32_t s_browse_t0 = 0;
uint32_t s_browse_deadline = 0;

// Never returns an empty name. The prefix search in seat_by_display_name relies on that, since an
// empty prefix would match any named seat.
const char* display_name() {
    const char* n = psx_lobby_display_name();
    return n && *n ? n : "Player";
}

bool loopback(const sockaddr_in& a) {
    return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
}

// The datagram came from the joined host's endpoint (a host named by the
// any-address answers from the loopback address).
bool from_host(const sockaddr_in& from) {
    sockaddr_in host{};
    if (!ae_np_lan_endpoint_addr(g_lnch_lan_endpoint.c_str(), &host)) return false;
    // Both ports are in network byte order, so they compare without conversion.
    if (host.sin_port != from.sin_port) return false;
    return host.sin_addr.s_addr == from.sin_addr.s_addr || (host.sin_addr.s_addr == 0 && loopback(from));
}

// Keeps one record per endpoint: a known endpoint is overwritten in place, a new one is appended,
// and a full list gives up a slot. A record without an endpoint is ignored because nothing could
// identify or join it.
void upsert_room(const HostLanRoom& room) {
    if (room.endpoint.empty()) return;
    int32_t& n = g_lnch_lan_discovered_n;
    for (int32_t i = 0; i < n; ++i) {
        if (g_lnch_lan_discovered[i].endpoint == room.endpoint) {
            g_lnch_lan_discovered[i] = room;
            return;
        }
    }
    if (n < kLanRoomSlots) {
        g_lnch_lan_discovered[n++] = room;
        return;
    }
    // The list is full, so the room heard from longest ago makes way; on a tie the lower index
    // goes.
    int32_t oldest = 0;
    for (int32_t i = 1; i < n; ++i)
        if (g_lnch_lan_discovered[i].last_seen_ms < g_lnch_lan_discovered[oldest].last_seen_ms) oldest = i;
    g_lnch_lan_discovered[oldest] = room;
}

// The own room (or a same-folder host's) as a discovered record.
HostLanRoom file_room_record(const AeLanLobbyState& s, int32_t latency) {
    HostLanRoom r;
    r.endpoint = s.host_endpoint;
    r.name = s.room_name.empty() ? "LAN Lobby" : s.room_name;
    r.game_name = s.game_name.empty() ? "PSX" : s.game_name;
    r.status[kLanRoomTaken] = ae_np_lan_taken_seats(s);
    r.status[kLanRoomSeats] = std::max(s.max_players, 2);
    r.status[kLanRoomLocked] = s.password.empty() ? 0 : 1;
    // Callers pass 0 for the room hosted here and -1 for a room known only from the file, where no
    // round trip was measured.
    r.status[kLanRoomLatency] = latency;
    // These three come from the launcher's current settings, not from the state file.
    r.settings[kLanRoomDelay] = g_lnch_lobby_input_delay;
    r.settings[kLanRoomPrediction] = g_lnch_lobby_input_prediction;
    r.settings[kLanRoomRollback] = g_lnch_rollback;
    r.settings[kLanRoomSession] = static_cast<int32_t>(s.session_id ? s.session_id : 1);
    r.last_seen_ms = ae_np_lan_now_ms();
    return r;
}

// Can be called when nothing is open: the socket is destroyed only if valid, and the times are
// simply zeroed again.
void close_browse() {
    if (dnet_os_socket_valid(s_browse)) dnet_os_socket_destroy(&s_browse);
    s_browse = DNET_SOCKET_INVALID;
    s_browse_t0 = s_browse_deadline = 0;
}

// Out of the room without a word: the socket closed, the flags cleared.
void drop_membership(bool reset_room, bool lost_seat) {
    // A lost seat in an UPDATE passes (false, true): the last room state stays and the seat
    // becomes -1. KICK and ERR pass (true, false): the remote state is reset and this function
    // leaves the seat number alone. Closing the socket here also ends the pump's receive loop,
    // which checks g_lnch_joined_lan before each read.
    g_lnch_joined_lan = 0;
    g_lnch_remote_lan = 0;
    g_lnch_lan_endpoint.clear();
    if (lost_seat) g_lnch_lan_my_slot = -1;
    ae_np_lan_udp_close();
    if (reset_room) ae_np_lan_reset_remote();
}

// Undoes a UDP join that failed part-way. The endpoint must be cleared too, because the join
// stores it before the host has answered.
void refused_reset() {
    ae_np_lan_udp_close();
    g_lnch_joined_lan = 0;
    g_lnch_remote_lan = 0;
    ae_np_lan_reset_remote();
    g_lnch_lan_endpoint.clear();
}

// Only these two codes set a text; for any other code the previous error message stays.
void set_mismatch_error(const std::string& code) {
    if (code == "version_mismatch")
        psx_lobby_set_last_error("That room runs another build of the game. Both players need the same release.");
    if (code == "game_mismatch")
        psx_lobby_set_last_error(
            "That room is for a different game, or the host runs a newer build. Both players need the same game and "
            "release.");
}

// Callers take a negative result to mean that no seat carries this player's id.
int32_t own_seat_by_id(const AeLanLobbyState& room) {
    return ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
}

// The lowest non-host seat whose name is the display name, else one that
// begins with it (a host may have added " (2)").
int32_t seat_by_display_name(const AeLanLobbyState& room, bool prefix) {
    const std::string me = display_name();
    for (int32_t i = 0; i < room.max_players && i < kLanSeats; ++i) {
        if (i == room.host_slot || room.seat_names[i].empty()) continue;
        // With prefix set, "Ann" also matches "Ann (2)". Both forms are tested in the same pass,
        // so the lower seat wins whichever form it has; the join therefore makes an exact pass
        // first.
        if (room.seat_names[i] == me || (prefix && room.seat_names[i].compare(0, me.size(), me) == 0)) return i;
    }
    return -1;
}

void copy_own_offers(int32_t seat) {
    g_lnch_lan_my_slot = seat;
    ae_np_lan_sync_local_slot_bios();
}

// False when the lines run out, with `out` then only partly filled, so callers must give up on the
// message. Text that is not a number reads as 0.
bool read_flags(LanLines& in, int count, int* out) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (!in.need(&line)) return false;
        out[i] = std::atoi(line.c_str());
    }
    return true;
}

// An UPDATE of generation 4 or 5 (`text` after its first line).
void handle_rich_update(char* text, int generation) {
    LanLines in{text};
    // The header is seat count, host seat, started and session id, plus the guest card permission
    // in generation 5. Each seat follows as id, name and flags: f[0] to f[3] concern the BIOS, and
    // generation 5 adds f[4] to f[6] for the memory card.
    int header[5] = {};
    if (!read_flags(in, generation == 5 ? 5 : 4, header)) return;
    // A copy is filled and replaces the shared state only after every seat has been read. Fields
    // the message does not carry, such as the password needed for repeated joins, survive through
    // the copy.
    AeLanLobbyState room = g_lnch_remote_lan_state;
    room.max_players = std::clamp(header[0], 2, kLanSeats);
    // The unsigned cast turns a negative seat into a huge number, so one test covers both ends: -1
    // becomes 4294967295, is not below max_players, and the host seat falls back to 0.
    const auto slot = static_cast<uint32_t>(header[1]);
    room.host_slot = slot < static_cast<uint32_t>(room.max_players) ? static_cast<int32_t>(slot) : 0;
    room.started = header[2] != 0 ? 1 : 0;
    room.session_id = static_cast<uint32_t>(header[3]) ? static_cast<uint32_t>(header[3]) : 1;
    // Runs over all slots, not just max_players, so that a room that shrank leaves no old names
    // behind. Generation 4 says nothing about memory cards, so that table is left as it was.
    for (int32_t i = 0; i < kLanSeats; ++i) {
        room.seat_names[i].clear();
        room.seat_ids[i].clear();
        g_lnch_lan_slot_bios[i] = AeLanSlotBios{};
        if (generation == 5) g_lnch_lan_slot_memcard[i] = AeLanSlotMemcard{};
    }
    AeLanSlotMemcard host_view{};
    for (int32_t i = 0; i < room.max_players; ++i) {
        if (!in.need(&room.seat_ids[i]) || !in.need(&room.seat_names[i])) return;
        int f[7] = {};
        if (!read_flags(in, generation == 5 ? 7 : 4, f)) return;
        if (f[0]) ae_np_lan_store_slot_bios(i, f[1], f[2], f[3], 0);
        if (generation == 5 && f[4]) g_lnch_lan_slot_memcard[i] = {1, f[5] != 0, f[6] != 0};
    }
    if (generation == 5) g_lnch_lan_guest_memcard_allow = header[4] != 0 ? 1 : 0;
    ae_np_lan_sync_legacy_names(room);
    room.host_endpoint = g_lnch_lan_endpoint;
    g_lnch_remote_lan_state = room;
    // The host's seat list decides membership: if this player's id is no longer in it, the guest
    // is out of the room.
    const int32_t seat = own_seat_by_id(room);
    if (seat < 0) {
        drop_membership(false, true);
        return;
    }
    // What the host believes about this guest's card, copied before the local sync below so that
    // the comparison uses the host's own words.
    if (seat < kLanSeats) host_view = g_lnch_lan_slot_memcard[seat];
    copy_own_offers(seat);
    if (generation != 5) return;
    ae_np_lan_sync_local_slot_memcard();
    const PsxLobbyMemcardOffer& mine = g_lnch_memcard_offer;
    // Datagrams can be lost, so the offer is sent again until an UPDATE echoes it. If the host
    // reports a card with share 0 while the local share is on, it goes out once more; when both
    // agree nothing is sent, which ends the exchange.
    if (mine.present && (!host_view.known || host_view.has_card != (mine.has_card ? 1 : 0) ||
                         host_view.share != (mine.share ? 1 : 0)))
        ae_np_lan_send_memcard_offer_to_host();
}

// The key a START carries as its last line.
void take_key(const std::string& key) {
    // The bytes are only a format check; a key that does not convert leaves the stored one
    // unchanged.
    uint8_t bytes[kLanMatchKeyBytes];
    if (ae_np_lan_key_bytes(key, bytes)) g_lnch_remote_lan_state.match_key = key;
}

// Shared by both START forms. `key` is null for "VELK1 START", whose key is among its lines, and
// set for "VELK6 START", whose key was already split off.
void handle_start(const char* text, const std::string* key) {
    AeLanLobbyState& room = g_lnch_remote_lan_state;
    room.started = 1;
    LanLines in{text};
    std::string line;
    bool nl = false;
    // The first line is the session id; an empty line, or one that reads as 0, keeps the present
    // id.
    if (in.next(&line, &nl) && !line.empty()) {
        const auto id = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
        if (id != 0) g_lnch_lan_session_id = room.session_id = id;
    }
    // Without a line end after the id there are no settings to read, so only the card sharing is
    // switched off and the rest stays.
    if (!nl) {
        g_lnch_lan_guest_memcard_active = 0;
    } else {
        ae_np_lan_apply_start_fields(in.p);
    }
    if (key) {
        take_key(*key);
    } else {
        // "VELK1 START": the key is line 8.
        LanLines rest{in.p};
        for (int i = 0; i < 7 && rest.next(&line); ++i) {
            if (i == 6) take_key(line);
        }
    }
    // The BIOS named in the match caps overrides the one from the START lines, but only if the
    // plan was received for this very session; caps left from an earlier match must not choose the
    // BIOS.
    if (g_lnch_lan_start_plan_session == room.session_id && !room.match_caps_text.empty()) {
        PsxLobbyMatchCaps caps{};
        if (psx_lobby_decode_match_caps(room.match_caps_text.c_str(), &caps) && caps.session_bios[0])
            ae_np_set_session_bios_token(caps.session_bios, caps.session_bios_crc);
    }
}

void handle_velk6_start(char* text) {
    if (!g_netplay_content_negotiation) return;
    std::string body = text;
    std::string key;
    // The last line is the key and everything between the sixth line and it is the caps text. With
    // caps_at 40 and the last line end at 200, the caps are characters 40 to 199 and the key
    // starts at 201. If no line end follows the sixth line, the whole rest is caps text and the
    // key stays empty.
    const size_t last = body.rfind('\n');
    LanLines in{text};
    std::string line;
    for (int i = 0; i < 6; ++i)
        if (!in.need(&line)) return;
    const size_t caps_at = static_cast<size_t>(in.p - text);
    std::string caps_text = body.substr(caps_at);
    if (last != std::string::npos && last >= caps_at) {
        key = body.substr(last + 1);
        caps_text = body.substr(caps_at, last - caps_at);
    }
    PsxLobbyMatchCaps caps{};
    // Caps that cannot be decoded drop the whole START before any state has changed.
    if (!psx_lobby_decode_match_caps(caps_text.c_str(), &caps)) return;
    g_lnch_remote_lan_state.match_caps_text = caps_text;
    psx_lobby_set_local_match_caps(&caps);
    // Must be set before handle_start, which compares it with the room's session id. The number
    // ends at the first line end, so parsing `text` directly reads just the first line.
    g_lnch_lan_start_plan_session = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    // Cuts the message back to its six leading lines, so that handle_start cannot take caps text
    // for a setting. No CRC line is left, so it counts as 0 until the caps supply the BIOS.
    body.resize(caps_at);
    handle_start(body.c_str(), &key);
}

// The generations differ in how the guest finds itself: 3 carries player ids, 2 only names, and 1
// knows just a host and one guest. In each case a guest who is not found leaves the room.
void handle_legacy_update(char* text, int generation) {
    AeLanLobbyState room = g_lnch_remote_lan_state;
    int32_t seat = -1;
    if (generation == 3) {
        if (ae_np_lan_parse_velk3_update(text, &room) != 0) return;
        room.host_endpoint = g_lnch_lan_endpoint;
        g_lnch_remote_lan_state = room;
        seat = own_seat_by_id(room);
    } else if (generation == 2) {
        if (ae_np_lan_parse_velk2_update(text, &room) != 0) return;
        room.host_endpoint = g_lnch_lan_endpoint;
        g_lnch_remote_lan_state = room;
        const int32_t mine = g_lnch_lan_my_slot;
        // Without ids, the seat already held counts as long as it has a name in it, since the host
        // may show this player under an altered name. Only otherwise is the exact display name
        // looked up.
        seat = mine >= 0 && mine < room.max_players && !room.seat_names[mine].empty() ? mine
                                                                                      : seat_by_display_name(room, false);
    } else {
        LanLines in{text};
        std::string host, guest, host_second, started;
        if (!in.need(&host) || !in.need(&guest) || !in.need(&host_second) || !in.next(&started)) return;
        room.max_players = 2;
        room.host_slot = std::atoi(host_second.c_str()) == 1 ? 1 : 0;
        for (int32_t i = 0; i < kLanSeats; ++i) room.seat_names[i].clear(), room.seat_ids[i].clear();
        // Two seats, so the guest has the one the host does not: a host in seat 1 puts the guest
        // in seat 0.
        room.seat_names[room.host_slot] = host;
        room.seat_names[1 - room.host_slot] = guest;
        room.started = started == "1" ? 1 : 0;
        ae_np_lan_sync_legacy_names(room);
        g_lnch_remote_lan_state = room;
        seat = guest == display_name() ? 1 - room.host_slot : -1;
    }
    if (seat < 0) {
        drop_membership(false, true);
        return;
    }
    g_lnch_lan_my_slot = seat;
}

// False means the endpoint could not be turned into an address; a true result does not say the
// datagram arrived. `capacity` limits the length of the text, 640 for the first join and 448 for
// the repeats.
bool send_join(const char* endpoint, const char* password, size_t capacity) {
    sockaddr_in to{};
    char host[64];
    if (!ae_np_lan_endpoint_host(endpoint, host)) return false;
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(ae_np_lan_endpoint_port(endpoint)));
    // Takes dotted IPv4 addresses only; inet_pton does not look up host names.
    if (inet_pton(AF_INET, host, &to.sin_addr) != 1) return false;
    char join[640];
    ae_np_lan_format_join(join, std::min(capacity, sizeof join), ae_np_lan_local_player_id(), display_name(),
                          password);
    ae_np_lan_udp_sendto(to, join);
    return true;
}

// One PING to the endpoint; true when PONG comes back within 750 ms.
bool probe(const char* endpoint) {
    sockaddr_in to{};
    if (!ae_np_lan_endpoint_addr(endpoint, &to)) return false;
    dnet_os_startup();
    // A throwaway socket, so the probe does not disturb the room's own one.
    DNetSocket s = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(s)) return false;
    // The loop below keeps the time itself; a blocking receive could wait past the limit.
    if (dnet_os_set_nonblocking(s) != 0) {
        dnet_os_socket_destroy(&s);
        return false;
    }
    dnet_os_sendto(s, "VELK1 PING\n", 11, &to);
    const uint32_t t0 = ae_np_lan_now_ms();
    bool pong = false;
    char buf[kLanProbeRecvBytes + 1];
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    while (!pong && ae_np_lan_now_ms() - t0 < kProbeWaitMs) {
        sockaddr_in from{};
        int wb = 0;
        const int n = dnet_os_recvfrom(s, buf, kLanProbeRecvBytes, &from, &wb);
        if (n >= 0) {
            buf[n] = 0;
            pong = ae_np_lan_is(buf, "VELK1 PONG");
        } else {
            dnet_os_sleep_micros(kStepMicros);
        }
    }
    dnet_os_socket_destroy(&s);
    return pong;
}

// `taken` says whether the state file describes this endpoint. If not, the 0 returned means
// nothing and the caller goes on over UDP. If so, the result is final: 0 seated, -1 no seat or the
// file could not be written, -2 wrong password.
int32_t join_same_machine(const char* endpoint, const char* password, bool* taken) {
    AeLanLobbyState room;
    *taken = false;
    if (g_lnch_hosting_lan || !ae_np_read_lan_file_state(&room) || room.host_endpoint != endpoint) return 0;
    *taken = true;
    if (room.password != (password ? password : "")) return -2;
    const int32_t seat = ae_np_lan_seat_guest(room, ae_np_lan_local_player_id(), display_name());
    if (seat < 0) return -1;
    g_lnch_remote_lan = 0;
    ae_np_lan_reset_remote();
    room.started = 0;
    // The joined flags are set only after the seat is in the file, so a failed write leaves the
    // guest outside the room.
    if (!ae_np_write_lan_state(room)) return -1;
    g_lnch_joined_lan = 1;
    g_lnch_hosting_lan = 0;
    g_lnch_lan_my_slot = seat;
    g_lnch_lan_endpoint = endpoint;
    return 0;
}

}  // namespace

// ---- Discovery ----

bool ae_np_lan_browse_open(void) {
    return dnet_os_socket_valid(s_browse) != 0;
}

// Does nothing while a browse is running, so the earlier deadline stands. A host may listen on any
// port of the range, so each port gets one broadcast; the answers come back to this socket and
// wait for the pump.
void ae_np_lan_browse_start(unsigned duration_ms) {
    if (ae_np_lan_browse_open()) return;
    dnet_os_startup();
    s_browse = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(s_browse)) return;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool nb = dnet_os_set_nonblocking(s_browse) == 0;
    // Without this option the system refuses to send to the broadcast address.
    dnet_os_setsockopt_broadcast(s_browse, 1);
    if (!nb || dnet_os_bind(s_browse, &any) != 0) {
        close_browse();
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    for (int port = kLanDefaultPort; port <= kLanBrowseLastPort; ++port) {
        to.sin_port = htons(static_cast<uint16_t>(port));
        dnet_os_sendto(s_browse, "VELK1 BROWSE\n", 13, &to);
    }
    s_browse_t0 = ae_np_lan_now_ms();
    s_browse_deadline = s_browse_t0 + duration_ms;
}

// Closes the gaps in place and keeps the order. A room exactly kLanRoomStaleMs old still stays.
void ae_np_lan_prune_rooms(void) {
    const uint32_t now = ae_np_lan_now_ms();
    int32_t kept = 0;
    for (int32_t i = 0; i < g_lnch_lan_discovered_n; ++i) {
        HostLanRoom& r = g_lnch_lan_discovered[i];
        if (now - static_cast<uint32_t>(r.last_seen_ms) > kLanRoomStaleMs) continue;
        // A record already in place is skipped, because moving a string onto itself leaves its
        // content unspecified.
        if (kept != i) g_lnch_lan_discovered[kept] = std::move(r);
        ++kept;
    }
    // Empties the slots behind the new end so no moved-from or outdated record lingers there.
    for (int32_t i = kept; i < g_lnch_lan_discovered_n; ++i) g_lnch_lan_discovered[i] = HostLanRoom{};
    g_lnch_lan_discovered_n = kept;
}

// Reads everything waiting before it looks at the deadline, so answers that came in time count
// even if the pump runs late.
void ae_np_lan_browse_pump(void) {
    if (!ae_np_lan_browse_open()) return;
    char buf[kLanBrowseRecvBytes + 1];
    for (;;) {
        sockaddr_in from{};
        int wb = 0;
        const int n = dnet_os_recvfrom(s_browse, buf, kLanBrowseRecvBytes, &from, &wb);
        if (n < 0) break;
        buf[n] = 0;
        if (!ae_np_lan_is(buf, "VELK1 BEACON\n")) continue;
        HostLanRoom room;
        if (!ae_np_lan_parse_beacon(buf + 13, from, &room)) continue;
        const uint32_t now = ae_np_lan_now_ms();
        // Time since the broadcast, including any wait for this pump: sent at 1000 and read at
        // 1016 gives 16.
        room.status[kLanRoomLatency] = static_cast<int32_t>(now - s_browse_t0);
        room.last_seen_ms = now;
        upsert_room(room);
    }
    // The signed difference works across a clock wrap: a deadline of 0x10 seen at 0xFFFFFFF0 is
    // still 32 ms ahead.
    if (static_cast<int32_t>(s_browse_deadline - ae_np_lan_now_ms()) > 0) return;
    close_browse();
    ae_np_lan_prune_rooms();
    if (g_lan_browse_file_pending) {
        g_lan_browse_file_pending = 0;
        if (!g_lnch_hosting_lan && !g_lnch_joined_lan) ae_np_lan_file_promote_without_rtt();
    }
}

// A host browses for 200 ms and lists its own room at once with latency 0, unless the match has
// started. A guest in a room does not scan. Anyone else browses for 300 ms and falls back on the
// state file afterwards.
void ae_np_lan_rescan(void) {
    if (g_lnch_hosting_lan) {
        g_lnch_lan_latency_ms = 0;
        ae_np_lan_browse_start(200);
        AeLanLobbyState room;
        if (ae_np_read_lan_file_state(&room) && !room.started) upsert_room(file_room_record(room, 0));
        return;
    }
    if (g_lnch_joined_lan) return;
    g_lan_browse_file_pending = 1;
    ae_np_lan_browse_start(300);
    if (ae_np_lan_browse_open()) {
        ae_np_lan_browse_pump();
    } else if (!g_lnch_hosting_lan && !g_lnch_joined_lan) {
        // No socket could be opened, so no pump will serve the pending flag; the file is consulted
        // right away.
        g_lan_browse_file_pending = 0;
        ae_np_lan_file_promote_without_rtt();
    }
}

void ae_np_lan_file_promote_without_rtt(void) {
    g_lnch_lan_latency_ms = -1;
    AeLanLobbyState room;
    if (!ae_np_read_lan_file_state(&room) || room.started) return;
    // A room already listed under this endpoint stays as it is, so a measured latency is not
    // replaced by -1.
    for (int32_t i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (g_lnch_lan_discovered[i].endpoint == room.host_endpoint) return;
    upsert_room(file_room_record(room, -1));
}

// Works only for a guest joined over UDP; in a room kept in the state file it returns false. True
// means the text was handed to the socket, not that the host received it.
bool ae_np_lan_send_to_host(const char* text) {
    if (!g_lnch_joined_lan || !g_lnch_remote_lan || !ae_np_lan_udp_is_open()) return false;
    sockaddr_in to{};
    if (!ae_np_lan_endpoint_addr(g_lnch_lan_endpoint.c_str(), &to)) return false;
    ae_np_lan_udp_sendto(to, text);
    return true;
}

void ae_np_lan_send_memcard_offer_to_host(void) {
    char text[192];
    std::snprintf(text, sizeof text, "VELK5 MEMCARD\n%s\n%d\n%d\n", ae_np_lan_local_player_id(),
                  g_lnch_memcard_offer.has_card ? 1 : 0, g_lnch_memcard_offer.share ? 1 : 0);
    ae_np_lan_send_to_host(text);
}

// ---- Joining ----

int32_t lan_guest_join(const char* endpoint, const char* password) {
    // Results: 0 joined, -1 refused, no seat or no endpoint given, -2 wrong password, -3 the host
    // could not be reached or did not answer.
    if (!endpoint || !*endpoint) return -1;
    for (int32_t i = 0; i < g_lnch_lan_discovered_n; ++i) {
        const HostLanRoom& r = g_lnch_lan_discovered[i];
        if (r.endpoint != endpoint) continue;
        // Takes over the settings of the listed room; a later START may still change them.
        g_lnch_lobby_input_delay = r.settings[kLanRoomDelay];
        g_lnch_lobby_input_prediction = r.settings[kLanRoomPrediction];
        g_lnch_rollback = r.settings[kLanRoomRollback];
        break;
    }
    // Comes before the look at the state file, so a file left by a host that is gone does not
    // count as a room.
    if (!probe(endpoint)) return -3;
    bool same_machine = false;
    const int32_t local = join_same_machine(endpoint, password, &same_machine);
    if (same_machine) return local;
    ae_np_lan_udp_close();
    AeLanLobbyState room;
    // Basis for each parsed UPDATE; what a message does not carry keeps these values.
    room.room_name = "Direct";
    room.game_name = ae_np_lan_game_name();
    room.host_endpoint = endpoint;
    room.password = password ? password : "";
    char host[64];
    if (!ae_np_lan_endpoint_host(endpoint, host) || !ae_np_lan_udp_ensure(false, 0)) {
        refused_reset();
        return -3;
    }
    g_lnch_lan_endpoint = endpoint;  // the host's answers are known by it
    if (!send_join(endpoint, room.password.c_str(), 640)) {
        refused_reset();
        return -3;
    }
    const uint32_t t0 = ae_np_lan_now_ms();
    static char buf[kLanJoinRecvBytes + 1];
    while (ae_np_lan_now_ms() - t0 < kJoinWaitMs) {
        sockaddr_in from{};
        if (ae_np_lan_udp_recv(buf, kLanJoinRecvBytes + 1, &from) < 0) {
            dnet_os_sleep_micros(kStepMicros);
            continue;
        }
        if (!from_host(from)) continue;
        int32_t seat = -2;  // -2: not an answer
        if (ae_np_lan_is(buf, "VELK1 ERR\n")) {
            std::string code;
            LanLines{buf + 10}.next(&code);
            set_mismatch_error(code);
            refused_reset();
            return code == "bad_password" ? -2 : -1;
        }
        // A fresh copy per datagram, so a message that fails half-way leaves nothing for the next
        // one.
        AeLanLobbyState parsed = room;
        if (ae_np_lan_is(buf, "VELK3 UPDATE\n")) {
            if (ae_np_lan_parse_velk3_update(buf + 13, &parsed) != 0) continue;
            seat = own_seat_by_id(parsed);
        } else if (ae_np_lan_is(buf, "VELK2 UPDATE\n")) {
            if (ae_np_lan_parse_velk2_update(buf + 13, &parsed) != 0) continue;
            // This generation has no ids. The exact name is tried first, then the prefix, which
            // finds "Ann" when the host lists it as "Ann (2)".
            seat = seat_by_display_name(parsed, false);
            if (seat < 0) seat = seat_by_display_name(parsed, true);
        } else if (ae_np_lan_is(buf, "VELK1 UPDATE\n")) {
            LanLines in{buf + 13};
            std::string h, g, second, started;
            if (!in.need(&h) || !in.need(&g) || !in.need(&second) || !in.next(&started)) continue;
            parsed.max_players = 2;
            parsed.host_slot = std::atoi(second.c_str()) == 1 ? 1 : 0;
            parsed.seat_names[parsed.host_slot] = h;
            parsed.seat_names[1 - parsed.host_slot] = g;
            parsed.started = started == "1" ? 1 : 0;
            seat = g == display_name() ? 1 - parsed.host_slot : -1;
        } else {
            // Other messages, generations 4 and 5 of UPDATE among them, do not settle the join;
            // the loop waits on for one of the three forms above.
            continue;
        }
        // An UPDATE that does not seat this player counts as a refusal.
        if (seat < 0) {
            refused_reset();
            return -1;
        }
        parsed.host_endpoint = endpoint;
        // The guest pump sends the password again with every repeated join.
        parsed.password = room.password;
        ae_np_lan_sync_legacy_names(parsed);
        g_lnch_lan_my_slot = seat;
        g_lnch_remote_lan = 1;
        g_lnch_remote_lan_state = parsed;
        g_lnch_hosting_lan = 0;
        g_lnch_joined_lan = 1;
        g_lnch_lan_endpoint = endpoint;
        // The join has just been sent, so the first repeat is due 400 ms from now.
        g_lnch_lan_join_pulse_ms = ae_np_lan_now_ms();
        return 0;
    }
    refused_reset();
    return -3;
}

// ---- The guest's pump ----

void ae_np_lan_apply_start_fields(const char* text) {
    // Off unless the fifth line says otherwise. The six lines are input delay, prediction,
    // rollback, BIOS token, guest card and BIOS CRC.
    g_lnch_lan_guest_memcard_active = 0;
    LanLines in{text};
    std::string l[6];
    bool have[6] = {};
    for (int i = 0; i < 6; ++i) {
        bool nl = false;
        // An empty line counts as missing. For the first three fields that keeps the current
        // setting.
        have[i] = in.next(&l[i], &nl) && !l[i].empty();
        if (!nl) break;
    }
    // Limits what the host may set: a delay of 1 becomes 2 and 99 becomes 20, while the prediction
    // ends at 16.
    if (have[0]) g_lnch_lobby_input_delay = std::clamp(std::atoi(l[0].c_str()), 2, 20);
    if (have[1]) g_lnch_lobby_input_prediction = std::clamp(std::atoi(l[1].c_str()), 2, 16);
    if (have[2]) g_lnch_rollback = std::atoi(l[2].c_str()) != 0 ? 1 : 0;
    if (have[4]) g_lnch_lan_guest_memcard_active = std::atoi(l[4].c_str()) != 0 ? 1 : 0;
    if (have[3]) {
        ae_np_set_session_bios_token(l[3].c_str(), have[5] ? netplay_bios_parse_crc(l[5].c_str()) : 0);
    } else {
        // A START that names no BIOS selects "openbios" without a CRC instead of keeping the token
        // of an earlier match.
        ae_np_set_session_bios_token("openbios", 0);
    }
}

// Picks the handler by the first line. The caller must already have checked the sender, since
// nothing here does; the length is not needed because the text ends in a null.
void ae_np_lan_guest_handle(char* text, int) {
    auto after = [text](const char* magic) { return text + std::strlen(magic); };
    if (ae_np_lan_is(text, "VELK6 MODS\n")) {
        if (!g_netplay_content_negotiation) return;
        LanLines in{after("VELK6 MODS\n")};
        std::string session;
        if (!in.need(&session)) return;
        PsxLobbyMatchCaps caps{};
        if (!psx_lobby_decode_match_caps(in.p, &caps)) return;
        // in.p now stands behind the session line, so the rest is the encoded caps. They are kept
        // as text too, because handle_start decodes them again for the BIOS.
        g_lnch_remote_lan_state.match_caps_text = in.p;
        psx_lobby_set_local_match_caps(&caps);
    } else if (ae_np_lan_is(text, "VELK5 SWAPASK\n")) {
        LanLines in{after("VELK5 SWAPASK\n")};
        std::string id, name, seat;
        if (!in.need(&id) || !in.need(&name) || !in.next(&seat)) return;
        // Stays pending until lan_guest_swap_respond answers; a newer question overwrites the
        // older one.
        g_lnch_lan_swap.pending = 1;
        std::snprintf(g_lnch_lan_swap.requester_id, sizeof g_lnch_lan_swap.requester_id, "%s", id.c_str());
        std::snprintf(g_lnch_lan_swap.requester_name, sizeof g_lnch_lan_swap.requester_name, "%s", name.c_str());
        g_lnch_lan_swap.requester_seat = std::atoi(seat.c_str());
    } else if (ae_np_lan_is(text, "VELK5 SWAPRES\n")) {
        // 2 is accepted and -1 declined; either one ends the waiting state 1 and allows another
        // request.
        g_lnch_lan_swap.result = std::atoi(after("VELK5 SWAPRES\n")) != 0 ? 2 : -1;
    } else if (ae_np_lan_is(text, "VELK5 CHAT\n")) {
        LanLines in{after("VELK5 CHAT\n")};
        std::string id, name, line;
        if (!in.need(&id) || !in.need(&name) || !in.next(&line) || line.empty()) return;
        ae_np_lan_chat_push(id.c_str(), name.c_str(), line.c_str(), name.empty() ? 1 : 0);
    } else if (ae_np_lan_is(text, "VELK5 UPDATE\n")) {
        handle_rich_update(after("VELK5 UPDATE\n"), 5);
    } else if (ae_np_lan_is(text, "VELK4 UPDATE\n")) {
        handle_rich_update(after("VELK4 UPDATE\n"), 4);
    } else if (ae_np_lan_is(text, "VELK3 UPDATE\n")) {
        handle_legacy_update(after("VELK3 UPDATE\n"), 3);
    } else if (ae_np_lan_is(text, "VELK2 UPDATE\n")) {
        handle_legacy_update(after("VELK2 UPDATE\n"), 2);
    } else if (ae_np_lan_is(text, "VELK1 UPDATE\n")) {
        handle_legacy_update(after("VELK1 UPDATE\n"), 1);
    } else if (ae_np_lan_is(text, "VELK6 START\n")) {
        handle_velk6_start(after("VELK6 START\n"));
    } else if (ae_np_lan_is(text, "VELK1 START\n")) {
        handle_start(after("VELK1 START\n"), nullptr);
    } else if (ae_np_lan_is(text, "VELK1 KICK\n")) {
        drop_membership(true, false);
    } else if (ae_np_lan_is(text, "VELK1 ERR\n")) {
        std::string code;
        LanLines{after("VELK1 ERR\n")}.next(&code);
        set_mismatch_error(code);
        drop_membership(true, false);
    }
}

// Serves only guests joined over UDP. If the socket is closed and cannot be reopened, this call
// does nothing and the next one tries again.
void ae_np_lan_guest_pump(void) {
    if (!g_lnch_joined_lan || !g_lnch_remote_lan) return;
    if (!ae_np_lan_udp_is_open() && !ae_np_lan_udp_ensure(false, 0)) return;
    const uint32_t now = ae_np_lan_now_ms();
    if (now - g_lnch_lan_join_pulse_ms >= kJoinPulseMs) {
        g_lnch_lan_join_pulse_ms = now;
        send_join(g_lnch_lan_endpoint.c_str(), g_lnch_remote_lan_state.password.c_str(), 448);
    }
    static char buf[kLanRecvBytes + 1];
    sockaddr_in from{};
    int n = 0;
    // g_lnch_joined_lan is tested before every read because a KICK, an ERR or an UPDATE without
    // this player's seat ends the membership and closes the socket inside the loop.
    while (g_lnch_joined_lan && (n = ae_np_lan_udp_recv(buf, sizeof buf, &from)) >= 0) {
        ae_np_lan_trace_receive(buf, from);
        if (!from_host(from)) continue;  // only the host speaks for the room
        ae_np_lan_guest_handle(buf, n);
    }
}

// ---- The guest's paths of the launcher's room actions ----

void lan_guest_leave(void) {
    // In a room kept in the state file the guest clears its own seat there; over UDP it sends one
    // LEAVE and does not wait for an answer. The joined flags are not changed here.
    if (!g_lnch_remote_lan) {
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room)) return;
        int32_t seat = own_seat_by_id(room);
        // The host's seat must not be cleared, so a match there is discarded. The remembered seat
        // is tried next and the display name last.
        if (seat == room.host_slot) seat = -1;
        const int32_t mine = g_lnch_lan_my_slot;
        if (seat < 0 && mine >= 0 && mine < room.max_players && mine != room.host_slot) seat = mine;
        if (seat < 0) seat = ae_np_lan_find_guest_slot_by_name(room, display_name());
        if (seat < 0) return;
        room.seat_names[seat].clear();
        room.seat_ids[seat].clear();
        room.started = 0;
        ae_np_write_lan_state(room);
        return;
    }
    char host[64];
    if (!ae_np_lan_endpoint_host(g_lnch_lan_endpoint.c_str(), host) || !ae_np_lan_udp_is_open()) return;
    char text[160];
    std::snprintf(text, sizeof text, "VELK3 LEAVE\n%s\n", ae_np_lan_local_player_id());
    ae_np_lan_send_to_host(text);
}

// -1 if nothing is left of the text after cleaning, if the room is not a UDP one, or if it could
// not be sent.
int32_t lan_guest_chat_send(const char* text) {
    const std::string clean = ae_np_lan_chat_sanitise(text);
    if (clean.empty() || !g_lnch_remote_lan) return -1;
    char req[400];
    std::snprintf(req, sizeof req, "VELK5 CHATREQ\n%s\n%s\n", ae_np_lan_local_player_id(), clean.c_str());
    return ae_np_lan_send_to_host(req) ? 0 : -1;
}

int32_t lan_guest_seat_move(int32_t to) {
    char text[96];
    std::snprintf(text, sizeof text, "VELK5 SEATMOVE\n%s\n%d\n", ae_np_lan_local_player_id(), to);
    return ae_np_lan_send_to_host(text) ? 0 : -1;
}

// A swap is requested as an ordinary seat move to the other player's seat. Result 1 marks the
// answer as outstanding and blocks a second request; it is set only once the request was sent.
int32_t lan_guest_swap_request(int32_t target) {
    if (g_lnch_lan_swap.result == 1) return -1;
    if (lan_guest_seat_move(target) != 0) return -1;
    g_lnch_lan_swap.result = 1;
    return 0;
}

int32_t lan_guest_swap_respond(int32_t accept) {
    if (!g_lnch_lan_swap.pending) return -1;
    // Cleared before sending, so one question gets at most one answer even if the send fails.
    g_lnch_lan_swap.pending = 0;
    char text[160];
    std::snprintf(text, sizeof text, "VELK5 SWAPANS\n%s\n%s\n%d\n", ae_np_lan_local_player_id(),
                  g_lnch_lan_swap.requester_id, accept ? 1 : 0);
    return ae_np_lan_send_to_host(text) ? 0 : -1;
}

void lan_guest_memcard_offer_changed(void) {
    ae_np_lan_sync_local_slot_memcard();
    ae_np_lan_send_memcard_offer_to_host();
}

void lan_guest_rematch(void) {
    AeLanLobbyState room;
    if (ae_np_read_lan_state(&room)) {
        room.started = 0;
        ae_np_write_lan_state(room);
    }
    if (!g_lnch_remote_lan) return;
    // Closed and opened again, so the rematch starts on a fresh socket with no leftover datagrams
    // from before.
    ae_np_lan_udp_close();
    ae_np_lan_udp_ensure(false, 0);
    // Makes the interval count as elapsed, so the next pump sends a join at once.
    g_lnch_lan_join_pulse_ms = 0;
}

// Returns 1 while the guest still has a seat in the room's state. Otherwise, also when the state
// cannot be read, it clears the membership and returns 0.
int32_t lan_guest_file_seat_check(void) {
    AeLanLobbyState room;
    int32_t seat = -1;
    if (ae_np_read_lan_state(&room)) {
        seat = own_seat_by_id(room);
        if (seat == room.host_slot) seat = -1;
        // Unlike on leaving, the remembered seat counts only if it has a name in it, since an
        // emptied seat means the guest was removed.
        const int32_t mine = g_lnch_lan_my_slot;
        if (seat < 0 && mine >= 0 && mine < room.max_players && mine != room.host_slot &&
            !room.seat_names[mine].empty())
            seat = mine;
        if (seat < 0) seat = ae_np_lan_find_guest_slot_by_name(room, display_name());
    }
    if (seat < 0) {
        g_lnch_joined_lan = 0;
        g_lnch_lan_endpoint.clear();
        g_lnch_lan_my_slot = -1;
        return 0;
    }
    g_lnch_lan_my_slot = seat;
    return 1;
}

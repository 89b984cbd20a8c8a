/*
 * Runs the host's side of a LAN room over one non-blocking UDP socket. The pump is the way in: it
 * broadcasts the beacon, drains waiting datagrams into the handlers, and then frees seats whose
 * remote guests have gone silent. A handler reads the room record, checks the sender's address
 * against the one stored for its seat, changes and writes the record, and pushes the result to the
 * guests. Peer addresses, remote marks and last-heard stamps live in arrays indexed by seat,
 * beside the record, so whatever moves or empties a seat has to treat both alike. The launcher's
 * create, start, kick, move, swap and rematch actions work on the same record and arrays.
 */
#include "netplay/lan/lan_host.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/config_layer/host_config_state.h"
#include "host/host_defaults.h"
#include "net/dnet_os.h"
#include "net/lobby/dnet_chat_filter.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/lan/lan_proto.h"
#include "netplay/lan/lan_state.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/session/netplay_config.h"
#include "platform/plat_crypto.h"
#include "platform/plat_env.h"
#include "platform/plat_socket.h"

namespace {

// Time between two broadcast beacons of a room that has not started. Setting
// g_lnch_lan_beacon_announce_ms to 0 skips the wait, so the next pump announces at once.
constexpr uint32_t kBeaconEveryMs = 2000;
// Buffer size for the encoded match caps. If the encoding fails, a start or a publish ends before
// it writes the room.
constexpr size_t kCapsTextBytes = 8192;

DNetSocket s_udp = DNET_SOCKET_INVALID;
// An entry counts only while s_peer_ok of the same seat is 1. Closing the socket clears those
// flags and leaves the old addresses behind, so test the flag before using one.
sockaddr_in s_peers[kLanSeats];
uint8_t s_peer_ok[kLanSeats];
// When each guest seat was last heard (its JOIN repeats every 400 ms); a
// seat silent for the liveness limit is freed. 0: not heard since the room
// (or its socket, after a match) opened.
uint32_t s_heard_ms[kLanSeats];
// Stands in for the last-heard time of a seat whose stamp is 0, so that guests coming back from a
// match are timed from the moment the host listened again. While it is 0 too, no such seat is
// freed.
uint32_t s_listen_since_ms;
// The seat's guest plays from another computer (it sends JOINs); a guest on
// this computer takes its seat through the room file and is never heard.
uint8_t s_remote[kLanSeats];
// Keeps the exit cleanup registered once per process, however many rooms are created.
bool s_atexit_registered = false;

bool seat_index(int seat) {
    return seat >= 0 && seat < kLanSeats;
}

// The datagram came from the address recorded for `seat`.
bool from_seat(int seat, const sockaddr_in& from) {
    // Seat -1, the lookups' answer for "not found", fails the range check, so callers may pass a
    // lookup result straight in.
    return seat_index(seat) && s_peer_ok[seat] && ae_np_lan_same_addr(s_peers[seat], from);
}

// The guest seat whose recorded address sent the datagram, or -1.
int seat_of_sender(const AeLanLobbyState& room, const sockaddr_in& from) {
    for (int i = 0; i < room.max_players && i < kLanSeats; ++i)
        if (i != room.host_slot && !room.seat_names[i].empty() && from_seat(i, from)) return i;
    return -1;
}

// The limited broadcast address reaches the local network and is not forwarded by routers. Port
// and address are stored in network byte order, as the socket calls expect.
sockaddr_in broadcast_to(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return a;
}

// A seat without a recorded address is skipped without an error. That covers empty seats and
// guests on this computer, and it lets send_to_all loop over the whole array.
void send_to_seat(int seat, const char* text) {
    if (seat_index(seat) && s_peer_ok[seat]) ae_np_lan_udp_sendto(s_peers[seat], text);
}

void send_to_all(const char* text) {
    for (int i = 0; i < kLanSeats; ++i) send_to_seat(i, text);
}

bool digits(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A stamp of 0 means "not heard", so a clock reading of exactly 0 is stored as 1.
uint32_t heard_now() {
    const uint32_t now = ae_np_lan_now_ms();
    return now ? now : 1;
}

// Every seat is silent from now on until its guest is heard.
void listen_afresh() {
    for (uint32_t& t : s_heard_ms) t = 0;
    s_listen_since_ms = heard_now();
}

// Changes the record in memory and the seat's tables; writing the record is left to the caller.
// s_peer_ok is left alone as well, because lan_host_kick still needs the address for its KICK.
void clear_seat(AeLanLobbyState& room, int seat) {
    room.seat_names[seat].clear();
    room.seat_ids[seat].clear();
    if (seat_index(seat)) s_remote[seat] = 0, s_heard_ms[seat] = 0;
    ae_np_lan_clear_slot_bios(seat);
}

// The offers a JOIN carries (its lines 4 to 9, `rest` starting at line 4).
void store_join_offers(int seat, const char* rest) {
    LanLines in{rest};
    std::string l[6];
    bool have[6] = {};
    bool nl[6] = {};
    // Reading stops at the first line that is missing or not flagged in `nl`, but such a last line
    // still stays in `l` and `have`. That is why the tests below look at `have` for the final
    // value of a group and at `nl` for the one before it.
    for (int i = 0; i < 6; ++i) {
        have[i] = in.next(&l[i], &nl[i]);
        if (!have[i] || !nl[i]) break;
    }
    AeLanSlotMemcard mc{};
    // The fields are known, has a card, and shares it. Lines "1" and "0" give {1, 1, 0}: a card
    // that is not shared. If either line is missing or not a number, all three stay 0 and the card
    // counts as unknown.
    if (have[3] && nl[3] && digits(l[3]) && have[4] && digits(l[4])) mc = {1, l[3] != "0", l[4] != "0"};
    const unsigned crc = have[5] ? netplay_bios_parse_crc(l[5].substr(0, 15).c_str()) : 0;
    // A BIOS offer counts when its first line is one of the two names and its third line arrived.
    // Anything else resets the seat's offer instead of leaving an older one in place.
    if ((l[0] == "openbios" || l[0] == "scph1001") && have[2]) {
        ae_np_lan_store_slot_bios(seat, l[0] == "openbios", std::atoi(l[1].c_str()) != 0,
                                  std::atoi(l[2].c_str()) != 0, crc);
    } else {
        ae_np_lan_clear_slot_bios(seat);
    }
    // Must come after the BIOS branch: ae_np_lan_clear_slot_bios also resets the seat's memory
    // card entry and would wipe a value stored earlier.
    if (seat_index(seat)) g_lnch_lan_slot_memcard[seat] = mc;
}

// Seats a new guest or refreshes a seated one. The same JOIN arrives again and again, so a repeat
// has to be harmless: the id finds the old seat, the name is worked out without counting that
// seat, and no second announcement is made.
void handle_join(char* text, const sockaddr_in& from) {
    LanLines in{text};
    std::string id, name, password;
    if (!in.need(&id) || !in.need(&name)) return;
    // A missing password line leaves the string empty, which matches a room that has no password.
    in.next(&password);
    const char* rest = in.p;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    if (password != room.password) {
        ae_np_lan_udp_sendto(from, "VELK1 ERR\nbad_password\n");
        return;
    }
    if (!ae_np_lan_join_identity_ok(rest, from)) return;
    const int seated = ae_np_lan_find_slot_by_id(room, id.c_str());
    if (seated >= 0 && seated != room.host_slot) {
        // A seat is moved to another address only once the recorded one has
        // lapsed (a rematch clears them all).
        if (seat_index(seated) && s_peer_ok[seated] && !ae_np_lan_same_addr(s_peers[seated], from)) return;
        if (room.started) {
            // The match is on: the repeat only keeps the address current.
            if (seat_index(seated)) {
                s_peers[seated] = from;
                s_peer_ok[seated] = 1;
                s_remote[seated] = 1;
                s_heard_ms[seated] = heard_now();
            }
            // A seated guest's repeat must stop here during a match. The code below clears
            // `started` and writes the room, which would turn a running match back into an open
            // lobby.
            return;
        }
    }
    const int seat = ae_np_lan_seat_guest(room, id.c_str(), name.c_str());
    // The host's own id also gives -1, so a sender using it is told that the room is full.
    if (seat < 0) {
        ae_np_lan_udp_sendto(from, "VELK1 ERR\nfull\n");
        return;
    }
    store_join_offers(seat, rest);
    room.started = 0;
    if (!ae_np_write_lan_state(room)) return;
    // The address is recorded after the write has succeeded and before the update goes out, so a
    // guest who has just been seated receives that update too.
    if (seat_index(seat)) {
        s_peers[seat] = from;
        s_peer_ok[seat] = 1;
        s_remote[seat] = 1;
        s_heard_ms[seat] = heard_now();
    }
    ae_np_lan_send_update_to_peers(room);
    // `seated` was looked up before the guest got its seat, so -1 marks a first JOIN. Testing
    // `seat` instead would announce the guest again at each repeat.
    if (seated < 0 && !room.seat_names[seat].empty())
        ae_np_lan_chat_announce(room.seat_names[seat].c_str(), "has joined.");
}

// A guest asks for another seat. An empty one is taken at once, the host's seat raises a question
// in the host's launcher, and a seat of another remote guest is asked for by datagram. The id must
// belong to the seat whose address sent the request.
void handle_seatmove(char* text, const sockaddr_in& from) {
    LanLines in{text};
    std::string id, wanted_text;
    if (!in.need(&id)) return;
    in.next(&wanted_text);
    const int wanted = std::atoi(wanted_text.c_str());
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room) || id.empty()) return;
    const int from_seat_no = ae_np_lan_find_slot_by_id(room, id.c_str());
    if (from_seat_no < 0 || !from_seat(from_seat_no, from)) return;
    if (wanted < 0 || wanted >= room.max_players || wanted == from_seat_no) return;
    // Swapping with an empty seat is a plain move: the blank name, id and address flag go to the
    // seat the guest leaves.
    if (room.seat_names[wanted].empty()) {
        ae_np_lan_swap_seats(from_seat_no, wanted);
    } else if (wanted == room.host_slot) {
        // The request waits here until lan_host_swap_respond answers it. A later request replaces
        // one that is still waiting.
        g_lnch_lan_swap.pending = 1;
        std::snprintf(g_lnch_lan_swap.requester_id, sizeof g_lnch_lan_swap.requester_id, "%s", id.c_str());
        std::snprintf(g_lnch_lan_swap.requester_name, sizeof g_lnch_lan_swap.requester_name, "%s",
                      room.seat_names[from_seat_no].c_str());
        g_lnch_lan_swap.requester_seat = from_seat_no;
    } else if (seat_index(wanted) && s_peer_ok[wanted]) {
        char ask[224];
        // The lines are the requester's id, name and current seat. The asked guest's answer comes
        // back as SWAPANS and is handled by handle_swapans.
        std::snprintf(ask, sizeof ask, "VELK5 SWAPASK\n%s\n%s\n%d\n", id.c_str(), room.seat_names[from_seat_no].c_str(),
                      from_seat_no);
        send_to_seat(wanted, ask);
    }
}

void handle_swapans(char* text, const sockaddr_in& from) {
    LanLines in{text};
    std::string answerer, requester, accept;
    if (!in.need(&answerer) || !in.need(&requester) || !in.next(&accept)) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    // The answer has to come from the address of the seat that holds the answerer's id, so one
    // guest cannot agree on behalf of another. An unknown id gives seat -1, which from_seat
    // rejects.
    if (!from_seat(ae_np_lan_find_slot_by_id(room, answerer.c_str()), from)) return;
    ae_np_lan_host_seat_answer(answerer.c_str(), requester.c_str(), std::atoi(accept.c_str()) != 0);
}

void handle_chatreq(char* text, const sockaddr_in& from) {
    LanLines in{text};
    std::string id, line;
    if (!in.need(&id)) return;
    in.next(&line);
    // Line breaks become spaces here, so the text cannot add lines of its own to the CHAT message
    // built below.
    const std::string clean = ae_np_lan_chat_sanitise(line.c_str());
    if (clean.empty() || id.empty()) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int seat = ae_np_lan_find_slot_by_id(room, id.c_str());
    if (!from_seat(seat, from)) return;
    // The name comes from the room's seat and not from the datagram, so a guest speaks under the
    // name the host gave it. The line then goes to all recorded peers, the sender included.
    ae_np_lan_chat_push(id.c_str(), room.seat_names[seat].c_str(), clean.c_str(), 0);
    char chat[448];
    std::snprintf(chat, sizeof chat, "VELK5 CHAT\n%s\n%s\n%s\n", id.c_str(), room.seat_names[seat].c_str(),
                  clean.c_str());
    send_to_all(chat);
}

void handle_memcard(char* text, const sockaddr_in& from) {
    LanLines in{text};
    std::string id, has, share;
    if (!in.need(&id) || !in.need(&has) || !in.next(&share)) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int seat = ae_np_lan_find_slot_by_id(room, id.c_str());
    // from_seat also proves that `seat` is a valid index for the table written below.
    if (seat == room.host_slot || !from_seat(seat, from)) return;
    g_lnch_lan_slot_memcard[seat] = {1, std::atoi(has.c_str()) != 0, std::atoi(share.c_str()) != 0};
    // The room record is not written, since card offers are kept in the per-seat table and this
    // handler changes nothing in the record.
    ae_np_lan_send_update_to_peers(room);
}

// The guest of `seat` is gone: its seat is empty for everybody.
void free_seat(AeLanLobbyState& room, int seat) {
    // Copied because clear_seat empties the name that the announcement at the end needs.
    const std::string name = room.seat_names[seat];
    clear_seat(room, seat);
    room.started = 0;
    ae_np_write_lan_state(room);
    // The address is dropped before the update and the announcement, so neither goes to the guest
    // that has left.
    s_peer_ok[seat] = 0;
    ae_np_lan_send_update_to_peers(room);
    if (!name.empty()) ae_np_lan_chat_announce(name.c_str(), "has left.");
}

// A guest that has not been heard for the liveness limit (killed, or its
// network gone) no longer holds its seat. A started room waits: its guests
// are in the match and silent here.
void free_silent_seats(uint32_t now) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room) || room.started) return;
    const uint32_t limit = static_cast<uint32_t>(psx_netplay_liveness_limit_ms());
    for (int i = 0; i < room.max_players && i < kLanSeats; ++i) {
        if (i == room.host_slot || room.seat_names[i].empty() || !s_remote[i]) continue;
        // Stamps are set by handle_join alone; chat or seat requests do not extend a guest's time.
        // A seat with no stamp yet is measured from the moment the host began to listen.
        const uint32_t since = s_heard_ms[i] ? s_heard_ms[i] : s_listen_since_ms;
        // The unsigned difference stays right when the millisecond clock wraps: since 0xFFFFFF00
        // and now 0x00000100 give 0x200, which is 512 ms.
        if (since == 0 || now - since < limit) continue;
        std::fprintf(stderr, "quelvaron: LAN guest \"%s\" (seat %d) not heard for %u ms — seat freed\n",
                     room.seat_names[i].c_str(), i, now - since);
        free_seat(room, i);
    }
}

// With `by_id` the line holds a player id, otherwise a display name; an empty line means the
// sender's own seat. Whichever way the seat is found, it must match the sender's address.
void handle_leave(char* text, bool by_id, const sockaddr_in& from) {
    LanLines in{text};
    std::string who;
    in.next(&who);
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    int seat = -1;
    if (who.empty()) {
        seat = seat_of_sender(room, from);  // only the sender's own seat
    } else if (by_id) {
        seat = ae_np_lan_find_slot_by_id(room, who.c_str());
        // The host's seat is never given up by a datagram. The other two lookups skip that seat
        // themselves.
        if (seat == room.host_slot) seat = -1;
    } else {
        seat = ae_np_lan_find_guest_slot_by_name(room, who.c_str());
    }
    if (seat < 0 || !from_seat(seat, from)) return;  // a stranger frees nothing
    free_seat(room, seat);
}

void send_beacon(const AeLanLobbyState& room, const sockaddr_in& to) {
    char beacon[768];
    if (ae_np_lan_format_beacon(beacon, sizeof beacon, room) > 0) ae_np_lan_udp_sendto(to, beacon);
}

// A non-zero session id from the system's random source.
uint32_t fresh_session_id(uint32_t previous) {
    uint32_t id = 0;
    // Draws again while the number is 0 or equals the previous session's id, up to eight times. A
    // failed draw sets the id to 0 and so counts as a reason to try again.
    for (int tries = 0; tries < 8 && (id == 0 || id == previous); ++tries)
        if (!plat_random_bytes(&id, sizeof id)) id = 0;
    // If no random number could be had, the previous id plus one is used. After 0xFFFFFFFF that
    // sum wraps to 0, so 1 is returned and the id stays non-zero.
    return id ? id : previous + 1 ? previous + 1 : 1;
}

}  // namespace

// ---- The LAN socket ----

bool ae_np_lan_trace_on(void) {
    // The variable is read once, on the first call, and being set is enough, whatever its value.
    // Setting it while the program runs changes nothing after that.
    static const bool on = std::getenv("PSX_NET_LOBBY_TRACE") != nullptr;
    return on;
}

// The port counts as well as the address, so two programs on one computer are different peers.
// Both sides are in network byte order and need no conversion.
bool ae_np_lan_same_addr(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool ae_np_lan_udp_ensure(bool bind_port, int port) {
    dnet_os_startup();
    // An open socket is kept as it is, whatever port is asked for. To change the port, close the
    // socket first, as lan_host_create and lan_host_rematch do.
    if (dnet_os_socket_valid(s_udp)) return true;
    s_udp = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(s_udp)) return false;
    // The pump reads until nothing is waiting, so a blocking socket would stall it on the last
    // read.
    bool ok = dnet_os_set_nonblocking(s_udp) == 0;
    if (ok && bind_port) {
        const sockaddr_in any = [port] {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            return a;
        }();
        ok = dnet_os_bind(s_udp, &any) == 0;
    }
    // A half-prepared socket is destroyed, so the next call starts again from the beginning.
    if (!ok) dnet_os_socket_destroy(&s_udp);
    return ok;
}

void ae_np_lan_udp_close(void) {
    if (ae_np_lan_trace_on())
        std::fprintf(stderr, "LAN trace: close socket (host=%d guest=%d)\n", g_lnch_hosting_lan ? 1 : 0,
                     g_lnch_joined_lan ? 1 : 0);
    if (dnet_os_socket_valid(s_udp)) dnet_os_socket_destroy(&s_udp);
    s_udp = DNET_SOCKET_INVALID;
    // Forgets all peers, but not which seats are remote. Such a seat then fails
    // ae_np_lan_seat_heard until its guest sends another JOIN.
    std::memset(s_peer_ok, 0, sizeof s_peer_ok);
}

bool ae_np_lan_udp_is_open(void) {
    return dnet_os_socket_valid(s_udp) != 0;
}

// Sends nothing if the text is null or the socket is closed, and reports no failure to the caller.
// As UDP may also lose a datagram on the way, a return from here does not mean delivery.
void ae_np_lan_udp_sendto(const sockaddr_in& to, const char* text) {
    if (!text) return;
    if (ae_np_lan_trace_on()) {
        // The trace prints the first line only, which names the message; ids, names and the
        // password of a JOIN are on later lines.
        const int line = static_cast<int>(std::strcspn(text, "\n"));
        std::fprintf(stderr, "LAN trace: send %.*s to %08x:%u\n", line, text, ntohl(to.sin_addr.s_addr),
                     static_cast<unsigned>(ntohs(to.sin_port)));
    }
    if (dnet_os_socket_valid(s_udp)) dnet_os_sendto(s_udp, text, static_cast<int>(std::strlen(text)), &to);
}

// Returns the length, or -1 when the socket is closed, nothing is waiting or the read failed. An
// empty datagram gives 0, so loops must test for >= 0. One byte of the buffer is kept back for the
// closing zero.
int ae_np_lan_udp_recv(char* buf, int capacity, sockaddr_in* from) {
    if (!dnet_os_socket_valid(s_udp)) return -1;
    int would_block = 0;
    const int n = dnet_os_recvfrom(s_udp, buf, capacity - 1, from, &would_block);
    if (n < 0) return -1;
    buf[n] = 0;
    return n;
}

void ae_np_lan_trace_receive(const char* text, const sockaddr_in& from) {
    if (!ae_np_lan_trace_on()) return;
    const int line = static_cast<int>(std::strcspn(text, "\n"));
    std::fprintf(stderr, "LAN trace: receive %.*s from %08x:%u\n", line, text, ntohl(from.sin_addr.s_addr),
                 static_cast<unsigned>(ntohs(from.sin_port)));
}

bool ae_np_lan_peer_of(int seat, sockaddr_in* out) {
    if (!seat_index(seat) || !s_peer_ok[seat]) return false;
    if (out) *out = s_peers[seat];
    return true;
}

// ---- Seating ----

int32_t ae_np_lan_find_slot_by_id(const AeLanLobbyState& room, const char* id) {
    // Empty seats have an empty id, so without this test an empty id would match the first free
    // seat.
    if (!id || !*id) return -1;
    for (int32_t i = 0; i < room.max_players && i < kLanSeats; ++i)
        if (room.seat_ids[i] == id) return i;
    return -1;
}

int32_t ae_np_lan_find_guest_slot_by_name(const AeLanLobbyState& room, const char* name) {
    if (!name || !*name) return -1;
    // The host's seat is left out, so a LEAVE that carries the host's name cannot free it.
    for (int32_t i = 0; i < room.max_players && i < kLanSeats; ++i)
        if (i != room.host_slot && room.seat_names[i] == name) return i;
    return -1;
}

// Adds a number when another seat already uses the name: with "Ann" and "Ann (2)" taken, the
// result is "Ann (3)". `except_seat` leaves out the guest's own seat, so a repeated JOIN from the
// guest called "Ann (2)" gives "Ann (2)" again and not a new number. A null or empty name becomes
// "Player".
std::string ae_np_lan_unique_display_name(const AeLanLobbyState& room, const char* name, int except_seat) {
    const std::string base = name && *name ? name : "Player";
    auto taken = [&room, except_seat](const std::string& candidate) {
        for (int32_t i = 0; i < room.max_players && i < kLanSeats; ++i)
            if (i != except_seat && room.seat_names[i] == candidate) return true;
        return false;
    };
    if (!taken(base)) return base;
    char candidate[96];
    for (int n = 2; n <= 64; ++n) {
        std::snprintf(candidate, sizeof candidate, "%s (%d)", base.c_str(), n);
        if (!taken(candidate)) return candidate;
    }
    return base + " (" + std::string(ae_np_lan_local_player_id()).substr(0, 8) + ")";
}

// Gives a known id its old seat back with the name worked out afresh, and a new id the lowest free
// seat, where free means an empty name. It changes the caller's copy of the room, which the caller
// must then write. Returns -1 for an empty id, the host's id or a full room.
int32_t ae_np_lan_seat_guest(AeLanLobbyState& room, const char* id, const char* name) {
    if (!id || !*id || room.max_players <= 0) return -1;
    const int32_t seated = ae_np_lan_find_slot_by_id(room, id);
    if (seated >= 0) {
        if (seated == room.host_slot) return -1;
        room.seat_names[seated] = ae_np_lan_unique_display_name(room, name, seated);
        return seated;
    }
    for (int32_t i = 0; i < room.max_players && i < kLanSeats; ++i) {
        if (i == room.host_slot || !room.seat_names[i].empty()) continue;
        room.seat_ids[i] = id;
        room.seat_names[i] = ae_np_lan_unique_display_name(room, name, -1);
        return i;
    }
    return -1;
}

// ---- Seat changes ----

bool ae_np_lan_swap_seats(int a, int b) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return false;
    if (a < 0 || b < 0 || a >= room.max_players || b >= room.max_players || a == b) return false;
    std::swap(room.seat_names[a], room.seat_names[b]);
    std::swap(room.seat_ids[a], room.seat_ids[b]);
    // The host's seat number follows the host: if it is 0 and seats 0 and 2 are swapped, host_slot
    // becomes 2.
    if (room.host_slot == a) {
        room.host_slot = b;
    } else if (room.host_slot == b) {
        room.host_slot = a;
    }
    // Address, liveness and offers must travel with the player. Left behind, they would make
    // from_seat compare a moved guest's datagrams with another player's address and drop them.
    if (seat_index(a) && seat_index(b)) {
        std::swap(s_peers[a], s_peers[b]);
        std::swap(s_peer_ok[a], s_peer_ok[b]);
        std::swap(s_remote[a], s_remote[b]);
        std::swap(s_heard_ms[a], s_heard_ms[b]);
        std::swap(g_lnch_lan_slot_bios[a], g_lnch_lan_slot_bios[b]);
        std::swap(g_lnch_lan_slot_memcard[a], g_lnch_lan_slot_memcard[b]);
    }
    room.started = 0;
    if (!ae_np_write_lan_state(room)) return false;
    ae_np_lan_send_update_to_peers(room);
    return true;
}

// Carries out or refuses a swap and tells the requester. Both ids are looked up again now, since
// either player may have left after the question was sent; if one is gone, an acceptance counts as
// a refusal.
void ae_np_lan_host_seat_answer(const char* answerer_id, const char* requester_id, int accept) {
    AeLanLobbyState room;
    bool done = false;
    if (ae_np_read_lan_state(&room)) {
        const int answerer = ae_np_lan_find_slot_by_id(room, answerer_id);
        const int requester = ae_np_lan_find_slot_by_id(room, requester_id);
        if (accept && answerer >= 0 && requester >= 0) done = ae_np_lan_swap_seats(requester, answerer);
    }
    // When the host itself asked, the outcome goes into g_lnch_lan_swap.result: 2 for swapped, -1
    // for not. A guest gets it as a SWAPRES datagram below.
    if (requester_id && std::strcmp(requester_id, ae_np_lan_local_player_id()) == 0) {
        g_lnch_lan_swap.result = done ? 2 : -1;
        return;
    }
    // Read again because a swap moves the requester. If seats 1 and 2 changed places, the
    // requester from seat 1 now sits in 2, and the old copy would send the result to the other
    // player.
    if (!ae_np_read_lan_state(&room)) return;
    const int seat = ae_np_lan_find_slot_by_id(room, requester_id);
    send_to_seat(seat, done ? "VELK5 SWAPRES\n1\n" : "VELK5 SWAPRES\n0\n");
}

// ---- Chat ----

std::string ae_np_lan_chat_sanitise(const char* text) {
    std::string out;
    // Stops after 255 bytes. Line breaks become spaces, and other control characters below 32 are
    // dropped.
    for (const char* p = text ? text : ""; *p && out.size() < 255; ++p) {
        // Without the unsigned cast, the bytes of non-ASCII text could be negative where char is
        // signed, and the test for >= 32 would drop them.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n' || c == '\r') {
            out += ' ';
        } else if (c >= 32) {
            out += *p;
        }
    }
    return out;
}

void ae_np_lan_chat_push(const char* id, const char* name, const char* text, int system) {
    if (!text || !*text) return;
    int32_t slot = 0;
    // The lines form a ring. Until it is full, a new line goes behind the last one; after that it
    // overwrites the oldest, at the head, and the head moves on by one. seq_base rises with each
    // overwritten line and seq with each stored one, so their difference stands still once the
    // ring is full.
    if (g_lnch_lan_chat_count < kLanChatLines) {
        slot = (g_lnch_lan_chat_head + g_lnch_lan_chat_count) % kLanChatLines;
        ++g_lnch_lan_chat_count;
    } else {
        slot = g_lnch_lan_chat_head;
        g_lnch_lan_chat_head = (g_lnch_lan_chat_head + 1) % kLanChatLines;
        ++g_lnch_lan_chat_seq_base;
    }
    AeLanChatLine& line = g_lnch_lan_chat[slot];
    std::snprintf(line.id, sizeof line.id, "%s", id ? id : "");
    std::snprintf(line.name, sizeof line.name, "%s", name ? name : "");
    std::snprintf(line.text, sizeof line.text, "%s", text);
    // The filter works on the stored copy and leaves the caller's text as it was. The host's own
    // system lines skip it.
    if (!system) dnet_chat_filter_apply(line.text, sizeof line.text);
    line.system = system;
    ++g_lnch_lan_chat_seq;
}

void ae_np_lan_chat_announce(const char* name, const char* verb) {
    char text[224];
    std::snprintf(text, sizeof text, "%s %s", name ? name : "", verb ? verb : "");
    ae_np_lan_chat_push("", "", text, 1);
    char chat[448];
    // The id and name lines are left empty, which sets an announcement such as "Ann has joined."
    // apart from a player's chat.
    std::snprintf(chat, sizeof chat, "VELK5 CHAT\n\n\n%s\n", text);
    send_to_all(chat);
}

// ---- Offers ----

void ae_np_lan_store_slot_bios(int seat, int prefer, int can_open, int can_scph, unsigned crc) {
    if (!seat_index(seat)) return;
    AeLanSlotBios& b = g_lnch_lan_slot_bios[seat];
    b.known = 1;
    b.prefer_openbios = prefer ? 1 : 0;
    b.can_openbios = can_open ? 1 : 0;
    b.can_scph1001 = can_scph ? 1 : 0;
    // The checksum is kept only with an scph1001 offer; without one it is stored as 0.
    b.retail_crc = b.can_scph1001 ? crc : 0;
    // An offer that names neither BIOS is counted as openbios, so a known seat has at least one
    // choice when the start settles on a BIOS.
    if (!can_open && !can_scph) b.can_openbios = 1;
}

void ae_np_lan_clear_slot_bios(int seat) {
    if (!seat_index(seat)) return;
    g_lnch_lan_slot_bios[seat] = AeLanSlotBios{};
    g_lnch_lan_slot_memcard[seat] = AeLanSlotMemcard{};
}

namespace {
// This player's own seat: the host's seat while hosting, else the
// remembered guest seat; -1 when there is none.
int own_seat() {
    if (!g_lnch_hosting_lan) return g_lnch_lan_my_slot;
    AeLanLobbyState room;
    return ae_np_read_lan_state(&room) ? room.host_slot : -1;
}
}  // namespace

void ae_np_lan_sync_local_slot_bios(void) {
    ae_np_refresh_bios_offer(nullptr);
    const PsxLobbyBiosOffer* o = psx_lobby_bios_offer();
    const int seat = own_seat();
    // Without a seat or a present offer, the stored entry stays as it was.
    if (!seat_index(seat) || !o || !o->present) return;
    ae_np_lan_store_slot_bios(seat, o->prefers_openbios, o->can_openbios, o->has_scph1001, o->retail_crc);
}

void ae_np_lan_sync_local_slot_memcard(void) {
    const int seat = own_seat();
    if (!seat_index(seat) || !g_lnch_memcard_offer.present) return;
    g_lnch_lan_slot_memcard[seat] = {1, g_lnch_memcard_offer.has_card ? 1 : 0, g_lnch_memcard_offer.share ? 1 : 0};
}

// ---- The room pushed to the guests ----

void ae_np_lan_send_update_to_peers(const AeLanLobbyState& room) {
    // Worked on as a copy, because bringing the legacy names into line changes the room and the
    // caller's record must stay untouched.
    AeLanLobbyState copy = room;
    ae_np_lan_sync_legacy_names(copy);
    if (g_lnch_hosting_lan) ae_np_lan_sync_local_slot_bios();
    char u3[1536], u4[2048], u5[2304];
    const int n3 = ae_np_lan_format_update(3, u3, sizeof u3, copy);
    const int n4 = ae_np_lan_format_update(4, u4, sizeof u4, copy);
    const int n5 = ae_np_lan_format_update(5, u5, sizeof u5, copy);
    std::string mods;
    if (!copy.match_caps_text.empty())
        mods = "VELK6 MODS\n" + std::to_string(copy.session_id) + "\n" + copy.match_caps_text;
    // Each seat with an address gets all three update versions, as the host keeps no note of which
    // one a guest reads. A version whose formatting gave no length is left out.
    for (int i = 0; i < kLanSeats; ++i) {
        if (!s_peer_ok[i]) continue;
        if (!mods.empty()) send_to_seat(i, mods.c_str());
        if (n3 > 0) send_to_seat(i, u3);
        if (n4 > 0) send_to_seat(i, u4);
        if (n5 > 0) send_to_seat(i, u5);
    }
}

// Picks a handler by the message's first line and passes on the text behind it, in the same
// buffer. A message that matches nothing is ignored. PING and BROWSE are answered without a seat;
// the room requests further down check the sender themselves.
void ae_np_lan_host_handle(char* text, int, const sockaddr_in& from) {
    auto after = [text](const char* magic) { return text + std::strlen(magic); };
    if (ae_np_lan_is(text, "VELK1 PING")) {
        ae_np_lan_udp_sendto(from, "VELK1 PONG\n");
    } else if (ae_np_lan_is(text, "VELK1 BROWSE")) {
        AeLanLobbyState room;
        // The beacon goes straight back to the asker, and a room whose match has started gives no
        // answer.
        if (ae_np_read_lan_state(&room) && !room.started) send_beacon(room, from);
    } else if (ae_np_lan_is(text, "VELK3 JOIN\n")) {
        handle_join(after("VELK3 JOIN\n"), from);
    } else if (ae_np_lan_is(text, "VELK1 JOIN\n")) {
        LanLines in{after("VELK1 JOIN\n")};
        std::string name, password;
        in.next(&name);
        in.next(&password);
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room)) return;
        if (password != room.password) {
            ae_np_lan_udp_sendto(from, "VELK1 ERR\nbad_password\n");
            return;
        }
        ae_np_lan_join_identity_ok(in.p, from);  // no identity lines: always refused
    } else if (ae_np_lan_is(text, "VELK5 SEATMOVE\n")) {
        handle_seatmove(after("VELK5 SEATMOVE\n"), from);
    } else if (ae_np_lan_is(text, "VELK5 SWAPANS\n")) {
        handle_swapans(after("VELK5 SWAPANS\n"), from);
    } else if (ae_np_lan_is(text, "VELK5 CHATREQ\n")) {
        handle_chatreq(after("VELK5 CHATREQ\n"), from);
    } else if (ae_np_lan_is(text, "VELK5 MEMCARD\n")) {
        handle_memcard(after("VELK5 MEMCARD\n"), from);
    } else if (ae_np_lan_is(text, "VELK3 LEAVE\n")) {
        handle_leave(after("VELK3 LEAVE\n"), true, from);
    } else if (ae_np_lan_is(text, "VELK1 LEAVE\n")) {
        handle_leave(after("VELK1 LEAVE\n"), false, from);
    }
}

// Does nothing without a readable room. If the socket is closed it is opened here on the room's
// port, and a failed bind is tried again at the next call.
void ae_np_lan_host_pump(void) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int port = ae_np_lan_endpoint_port(room.host_endpoint.c_str());
    if (!ae_np_lan_udp_is_open() && !ae_np_lan_udp_ensure(true, port)) return;
    const uint32_t now = ae_np_lan_now_ms();
    if (!room.started &&
        (g_lnch_lan_beacon_announce_ms == 0 || now - g_lnch_lan_beacon_announce_ms >= kBeaconEveryMs)) {
        g_lnch_lan_beacon_announce_ms = now ? now : 1;
        // The system refuses a send to the broadcast address without this option. It is set before
        // each beacon because the socket may have been closed and opened again since the last one.
        dnet_os_setsockopt_broadcast(s_udp, 1);
        char beacon[768];
        if (ae_np_lan_format_beacon(beacon, sizeof beacon, room) > 0) {
            const sockaddr_in to = broadcast_to(port);
            dnet_os_sendto(s_udp, beacon, static_cast<int>(std::strlen(beacon)), &to);
        }
    }
    // The extra byte is for the closing zero: ae_np_lan_udp_recv gets the full size and reads one
    // byte less, so kLanRecvBytes of data fit.
    static char buf[kLanRecvBytes + 1];
    sockaddr_in from{};
    int n = 0;
    while (g_lnch_hosting_lan && (n = ae_np_lan_udp_recv(buf, sizeof buf, &from)) >= 0) {
        ae_np_lan_trace_receive(buf, from);
        ae_np_lan_host_handle(buf, n, from);
    }
    // The clock is read again on purpose. `now` from above may be older than a stamp set while
    // draining, and the unsigned difference would wrap into a huge silence and free a guest that
    // was heard a moment ago.
    if (g_lnch_hosting_lan) free_silent_seats(ae_np_lan_now_ms());
}

// Says whether a START could reach the seat. A seat that is not remote counts as heard, since its
// guest works through the room file. A remote one needs both an address and a stamp, which it
// lacks after a rematch until its next JOIN.
int32_t ae_np_lan_seat_heard(int32_t seat) {
    if (!seat_index(seat)) return 0;
    return !s_remote[seat] || (s_peer_ok[seat] && s_heard_ms[seat] != 0) ? 1 : 0;
}

// ---- The host's paths of the launcher's room actions ----

int32_t lan_host_create(const char* name, const char* bind, const char* password,
                        const DorvikLauncherCSettings* settings) {
    // Returns 0 on success, -1 when the mod plan has an error, and -4 when the match key, the port
    // or the room record could not be had.
    if (!g_lnch_mod_plan_error.empty()) return -1;
    psx_lobby_leave();
    // Must come before the port test: a socket left from an earlier room would make its own port
    // look taken, and ae_np_lan_udp_ensure would keep it instead of binding the new port.
    ae_np_lan_udp_close();
    g_lnch_remote_lan = 0;
    ae_np_lan_reset_remote();
    g_lnch_lan_my_slot = 0;
    AeLanLobbyState room;
    room.room_name = name && *name ? name : "LAN Lobby";
    room.game_name = ae_np_lan_game_name();
    room.host_endpoint = bind && *bind ? bind : "0.0.0.0:7777";
    const char* display = psx_lobby_display_name();
    room.host_name = display && *display ? display : "Host";
    room.password = password ? password : "";
    room.seat_names[0] = room.host_name;
    room.seat_ids[0] = ae_np_lan_local_player_id();
    room.match_key = ae_np_lan_new_match_key();
    const int port = ae_np_lan_endpoint_port(room.host_endpoint.c_str());
    if (room.match_key.empty() || !plat_udp_port_bindable(static_cast<uint16_t>(port))) {
        ae_np_lan_udp_close();
        return -4;
    }
    if (!ae_np_lan_udp_ensure(true, port) || !ae_np_write_lan_state(room)) {
        ae_np_lan_udp_close();
        return -4;
    }
    // Set once the socket is bound and the room is written, so a failure above does not announce a
    // room that is not there.
    g_lnch_hosting_lan = 1;
    g_lnch_joined_lan = 0;
    g_lnch_lan_endpoint = room.host_endpoint;
    g_lnch_lan_beacon_announce_ms = 0;
    // Marks from an earlier room would make the start wait for remote guests this room never had.
    for (uint8_t& r : s_remote) r = 0;
    listen_afresh();
    for (int i = 0; i < kLanSeats; ++i) ae_np_lan_clear_slot_bios(i);
    ae_np_set_session_bios_token("", 0);
    // Needs the hosting flag and the written room, because own_seat finds the host's seat through
    // them. It also has to follow the loop above, which would wipe the entry.
    ae_np_lan_sync_local_slot_bios();
    if (!s_atexit_registered) {
        s_atexit_registered = true;
        std::atexit(ae_np_lan_atexit_cleanup);
    }
    ae_np_push_match_caps(settings);
    return 0;
}

int32_t lan_host_start(const DorvikLauncherCSettings* settings) {
    ae_np_push_match_caps(settings);
    if (!g_lnch_mod_plan_error.empty()) return -1;
    AeLanLobbyState room;
    // A start needs at least two taken seats, the host's included.
    if (!ae_np_read_lan_state(&room) || ae_np_lan_taken_seats(room) < 2) return -1;
    // A seated guest not heard since the room's socket opened (back from a
    // match, not yet rejoined) would never get the START.
    for (int i = 0; i < room.max_players && i < kLanSeats; ++i) {
        if (i == room.host_slot || room.seat_names[i].empty() || ae_np_lan_seat_heard(i)) continue;
        std::fprintf(stderr, "quelvaron: LAN start waits for \"%s\" (seat %d) to reconnect\n",
                     room.seat_names[i].c_str(), i);
        return -1;
    }
    ae_np_refresh_bios_offer(settings && settings->BiosPath[0] ? settings->BiosPath : nullptr);
    AeLanLobbyState now;
    const bool reread = ae_np_read_lan_state(&now);
    NetplayBiosEntry entries[kLanSeats];
    int count = 0;
    if (reread) {
        const PsxLobbyBiosOffer* o = psx_lobby_bios_offer();
        // The host's offer was refreshed just above, so its entry is stored anew before the offers
        // are collected.
        if (o && o->present && seat_index(now.host_slot))
            ae_np_lan_store_slot_bios(now.host_slot, o->prefers_openbios, o->can_openbios, o->has_scph1001,
                                      o->retail_crc);
        for (int i = 0; i < now.max_players && i < kLanSeats; ++i) {
            if (now.seat_names[i].empty()) continue;
            const AeLanSlotBios& b = g_lnch_lan_slot_bios[i];
            // The list is packed: with seats 0 and 2 taken, seat 2 becomes entry 1. An index into
            // `entries` is therefore not a seat number, and the last field marks the host's entry.
            entries[count++] = {b.known, b.can_openbios, b.can_scph1001, b.prefer_openbios, b.retail_crc,
                                i == now.host_slot ? 1 : 0};
        }
    }
    NetplayBiosResult settled{};
    netplay_bios_settle(&settled, entries, count);
    // No BIOS suits all players. The reason is kept for the launcher, and since `started` has not
    // been set or written yet, the room stays open.
    if (reread && settled.kind == NETPLAY_BIOS_REFUSED) {
        char why[192];
        netplay_bios_describe_refusal(&settled, entries, count, why, sizeof why);
        std::printf("quelvaron: LAN start refused: %s\n", why);
        psx_lobby_set_last_error(why);
        ae_np_set_session_bios_token("", 0);
        return -1;
    }
    // If the second read of the room failed, no offers were collected, so the start falls back to
    // openbios with checksum 0.
    const char* token = reread ? netplay_bios_token(settled.kind) : "openbios";
    ae_np_set_session_bios_token(token && *token ? token : "openbios", reread ? settled.crc : 0);
    ae_np_log_settled_bios("LAN");
    ae_np_lan_sync_local_slot_memcard();
    // Seat 1 is the second player, whose card is used as slot 2. It takes part only if the host's
    // option is on, the seat is taken, and its guest has reported a card and agreed to share it.
    const AeLanSlotMemcard& card = g_lnch_lan_slot_memcard[1];
    g_lnch_lan_guest_memcard_active = g_lnch_guest_memcard && room.max_players >= 2 &&
                                              (!room.seat_names[1].empty() || !room.seat_ids[1].empty()) &&
                                              card.known && card.has_card && card.share
                                          ? 1
                                          : 0;
    if (g_netplay_content_negotiation) {
        // The caps are built again here because the session BIOS and the guest card have only just
        // been settled. The new text must be in the room before it is written and sent below.
        PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
        if (!g_lnch_mod_plan_error.empty()) return -1;
        std::snprintf(caps.session_bios, sizeof caps.session_bios, "%s", g_lnch_session_bios);
        caps.session_bios_crc = g_lnch_session_bios_crc;
        caps.guest_memcard_active = g_lnch_lan_guest_memcard_active;
        static char text[kCapsTextBytes];
        if (!psx_lobby_encode_match_caps(text, sizeof text, &caps)) return -1;
        room.match_caps_text = text;
        psx_lobby_set_local_match_caps(&caps);
    }
    // The flag, the new session id and the start text go into one write, so a reader of the room
    // record finds them together. Remote guests are told afterwards, first by the update and then
    // by START.
    room.started = 1;
    room.session_id = fresh_session_id(room.session_id);
    g_lnch_lan_session_id = room.session_id;
    room.start_text = ae_np_lan_start_fields(room);
    if (!ae_np_write_lan_state(room)) return -1;
    ae_np_lan_send_update_to_peers(room);
    std::printf("quelvaron: LAN guest memcard (P2 card as slot 2) = %s\n",
                g_lnch_lan_guest_memcard_active ? "on" : "off");
    std::fflush(stdout);
    const std::string start = ae_np_lan_format_start(room, g_netplay_content_negotiation != 0);
    send_to_all(start.c_str());
    return 0;
}

void lan_host_leave(void) {
    // Tells the remote guests; for a guest on this computer the sign is the missing room file. The
    // error code keeps a failed removal from throwing.
    send_to_all("VELK1 KICK\n");
    std::error_code ec;
    std::filesystem::remove(ae_np_lan_file(), ec);
    g_lnch_hosting_lan = 0;
}

int32_t lan_host_kick(int32_t seat) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room) || seat < 0 || seat >= room.max_players || seat == room.host_slot) return -1;
    if (room.seat_names[seat].empty()) return -1;
    const std::string name = room.seat_names[seat];
    clear_seat(room, seat);
    room.started = 0;
    if (!ae_np_write_lan_state(room)) return -1;
    // KICK goes out while the address is still marked valid, since send_to_seat needs that. The
    // mark is then cleared, so the kicked guest gets neither the update nor the announcement.
    if (seat_index(seat) && s_peer_ok[seat]) {
        send_to_seat(seat, "VELK1 KICK\n");
        s_peer_ok[seat] = 0;
    }
    ae_np_lan_send_update_to_peers(room);
    ae_np_lan_chat_announce(name.c_str(), "was kicked.");
    return 0;
}

int32_t lan_host_move(int32_t from, int32_t to) {
    // The host exchanges any two seats without asking the guests. If one of them is empty, this is
    // a plain move.
    if (from < 0 || to < 0 || from == to) return -1;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room) || from >= room.max_players || to >= room.max_players) return -1;
    std::swap(room.seat_names[from], room.seat_names[to]);
    std::swap(room.seat_ids[from], room.seat_ids[to]);
    if (room.host_slot == from) {
        room.host_slot = to;
    } else if (room.host_slot == to) {
        room.host_slot = from;
    }
    if (seat_index(from) && seat_index(to)) {
        std::swap(s_peers[from], s_peers[to]);
        std::swap(s_peer_ok[from], s_peer_ok[to]);
        std::swap(s_remote[from], s_remote[to]);
        std::swap(s_heard_ms[from], s_heard_ms[to]);
    }
    room.started = 0;
    if (!ae_np_write_lan_state(room)) return -1;
    ae_np_lan_send_update_to_peers(room);
    return 0;
}

int32_t lan_host_seat_move_self(int32_t to) {
    AeLanLobbyState room;
    // Works for an empty seat alone; for a taken one the launcher has to ask its guest through
    // lan_host_swap_request.
    if (!ae_np_read_lan_state(&room) || to < 0 || to >= room.max_players || to == room.host_slot ||
        !room.seat_names[to].empty())
        return -1;
    return ae_np_lan_swap_seats(room.host_slot, to) ? 0 : -1;
}

int32_t lan_host_swap_request(int32_t target) {
    AeLanLobbyState room;
    // The target needs a recorded address, because the question travels by datagram. A result of 1
    // means an earlier question is still open, and a second one is refused until
    // ae_np_lan_host_seat_answer replaces that value.
    if (!ae_np_read_lan_state(&room) || target < 0 || target >= room.max_players || target == room.host_slot ||
        room.seat_names[target].empty() || !seat_index(target) || !s_peer_ok[target] || g_lnch_lan_swap.result == 1)
        return -1;
    char ask[224];
    std::snprintf(ask, sizeof ask, "VELK5 SWAPASK\n%s\n%s\n%d\n", ae_np_lan_local_player_id(),
                  room.seat_names[room.host_slot].c_str(), room.host_slot);
    send_to_seat(target, ask);
    g_lnch_lan_swap.result = 1;
    return 0;
}

int32_t lan_host_swap_respond(int32_t accept) {
    if (!g_lnch_lan_swap.pending) return -1;
    // Cleared before the answer is carried out, so one request cannot be answered twice.
    g_lnch_lan_swap.pending = 0;
    const std::string requester = g_lnch_lan_swap.requester_id;
    // The host answers under its own id, on the same path that a guest's SWAPANS takes.
    ae_np_lan_host_seat_answer(ae_np_lan_local_player_id(), requester.c_str(), accept);
    return 0;
}

int32_t lan_host_chat_send(const char* text) {
    const std::string clean = ae_np_lan_chat_sanitise(text);
    if (clean.empty()) return -1;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return -1;
    const std::string& seat_name = room.seat_names[room.host_slot];
    // The name shown in the room comes first; the display name serves when the seat has none.
    const std::string name = !seat_name.empty() ? seat_name : psx_lobby_display_name();
    const char* id = ae_np_lan_local_player_id();
    ae_np_lan_chat_push(id, name.c_str(), clean.c_str(), 0);
    char chat[448];
    std::snprintf(chat, sizeof chat, "VELK5 CHAT\n%s\n%s\n%s\n", id, name.c_str(), clean.c_str());
    send_to_all(chat);
    return 0;
}

void lan_host_push_room(void) {
    AeLanLobbyState room;
    if (ae_np_read_lan_state(&room)) ae_np_lan_send_update_to_peers(room);
}

void lan_host_memcard_offer_changed(void) {
    ae_np_lan_sync_local_slot_memcard();
    lan_host_push_room();
}

void lan_host_publish_caps(const DorvikLauncherCSettings* settings) {
    PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    // A mod plan error, an unreadable room or a failed encoding ends the publish early, and the
    // caps already in the room stay in force.
    if (!g_lnch_mod_plan_error.empty()) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    static char text[kCapsTextBytes];
    if (!psx_lobby_encode_match_caps(text, sizeof text, &caps)) return;
    room.match_caps_text = text;
    psx_lobby_set_local_match_caps(&caps);
    if (ae_np_write_lan_state(room)) ae_np_lan_send_update_to_peers(room);
}

void lan_host_rematch(void) {
    AeLanLobbyState room;
    if (ae_np_read_lan_state(&room)) {
        // Cleared first, because beacons and the check for silent guests both rest while the room
        // is marked as started.
        room.started = 0;
        ae_np_write_lan_state(room);
    }
    if (g_lnch_lan_endpoint.empty()) return;
    // Closing drops all peer addresses, so a guest can return from a new port after the match;
    // handle_join would ignore it while the old address was still on record.
    ae_np_lan_udp_close();
    ae_np_lan_udp_ensure(true, ae_np_lan_endpoint_port(g_lnch_lan_endpoint.c_str()));
    // Gives remote guests the full liveness limit from now on to send a JOIN before their seats
    // are freed.
    listen_afresh();
    g_lnch_lan_beacon_announce_ms = 0;
    if (ae_np_read_lan_state(&room)) ae_np_lan_send_update_to_peers(room);
}

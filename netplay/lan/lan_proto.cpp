/*
 * Turns the LAN room into newline-separated text messages and reads them back: beacons, joins,
 * starts and updates in several generations. The parsers expect the text after its first line and
 * walk it with LanLines, where a line's position alone gives its meaning, so writer and reader
 * must keep the same order. Offers and match settings come from the shared launcher state, not
 * from the room passed in, and must be current before formatting. A joining guest's build and game
 * are compared with the local ones, and a refusal is answered over the shared socket. Endpoint
 * helpers split and resolve host and port.
 */
#include "netplay/lan/lan_proto.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_defaults.h"
#include "net/dnet_os.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/lan/lan_socket.h"
#include "netplay/lan/lan_state.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_room.h"

namespace {

constexpr size_t kIdentityChars = 64;  // 63 characters and the end

// Appends a formatted part when it fits whole; false (nothing appended)
// when it would not.
bool append_whole(char* buf, size_t capacity, int* length, const char* fmt, ...) {
    // A length outside the buffer is refused before it can be used as an offset.
    if (*length < 0 || static_cast<size_t>(*length) >= capacity) return false;
    va_list ap;
    va_start(ap, fmt);
    const size_t room = capacity - static_cast<size_t>(*length);
    const int n = std::vsnprintf(buf + *length, room, fmt, ap);
    va_end(ap);
    // The space left includes the terminating zero, so a part as long as that space does not fit:
    // with 8 bytes left, 7 characters go in and 8 do not.
    if (n < 0 || static_cast<size_t>(n) >= room) {
        // vsnprintf has already written a cut piece here; ending the string at the old length
        // takes it back.
        buf[*length] = 0;
        return false;
    }
    *length += n;
    return true;
}

// Appends what fits of a formatted part (a longer text is cut at the
// buffer's end).
void append_cut(char* buf, size_t capacity, int* length, const char* fmt, ...) {
    // Needs room for one character besides the terminating zero. The length must not be negative,
    // as it is cast without a check.
    if (static_cast<size_t>(*length) + 1 >= capacity) return;
    va_list ap;
    va_start(ap, fmt);
    const size_t room = capacity - static_cast<size_t>(*length);
    const int n = std::vsnprintf(buf + *length, room, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have had, so it is limited to what was
    // stored: with 10 bytes left, a text of 25 moves the length by 9.
    if (n > 0) *length += std::min(n, static_cast<int>(room) - 1);
}

// Session 0 is written and read as 1, so both ends hold the same number for a room without one.
uint32_t session_or_one(uint32_t id) {
    return id ? id : 1;
}

// Never fails: text without leading digits gives 0 and "12x" gives 12. Callers clamp the result or
// compare it with 0.
int32_t to_int(const std::string& s) {
    return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10));
}

// Copies nothing. The result points into the given text and is not terminated at the returned
// length, so it must be compared by length. Null is treated as empty.
const char* trimmed(const char* text, size_t* length) {
    if (!text) text = "";
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = std::strlen(text);
    while (n > 0 && std::strchr(" \t\n\r", text[n - 1])) --n;
    *length = n;
    return text;
}

// Line `skip` (0 first) of `rest`, up to a line end, `capacity` - 1 bytes.
void copy_line(const char* rest, int skip, char* out, size_t capacity, bool keep_high) {
    if (!out || capacity == 0) return;
    // Emptied first, so a line that does not exist reads as an empty string.
    out[0] = 0;
    if (!rest) return;
    const char* p = rest;
    for (int i = 0; i < skip; ++i) {
        p = std::strchr(p, '\n');
        if (!p) return;
        ++p;
    }
    size_t n = 0;
    for (; *p && *p != '\n' && *p != '\r' && n + 1 < capacity; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool keep = (c >= 32 && c <= 126) || (keep_high && c >= 128);
        // A byte that is not kept becomes a question mark instead of vanishing, so the length
        // stays and two different names do not become equal by dropping bytes.
        out[n++] = keep ? *p : '?';
    }
    out[n] = 0;
}

// Reports a refusal three ways: a log line with both values, an ERR message with the code to the
// guest, and a readable error for the local player.
void refuse_join(const sockaddr_in& from, const char* code, const char* what, const char* theirs,
                 const char* mine, const char* error) {
    std::fprintf(stderr, "netplay: LAN join refused: guest %s \"%s\", this %s \"%s\"\n", what,
                 theirs[0] ? theirs : "(none)", what, mine);
    // The longest code in use, version_mismatch, makes 27 characters with the first line and both
    // line ends, well within the buffer.
    char text[48];
    std::snprintf(text, sizeof text, "VELK1 ERR\n%s\n", code);
    ae_np_lan_udp_sendto(from, text);
    psx_lobby_set_last_error(error);
}

}  // namespace

// For "a\nb" this yields "a" as a complete line, then "b" as an unterminated one, then false. A
// text that ends with a newline has no extra empty line after it. out may be null to skip a line;
// on false neither output is written.
bool LanLines::next(std::string* out, bool* ended_by_newline) {
    if (!p || !*p) return false;
    const char* nl = std::strchr(p, '\n');
    if (ended_by_newline) *ended_by_newline = nl != nullptr;
    if (!nl) {
        if (out) out->assign(p);
        p += std::strlen(p);
        return true;
    }
    if (out) out->assign(p, static_cast<size_t>(nl - p));
    p = nl + 1;
    return true;
}

// Refuses a last line that a cut message left without its end. The cursor has moved past it and
// out holds its text even so.
bool LanLines::need(std::string* out) {
    bool nl = false;
    return next(out, &nl) && nl;
}

// Compares the beginning only, so what follows the magic is not looked at.
bool ae_np_lan_is(const char* text, const char* magic) {
    return text && std::strncmp(text, magic, std::strlen(magic)) == 0;
}

int ae_np_lan_format_beacon(char* out, size_t capacity, const AeLanLobbyState& r) {
    if (!out || capacity == 0) return 0;
    // The password itself is never sent, only whether there is one. Empty names get a placeholder
    // so that the line is not blank, and the delay and prediction ranges are those
    // ae_np_lan_parse_beacon applies.
    const int n = std::snprintf(out, capacity, "VELK1 BEACON\n%s\n%s\n%s\n%d\n%d\n%d\n%u\n%d\n%d\n%d\n",
                                r.room_name.empty() ? "LAN Lobby" : r.room_name.c_str(),
                                r.game_name.empty() ? "PSX" : r.game_name.c_str(), r.host_endpoint.c_str(),
                                ae_np_lan_taken_seats(r), std::max(r.max_players, 2), r.password.empty() ? 0 : 1,
                                session_or_one(r.session_id), std::clamp(g_lnch_lobby_input_delay, 2, 20),
                                std::clamp(g_lnch_lobby_input_prediction, 2, 16), g_lnch_rollback ? 1 : 0);
    if (n < 0) return 0;
    // snprintf reports the untruncated length; the caller needs the number of bytes really in the
    // buffer.
    return std::min(n, static_cast<int>(capacity) - 1);
}

// Appends eight lines: preferred BIOS, two BIOS abilities, card present, card shared, CRC, version
// and game. The chain stops at the first part that does not fit, so a later line never slides into
// an earlier one's place.
void ae_np_append_lan_bios_join(char* buf, size_t capacity, int* length) {
    if (!buf || !length || *length < 0) return;
    // The offer is refreshed before it is read. Without one, the guest is described as preferring
    // and having only OpenBIOS.
    ae_np_refresh_bios_offer(nullptr);
    const PsxLobbyBiosOffer* o = psx_lobby_bios_offer();
    const bool have = o && o->present;
    const char* prefer = have && !o->prefers_openbios ? "scph1001" : "openbios";
    const int can_open = have ? (o->can_openbios ? 1 : 0) : 1;
    const int can_retail = have ? (o->has_scph1001 ? 1 : 0) : 0;
    char crc[16] = "";
    if (have && o->has_scph1001 && o->retail_crc != 0) netplay_bios_format_crc(o->retail_crc, crc, sizeof crc);
    const PsxLobbyMemcardOffer& mc = g_lnch_memcard_offer;
    (append_whole(buf, capacity, length, "%s\n", prefer) &&
     append_whole(buf, capacity, length, "%d\n%d\n", can_open, can_retail) &&
     append_whole(buf, capacity, length, "%d\n%d\n", mc.has_card ? 1 : 0, mc.share ? 1 : 0) &&
     append_whole(buf, capacity, length, "%s\n", crc) &&
     append_whole(buf, capacity, length, "%s\n", psx_lobby_game_version()) &&
     append_whole(buf, capacity, length, "%s\n", ae_np_lan_game_name().c_str()));
}

int ae_np_lan_format_join(char* out, size_t capacity, const char* id, const char* name, const char* password) {
    int length = 0;
    // These first lines may be cut at the buffer's end, unlike the appended tail, whose parts go
    // in whole or not at all.
    append_cut(out, capacity, &length, "VELK3 JOIN\n%s\n%s\n%s\n", id ? id : "", name && *name ? name : "Player",
               password ? password : "");
    ae_np_append_lan_bios_join(out, capacity, &length);
    return length;
}

// Generation 3 sends an id and a name per seat, 4 adds four BIOS lines, and 5 adds three memory
// card lines plus the guest card setting after the header. The buffer needs at least one byte,
// since it is emptied without a check.
int ae_np_lan_format_update(int generation, char* out, size_t capacity, const AeLanLobbyState& r) {
    const int limit = generation == 3 ? 1407 : generation == 4 ? 1887 : 2127;
    int length = 0;
    out[0] = 0;
    append_cut(out, capacity, &length, "VELK%d UPDATE\n%d\n%d\n%d\n%u\n", generation, r.max_players, r.host_slot,
               r.started ? 1 : 0, session_or_one(r.session_id));
    if (generation == 5) append_cut(out, capacity, &length, "%d\n", g_lnch_guest_memcard ? 1 : 0);
    for (int32_t i = 0; i < r.max_players && i < kLanSeats; ++i) {
        // The limit is tested only before a seat is begun: in generation 3 a length of 1407 still
        // lets the next seat follow, 1408 ends the list.
        if (length < 1 || length > limit) break;
        append_cut(out, capacity, &length, "%s\n%s\n", r.seat_ids[i].c_str(), r.seat_names[i].c_str());
        if (generation == 3) continue;
        const AeLanSlotBios& b = g_lnch_lan_slot_bios[i];
        append_cut(out, capacity, &length, "%d\n%d\n%d\n%d\n", b.known ? 1 : 0, b.prefer_openbios ? 1 : 0,
                   b.can_openbios ? 1 : 0, b.can_scph1001 ? 1 : 0);
        if (generation == 4) continue;
        const AeLanSlotMemcard& m = g_lnch_lan_slot_memcard[i];
        append_cut(out, capacity, &length, "%d\n%d\n%d\n", m.known ? 1 : 0, m.has_card ? 1 : 0, m.share ? 1 : 0);
    }
    return length;
}

// Gives six lines, the CRC last and without a newline after it. ae_np_lan_format_start relies on
// that: it cuts at the last newline to drop the CRC.
std::string ae_np_lan_start_fields(const AeLanLobbyState&) {
    char crc[16] = "";
    netplay_bios_format_crc(g_lnch_session_bios_crc, crc, sizeof crc);
    char text[96];
    std::snprintf(text, sizeof text, "%d\n%d\n%d\n%s\n%d\n%s", std::clamp(g_lnch_lobby_input_delay, 2, 20),
                  std::clamp(g_lnch_lobby_input_prediction, 2, 16), g_lnch_rollback ? 1 : 0,
                  g_lnch_session_bios[0] ? g_lnch_session_bios : "openbios", g_lnch_lan_guest_memcard_active ? 1 : 0,
                  crc);
    return text;
}

std::string ae_np_lan_format_start(const AeLanLobbyState& r, bool negotiation) {
    std::string fields = ae_np_lan_start_fields(r);
    std::string t = negotiation ? "VELK6 START\n" : "VELK1 START\n";
    t += std::to_string(session_or_one(r.session_id));
    t += '\n';
    if (negotiation) {
        // Lines 2 to 6, then the capabilities to the end (they carry the
        // BIOS and its CRC), then the key.
        fields.resize(fields.rfind('\n') + 1);
        t += fields;
        t += r.match_caps_text;
    } else {
        t += fields;
    }
    // The key goes on its own line after the CRC or the capabilities. The plain form ends with a
    // newline with or without a key; the negotiated form adds none at its end.
    if (!r.match_key.empty()) {
        t += '\n';
        t += r.match_key;
    }
    if (!negotiation) t += '\n';
    return t;
}

namespace {

// The four header lines of an UPDATE (seats, host seat, started, session)
// into `out`, whose seats are then emptied; false (nothing changed) when a
// line is missing.
bool read_update_header(LanLines& in, AeLanLobbyState* out) {
    std::string h[4];
    // All four lines are read before the room is touched, which keeps a short message from
    // changing it.
    for (std::string& line : h)
        if (!in.need(&line)) return false;
    // The clamp also protects the seat loops of the callers, which run up to max_players over
    // arrays of kLanSeats.
    out->max_players = std::clamp(to_int(h[0]), 2, kLanSeats);
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, fails the
    // test, and the host seat falls back to 0.
    const auto slot = static_cast<uint32_t>(to_int(h[1]));
    out->host_slot = slot < static_cast<uint32_t>(out->max_players) ? static_cast<int32_t>(slot) : 0;
    out->started = to_int(h[2]) != 0 ? 1 : 0;
    out->session_id = session_or_one(static_cast<uint32_t>(std::strtoul(h[3].c_str(), nullptr, 10)));
    // Clears the full arrays, not just the seats in use, so a room that shrank keeps no old names.
    for (int32_t i = 0; i < kLanSeats; ++i) {
        out->seat_names[i].clear();
        out->seat_ids[i].clear();
    }
    return true;
}

}  // namespace

int ae_np_lan_parse_velk3_update(char* text, AeLanLobbyState* out) {
    LanLines in{text};
    if (!read_update_header(in, out)) return -1;
    for (int32_t i = 0; i < out->max_players; ++i) {
        // An id must be a complete line, while the name after it may be missing or unterminated
        // and then stays empty or as received. On -1 the header is already stored and the seats
        // are partly filled.
        if (!in.need(&out->seat_ids[i])) return -1;
        in.next(&out->seat_names[i]);
    }
    ae_np_lan_sync_legacy_names(*out);
    return 0;
}

int ae_np_lan_parse_velk2_update(char* text, AeLanLobbyState* out) {
    LanLines in{text};
    if (!read_update_header(in, out)) return -1;
    // This form carries names only, so the ids stay empty; a list that ends early leaves the
    // remaining seats empty instead of failing.
    for (int32_t i = 0; i < out->max_players; ++i) in.next(&out->seat_names[i]);
    ae_np_lan_sync_legacy_names(*out);
    return 0;
}

bool ae_np_lan_parse_beacon(const char* text, const sockaddr_in& from, HostLanRoom* out) {
    LanLines in{text};
    std::string l[10];
    // The first six lines must be complete. The four after them are optional, so a shorter beacon
    // is still accepted.
    for (int i = 0; i < 6; ++i)
        if (!in.need(&l[i])) return false;
    bool present[10] = {true, true, true, true, true, true, false, false, false, false};
    for (int i = 6; i < 10; ++i) {
        bool nl = false;
        present[i] = in.next(&l[i], &nl);
        // An unterminated line ends the reading but was already marked present, so its value is
        // used.
        if (!present[i] || !nl) break;
    }
    HostLanRoom r;
    char ip[INET_ADDRSTRLEN] = "";
    if (inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip)) {
        // The address comes from the datagram's sender and only the port from the beacon, so the
        // endpoint names where the room was really heard.
        r.endpoint = std::string(ip) + ":" + std::to_string(ae_np_lan_endpoint_port(l[2].c_str()));
    } else {
        r.endpoint = l[2];
    }
    r.name = l[0].substr(0, 63);
    r.game_name = l[1].substr(0, 63);
    r.status[kLanRoomTaken] = to_int(l[3]);
    r.status[kLanRoomSeats] = std::clamp(to_int(l[4]), 2, kLanSeats);
    r.status[kLanRoomLocked] = to_int(l[5]) != 0 ? 1 : 0;
    const auto session = present[6] ? static_cast<uint32_t>(std::strtoul(l[6].c_str(), nullptr, 10)) : 0u;
    r.settings[kLanRoomSession] = static_cast<int32_t>(session_or_one(session));
    // A missing line gives the default 6, while a present one is clamped: 40 becomes 20, and text
    // without digits becomes 2. Prediction works alike with 10 as its default; rollback is on when
    // its line is missing.
    r.settings[kLanRoomDelay] = present[7] ? std::clamp(to_int(l[7]), 2, 20) : 6;
    r.settings[kLanRoomPrediction] = present[8] ? std::clamp(to_int(l[8]), 2, 16) : 10;
    r.settings[kLanRoomRollback] = present[9] ? (to_int(l[9]) != 0 ? 1 : 0) : 1;
    *out = std::move(r);
    return true;
}

void netplay_lan_join_version(const char* rest, char* out, size_t capacity) {
    // Counted from the line after the password, where the tail written by
    // ae_np_append_lan_bios_join begins.
    copy_line(rest, 6, out, capacity, false);
}

void netplay_lan_join_game(const char* rest, char* out, size_t capacity) {
    // High bytes are kept here, so a game name outside ASCII still compares equal.
    copy_line(rest, 7, out, capacity, true);
}

int netplay_lan_version_ok(const char* mine, const char* theirs) {
    size_t a = 0, b = 0;
    const char* x = trimmed(mine, &a);
    const char* y = trimmed(theirs, &b);
    // A missing version stands for "dev", so null matches " dev " but not a numbered release.
    if (a == 0) x = "dev", a = 3;
    if (b == 0) y = "dev", b = 3;
    return a == b && std::memcmp(x, y, a) == 0 ? 1 : 0;
}

int netplay_lan_game_ok(const char* mine, const char* theirs) {
    size_t a = 0, b = 0;
    const char* x = trimmed(mine, &a);
    const char* y = trimmed(theirs, &b);
    return a > 0 && a == b && std::memcmp(x, y, a) == 0 ? 1 : 0;
}

// The build is checked first and a failure returns at once, so a guest that differs in both gets
// one answer, version_mismatch.
bool ae_np_lan_join_identity_ok(const char* rest, const sockaddr_in& from) {
    char theirs[kIdentityChars];
    netplay_lan_join_version(rest, theirs, sizeof theirs);
    const char* version = psx_lobby_game_version();
    if (!netplay_lan_version_ok(version, theirs)) {
        refuse_join(from, "version_mismatch", "build", theirs, version ? version : "",
                    "A player with another build of the game tried to join. Both players need the same release.");
        return false;
    }
    netplay_lan_join_game(rest, theirs, sizeof theirs);
    const std::string game = ae_np_lan_game_name();
    if (!netplay_lan_game_ok(game.c_str(), theirs)) {
        refuse_join(from, "game_mismatch", "game", theirs, game.c_str(),
                    "A player with a different game, or an older build, tried to join. Both players need the same "
                    "game and release.");
        return false;
    }
    return true;
}

// Splits at the last colon. out must hold 64 bytes, which the limit of 63 characters plus the end
// relies on, and it is left empty on failure.
bool ae_np_lan_endpoint_host(const char* endpoint, char* out) {
    if (out) out[0] = 0;
    const char* colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    if (!colon || !out) return false;
    const size_t n = static_cast<size_t>(colon - endpoint);
    if (n < 1 || n > 63) return false;
    std::memcpy(out, endpoint, n);
    out[n] = 0;
    return true;
}

int ae_np_lan_endpoint_port(const char* endpoint) {
    const char* colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    if (!colon) return kLanDefaultPort;
    const long port = std::strtol(colon + 1, nullptr, 10);
    // A port outside 1 to 65535 falls back to the default, so 70000 does not wrap round to another
    // port.
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : kLanDefaultPort;
}

bool ae_np_lan_endpoint_addr(const char* endpoint, sockaddr_in* out) {
    char host[64];
    if (!ae_np_lan_endpoint_host(endpoint, host)) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(ae_np_lan_endpoint_port(endpoint)));
    // Accepts numeric IPv4 only; a host name fails here, and out is then left unwritten.
    if (inet_pton(AF_INET, host, &a.sin_addr) != 1) return false;
    *out = a;
    return true;
}

// The strict counterpart of ae_np_lan_endpoint_addr: a missing or malformed port is an error and
// not replaced by the default, and the host part goes to a resolver. Port 0 is let through.
int netplay_hostport_addr(const char* text, sockaddr_in* out) {
    const char* colon = text ? std::strrchr(text, ':') : nullptr;
    if (!colon || !out) return -1;
    const size_t host_len = static_cast<size_t>(colon - text);
    const char* digits = colon + 1;
    if (host_len > 127 || !*digits) return -1;
    long port = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        port = port * 10 + (*p - '0');
        // Tested after each digit, so the number never exceeds 655359 and a long run of digits
        // cannot overflow.
        if (port > 65535) return -1;
    }
    const std::string host(text, host_len);
    return dnet_os_resolve_sockaddr(host.c_str(), static_cast<uint16_t>(port), out) == 0 ? 0 : -1;
}

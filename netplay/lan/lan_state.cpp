/*
 * Keeps a LAN room as a text file with one field per line, or as an in-memory copy when the joined
 * room is on another machine. The process-wide remote flag picks between the two for reads and
 * writes, and a scoped guard clears it where the file itself is wanted. Loaded rooms and rooms
 * about to be stored pass through one normalising step, which bounds the seat numbers and
 * reconciles the host and guest names with the seats. File fields are known only by position, so
 * the reader and the writer must change together. The player id, match key and game name that go
 * with a room are also made here.
 */
#include "netplay/lan/lan_state.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "host/host_defaults.h"
#include "host/host_paths.h"
#include "netplay/lan/lan_lines.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/session/netplay_neighbours.h"
#include "platform/plat_crypto.h"
#include "platform/plat_file.h"

extern std::string g_lnch_netplay_game_name;

extern "C" {
// While set, the exit cleanup deletes the room file and the lobby entry reports a latency of 0.
int32_t g_lnch_hosting_lan = 0;
int32_t g_lnch_joined_lan = 0;
}

int32_t g_lnch_remote_lan = 0;
int32_t g_lnch_lan_my_slot = -1;
AeLanSlotBios g_lnch_lan_slot_bios[kLanSeats];
AeLanSlotMemcard g_lnch_lan_slot_memcard[kLanSeats];
int32_t g_lnch_lan_guest_memcard_allow = 1;
int32_t g_lnch_lan_guest_memcard_active = 0;
uint32_t g_lnch_lan_session_id = 1;
uint32_t g_lnch_lan_start_plan_session = 0;
int32_t g_lnch_lan_latency_ms = -1;
uint32_t g_lnch_lan_join_pulse_ms = 0;
uint32_t g_lnch_lan_beacon_announce_ms = 0;
AeLanChatLine g_lnch_lan_chat[kLanChatLines];
int32_t g_lnch_lan_chat_head = 0;
int32_t g_lnch_lan_chat_count = 0;
int32_t g_lnch_lan_chat_seq = 0;
int32_t g_lnch_lan_chat_seq_base = 0;
AeLanSwap g_lnch_lan_swap;

namespace {

constexpr uint64_t kRoomFileMaxBytes = 64 * 1024;
constexpr size_t kGameNameMax = 63;

// Clears the remote flag for the life of the object.
struct FileView {
    // Initialised before the constructor body runs, so it holds the flag's value from before the
    // clearing. The flag is process-wide: a room write made while a view lives would go to the
    // file too.
    int32_t saved = g_lnch_remote_lan;
    FileView() { g_lnch_remote_lan = 0; }
    ~FileView() { g_lnch_remote_lan = saved; }
};

// A field as the file holds it: one line, no control bytes.
std::string clean(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Without the unsigned cast, bytes from 128 up could be negative where char is signed, and
        // the test would drop all non-ASCII UTF-8 text.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 32 && u != 127) out += c;
    }
    return out;
}

int32_t to_int(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

struct Lines {
    std::vector<std::string> lines;
    size_t next = 0;
    // At the end of the lines this returns false and leaves the target alone, so a short file
    // keeps the record's defaults for its missing fields.
    bool read(std::string* out) {
        if (next >= lines.size()) return false;
        *out = lines[next++];
        return true;
    }
};

Lines split_lines(const std::string& text) {
    Lines l;
    size_t at = 0;
    // Empty lines are kept because they hold the place of empty fields; a final newline adds no
    // extra line. "a\n\nb\n" gives "a", "" and "b".
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            l.lines.push_back(text.substr(at));
            break;
        }
        l.lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return l;
}

bool read_file(AeLanLobbyState* out) {
    std::string text, err;
    if (!plat_read_regular_file(ae_np_lan_file().string(), kRoomFileMaxBytes, &text, &err)) return false;
    Lines in = split_lines(text);
    AeLanLobbyState s;
    std::string line;
    in.read(&s.room_name);
    in.read(&s.game_name);
    in.read(&s.host_endpoint);
    in.read(&s.host_name);
    in.read(&s.guest_name);
    s.started = in.read(&line) && line == "1" ? 1 : 0;
    s.host_slot = in.read(&line) ? to_int(line) : 0;
    if (s.host_slot < 0) s.host_slot = 0;
    in.read(&s.password);
    s.session_id = 1;
    // An empty, zero or non-numeric line leaves the session id at 1, so a loaded room does not
    // carry id 0.
    if (in.read(&line) && !line.empty()) {
        const auto v = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
        if (v != 0) s.session_id = v;
    }
    s.max_players = 2;
    // The seats must be filled before the sync below, which rebuilds the guest name from them
    // alone. With host slot 1, the host goes to seat 1 and the guest to seat 0.
    if (!in.read(&line)) {
        // A two-seat file of the first kind: the seats from the two names.
        const bool host_second = s.host_slot == 1;
        s.seat_names[host_second ? 1 : 0] = s.host_name;
        s.seat_names[host_second ? 0 : 1] = s.guest_name;
    } else {
        const int32_t n = to_int(line);
        if (n >= 2 && n <= kLanSeats) s.max_players = n;
        // The seat count decides how many lines follow: all names, then all ids. With 4 seats,
        // four names and four ids come before the capabilities line.
        for (int32_t i = 0; i < s.max_players; ++i) in.read(&s.seat_names[i]);
        for (int32_t i = 0; i < s.max_players; ++i) in.read(&s.seat_ids[i]);
    }
    ae_np_lan_sync_legacy_names(s);
    in.read(&s.match_caps_text);
    in.read(&s.start_text);
    std::replace(s.start_text.begin(), s.start_text.end(), ' ', '\n');
    in.read(&s.match_key);
    uint8_t key[kLanMatchKeyBytes];
    // A missing or malformed key gets a fresh one in this record only; the file is not rewritten
    // here.
    if (!ae_np_lan_key_bytes(s.match_key, key)) s.match_key = ae_np_lan_new_match_key();
    *out = std::move(s);
    // The caller's record has been replaced by this point, even when an empty host endpoint makes
    // the result false.
    return !out->host_endpoint.empty();
}

std::string file_text(const AeLanLobbyState& s) {
    std::string t;
    auto line = [&t](const std::string& v) {
        t += clean(v);
        t += '\n';
    };
    line(s.room_name);
    line(s.game_name);
    line(s.host_endpoint);
    line(s.host_name);
    line(s.guest_name);
    line(s.started ? "1" : "0");
    line(std::to_string(s.host_slot));
    line(s.password);
    line(std::to_string(s.session_id ? s.session_id : 1));
    line(std::to_string(s.max_players));
    const int32_t n = s.max_players < kLanSeats ? s.max_players : kLanSeats;
    for (int32_t i = 0; i < n; ++i) line(s.seat_names[i]);
    for (int32_t i = 0; i < n; ++i) line(s.seat_ids[i]);
    line(s.match_caps_text);
    std::string start = s.start_text;  // one line: its fields by spaces
    // Must happen before the cleaning in line(), which drops newlines: "3\n8" is stored as "3 8"
    // but would otherwise fuse into "38". The reader turns the spaces back into newlines.
    std::replace(start.begin(), start.end(), '\n', ' ');
    line(start);
    line(s.match_key);
    return t;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t ae_np_lan_now_ms(void) {
    // The 32-bit count wraps after about 49.7 days. Unsigned differences survive that: from
    // 4294967290 to 10 is 16 ms.
    return static_cast<uint32_t>(SDL_GetTicks());
}

std::filesystem::path ae_np_lan_file(void) {
    const std::filesystem::path dir = exe_dir_from_argv(host_program_path());
    if (!dir.empty()) return dir / kLanRoomFile;
    std::error_code ec;
    // If the current directory can't be determined, the path is empty and the bare file name
    // remains.
    return std::filesystem::current_path(ec) / kLanRoomFile;
}

bool ae_np_read_lan_state(AeLanLobbyState* out) {
    if (!out) return false;
    if (g_lnch_remote_lan) {
        *out = g_lnch_remote_lan_state;
        ae_np_lan_sync_legacy_names(*out);
        return !out->host_endpoint.empty();
    }
    return read_file(out);
}

bool ae_np_write_lan_state(const AeLanLobbyState& state) {
    AeLanLobbyState copy = state;
    // Normalising first bounds the seat count to 2 to 8, so the count written matches the number
    // of seat lines after it.
    ae_np_lan_sync_legacy_names(copy);
    if (g_lnch_remote_lan) {
        g_lnch_remote_lan_state = std::move(copy);
        return true;
    }
    const std::string text = file_text(copy);
    std::string err;
    return plat_atomic_replace(ae_np_lan_file().string(), text.data(), text.size(), 0600, &err);
}

bool ae_np_read_lan_file_state(AeLanLobbyState* out) {
    FileView view;
    // Read into a local record, so the caller's stays untouched on failure; a null `out` just asks
    // whether such a room exists.
    AeLanLobbyState s;
    if (!ae_np_read_lan_state(&s)) return false;
    if (!netplay_lan_game_ok(ae_np_lan_game_name().c_str(), s.game_name.c_str())) return false;
    if (out) *out = std::move(s);
    return true;
}

void ae_np_lan_sync_legacy_names(AeLanLobbyState& s) {
    // The order matters: the seat count is bounded first, then the host slot against it, and only
    // then is the slot used as an index. A count of 12 with slot 9 becomes 8 seats with slot 0.
    if (s.max_players < 2) s.max_players = 2;
    if (s.max_players > kLanSeats) s.max_players = kLanSeats;
    if (s.host_slot < 0 || s.host_slot >= s.max_players) s.host_slot = 0;
    std::string& host_seat = s.seat_names[s.host_slot];
    // The seat's name wins over the separate host name, which serves only to fill an empty host
    // seat.
    if (!host_seat.empty()) {
        s.host_name = host_seat;
    } else if (!s.host_name.empty()) {
        host_seat = s.host_name;
    }
    s.guest_name.clear();
    for (int32_t i = 0; i < s.max_players; ++i) {
        if (i != s.host_slot && !s.seat_names[i].empty()) {
            s.guest_name = s.seat_names[i];
            break;
        }
    }
}

void ae_np_lan_atexit_cleanup(void) {
    if (!g_lnch_hosting_lan) return;
    std::error_code ec;
    std::filesystem::remove(ae_np_lan_file(), ec);
    // Makes a second call do nothing.
    g_lnch_hosting_lan = 0;
}

std::string ae_np_lan_game_name(void) {
    std::string name = g_lnch_netplay_game_name.empty() ? "PSX" : g_lnch_netplay_game_name;
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) c = ' ';
    }
    if (name.size() > kGameNameMax) name.resize(kGameNameMax);
    return name;
}

const char* ae_np_lan_local_player_id(void) {
    // The first id found is kept, so a lobby id that appears after a random one was made does not
    // replace it.
    if (!g_lnch_lan_player_id.empty()) return g_lnch_lan_player_id.c_str();
    const char* lobby = psx_lobby_player_id();
    if (lobby && *lobby) {
        g_lnch_lan_player_id = lobby;
        return g_lnch_lan_player_id.c_str();
    }
    uint8_t b[16];
    // Nothing is cached on failure, so the next call tries again.
    if (!plat_random_bytes(b, sizeof b)) return "";
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    g_lnch_lan_player_id = text;
    return g_lnch_lan_player_id.c_str();
}

std::string ae_np_lan_new_match_key(void) {
    uint8_t key[kLanMatchKeyBytes];
    if (!plat_random_bytes(key, sizeof key)) return {};
    std::string hex;
    char pair[3];
    for (const uint8_t b : key) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    std::memset(key, 0, sizeof key);
    return hex;
}

// A bad digit can leave `out` partly written, so use it only after true. The pair "a5" becomes 10
// << 4 | 5 = 165.
bool ae_np_lan_key_bytes(const std::string& hex, uint8_t out[kLanMatchKeyBytes]) {
    if (hex.size() != 2 * kLanMatchKeyBytes) return false;
    for (size_t i = 0; i < kLanMatchKeyBytes; ++i) {
        const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool ae_np_lan_list_visible(void) {
    // Must precede the read. It lives until the return expression has been evaluated, and then the
    // remote flag comes back.
    FileView view;
    AeLanLobbyState s;
    return ae_np_read_lan_state(&s) && netplay_lan_game_ok(ae_np_lan_game_name().c_str(), s.game_name.c_str()) &&
           !s.started;
}

int32_t ae_np_lan_taken_seats(const AeLanLobbyState& s) {
    int32_t n = 0;
    // The second bound keeps the index inside the array for a record that has not been normalised.
    for (int32_t i = 0; i < s.max_players && i < kLanSeats; ++i) n += s.seat_names[i].empty() ? 0 : 1;
    return n;
}

// Follows the remote flag, so a remote guest gets an entry for the joined room rather than for the
// file's.
bool ae_np_read_lan_lobby(DorvikLauncherCNetplayLobby* out) {
    AeLanLobbyState s;
    if (!out || !ae_np_read_lan_state(&s)) return false;
    std::snprintf(out->id, sizeof out->id, "lan:%s", s.host_endpoint.c_str());
    std::snprintf(out->name, sizeof out->name, "LAN - %s", s.room_name.empty() ? "Lobby" : s.room_name.c_str());
    std::snprintf(out->game_name, sizeof out->game_name, "%s", s.game_name.empty() ? "PSX" : s.game_name.c_str());
    out->players = ae_np_lan_taken_seats(s);
    out->max_players = 2;
    out->locked = s.password.empty() ? 0 : 1;
    out->latency_ms = g_lnch_hosting_lan ? 0 : g_lnch_lan_latency_ms;
    return true;
}

void ae_np_lan_reset_remote(void) {
    g_lnch_remote_lan_state = AeLanLobbyState{};
}

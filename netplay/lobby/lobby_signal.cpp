// Signals, relay messages and TURN credentials over the lobby connection.
#include "netplay/lobby/lobby_signal.h"

#include "net/dnet_ice.h"
#include "netplay/lobby/lobby_json.h"
#include "netplay/lobby/lobby_state.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Counted in bytes after JSON escaping, so a text full of quotes is cut at about half this many
// characters.
constexpr size_t kSignalTextBytes = 4095;
constexpr int64_t kTurnRefreshMarginSecs = 60;

int32_t s_relay_host_pref = 1;
int32_t s_relay_via_ice_pref = 1;

int64_t real_wall_secs(void) { return static_cast<int64_t>(std::time(nullptr)); }
// Both clocks are called through pointers so that tests can replace them; the pointers are never
// null, since the setters put the real clock back instead.
int64_t (*s_wall_clock)(void) = real_wall_secs;
int64_t real_mono_ms(void) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int64_t (*s_mono_clock)(void) = real_mono_ms;

bool seated_online(void) { return g_lc.connected && g_lc.in_lobby; }

// Bytes c takes once escaped in a JSON string.
size_t escaped_bytes(unsigned char c) {
    if (c == '"' || c == '\\') return 2;
    if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 2;
    return c < 0x20 ? 6 : 1;
}

// The longest prefix of text that escapes into at most `limit` bytes,
// never ending inside a UTF-8 sequence.
size_t escaped_prefix(const char* text, size_t limit) {
    // With limit 3 and the text a"b, the a takes 1 byte and the quote 2; the b would make 4, so
    // the result is 2.
    size_t used = 0, n = 0;
    for (; text[n]; ++n) {
        const size_t add = escaped_bytes(static_cast<unsigned char>(text[n]));
        if (used + add > limit) break;
        used += add;
    }
    // Only a cut text needs this. While the first dropped byte is a UTF-8 continuation byte, the
    // cut moves back to that character's lead byte, so the whole character goes. A two-byte
    // character with limit 1 gives 0.
    if (text[n]) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    return n;
}

// Queues text and writes it when the WebSocket is open: 0, or -1 when the
// queue cannot take it or the write fails.
int send_now_or_queue(const char* text) {
    // With the socket open, a full queue is flushed once to make room and the text is tried again.
    // Before the WebSocket is open nothing can leave the queue, so a retry would be pointless.
    if (!lobby_queue_send(text)) {
        if (!g_lc.ws_open) return -1;  // lost: the queue is full
        lobby_flush_pending();
        if (!lobby_queue_send(text)) return -1;
    }
    lobby_flush_pending();
    // The flush returns nothing, so the connected flag is what tells a failed write. A result of 0
    // can still mean that the text is only queued.
    return g_lc.connected ? 0 : -1;
}

int send_signal(const char* to, int32_t type, int32_t flag, const char* text) {
    if (!seated_online()) return -1;
    const char* t = text ? text : "";
    LobbyOut o;
    o["op"] = "signal";
    o["lobby_id"] = g_lc.join.lobby_id;
    o["to_player_id"] = to ? to : "";
    o["type"] = type;
    o["flag"] = flag;
    // An overlong text is shortened without telling the caller; the result covers only the
    // sending.
    o["text"] = std::string(t, escaped_prefix(t, kSignalTextBytes));
    return send_now_or_queue(lobby_json_dump(o).c_str());
}

void forget_turn(void) {
    // OPENSSL_cleanse is used because a plain memset may be optimised away. Zeroing the record
    // also clears valid, so holders of the pointer see that the credentials are gone.
    OPENSSL_cleanse(&g_lc.turn, sizeof g_lc.turn);
    g_lc.turn_received_at = 0;
    g_lc.turn_requested = 0;
}

}  // namespace

int send_signal_to(const char* player_id, int32_t type, int32_t flag, const char* text) {
    return send_signal(player_id, type, flag, text);
}

int host_ice_send_signal(const char* player_id, int32_t type, int32_t flag, const char* text) {
    return send_signal(player_id, type, flag, text);
}

int host_relay_send(const char* text) {
    if (!seated_online()) return -1;
    if (!text) {
        lobby_flush_pending();
        return 0;
    }
    // LOBBY_QUEUE_TEXT includes the terminator, so 17,806 characters pass and 17,807 do not.
    // Checked here because send_now_or_queue would take the queue's refusal for a full queue and
    // flush for nothing.
    if (std::strlen(text) >= LOBBY_QUEUE_TEXT) return -1;
    return send_now_or_queue(text);
}

void lobby_ice_rtt_emit(const DNetIceSignal* signal, void*) {
    // There is no result to return, so a signal raised outside a room is dropped silently.
    if (!signal || !seated_online()) return;
    psx_lobby_send_signal(static_cast<int32_t>(signal->type), signal->flag, signal->text);
}

int64_t lobby_wall_secs(void) { return s_wall_clock(); }

void lobby_set_wall_clock(int64_t (*now)(void)) { s_wall_clock = now ? now : real_wall_secs; }

int64_t lobby_mono_ms(void) { return s_mono_clock(); }

void lobby_set_mono_clock(int64_t (*now)(void)) { s_mono_clock = now ? now : real_mono_ms; }

extern "C" {

int psx_lobby_send_signal(int32_t type, int32_t flag, const char* text) { return send_signal("", type, flag, text); }

// Each out pointer may be null, but the signal is consumed all the same. The head wraps around the
// ring: after slot 31 comes slot 0.
int psx_lobby_poll_signal(int32_t* type, int32_t* flag, char* text, size_t size) {
    if (g_lc.signal_count <= 0) return 0;
    const PsxLobbySignal& s = g_lc.signals[g_lc.signal_head];
    if (type) *type = s.type;
    if (flag) *flag = s.flag;
    if (text && size) lobby_copy(text, size, s.text);
    g_lc.signal_head = (g_lc.signal_head + 1) % LOBBY_SIGNALS;
    --g_lc.signal_count;
    return 1;
}

void psx_lobby_clear_signals(void) {
    // Only the indices are reset; the old texts stay in the ring until they are overwritten.
    g_lc.signal_head = 0;
    g_lc.signal_count = 0;
}

void psx_lobby_set_ice_signal_accept(int flag) { g_lc.signals_accepted = flag ? 1 : 0; }

int psx_lobby_request_turn_credentials(void) {
    if (!g_lc.connected) return -1;
    const PsxLobbyTurnCredentials& t = g_lc.turn;
    const int64_t age = lobby_wall_secs() - g_lc.turn_received_at;
    // With a lifetime of 600 s, credentials are reused up to an age of 539 s. A negative age means
    // the wall clock was set back, so the age cannot be relied on and new ones are requested. A
    // lifetime of 60 s or less leads to a request on each call.
    if (t.valid && age >= 0 && age < static_cast<int64_t>(t.ttl_secs) - kTurnRefreshMarginSecs) return 0;
    if (!lobby_queue_send("{\"op\":\"get_turn_credentials\"}")) return -1;
    g_lc.turn_requested = 1;
    return 0;
}

// The pointer is never null, so callers must check valid. Credentials in their last 60 s are still
// returned here, although psx_lobby_request_turn_credentials already asks for new ones.
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void) {
    if (g_lc.turn.valid) {
        const int64_t age = lobby_wall_secs() - g_lc.turn_received_at;
        if (age < 0 || age >= static_cast<int64_t>(g_lc.turn.ttl_secs)) forget_turn();
    }
    return &g_lc.turn;
}

void psx_lobby_set_relay_host_pref(int flag) { s_relay_host_pref = flag ? 1 : 0; }
int psx_lobby_relay_host_pref(void) { return s_relay_host_pref; }
void psx_lobby_set_relay_via_ice_pref(int flag) { s_relay_via_ice_pref = flag ? 1 : 0; }
int psx_lobby_relay_via_ice_pref(void) { return s_relay_via_ice_pref; }

}  // extern "C"

/*
 * Runs the WebSocket connection to the lobby server. A detached worker connects and sends the
 * upgrade request; psx_lobby_pump then adopts its stream, reads the upgrade answer and moves
 * frames both ways. Outgoing text passes from the send queue, as masked frames, through out_buf to
 * the socket; incoming bytes gather in rx_buf until a whole frame can go to handle_server_json.
 * The worker touches s_worker and its own copy of the target, never g_lc, which has no lock. Many
 * calls can end in psx_lobby_disconnect, which clears g_lc, so callers test connected again before
 * going on.
 */
#include "netplay/lobby/lobby_client.h"

#include "net/lobby/dnet_stream.h"
#include "netplay/lobby/lobby_advert.h"
#include "netplay/lobby/lobby_automatch.h"
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_ice.h"
#include "netplay/lobby/lobby_ice_rtt.h"
#include "netplay/lobby/lobby_lan.h"
#include "netplay/lobby/lobby_list_rtt.h"
#include "netplay/lobby/lobby_rtt.h"
#include "netplay/lobby/lobby_state.h"
#include "platform/plat_crypto.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// Starts zeroed apart from the version, which holds this value until another is set and then
// survives resets like the rest of the identity.
PsxLobbyClientState g_lc = [] {
    PsxLobbyClientState s{};
    lobby_copy(s.game_version, sizeof s.game_version, "0.1.0");
    return s;
}();

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr const char* kDefaultUrl = "wss://lobby.quelvaron.net:8765/lobby";

// What the worker needs, copied when the attempt starts: a disconnect may
// clear the record while the worker still resolves.
struct ConnectTarget {
    char host[128];
    char path[128];
    int port;
    int tls;
    char key[LOBBY_WS_KEY_CHARS + 1];
};

// The worker runs detached: a disconnect never waits for it, and a process
// that ends while it still resolves has no thread object left to join.
struct ConnectWorker {
    // running spans the worker's life, connecting the attempt as the caller sees it: a disconnect
    // clears connecting at once, while running stays set until the worker is through.
    std::atomic<int> running{0};
    std::atomic<int> connecting{0};
    // Number of the latest attempt. Connect and disconnect both raise it, so a result that carries
    // an older number is recognised as stale.
    std::atomic<uint32_t> gen{0};
    std::atomic<int> cancel{0};
    std::atomic<int> done{0};
    DNetStream* stream = nullptr;  // published before `done`
    // 0 connected, -1 cancelled, -2 host lookup failed, -3 connect failed, -4 upgrade request not
    // sent.
    int rc = -1;
    uint32_t worker_gen = 0;
};

ConnectWorker s_worker;
int s_allow_plaintext = -1;  // -1: not set by the settings, ask the environment

// The setting wins once made. Otherwise the environment decides, and any non-empty value except
// exactly "0" means yes.
bool allow_plaintext() {
    if (s_allow_plaintext >= 0) return s_allow_plaintext != 0;
    const char* env = std::getenv("PSX_NET_LOBBY_PLAINTEXT");
    return env && *env && std::strcmp(env, "0") != 0;
}

uint32_t next_gen() {
    uint32_t g = s_worker.gen.load() + 1;
    // 0 is skipped when the counter wraps, so it never names an attempt; worker_gen starts at 0.
    if (g == 0) g = 1;
    s_worker.gen.store(g);
    return g;
}

bool cancelled(uint32_t gen) { return s_worker.cancel.load() != 0 || s_worker.gen.load() != gen; }

// Takes its arguments by value, because the thread can outlast both the caller's frame and the
// g_lc contents they came from.
void worker_run(ConnectTarget target, uint32_t gen) {
    DNetStream* stream = nullptr;
    int rc = dnet_stream_connect(target.host, static_cast<uint16_t>(target.port), target.tls, kConnectTimeoutMs,
                                 &stream);
    rc = rc == DNET_STREAM_LOOKUP_FAILED ? -2 : rc != 0 ? -3 : 0;
    if (rc == 0) {
        char request[512];
        const int n = lobby_ws_upgrade_request(request, sizeof request, target.path, target.host, target.port,
                                               target.key);
        if (cancelled(gen)) {
            rc = -1;
        } else if (n < 0 || dnet_stream_send_all(stream, request, static_cast<size_t>(n)) != 0) {
            rc = -4;
        }
        // Asked again because the send may have taken a while. A stream that will not be adopted
        // is closed here, by the worker that opened it.
        if (rc == 0 && cancelled(gen)) rc = -1;
        if (rc != 0) dnet_stream_close(&stream);
    } else if (cancelled(gen)) {
        // A cancelled attempt reports -1 instead of its real error, which keeps finish_worker from
        // printing a failure nobody waits for.
        rc = -1;
    }
    s_worker.stream = stream;
    s_worker.rc = rc;
    s_worker.worker_gen = gen;
    // The three plain fields above are published by this release store and read after the acquire
    // load of done or running. running is cleared last: from then on a new connect may reuse the
    // fields.
    s_worker.done.store(1, std::memory_order_release);
    s_worker.running.store(0, std::memory_order_release);
}

// Takes the worker's result; a stale or failed one leaves the client idle.
void finish_worker() {
    // After done is seen this wait is very short. psx_lobby_connect can get here while an
    // abandoned worker is still resolving, and then it blocks until that worker ends.
    while (s_worker.running.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DNetStream* stream = s_worker.stream;
    s_worker.stream = nullptr;
    const int rc = s_worker.rc;
    const uint32_t gen = s_worker.worker_gen;
    s_worker.connecting.store(0);
    s_worker.done.store(0);
    // A disconnect raised the generation, so a stream that was opened in the meantime is closed
    // here and not adopted.
    if (gen != s_worker.gen.load() || rc != 0 || !stream) {
        dnet_stream_close(&stream);
        if (rc < -1)
            std::fprintf(stderr, "psx_lobby: could not connect to %s:%d\n", g_lc.url_host, g_lc.url_port);
        return;
    }
    // Must come before the first pump step, which counts on sends and receives that return at
    // once.
    dnet_stream_set_nonblocking(stream);
    g_lc.stream = stream;
    dnet_stream_peer_addr(stream, g_lc.peer_addr, sizeof g_lc.peer_addr);
    dnet_stream_local_addr(stream, g_lc.local_addr, sizeof g_lc.local_addr);
    if (g_lc.peer_addr[0] && std::strcmp(g_lc.peer_addr, g_lc.url_host) != 0)
        std::fprintf(stderr, "psx_lobby: WS connected peer %s (url host %s)\n", g_lc.peer_addr, g_lc.url_host);
    // connected means only that the stream is up; ws_open stays 0 until the server's upgrade
    // answer has been checked, and no frame is sent before that.
    g_lc.connected = 1;
    g_lc.ws_open = 0;
    g_lc.upgrade_len = 0;
}

void close_stream() {
    dnet_stream_close(&g_lc.stream);
    g_lc.connected = 0;
    g_lc.ws_open = 0;
}

// Writes as much of the output buffer as the socket takes now.
bool write_out() {
    size_t sent = 0;
    while (sent < g_lc.out_len) {
        const int n = dnet_stream_try_send(g_lc.stream, g_lc.out_buf + sent, g_lc.out_len - sent);
        if (n == DNET_STREAM_WOULD_BLOCK) break;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    if (sent > 0) {
        // The unsent rest moves to the front for the next call: if 200 of 300 bytes go out, the
        // other 100 then start at offset 0. The ranges can overlap, hence memmove.
        std::memmove(g_lc.out_buf, g_lc.out_buf + sent, g_lc.out_len - sent);
        g_lc.out_len -= sent;
    }
    return true;
}

void drain_ws_pending() {
    size_t at = 0;
    bool closed = false;
    while (at < g_lc.rx_len) {
        LobbyWsFrame f{};
        const int rc = lobby_ws_parse_frame(g_lc.rx_buf + at, g_lc.rx_len - at, &f);
        if (rc == LOBBY_WS_NEED_MORE) break;
        if (rc == LOBBY_WS_PROTOCOL_ERROR) {
            std::fprintf(stderr, "psx_lobby: protocol error from the lobby server\n");
            psx_lobby_disconnect();
            return;
        }
        // Advanced before the frame is handled, so frames that are not handled are stepped over as
        // well.
        at += f.frame_len;
        if (f.opcode == LOBBY_WS_OP_TEXT && f.fin && f.payload_len <= LOBBY_WS_MAX_TEXT) {
            // The payload has no terminator, so it is copied to get one. The buffer is static and
            // is overwritten by the next text frame.
            static char text[LOBBY_WS_MAX_TEXT + 1];
            std::memcpy(text, f.payload, f.payload_len);
            text[f.payload_len] = 0;
            handle_server_json(text);
            // The handler may have disconnected, which zeroes rx_len; going on would subtract at
            // from it and wrap around.
            if (!g_lc.connected) return;
        } else if (f.opcode == LOBBY_WS_OP_CLOSE) {
            closed = true;
            break;
        }
    }
    if (closed) {
        psx_lobby_disconnect();
        return;
    }
    // Keeps the start of an incomplete frame at the front, where receive_frames appends the rest.
    std::memmove(g_lc.rx_buf, g_lc.rx_buf + at, g_lc.rx_len - at);
    g_lc.rx_len -= at;
}

// Frames that follow the answer in the same receive are kept; reading at
// most what the answer's buffer has room for leaves later ones in the socket.
void read_upgrade() {
    // One byte is held back for the terminator that strstr needs. room is never 0 here, because an
    // answer that fills the buffer without ending disconnects below.
    const size_t room = LOBBY_UPGRADE_BYTES - 1 - g_lc.upgrade_len;
    const int n = dnet_stream_try_recv(g_lc.stream, g_lc.upgrade_buf + g_lc.upgrade_len, room);
    if (n == DNET_STREAM_WOULD_BLOCK) return;
    if (n <= 0) {
        psx_lobby_disconnect();
        return;
    }
    g_lc.upgrade_len += static_cast<size_t>(n);
    g_lc.upgrade_buf[g_lc.upgrade_len] = 0;
    const char* end = std::strstr(g_lc.upgrade_buf, "\r\n\r\n");
    if (!end) {
        if (g_lc.upgrade_len >= LOBBY_UPGRADE_BYTES - 1) {
            std::fprintf(stderr, "psx_lobby: the lobby server's upgrade answer is too long\n");
            psx_lobby_disconnect();
        }
        return;
    }
    // The 4 covers the blank line itself. With 200 bytes read and a head of 180, the last 20 are
    // already frames and move to rx_buf.
    const size_t head = static_cast<size_t>(end - g_lc.upgrade_buf) + 4;
    if (lobby_ws_check_upgrade(g_lc.upgrade_buf, head, g_lc.ws_key) != 0) {
        std::fprintf(stderr, "psx_lobby: the lobby server refused the WebSocket upgrade\n");
        psx_lobby_disconnect();
        return;
    }
    g_lc.ws_open = 1;
    const size_t rest = g_lc.upgrade_len - head;
    g_lc.rx_len = rest < LOBBY_RX_BYTES ? rest : LOBBY_RX_BYTES;
    std::memcpy(g_lc.rx_buf, g_lc.upgrade_buf + head, g_lc.rx_len);
    g_lc.upgrade_len = 0;
    // Sends what was queued while the upgrade was pending. A failed write disconnects, hence the
    // test before draining.
    lobby_flush_pending();
    if (g_lc.connected) drain_ws_pending();
}

void receive_frames() {
    while (g_lc.connected && g_lc.stream) {
        // drain_ws_pending has already removed every whole frame, so a full buffer means one frame
        // larger than the buffer, which could never complete.
        if (g_lc.rx_len >= LOBBY_RX_BYTES) {
            psx_lobby_disconnect();
            return;
        }
        const int n = dnet_stream_try_recv(g_lc.stream, g_lc.rx_buf + g_lc.rx_len, LOBBY_RX_BYTES - g_lc.rx_len);
        if (n == DNET_STREAM_WOULD_BLOCK) return;
        if (n <= 0) {
            psx_lobby_disconnect();
            return;
        }
        g_lc.rx_len += static_cast<size_t>(n);
        drain_ws_pending();
    }
}

}  // namespace

void lobby_copy(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    std::snprintf(dst, size, "%s", src ? src : "");
}

// Returns 1 when queued and 0 when not, unlike lobby_send. Text is refused when the queue is full
// or when it would not fit a slot with its terminator.
int lobby_queue_send(const char* text) {
    if (!text || g_lc.send_count >= LOBBY_QUEUE_SLOTS) return 0;
    const size_t n = std::strlen(text);
    if (n >= LOBBY_QUEUE_TEXT) return 0;
    std::memcpy(g_lc.send_queue[g_lc.send_count], text, n + 1);
    ++g_lc.send_count;
    return 1;
}

void lobby_flush_pending(void) {
    if (!g_lc.connected || !g_lc.ws_open || !g_lc.stream) return;
    for (int i = 0; i < g_lc.send_count; ++i) {
        // WebSocket requires client frames to be masked, and each frame gets its own mask.
        uint8_t mask[4];
        if (!plat_random_bytes(mask, sizeof mask)) std::memset(mask, 0x5A, sizeof mask);
        const char* text = g_lc.send_queue[i];
        const int n = dnet_ws_encode_text(text, std::strlen(text), mask, g_lc.out_buf + g_lc.out_len,
                                          sizeof g_lc.out_buf - g_lc.out_len);
        if (n < 0) break;  // the frames before it leave first; this one waits
        g_lc.out_len += static_cast<size_t>(n);
        // An empty slot marks a text already turned into a frame; the loop below closes the gaps.
        g_lc.send_queue[i][0] = 0;
    }
    // Keeps the sending order: with three texts queued and two encoded, the third moves to slot 0
    // and the count becomes 1.
    int kept = 0;
    for (int i = 0; i < g_lc.send_count; ++i) {
        if (!g_lc.send_queue[i][0]) continue;
        if (kept != i) std::memcpy(g_lc.send_queue[kept], g_lc.send_queue[i], std::strlen(g_lc.send_queue[i]) + 1);
        ++kept;
    }
    g_lc.send_count = kept;
    if (!write_out()) psx_lobby_disconnect();
}

// 0 means queued, not delivered: before the upgrade is answered the flush does nothing and the
// text waits.
int lobby_send(const char* text) {
    if (!lobby_queue_send(text)) return -1;
    lobby_flush_pending();
    return 0;
}

void lobby_reset_latency(void) {
    // -1 stands for no measurement, since 0 ms is a valid reading.
    for (int32_t& v : g_lc.latency_ms) v = -1;
}

void lobby_store_peer_latency(const char* player_id, int ms) {
    if (!player_id || !player_id[0] || ms < 0) return;
    for (int i = 0; i < g_lc.member_count; ++i) {
        const PsxLobbyMember& m = g_lc.members[i];
        if (std::strcmp(m.player_id, player_id) != 0) continue;
        // Keeps the highest reading: with 40 stored, 25 is ignored and 60 replaces it.
        if (m.slot >= 0 && m.slot < LOBBY_LATENCY_SLOTS && ms > g_lc.latency_ms[m.slot])
            g_lc.latency_ms[m.slot] = ms;
        return;
    }
}

void lobby_client_reset_keep_identity(void) {
    // These sizes decide how much is copied from and to the record, so they have to match its
    // fields.
    static char name[64], game[64], version[64], fp[65];
    std::memcpy(name, g_lc.display_name, sizeof name);
    std::memcpy(game, g_lc.game_name, sizeof game);
    std::memcpy(version, g_lc.game_version, sizeof version);
    std::memcpy(fp, g_lc.disc_fp, sizeof fp);
    // Also wipes the stream pointer, so the stream must be closed beforehand, as connect and
    // disconnect both do.
    std::memset(&g_lc, 0, sizeof g_lc);
    lobby_launch_forget_key();
    std::memcpy(g_lc.display_name, name, sizeof name);
    std::memcpy(g_lc.game_name, game, sizeof game);
    std::memcpy(g_lc.game_version, version, sizeof version);
    std::memcpy(g_lc.disc_fp, fp, sizeof fp);
    // Has to follow the memset, whose zeros would read as 0 ms.
    lobby_reset_latency();
}

extern "C" {

const char* psx_lobby_default_url(void) {
    const char* env = std::getenv("PSX_NET_LOBBY_URL");
    return env && *env ? env : kDefaultUrl;
}

void psx_lobby_set_allow_plaintext(int allow) { s_allow_plaintext = allow ? 1 : 0; }
int psx_lobby_allow_plaintext_setting(void) { return s_allow_plaintext; }
int psx_lobby_plaintext_allowed(void) { return allow_plaintext() ? 1 : 0; }

int psx_lobby_connected(void) { return g_lc.connected && g_lc.stream ? 1 : 0; }

int psx_lobby_connecting(void) {
    // done counts too, so there is no gap between the worker's end and the pump that takes its
    // result.
    return s_worker.connecting.load() || s_worker.running.load() || s_worker.done.load() ? 1 : 0;
}

int psx_lobby_connect(const char* url) {
    if (psx_lobby_connected() || s_worker.connecting.load()) return 0;
    if (s_worker.running.load() || s_worker.done.load()) {
        s_worker.cancel.store(1);
        finish_worker();
    }
    close_stream();
    // This empties the send queue as well, so texts for the new connection must be queued after
    // this call.
    lobby_client_reset_keep_identity();
    ConnectTarget t{};
    if (psx_lobby_parse_url(url ? url : psx_lobby_default_url(), t.host, sizeof t.host, &t.port, t.path,
                            sizeof t.path, &t.tls) != 0)
        return -1;
    if (!t.tls) {
        if (!allow_plaintext()) {
            std::fprintf(stderr, "psx_lobby: refusing plain ws:// (set lobby_allow_plaintext to allow it)\n");
            return -1;
        }
        std::fprintf(stderr, "psx_lobby: warning: the lobby connection is not encrypted (ws://)\n");
    }
    if (lobby_ws_new_key(t.key) != 0) return -1;
    lobby_copy(g_lc.url_host, sizeof g_lc.url_host, t.host);
    lobby_copy(g_lc.url_path, sizeof g_lc.url_path, t.path);
    lobby_copy(g_lc.ws_key, sizeof g_lc.ws_key, t.key);
    g_lc.url_port = t.port;
    g_lc.url_tls = t.tls;
    // Cleared only now that no earlier worker runs; an abandoned one still has to see the cancel.
    s_worker.cancel.store(0);
    s_worker.done.store(0);
    s_worker.stream = nullptr;
    s_worker.rc = -1;
    const uint32_t gen = next_gen();
    s_worker.connecting.store(1);
    // Set before the thread exists, so psx_lobby_connecting is true from the start; the catch
    // block takes both flags back.
    s_worker.running.store(1);
    try {
        std::thread(worker_run, t, gen).detach();
    } catch (...) {
        s_worker.running.store(0);
        s_worker.connecting.store(0);
        return -3;
    }
    return 0;
}

void psx_lobby_disconnect(void) {
    // Raising the generation and the cancel flag first makes finish_worker below close a finished
    // stream instead of adopting it. A worker still resolving is not waited for; it closes its own
    // stream, and a later pump or connect collects the result.
    next_gen();
    s_worker.cancel.store(1);
    s_worker.connecting.store(0);
    if (s_worker.done.load(std::memory_order_acquire)) finish_worker();
    // The helpers are shut down while g_lc still holds the room and the open stream; both go only
    // afterwards.
    lobby_automatch_reset();
    lobby_host_adv_cancel();
    lobby_ice_on_disconnect();
    lobby_lan_beacon_close_publisher();
    lobby_rtt_close();
    lobby_ice_rtt_close();
    lobby_list_rtt_close();
    close_stream();
    lobby_client_reset_keep_identity();
}

void psx_lobby_pump(void) {
    // These three steps run on every pump, connected or not.
    lobby_automatch_probe_step();
    lobby_drive_host_relay(psx_lobby_connected() != 0);
    lobby_drive_host_ice(psx_lobby_connected() != 0);
    if (s_worker.done.load(std::memory_order_acquire)) finish_worker();
    if (!psx_lobby_connected()) return;
    if (!g_lc.ws_open) {
        read_upgrade();
        return;
    }
    lobby_flush_pending();
    if (!psx_lobby_connected()) return;
    if (g_lc.out_len > 0 && !write_out()) {
        psx_lobby_disconnect();
        return;
    }
    drain_ws_pending();
    receive_frames();
    if (!psx_lobby_connected()) return;
    lobby_host_adv_step();
    lobby_lan_beacon_step();
    // The round-trip probes wait while the host advertisement is busy.
    if (!lobby_host_adv_busy()) lobby_rtt_step();
    lobby_ice_rtt_step();
    lobby_list_rtt_step();
}

// This and the getters below point into g_lc, so the text empties on a disconnect; copy it to keep
// it.
const char* psx_lobby_peer_addr(void) { return g_lc.peer_addr; }
const char* psx_lobby_url_host(void) { return g_lc.url_host; }
int psx_lobby_url_port(void) { return g_lc.url_port; }
const char* psx_lobby_url_path(void) { return g_lc.url_path; }

}  // extern "C"

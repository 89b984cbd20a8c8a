/*
 * Implements the WebSocket handshake and text framing on plain buffers and sockets, and keeps no
 * state between calls. A connecting client makes a key, sends it in the upgrade request and checks
 * the answer against that same key. After that, frames travel one of two ways: the encoder and
 * parser work on buffers the caller owns, while the read and write functions move whole frames
 * over a socket themselves. Payloads are limited to 65,535 bytes in both directions, because the
 * 64-bit length form is refused.
 */
#include "netplay/lobby/lobby_ws.h"

#include "platform/plat_crypto.h"

#include <poll.h>
#include <sys/socket.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr uint8_t kFin = 0x80;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kLen16 = 126;
constexpr uint8_t kLen64 = 127;
// The protocol's limit for control frames, and also the longest payload whose length fits in the
// second header byte.
constexpr size_t kMaxControlPayload = 125;
// Fixed by the WebSocket standard; any other value makes the accept keys disagree.
constexpr const char* kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Limits each wait, not the whole transfer: a peer that keeps sending small pieces can take
// longer.
constexpr int kPieceWaitMs = 2000;

// Reads exactly n bytes, waiting for each piece: 1, 0 when the peer closed,
// -1 on an error or a piece that does not come in time.
int read_exact(int sock, uint8_t* p, size_t n) {
    while (n > 0) {
        // The read itself never blocks, even on a blocking socket, so poll alone decides how long
        // to wait. A request for 0 bytes returns 1 at once, which an empty payload relies on.
        const ssize_t r = ::recv(sock, p, n, MSG_DONTWAIT);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        pollfd pfd{sock, POLLIN, 0};
        if (::poll(&pfd, 1, kPieceWaitMs) != 1) return -1;
    }
    return 1;
}

bool write_all(int sock, const uint8_t* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process. After a false result part of the frame may already be sent, so the stream
        // cannot carry another frame.
        const ssize_t w = ::send(sock, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{sock, POLLOUT, 0};
            if (::poll(&pfd, 1, kPieceWaitMs) == 1) continue;
        }
        return false;
    }
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when the comma-separated header value holds `token` (any case).
bool has_token(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const size_t comma = value.find(',');
        // For "keep-alive, Upgrade" the first pass compares "keep-alive" and the second, once
        // trimmed, "Upgrade". Without a comma, substr takes all that is left.
        if (iequals(trim(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

extern "C" {

int dnet_ws_encode_text(const char* text, size_t len, const uint8_t mask[4], uint8_t* out, size_t cap) {
    if (!text || !mask || !out || len > 0xFFFF) return -1;
    // Two or four bytes of header plus the four-byte key. Five characters need 11 bytes and start
    // 0x81 0x85; 300 characters need 308 and start 0x81 0xFE 0x01 0x2C, the length in network byte
    // order.
    const size_t header = (len <= kMaxControlPayload ? 2 : 4) + 4;
    if (header + len > cap) return -1;
    out[0] = kFin | LOBBY_WS_OP_TEXT;
    size_t at = 2;
    if (len <= kMaxControlPayload) {
        out[1] = static_cast<uint8_t>(kMaskBit | len);
    } else {
        out[1] = kMaskBit | kLen16;
        out[2] = static_cast<uint8_t>(len >> 8);
        out[3] = static_cast<uint8_t>(len);
        at = 4;
    }
    std::memcpy(out + at, mask, 4);
    at += 4;
    for (size_t i = 0; i < len; ++i) out[at + i] = static_cast<uint8_t>(text[i]) ^ mask[i & 3];
    return static_cast<int>(at + len);
}

int lobby_ws_parse_frame(const uint8_t* buf, size_t len, LobbyWsFrame* f) {
    if (!buf || !f) return LOBBY_WS_PROTOCOL_ERROR;
    if (len < 2) return LOBBY_WS_NEED_MORE;
    // A server must not mask its frames, so a masked one is a protocol error for this client.
    if (buf[1] & kMaskBit) return LOBBY_WS_PROTOCOL_ERROR;
    const uint8_t len7 = buf[1] & 0x7F;
    if (len7 == kLen64) return LOBBY_WS_PROTOCOL_ERROR;
    size_t header = 2;
    size_t payload = len7;
    if (len7 == kLen16) {
        if (len < 4) return LOBBY_WS_NEED_MORE;
        payload = (static_cast<size_t>(buf[2]) << 8) | buf[3];
        header = 4;
    }
    const uint8_t opcode = buf[0] & 0x0F;
    // Checked before waiting for the payload, so an oversized control frame is refused at once and
    // not after more input.
    if ((opcode & 0x8) && payload > kMaxControlPayload) return LOBBY_WS_PROTOCOL_ERROR;
    if (len < header + payload) return LOBBY_WS_NEED_MORE;
    f->opcode = opcode;
    f->fin = (buf[0] & kFin) ? 1 : 0;
    // Points into the caller's buffer, neither copied nor terminated, so it must be used before
    // that buffer is moved or refilled. frame_len tells how many bytes to drop afterwards.
    f->payload = buf + header;
    f->payload_len = payload;
    f->frame_len = header + payload;
    return LOBBY_WS_FRAME;
}

int dnet_ws_write_text(int sock, const char* text, int mask) {
    if (!text) return -1;
    const size_t len = std::strlen(text);
    if (len > 0xFFFF) return -1;
    uint8_t key[4] = {0, 0, 0, 0};
    if (mask && !plat_random_bytes(key, sizeof key)) return -1;
    // Eight bytes cover the largest header, four bytes plus the key.
    std::vector<uint8_t> frame(len + 8);
    const int n = dnet_ws_encode_text(text, len, key, frame.data(), frame.size());
    if (n < 0) return -1;
    if (!mask) {
        // The same frame without the mask bit and key (a zero key left the
        // payload as it was).
        const size_t header = len <= kMaxControlPayload ? 2 : 4;
        frame[1] &= static_cast<uint8_t>(~kMaskBit);
        // The source and destination overlap, hence memmove. For five characters the payload moves
        // from offset 6 to 2, and 7 bytes are sent.
        std::memmove(frame.data() + header, frame.data() + header + 4, len);
        return write_all(sock, frame.data(), header + len) ? 0 : -1;
    }
    return write_all(sock, frame.data(), static_cast<size_t>(n)) ? 0 : -1;
}

// Returns the text length, or 0 when nothing is waiting or a ping was skipped; an empty text frame
// gives 0 too. On -1 the caller should give up the connection, as the stream may stand in the
// middle of a frame. closed_out is set when the end of the connection or a close frame was
// recognised.
int dnet_ws_read_text(int sock, char* buf, size_t size, int* closed_out) {
    if (closed_out) *closed_out = 0;
    if (!buf || size == 0) return -1;
    uint8_t head[2];
    // Only this first byte is optional. Once it has arrived, the rest of the frame is waited for.
    const ssize_t first = ::recv(sock, head, 1, MSG_DONTWAIT);
    if (first < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    int rc = first == 0 ? 0 : read_exact(sock, head + 1, 1);
    if (rc == 0) {
        if (closed_out) *closed_out = 1;
        return -1;
    }
    if (rc < 0) return -1;
    const uint8_t opcode = head[0] & 0x0F;
    size_t len = head[1] & 0x7F;
    if (len == kLen64) return -1;
    if (len == kLen16) {
        uint8_t ext[2];
        if (read_exact(sock, ext, 2) != 1) return -1;
        len = (static_cast<size_t>(ext[0]) << 8) | ext[1];
    }
    uint8_t key[4] = {0, 0, 0, 0};
    const bool masked = (head[1] & kMaskBit) != 0;
    if (masked && read_exact(sock, key, 4) != 1) return -1;
    if (opcode == LOBBY_WS_OP_CLOSE) {
        if (closed_out) *closed_out = 1;
        return -1;
    }
    if (opcode == LOBBY_WS_OP_PING) {
        uint8_t skip[kMaxControlPayload];
        // The payload has to be read even though it is not used, or its bytes would be taken for
        // the next frame's header.
        return len <= sizeof skip && read_exact(sock, skip, len) == 1 ? 0 : -1;
    }
    // The extra byte is for the terminator: a 100-byte buffer takes at most 99 characters. Binary
    // and continuation frames are refused here too.
    if (opcode != LOBBY_WS_OP_TEXT || len + 1 > size) return -1;
    rc = read_exact(sock, reinterpret_cast<uint8_t*>(buf), len);
    if (rc != 1) {
        if (rc == 0 && closed_out) *closed_out = 1;
        return -1;
    }
    for (size_t i = 0; masked && i < len; ++i) buf[i] = static_cast<char>(buf[i] ^ key[i & 3]);
    buf[len] = 0;
    return static_cast<int>(len);
}

// out needs 29 bytes: the 20-byte digest becomes 28 base64 characters, and EVP_EncodeBlock adds a
// terminator.
int dnet_ws_accept_key(const char* key, char* out) {
    if (!key || !out) return -1;
    char joined[128];
    const int n = std::snprintf(joined, sizeof joined, "%s%s", key, kGuid);
    if (n < 0 || static_cast<size_t>(n) >= sizeof joined) return -1;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined), static_cast<size_t>(n), digest);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), digest, SHA_DIGEST_LENGTH);
    return 0;
}

// out needs 25 bytes: 16 random bytes become 24 base64 characters and a terminator. Keep the key
// until the answer has been checked.
int lobby_ws_new_key(char* out) {
    if (!out) return -1;
    unsigned char raw[16];
    if (!plat_random_bytes(raw, sizeof raw)) return -1;
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), raw, sizeof raw);
    return 0;
}

int lobby_ws_upgrade_request(char* out, size_t cap, const char* path, const char* host, int port, const char* key) {
    if (!out || !host || !key) return -1;
    const int n = std::snprintf(out, cap,
                                "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                                path && *path ? path : "/", host, port, key);
    // snprintf returns the length it wanted to write, so a value of cap or more means the request
    // was cut.
    return n < 0 || static_cast<size_t>(n) >= cap ? -1 : n;
}

int lobby_ws_check_upgrade(const char* answer, size_t len, const char* key) {
    if (!answer || !key) return -1;
    std::string_view text(answer, len);
    const size_t end = text.find("\r\n\r\n");
    // A half-received answer is refused like a bad one, so call this only once the blank line has
    // arrived.
    if (end == std::string_view::npos) return -1;
    // Keeps the line end of the last header, so each search for a line end below succeeds.
    text = text.substr(0, end + 2);
    size_t eol = text.find("\r\n");
    const std::string_view status = text.substr(0, eol);
    // The character after the code must be a space or the end of the line, which keeps "HTTP/1.1
    // 1010" out.
    if (status.substr(0, 12) != "HTTP/1.1 101" || (status.size() > 12 && status[12] != ' ')) return -1;
    char expected[LOBBY_WS_ACCEPT_CHARS + 1];
    if (dnet_ws_accept_key(key, expected) != 0) return -1;
    bool upgrade = false, connection = false, accept = false;
    // The step uses the eol found in the body, so the continue for a line without a colon still
    // moves on.
    for (size_t at = eol + 2; at < text.size(); at = eol + 2) {
        eol = text.find("\r\n", at);
        const std::string_view line = text.substr(at, eol - at);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (iequals(name, "Upgrade")) upgrade = iequals(value, "websocket");
        if (iequals(name, "Connection")) connection = has_token(value, "Upgrade");
        // Header names ignore case, but this value is base64 and must match exactly. If a header
        // is repeated, the last one counts.
        if (iequals(name, "Sec-WebSocket-Accept")) accept = value == expected;
    }
    return upgrade && connection && accept ? 0 : -1;
}

}  // extern "C"

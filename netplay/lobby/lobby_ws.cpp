#include "netplay/lobby/lobby_ws.h"

#include "platform/plat_crypto.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kFin = 0x80;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kLen16 = 126;
constexpr uint8_t kLen64 = 127;
constexpr size_t kMaxControlPayload = 125;
constexpr const char* kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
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
    if ((opcode & 0x8) && payload > kMaxControlPayload) return LOBBY_WS_PROTOCOL_ERROR;
    if (len < header + payload) return LOBBY_WS_NEED_MORE;
    f->opcode = opcode;
    f->fin = (buf[0] & kFin) ? 1 : 0;
    f->payload = buf + header;
    f->payload_len = payload;
    f->frame_len = header + payload;
    return LOBBY_WS_FRAME;
}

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
    return n < 0 || static_cast<size_t>(n) >= cap ? -1 : n;
}

int lobby_ws_check_upgrade(const char* answer, size_t len, const char* key) {
    if (!answer || !key) return -1;
    std::string_view text(answer, len);
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) return -1;
    text = text.substr(0, end + 2);
    size_t eol = text.find("\r\n");
    const std::string_view status = text.substr(0, eol);
    if (status.substr(0, 12) != "HTTP/1.1 101" || (status.size() > 12 && status[12] != ' ')) return -1;
    char expected[LOBBY_WS_ACCEPT_CHARS + 1];
    if (dnet_ws_accept_key(key, expected) != 0) return -1;
    bool upgrade = false, connection = false, accept = false;
    for (size_t at = eol + 2; at < text.size(); at = eol + 2) {
        eol = text.find("\r\n", at);
        const std::string_view line = text.substr(at, eol - at);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (iequals(name, "Upgrade")) upgrade = iequals(value, "websocket");
        if (iequals(name, "Connection")) connection = has_token(value, "Upgrade");
        if (iequals(name, "Sec-WebSocket-Accept")) accept = value == expected;
    }
    return upgrade && connection && accept ? 0 : -1;
}

}  // extern "C"

// The client side of the WebSocket protocol the lobby speaks: the upgrade
// request and the check of its answer, masked text frames out and the server's
// unmasked frames in. Pure functions over caller buffers; the connection that
// uses them is lobby_client.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest text the lobby sends or reads in one frame.
inline constexpr size_t LOBBY_WS_MAX_TEXT = 17806;
// A key is 16 random bytes in Base64 (24 characters); the accept value is 28.
inline constexpr size_t LOBBY_WS_KEY_CHARS = 24;
inline constexpr size_t LOBBY_WS_ACCEPT_CHARS = 28;

inline constexpr uint8_t LOBBY_WS_OP_CONTINUATION = 0x0;
inline constexpr uint8_t LOBBY_WS_OP_TEXT = 0x1;
inline constexpr uint8_t LOBBY_WS_OP_CLOSE = 0x8;
inline constexpr uint8_t LOBBY_WS_OP_PING = 0x9;

struct LobbyWsFrame {
    uint8_t opcode;
    uint8_t fin;
    const uint8_t* payload;  // inside the parsed buffer
    size_t payload_len;
    size_t frame_len;  // header and payload
};

inline constexpr int LOBBY_WS_NEED_MORE = 0;
inline constexpr int LOBBY_WS_FRAME = 1;
// A masked server frame, a 64-bit length or a control frame over 125 bytes:
// the stream cannot be trusted past it.
inline constexpr int LOBBY_WS_PROTOCOL_ERROR = -1;

extern "C" {

// One final text frame of `len` bytes (at most 65,535) masked with `mask`
// into out. The frame's length, or -1 when it does not fit in `cap`.
int dnet_ws_encode_text(const char* text, size_t len, const uint8_t mask[4], uint8_t* out, size_t cap);
// Looks at the front of buf: LOBBY_WS_FRAME with *f filled, LOBBY_WS_NEED_MORE
// until the whole frame is there, or LOBBY_WS_PROTOCOL_ERROR.
int lobby_ws_parse_frame(const uint8_t* buf, size_t len, LobbyWsFrame* f);

// One text frame on a connected socket, masked with a key from the system's
// random source when `mask` is set. 0, or -1 for a null text, one over
// 65,535 bytes or a failed write.
int dnet_ws_write_text(int sock, const char* text, int mask);
// Reads one frame from a connected socket: the text's length with the text
// terminated in buf; 0 when nothing waits or after a ping (its payload is
// read); -1 on a close frame or the peer closing (*closed_out set), an error,
// a 64-bit length, another opcode or a text that does not fit in `size`.
// A frame whose first byte has come is read to its end (at most 2 s a piece).
int dnet_ws_read_text(int sock, char* buf, size_t size, int* closed_out);

// The Sec-WebSocket-Accept value for `key` (SHA-1 of key and the protocol's
// GUID, in Base64) into out (29 bytes with the terminator). 0, or -1 on a
// null or over-long key.
int dnet_ws_accept_key(const char* key, char* out);
// A fresh key from the system's random source into out (25 bytes); 0 or -1.
int lobby_ws_new_key(char* out);
// The GET request that asks for the upgrade; its length, or -1 when it does
// not fit in `cap`.
int lobby_ws_upgrade_request(char* out, size_t cap, const char* path, const char* host, int port, const char* key);
// The answer's header block (up to and including its blank line): 0 when it
// is "HTTP/1.1 101" with "Upgrade: websocket", "Connection: Upgrade" and the
// accept value of `key`, else -1.
int lobby_ws_check_upgrade(const char* answer, size_t len, const char* key);

}  // extern "C"

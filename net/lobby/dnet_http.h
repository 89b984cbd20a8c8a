// A minimal HTTP/1.1 client for the lobby server's JSON requests: one POST per
// connection, the reply read until the server closes (at most 4095 bytes).
#pragma once

#include <cstddef>

inline constexpr int DNET_HTTP_LOOKUP_FAILED = -1;
inline constexpr int DNET_HTTP_CONNECT_FAILED = -2;
inline constexpr int DNET_HTTP_SEND_FAILED = -3;
inline constexpr int DNET_HTTP_SHORT_REPLY = -4;
inline constexpr int DNET_HTTP_TIMEOUT_MS = 5000;

extern "C" {

// POSTs `body` (JSON) to host:port `path`, over TLS when use_tls is set.
// Returns the reply's status code with its body copied (cut to body_size - 1
// bytes) into `body_out`, or one of the failures above.
int dnet_http_post(const char* host, int port, int use_tls, const char* path, const char* body, char* body_out,
                   size_t body_size);

// The status of a raw reply (the three digits at its tenth byte) with its body
// after the first blank line; DNET_HTTP_SHORT_REPLY below 12 bytes.
int dnet_http_parse_reply(const char* reply, size_t length, char* body_out, size_t body_size);

}  // extern "C"

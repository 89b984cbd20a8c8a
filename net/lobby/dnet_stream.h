// One outgoing TCP connection, optionally inside TLS, for the lobby's
// request/reply and WebSocket clients. TLS verifies the server against the
// system's trust store (OpenSSL's default paths, so SSL_CERT_FILE and
// SSL_CERT_DIR apply), sends the host name as SNI and checks the certificate
// names that host (or IP address); any verification failure refuses the
// connection.
#pragma once

#include <cstddef>
#include <cstdint>

struct DNetStream;

inline constexpr int DNET_STREAM_LOOKUP_FAILED = -1;
inline constexpr int DNET_STREAM_CONNECT_FAILED = -2;

extern "C" {

// Tries each address of host:port in turn (each connect, send and receive
// bounded by timeout_ms). A bracketed IPv6 literal is looked up without its
// brackets. 0 with *out set, or one of the failures above (a failed TLS
// handshake or verification counts as a failed connect).
int dnet_stream_connect(const char* host, uint16_t port, int use_tls, int timeout_ms, DNetStream** out);
// 0 when every byte was sent, else -1.
int dnet_stream_send_all(DNetStream* s, const void* data, size_t size);
// Bytes received (> 0), 0 when the peer closed, -1 on an error or time-out.
int dnet_stream_recv(DNetStream* s, void* buf, size_t size);
void dnet_stream_close(DNetStream** s);

}  // extern "C"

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
inline constexpr int DNET_STREAM_WOULD_BLOCK = -3;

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

// Non-blocking use after the connect (the lobby's WebSocket, pumped once per
// frame): the stream's socket stops waiting and the calls below never block.
int dnet_stream_set_nonblocking(DNetStream* s);
// Bytes sent (> 0), DNET_STREAM_WOULD_BLOCK when nothing could be sent now,
// -1 on an error. A TLS stream must be called again with the same bytes after
// DNET_STREAM_WOULD_BLOCK.
int dnet_stream_try_send(DNetStream* s, const void* data, size_t size);
// Bytes received (> 0), 0 when the peer closed, DNET_STREAM_WOULD_BLOCK when
// nothing is waiting, -1 on an error.
int dnet_stream_try_recv(DNetStream* s, void* buf, size_t size);
// The numeric address of the connected peer ("" when it cannot be had).
void dnet_stream_peer_addr(const DNetStream* s, char* out, size_t size);
// The address of this end of the connection (the interface it left by), as
// text; empty when unknown.
void dnet_stream_local_addr(const DNetStream* s, char* out, size_t size);

}  // extern "C"

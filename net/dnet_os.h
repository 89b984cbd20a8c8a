// The network library's lowest layer: UDP sockets, clocks, sleeping and
// random bytes, plus host:port parsing and IPv4 name resolution. Every other
// part of the library reaches the system only through these functions. All
// sockets are IPv4.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

typedef uint64_t DNetSocket;
inline constexpr DNetSocket DNET_SOCKET_INVALID = ~static_cast<DNetSocket>(0);
// The 16-byte IPv4 socket address (family, port and address in network order).
typedef struct sockaddr_in DNetSockAddr;

extern "C" {

void dnet_os_startup(void);
int dnet_os_socket_valid(DNetSocket s);
DNetSocket dnet_os_socket_create_dgram(void);
void dnet_os_socket_destroy(DNetSocket* s);
int dnet_os_setsockopt_reuseaddr(DNetSocket s, int flag);
int dnet_os_setsockopt_broadcast(DNetSocket s, int flag);
int dnet_os_setsockopt_recvbuf(DNetSocket s, int bytes);
int dnet_os_bind(DNetSocket s, const DNetSockAddr* addr);
int dnet_os_set_nonblocking(DNetSocket s);
// One datagram: its length, or -1. `would_block` (cleared first) tells an
// empty queue apart from a real error.
int dnet_os_recvfrom(DNetSocket s, void* buf, int size, DNetSockAddr* from, int* would_block);
int dnet_os_sendto(DNetSocket s, const void* data, int len, const DNetSockAddr* to);
uint64_t dnet_os_wall_ms(void);
uint64_t dnet_os_monotonic_ms(void);
void dnet_os_sleep_micros(uint32_t micros);
// -1 for an invalid socket or a poll error, 1 when readable (or hung up or in
// error), else 0.
int dnet_os_poll_recv(DNetSocket s, int timeout_ms);
int dnet_os_last_error(void);
int dnet_os_random_bytes(void* buf, size_t len);
// Splits "host:port" at the last ':'. An empty host gives "0.0.0.0"; port 0
// parses (callers needing a real port refuse it).
int dnet_os_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port);
int dnet_os_resolve_sockaddr(const char* host, uint16_t port, DNetSockAddr* out);

// The decimal value of environment variable `name` when it is all digits
// and within lo..hi, else `fallback`.
uint64_t dnet_os_env_decimal(const char* name, uint64_t lo, uint64_t hi, uint64_t fallback);

// Test seam: while set, dnet_os_monotonic_ms returns `fn(user)` instead of
// the system's monotonic clock. Null restores the system clock.
void dnet_os_set_test_clock(uint64_t (*fn)(void* user), void* user);

}  // extern "C"

// Sockets as far as the program needs them outside the netplay stack: the
// network interface's start-up and a UDP bind probe.
#pragma once

#include <cstdint>

// 0 when the socket interface was started by this call, 1 when an earlier
// call had started it, else the error code (POSIX needs no start-up).
int32_t plat_net_startup(void);
// True when an IPv4 UDP socket can be bound to `port` on every local
// address right now (the socket is closed again at once).
bool plat_udp_port_bindable(uint16_t port);

// A TCP listener on 127.0.0.1:`port` only (SO_REUSEADDR, close-on-exec,
// non-blocking, backlog 16). Returns the socket, or -1 with `error` set to
// errno and `stage` to "socket", "bind" or "listen".
int plat_tcp_listen_loopback(uint16_t port, int* error, const char** stage);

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

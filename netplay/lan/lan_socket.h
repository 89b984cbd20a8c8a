// The LAN socket a room's host and a remote guest share, with its receive
// trace (lan_host.cpp); the datagram code answers a refused JOIN through it.
#pragma once

#include <netinet/in.h>

bool ae_np_lan_udp_ensure(bool bind_port, int port);
void ae_np_lan_udp_close(void);
bool ae_np_lan_udp_is_open(void);
void ae_np_lan_udp_sendto(const sockaddr_in& to, const char* text);
// One pending datagram, zero-terminated: its length, or -1 when none.
int ae_np_lan_udp_recv(char* buf, int capacity, sockaddr_in* from);
bool ae_np_lan_trace_on(void);
void ae_np_lan_trace_receive(const char* text, const sockaddr_in& from);
bool ae_np_lan_same_addr(const sockaddr_in& a, const sockaddr_in& b);

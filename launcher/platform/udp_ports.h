// UDP port probing for the netplay pages: is a port free, find a free one,
// the guest's bind address, and the port of an endpoint text
// ("host:port"). A free answer is a snapshot: another program may take the
// port before the real bind. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

int32_t ruv_net_startup(void);
// 1 when a UDP socket binds to `port` on all local IPv4 addresses now.
int32_t launcher_udp_port_available(int32_t port);
// The first bindable port of `count` from `base` up (never past 65535), or
// -1. A base outside 1..65535 means 7777, a count of 0 or below 32.
int32_t launcher_udp_find_free_port(int32_t base, int32_t count);
// "0.0.0.0:%d" with the first bindable port of 7778..7809; -1 when none is
// free or the text does not fit (size below 16 included).
int32_t launcher_udp_prepare_guest_bind(char* buf, size_t size);
// The number after the last ":" when it is 1..65535, else 7777.
int32_t launcher_endpoint_port(const char* text);
// Rewrites `text` as "<host>:<port>" (host: what precedes the last ":", or
// the whole text without one, at most 63 characters, "0.0.0.0" when empty);
// -1 for a null text, a size below 4, a bad port or a result that does not fit.
int32_t launcher_endpoint_set_port(char* text, size_t size, int32_t port);

}  // extern "C"

// Tests put a probe in place of the real bind (null restores it).
void launcher_udp_set_probe_for_test(bool (*probe)(uint16_t port));

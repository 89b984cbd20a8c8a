// Endpoint texts ("host:port") and the transport the join record names.
#include "netplay/lobby/lobby_endpoint.h"

#include "netplay/lobby/lobby_state.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Four numbers 0..255 and nothing else; the numbers into q.
bool ipv4_literal(const char* text, int q[4]) {
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return false;
        int v = 0, digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            // Three digits at most keep v below 1000, so it cannot overflow; "256" fails on value
            // and "0001" on length, while "010" reads as decimal 10.
            if (++digits > 3 || v > 255) return false;
        }
        q[i] = v;
        if (i < 3 && *p++ != '.') return false;
    }
    // Trailing text fails here, a ":port" included, so callers cut the port off first.
    return *p == 0;
}

}  // namespace

int endpoint_port(const char* endpoint) {
    const char* colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    if (!colon || !colon[1]) return 0;
    char* end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    // A stray character after the digits refuses the whole text: "host:80x" and "host:70000" both
    // give 0.
    if (*end || port < 1 || port > 65535) return 0;
    return static_cast<int>(port);
}

int host_is_private_ipv4(const char* host) {
    int q[4];
    if (!host || !ipv4_literal(host, q)) return 0;
    return q[0] == 10 || (q[0] == 172 && q[1] >= 16 && q[1] <= 31) || (q[0] == 192 && q[1] == 168) ? 1 : 0;
}

int endpoint_port_is_zero(const char* endpoint) {
    const char* colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    if (!colon || !colon[1]) return 1;
    // Looser than endpoint_port: "host:70000" counts as a non-zero port here, and "host:abc" as
    // zero.
    return std::atoi(colon + 1) == 0 ? 1 : 0;
}

int endpoint_is_public_ipv4(const char* endpoint) {
    if (!endpoint || std::strlen(endpoint) > 127) return 0;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || endpoint_port(endpoint) == 0) return 0;
    const std::string host(endpoint, static_cast<size_t>(colon - endpoint));
    int q[4];
    // A first number of 1 to 223 keeps out 0.x and everything from multicast (224) upwards.
    if (!ipv4_literal(host.c_str(), q) || q[0] < 1 || q[0] > 223) return 0;
    if (q[0] == 10 || q[0] == 127 || (q[0] == 169 && q[1] == 254)) return 0;
    if ((q[0] == 172 && q[1] >= 16 && q[1] <= 31) || (q[0] == 192 && q[1] == 168)) return 0;
    return 1;
}

int using_server_input_relay(void) {
    const PsxLobbyJoinInfo& j = g_lc.join;
    // Both direct transports rule out a relay before the forced flag is looked at. Without that
    // flag a relay is inferred when both endpoints are the same text with a usable port and differ
    // from this client's own bind.
    if (j.transport_ice || j.transport_host) return 0;
    if (g_lc.caps.present && g_lc.caps.force_input_relay) return 1;
    if (endpoint_port_is_zero(j.host_endpoint) || endpoint_port_is_zero(j.guest_endpoint)) return 0;
    if (std::strcmp(j.host_endpoint, j.guest_endpoint) != 0) return 0;
    return !g_lc.bind_endpoint[0] || std::strcmp(j.host_endpoint, g_lc.bind_endpoint) != 0;
}

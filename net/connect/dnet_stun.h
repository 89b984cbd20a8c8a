// The public IPv4 address (and UDP port) this machine is seen under from
// outside, learned with one STUN Binding transaction (no authentication).
// The host port opening reuses the response parser on its game socket.
#pragma once

#include <cstdint>

struct DNetExternalIpv4Config {
    const char* host;    // STUN server; null or empty: the default server (not copied)
    uint16_t port;       // 0: 19302
    int32_t timeout_ms;  // <= 0: 750; cut to 1000
};

inline constexpr uint32_t DNET_STUN_MAGIC = 0x2112A442u;

extern "C" {

void dnet_external_ipv4_config_init(DNetExternalIpv4Config* config);
// Writes "a.b.c.d". 0; a discovery error: -1 bad bind text, -2 no address,
// -3 socket error, -4 no usable answer, -5 only malformed answers, -6 random
// failure, -7 bind failure; or -1 for a missing or too small buffer (which
// is left empty).
int dnet_external_ipv4_discover(const DNetExternalIpv4Config* config, char* out, int out_size);
// As above from a socket bound to `local_bind` ("host:port", port nonzero);
// writes "a.b.c.d:port".
int dnet_external_udp_endpoint_discover(const DNetExternalIpv4Config* config, const char* local_bind, char* out,
                                        int out_size);
// 0 with the mapped address (and port) in host order; 1 for a well-formed
// success response of another transaction; -1 otherwise.
int dnet_stun_parse_binding_response_ex(const uint8_t* data, int length, const uint8_t txid[12], uint32_t* address,
                                        uint16_t* port);
int dnet_stun_parse_binding_response(const uint8_t* data, int length, const uint8_t txid[12], uint32_t* address);

}  // extern "C"

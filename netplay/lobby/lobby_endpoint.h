// Endpoint texts ("host:port") and the transport the join record names: the
// checks the launch, the host advertisement and the latency probes share.
#pragma once

// The port after the last ':' (0 when missing or not 1..65,535 digits).
int endpoint_port(const char* endpoint);
// A dotted IPv4 address in 10/8, 172.16/12 or 192.168/16 (no port).
int host_is_private_ipv4(const char* host);
// 1 when the text has no ':', nothing after the last one, or port 0.
int endpoint_port_is_zero(const char* endpoint);
// A dotted IPv4 address outside the private, loopback, link-local and
// multicast ranges, with a port of 1 to 65,535.
int endpoint_is_public_ipv4(const char* endpoint);
// Whether both players talk to one relay endpoint the server gave.
int using_server_input_relay(void);

// Local IPv4 addresses offered as LAN endpoints, UDP port probes and the
// host:port rewrite of an endpoint text.
#pragma once

#include <cstddef>
#include <cstdint>

struct DNetIpv4Candidate {
    char address[16];          // dotted "%u.%u.%u.%u"
    char interface_name[128];  // UTF-8
};

// One collected address before ranking (host byte order).
struct DNetIpv4Ranked {
    uint32_t address;
    char interface_name[128];
    uint8_t preferred;
    uint8_t rank_class;
};

extern "C" {

// The machine's usable IPv4 addresses, best first. Returns how many distinct
// addresses exist (only `capacity` are written), or -1.
int dnet_ipv4_enumerate(DNetIpv4Candidate* out, int capacity);
// Filters, ranks, sorts and de-duplicates `list` (sorted in place) into `out`.
int dnet_ipv4_normalize_candidates(DNetIpv4Ranked* list, size_t count, uint32_t preferred, DNetIpv4Candidate* out,
                                   int capacity);
int dnet_udp_port_available(int port);
int dnet_udp_find_free_port(int first_port, int span);
int dnet_endpoint_set_port(char* text, size_t size, int port);

}  // extern "C"

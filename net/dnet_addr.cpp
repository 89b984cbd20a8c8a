/*
 * Lists this machine's IPv4 addresses in order of usefulness, looks for free UDP ports and
 * rewrites the port of an endpoint text. Enumeration collects the addresses of interfaces that are
 * up, asks the routing table which one carries outgoing traffic, and passes both to the
 * normalizing step, which filters, ranks, removes duplicates and formats. That step works on a
 * plain list, so it can also be called without touching the system. Addresses are held in host
 * byte order throughout, and no state is kept between calls.
 */
#include "net/dnet_addr.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/dnet_os.h"
#include "platform/plat_socket.h"

namespace {

// Any routable public address serves: the socket is only connected, never
// written to, to learn which local address carries outgoing traffic.
constexpr uint32_t kPublicProbeAddress = 0x08080808u;
constexpr char kUnnamed[] = "Unnamed interface";

uint8_t rank_class_of(uint32_t a) {
    const uint32_t o1 = a >> 24;
    const uint32_t o2 = (a >> 16) & 0xFF;
    if (o1 == 10 || (o1 == 172 && (o2 & 0xF0) == 16) || (o1 == 192 && o2 == 168)) return 0;
    if (o1 == 100 && (o2 & 0xC0) == 64) return 1;
    if (o1 == 169 && o2 == 254) return 3;
    if (o1 == 127) return 4;
    return 2;
}

// The preferred address comes first, then the class, then the number. The first two follow from
// the address, so entries with equal addresses end up side by side, ordered by name.
bool ranked_before(const DNetIpv4Ranked& a, const DNetIpv4Ranked& b) {
    if (a.preferred != b.preferred) return a.preferred > b.preferred;
    if (a.rank_class != b.rank_class) return a.rank_class < b.rank_class;
    if (a.address != b.address) return a.address < b.address;
    return std::strcmp(a.interface_name, b.interface_name) < 0;
}

// Cuts to fit and always terminates; `size` must be at least 1. A null source gives an empty text.
void copy_text(char* dst, size_t size, const char* src) {
    const size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

uint32_t preferred_local_address() {
    DNetSocket s = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(s)) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    to.sin_addr.s_addr = htonl(kPublicProbeAddress);
    uint32_t found = 0;
    const int fd = static_cast<int>(s);
    // Connecting a UDP socket sends nothing; it makes the system choose a route and with it the
    // local address read below. Without a route the result stays 0, meaning no preference.
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) found = ntohl(local.sin_addr.s_addr);
    }
    dnet_os_socket_destroy(&s);
    return found;
}

}  // namespace

extern "C" {

int dnet_ipv4_normalize_candidates(DNetIpv4Ranked* list, size_t count, uint32_t preferred, DNetIpv4Candidate* out,
                                   int capacity) {
    // The count is returned as an int, so a longer list could not be reported.
    if (count > static_cast<size_t>(INT_MAX)) return -1;
    if ((count && !list) || (capacity > 0 && !out)) return -1;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t first = list[i].address >> 24;
        // Drops 0.x.x.x as well as multicast and everything above it.
        if (first == 0 || first >= 224) continue;
        DNetIpv4Ranked r = list[i];
        r.preferred = (preferred != 0 && r.address == preferred) ? 1 : 0;
        r.rank_class = rank_class_of(r.address);
        // Compacts the caller's list in place; `kept` never passes `i`, so no unread entry is
        // overwritten. The list is left filtered and sorted.
        list[kept++] = r;
    }
    if (kept >= 2) std::sort(list, list + kept, ranked_before);
    int distinct = 0;
    for (size_t i = 0; i < kept; ++i) {
        // Comparing with the neighbour is enough because of the sort. The first name in order
        // stands for the address.
        if (i > 0 && list[i].address == list[i - 1].address) continue;
        if (distinct < capacity) {
            const uint32_t a = list[i].address;
            std::snprintf(out[distinct].address, sizeof out[distinct].address, "%u.%u.%u.%u", a >> 24,
                          (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
            copy_text(out[distinct].interface_name, sizeof out[distinct].interface_name,
                      list[i].interface_name[0] ? list[i].interface_name : kUnnamed);
        }
        // Counts past the capacity as well, so a result above it tells the caller how much room is
        // needed; a capacity of 0 just counts.
        ++distinct;
    }
    return distinct;
}

int dnet_ipv4_enumerate(DNetIpv4Candidate* out, int capacity) {
    if (capacity > 0 && !out) return -1;
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) != 0) return -1;
    std::vector<DNetIpv4Ranked> list;
    list.reserve(16);
    for (ifaddrs* it = ifs; it; it = it->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP)) continue;
        DNetIpv4Ranked r{};
        r.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        copy_text(r.interface_name, sizeof r.interface_name, it->ifa_name && *it->ifa_name ? it->ifa_name : kUnnamed);
        list.push_back(r);
    }
    freeifaddrs(ifs);
    return dnet_ipv4_normalize_candidates(list.data(), list.size(), preferred_local_address(), out, capacity);
}

int dnet_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    return plat_udp_port_bindable(static_cast<uint16_t>(port)) ? 1 : 0;
}

int dnet_udp_find_free_port(int first_port, int span) {
    if (first_port < 1 || first_port > 65535) first_port = 7777;
    if (span <= 0) span = 32;
    // Defaults try 7777 to 7808. The range also ends at the last valid port: 65530 with a span of
    // 32 tries only six ports.
    for (int i = 0; i < span && first_port + i <= 65535; ++i)
        if (dnet_udp_port_available(first_port + i)) return first_port + i;
    return -1;
}

int dnet_endpoint_set_port(char* text, size_t size, int port) {
    if (!text || size < 4 || port < 1 || port > 65535) return -1;
    char host[64] = "0.0.0.0";
    char parsed[129];
    uint16_t old_port = 0;
    if (dnet_os_parse_hostport(text, parsed, sizeof parsed, &old_port) == 0 && text[0] != ':') {
        copy_text(host, sizeof host, parsed);
    } else if (text[0] && text[0] != ':') {
        const char* colon = std::strrchr(text, ':');
        const size_t len = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
        const size_t n = std::min(len, sizeof host - 1);
        std::memcpy(host, text, n);
        host[n] = 0;
        if (!host[0]) copy_text(host, sizeof host, "0.0.0.0");
    }
    char result[80];
    const int n = std::snprintf(result, sizeof result, "%s:%d", host, port);
    // Built aside and checked first, so a result that does not fit leaves the caller's text
    // unchanged.
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    std::memcpy(text, result, static_cast<size_t>(n) + 1);
    return 0;
}

}  // extern "C"

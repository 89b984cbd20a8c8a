// A flood of datagrams that carry a peer's address and a well-formed header
// but a wrong tag, for measuring how a match holds up under them (a test
// tool; np_flood_measure.sh drives it). It writes raw IPv4 packets, so the
// source address can be the peer's own; it needs the raw-socket right of a
// network namespace of its own (run_isolated.sh gives one).
//   np_flood --from IP:PORT --to IP:PORT --rate N --seconds S [--session ID] [--bytes N]
// --bytes pads each datagram (before its tag) to N bytes, up to the largest
// the wire carries.
// Prints "np_flood: sent N datagrams in S s" at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "net/dnet_proto.h"

namespace {

bool endpoint(const std::string& text, sockaddr_in* out) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

// One packet: IPv4 and UDP headers, then a HELLO of the match's session and
// 16 bytes where its tag belongs that do not match any key.
int packet(const sockaddr_in& from, const sockaddr_in& to, uint32_t session, uint32_t n, int bytes, uint8_t* out,
           int cap) {
    const int ip_bytes = static_cast<int>(sizeof(iphdr)), udp_bytes = static_cast<int>(sizeof(udphdr));
    uint8_t* payload = out + ip_bytes + udp_bytes;
    int inner = dnet_proto_encode_hello(payload, cap - ip_bytes - udp_bytes, DNET_PROTOCOL_KEY, session, 1, 2, 2,
                                              DNET_PROTO_WIRE_VERSION);
    if (inner <= 0) return -1;
    while (inner < bytes && inner < DNET_PROTO_MAX_DATAGRAM) payload[inner++] = 0;
    for (int i = 0; i < DNET_PROTO_TAG_BYTES; ++i) payload[inner + i] = static_cast<uint8_t>(n * 2654435761u >> (i % 4 * 8));
    const int body = inner + DNET_PROTO_TAG_BYTES;
    auto* ip = reinterpret_cast<iphdr*>(out);
    *ip = iphdr{};
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<uint16_t>(ip_bytes + udp_bytes + body));
    ip->saddr = from.sin_addr.s_addr;
    ip->daddr = to.sin_addr.s_addr;
    auto* udp = reinterpret_cast<udphdr*>(out + ip_bytes);
    udp->source = from.sin_port;
    udp->dest = to.sin_port;
    udp->len = htons(static_cast<uint16_t>(udp_bytes + body));
    udp->check = 0;  // none: allowed over IPv4
    return ip_bytes + udp_bytes + body;
}

}  // namespace

int main(int argc, char** argv) {
    sockaddr_in from{}, to{};
    long rate = 0;
    double seconds = 0;
    uint32_t session = 1;
    int bytes = 0;
    bool have_from = false, have_to = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--from") have_from = endpoint(argv[i + 1], &from);
        else if (a == "--to") have_to = endpoint(argv[i + 1], &to);
        else if (a == "--rate") rate = std::atol(argv[i + 1]);
        else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (a == "--bytes") bytes = std::atoi(argv[i + 1]);
        else if (a == "--session") session = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    if (!have_from || !have_to || rate <= 0 || seconds <= 0) {
        std::fprintf(stderr,
                     "usage: np_flood --from IP:PORT --to IP:PORT --rate N --seconds S [--session ID] [--bytes N]\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (fd < 0) {
        std::perror("np_flood: raw socket");
        return 77;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    uint8_t buf[2048];
    uint64_t sent = 0;
    // Bursts every millisecond keep the rate without a busy loop.
    for (Clock::time_point tick = start; Clock::now() < end; tick += std::chrono::milliseconds(1)) {
        const uint64_t due = static_cast<uint64_t>(
            std::chrono::duration<double>(tick + std::chrono::milliseconds(1) - start).count() * rate);
        while (sent < due) {
            const int n = packet(from, to, session, static_cast<uint32_t>(sent), bytes, buf, sizeof buf);
            if (n < 0 || sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
                break;
            ++sent;
        }
        std::this_thread::sleep_until(tick + std::chrono::milliseconds(1));
    }
    close(fd);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("np_flood: sent %llu datagrams in %.1f s\n", static_cast<unsigned long long>(sent), took);
    return 0;
}

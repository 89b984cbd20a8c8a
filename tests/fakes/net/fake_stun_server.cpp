/*
 * Answers from the responder's thread with a fixed 32-byte reply: a 20-byte header and one 12-byte
 * attribute. Other datagrams are dropped uncounted, and the atomic request count lets the test
 * follow progress from its own thread.
 */
#include "fake_stun_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace {

constexpr uint32_t kCookie = 0x2112A442u;

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v >> 16));
    put16(p + 2, static_cast<uint16_t>(v));
}

// The result is in host order, because put32 writes the big-endian bytes itself. Text that does
// not parse gives 0.0.0.0.
uint32_t parse_ipv4(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return ntohl(a.s_addr);
}

}  // namespace

// `udp_` is declared last, so its thread starts after the other members are set and is joined
// before they go.
FakeStunServer::FakeStunServer(const std::string& mapped, uint16_t mapped_port)
    : mapped_(parse_ipv4(mapped)),
      mapped_port_(mapped_port),
      udp_([this](int fd, uint8_t* d, int n, const sockaddr_in& from) { answer(fd, d, n, from); }) {}

void FakeStunServer::answer(int fd, const uint8_t* req, int length, const sockaddr_in& from) {
    // A Binding request: type 0x0001, no attributes.
    if (length != 20 || req[0] != 0 || req[1] != 1) return;
    ++requests_;
    const uint16_t port = mapped_port_ ? mapped_port_ : ntohs(from.sin_port);
    uint8_t reply[32] = {};
    put16(reply, 0x0101);
    put16(reply + 2, 12);
    put32(reply + 4, kCookie);
    // The client matches the reply to its request by this transaction ID.
    std::memcpy(reply + 8, req + 8, 12);
    put16(reply + 20, 0x0020);  // XOR-MAPPED-ADDRESS
    put16(reply + 22, 8);
    reply[25] = 0x01;  // IPv4
    // Port 5000 (0x1388) goes out as 0x1388 ^ 0x2112 = 0x329A.
    put16(reply + 26, static_cast<uint16_t>(port ^ (kCookie >> 16)));
    put32(reply + 28, mapped_ ^ kCookie);
    ::sendto(fd, reply, sizeof reply, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
}

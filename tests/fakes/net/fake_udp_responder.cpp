/*
 * One thread waits for datagrams in short turns, so that it notices the stop and hold flags, which
 * other threads set, without needing a wake-up.
 */
#include "fake_udp_responder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

int fake_udp_loopback_socket(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    *port = ntohs(addr.sin_port);
    return fd;
}

FakeUdpResponder::FakeUdpResponder(Answer answer) : answer_(std::move(answer)) {
    fd_ = fake_udp_loopback_socket(&port_);
    // Started last, since the loop uses the socket at once.
    thread_ = std::thread([this] { run(); });
}

// The thread must have ended before the socket closes, or the loop could poll a closed descriptor.
FakeUdpResponder::~FakeUdpResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void FakeUdpResponder::run() {
    while (!stop_) {
        if (held_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd p{fd_, POLLIN, 0};
        // The flag is read again because a hold may arrive during the wait of up to 10 ms; the
        // datagram then stays in the socket.
        if (::poll(&p, 1, 10) != 1 || held_) continue;
        // Longer datagrams are cut to 256 bytes.
        uint8_t buf[256];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) answer_(fd_, buf, static_cast<int>(n), from);
    }
}

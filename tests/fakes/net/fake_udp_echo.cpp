/*
 * The responder's thread fills the last datagram and the test's thread copies it out, both under
 * the mutex; the mode and the count are atomics.
 */
#include "fake_udp_echo.h"

#include <sys/socket.h>

FakeUdpEcho::FakeUdpEcho()
    : udp_([this](int fd, uint8_t* d, int n, const sockaddr_in& from) { answer(fd, d, n, from); }) {}

std::vector<uint8_t> FakeUdpEcho::last() {
    std::lock_guard<std::mutex> lock(mu_);
    return last_;
}

void FakeUdpEcho::answer(int fd, uint8_t* data, int length, const sockaddr_in& from) {
    {
        // Saved before the mode alters the bytes, so the test sees what was really sent.
        std::lock_guard<std::mutex> lock(mu_);
        last_.assign(data, data + length);
    }
    int out = length;
    if (mode_ == Short) out = 9;
    if (mode_ == OtherNonce && length > 6) data[6] ^= 0xFF;
    ::sendto(fd, data, static_cast<size_t>(out), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    ++answered_;
}

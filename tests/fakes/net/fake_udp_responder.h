// A UDP responder thread on 127.0.0.1 for the loopback fakes: each datagram
// received goes to the answer function with the socket to reply on. While
// held it reads nothing (datagrams wait in the socket).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class FakeUdpResponder {
  public:
    using Answer = std::function<void(int fd, uint8_t* data, int length, const sockaddr_in& from)>;
    explicit FakeUdpResponder(Answer answer);
    ~FakeUdpResponder();
    FakeUdpResponder(const FakeUdpResponder&) = delete;
    FakeUdpResponder& operator=(const FakeUdpResponder&) = delete;

    uint16_t port() const { return port_; }
    void hold() { held_ = true; }
    void release() { held_ = false; }

  private:
    void run();

    Answer answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_{false};
    std::thread thread_;
};

// A UDP socket bound to 127.0.0.1 on a port the system picks (or -1); the
// port into *port.
int fake_udp_loopback_socket(uint16_t* port);

// A STUN server on 127.0.0.1 for tests: answers every Binding request with a
// Binding success response carrying XOR-MAPPED-ADDRESS of the address the
// test chose (and the request's source port unless a port is set). While
// held it reads nothing; released, it answers what waited.
#pragma once

#include "fake_udp_responder.h"

#include <atomic>
#include <cstdint>
#include <string>

class FakeStunServer {
  public:
    // `mapped` is a dotted IPv4 address.
    explicit FakeStunServer(const std::string& mapped, uint16_t mapped_port = 0);

    uint16_t port() const { return udp_.port(); }
    int requests() const { return requests_.load(); }
    void hold() { udp_.hold(); }
    void release() { udp_.release(); }

  private:
    void answer(int fd, const uint8_t* req, int length, const sockaddr_in& from);

    uint32_t mapped_ = 0;
    uint16_t mapped_port_ = 0;
    std::atomic<int> requests_{0};
    FakeUdpResponder udp_;
};

// A UDP responder on 127.0.0.1 for probe tests: answers each datagram with
// its own bytes (so a nonce in them comes back), or cut to 9 bytes, or with
// byte 6 changed; while held it reads nothing.
#pragma once

#include "fake_udp_responder.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class FakeUdpEcho {
  public:
    enum Mode { Echo, Short, OtherNonce };
    FakeUdpEcho();

    uint16_t port() const { return udp_.port(); }
    void set_mode(Mode m) { mode_ = m; }
    void hold() { udp_.hold(); }
    void release() { udp_.release(); }
    int answered() const { return answered_.load(); }
    // The last datagram received.
    std::vector<uint8_t> last();

  private:
    void answer(int fd, uint8_t* data, int length, const sockaddr_in& from);

    std::atomic<int> mode_{Echo};
    std::atomic<int> answered_{0};
    std::mutex mu_;
    std::vector<uint8_t> last_;
    FakeUdpResponder udp_;
};

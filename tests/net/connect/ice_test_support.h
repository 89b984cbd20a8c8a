// Helpers for tests that run real ICE agents on 127.0.0.1: a TURN server
// (coturn) started for the test, an in-process signal relay standing in for
// the lobby, and a wall-clock wait on a condition.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/dnet_ice.h"
#include "net/dnet_os.h"
#include "platform/plat_process.h"

// Polls `done` every few ms until it holds or `limit_ms` of wall time passed
// (a generous bound for loaded machines, not a speed check).
inline bool ice_wait_until(const std::function<bool()>& done, int limit_ms = 30000,
                           const std::function<void()>& step = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (step) step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A peer's emitted signal as the lobby delivers it (1 -> 2, 3 -> 4).
inline DNetIceSignal ice_as_delivered(const DNetIceSignal& s) {
    DNetIceSignal d = s;
    if (d.type == 1) d.type = 2;
    if (d.type == 3) d.type = 4;
    return d;
}

// Signals queued for one side, delivered on the test thread by `deliver`.
struct IceMailbox {
    std::vector<DNetIceSignal> queue;
    std::function<bool(DNetIceSignal&)> filter;  // may edit the signal; false drops it
    static void emit(const DNetIceSignal* s, void* user) {
        auto* box = static_cast<IceMailbox*>(user);
        DNetIceSignal d = ice_as_delivered(*s);
        if (!box->filter || box->filter(d)) box->queue.push_back(d);
    }
    template <typename Push>
    void deliver(Push push) {
        std::vector<DNetIceSignal> now;
        now.swap(queue);
        for (const DNetIceSignal& s : now) push(&s);
    }
};

inline int ice_free_udp_port() {
    DNetSocket s = dnet_os_socket_create_dgram();
    DNetSockAddr a{};
    dnet_os_resolve_sockaddr("127.0.0.1", 0, &a);
    dnet_os_bind(s, &a);
    socklen_t len = sizeof a;
    getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len);
    dnet_os_socket_destroy(&s);
    return ntohs(a.sin_port);
}

// True once something answers a STUN Binding request on 127.0.0.1:port.
inline bool ice_stun_answers(int port) {
    DNetSocket s = dnet_os_socket_create_dgram();
    DNetSockAddr to{};
    dnet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &to);
    uint8_t req[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    dnet_os_sendto(s, req, sizeof req, &to);
    bool ok = false;
    if (dnet_os_poll_recv(s, 100) == 1) {
        uint8_t buf[512];
        DNetSockAddr from{};
        int wb = 0;
        ok = dnet_os_recvfrom(s, buf, sizeof buf, &from, &wb) >= 20;
    }
    dnet_os_socket_destroy(&s);
    return ok;
}

// coturn on 127.0.0.1 with user "u" and the given password; stopped with the object.
struct IceTurnServer {
    plat_process proc;
    int port = 0;
    bool running = false;
    explicit IceTurnServer(const char* password = "p") {
        const std::string bin = plat_find_in_path("turnserver");
        if (bin.empty()) return;
        port = ice_free_udp_port();
        const int low = 40000 + (port % 1000) * 20;
        std::vector<std::string> argv = {bin, "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
                                         "--listening-port=" + std::to_string(port),
                                         "--min-port=" + std::to_string(low),
                                         "--max-port=" + std::to_string(low + 19), "--lt-cred-mech",
                                         std::string("--user=u:") + password, "--realm=test.local",
                                         "--allow-loopback-peers", "--no-cli", "--no-tls", "--no-dtls",
                                         "--pidfile=/tmp/qv_turn_" + std::to_string(getpid()) + "_" + std::to_string(port) + ".pid",
                                         "--no-stdout-log"};
        plat_spawn_options opt;
        opt.stdin_null = true;
        opt.stderr_null = true;
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        opt.stdout_fd = devnull;
        std::string err;
        const bool spawned = plat_spawn(argv, nullptr, "", opt, &proc, &err);
        close(devnull);
        running = spawned && ice_wait_until([&] { return ice_stun_answers(port); }, 20000);
    }
    ~IceTurnServer() { plat_process_close(&proc); }
};

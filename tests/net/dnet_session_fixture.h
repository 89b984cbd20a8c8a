// Sessions on 127.0.0.1 driven by the test clock: each step pumps every
// session, lets admitted ticks advance and moves the clock on.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/dnet_os.h"
#include "net/dnet_session.h"
#include "net/dnet_test_clock.h"

struct DnetPlayer {
    int seat = 0;
    DNetSession* session = nullptr;
    // tick -> checksum of every seat's published payloads
    std::map<uint32_t, uint32_t> rows;
    bool admit = true;

    static void sample(uint32_t tick, DNetInputEntry* e, void* user) {
        const auto* p = static_cast<DnetPlayer*>(user);
        e->length = 2;
        e->payload[0] = static_cast<uint8_t>(tick);
        e->payload[1] = static_cast<uint8_t>(p->seat);
    }
    static void publish(uint32_t tick, const DNetInputEntry* entries, int seats, void* user) {
        auto* p = static_cast<DnetPlayer*>(user);
        uint32_t h = 0x811C9DC5u;
        for (int i = 0; i < seats; ++i) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&entries[i].length);
            for (int k = 0; k < 2; ++k) h = (h ^ b[k]) * 16777619u;
            for (int k = 0; k < entries[i].length; ++k) h = (h ^ entries[i].payload[k]) * 16777619u;
        }
        p->rows[tick] = h;
    }
};

inline DNetSessionConfig dnet_test_config(uint8_t seats, uint8_t slot, uint8_t delay = 3) {
    DNetSessionConfig c{};
    c.seats = seats;
    c.local_slot = slot;
    c.input_delay = delay;
    c.redundancy = 3;
    c.session_id = 1;
    c.protocol_key = 0x444E4554u;
    for (int i = 0; i < 32; ++i) c.match_key[i] = static_cast<uint8_t>(0xC0 + i);
    c.has_match_key = 1;
    return c;
}

inline DNetSession* dnet_test_session(DnetPlayer* p, const DNetSessionConfig& c) {
    DNetSessionCallbacks cb{};
    cb.sample_local = &DnetPlayer::sample;
    cb.publish = &DnetPlayer::publish;
    cb.user = p;
    p->seat = c.local_slot;
    p->session = dnet_session_create(&c, &cb);
    return p->session;
}

inline std::string dnet_loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

// Steps until `done` holds or `max_steps` passed; true when it held.
inline bool dnet_run(DnetTestClock& clock, std::vector<DnetPlayer*> players, const std::function<bool()>& done,
                     int max_steps = 20000, uint64_t step_ms = 2) {
    for (int step = 0; step < max_steps; ++step) {
        for (DnetPlayer* p : players) {
            dnet_session_pump(p->session);
            if (p->admit && dnet_session_is_running(p->session) &&
                dnet_session_try_admit(p->session, dnet_session_sim_tick(p->session)))
                dnet_session_advance(p->session);
        }
        if (done()) return true;
        clock.now += step_ms;
        // Give loopback datagrams a moment to land (bounded; not a timing check).
        dnet_session_wait_recv(players.front()->session, step % 8 == 0 ? 1 : 0);
    }
    return false;
}

// A hand-driven peer on a plain UDP socket speaking the wire format with the
// test match key: it sends what a test scripts and decodes what it receives.
struct DnetRawPeer {
    DNetSocket sock = DNET_SOCKET_INVALID;
    DNetSessionConfig cfg;
    int target_port;
    uint8_t buf[DNET_PROTO_MAX_TAGGED];

    DnetRawPeer(int port, int session_port, uint8_t seats, uint8_t slot)
        : cfg(dnet_test_config(seats, slot)), target_port(session_port) {
        sock = dnet_os_socket_create_dgram();
        DNetSockAddr a{};
        dnet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &a);
        dnet_os_bind(sock, &a);
        dnet_os_set_nonblocking(sock);
    }
    ~DnetRawPeer() { dnet_os_socket_destroy(&sock); }
    uint32_t key() const { return cfg.protocol_key; }
    uint32_t sid() const { return cfg.session_id; }
    // Tags and sends buf[0..n).
    void send(int n) {
        n = dnet_proto_tag_append(buf, n, sizeof buf, cfg.match_key);
        DNetSockAddr to{};
        dnet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(target_port), &to);
        dnet_os_sendto(sock, buf, n, &to);
    }
    // Next datagram that passes the tag and decodes (waits up to 2 s for one).
    bool next(DNetMsg* m, int wait_ms = 2000) {
        for (;;) {
            int n = dnet_os_recvfrom(sock, buf, sizeof buf, nullptr, nullptr);
            if (n < 0) {
                if (wait_ms <= 0 || dnet_os_poll_recv(sock, wait_ms) != 1) return false;
                wait_ms = 0;
                continue;
            }
            n = dnet_proto_tag_verify(buf, n, cfg.match_key);
            if (n > 0 && dnet_proto_decode(buf, n, cfg.protocol_key, m) == 0) return true;
        }
    }
    // Drains everything queued; returns the messages of `type`.
    std::vector<DNetMsg> drain(uint16_t type) {
        std::vector<DNetMsg> out;
        DNetMsg m;
        while (next(&m, 0))
            if (m.type == type) out.push_back(m);
        return out;
    }
};

// A second peer for the session's tests, driven through the network library
// directly in the same process: its scripted pads, its part of the content
// agreement, answers to card probes, and the state-transfer steps a test
// plays by hand (probes and transfers waited for while the module pumps).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/dnet_proto.h"
#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/dnet_state_xfer.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_config.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_session_state.h"

namespace np_test {

constexpr char kKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

inline PsxNetplayConfig lan_config(int slot, const char* bind, const char* peer) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.local_slot = slot;
    std::snprintf(c.bind, sizeof c.bind, "%s", bind);
    std::snprintf(c.peer, sizeof c.peer, "%s", peer);
    for (uint32_t i = 0; i < kNetplayMatchKeyBytes; ++i) c.match_key[i] = static_cast<uint8_t>(i * 0x11);
    c.has_match_key = 1;
    return c;
}

struct Started {
    int code;
    std::string err;
};

// Starts the module's session with both output streams captured.
inline Started start(const PsxNetplayConfig& c) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int code = psx_netplay_start(&c);
    std::string err = testing::internal::GetCapturedStderr();
    err += testing::internal::GetCapturedStdout();
    return {code, err};
}

// Rewinds asked of the rollback driver (tick, seat), recorded by the
// reconciliation tests' stand-in of the driver.
inline std::vector<std::pair<uint32_t, int>> rewinds;

// While non-zero, the suite's host clock (psx_host_mono_ms, defined in
// netplay_diag_test) stands still at this millisecond.
inline uint64_t held_clock_ms = 0;

inline PsxNetPad scripted_pad(uint32_t tick, int seat) {
    PsxNetPad p{};
    p.buttons = static_cast<uint16_t>(~((tick * 7u + static_cast<uint32_t>(seat) * 3u) % 16u == 0 ? 0x0008u
                                                                                                : 1u << (tick % 16u)));
    p.sticks[0] = p.sticks[1] = p.sticks[2] = p.sticks[3] = 128;
    p.pad_type = 0;
    p.valid = 1;
    return p;
}

struct Peer {
    DNetSession* session = nullptr;
    int slot = 1;
    std::vector<std::pair<uint32_t, uint16_t>> applied[2];
    bool other_content = false;
    bool send_content = true;
    int content_seen = 0;  // content messages received
    bool answer_probes = true;
    bool admit = true;
    uint8_t delay = 2;
    uint8_t seats = 2;
    uint32_t seat_mask = 0;  // occupied seats; 0: all

    static void sample(uint32_t tick, DNetInputEntry* e, void* user) {
        PsxNetPad p = scripted_pad(tick, static_cast<Peer*>(user)->slot);
        e->tick = tick;
        e->length = sizeof p;
        std::memcpy(e->payload, &p, sizeof p);
        e->valid = 1;
    }
    static void publish(uint32_t tick, const DNetInputEntry* entries, int count, void* user) {
        auto* g = static_cast<Peer*>(user);
        for (int s = 0; s < count && s < 2; ++s) g->applied[s].push_back({tick, np_pad_from_entry(&entries[s]).buttons});
    }

    void open(const char* bind, const char* peer, uint8_t key_byte, int local_slot = 1) {
        create(key_byte, local_slot);
        ASSERT_EQ(dnet_session_start_lan(session, bind, peer), 0);
    }
    // The session alone, for a test that starts its transport itself.
    void create(uint8_t key_byte, int local_slot) {
        slot = local_slot;
        DNetSessionConfig c{};
        c.seats = seats;
        c.seat_mask = seat_mask;
        c.local_slot = static_cast<uint8_t>(local_slot);
        c.input_delay = delay;
        c.redundancy = 3;
        c.session_id = 1;
        c.protocol_key = DNET_PROTOCOL_KEY;
        for (uint32_t i = 0; i < 32; ++i) c.match_key[i] = static_cast<uint8_t>(i * key_byte);
        c.has_match_key = 1;
        DNetSessionCallbacks cb{};
        cb.sample_local = sample;
        cb.publish = publish;
        cb.user = this;
        session = dnet_session_create(&c, &cb);
        ASSERT_NE(session, nullptr);
    }
    ~Peer() { dnet_session_destroy(session); }

    bool running() const { return dnet_session_is_running(session) != 0; }

    // What a peer module does between frames: its part of the content
    // agreement, its answers to card probes and its next tick.
    void step() {
        dnet_session_pump(session);
        uint32_t w1, w2, w3, w4;
        uint8_t b1, b2, b3;
        while (dnet_session_take_rb_sync(session, &w1, &w2, &w3, &w4, &b1, &b2, &b3))
            if (w1 == kContentTag) ++content_seen;
        if (running() && send_content) {
            for (uint8_t part = 0; part < 4; ++part)
                dnet_session_send_rb_sync(session, kContentTag, s_content.part_low[part] ^ (other_content ? 1u : 0u),
                                          s_content.part_high[part], seat_mask ? seat_mask : (1u << seats) - 1,
                                          static_cast<uint8_t>(slot), 4, part);
        }
        uint8_t op, pslot;
        uint32_t size, value;
        if (answer_probes && dnet_session_state_probe_pending(session, &op, &pslot, &size, &value)) {
            uint32_t own_size = 0, own_crc = 0;
            np_mc_blob_crc(&own_size, &own_crc);
            dnet_session_state_probe_reply(session, own_size == size && own_crc == value);
        }
        if (admit && running() && dnet_session_try_admit(session, dnet_session_sim_tick(session)) != 0)
            dnet_session_advance(session);
    }

    // One round of both peers: this one steps, the module pumps.
    void round() {
        step();
        psx_netplay_pump();
        psx_netplay_wait_recv(1);
    }

    // Rounds until `done` holds; false when it never does.
    bool until(const std::function<bool()>& done, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            round();
        }
        return done();
    }

    // Sends a probe and waits for every reply; -1 when it never completes.
    int probe(uint8_t op, uint8_t state_slot, uint32_t size, uint32_t value) {
        if (!until([&] { return dnet_session_state_probe(session, op, state_slot, size, value) == 0; })) return -1;
        int all = -1;
        const bool replied = until([&] { return dnet_session_state_probe_take_reply(session, &all) != 0; });
        dnet_session_state_probe_finish(session);
        return replied ? all : -1;
    }

    // Sends a blob and waits until every receiver has it.
    bool transfer(uint8_t op, uint8_t state_slot, const std::vector<uint8_t>& blob) {
        // A probe or transfer of the other side's may hold the service first.
        if (!until([&] {
                return dnet_session_state_begin(session, op, state_slot, blob.data(),
                                                static_cast<uint32_t>(blob.size())) == 0;
            }))
            return false;
        int seat = -1;
        const bool done = until([&] {
            return dnet_session_state_take_ready_from(session, &seat, nullptr, nullptr, nullptr, nullptr) != 0 &&
                   seat == slot;
        });
        if (done) dnet_session_state_finish_from(session, slot, 0);
        return done;
    }
};

}  // namespace np_test

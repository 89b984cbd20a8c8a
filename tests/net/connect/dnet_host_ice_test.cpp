// The host ICE hub and its held signals, with real agents on 127.0.0.1 and
// an in-process relay standing in for the lobby; the RTT sample rule.
#include "net/connect/dnet_host_ice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/connect/ice_backend.h"
#include "net/connect/ice_test_support.h"
#include "net/connect/dnet_ice_rtt.h"
#include "net/dnet_test_clock.h"

namespace {

DNetIceSignal text_signal(uint32_t type, const char* text) {
    DNetIceSignal s{};
    s.type = type;
    s.reserved = 255;
    std::snprintf(s.text, sizeof s.text, "%s", text);
    return s;
}

TEST(DnetSigHold, HoldsInOrderRefusesOverflowAndExpires) {
    DNetSigHold hold{};
    const DNetIceSignal s = text_signal(4, "a=candidate:1 1 UDP 1 10.0.0.1 1 typ host");
    for (int i = 0; i < 24; ++i) ASSERT_EQ(dnet_sig_hold_push(&hold, "p0", 1, &s, 1000 + i), 0);
    EXPECT_EQ(dnet_sig_hold_push(&hold, "p0", 1, &s, 2000), -1);
    EXPECT_EQ(hold.overflow, 1u);
    for (int p = 1; p < 8; ++p) ASSERT_EQ(dnet_sig_hold_push(&hold, ("p" + std::to_string(p)).c_str(), 1, &s, 5000), 0);
    EXPECT_EQ(dnet_sig_hold_push(&hold, "p8", 1, &s, 5000), -1);
    EXPECT_EQ(hold.overflow, 2u);
    EXPECT_EQ(dnet_sig_hold_count(&hold, "p0"), 24u);
    ASSERT_NE(dnet_sig_hold_get(&hold, "p0", 23), nullptr);
    EXPECT_EQ(dnet_sig_hold_get(&hold, "p0", 24), nullptr);
    // p0's first item is 31 s old, the others' 27 s.
    dnet_sig_hold_expire(&hold, 32000, 30000);
    EXPECT_EQ(dnet_sig_hold_count(&hold, "p0"), 0u);
    EXPECT_EQ(dnet_sig_hold_count(&hold, "p7"), 1u);
    dnet_sig_hold_clear(&hold);
    EXPECT_EQ(dnet_sig_hold_count(&hold, "p7"), 0u);
}

TEST(DnetIceRttSample, PingTextsAndSamples) {
    char text[64];
    const int n = dnet_ice_ping_format("DNETHP1", 'Q', 1000, 5, text, sizeof text);
    EXPECT_STREQ(text, "DNETHP1Q1000 5");
    DNetIcePing ping{};
    ASSERT_EQ(dnet_ice_ping_parse("DNETHP1", reinterpret_cast<uint8_t*>(text), n, &ping), 1);
    EXPECT_EQ(ping.kind, 'Q');
    EXPECT_EQ(dnet_ice_rtt_sample(&ping, 1040), 35);  // 40 ms there and back, 5 of them held
    ping.hold_ms = 50;
    EXPECT_EQ(dnet_ice_rtt_sample(&ping, 1040), 0);
    ping.ms = 100000;
    EXPECT_EQ(dnet_ice_rtt_sample(&ping, 170000), -1);  // 70 s old
    EXPECT_EQ(dnet_ice_rtt_sample(&ping, 99999), -1);   // from the future
    EXPECT_EQ(dnet_ice_ping_parse("DNETIR2", reinterpret_cast<uint8_t*>(text), n, &ping), 0);
    const char junk[] = "DNETHP1Px 1";
    EXPECT_EQ(dnet_ice_ping_parse("DNETHP1", reinterpret_cast<const uint8_t*>(junk), 11, &ping), 0);

    char path[16];
    dnet_ice_rtt_selected_path(nullptr, path, sizeof path);
    EXPECT_STREQ(path, "none");
}

// Lobby stand-in: signals from one hub to the other, with their sender.
struct Lobby {
    struct Msg {
        std::string to, text;
        uint32_t type, attempt;
    };
    std::vector<Msg> queue;
    std::vector<std::string> json;
    static void send_signal(const char* to, uint32_t type, uint32_t attempt, const char* text, uint64_t user) {
        reinterpret_cast<Lobby*>(user)->queue.push_back({to, text, type, attempt});
    }
    static int send_json(const char* text, uint64_t user) {
        reinterpret_cast<Lobby*>(user)->json.emplace_back(text);
        return 0;
    }
};

struct HubPair {
    DNetHostIce* host = dnet_host_ice_create();
    DNetHostIce* guest = dnet_host_ice_create();
    Lobby to_guest, to_host;  // what each side sent
    DNetHostIcePeer host_peers[1] = {{"guest", 1}};
    DNetHostIcePeer guest_peers[1] = {{"host", 0}};
    DNetHostIceInput input(bool is_host) {
        DNetHostIceInput in{};
        in.active = 1;
        in.is_host = is_host;
        in.local_seat = is_host ? 0 : 1;
        in.peers = is_host ? host_peers : guest_peers;
        in.peer_count = 1;
        in.send_signal = &Lobby::send_signal;
        in.send_json = &Lobby::send_json;
        in.user = reinterpret_cast<uint64_t>(is_host ? &to_guest : &to_host);
        return in;
    }
    void step() {
        DNetHostIceInput h = input(true), g = input(false);
        dnet_host_ice_update(host, &h);
        dnet_host_ice_update(guest, &g);
        std::vector<Lobby::Msg> from_host, from_guest;
        from_host.swap(to_guest.queue);
        from_guest.swap(to_host.queue);
        for (const Lobby::Msg& m : from_host)
            dnet_host_ice_push_signal(guest, "host", 0, m.type, m.attempt, m.text.c_str());
        for (const Lobby::Msg& m : from_guest)
            dnet_host_ice_push_signal(host, "guest", 1, m.type, m.attempt, m.text.c_str());
    }
    ~HubPair() {
        dnet_host_ice_destroy(&host);
        dnet_host_ice_destroy(&guest);
    }
};

struct IceEnv {
    IceEnv() {
        setenv("DNET_HOST_ICE_BIND", "127.0.0.1", 1);
        setenv("DNET_HOST_ICE_NO_STUN", "1", 1);
    }
    ~IceEnv() {
        unsetenv("DNET_HOST_ICE_BIND");
        unsetenv("DNET_HOST_ICE_NO_STUN");
    }
};

TEST(DnetHostIce, TwoHubsConnectReportTheDirectPathAndHandTheAgentOver) {
    IceEnv env;
    HubPair p;
    ASSERT_TRUE(ice_wait_until(
        [&] {
            return dnet_host_ice_peer_completed(p.host, "guest") && dnet_host_ice_peer_completed(p.guest, "host") &&
                   !p.to_host.json.empty() && dnet_host_ice_peer_rtt_ms(p.guest, 0) >= 0;
        },
        30000, [&] { p.step(); }));
    EXPECT_EQ(p.to_host.json[0], "{\"op\":\"path_report\",\"path\":\"direct\",\"ice\":\"host\"}");
    DNetHostIceStatus st;
    dnet_host_ice_status(p.guest, &st);
    EXPECT_EQ(st.mode, 2u);
    EXPECT_EQ(st.completed, 1u);
    EXPECT_STREQ(st.entries[0].path_type, "host");
    EXPECT_STREQ(st.last_path, "direct");
    EXPECT_EQ(st.path_reports, 1u);
    DNetIceAgent* a = dnet_host_ice_take_completed(p.host, "guest");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dnet_ice_agent_is_frozen(a), 1);
    EXPECT_EQ(dnet_ice_agent_state(a), DNET_ICE_COMPLETED);
    dnet_host_ice_destroy_agent(a);
}

// Counts agent creations of the libnice backend.
int g_created = 0;
DNetIceBackend* counting_create(const DNetIceBackendConfig* c, const DNetIceBackendCallbacks* cb, void* user) {
    ++g_created;
    return dnet_ice_backend_nice()->create(c, cb, user);
}

TEST(DnetHostIce, AttemptNumbersHeldSignalsAndRejections) {
    IceEnv env;
    DNetIceBackendOps ops = *dnet_ice_backend_nice();
    ops.create = counting_create;
    dnet_ice_set_backend(&ops);
    g_created = 0;
    DnetTestClock clock;
    DNetHostIce* hub = dnet_host_ice_create();
    Lobby lobby;
    DNetHostIcePeer none[1] = {{"", -1}};
    DNetHostIceInput in{};
    in.active = 1;
    in.is_host = 1;
    in.peers = none;
    in.peer_count = 1;
    in.send_signal = &Lobby::send_signal;
    in.send_json = &Lobby::send_json;
    in.user = reinterpret_cast<uint64_t>(&lobby);
    dnet_host_ice_update(hub, &in);

    // Held before the guest is listed: one from 31 s ago is gone, a fresh one is applied.
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "old", 2, 133, 1, "a=candidate:1 1 UDP 1 127.0.0.1 9 typ host"), 0);
    clock.now += 31000;
    dnet_host_ice_update(hub, &in);
    EXPECT_EQ(dnet_host_ice_held_count(hub, "old"), 0u);
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "g", 1, 131, 1, "v=0\r\n"), 0);
    EXPECT_EQ(dnet_host_ice_held_count(hub, "g"), 1u);
    DNetHostIcePeer peers[1] = {{"g", 1}};
    in.peers = peers;
    dnet_host_ice_update(hub, &in);
    EXPECT_EQ(dnet_host_ice_held_count(hub, "g"), 0u);
    EXPECT_EQ(g_created, 1);

    // Attempt 2 after 1 rebuilds the host's agent; a repeated 2 does not.
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "g", 1, 131, 2, "v=0\r\n"), 0);
    EXPECT_EQ(g_created, 2);
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "g", 1, 131, 2, "v=0\r\n"), 0);
    EXPECT_EQ(g_created, 2);

    // Wrong types, seats and attempt numbers.
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "g", 1, 132, 2, "x"), -1);
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "g", 1, 137, 2, "x"), -1);
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "g", -1, 133, 2, "x"), -1);
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "g", 1, 133, 256, "x"), -1);
    EXPECT_EQ(dnet_host_ice_push_signal(hub, "", 1, 133, 2, "x"), -1);
    DNetHostIceStatus st;
    dnet_host_ice_status(hub, &st);
    EXPECT_EQ(st.rejected, 5u);
    EXPECT_EQ(st.count, 1u);

    // A seat change rebuilds the slot.
    peers[0].seat = 3;
    dnet_host_ice_update(hub, &in);
    EXPECT_EQ(g_created, 3);
    dnet_host_ice_status(hub, &st);
    EXPECT_EQ(st.entries[0].seat, 3);
    dnet_host_ice_destroy(&hub);
    dnet_ice_set_backend(nullptr);
}

TEST(DnetHostIce, UnansweredGuestReportsFailThenRebuildsWithTheNextAttempt) {
    IceEnv env;
    DnetTestClock clock;
    HubPair p;  // the host hub is never updated: nobody answers
    DNetHostIceInput g = p.input(false);
    dnet_host_ice_update(p.guest, &g);
    ASSERT_FALSE(p.to_host.queue.empty());
    EXPECT_EQ(p.to_host.queue[0].type, 131u);
    EXPECT_EQ(p.to_host.queue[0].attempt, 1u);
    clock.now += 25000;
    dnet_host_ice_update(p.guest, &g);
    ASSERT_EQ(p.to_host.json.size(), 1u);
    EXPECT_EQ(p.to_host.json[0], "{\"op\":\"path_report\",\"path\":\"fail\"}");
    p.to_host.queue.clear();
    clock.now += 19999;
    dnet_host_ice_update(p.guest, &g);
    EXPECT_TRUE(p.to_host.queue.empty());
    clock.now += 1;
    dnet_host_ice_update(p.guest, &g);
    // The rebuilt agent's description already carries attempt 2.
    ASSERT_FALSE(p.to_host.queue.empty());
    EXPECT_EQ(p.to_host.queue[0].type, 131u);
    for (const Lobby::Msg& m : p.to_host.queue) EXPECT_EQ(m.attempt, 2u);
    EXPECT_EQ(p.to_host.json.size(), 1u);  // "fail" is reported once
}

TEST(DnetIceRttProbe, RestartsRelayOnlyWhenTheDirectPathStalls) {
    DnetTestClock clock;
    DNetIceConfig c{};
    c.bind_address = "127.0.0.1";
    c.controlling = 1;
    c.turn_host = "127.0.0.1";
    c.turn_port = 9;
    c.turn_username = "u";
    c.turn_password = "rtt-secret";
    DNetIceRtt* p = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_EQ(dnet_ice_rtt_open(&p, &c, nullptr, nullptr), 0);
    char path[16];
    dnet_ice_rtt_selected_path(p, path, sizeof path);
    EXPECT_STREQ(path, "pending");
    dnet_ice_rtt_pump(p);
    clock.now += 3499;
    dnet_ice_rtt_pump(p);
    clock.now += 1;
    dnet_ice_rtt_pump(p);
    dnet_ice_rtt_close(&p);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("auto TURN fallback"), err.rfind("auto TURN fallback"));
    EXPECT_NE(err.find("dnet_ice: auto TURN fallback"), std::string::npos);
    EXPECT_EQ(err.find("rtt-secret"), std::string::npos);
    EXPECT_EQ(dnet_ice_rtt_ms(p), -1);
}

}  // namespace

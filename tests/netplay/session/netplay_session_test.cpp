// The netplay session against the real network library on 127.0.0.1 (the
// suite runs in a network namespace of its own): start refusals and shaping,
// shutdown, the transport and hub seat rules, a delay-sync match against a
// second peer driven by the library directly, content agreement, frame
// commits and the divergence check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/dnet_proto.h"
#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/dnet_state_xfer.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_session_state.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/include/cpu_state.h"

namespace {
int s_rollback_allowed = 1;
int s_fork_cap = 0;
std::vector<uint32_t> s_rewinds;
}  // namespace

// The title profile and the rollback driver as the tests set them.
extern "C" int psx_mod_netplay_rollback_supported(void) {
    return s_rollback_allowed;
}
extern "C" int psx_netplay_rb_baseline_fork_cap(void) {
    return s_fork_cap;
}
extern "C" int psx_netplay_rb_begin_rewind(uint32_t tick, int) {
    s_rewinds.push_back(tick);
    return 1;
}

namespace {

constexpr char kKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

PsxNetplayConfig lan_config(int slot, const char* bind, const char* peer) {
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

Started start(const PsxNetplayConfig& c) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int code = psx_netplay_start(&c);
    std::string err = testing::internal::GetCapturedStderr();
    err += testing::internal::GetCapturedStdout();
    return {code, err};
}

class NetplaySession : public testing::Test {
protected:
    void SetUp() override {
        s_rollback_allowed = 1;
        s_fork_cap = 0;
        s_rewinds.clear();
    }
    void TearDown() override { psx_netplay_shutdown(); }
};

TEST_F(NetplaySession, RefusalsReturnTheirCodeAndLeaveNoSession) {
    struct Case {
        const char* name;
        void (*shape)(PsxNetplayConfig*);
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"disabled", [](PsxNetplayConfig* c) { c->enabled = 0; }, -1, ""},
        {"no key", [](PsxNetplayConfig* c) { c->has_match_key = 0; }, -1,
         "quelvaron: netplay refused — no match key (set PSX_NET_KEY or PSX_NET_WIRE_PLAINTEXT=1)"},
        {"63 digits",
         [](PsxNetplayConfig* c) { std::snprintf(c->content_hex, sizeof c->content_hex, "%.63s", kKeyHex); }, -5, ""},
        {"a g",
         [](PsxNetplayConfig* c) {
             std::snprintf(c->content_hex, sizeof c->content_hex, "%s", kKeyHex);
             c->content_hex[10] = 'g';
         },
         -5, ""},
        {"spectator relay 1",
         [](PsxNetplayConfig* c) {
             c->spectator = 1;
             c->relay_slot = 1;
         },
         -1, "quelvaron: spectator without a usable relay slot (1, seats=2) — refusing to start"},
        {"hub over lan",
         [](PsxNetplayConfig* c) {
             c->ice_host_relay = 1;
             c->transport = 2;
         },
         -4, "psx_netplay: host relay over ICE refused (PSX_NET_TRANSPORT=lan forces UDP)"},
        {"relay without peer", [](PsxNetplayConfig* c) { c->force_input_relay = 1; }, -4,
         "needs a peer or SFU endpoint (empty peer)"},
        {"bad bind", [](PsxNetplayConfig* c) { std::snprintf(c->bind, sizeof c->bind, "not-an-address"); }, -3, ""},
    };
    for (const Case& k : cases) {
        PsxNetplayConfig c = lan_config(0, "127.0.0.1:41000", "");
        k.shape(&c);
        const Started s = start(c);
        EXPECT_EQ(s.code, k.code) << k.name;
        EXPECT_NE(s.err.find(k.line), std::string::npos) << k.name << ": " << s.err;
        EXPECT_EQ(psx_netplay_active(), 0) << k.name;
        EXPECT_STREQ(psx_netplay_transport_name(), "none") << k.name;
        EXPECT_EQ(psx_netplay_local_slot(), -1) << k.name;
    }
}

TEST_F(NetplaySession, StartShapesSeatsDelayAndMasks) {
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41001", "");
    c.rollback = 1;
    c.input_delay = 3;
    Started s = start(c);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_NE(s.err.find("quelvaron: rb session delay floor 3 → 5 (rollback min)"), std::string::npos);
    EXPECT_EQ(g_np.input_delay, 5);
    EXPECT_STREQ(psx_netplay_transport_name(), "lan");
    EXPECT_EQ(psx_netplay_is_host(), 1);

    for (const auto& [asked, got] : {std::pair{0, 0}, {25, 20}, {-4, 0}}) {
        c.input_delay = asked;
        ASSERT_EQ(start(c).code, 0);
        EXPECT_EQ(g_np.input_delay, got) << asked;
    }

    c = lan_config(1, "127.0.0.1:41001", "");
    c.seats = 3;
    ASSERT_EQ(start(c).code, 0);
    EXPECT_EQ(psx_netplay_seat_count(), 2);
    EXPECT_EQ(psx_netplay_local_port(), 1);

    c = lan_config(0, "127.0.0.1:41001", "");
    c.spectator = 1;
    c.relay_slot = 2;
    s = start(c);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(g_np.local_slot, 2);
    EXPECT_EQ(psx_netplay_is_spectator(), 1);
    EXPECT_EQ(psx_netplay_local_port(), -1);

    c = lan_config(0, "127.0.0.1:41001", "");
    c.host_spectates = 1;
    c.seats = 3;
    c.occupied_mask = 0b101;
    s = start(c);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_NE(s.err.find("psx_netplay: occupied_mask=0x5 (sparse seats get local neutral inputs)"), std::string::npos);
    EXPECT_EQ(psx_netplay_peer_seats(), 0b100u);
    EXPECT_EQ(dnet_hc_peer_mask(&g_np.hc), 0u);
    EXPECT_STREQ(psx_netplay_diag_arch(), "host_relay");
}

TEST_F(NetplaySession, ProfileWithoutRollbackStartsInDelaySync) {
    s_rollback_allowed = 0;
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41002", "");
    c.rollback = 1;
    const Started s = start(c);
    ASSERT_EQ(s.code, 0);
    EXPECT_NE(s.err.find("quelvaron: trusted netplay profile forces delay-sync"), std::string::npos);
    EXPECT_EQ(psx_netplay_rollback_mode(), 0);
}

TEST_F(NetplaySession, TheMatchKeyIsNeverPrinted) {
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41003", "127.0.0.1:41004");
    for (uint32_t i = 0; i < kNetplayMatchKeyBytes; ++i) c.match_key[i] = static_cast<uint8_t>(0xA0 + i);
    const Started s = start(c);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.err.find("a0a1a2a3"), std::string::npos);
    EXPECT_EQ(s.err.find("A0A1A2A3"), std::string::npos);
}

TEST_F(NetplaySession, ShutdownTwiceOrWithoutAStartLeavesTheRecordCleared) {
    CPUState cpu{};
    psx_netplay_bind_cpu(&cpu);
    psx_netplay_shutdown();
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41005", "")).code, 0);
    psx_netplay_shutdown();
    psx_netplay_shutdown();
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(g_np.session, nullptr);
    EXPECT_EQ(g_np.guest_sandboxed, 0);
    EXPECT_EQ(g_np.host_card2_sandboxed, 0);
    EXPECT_EQ(g_np.cpu, &cpu);
    EXPECT_EQ(psx_netplay_peer_seats(), 0u);
    EXPECT_STREQ(psx_netplay_diag_arch(), "off");
    psx_netplay_bind_cpu(nullptr);
}

TEST(NetplayTransport, DecisionTable) {
    struct Row {
        int transport, hub, host_lan, relay, online, peer, ice, want;
    };
    const Row rows[] = {
        {0, 1, 0, 0, 0, 0, 1, 2}, {2, 1, 0, 0, 0, 0, 1, -1}, {0, 1, 0, 0, 0, 0, 0, -1}, {0, 0, 1, 0, 1, 0, 1, 0},
        {2, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 0, 1, 0, 1, 1, 0},  {0, 0, 0, 0, 1, 0, 1, -1}, {1, 0, 0, 0, 0, 0, 1, 1},
        {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(psx_transport_decide(r.transport, r.hub, r.host_lan, r.relay, r.online, r.peer, r.ice), r.want)
            << r.transport << r.hub << r.host_lan << r.relay << r.online << r.peer << r.ice;
}

TEST(NetplayTransport, HubSeatMapping) {
    const int32_t map[9] = {-1, 0, 1, -1, -1, -1, -1, -1, -1};
    int32_t slots[8] = {};
    int err = -1;
    const int32_t one[] = {1};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 2, 0, one, 1, slots, &err), 0);
    EXPECT_EQ(slots[0], 1);
    const int32_t spect[] = {0, 1};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, spect, 2, slots, &err), 0);
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[1], 2);
    EXPECT_EQ(psx_ice_hub_map_seats(map, 1, 3, 0, spect, 2, slots, &err), 0);
    EXPECT_EQ(slots[1], 2);
    const int32_t twice[] = {1, 1};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, twice, 2, slots, &err), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(err), "two connections for one seat");
    // Lobby seat 0 without a spectating host is the host's own slot.
    const int32_t host_seat[] = {0, 1};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 2, 0, host_seat, 2, slots, &err), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(err), "a connected seat holds no session slot");
    const int32_t short_list[] = {0};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, short_list, 1, slots, &err), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(err), "a session slot has no connection");
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 1, 2, 0, one, 1, slots, &err), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(err), "bad arguments");
    EXPECT_STREQ(psx_ice_hub_map_error_text(99), "unknown");
}

// ---- A match against a second peer driven through the library ----

PsxNetPad scripted_pad(uint32_t tick, int seat) {
    PsxNetPad p{};
    p.buttons = static_cast<uint16_t>(~((tick * 7u + static_cast<uint32_t>(seat) * 3u) % 16u == 0 ? 0x0008u
                                                                                                : 1u << (tick % 16u)));
    p.sticks[0] = p.sticks[1] = p.sticks[2] = p.sticks[3] = 128;
    p.pad_type = 0;
    p.valid = 1;
    return p;
}

struct Guest {
    DNetSession* session = nullptr;
    std::vector<std::pair<uint32_t, uint16_t>> applied[2];
    bool other_content = false;
    bool answer_probes = true;

    static void sample(uint32_t tick, DNetInputEntry* e, void*) {
        PsxNetPad p = scripted_pad(tick, 1);
        e->tick = tick;
        e->length = sizeof p;
        std::memcpy(e->payload, &p, sizeof p);
        e->valid = 1;
    }
    static void publish(uint32_t tick, const DNetInputEntry* entries, int count, void* user) {
        auto* g = static_cast<Guest*>(user);
        for (int s = 0; s < count && s < 2; ++s) g->applied[s].push_back({tick, np_pad_from_entry(&entries[s]).buttons});
    }

    void open(const char* bind, const char* peer, uint8_t key_byte) {
        DNetSessionConfig c{};
        c.seats = 2;
        c.local_slot = 1;
        c.input_delay = 2;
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
        ASSERT_EQ(dnet_session_start_lan(session, bind, peer), 0);
    }
    ~Guest() { dnet_session_destroy(session); }

    // What a guest module does between frames: its part of the content
    // agreement and its answers to the host's probes.
    void step() {
        dnet_session_pump(session);
        uint32_t w1, w2, w3, w4;
        uint8_t b1, b2, b3;
        while (dnet_session_take_rb_sync(session, &w1, &w2, &w3, &w4, &b1, &b2, &b3)) {
        }
        if (dnet_session_is_running(session)) {
            for (uint8_t part = 0; part < 4; ++part)
                dnet_session_send_rb_sync(session, kContentTag, s_content.part_low[part] ^ (other_content ? 1u : 0u),
                                          s_content.part_high[part], 0b11, 1, 4, part);
        }
        uint8_t op, slot;
        uint32_t size, value;
        if (answer_probes && dnet_session_state_probe_pending(session, &op, &slot, &size, &value)) {
            uint32_t own_size = 0, own_crc = 0;
            np_mc_blob_crc(&own_size, &own_crc);
            dnet_session_state_probe_reply(session, own_size == size && own_crc == value);
        }
        if (dnet_session_is_running(session) &&
            dnet_session_try_admit(session, dnet_session_sim_tick(session)) != 0)
            dnet_session_advance(session);
    }
};

class NetplayPair : public NetplaySession {};

TEST_F(NetplayPair, DelaySyncMatchAppliesTheSamePadsOnBothPeers) {
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    psx_netplay_bind_cpu(&cpu);
    Guest guest;
    guest.open("127.0.0.1:41011", "127.0.0.1:41010", 0x11);
    const Started s = start(lan_config(0, "127.0.0.1:41010", ""));
    ASSERT_EQ(s.code, 0) << s.err;

    constexpr uint32_t kTicks = 240;
    std::vector<std::pair<uint16_t, uint16_t>> host_applied;
    testing::internal::CaptureStderr();
    for (uint32_t t = 0; t < kTicks; ++t) {
        ASSERT_EQ(psx_netplay_sim_tick(), t);
        int tries = 0;
        for (;;) {
            if (psx_netplay_needs_local_sample()) {
                const PsxNetPad pad = scripted_pad(psx_netplay_sim_tick(), 0);
                psx_netplay_stage_local(&pad);
            }
            if (psx_netplay_poll_admit()) break;
            guest.step();
            psx_netplay_wait_recv(1);
            ASSERT_LT(++tries, 5000) << "tick " << t << " never admitted; stall " << np_sched_admit_stall_tag() << " confirmed "
                                     << s_content.confirmed_mask << " done " << s_content.done_mask << " seen "
                                     << int(s_content.parts_seen[1]) << " expected " << s_content.expected_mask << " cards " << g_np.mc_settled
                                     << " state " << g_np.barrier_state << " running " << psx_netplay_is_running();
        }
        host_applied.push_back({static_cast<uint16_t>(sio_get_pad_buttons_slot(0)),
                                static_cast<uint16_t>(sio_get_pad_buttons_slot(1))});
        psx_netplay_finish_frame();
        guest.step();
    }
    for (int i = 0; i < 400 && guest.applied[0].size() < kTicks; ++i) {
        guest.step();
        psx_netplay_pump();
        psx_netplay_wait_recv(1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_np.mc_settled, 1);
    EXPECT_EQ(s_content.mismatch, 0);
    ASSERT_GE(guest.applied[0].size(), kTicks);
    for (uint32_t t = 0; t < kTicks; ++t) {
        // A pad staged at tick t runs at t + D; the first D ticks run released pads.
        EXPECT_EQ(host_applied[t].first, t < 2 ? 0xFFFF : scripted_pad(t - 2, 0).buttons) << t;
        EXPECT_EQ(host_applied[t].second, t < 2 ? 0xFFFF : scripted_pad(t - 2, 1).buttons) << t;
        EXPECT_EQ(guest.applied[0][t].first, t);
        EXPECT_EQ(guest.applied[0][t].second, host_applied[t].first) << t;
        EXPECT_EQ(guest.applied[1][t].second, host_applied[t].second) << t;
    }
    // Sampled ticks print their live digests; the others do not.
    EXPECT_NE(err.find("quelvaron: rb live dig local sim=0 "), std::string::npos);
    EXPECT_NE(err.find("quelvaron: rb live dig local sim=32 "), std::string::npos);
    EXPECT_EQ(err.find("quelvaron: rb live dig local sim=33 "), std::string::npos);
    psx_netplay_bind_cpu(nullptr);
}

TEST_F(NetplayPair, DifferentContentNeverAdmitsTickZero) {
    Guest guest;
    guest.other_content = true;
    guest.open("127.0.0.1:41021", "127.0.0.1:41020", 0x11);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41020", "")).code, 0);
    testing::internal::CaptureStderr();
    int admitted = 0;
    for (int i = 0; i < 600; ++i) {
        admitted += psx_netplay_poll_admit();
        guest.step();
        psx_netplay_wait_recv(1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(admitted, 0);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "content_mismatch");
    const std::string line =
        "quelvaron: LAN content differs between peers; choose matching mods, options and media before restarting.";
    const size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(err.find(line, first + 1), std::string::npos);
}

TEST_F(NetplayPair, PeersWithDifferentKeysNeverLink) {
    Guest guest;
    guest.open("127.0.0.1:41031", "127.0.0.1:41030", 0x13);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41030", "")).code, 0);
    for (int i = 0; i < 400; ++i) {
        EXPECT_EQ(psx_netplay_poll_admit(), 0);
        guest.step();
        psx_netplay_wait_recv(1);
    }
    EXPECT_EQ(psx_netplay_is_running(), 0);
    EXPECT_EQ(dnet_session_is_running(guest.session), 0);
}

TEST_F(NetplayPair, TwoSamplesInOneTickSendTheFirst) {
    Guest guest;
    guest.open("127.0.0.1:41041", "127.0.0.1:41040", 0x11);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41040", "")).code, 0);
    for (int i = 0; i < 2000 && !psx_netplay_is_running(); ++i) {
        psx_netplay_pump();
        guest.step();
        psx_netplay_wait_recv(1);
    }
    ASSERT_EQ(psx_netplay_is_running(), 1);
    PsxNetPad first = scripted_pad(1, 0), second = scripted_pad(2, 0);
    psx_netplay_stage_local(&first);
    EXPECT_EQ(psx_netplay_needs_local_sample(), 0);
    psx_netplay_stage_local(&second);
    DNetInputEntry e{};
    host_sample_local(0, &e, &g_np);
    EXPECT_EQ(np_pad_from_entry(&e).buttons, first.buttons);
    uint16_t live = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&live), 1);
    EXPECT_EQ(live, second.buttons);
}

// ---- Frame loop queries on a started (not yet linked) session ----

TEST_F(NetplaySession, LivenessCatchUpAndLocalView) {
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41050", "")).code, 0);
    dnet_session_set_sim_tick(g_np.session, 47);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 0);
    dnet_session_set_sim_tick(g_np.session, 48);
    EXPECT_GT(psx_netplay_running_liveness_timeout_ms(), 0);

    g_starv.burst = 5;
    EXPECT_EQ(psx_netplay_catchup_budget(), 0);  // PSX_NET_CATCHUP_CAP unset
    EXPECT_EQ(psx_netplay_catchup_consume_frame(), 4);

    dnet_session_set_sim_tick(g_np.session, 100);
    EXPECT_EQ(psx_netplay_present_local_view(0, 0, 320, 240), 100u);
    int32_t x, y, w, h;
    dnet_session_set_sim_tick(g_np.session, 108);
    EXPECT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 1);
    EXPECT_EQ(w, 320);
    dnet_session_set_sim_tick(g_np.session, 109);
    EXPECT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 0);
    dnet_session_set_sim_tick(g_np.session, 90);  // rolled back: 10 ahead
    EXPECT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 1);
    EXPECT_EQ(psx_netplay_local_view(300, 512, &x, &y, &w, &h), 0);
    EXPECT_EQ(psx_netplay_present_local_view(900, 0, 200, 10), 90u);  // leaves VRAM: ignored
}

// ---- Frame commits and the divergence check ----

TEST_F(NetplaySession, CommitsSampleEveryThirtySecondTickAndReportTheFirstDivergenceOnce) {
    CPUState cpu{};
    psx_netplay_bind_cpu(&cpu);
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41060", "");
    c.rollback = 1;
    ASSERT_EQ(start(c).code, 0);
    testing::internal::CaptureStderr();
    for (uint32_t t : {0u, 32u, 33u}) np_emit_frame_commit(t);
    const std::string lines = testing::internal::GetCapturedStderr();
    const NetplayPartEntry* e0 = np_part_entry(0);
    const NetplayPartEntry* e33 = np_part_entry(33);
    ASSERT_TRUE(e0 && e33);
    EXPECT_NE(e0->core, 0u);
    EXPECT_EQ(e33->av | e33->cd | e33->spu | e33->mdec | e33->aux, 0u);
    EXPECT_NE(e0->aux, 0u);
    EXPECT_NE(lines.find("rb live dig local sim=32 "), std::string::npos);
    EXPECT_EQ(lines.find("sim=33"), std::string::npos);

    // A persisting mismatch first seen at 500: no recovery before 516, then
    // one every 32 ticks (256 with the fork cap).
    dnet_hc_prime_after(&g_np.hc, 499);
    np_emit_frame_commit(500);
    dnet_hc_note_peer(&g_np.hc, 500, np_part_entry(500)->core ^ 1u);
    testing::internal::CaptureStderr();
    for (uint32_t sim = 500; sim <= 600; ++sim) {
        dnet_session_set_sim_tick(g_np.session, sim);
        np_check_core_diverge();
    }
    s_fork_cap = 1;
    for (uint32_t sim = 601; sim <= 900; ++sim) {
        dnet_session_set_sim_tick(g_np.session, sim);
        np_check_core_diverge();
    }
    const std::string diverge = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_rewinds, (std::vector<uint32_t>{500, 500, 500, 500}));  // at 516, 548, 580, 836
    const size_t first = diverge.find("quelvaron: rb FIRST CORE DIVERGE sim=500 ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(diverge.find("FIRST CORE DIVERGE", first + 20), std::string::npos);
    EXPECT_NE(diverge.find("quelvaron: rb hc-fork recovery begin t=500 (persisted 16 ticks"), std::string::npos);
    EXPECT_NE(diverge.find("; fork_cap backoff)"), std::string::npos);
    psx_netplay_bind_cpu(nullptr);
}

}  // namespace

// The session's online transports over in-memory ICE agents: ICE
// peer-to-peer with its STUN/TURN settings and refusals, and the ICE hub
// that adopts the connections the lobby handed over, each playing a match
// against a second peer driven through the network library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/net/fake_ice_agent.h"
#include "net/dnet_ice.h"
#include "netplay/lobby/lobby_ice.h"
#include "netplay/lobby/lobby_state.h"
#include "netplay/session/np_test_peer.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

using namespace np_test;

// Starts sessions over fake ICE agents and checks which starts are refused, what they print, who
// owns the agents and whether both sides apply the same pads. The lobby's part is played by
// filling its globals g_lc and g_il by hand, and the fixture clears them and the environment
// afterwards. In a hub launch the agents go from the lobby record into the stash and from there to
// the session that start() creates. A second peer lives in the same process, and play() drives the
// two sides in turn. Counts of live agents show that refused starts leave none behind.
const char* const kIceVars[] = {"PSX_NET_ALLOW_STUN_ONLY", "PSX_NET_FORCE_TURN", "PSX_NET_TURN_HOST",
                                "PSX_NET_TURN_USER",       "PSX_NET_TURN_PASS",  "PSX_NET_STUN_HOST"};

class NetplayIce : public testing::Test {
protected:
    // Clearing before the test as well keeps ICE settings in the developer's own environment from
    // deciding the result.
    void SetUp() override { clear(); }
    void TearDown() override {
        // Agents can be held by the session or by the stash, so both are emptied before the lobby
        // globals are reset.
        psx_netplay_shutdown();
        psx_netplay_ice_stash_discard();
        g_lc.join.joined = g_lc.join.transport_ice = 0;
        g_lc.launch_pending = g_lc.is_host = 0;
        g_il = LobbyIceHandoverRecord{};
        clear();
    }
    static void clear() {
        for (const char* v : kIceVars) unsetenv(v);
        plat_env_reset_cache();
    }
    static void env(const char* name, const char* value) {
        setenv(name, value, 1);
        // Without the reset, a value that was read earlier would hide the new one.
        plat_env_reset_cache();
    }
    // The agent belongs to nobody yet; the test has to pass it to the lobby record or a session.
    static DNetIceAgent* new_agent() {
        DNetIceConfig c{};
        return dnet_ice_agent_create(&c, nullptr, nullptr);
    }
    // Both ends are set to completed by hand, so a test needs no candidate exchange to get a
    // working link.
    static void connect(DNetIceAgent* a, DNetIceAgent* b) {
        fake_ice_pair(a, b);
        fake_ice_set_state(a, DNET_ICE_COMPLETED);
        fake_ice_set_state(b, DNET_ICE_COMPLETED);
    }
};

// Plays `ticks` ticks with the module as slot `slot` against `other`; both
// sides must apply the same pads.
void play(Peer& other, int slot, uint32_t ticks) {
    std::vector<uint16_t> applied;
    for (uint32_t t = 0; t < ticks; ++t) {
        int tries = 0;
        // The module asks for a local pad only when it needs one, and a tick is admitted only once
        // the inputs it waits for are there. Stepping the other peer on each failed poll lets its
        // pads arrive; without that the loop would not progress.
        for (;;) {
            if (psx_netplay_needs_local_sample()) {
                const PsxNetPad pad = scripted_pad(psx_netplay_sim_tick(), slot);
                psx_netplay_stage_local(&pad);
            }
            if (psx_netplay_poll_admit()) break;
            other.step();
            // The limit turns a stalled match into a failure instead of a hang. ASSERT leaves only
            // play(), not the test that called it.
            ASSERT_LT(++tries, 5000) << "tick " << t << " never admitted";
        }
        // Read between admission and the end of the frame, while the pad registers hold this
        // tick's input.
        applied.push_back(static_cast<uint16_t>(sio_get_pad_buttons_slot(slot)));
        psx_netplay_finish_frame();
        other.step();
    }
    // The peer may still be behind when the module has played its last tick, so it gets up to 200
    // more rounds to catch up.
    for (int i = 0; i < 200 && other.applied[slot].size() < ticks; ++i) other.round();
    ASSERT_GE(other.applied[slot].size(), ticks);
    for (uint32_t t = 0; t < ticks; ++t) {
        // Input is delayed by two ticks: ticks 0 and 1 show an idle pad, and tick t shows the pad
        // sampled at t - 2. For slot 0, tick 5 shows the pad of tick 3, which is 0xFFF7.
        EXPECT_EQ(applied[t], t < 2 ? 0xFFFF : scripted_pad(t - 2, slot).buttons) << t;
        EXPECT_EQ(other.applied[slot][t].second, applied[t]) << t;
    }
}

TEST_F(NetplayIce, PeerToPeerStartsOnlyWithARelayOrTheStunOnlyOverride) {
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
        int force_turn;
        int code;
        const char* line;
    };
    // A relay needs the TURN settings, and STUN alone is refused with -4 unless the override is
    // on; "0" counts as off. Forcing the relay without TURN settings fails even with the override.
    // The expected lines also show the default ports, 19302 for STUN and 3478 for TURN.
    const Row rows[] = {
        {"stun only", {}, 0, -4, "psx_netplay: ICE STUN-only (no TURN) stun=stun.l.google.com:19302 bind="},
        {"stun only allowed", {{"PSX_NET_ALLOW_STUN_ONLY", "1"}}, 0, 0, "psx_netplay: ICE STUN-only (no TURN)"},
        {"override off", {{"PSX_NET_ALLOW_STUN_ONLY", "0"}}, 0, -4, "set PSX_NET_ALLOW_STUN_ONLY=1 to override"},
        {"relay only without turn", {{"PSX_NET_ALLOW_STUN_ONLY", "1"}}, 1, -4,
         "psx_netplay: FORCE_TURN requires Coturn credentials"},
        {"turn",
         {{"PSX_NET_TURN_HOST", "turn.test"}, {"PSX_NET_TURN_USER", "ann"}, {"PSX_NET_TURN_PASS", "s3cr3t-pw"},
          {"PSX_NET_STUN_HOST", "stun.test"}},
         1, 0, "psx_netplay: ICE stun=stun.test:19302 turn=turn.test:3478 user=ann bind="},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Rows set different variables, so the previous row's must go first.
        clear();
        for (const auto& [name, value] : r.env) env(name, value);
        // The baseline is taken before the start, so the checks below see only this row's agents.
        const int live = fake_ice_live_agents();
        PsxNetplayConfig c = lan_config(0, "127.0.0.1:41200", "");
        c.transport = 1;
        c.force_turn = r.force_turn;
        const Started s = start(c);
        EXPECT_EQ(s.code, r.code) << s.err;
        EXPECT_NE(s.err.find(r.line), std::string::npos) << s.err;
        EXPECT_EQ(s.err.find("s3cr3t-pw"), std::string::npos) << "the TURN password is never printed";
        EXPECT_EQ(psx_netplay_active(), r.code == 0 ? 1 : 0);
        if (r.code == 0) {
            EXPECT_STREQ(psx_netplay_transport_name(), "ice");
            EXPECT_NE(s.err.find("psx_netplay: started transport=ice slot=0"), std::string::npos);
            EXPECT_NE(s.err.find("peer=(ice)"), std::string::npos);
            EXPECT_EQ(fake_ice_live_agents(), live + 1);
        }
        psx_netplay_shutdown();
        EXPECT_EQ(fake_ice_live_agents(), live) << "no agent outlives its session";
    }
}

TEST_F(NetplayIce, PeerToPeerMatchCarriesLobbySignalsUntilConnected) {
    env("PSX_NET_ALLOW_STUN_ONLY", "1");
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41201", "");
    c.transport = 1;
    ASSERT_EQ(start(c).code, 0);
    // Must be fetched before the guest starts, because the next agent created becomes the last
    // one.
    DNetIceAgent* mine = fake_ice_last_agent();
    Peer guest;
    // Key byte 0x11 gives the same match key as lan_config(), and slot 1 is the seat the module
    // leaves free.
    guest.create(0x11, 1);
    DNetIceConfig ic{};
    ASSERT_EQ(dnet_session_start_ice(guest.session, &ic), 0);
    DNetIceAgent* theirs = fake_ice_last_agent();
    ASSERT_NE(mine, theirs);

    // A signal the lobby received reaches the session's agent.
    PsxLobbySignal& sig = g_lc.signals[(g_lc.signal_head + g_lc.signal_count) % LOBBY_SIGNALS];
    sig = PsxLobbySignal{1, 0, "v=0"};
    ++g_lc.signal_count;
    psx_netplay_pump();
    EXPECT_EQ(g_lc.signal_count, 0);
    EXPECT_EQ(fake_ice_pushed_signals(mine), 1);

    connect(mine, theirs);
    play(guest, 0, 80);
    EXPECT_EQ(psx_netplay_ice_failed(), 0);
    // A failure after a played match must still be reported, not only one during connection.
    fake_ice_set_state(mine, DNET_ICE_FAILED);
    EXPECT_EQ(psx_netplay_ice_failed(), 1);
}

TEST_F(NetplayIce, HubHostAdoptsTheHandedOverConnectionAndPlays) {
    // The lobby hands over its waiting-room connection to lobby seat 1.
    const auto hand_over = [](DNetIceAgent* agent) {
        g_lc.join.joined = g_lc.join.transport_ice = 1;
        g_lc.launch_pending = 1;
        g_lc.is_host = 1;
        g_il = LobbyIceHandoverRecord{};
        g_il.valid = g_il.host_side = 1;
        g_il.count = 1;
        g_il.entries[0] = PsxLobbyIceHandover{1, "", agent};
    };
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41202", "");
    c.ice_host_relay = 1;

    // A connection lost before the match: nothing starts, nothing leaks.
    const int live = fake_ice_live_agents();
    // This agent was never connected, so adoption fails with -6. The count below returns to its
    // value from before the agent was made, so the failed start also destroys it.
    hand_over(new_agent());
    Started s = start(c);
    EXPECT_EQ(s.code, -6);
    EXPECT_NE(s.err.find("psx_netplay: ICE adopt failed; the match is not started"), std::string::npos) << s.err;
    EXPECT_STREQ(g_lc.join.last_error, "The connection to the host was lost before the match started.");
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(fake_ice_live_agents(), live);

    DNetIceAgent* handed = new_agent();
    DNetIceAgent* theirs = new_agent();
    // The link has to be up before the handover, because adopting an unconnected agent fails, as
    // above.
    connect(handed, theirs);
    hand_over(handed);
    ASSERT_EQ(psx_netplay_ice_stash_from_lobby(), 1);
    EXPECT_EQ(psx_netplay_ice_stash_held(), 1);
    s = start(c);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_NE(s.err.find("psx_netplay: ICE hub lobby seat 1 -> session slot 1"), std::string::npos) << s.err;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice_hub");
    EXPECT_EQ(psx_netplay_ice_stash_held(), 0) << "the session owns the agents now";

    Peer guest;
    guest.create(0x11, 1);
    // The guest takes the other end of the same link instead of starting a transport of its own.
    ASSERT_EQ(dnet_session_adopt_ice_agent(guest.session, theirs), 0);
    play(guest, 0, 80);
}

TEST_F(NetplayIce, HubRefusalsDestroyTheStashAndLeaveNoSession) {
    struct Row {
        const char* name;
        int hosting;
        int local_slot;
        int spectator;
        const char* reason;
    };
    const Row rows[] = {
        {"guest holding the host seat", 0, 0, 0, "guest launch holding the host seat"},
        {"host on a guest seat", 1, 1, 0, "host launch with a non-host seat (1)"},
        {"spectator", 1, 0, 1, "spectators are not on the ICE host-relay path"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int live = fake_ice_live_agents();
        g_lc.join.joined = g_lc.join.transport_ice = 1;
        g_lc.launch_pending = 1;
        g_lc.is_host = r.hosting;
        g_il = LobbyIceHandoverRecord{};
        g_il.valid = 1;
        g_il.host_side = r.hosting;
        // A host hands over a list with one agent per guest seat, while a guest has a single agent
        // for its link to the host.
        if (r.hosting) {
            g_il.count = 1;
            g_il.entries[0] = PsxLobbyIceHandover{1, "", new_agent()};
        } else {
            g_il.guest_agent = new_agent();
        }
        // The stash accepts the handover in every row, so the refusal comes from the start itself.
        ASSERT_EQ(psx_netplay_ice_stash_from_lobby(), 1);
        PsxNetplayConfig c = lan_config(r.local_slot, "127.0.0.1:41203", "");
        c.ice_host_relay = 1;
        c.spectator = r.spectator;
        c.relay_slot = 2;
        const Started s = start(c);
        EXPECT_EQ(s.code, -5);
        EXPECT_NE(s.err.find(std::string("psx_netplay: host relay over ICE refused: ") + r.reason),
                  std::string::npos)
            << s.err;
        EXPECT_EQ(psx_netplay_active(), 0);
        EXPECT_EQ(psx_netplay_ice_stash_held(), 0);
        // The baseline predates new_agent(), so equality proves that the refused start destroyed
        // the stashed agent.
        EXPECT_EQ(fake_ice_live_agents(), live);
    }
    // Nothing handed over at all.
    g_lc.launch_pending = 0;
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41203", "");
    c.ice_host_relay = 1;
    const Started s = start(c);
    EXPECT_EQ(s.code, -5);
    EXPECT_NE(s.err.find("no ICE connection was handed over for this launch"), std::string::npos) << s.err;
}

}  // namespace

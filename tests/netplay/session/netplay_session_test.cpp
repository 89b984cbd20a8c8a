// The netplay session against the real network library on 127.0.0.1 (the
// suite runs in a network namespace of its own): start refusals and shaping,
// shutdown, the transport and hub seat rules, a delay-sync match against a
// second peer driven by the library directly, content agreement, frame
// commits and the divergence check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/dnet_test_clock.h"
#include "net/dnet_proto.h"
#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/dnet_state_xfer.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_session_state.h"
#include "netplay/session/np_test_peer.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/include/cpu_state.h"

namespace {
// Read through psx_mod_netplay_rollback_supported below. With 0, a config that asks for rollback
// still starts, but in delay-sync mode. SetUp puts it back to 1.
int s_rollback_allowed = 1;
// Nonzero makes the divergence check wait 256 ticks between recoveries instead of 32.
int s_fork_cap = 0;
// The two recorders below are not emptied by SetUp, so a test that compares their whole contents
// has to clear them after its start and before its first tick.
std::vector<uint32_t> s_snap_requests;
std::vector<uint32_t> s_poll_hints;
}  // namespace

// The rollback driver's snapshot requests and polls at a tick's end.
extern "C" void psx_netplay_rb_request_snap(uint32_t sim) {
    s_snap_requests.push_back(sim);
}
extern "C" void psx_netplay_rb_poll(CPUState*, uint32_t hint) {
    s_poll_hints.push_back(hint);
}

namespace {
// Eight lower-case digits with leading zeros, as the live digest lines print a core digest; the
// ninth byte of the buffer holds the terminator.
std::string hex8(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}
}  // namespace

// The rollback driver re-simulating: its frame finish moves the simulation
// to the next tick and touches the machine (here a register), as the
// driver's snapshot, poll and verify may.
namespace {
// SetUp leaves this flag alone, so a test that sets it must clear it again. While it is 1, each
// finished frame also moves the simulation tick.
int s_resimulating = 0;
}  // namespace
extern "C" int psx_netplay_rb_is_resimulating(void) {
    return s_resimulating;
}
extern "C" void psx_netplay_rb_finish_frame(void) {
    if (!s_resimulating) return;
    // This is the step to the next tick during re-simulation. Two frames from tick 95 must end at
    // 97, which also shows that the module adds no step of its own in this mode.
    dnet_session_set_sim_tick(g_np.session, dnet_session_sim_tick(g_np.session) + 1);
    // The changed register alters the core digest. A commit taken after this call would therefore
    // store another digest than the one the frame left, and the test below would see it.
    if (g_np.cpu) g_np.cpu->gpr[3] ^= 0x5A5Au;
}

// The scheduler's answer to a missing remote input (0 predicts, 1 holds the
// tick), the wire ticks it was asked about with their caps, and what the
// last admitted tick told it.
namespace {
// Not reset by SetUp either: a test that runs rollback ticks with missing inputs sets its answer
// before the first round.
int s_miss_answer = 0;
std::vector<std::pair<uint32_t, int>> s_misses;
// The -1 stands for "no tick admitted yet"; afterwards it holds the flag of the latest admitted
// tick, 1 when that tick ran on a predicted input.
int s_post_predicted = -1;
}  // namespace
// Records the question before answering, so that a test can check which wire tick was asked about
// and how far the configured prediction was clamped. The reason pointer is left unwritten.
extern "C" int np_sched_on_remote_miss(int, uint32_t, uint32_t wire, const DNetSessionStats*, int cap, const char**) {
    s_misses.push_back({wire, cap});
    return s_miss_answer;
}
extern "C" void np_sched_post_admit(int predicted) {
    s_post_predicted = predicted;
}

// The title profile and the rollback driver as the tests set them.
extern "C" int psx_mod_netplay_rollback_supported(void) {
    return s_rollback_allowed;
}
extern "C" int psx_netplay_rb_baseline_fork_cap(void) {
    return s_fork_cap;
}

namespace {

using namespace np_test;

// Shared by the tests that need a session. The shutdown sits in TearDown because a fatal assertion
// returns from the test body early; the session would otherwise stay up into the next test. It may
// run without a session, since several tests end with none.
class NetplaySession : public testing::Test {
protected:
    void SetUp() override {
        s_rollback_allowed = 1;
        s_fork_cap = 0;
        np_test::rewinds.clear();
        // Also reset here because a test that stops at a fatal assertion skips its own reset of
        // the clock.
        np_test::held_clock_ms = 0;
    }
    void TearDown() override { psx_netplay_shutdown(); }
    // A rollback session on `bind` with `cpu` bound; the start's code.
    static int start_rollback(CPUState* cpu, const char* bind) {
        // The binding outlives the session: shutdown keeps the pointer. A caller that passes a
        // local CPU record must therefore bind nullptr before that record goes out of scope, as
        // TearDown runs after the test body has returned.
        psx_netplay_bind_cpu(cpu);
        PsxNetplayConfig c = lan_config(0, bind, "");
        c.rollback = 1;
        return start(c).code;
    }
};

// Every row starts from a config that would be accepted and spoils it in one respect, so the
// returned code belongs to that respect. The codes group the causes: -1 for settings, keys and
// seats, -3 for the bind address, -4 for the transport and -5 for the content hash.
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
             // The full text is written first and one digit replaced, so the length stays right
             // and the refusal has to come from the digit check, not from the length check of the
             // row above.
             std::snprintf(c->content_hex, sizeof c->content_hex, "%s", kKeyHex);
             c->content_hex[10] = 'g';
         },
         -5, ""},
        {"spectator relay 1",
         [](PsxNetplayConfig* c) {
             // In a two-seat session slots 0 and 1 belong to the players, so relay slot 1 is
             // taken. The first slot a spectator can use is 2, which the shaping test below starts
             // with.
             c->spectator = 1;
             c->relay_slot = 1;
         },
         -1, "quelvaron: spectator without a usable relay slot (1, seats=2) — refusing to start"},
        {"hub over lan",
         [](PsxNetplayConfig* c) {
             // A hub over ICE contradicts a transport setting that forces plain UDP, and the start
             // refuses instead of choosing one of the two.
             c->ice_host_relay = 1;
             c->transport = 2;
         },
         -4, "psx_netplay: host relay over ICE refused (PSX_NET_TRANSPORT=lan forces UDP)"},
        {"relay without peer", [](PsxNetplayConfig* c) { c->force_input_relay = 1; }, -4,
         "needs a peer or SFU endpoint (empty peer)"},
        {"bad bind", [](PsxNetplayConfig* c) { std::snprintf(c->bind, sizeof c->bind, "not-an-address"); }, -3, ""},
        {"third player", [](PsxNetplayConfig* c) { c->local_slot = 2; }, -1,
         "quelvaron: netplay slot 2 has no seat in a 2-seat session — refusing to start"},
    };
    for (const Case& k : cases) {
        // Built anew for each row, so that one row's damage does not carry over to the next.
        PsxNetplayConfig c = lan_config(0, "127.0.0.1:41000", "");
        k.shape(&c);
        const Started s = start(c);
        EXPECT_EQ(s.code, k.code) << k.name;
        EXPECT_NE(s.err.find(k.line), std::string::npos) << k.name << ": " << s.err;
        // A refusal has to leave the queries as they are without a session: inactive, transport
        // "none" and slot -1. The next row then starts from the same state with no shutdown in
        // between.
        EXPECT_EQ(psx_netplay_active(), 0) << k.name;
        EXPECT_STREQ(psx_netplay_transport_name(), "none") << k.name;
        EXPECT_EQ(psx_netplay_local_slot(), -1) << k.name;
    }
}

// Starts follow one another here without a shutdown, so the test also covers a start on top of a
// live session, which has to replace the earlier one's delay, seats and masks.
TEST_F(NetplaySession, StartShapesSeatsDelayAndMasks) {
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41001", "");
    c.rollback = 1;
    // Rollback needs a delay of at least 5 ticks, so 3 is raised to 5 and the change is logged.
    c.input_delay = 3;
    Started s = start(c);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_NE(s.err.find("quelvaron: rb session delay floor 3 → 5 (rollback min)"), std::string::npos);
    EXPECT_EQ(g_np.input_delay, 5);
    EXPECT_STREQ(psx_netplay_transport_name(), "lan");
    EXPECT_EQ(psx_netplay_is_host(), 1);

    // The config still asks for rollback, and yet a delay of 0 stays 0: the floor of 5 does not
    // apply to it. A request of 25 is cut to 20, and -4 becomes 0.
    for (const auto& [asked, got] : {std::pair{0, 0}, {25, 20}, {-4, 0}}) {
        c.input_delay = asked;
        ASSERT_EQ(start(c).code, 0);
        EXPECT_EQ(g_np.input_delay, got) << asked;
    }

    c = lan_config(1, "127.0.0.1:41001", "");
    // Two peers without a relay make a two-seat session, so the 3 asked for is shaped to 2. The
    // player in slot 1 then plays on port 1.
    c.seats = 3;
    ASSERT_EQ(start(c).code, 0);
    EXPECT_EQ(psx_netplay_seat_count(), 2);
    EXPECT_EQ(psx_netplay_local_port(), 1);

    c = lan_config(0, "127.0.0.1:41001", "");
    c.spectator = 1;
    // A spectator's slot comes from the relay slot, not from the config's local slot: slot 0 was
    // configured and the session holds 2. It has no controller port, hence -1.
    c.relay_slot = 2;
    s = start(c);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(g_np.local_slot, 2);
    EXPECT_EQ(psx_netplay_is_spectator(), 1);
    EXPECT_EQ(psx_netplay_local_port(), -1);

    // The host of a relayed match binds the hub its guests and spectators dial.
    c = lan_config(0, "127.0.0.1:41001", "");
    c.host_relay_lan = 1;
    s = start(c);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_NE(s.err.find("psx_netplay: relay hub on 127.0.0.1:41001 for the players and spectators"),
              std::string::npos)
        << s.err;

    c = lan_config(0, "127.0.0.1:41001", "");
    c.host_spectates = 1;
    c.seats = 3;
    // Seats 0 and 2 are occupied and seat 1 is empty, so seat 1 is fed neutral inputs locally.
    // Taking the host's own bit 0 out of 0b101 leaves 0b100 as the peers' seats, while the digest
    // check waits for no peer at all.
    c.occupied_mask = 0b101;
    s = start(c);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_NE(s.err.find("psx_netplay: occupied_mask=0x5 (sparse seats get local neutral inputs)"), std::string::npos);
    EXPECT_EQ(psx_netplay_peer_seats(), 0b100u);
    EXPECT_EQ(dnet_hc_peer_mask(&g_np.hc), 0u);
    EXPECT_STREQ(psx_netplay_diag_arch(), "host_relay");
}

TEST_F(NetplaySession, ProfileWithoutRollbackStartsInDelaySync) {
    // Must be set before the start, which asks the profile while it shapes the session. The result
    // is a working session in the other mode, not a refusal.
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
    // The bytes count up from 0xA0, so a hex dump of the key would begin with a run that is easy
    // to search for. Both letter cases are checked below because either could come from a print
    // format.
    for (uint32_t i = 0; i < kNetplayMatchKeyBytes; ++i) c.match_key[i] = static_cast<uint8_t>(0xA0 + i);
    const Started s = start(c);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.err.find("a0a1a2a3"), std::string::npos);
    EXPECT_EQ(s.err.find("A0A1A2A3"), std::string::npos);
}

TEST_F(NetplaySession, ShutdownTwiceOrWithoutAStartLeavesTheRecordCleared) {
    CPUState cpu{};
    psx_netplay_bind_cpu(&cpu);
    // The first shutdown comes before any start and must do nothing harmful; the pair after the
    // start checks that a second one finds nothing left to release.
    psx_netplay_shutdown();
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41005", "")).code, 0);
    psx_netplay_shutdown();
    psx_netplay_shutdown();
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(g_np.session, nullptr);
    EXPECT_EQ(g_np.guest_sandboxed, 0);
    EXPECT_EQ(g_np.host_card2_sandboxed, 0);
    // The CPU binding is made before a start and belongs to the caller, so clearing the session
    // record has to spare it.
    EXPECT_EQ(g_np.cpu, &cpu);
    EXPECT_EQ(psx_netplay_peer_seats(), 0u);
    EXPECT_STREQ(psx_netplay_diag_arch(), "off");
    psx_netplay_bind_cpu(nullptr);
}

TEST_F(NetplaySession, RollbackTickEndsAskForASnapshotPollAndRunTheSelfTest) {
    // The value is the self-test's interval in ticks. It is removed at the end of the test,
    // because the environment is shared by the whole process and later rollback tests expect no
    // extra rewinds.
    setenv("PSX_RB_DET_SELFTEST", "10", 1);
    CPUState cpu{};
    cpu.pc = 0x80010040u;
    ASSERT_EQ(start_rollback(&cpu, "127.0.0.1:41065"), 0);
    s_snap_requests.clear();
    s_poll_hints.clear();
    testing::internal::CaptureStderr();
    // Chosen around the limits. Tick 63 is the last one too early and 64 the first that rewinds,
    // to 64 - 16 = 48. Tick 70 comes 6 ticks later and does nothing, 74 completes the interval and
    // rewinds to 58, and 75 is too soon again.
    const std::vector<uint32_t> ticks = {60, 63, 64, 70, 74, 75};
    for (uint32_t t : ticks) {
        dnet_session_set_sim_tick(g_np.session, t);
        // Tick and admitted flag are set by hand, which lets a tick end be tested without a peer
        // that sends inputs.
        g_np.admitted = 1;
        psx_netplay_finish_frame();
    }
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_snap_requests, ticks);
    // One hint per tick, all equal, because the CPU record does not change between these ticks and
    // the hint is computed from it.
    EXPECT_EQ(s_poll_hints, std::vector<uint32_t>(ticks.size(), psx_netplay_snap_resume_hint(&cpu)));
    // Past tick 63, every 10 ticks: rewinds 16 ticks back.
    EXPECT_EQ(np_test::rewinds, (std::vector<std::pair<uint32_t, int>>{{48, 1}, {58, 1}}));
    EXPECT_NE(lines.find("quelvaron: rb det-selftest rewind mismatch=48\n"), std::string::npos) << lines;
    unsetenv("PSX_RB_DET_SELFTEST");
    psx_netplay_bind_cpu(nullptr);
}

// A re-simulated tick's digest is committed under that tick and with the
// state its frame left, before the driver moves on to the next tick; its
// digest line is printed again when the state changed.
TEST_F(NetplaySession, AReSimulatedTickIsCommittedUnderItsOwnTick) {
    CPUState cpu{};
    psx_netplay_bind_cpu(&cpu);
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41066", "");
    c.rollback = 1;
    ASSERT_EQ(start(c).code, 0);
    // Set after the start, so that just the two frames below run as re-simulated ones.
    s_resimulating = 1;
    testing::internal::CaptureStderr();
    dnet_session_set_sim_tick(g_np.session, 95);
    uint32_t left[2] = {};  // the digests of the states the two frames left
    for (uint32_t frame = 0; frame < 2; ++frame) {
        // Gives each frame a state of its own; with equal states the two digests could be swapped
        // between the ticks unnoticed.
        cpu.gpr[2] = frame + 1;
        NetplayCoreDigest d{};
        netplay_core_digest_parts(&cpu, &d);
        left[frame] = d.combined;
        psx_netplay_finish_frame();
    }
    const std::string lines = testing::internal::GetCapturedStderr();
    // Cleared before the first fatal assertion below, which could otherwise leave the flag set for
    // the tests that follow.
    s_resimulating = 0;
    EXPECT_EQ(dnet_session_sim_tick(g_np.session), 97u);
    const NetplayPartEntry* e95 = np_part_entry(95);
    const NetplayPartEntry* e96 = np_part_entry(96);
    ASSERT_TRUE(e95 && e96);
    // Tick 97 is where the driver stopped, and no frame has run for it. An entry here would mean
    // that a commit used the tick after the step.
    EXPECT_EQ(np_part_entry(97), nullptr);
    EXPECT_EQ(e95->core, left[0]);
    EXPECT_EQ(e96->core, left[1]);
    // Tick 96 is looked for because live lines are printed for multiples of 32; 95 gets an entry
    // but no line.
    EXPECT_NE(lines.find("rb live dig local sim=96 core=" + hex8(left[1])), std::string::npos) << lines;

    // Committed again with the same state, the tick prints nothing more; a
    // re-simulation that changed it prints its line again.
    testing::internal::CaptureStderr();
    np_emit_frame_commit(96);
    cpu.gpr[2] = 7;
    np_emit_frame_commit(96);
    const std::string again = testing::internal::GetCapturedStderr();
    NetplayCoreDigest d{};
    netplay_core_digest_parts(&cpu, &d);
    EXPECT_EQ(again.find("sim=96 core=" + hex8(left[1])), std::string::npos) << again;
    EXPECT_NE(again.find("rb live dig local sim=96 core=" + hex8(d.combined)), std::string::npos) << again;
    psx_netplay_bind_cpu(nullptr);
}

TEST(NetplayCommit, ReceivedRecordsBecomeNormalisedPads) {
    PsxNetPad sent{};
    // Buttons are active low: a cleared bit is a held button and 0xFFFF is a pad with nothing
    // pressed. 0xBFF7 has bits 3 and 14 cleared, so two buttons are held.
    sent.buttons = 0xBFF7;
    sent.sticks[0] = 10;
    sent.sticks[1] = 250;
    sent.sticks[2] = sent.sticks[3] = 128;
    sent.pad_type = 1;
    sent.valid = 1;
    struct Row {
        // The last two columns are the expected result. An unusable record, too short or marked
        // not present, turns into a released pad with centred sticks. A type above 3 keeps its
        // buttons but is treated as type 0, which centres the sticks.
        const char* name;
        uint16_t length;
        uint8_t valid;
        uint8_t type;
        bool released;
        uint8_t want_type;
    };
    const Row rows[] = {
        {"whole", 8, 1, 1, false, 1},
        {"seven bytes", 7, 1, 1, true, 1},
        {"not present", 8, 0, 1, true, 1},
        {"type above 3", 8, 1, 7, false, 0},
    };
    for (const Row& r : rows) {
        DNetInputEntry e{};
        PsxNetPad p = sent;
        p.pad_type = r.type;
        // The whole pad is copied in every row and the length set separately. In the short row the
        // missing byte is therefore present in memory, and it is the length that must make the
        // record unusable.
        std::memcpy(e.payload, &p, sizeof p);
        e.length = r.length;
        e.valid = r.valid;
        const PsxNetPad got = np_pad_from_entry(&e);
        EXPECT_EQ(got.buttons, r.released ? 0xFFFF : sent.buttons) << r.name;
        // A digital pad's axes are centred.
        EXPECT_EQ(got.sticks[0], r.released || r.want_type == 0 ? 128 : 10) << r.name;
        EXPECT_EQ(got.pad_type, r.want_type) << r.name;
        // The result is marked valid even for a record that was not present, since the released
        // pad put in its place is a real input for the tick.
        EXPECT_EQ(got.valid, 1) << r.name;
    }
}

// The wanted value is the transport chosen, or -1 for a refusal.
TEST(NetplayTransport, DecisionTable) {
    struct Row {
        int transport, hub, host_lan, relay, online, peer, ice, want;
    };
    // A hub gives 2 if ICE is available, and is refused without it or under transport 2. Asking
    // for transport 1 gives 1 with ICE and falls back to 0 without. An online match with transport
    // 0 and no peer is refused, but the same match hosted over LAN gives 0.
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
    // Indexed by session slot, with the lobby seat as the value and -1 for none. Slot 1 holds seat
    // 0 and slot 2 holds seat 1, so the connection of seat 1 must be given slot 2 when this map is
    // used below.
    const int32_t map[9] = {-1, 0, 1, -1, -1, -1, -1, -1, -1};
    int32_t slots[8] = {};
    int err = -1;
    const int32_t one[] = {1};
    // Without a map or a spectating host, seat and slot numbers agree: the one guest in seat 1
    // gets slot 1, and slot 0 is the host's.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 2, 0, one, 1, slots, &err), 0);
    EXPECT_EQ(slots[0], 1);
    const int32_t spect[] = {0, 1};
    // A spectating host keeps slot 0 without holding a lobby seat, so every lobby seat moves up by
    // one: seats 0 and 1 become slots 1 and 2.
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
    // Three slots with a spectating host need two connections. Seat 0 fills slot 1 and nothing
    // fills slot 2, which is an error and not a smaller match.
    const int32_t short_list[] = {0};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, short_list, 1, slots, &err), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(err), "a session slot has no connection");
    // The second argument announces a map while the pointer is null, so the call is refused before
    // any seat is looked at.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 1, 2, 0, one, 1, slots, &err), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(err), "bad arguments");
    EXPECT_STREQ(psx_ice_hub_map_error_text(99), "unknown");
}

// ---- A match against a second peer driven through the library ----

using Guest = Peer;

// Adds nothing to the fixture; the separate suite name groups the tests that link to a second
// peer.
class NetplayPair : public NetplaySession {};

TEST_F(NetplayPair, DelaySyncMatchAppliesTheSamePadsOnBothPeers) {
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    psx_netplay_bind_cpu(&cpu);
    Guest guest;
    // The guest is open before the module starts, and both ends run in this one thread. Nothing
    // moves on the guest's side unless the test steps it.
    guest.open("127.0.0.1:41011", "127.0.0.1:41010", 0x11);
    const Started s = start(lan_config(0, "127.0.0.1:41010", ""));
    ASSERT_EQ(s.code, 0) << s.err;

    constexpr uint32_t kTicks = 240;
    std::vector<std::pair<uint16_t, uint16_t>> host_applied;
    testing::internal::CaptureStderr();
    for (uint32_t t = 0; t < kTicks; ++t) {
        // The tick may advance by exactly one for each admission and finish. A skipped or repeated
        // tick is caught here, before it can shift the comparison of pads at the end.
        ASSERT_EQ(psx_netplay_sim_tick(), t);
        int tries = 0;
        // Every try stages a pad if one is due, asks for admission and otherwise lets the guest
        // run and the host receive. Without the guest's step its input would not arrive and the
        // loop would spin until the limit on tries turns a stall into a failure with its reasons.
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
        // Read between admission and finish, the time during which the ports show the pads of the
        // running tick.
        host_applied.push_back({static_cast<uint16_t>(sio_get_pad_buttons_slot(0)),
                                static_cast<uint16_t>(sio_get_pad_buttons_slot(1))});
        // The seats' pads of the running tick, as published to the ports.
        PsxNetPad seat_pad{};
        ASSERT_EQ(psx_netplay_sim_pad(1, &seat_pad), 1) << t;
        EXPECT_EQ(seat_pad.buttons, host_applied.back().second) << t;
        // The session has seats 0 and 1, so seat 2 has no pad even while a tick runs.
        EXPECT_EQ(psx_netplay_sim_pad(2, &seat_pad), 0);
        psx_netplay_finish_frame();
        EXPECT_EQ(psx_netplay_sim_pad(1, &seat_pad), 0) << "a finished tick's pads are not the next tick's";
        guest.step();
    }
    // The guest is stepped after the host and may still lack its last ticks. The host now pumps
    // without admitting, which keeps the traffic going and leaves its own simulation where it is.
    for (int i = 0; i < 400 && guest.applied[0].size() < kTicks; ++i) {
        guest.step();
        psx_netplay_pump();
        psx_netplay_wait_recv(1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_np.mc_settled, 1);
    EXPECT_EQ(s_content.mismatch, 0);
    // The guest may have run further than the host, so at least kTicks entries are required and
    // the first kTicks compared.
    ASSERT_GE(guest.applied[0].size(), kTicks);
    for (uint32_t t = 0; t < kTicks; ++t) {
        // A pad staged at tick t runs at t + D; the first D ticks run released pads.
        EXPECT_EQ(host_applied[t].first, t < 2 ? 0xFFFF : scripted_pad(t - 2, 0).buttons) << t;
        EXPECT_EQ(host_applied[t].second, t < 2 ? 0xFFFF : scripted_pad(t - 2, 1).buttons) << t;
        EXPECT_EQ(guest.applied[0][t].first, t);
        // Each entry is a tick with the buttons applied in it, kept per seat. With the two seats
        // compared on both sides, pads swapped between seats fail as surely as pads delayed by a
        // tick.
        EXPECT_EQ(guest.applied[0][t].second, host_applied[t].first) << t;
        EXPECT_EQ(guest.applied[1][t].second, host_applied[t].second) << t;
    }
    // Sampled ticks print their live digests; the others do not.
    EXPECT_NE(err.find("quelvaron: rb live dig local sim=0 "), std::string::npos);
    const std::string dig32 = "quelvaron: rb live dig local sim=32 ";
    const size_t at32 = err.find(dig32);
    ASSERT_NE(at32, std::string::npos);
    EXPECT_EQ(err.find(dig32, at32 + 1), std::string::npos) << "once per sampled tick";
    EXPECT_EQ(err.find("quelvaron: rb live dig local sim=33 "), std::string::npos);
    psx_netplay_bind_cpu(nullptr);
}

// Runs the module as host against `guest` through `ticks` admitted ticks.
void run_ticks(Guest& guest, uint32_t ticks) {
    for (uint32_t t = 0; t < ticks; ++t) {
        int tries = 0;
        for (;;) {
            if (psx_netplay_needs_local_sample()) {
                const PsxNetPad pad = scripted_pad(psx_netplay_sim_tick(), 0);
                psx_netplay_stage_local(&pad);
            }
            if (psx_netplay_poll_admit()) break;
            guest.step();
            psx_netplay_wait_recv(1);
            // A fatal assertion leaves just this helper, not the test that called it. The caller
            // goes on with fewer ticks run, so its later failures can follow from this one.
            ASSERT_LT(++tries, 5000) << "tick " << t << " never admitted";
        }
        psx_netplay_finish_frame();
        guest.step();
    }
}

// In rollback mode a tick whose remote input has not arrived is predicted
// only when the scheduler says so; while it holds, the tick waits.
TEST_F(NetplayPair, RollbackPredictsAMissingInputOnlyWhenTheSchedulerAllows) {
    Guest guest;
    guest.admit = false;  // sends its delay prefix, then nothing
    guest.open("127.0.0.1:41073", "127.0.0.1:41072", 0x11);
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41072", "");
    c.rollback = 1;
    c.prediction = 40;  // the cap handed on is clamped to 2..16
    ASSERT_EQ(start(c).code, 0);
    s_content.enabled = 0;  // agreed elsewhere; the rollback pump is not linked here
    s_misses.clear();
    s_miss_answer = 1;
    // One try of the host followed by one step of the guest, returning whether a tick was
    // admitted. Any admitted tick is finished at once, so the next round asks for the tick after
    // it.
    auto round = [&] {
        if (psx_netplay_needs_local_sample()) {
            const PsxNetPad pad = scripted_pad(psx_netplay_sim_tick(), 0);
            psx_netplay_stage_local(&pad);
        }
        const int admitted = psx_netplay_poll_admit();
        if (admitted) psx_netplay_finish_frame();
        guest.step();
        psx_netplay_wait_recv(1);
        return admitted;
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20000 && s_misses.empty(); ++i) round();
    ASSERT_FALSE(s_misses.empty()) << "no tick ever missed the guest's input; stall " << np_sched_admit_stall_tag();
    // Up to here the guest's delay prefix supplied the inputs, so the last admitted tick must have
    // been reported as not predicted. It also proves that some tick was admitted, as the starting
    // value is -1.
    EXPECT_EQ(s_post_predicted, 0) << "ticks with every input were not predicted";
    const uint32_t held = psx_netplay_sim_tick();
    // The question names the wire tick that belongs to the held simulation tick, and the
    // configured prediction of 40 arrives as the upper limit, 16.
    EXPECT_EQ(s_misses.front(), std::make_pair(np_sched_wire_for_sim(held), 16));
    int admitted = 0;
    for (int i = 0; i < 50; ++i) admitted += round();
    EXPECT_EQ(admitted, 0);
    EXPECT_EQ(psx_netplay_sim_tick(), held);

    s_miss_answer = 0;
    // Stops as soon as the tick has moved, so that a single prediction is made and the history
    // entry checked below belongs to the tick that was held.
    for (int i = 0; i < 50 && psx_netplay_sim_tick() == held; ++i) round();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_sim_tick(), held + 1);
    EXPECT_EQ(s_post_predicted, 1);
    DNetInputFrame f{};
    ASSERT_EQ(dnet_ih_get(&g_np.input_history, 1, held, &f), 1);
    // The mark is what tells a guess from a received input later on, when the real one arrives and
    // has to be compared with it.
    EXPECT_TRUE(f.invented);
}

TEST_F(NetplayPair, StarvationLatchesAfterFourMissesAndReleasesAfterThreeLeadingChecks) {
    Guest guest;
    guest.open("127.0.0.1:41071", "127.0.0.1:41070", 0x11);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41070", "")).code, 0);
    run_ticks(guest, 70);  // past the ticks that never starve

    // The guest stops: once its inputs run out, four misses in a row latch.
    int misses = 0;
    for (int i = 0; i < 200 && !g_starv.latched; ++i) {
        if (psx_netplay_needs_local_sample()) {
            const PsxNetPad pad = scripted_pad(psx_netplay_sim_tick(), 0);
            psx_netplay_stage_local(&pad);
        }
        if (psx_netplay_poll_admit()) {
            psx_netplay_finish_frame();
            misses = 0;
        } else {
            ++misses;
        }
    }
    ASSERT_EQ(g_starv.latched, 1);
    EXPECT_EQ(misses, 4);

    // The guest runs ahead; with D = 2 the latch holds for two checks at a
    // lead of 2 or more and releases (and admits) on the third.
    ASSERT_TRUE(guest.until([] { return psx_netplay_remote_lead() >= 2; }));
    // The inputs for the tick are there by now, but a latched session still refuses until the lead
    // has held for its checks.
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_EQ(g_starv.exit_count, 2);
    // One check with a lower lead restarts the count.
    const uint32_t held = psx_netplay_sim_tick();
    // The lead is measured from the simulation tick, so moving that tick 10 ahead lowers the lead
    // without touching the guest. The two checks already counted are lost, and three new ones are
    // needed after the tick is put back.
    dnet_session_set_sim_tick(g_np.session, held + 10);
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_EQ(g_starv.exit_count, 0);
    dnet_session_set_sim_tick(g_np.session, held);
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(g_starv.latched, 0);
    psx_netplay_finish_frame();

    // Own-view shedding follows the lead: from D + 4 on, held 60 ticks, and
    // restored once the hold has passed with a lead below D + 2.
    const uint32_t t = psx_netplay_sim_tick();
    const int lead = psx_netplay_remote_lead();
    // Keeps the distance subtracted below positive. The tick is unsigned, and a lead above 6 would
    // move it forward instead of back.
    ASSERT_LT(lead, 6);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_local_view_shed(), 0);
    // Moving the tick back by the difference raises the lead to 6, which is D + 4 with D = 2. With
    // a lead of 2 at tick 75, for example, it goes back 4 ticks to 71.
    const uint32_t behind = t - static_cast<uint32_t>(6 - lead);
    dnet_session_set_sim_tick(g_np.session, behind);  // lead 6
    EXPECT_EQ(psx_netplay_local_view_shed(), 1);
    dnet_session_set_sim_tick(g_np.session, t);
    EXPECT_EQ(psx_netplay_local_view_shed(), 1);  // held
    // The hold counts from the tick at which shedding began, not from the latest check. At 59
    // ticks the lead has long been gone and the view is still shed; at 60 it comes back.
    dnet_session_set_sim_tick(g_np.session, behind + 59);
    EXPECT_EQ(psx_netplay_local_view_shed(), 1);  // lead 0, hold not reached
    dnet_session_set_sim_tick(g_np.session, behind + 60);
    EXPECT_EQ(psx_netplay_local_view_shed(), 0);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("quelvaron: netplay own view SHED: this peer is behind, presenting the shared frame (sim=" +
                         std::to_string(behind) + " remote_lead=6 D=2; 0 checks shed)"),
              std::string::npos)
        << lines;
    // The three checks are the calls above that answered 1; the call that restores the view is not
    // counted.
    EXPECT_NE(lines.find("quelvaron: netplay own view restored: caught up (sim=" + std::to_string(behind + 60) +
                         " remote_lead=0 D=2; 3 checks shed)"),
              std::string::npos)
        << lines;
}

TEST_F(NetplayPair, DifferentContentNeverAdmitsTickZero) {
    Guest guest;
    // Set before the guest opens, so that the differing content is what it offers from its first
    // message on.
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
    // The mismatch lasts through all 600 rounds, but the message must appear once: a second search
    // starts just behind the first hit and has to find nothing.
    const size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(err.find(line, first + 1), std::string::npos);
}

TEST_F(NetplayPair, TickZeroWaitsForTheContentAgreement) {
    Guest guest;
    guest.send_content = false;
    guest.open("127.0.0.1:41023", "127.0.0.1:41022", 0x11);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41022", "")).code, 0);
    int admitted = 0;
    for (int i = 0; i < 300; ++i) {
        admitted += psx_netplay_poll_admit();
        guest.step();
        psx_netplay_wait_recv(1);
    }
    // The link itself is up, so the wait at tick 0 can be put down to the missing agreement and
    // not to a connection that never formed.
    ASSERT_EQ(psx_netplay_is_running(), 1);
    EXPECT_EQ(admitted, 0);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "content_agreement");
    EXPECT_EQ(psx_netplay_sim_tick(), 0u);
    // The peer proves the same content: tick 0 runs.
    guest.send_content = true;
    // The condition itself asks for admission, so the loop ends with tick 0 admitted. No pad is
    // staged in this test; tick 0 lies within the delay, whose ticks run released pads.
    EXPECT_TRUE(guest.until([] { return psx_netplay_poll_admit() != 0; }));
    EXPECT_EQ(s_content.mismatch, 0);
}

TEST_F(NetplayPair, ContentIsResentEvery100msUntilBothArePastTick90) {
    Guest guest;
    guest.send_content = false;
    guest.open("127.0.0.1:41025", "127.0.0.1:41024", 0x11);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41024", "")).code, 0);
    // With the clock standing still, the number of rounds has no influence on when a resend is
    // due. The first send falls at 5000, nothing may follow at 5099, and at 5100 the count goes
    // from 4 parts to 8.
    held_clock_ms = 5000;
    ASSERT_TRUE(guest.until([&] { return guest.content_seen > 0; }));
    for (int i = 0; i < 50; ++i) guest.round();
    EXPECT_EQ(guest.content_seen, 4) << "four parts per send";
    held_clock_ms += 99;
    for (int i = 0; i < 50; ++i) guest.round();
    EXPECT_EQ(guest.content_seen, 4);
    held_clock_ms += 1;
    EXPECT_TRUE(guest.until([&] { return guest.content_seen == 8; }));

    // Agreed and playing: sent on while either side is at tick 90 or
    // below, then no more.
    guest.send_content = true;
    held_clock_ms = 0;
    // 120 ticks take both sides well past 90, and the rounds after them let parts still under way
    // arrive before the count is taken.
    run_ticks(guest, 120);
    for (int i = 0; i < 20; ++i) guest.round();
    const int seen = guest.content_seen;
    for (int i = 0; i < 3; ++i) {
        // Each step is 200 ms, twice the resend interval, so a sender that had not stopped would
        // be due every time and the count would rise.
        held_clock_ms = 20000 + 200 * static_cast<uint64_t>(i);
        for (int k = 0; k < 20; ++k) guest.round();
    }
    held_clock_ms = 0;
    EXPECT_EQ(guest.content_seen, seen);
}

// They never link, and once only wrongly tagged datagrams have arrived for
// three seconds, the link's diagnosis names the likely cause.
TEST_F(NetplayPair, PeersWithDifferentKeysNeverLinkAndAreToldWhy) {
    DnetTestClock clock;
    Guest guest;
    // The other tests open the guest with 0x11, which agrees with the module's key; this value
    // gives it a different one.
    guest.open("127.0.0.1:41031", "127.0.0.1:41030", 0x13);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41030", "")).code, 0);
    char diag[320];
    for (int i = 0; i < 400; ++i) {
        EXPECT_EQ(psx_netplay_poll_admit(), 0);
        guest.step();
        psx_netplay_wait_recv(1);
        clock.now += i < 200 ? 1 : 20;  // 200 ms, then 4 s more
        // After 200 rounds of 1 ms the three seconds are not over, and a diagnosis now could blame
        // the keys for a slow start. The 200 rounds of 20 ms that follow pass the limit.
        if (i == 199) {
            psx_netplay_link_diag(diag, sizeof diag);
            EXPECT_EQ(std::strstr(diag, "likely"), nullptr) << "too soon: " << diag;
        }
    }
    EXPECT_EQ(psx_netplay_is_running(), 0);
    EXPECT_EQ(dnet_session_is_running(guest.session), 0);
    psx_netplay_link_diag(diag, sizeof diag);
    EXPECT_NE(std::strstr(diag, "only datagrams with a wrong tag arrive"), nullptr) << diag;
    EXPECT_NE(std::strstr(diag, "the players' match keys likely differ"), nullptr) << diag;
}

TEST_F(NetplayPair, TwoSamplesInOneTickSendTheFirst) {
    Guest guest;
    guest.open("127.0.0.1:41041", "127.0.0.1:41040", 0x11);
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41040", "")).code, 0);
    // Pumps without asking for admission, so the session links but runs no tick, and the first
    // sample staged below is still waiting when the second comes.
    for (int i = 0; i < 2000 && !psx_netplay_is_running(); ++i) {
        psx_netplay_pump();
        guest.step();
        psx_netplay_wait_recv(1);
    }
    ASSERT_EQ(psx_netplay_is_running(), 1);
    PsxNetPad first = scripted_pad(1, 0), second = scripted_pad(2, 0);
    // The first pad is fixed for the wire. The later one must not replace it there, but it does
    // become the live pad, which reports the newest buttons.
    psx_netplay_stage_local(&first);
    EXPECT_EQ(psx_netplay_needs_local_sample(), 0);
    psx_netplay_stage_local(&second);
    DNetInputEntry e{};
    // Called directly in the place of the network library, with the session record as its context,
    // to see the entry that would be sent.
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
    // The running timeout starts at tick 48. Before that it is 0, although the query gives the
    // default of 1500 when no session exists.
    dnet_session_set_sim_tick(g_np.session, 47);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 0);
    dnet_session_set_sim_tick(g_np.session, 48);
    EXPECT_GT(psx_netplay_running_liveness_timeout_ms(), 0);

    // Set by hand, as no starvation has happened. Without a cap in the environment the budget is
    // 0, yet consuming a frame still counts the burst down from 5 to 4.
    g_starv.burst = 5;
    EXPECT_EQ(psx_netplay_catchup_budget(), 0);  // PSX_NET_CATCHUP_CAP unset
    EXPECT_EQ(psx_netplay_catchup_consume_frame(), 4);

    dnet_session_set_sim_tick(g_np.session, 100);
    // The view is stamped with the current tick, 100, and can be used for 8 ticks: 108 still gets
    // it and 109 does not.
    EXPECT_EQ(psx_netplay_present_local_view(0, 0, 320, 240), 100u);
    int32_t x, y, w, h;
    dnet_session_set_sim_tick(g_np.session, 108);
    EXPECT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 1);
    EXPECT_EQ(w, 320);
    dnet_session_set_sim_tick(g_np.session, 109);
    EXPECT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 0);
    // The stamp 100 now lies in the future and its age is -10. The view must still count as fresh,
    // which a plain unsigned difference would not give: it would wrap to a huge age.
    dnet_session_set_sim_tick(g_np.session, 90);  // rolled back: 10 ahead
    EXPECT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 1);
    // The view is 320 wide and does not fit into a width of 300, so it is refused although it is
    // fresh.
    EXPECT_EQ(psx_netplay_local_view(300, 512, &x, &y, &w, &h), 0);
    EXPECT_EQ(psx_netplay_present_local_view(900, 0, 200, 10), 90u);  // leaves VRAM: ignored
}

// The setting is read once per process: each value is tried in a fresh
// child of this test.
TEST_F(NetplaySession, LivenessSettingOutsideItsRangeFallsBackTo1500) {
    // In this style GoogleTest runs the test program again for each child instead of going on from
    // a fork, so a value read earlier in this process is not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both ends of the range, 500 and 60000, are accepted as they are. A value outside is not
    // moved to the nearest end but replaced by the default, so 60001 gives 1500.
    const std::pair<const char*, int> rows[] = {{"100", 1500}, {"500", 500}, {"60000", 60000}, {"60001", 1500}};
    for (const auto& [value, want] : rows) {
        EXPECT_EXIT(
            {
                setenv("PSX_NET_LIVENESS_MS", value, 1);
                plat_env_reset_cache();
                if (start(lan_config(0, "127.0.0.1:41051", "")).code != 0) std::_Exit(2);
                dnet_session_set_sim_tick(g_np.session, 48);
                std::_Exit(psx_netplay_running_liveness_timeout_ms() == want ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << value;
    }
}

// ---- Frame commits and the divergence check ----

TEST_F(NetplaySession, CommitsSampleEveryThirtySecondTickAndReportTheFirstDivergenceOnce) {
    CPUState cpu{};
    ASSERT_EQ(start_rollback(&cpu, "127.0.0.1:41060"), 0);
    testing::internal::CaptureStderr();
    // Ticks 0 and 32 are multiples of 32 and 33 is not. Each tick gets a core digest, while the
    // digests of the other parts are filled in for sampled ticks and stay 0 for 33.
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
    // The mismatch has lasted 16 ticks at 516, the first recovery. Others follow after 32 ticks,
    // at 548 and 580. The next would be 612, but the cap set after tick 600 makes it 580 + 256 =
    // 836, and the one after that lies beyond 900.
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
    // At 516, 548, 580 and 836.
    EXPECT_EQ(np_test::rewinds, (std::vector<std::pair<uint32_t, int>>(4, {500, 1})));
    const size_t first = diverge.find("quelvaron: rb FIRST CORE DIVERGE sim=500 ");
    ASSERT_NE(first, std::string::npos);
    // The words begin 14 characters into the line, so a search from 20 on skips this line and can
    // find only another report.
    EXPECT_EQ(diverge.find("FIRST CORE DIVERGE", first + 20), std::string::npos);
    EXPECT_NE(diverge.find("quelvaron: rb hc-fork recovery begin t=500 (persisted 16 ticks"), std::string::npos);
    EXPECT_NE(diverge.find("; fork_cap backoff)"), std::string::npos);
    psx_netplay_bind_cpu(nullptr);
}

// A peer's last live line of a tick must carry the tick's final state: an
// episode that computes a printed tick again prints it again when its state
// changed, whether or not another sampled tick was printed in between.
TEST_F(NetplaySession, ATickComputedAgainPrintsItsLiveLineAgainWhenItsStateChanged) {
    CPUState cpu{};
    ASSERT_EQ(start_rollback(&cpu, "127.0.0.1:41061"), 0);
    // Counts occurrences by searching again from one character past each hit, which ends when
    // nothing more is found.
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    testing::internal::CaptureStderr();
    np_emit_frame_commit(32);
    // Copied at once, because the next commit of tick 32 overwrites the entry.
    const uint32_t live = np_part_entry(32)->core;
    np_emit_frame_commit(32);  // the same state again: no second line
    cpu.gpr[8] = 0x1234;       // the episode's inputs changed the tick
    np_emit_frame_commit(32);
    const uint32_t final32 = np_part_entry(32)->core;
    np_emit_frame_commit(64);
    cpu.gpr[8] = 0x5678;
    // By now 64 is the tick printed last. Remembering just the latest printed tick would not be
    // enough to decide here; tick 32 has to be printed for its new state.
    np_emit_frame_commit(32);  // re-simulated after 64 was printed
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_NE(live, final32);
    // One line for the first state, one after the register changed and one after tick 64; the
    // repeated commit with an equal state adds none.
    EXPECT_EQ(count(lines, "rb live dig local sim=32 "), 3u);
    char want[64];
    std::snprintf(want, sizeof want, "rb live dig local sim=32 core=%08x ", live);
    EXPECT_EQ(count(lines, want), 1u);
    std::snprintf(want, sizeof want, "rb live dig local sim=32 core=%08x ", np_part_entry(32)->core);
    // The last line of the tick and the last line with its final digest must be at the same place,
    // so no older state is printed after the final one.
    EXPECT_EQ(lines.rfind("rb live dig local sim=32 "), lines.rfind(want));
    psx_netplay_bind_cpu(nullptr);
}

}  // namespace

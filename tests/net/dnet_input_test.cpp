/*
 * Runs input sessions over loopback UDP with a clock the tests move by hand, and checks which
 * input entries are sent, kept, confirmed and published. The fixture tests pair a real host
 * session with a raw peer that encodes its own datagrams, so a test can choose the exact epoch,
 * acknowledgement or checksum the host sees. There the peer's ready message has to arrive before
 * the host runs; after that the sim tick is set before local input is prepared for it, and
 * received datagrams take effect when the session is pumped. The remaining tests run complete
 * sessions until enough rows are published and then compare those rows tick by tick.
 */
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"

namespace {

// A running two-seat host (delay 3, redundancy 3) with a hand-driven guest.
struct HostWithRawGuest : testing::Test {
    // Declared before the players and the peer, so it is constructed first and destroyed last.
    DnetTestClock clock;
    DnetPlayer host;
    // The host listens on 7941 and this peer uses 7942, taking seat 1 of two. Other tests pick
    // different ports.
    DnetRawPeer guest{7942, 7941, 2, 1};
    DNetMsg m;
    void SetUp() override {
        ASSERT_NE(dnet_test_session(&host, dnet_test_config(2, 0)), nullptr);
        ASSERT_EQ(dnet_session_start_lan(host.session, dnet_loopback(7941).c_str(), ""), 0);
        guest.send(dnet_proto_encode_ready(guest.buf, 1200, guest.key(), guest.sid(), 1));
        // The ready message is the first datagram the host receives, and pumping it is what turns
        // the session to running.
        settle(1);
        ASSERT_TRUE(dnet_session_is_running(host.session));
    }
    void TearDown() override { dnet_session_destroy(host.session); }
    uint32_t received() {
        DNetSessionStats st;
        dnet_session_get_stats(host.session, &st);
        return st.rx_datagrams;
    }
    // Takes the total number of datagrams since the session started, not an increment: ready is
    // the first, so a test that sends one input waits for 2. The loop is bounded, so a lost
    // datagram ends in a failed assertion instead of a hang. That assertion leaves only this
    // helper; the calling test goes on.
    void settle(uint32_t datagrams) {
        for (int i = 0; i < 2000 && received() < datagrams; ++i) {
            dnet_session_wait_recv(host.session, 1);
            dnet_session_pump(host.session);
        }
        ASSERT_GE(received(), datagrams);
    }
    // The host's local entries t..t+delay for every tick up to `tick`.
    void fill_local_to(uint32_t tick) {
        for (uint32_t t = 0; t <= tick; ++t) {
            // The sim tick has to match the tick being prepared, so the two move together from 0.
            // With delay 3, reaching tick 10 leaves entries 0 to 13.
            dnet_session_set_sim_tick(host.session, t);
            ASSERT_EQ(dnet_session_prepare_local_tip(host.session, t), 1);
            // Emptying the peer's socket at each tick keeps earlier bundles from piling up and
            // being mistaken later for the ones a test provokes.
            guest.drain(0);
        }
    }
    // Sends one valid entry with no payload, so the guest's seat contributes length 0 to any row
    // checksum. ack is the tick up to which the guest claims to hold the host's input.
    void guest_input(uint16_t epoch, uint32_t tick, uint32_t ack) {
        DNetInputEntry e{};
        e.tick = tick;
        e.valid = 1;
        guest.send(dnet_proto_encode_input(guest.buf, 1200, guest.key(), guest.sid(), 1, epoch, ack, &e, 1));
    }
    // Ticks of every entry in the INPUT bundles the host sends next.
    std::vector<std::vector<uint32_t>> next_bundles() {
        // Time has to move before the pump for a new bundle to become due.
        clock.now += 10;
        dnet_session_pump(host.session);
        std::vector<std::vector<uint32_t>> out;
        // Waits long for the first bundle and briefly for followers. When nothing is expected, the
        // long wait runs out and the result is empty.
        while (guest.next(&m, out.empty() ? 2000 : 50)) {
            if (m.type != DNET_MSG_INPUT) continue;
            std::vector<uint32_t> ticks;
            for (int i = 0; i < m.entry_count; ++i) ticks.push_back(m.entries[i].tick);
            out.push_back(ticks);
        }
        return out;
    }
};

// Both ends are included: range(10, 13) has four ticks.
std::vector<uint32_t> range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> v;
    for (uint32_t t = first; t <= last; ++t) v.push_back(t);
    return v;
}

TEST_F(HostWithRawGuest, BundleCoversTheRedundancyOrTheUnacknowledgedWindow) {
    fill_local_to(10);
    guest_input(0, 0, 12);
    settle(2);
    auto bundles = next_bundles();
    ASSERT_EQ(bundles.size(), 1u);
    // The newest entry is 10 + 3 = 13. The acknowledgement of 12 leaves just that one outstanding,
    // yet the three before it are repeated as redundancy, which gives 10 to 13.
    EXPECT_EQ(bundles[0], range(10, 13));

    // Far past a peer that never acknowledges: the last 64 ticks, 21 a datagram.
    DnetPlayer lone;
    ASSERT_NE(dnet_test_session(&lone, dnet_test_config(2, 0)), nullptr);
    dnet_session_destroy(host.session);
    // TearDown destroys host.session again, so the pointer must not keep the freed session.
    host.session = nullptr;
    DnetRawPeer guest2(7944, 7943, 2, 1);
    ASSERT_EQ(dnet_session_start_lan(lone.session, dnet_loopback(7943).c_str(), ""), 0);
    guest2.send(dnet_proto_encode_ready(guest2.buf, 1200, guest2.key(), guest2.sid(), 1));
    for (int i = 0; i < 2000 && !dnet_session_is_running(lone.session); ++i) {
        dnet_session_wait_recv(lone.session, 1);
        dnet_session_pump(lone.session);
    }
    ASSERT_TRUE(dnet_session_is_running(lone.session));
    for (uint32_t t = 0; t <= 100; ++t) {
        dnet_session_set_sim_tick(lone.session, t);
        dnet_session_prepare_local_tip(lone.session, t);
        guest2.drain(0);
    }
    clock.now += 10;
    dnet_session_pump(lone.session);
    std::vector<uint32_t> all, sizes;
    while (guest2.next(&m, sizes.empty() ? 2000 : 50)) {
        if (m.type != DNET_MSG_INPUT) continue;
        sizes.push_back(static_cast<uint32_t>(m.entry_count));
        for (int i = 0; i < m.entry_count; ++i) all.push_back(m.entries[i].tick);
    }
    // Sim tick 100 with delay 3 makes 103 the newest entry, and 64 ticks back from there begin at
    // 40. At 21 entries a datagram that is 3 * 21 + 1.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{21, 21, 21, 1}));
    EXPECT_EQ(all, range(40, 103));
    dnet_session_destroy(lone.session);
}

// A peer's episode can reach past the ticks this peer has produced input
// for: those ticks get the pad sampled now, once, and later admissions keep
// it, so the row sealed for the episode is the row sent afterwards.
TEST_F(HostWithRawGuest, LocalInputCommittedAheadIsKeptByLaterAdmissions) {
    fill_local_to(10);  // entries 0..13, each sampled at its tick - 3
    // Reads back the sim tick at which an entry was sampled, since the test player writes it into
    // the first payload byte. The check inside is an EXPECT because a fatal assertion cannot be
    // used in a lambda that returns a value.
    auto payload_tick = [&](uint32_t t) {
        DNetInputEntry e{};
        EXPECT_EQ(dnet_session_peek_input(host.session, 0, t, &e), 1) << t;
        return static_cast<uint32_t>(e.payload[0]);
    };
    // The sim tick is still 10, so the new entries 14 to 30 all carry 10, while 13 keeps the
    // sample it already had.
    ASSERT_EQ(dnet_session_fill_local_through(host.session, 30), 1);
    EXPECT_EQ(payload_tick(13), 10u);
    for (uint32_t t = 14; t <= 30; ++t) EXPECT_EQ(payload_tick(t), 10u) << t;
    dnet_session_set_sim_tick(host.session, 20);
    // Without the earlier commitment, tick 23 would be sampled here and carry 20. The entries must
    // still say 10, or the host would send something other than what it had committed.
    ASSERT_EQ(dnet_session_prepare_local_tip(host.session, 20), 1);
    for (uint32_t t = 20; t <= 23; ++t) EXPECT_EQ(payload_tick(t), 10u) << t;
    // Held ticks answer at once; no further than the delay plus 64 ahead and
    // never behind the sim tick.
    EXPECT_EQ(dnet_session_fill_local_through(host.session, 25), 1);
    // The limit from sim tick 20 is 20 + 3 + 64 = 87. Asking for 88 is refused and leaves no entry
    // at 88, while 87 is accepted and sampled now, hence the payload of 20.
    EXPECT_EQ(dnet_session_fill_local_through(host.session, 20 + 3 + 65), 0);
    EXPECT_EQ(dnet_session_peek_input(host.session, 0, 20 + 3 + 65, nullptr), 0);
    EXPECT_EQ(dnet_session_fill_local_through(host.session, 20 + 3 + 64), 1);
    EXPECT_EQ(payload_tick(20 + 3 + 64), 20u);
    EXPECT_EQ(dnet_session_fill_local_through(nullptr, 30), 0);
}

TEST_F(HostWithRawGuest, AdmittingAnotherTickOnlyCountsAStall) {
    fill_local_to(5);
    DNetSessionStats before, after;
    dnet_session_get_stats(host.session, &before);
    // The sim tick is 5, so admitting 7 does not match. The refusal must show in the statistics
    // alone: one more stall episode, no bundle counted and nothing reaching the guest.
    EXPECT_EQ(dnet_session_try_admit(host.session, 7), 0);
    dnet_session_get_stats(host.session, &after);
    EXPECT_EQ(after.last_stall, 3u);
    EXPECT_STREQ(dnet_admit_stall_name(after.last_stall), "sim_mismatch");
    EXPECT_EQ(after.bundles_sent, before.bundles_sent);
    EXPECT_EQ(after.stall_episodes, before.stall_episodes + 1);
    EXPECT_FALSE(guest.next(&m, 100));
    EXPECT_STREQ(dnet_admit_stall_name(99), "unknown");
}

TEST_F(HostWithRawGuest, DifferingConfirmationIsAStickyDesync) {
    fill_local_to(50);
    guest_input(0, 50, 50);
    // The guest first supplies the input that completes row 50 and then claims a checksum for it
    // that the host's own row does not produce.
    guest.send(dnet_proto_encode_input_confirm(guest.buf, 1200, guest.key(), guest.sid(), 1, 0, 50, 0x12345678));
    // Ready, input and confirmation make three datagrams; the host needs the last two before it
    // can compare.
    settle(3);
    EXPECT_EQ(dnet_session_try_admit(host.session, 50), 0);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(dnet_session_input_desync(host.session, &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 50u);
    EXPECT_EQ(peer, 0x12345678u);
    // By hand: u32 tick, then per seat length, 0 and the payload (the host
    // sampled {tick - delay at sampling, seat}).
    const uint8_t bytes[] = {50, 0, 0, 0, 2, 0, 47, 0, 0, 0};
    // The host's entry for tick 50 was sampled at 50 - 3 = 47, giving length 2 and payload {47,
    // 0}. The guest's entry is empty, so its seat adds a zero length and the 0 after it.
    EXPECT_EQ(local, dnet_checksum(bytes, sizeof bytes));
    DNetSessionStats st;
    dnet_session_get_stats(host.session, &st);
    EXPECT_EQ(st.last_stall, 4u);
    dnet_session_advance(host.session);
    // Moving on to tick 51 does not clear the mismatch: the stall reason stays 4 although the
    // disagreement was about tick 50.
    EXPECT_EQ(dnet_session_try_admit(host.session, 51), 0);
    dnet_session_get_stats(host.session, &st);
    EXPECT_EQ(st.last_stall, 4u);
    EXPECT_STREQ(dnet_admit_stall_name(4), "desync");
}

TEST_F(HostWithRawGuest, APeerThatOnlyPumpsConfirmsWhatItHoldsAndSaysItAgain) {
    fill_local_to(50);
    guest_input(0, 50, 50);
    settle(2);
    // Confirmations of tick 50 the guest receives after `ms` more.
    const auto confirms_after = [&](uint64_t ms) {
        clock.now += ms;
        dnet_session_pump(host.session);
        int n = 0;
        // Counts confirmations of tick 50 alone, because inputs and confirmations of other ticks
        // can arrive on the same socket.
        while (guest.next(&m, 50))
            if (m.type == DNET_MSG_INPUT_CONFIRM && m.confirm_tick == 50) ++n;
        return n;
    };
    EXPECT_EQ(confirms_after(0), 1);  // never admitted, yet confirmed
    // Time accumulates across the calls. At 20 ms the confirmation is not yet repeated; the next
    // call brings the total to 41 ms and it is.
    EXPECT_EQ(confirms_after(20), 0);
    EXPECT_EQ(confirms_after(21), 1);  // 41 ms on: said again
    DNetSessionStats st;
    dnet_session_get_stats(host.session, &st);
    // No call to try_admit was made, which shows that pumping alone produces the confirmations.
    EXPECT_EQ(st.admitted_ticks, 0u);
}

TEST_F(HostWithRawGuest, DelayChangeIsAnnouncedAndTakesEffectAtItsTick) {
    dnet_session_set_sim_tick(host.session, 100);
    guest.drain(0);
    // Asking for the delay already in force is not a change and returns 0, so the announcement
    // read below belongs to the request for 6.
    EXPECT_EQ(dnet_session_request_delay_change(host.session, 3), 0);
    EXPECT_EQ(dnet_session_request_delay_change(host.session, 6), 1);
    auto syncs = guest.drain(DNET_MSG_DELAY_SYNC);
    // The datagram may not have reached the socket at the first drain, so the test polls a bounded
    // number of times.
    for (int i = 0; i < 100 && syncs.empty(); ++i) {
        dnet_os_poll_recv(guest.sock, 20);
        syncs = guest.drain(DNET_MSG_DELAY_SYNC);
    }
    ASSERT_FALSE(syncs.empty());
    EXPECT_EQ(syncs[0].delay, 6);
    EXPECT_EQ(syncs[0].delay_tick, 114u);
    // The change requested at tick 100 is set for tick 114. At 113 the old delay must still hold,
    // and the single advance to 114 switches it.
    dnet_session_set_sim_tick(host.session, 113);
    EXPECT_EQ(dnet_session_committed_delay(host.session), 3);
    dnet_session_advance(host.session);
    EXPECT_EQ(dnet_session_committed_delay(host.session), 6);
}

TEST_F(HostWithRawGuest, HardResyncStartsANewEpoch) {
    fill_local_to(20);
    const uint16_t epoch = dnet_session_rollback_epoch(host.session);
    // Puts the sim tick back to 0 and raises the epoch, so tick numbers repeat and the epoch is
    // what tells new input from old.
    dnet_session_hard_resync(host.session);
    EXPECT_EQ(dnet_session_sim_tick(host.session), 0u);
    EXPECT_EQ(dnet_session_rollback_epoch(host.session), epoch + 1);
    EXPECT_EQ(dnet_session_input_desync(host.session, nullptr, nullptr, nullptr), 0);
    guest.drain(0);
    dnet_session_prepare_local_tip(host.session, 0);
    // Preparing a tick does not lift the suppression; the priming call further down does.
    EXPECT_TRUE(next_bundles().empty()) << "sending stays suppressed";

    // Both inputs come from the same peer and differ in epoch, with separate ticks so that each
    // can be looked up by itself. The acknowledgement of 90 belongs to the old numbering.
    guest_input(epoch, 1, 90);
    guest_input(static_cast<uint16_t>(epoch + 1), 2, 0);
    // The target is relative here because the running total already includes earlier datagrams.
    // The old-epoch input counts towards it even though its entry is then ignored.
    settle(received() + 2);
    DNetInputEntry e;
    EXPECT_EQ(dnet_session_peek_remote_input(host.session, 1, 1, &e), 0) << "old epoch ignored";
    EXPECT_EQ(dnet_session_peek_remote_input(host.session, 1, 2, &e), 1);

    const uint8_t pad[8] = {9};
    // Priming fills the delay window from tick 0 to 0 + 3 with the given pad and starts sending in
    // the new epoch.
    ASSERT_EQ(dnet_session_prime_delay_inputs(host.session, pad, sizeof pad), 1);
    // A set, because redundancy may repeat an entry in several bundles and just the ticks covered
    // matter.
    std::set<uint32_t> ticks;
    DNetMsg got;
    while (guest.next(&got, ticks.empty() ? 2000 : 50))
        if (got.type == DNET_MSG_INPUT) {
            EXPECT_EQ(got.epoch, epoch + 1);
            for (int i = 0; i < got.entry_count; ++i) ticks.insert(got.entries[i].tick);
        }
    EXPECT_EQ(ticks, (std::set<uint32_t>{0, 1, 2, 3}));
}

TEST(DnetInput, SeatOutsideTheMaskNeverBlocks) {
    DnetTestClock clock;
    DnetPlayer host, guest;
    DNetSessionConfig hc = dnet_test_config(3, 0), gc = dnet_test_config(3, 1);
    // Mask 0x3 leaves seats 0 and 1 of three. Both sides need the same mask to build the same
    // rows.
    hc.seat_mask = gc.seat_mask = 0x3;
    ASSERT_NE(dnet_test_session(&host, hc), nullptr);
    ASSERT_NE(dnet_test_session(&guest, gc), nullptr);
    ASSERT_EQ(dnet_session_start_lan(host.session, dnet_loopback(7951).c_str(), ""), 0);
    ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(7952).c_str(), dnet_loopback(7951).c_str()), 0);
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] { return host.rows.size() >= 60 && guest.rows.size() >= 60; }));
    for (uint32_t t = 0; t < 60; ++t) ASSERT_EQ(host.rows[t], guest.rows[t]) << t;
    DNetInputEntry e;
    // Seat 2 has no player, yet it can be read as an empty entry stamped with the tick asked for,
    // so rows complete without waiting for it.
    ASSERT_EQ(dnet_session_peek_remote_input(host.session, 2, 7, &e), 1);
    EXPECT_EQ(e.length, 0);
    EXPECT_EQ(e.tick, 7u);
    dnet_session_destroy(host.session);
    dnet_session_destroy(guest.session);
}

// Eight seats through a UDP relay hub with 10 % simulated loss on every
// receiver: every participant publishes the same rows.
TEST(DnetInput, EightSeatsThroughARelayHubAgreeUnderLoss) {
    DnetTestClock clock;
    // The loss settings live in the process environment and are in place before any session is
    // created; the seed is fixed.
    setenv("DNET_SIM_LOSS_PCT", "10", 1);
    setenv("DNET_SIM_SEED", "4242", 1);
    // Sized once and not resized afterwards, because all keeps pointers to its elements.
    std::vector<DnetPlayer> players(8);
    std::vector<DnetPlayer*> all;
    for (uint8_t seat = 0; seat < 8; ++seat) {
        ASSERT_NE(dnet_test_session(&players[seat], dnet_test_config(8, seat)), nullptr);
        all.push_back(&players[seat]);
    }
    // Seat 0 is the hub on port 7960. The others bind 7960 plus their seat and are given just the
    // hub's address, so their traffic passes through it.
    ASSERT_EQ(dnet_session_start_lan_hub(players[0].session, dnet_loopback(7960).c_str()), 0);
    for (int seat = 1; seat < 8; ++seat)
        ASSERT_EQ(dnet_session_start_lan(players[seat].session, dnet_loopback(7960 + seat).c_str(),
                                         dnet_loopback(7960).c_str()),
                  0);
    testing::internal::CaptureStderr();
    const bool done = dnet_run(
        clock, all,
        [&] {
            for (const DnetPlayer& p : players)
                if (p.rows.size() < 600) return false;
            return true;
        },
        400000);
    testing::internal::GetCapturedStderr();
    // Cleared before the result is asserted, so that a run that did not finish does not leave the
    // loss switched on for later tests.
    unsetenv("DNET_SIM_LOSS_PCT");
    unsetenv("DNET_SIM_SEED");
    ASSERT_TRUE(done);
    // A finished run guarantees at least 600 rows for each player, which keeps these indexes in
    // range.
    for (uint32_t t = 0; t < 600; ++t)
        for (int seat = 1; seat < 8; ++seat) ASSERT_EQ(players[seat].rows[t], players[0].rows[t]) << t << " " << seat;
    for (DnetPlayer& p : players) dnet_session_destroy(p.session);
}

// A spectator of a two-seat match that the host carries as its hub joins
// when the players are sixty ticks in, or 300 (past what the input rings
// hold), under 10 % loss on every receiver: the entries sent before it
// came, and those it lost, reach it from the host, which it tells what it
// lacks, and it publishes the players' rows tick for tick from tick 0.
TEST(DnetInput, ASpectatorJoiningLateIsFedByTheHost) {
    for (const size_t join : {size_t{60}, size_t{300}}) {
        SCOPED_TRACE(join);
        DnetTestClock clock;
        setenv("DNET_SIM_LOSS_PCT", "10", 1);
        setenv("DNET_SIM_SEED", "777", 1);
        DnetPlayer host, guest, watcher;
        ASSERT_NE(dnet_test_session(&host, dnet_test_config(2, 0)), nullptr);
        ASSERT_NE(dnet_test_session(&guest, dnet_test_config(2, 1)), nullptr);
        ASSERT_EQ(dnet_session_start_lan_hub(host.session, dnet_loopback(7980).c_str()), 0);
        ASSERT_EQ(
            dnet_session_start_lan(guest.session, dnet_loopback(7981).c_str(), dnet_loopback(7980).c_str()),
            0);
        testing::internal::CaptureStderr();
        const bool ahead = dnet_run(
            clock, {&host, &guest}, [&] { return host.rows.size() >= join; }, 200000);
        bool caught = false;
        // Seat 2 in a two-seat match lies past the last player, which makes this session an
        // observer. The outcome goes into a flag instead of an assertion, so the captured output
        // and the environment are restored first.
        if (ahead && dnet_test_session(&watcher, dnet_test_config(2, 2)) &&
            dnet_session_start_lan(watcher.session, dnet_loopback(7982).c_str(),
                                   dnet_loopback(7980).c_str()) == 0)
            caught = dnet_run(
                clock, {&host, &guest, &watcher}, [&] { return watcher.rows.size() >= join + 340; }, 100000);
        testing::internal::GetCapturedStderr();
        unsetenv("DNET_SIM_LOSS_PCT");
        unsetenv("DNET_SIM_SEED");
        ASSERT_TRUE(ahead);
        ASSERT_TRUE(dnet_session_is_observer(watcher.session));
        ASSERT_TRUE(caught) << "the spectator stalled at tick " << watcher.rows.size();
        // The mask has one bit per seat, so a spectator at seat 2 appears as 4. The guest's mask
        // stays 0: the host serves the spectator and the guest does not track it.
        EXPECT_EQ(dnet_session_watchers(host.session), 1u << 2) << "the host knows its spectator";
        EXPECT_EQ(dnet_session_watchers(guest.session), 0u);
        // The comparison covers 400 ticks for the early join and 640 for the late one, from tick
        // 0, so it includes the rows played before the spectator existed.
        for (uint32_t t = 0; t < join + 340; ++t) {
            ASSERT_EQ(watcher.rows[t], host.rows[t]) << t;
            ASSERT_EQ(guest.rows[t], host.rows[t]) << t;
        }
        for (DnetPlayer* p : {&host, &guest, &watcher}) dnet_session_destroy(p->session);
    }
}

}  // namespace

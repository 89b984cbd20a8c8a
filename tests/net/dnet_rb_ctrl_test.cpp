/*
 * Tests how a running host queues the control records that guests send it. Two raw peers encode
 * records by hand and send them over loopback; the host files them while it pumps, and the take
 * functions hand them out. Each kind has its own rule for duplicates and for a full queue, and
 * most tests fill a queue and then check what comes out and in which order. A test must call
 * settle between sending and taking, because nothing is queued until the host has pumped.
 */
#include "net/dnet_rb_ctrl.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"

namespace {

// A running three-seat relay-hub host with two hand-driven guests.
struct ControlQueues : testing::Test {
    DnetTestClock clock;
    DnetPlayer host;
    // Both peers send to port 7971, where SetUp starts the hub, and they speak for slots 1 and 2.
    DnetRawPeer g1{7972, 7971, 3, 1}, g2{7973, 7971, 3, 2};
    // Counts the datagrams sent to the host. Settle waits for this number, so a send that bypasses
    // ready, rb and plain would let it return too early.
    uint32_t sent = 0;
    void SetUp() override {
        ASSERT_NE(dnet_test_session(&host, dnet_test_config(3, 0)), nullptr);
        ASSERT_EQ(dnet_session_start_lan_hub(host.session, dnet_loopback(7971).c_str()), 0);
        ready(g1, 1);
        ready(g2, 2);
        settle();
        ASSERT_TRUE(dnet_session_is_running(host.session));
    }
    // The session is destroyed while the clock and the peers still exist, since members go away
    // after TearDown.
    void TearDown() override { dnet_session_destroy(host.session); }
    void ready(DnetRawPeer& g, uint8_t slot) {
        g.send(dnet_proto_encode_ready(g.buf, 1200, g.key(), g.sid(), slot));
        ++sent;
    }
    // Sends a control record tagged with `epoch`.
    void rb(DnetRawPeer& g, int n, uint16_t epoch = 0) {
        // The record must already be in this peer's own buffer, because the epoch is added there
        // in place. Encoding with g1 and passing g2 would send old bytes.
        g.send(dnet_proto_tag_rb_epoch(g.buf, n, sizeof g.buf, epoch));
        ++sent;
    }
    void plain(DnetRawPeer& g, int n) {
        g.send(n);
        ++sent;
    }
    void settle() {
        DNetSessionStats st{};
        for (int i = 0; i < 4000; ++i) {
            dnet_session_get_stats(host.session, &st);
            // The count includes datagrams the host reads and then refuses, so a stale record does
            // not leave the loop waiting.
            if (st.rx_datagrams >= sent) return;
            dnet_session_wait_recv(host.session, 1);
            dnet_session_pump(host.session);
        }
        // A failure here ends settle but not the calling test, which goes on to its own checks.
        FAIL() << "host read " << st.rx_datagrams << " of " << sent;
    }
    int sync(DnetRawPeer& g, uint8_t slot, uint32_t w1) {
        return dnet_proto_encode_rb_sync(g.buf, 1200, g.key(), g.sid(), slot, w1, 2, 3, 4, 5, 1, 7);
    }
    // Always encoded as slot 1 in g1's buffer, so it can be sent through g1 alone.
    int baseline(uint32_t episode, uint32_t w2, uint32_t w3 = 0) {
        const uint32_t w[6] = {episode, w2, w3, 1, 0, 0};
        return dnet_proto_encode_rb_baseline(g1.buf, 1200, g1.key(), g1.sid(), 1, w);
    }
};

TEST_F(ControlQueues, SyncRecordsQueueOncePerSender) {
    rb(g1, sync(g1, 1, 10));
    rb(g1, sync(g1, 1, 10));
    rb(g2, sync(g2, 2, 10));
    rb(g2, sync(g2, 2, 11), 1);  // another epoch: never queued
    settle();
    uint32_t w1 = 0, w4 = 0;
    uint8_t b3 = 0;
    // The repeat from slot 1 was merged, while the equal record from slot 2 is kept as a separate
    // one. Outputs the caller does not need may be null.
    ASSERT_EQ(dnet_session_take_rb_sync(host.session, &w1, nullptr, nullptr, &w4, nullptr, nullptr, &b3), 1);
    EXPECT_EQ(w1, 10u);
    EXPECT_EQ(w4, 4u);
    EXPECT_EQ(b3, 7);
    EXPECT_EQ(dnet_session_rb_last_take_from(host.session), 1);
    ASSERT_EQ(dnet_session_take_rb_sync(host.session, &w1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(dnet_session_rb_last_take_from(host.session), 2);
    EXPECT_EQ(dnet_session_take_rb_sync(host.session, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    DNetSessionStats st;
    dnet_session_get_stats(host.session, &st);
    // The record of the other epoch counts as stale; the repeated one does not.
    EXPECT_EQ(st.rx_dropped_stale, 1u);

    // With a rollback peer slot, other seats' sync records are ignored.
    dnet_session_set_rb_peer_slot(host.session, 2);
    rb(g1, sync(g1, 1, 20));
    rb(g2, sync(g2, 2, 21));
    settle();
    ASSERT_EQ(dnet_session_take_rb_sync(host.session, &w1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(w1, 21u);
    EXPECT_EQ(dnet_session_take_rb_sync(host.session, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ControlQueues, FullEpisodeQueueEvictsOlderEpisodesOnly) {
    for (uint32_t i = 0; i < 32; ++i) rb(g1, baseline(5, i));
    rb(g1, baseline(5, 3, 99));  // same episode and word 2: updated in place
    settle();
    // The queue is full with 32 records of episode 5. Episode 6 is newer, so the oldest record,
    // with word 2 equal to 0, makes room for it.
    rb(g1, baseline(6, 0));
    settle();
    testing::internal::CaptureStderr();
    // Episode 4 is older than all that is queued, so there is nothing it may evict and it is
    // dropped itself. The capture starts after the previous settle so that it holds this message
    // alone.
    rb(g1, baseline(4, 0));
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dorvik_net: RB_BASELINE dropped -- episode-control queue full (32 entries, 1 dropped this session); "
              "the host is not draining rb_* messages between pumps\n");
    EXPECT_EQ(dnet_session_rb_ctrl_dropped(host.session), 1u);
    uint32_t ep = 0, w2 = 0, w3 = 0;
    ASSERT_EQ(dnet_session_take_rb_baseline(host.session, &ep, &w2, &w3, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ep, 5u);
    EXPECT_EQ(w2, 1u) << "the oldest record was evicted";
    ASSERT_EQ(dnet_session_take_rb_baseline(host.session, &ep, &w2, &w3, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(w3, 0u);
    ASSERT_EQ(dnet_session_take_rb_baseline(host.session, &ep, &w2, &w3, nullptr, nullptr, nullptr), 1);
    // The update kept its place in the order: word 2 still runs 1, 2, 3, and just word 3 has
    // changed to 99.
    EXPECT_EQ(w2, 3u);
    EXPECT_EQ(w3, 99u);
    int left = 0;
    while (dnet_session_take_rb_baseline(host.session, &ep, nullptr, nullptr, nullptr, nullptr, nullptr)) ++left;
    // Records 4 to 31 of episode 5 are 28, and the one of episode 6 comes last.
    EXPECT_EQ(left, 29);
    EXPECT_EQ(ep, 6u);
}

TEST_F(ControlQueues, ResolvedKeepsTheLatestTickAndCommitsOverwrite) {
    auto resolved = [&](uint32_t t) { rb(g1, dnet_proto_encode_rb_resolved(g1.buf, 1200, g1.key(), g1.sid(), 1, t)); };
    resolved(10);
    resolved(8);
    settle();
    uint32_t tick = 0;
    ASSERT_EQ(dnet_session_take_rb_resolved(host.session, &tick), 1);
    // The later arrival, 8, did not lower the waiting tick, and taking it leaves nothing behind.
    EXPECT_EQ(tick, 10u);
    EXPECT_EQ(dnet_session_take_rb_resolved(host.session, &tick), 0);
    resolved(10);
    resolved(12);
    settle();
    ASSERT_EQ(dnet_session_take_rb_resolved(host.session, &tick), 1);
    EXPECT_EQ(tick, 12u);

    for (uint32_t t = 0; t < 257; ++t) {
        rb(g2, dnet_proto_encode_rb_frame_commit(g2.buf, 1200, g2.key(), g2.sid(), 2, t, t * 3));
        if (t % 32 == 31) settle();  // bounded bursts keep the socket buffer from overflowing
    }
    settle();
    uint32_t digest = 0;
    // Commits follow another rule than episodes: the 257th overwrites the oldest. Tick 0 is gone,
    // and the first one out is tick 1 with digest 1 * 3.
    ASSERT_EQ(dnet_session_take_rb_frame_commit(host.session, &tick, &digest), 1);
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(digest, 3u);
    EXPECT_EQ(dnet_session_rb_last_take_from(host.session), 2);

    // A hard resync empties the commit queue and also forgets who sent the last record taken.
    dnet_session_hard_resync(host.session);
    EXPECT_EQ(dnet_session_take_rb_frame_commit(host.session, &tick, &digest), 0);
    EXPECT_EQ(dnet_session_rb_last_take_from(host.session), -1);
}

TEST_F(ControlQueues, SealRowsTravelAsWireRowsAndExpandBack) {
    uint8_t rows[30 * 16];
    for (size_t i = 0; i < sizeof rows; ++i) rows[i] = static_cast<uint8_t>(i);
    // Thirty rows are accepted with result 0, but the message holds 24, as the check on the
    // guest's side shows.
    ASSERT_EQ(dnet_session_send_rb_seal_rows(host.session, 7, 8, 9, 1, 1000, rows, 30), 0);
    DNetMsg m;
    bool got = false;
    while (!got && g1.next(&m)) got = m.type == DNET_MSG_RB_SEAL_ROWS;
    ASSERT_TRUE(got);
    EXPECT_EQ(m.rb_row_count, 24);
    EXPECT_EQ(m.epoch, 0);
    // Wire row 2: input-row bytes 4, 5, 6, 7, 10, 8, 9, 11, 12.
    const uint8_t expect[9] = {36, 37, 38, 39, 42, 40, 41, 43, 44};
    EXPECT_EQ(std::memcmp(m.rb_rows[2], expect, 9), 0);

    // The guest returns the rows as it received them, so the host has to undo its own reordering.
    rb(g1, dnet_proto_encode_rb_seal_rows(g1.buf, 1200, g1.key(), g1.sid(), 1, 7, 8, 9, 1, 1000, &m.rb_rows[0][0], 3));
    settle();
    uint8_t out[24 * 16];
    // The fill shows which bytes take leaves alone, here the last three of each 16-byte row.
    std::memset(out, 0xEE, sizeof out);
    uint32_t first = 0;
    int count = 0;
    ASSERT_EQ(dnet_session_take_rb_seal_rows(host.session, nullptr, nullptr, nullptr, nullptr, &first, out, &count), 1);
    EXPECT_EQ(first, 1000u);
    ASSERT_EQ(count, 3);
    // The first four bytes are the row's tick, rebuilt from the first tick: 1000 + 2 = 1002, or EA
    // 03 with the low byte first. The bytes 32 to 35 of the source row never travel.
    const uint8_t row2[16] = {0xEA, 0x03, 0, 0, 36, 37, 38, 39, 40, 41, 42, 43, 44, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(out + 32, row2, 16), 0);
}

TEST_F(ControlQueues, ModSetTextsAreNeverCutSilently) {
    const std::string t1023(1023, 'x'), t1024(1024, 'y');
    // The session refuses a text of 1024 characters before sending, whereas the bare encoder would
    // cut it.
    EXPECT_EQ(dnet_session_send_modset(host.session, t1024.c_str()), -1);
    EXPECT_EQ(dnet_session_send_modset(host.session, nullptr), -1);
    EXPECT_EQ(dnet_session_send_modset_ack(host.session, 1, std::string(96, 'a').c_str()), -1);
    ASSERT_EQ(dnet_session_send_modset(host.session, t1023.c_str()), 0);
    DNetMsg m;
    bool got = false;
    while (!got && g2.next(&m)) got = m.type == DNET_MSG_MODSET;
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(m.modset_text), t1023);

    plain(g1, dnet_proto_encode_modset(g1.buf, 1200, g1.key(), g1.sid(), 1, std::string(20, 'm').c_str()));
    settle();
    char small[10];
    // Twenty characters need 21 bytes. The failed take still uses up the text, so a caller must
    // bring a large enough buffer the first time.
    EXPECT_EQ(dnet_session_take_modset(host.session, small, sizeof small), 0);
    char big[64];
    EXPECT_EQ(dnet_session_take_modset(host.session, big, sizeof big), 0) << "the text that did not fit is gone";

    plain(g2, dnet_proto_encode_modset_ack(g2.buf, 1200, g2.key(), g2.sid(), 2, 4, "ok two"));
    plain(g1, dnet_proto_encode_modset_ack(g1.buf, 1200, g1.key(), g1.sid(), 1, 3, "ok one"));
    settle();
    uint8_t answer = 0;
    // Slot 2 answered first, yet the answer of slot 1 is handed out first.
    ASSERT_EQ(dnet_session_take_modset_ack(host.session, &answer, big, sizeof big), 1);
    EXPECT_EQ(answer, 3);
    EXPECT_STREQ(big, "ok one");
    // An answer text is shortened to fit, unlike a mod-set text: four bytes hold "ok " and the
    // terminator.
    ASSERT_EQ(dnet_session_take_modset_ack(host.session, &answer, small, 4), 1);
    EXPECT_STREQ(small, "ok ");
    EXPECT_EQ(dnet_session_rb_last_take_from(host.session), 2);

    // Sent through plain, since this message takes no epoch tag.
    plain(g1, dnet_proto_encode_sio_multi_xfer(g1.buf, 1200, g1.key(), g1.sid(), 1, 1, 2, 3, 4));
    settle();
    uint32_t b = 0;
    ASSERT_EQ(dnet_session_poll_sio_multi_xfer(host.session, nullptr, &b, nullptr, nullptr), 1);
    EXPECT_EQ(b, 2u);
}

TEST(DnetRbCtrl, SendsNeedARunningSession) {
    DnetPlayer p;
    // The session is created but never started, so the sends have no running link and must report
    // -1.
    ASSERT_NE(dnet_test_session(&p, dnet_test_config(2, 0)), nullptr);
    EXPECT_EQ(dnet_session_send_rb_resolved(p.session, 1), -1);
    EXPECT_EQ(dnet_session_send_modset(p.session, "a"), -1);
    EXPECT_EQ(dnet_session_send_sio_multi_xfer(p.session, 1, 2, 3, 4), -1);
    EXPECT_EQ(dnet_session_peer_wire_version_mismatch(p.session), 0);
    dnet_session_destroy(p.session);
}

}  // namespace

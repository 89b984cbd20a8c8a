/*
 * Moves state blobs and small probes between sessions and checks what each side reports along the
 * way. Some tests join real sessions over loopback UDP, some put hand-encoded messages opposite
 * one real session, and the last calls the message handler directly on a session set up by hand. A
 * transfer goes through begin, chunks, acknowledgements and take_ready, and stays readable until
 * finish ends it on that side. Session timers follow a DnetTestClock, so a timeout passes when a
 * test or its run loop moves `now`, while the sockets still need short real waits.
 */
#include "net/dnet_state_xfer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"
#include "net/dnet_session_internal.h"

namespace {

// Gives the same bytes for the same seed, so a test can compare both ends without storing data.
// Bits 16 to 23 are taken because the low bits of such a generator repeat after a few steps. With
// seed 1 the first x is 1103527590, which shifted right by 16 is 16838, so blob(1, 1) holds the
// single byte 198.
std::vector<uint8_t> blob(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> b(size);
    uint32_t x = seed;
    for (uint8_t& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// Two real sessions of a two-seat match, the host in seat 0 and the guest in seat 1. A test calls
// start() before anything else, with a base port that no neighbour uses. The clock is declared
// first and so is destroyed last, after TearDown has ended the sessions that read it.
struct RunningPair : testing::Test {
    DnetTestClock clock;
    DnetPlayer host, guest;
    void start(int base_port) {
        ASSERT_NE(dnet_test_session(&host, dnet_test_config(2, 0)), nullptr);
        ASSERT_NE(dnet_test_session(&guest, dnet_test_config(2, 1)), nullptr);
        ASSERT_EQ(dnet_session_start_lan(host.session, dnet_loopback(base_port).c_str(), ""), 0);
        // The guest binds base_port + 1 and dials base_port, so each base takes two ports:
        // start(8001) uses 8001 and 8002.
        ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(base_port + 1).c_str(),
                                         dnet_loopback(base_port).c_str()),
                  0);
        host.admit = guest.admit = false;
        // Both sides are checked because one session can be running while the other is still
        // waiting for a message.
        ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] {
            return dnet_session_is_running(host.session) && dnet_session_is_running(guest.session);
        }));
    }
    void TearDown() override {
        dnet_session_destroy(host.session);
        dnet_session_destroy(guest.session);
    }
    // Moves `data` from host to guest; true when the guest verified it.
    bool transfer(const std::vector<uint8_t>& data, int max_steps = 20000) {
        // gtest allows one stderr capture at a time, so a caller must have closed its own capture
        // before calling this.
        testing::internal::CaptureStderr();
        // The sessions are run only if begin accepted the blob. Success is read on the host, whose
        // take_ready stays 0 while a receiver has not acknowledged everything. Passing null for
        // the outputs asks just whether it is ready, and asking does not use up the result: the
        // tests call take_ready again afterwards.
        const bool ok = dnet_session_state_begin(host.session, 2, 1, data.data(), static_cast<uint32_t>(data.size())) == 0 &&
                        dnet_run(clock, {&host, &guest}, [&] {
                            return dnet_session_state_take_ready(host.session, nullptr, nullptr, nullptr, nullptr) != 0;
                        }, max_steps);
        // Called to end the capture; the text itself is dropped.
        testing::internal::GetCapturedStderr();
        return ok;
    }
};

TEST_F(RunningPair, BlobsArriveVerifiedAndNameTheirSender) {
    start(8001);
    // One byte is the smallest blob used here, far below a full chunk.
    const std::vector<uint8_t> one = blob(1, 1);
    ASSERT_TRUE(transfer(one));
    int seat = -1;
    uint8_t op = 0, slot = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(dnet_session_state_take_ready_from(guest.session, &seat, &op, &slot, &data, &size), 1);
    EXPECT_EQ(seat, 0);
    EXPECT_EQ(op, 2);
    EXPECT_EQ(slot, 1);
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(data[0], one[0]);
    ASSERT_EQ(dnet_session_state_take_ready_from(host.session, &seat, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(seat, 0) << "the outgoing transfer names the local seat";
    // Read before finish, because finishing with 1 moves the epoch on by one. The sum below is an
    // int, so the comparison does not wrap at 65535.
    const uint16_t epoch = dnet_session_rollback_epoch(guest.session);
    dnet_session_state_finish(guest.session, 1);
    dnet_session_state_finish(host.session, 1);
    EXPECT_EQ(dnet_session_rollback_epoch(guest.session), epoch + 1);
    EXPECT_EQ(dnet_session_state_busy(guest.session), 0);
    EXPECT_EQ(dnet_session_state_busy(host.session), 0);

    // One byte more than 8 MiB, the size that the next test sends successfully. Both sessions are
    // idle again here, so the refusals come from the arguments and not from a transfer in
    // progress. The last two calls pass a size of 10 so that size cannot be the cause.
    std::vector<uint8_t> too_big(8388609);
    EXPECT_EQ(dnet_session_state_begin(host.session, 2, 1, too_big.data(), 8388609), -1);
    EXPECT_EQ(dnet_session_state_begin(host.session, 5, 1, too_big.data(), 10), -1) << "op 5 is a guest's";
    EXPECT_EQ(dnet_session_state_begin(guest.session, 2, 1, too_big.data(), 10), -1) << "other ops are the host's";
}

TEST_F(RunningPair, EightMebibytesCrossALossyLink) {
    // Set before start() so that the loss is in place when the sessions are created. The
    // environment belongs to the whole process, hence the unsetenv calls once the transfer is
    // over.
    setenv("DNET_SIM_LOSS_PCT", "5", 1);
    setenv("DNET_SIM_SEED", "99", 1);
    // This capture covers start() alone and is closed before transfer() opens its own.
    testing::internal::CaptureStderr();
    start(8011);
    testing::internal::GetCapturedStderr();
    const std::vector<uint8_t> big = blob(8388608, 7);
    // The step limit goes from 20000 to 400000 to leave room for 8388608 bytes and the resends
    // that the loss causes.
    ASSERT_TRUE(transfer(big, 400000));
    unsetenv("DNET_SIM_LOSS_PCT");
    unsetenv("DNET_SIM_SEED");
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(dnet_session_state_take_ready(guest.session, nullptr, nullptr, &data, &size), 1);
    // The sizes must agree before memcmp, which reads `size` bytes from both buffers.
    ASSERT_EQ(size, big.size());
    EXPECT_EQ(std::memcmp(data, big.data(), size), 0);
}

// A hand-driven host sending chunks to a guest session.
struct GuestReceiver : testing::Test {
    DnetTestClock clock;
    DnetPlayer guest;
    // The raw peer sits on port 8022 and sends to the guest on 8021, the mirror image of the
    // addresses given to the guest in SetUp.
    DnetRawPeer host{8022, 8021, 2, 0};
    // 4000 bytes make three full chunks of 1120 and a last one of 640, so the short final chunk is
    // covered too.
    std::vector<uint8_t> data = blob(4000, 3);
    void SetUp() override {
        ASSERT_NE(dnet_test_session(&guest, dnet_test_config(2, 1)), nullptr);
        ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(8021).c_str(), dnet_loopback(8022).c_str()), 0);
        // The guest has to be running before a test sends it state messages, so the raw host sends
        // START and SetUp pumps until the session reports it.
        host.send(dnet_proto_encode_start(host.buf, 1200, host.key(), host.sid(), 0));
        pump_until([&] { return dnet_session_is_running(guest.session) != 0; });
        host.drain(0);
    }
    void TearDown() override { dnet_session_destroy(guest.session); }
    template <typename F>
    void pump_until(F done) {
        // At most 2000 rounds of 5 ms, that is 10 seconds of test time. `done` is called again
        // after the loop, so it must give the same answer when asked twice.
        for (int i = 0; i < 2000 && !done(); ++i) {
            dnet_session_wait_recv(guest.session, 1);
            dnet_session_pump(guest.session);
            clock.now += 5;
        }
        ASSERT_TRUE(done());
    }
    // Announces 4000 bytes under op 2 and slot 0. `value` is the checksum that the guest compares
    // with the assembled blob, so a test can announce a wrong one.
    void begin(uint32_t id, uint32_t value) {
        host.send(dnet_proto_encode_state_begin(host.buf, 1200, host.key(), host.sid(), 0, 2, 0, id, 4000, value));
    }
    void chunk(uint32_t id, int index) {
        // `index` must be 0 to 3. Chunk 3 starts at 3360 and is min(1120, 640) = 640 bytes long.
        // For index 4 the subtraction 4000 - 4480 would wrap to a huge unsigned number and the
        // read would run past `data`.
        const uint32_t off = 1120u * static_cast<uint32_t>(index);
        const int len = static_cast<int>(std::min<uint32_t>(1120, 4000 - off));
        host.send(dnet_proto_encode_state_chunk(host.buf, 1200, host.key(), host.sid(), 0, id, off, data.data() + off, len));
    }
    // The next acknowledgement the guest sends.
    uint32_t ack() {
        DNetMsg m;
        // UINT32_MAX means that nothing has come yet, since 0 is a real answer. If no
        // acknowledgement arrives within 200 rounds it is returned as it is and fails the caller's
        // comparison.
        uint32_t last = UINT32_MAX;
        for (int i = 0; i < 200 && last == UINT32_MAX; ++i) {
            dnet_session_wait_recv(guest.session, 1);
            dnet_session_pump(guest.session);
            clock.now += 5;
            // Empties the queue instead of stopping at the first match, so of several waiting
            // acknowledgements the latest counts and no old one is left for the next call.
            while (host.next(&m, 0))
                if (m.type == DNET_MSG_STATE_ACK) last = m.acked_bytes;
        }
        return last;
    }
};

TEST_F(GuestReceiver, AcknowledgesContiguousBytesAndAnswersRepeats) {
    begin(1, dnet_checksum(data.data(), data.size()));
    EXPECT_EQ(ack(), 0u);
    chunk(1, 0);
    EXPECT_EQ(ack(), 1120u);
    // Chunk 2 leaves a gap at 1120, so the count stands still. Once chunk 1 fills the gap the
    // count jumps to 3360, which shows that chunk 2 was kept and not asked for again.
    chunk(1, 2);
    EXPECT_EQ(ack(), 1120u);
    chunk(1, 1);
    EXPECT_EQ(ack(), 3360u);
    chunk(1, 3);
    EXPECT_EQ(ack(), 4000u);
    const uint8_t* got = nullptr;
    ASSERT_EQ(dnet_session_state_take_ready(guest.session, nullptr, nullptr, &got, nullptr), 1);
    EXPECT_EQ(std::memcmp(got, data.data(), 4000), 0);
    dnet_session_state_finish(guest.session, 0);
    // The same id is announced again, as a sender would do if the last acknowledgement had been
    // lost.
    begin(1, dnet_checksum(data.data(), data.size()));
    EXPECT_EQ(ack(), 4000u) << "a finished transfer is answered in full";
    EXPECT_EQ(dnet_session_state_inbound_mask(guest.session), 0u) << "and nothing restarts";
}

TEST_F(GuestReceiver, CorruptedBlobIsNeverReportedComplete) {
    // Flipping one bit of the announced checksum makes the intact data fail the check.
    begin(1, dnet_checksum(data.data(), data.size()) ^ 1);
    EXPECT_EQ(ack(), 0u);
    for (int i = 0; i < 3; ++i) {
        // The counts rise as usual, 1120, 2240 and 3360, because the checksum can be judged only
        // when the last byte is in.
        chunk(1, i);
        EXPECT_EQ(ack(), 1120u * static_cast<uint32_t>(i + 1));
    }
    chunk(1, 3);
    EXPECT_EQ(ack(), 0u) << "checksum failed: start again";
    EXPECT_EQ(dnet_session_state_take_ready(guest.session, nullptr, nullptr, nullptr, nullptr), 0);
    // The guest stays busy because the transfer is still open and waits for the blob to be sent
    // again.
    EXPECT_EQ(dnet_session_state_busy(guest.session), 1);
}

TEST(DnetStateXfer, GuestIdsCarryTheirSeat) {
    DnetTestClock clock;
    DnetPlayer guest;
    ASSERT_NE(dnet_test_session(&guest, dnet_test_config(4, 3)), nullptr);
    ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(8031).c_str(), dnet_loopback(8032).c_str()), 0);
    DnetRawPeer host(8032, 8031, 4, 0);
    host.send(dnet_proto_encode_start(host.buf, 1200, host.key(), host.sid(), 0));
    for (int i = 0; i < 2000 && !dnet_session_is_running(guest.session); ++i) {
        dnet_session_wait_recv(guest.session, 1);
        dnet_session_pump(guest.session);
    }
    ASSERT_TRUE(dnet_session_is_running(guest.session));
    const uint8_t card[16] = {1};
    // Op 2 is refused from a guest, while the same card goes through as op 5 below.
    EXPECT_EQ(dnet_session_state_begin(guest.session, 2, 0, card, sizeof card), -1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(dnet_session_state_begin(guest.session, 5, 0, card, sizeof card), 0);
    testing::internal::GetCapturedStderr();
    DNetMsg m;
    // Other messages from the guest may come first and are skipped. The loop stops on STATE_BEGIN,
    // so `m` still holds that message for the checks below.
    bool got = false;
    while (!got && host.next(&m)) got = m.type == DNET_MSG_STATE_BEGIN;
    ASSERT_TRUE(got);
    // The id is compared as a whole, so a change in how a guest numbers its first transfer shows
    // up here.
    EXPECT_EQ(m.transfer_id, 0x42000001u);
    EXPECT_EQ(m.size, 16u);
    dnet_session_destroy(guest.session);
}

TEST(DnetStateXfer, DroppingASilentReceiverFinishesTheTransfer) {
    DnetTestClock clock;
    DnetPlayer host, guest;
    ASSERT_NE(dnet_test_session(&host, dnet_test_config(3, 0)), nullptr);
    ASSERT_NE(dnet_test_session(&guest, dnet_test_config(3, 1)), nullptr);
    ASSERT_EQ(dnet_session_start_lan_hub(host.session, dnet_loopback(8041).c_str()), 0);
    ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(8042).c_str(), dnet_loopback(8041).c_str()), 0);
    // Seat 2 is a bare socket. It announces itself with one READY and acknowledges nothing, so the
    // host keeps waiting for it.
    DnetRawPeer silent(8043, 8041, 3, 2);
    silent.send(dnet_proto_encode_ready(silent.buf, 1200, silent.key(), silent.sid(), 2));
    host.admit = guest.admit = false;
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] { return dnet_session_is_running(guest.session) != 0; }));
    const std::vector<uint8_t> data = blob(5000, 9);
    testing::internal::CaptureStderr();
    ASSERT_EQ(dnet_session_state_begin(host.session, 0, 0, data.data(), 5000), 0);
    // The result is a bit mask by seat: 4 is 1 << 2, so seat 1 has acknowledged everything and
    // seat 2 alone is outstanding.
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] { return dnet_session_state_pending_receivers(host.session) == 4u; }));
    // The condition is always false, so all 50 steps run and the result is of no interest. The
    // point is that further time does not complete the transfer.
    dnet_run(clock, {&host, &guest}, [] { return false; }, 50);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dnet_session_state_take_ready(host.session, nullptr, nullptr, nullptr, nullptr), 0);
    uint32_t acked = 0, size = 0;
    ASSERT_EQ(dnet_session_state_progress(host.session, 2, &acked, &size), 1);
    EXPECT_EQ(acked, 0u);
    // Dropping seat 2 removes the last pending receiver, and that alone turns take_ready from 0 to
    // 1 without another step.
    EXPECT_EQ(dnet_session_state_drop_peer(host.session, 2), 1);
    EXPECT_EQ(dnet_session_state_take_ready(host.session, nullptr, nullptr, nullptr, nullptr), 1);
    dnet_session_destroy(host.session);
    dnet_session_destroy(guest.session);
}

TEST_F(RunningPair, ProbeMatchedByEveryReceiverEndsWithDone) {
    start(8051);
    // A probe offers a size and a value, here 100 and 7, and sends no blob. The guest answers 1
    // for a match.
    ASSERT_EQ(dnet_session_state_probe(host.session, 2, 0, 100, 7), 0);
    uint32_t size = 0, value = 0;
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] {
        return dnet_session_state_probe_pending(guest.session, nullptr, nullptr, &size, &value) != 0;
    }));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(dnet_session_state_busy(guest.session), 1);
    ASSERT_EQ(dnet_session_state_probe_reply(guest.session, 1), 0);
    int all = 0;
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] { return dnet_session_state_probe_take_reply(host.session, &all) != 0; }));
    EXPECT_EQ(all, 1);
    // The guest remains busy after its reply until the host's finish reaches it, so both sessions
    // must be run once more.
    dnet_session_state_probe_finish(host.session);
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] { return dnet_session_state_busy(guest.session) == 0; }));
    EXPECT_EQ(host.session->xfer_busy, 0);

    // A size-0 probe never holds up the input exchange.
    ASSERT_EQ(dnet_session_state_probe(host.session, 2, 0, 0, 0), 0);
    EXPECT_EQ(host.session->xfer_busy, 0);
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] {
        return dnet_session_state_probe_pending(guest.session, nullptr, nullptr, nullptr, nullptr) != 0;
    }));
    EXPECT_EQ(guest.session->xfer_busy, 0);
}

// A spectator that dials the hub after the players settled a probe hears it
// from the host alone, the guest never again; its match ends its probe and
// it is offered no more, until the host offers other words.
TEST(DnetStateXfer, ALateWatcherIsOfferedTheSettledProbeUntilItMatches) {
    DnetTestClock clock;
    DnetPlayer host, guest, watcher;
    ASSERT_NE(dnet_test_session(&host, dnet_test_config(2, 0)), nullptr);
    ASSERT_NE(dnet_test_session(&guest, dnet_test_config(2, 1)), nullptr);
    ASSERT_EQ(dnet_session_start_lan_hub(host.session, dnet_loopback(8071).c_str()), 0);
    ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(8072).c_str(), dnet_loopback(8071).c_str()),
              0);
    host.admit = guest.admit = watcher.admit = false;
    ASSERT_TRUE(
        dnet_run(clock, {&host, &guest}, [&] { return dnet_session_is_running(guest.session) != 0; }));
    ASSERT_EQ(dnet_session_state_probe(host.session, 2, 0, 100, 7), 0);
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] {
        return dnet_session_state_probe_pending(guest.session, nullptr, nullptr, nullptr, nullptr) != 0;
    }));
    ASSERT_EQ(dnet_session_state_probe_reply(guest.session, 1), 0);
    ASSERT_TRUE(dnet_run(clock, {&host, &guest},
                         [&] { return dnet_session_state_probe_take_reply(host.session, nullptr) != 0; }));
    dnet_session_state_probe_finish(host.session);
    ASSERT_TRUE(
        dnet_run(clock, {&host, &guest}, [&] { return dnet_session_state_busy(guest.session) == 0; }));

    // Seat 2 lies beyond the two players' seats 0 and 1, which makes this session a watcher. The
    // host reports it as bit 1 << 2.
    ASSERT_NE(dnet_test_session(&watcher, dnet_test_config(2, 2)), nullptr);
    ASSERT_EQ(
        dnet_session_start_lan(watcher.session, dnet_loopback(8073).c_str(), dnet_loopback(8071).c_str()), 0);
    const std::vector<DnetPlayer*> all{&host, &guest, &watcher};
    ASSERT_TRUE(dnet_run(clock, all, [&] { return dnet_session_watchers(host.session) == 1u << 2; }));
    uint32_t value = 0;
    bool guest_asked = false;
    // Makes the host's offer anew at each step and tells whether the watcher has a probe to
    // answer, leaving its value in `value`. `guest_asked` stays set once true, so a probe that
    // reached the guest at any step is still seen at the end.
    const auto offered = [&](uint32_t words) {
        dnet_session_state_probe_watchers(host.session, 2, 0, 100, words);
        guest_asked = guest_asked ||
                      dnet_session_state_probe_pending(guest.session, nullptr, nullptr, nullptr, nullptr);
        return dnet_session_state_probe_pending(watcher.session, nullptr, nullptr, nullptr, &value) != 0;
    };
    ASSERT_TRUE(dnet_run(clock, all, [&] { return offered(7); }));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(dnet_session_state_busy(host.session), 0) << "the players never wait for a watcher's answer";
    ASSERT_EQ(dnet_session_state_probe_reply(watcher.session, 1), 0);
    // The offer goes on while the watcher's reply is on its way, as it would in a running match.
    ASSERT_TRUE(dnet_run(clock, all, [&] {
        offered(7);
        return dnet_session_state_busy(watcher.session) == 0;
    }));
    int sent = 0;
    dnet_run(
        clock, all,
        [&] {
            // Counted before offered() makes its own call, so an offer that went out shows in
            // `sent`. The run also stops early if the watcher is asked again.
            sent += dnet_session_state_probe_watchers(host.session, 2, 0, 100, 7);
            return offered(7);
        },
        200);
    EXPECT_EQ(sent, 0) << "a watcher that matched is offered no more";
    EXPECT_FALSE(guest_asked);
    // A value of 8 instead of 7 is a new offer, so the earlier match no longer counts.
    ASSERT_TRUE(dnet_run(clock, all, [&] { return offered(8); }));
    EXPECT_EQ(value, 8u);
    for (DnetPlayer* p : all) dnet_session_destroy(p->session);
}

// The window of a path through an ICE agent adapts; a plain UDP one is fixed.
int sink_send(void*, const uint8_t*, int n) { return n; }
// The sink reports each datagram as sent in full and this end reports that nothing is waiting, so
// the session sees no reply except the acknowledgements that the test hands over.
int none_recv(void*, uint8_t*, int, int*) { return -1; }

TEST(DnetStateXfer, IcePathWindowHalvesOnLossAndGrowsOnProgress) {
    DnetTestClock clock;
    DnetPlayer host;
    ASSERT_NE(dnet_test_session(&host, dnet_test_config(2, 0)), nullptr);
    DNetSession* s = host.session;
    // The running state and the ICE path are set by hand, without a handshake, so nothing but this
    // test drives the window.
    s->state = DNET_SESSION_RUNNING;
    s->transport.mode = DNET_TRANSPORT_ICE;
    s->transport.send_fn = sink_send;
    s->transport.recv_fn = none_recv;
    // The new transfer starts from these learned values, as the check of out.window shows.
    s->learned_window = 262144;
    s->learned_chunks = 64;
    const std::vector<uint8_t> data = blob(600000, 5);
    testing::internal::CaptureStderr();
    ASSERT_EQ(dnet_session_state_begin(s, 2, 0, data.data(), 600000), 0);
    EXPECT_EQ(s->out.window, 262144u);
    EXPECT_EQ(s->out.timeout_ms, 80u);
    // Exactly the first timeout passes with no acknowledgement. The pump then halves the window
    // from 262144 to 131072 and the chunks from 64 to 32, and lengthens the timeout from 80 to 100
    // ms.
    clock.now += 80;
    dnet_session_pump(s);
    EXPECT_EQ(s->out.window, 131072u);
    EXPECT_EQ(s->out.chunks, 32u);
    EXPECT_EQ(s->out.timeout_ms, 100u);
    DNetMsg ack{};
    ack.type = DNET_MSG_STATE_ACK;
    ack.slot = 1;
    ack.transfer_id = s->out.id;
    // 11200 is more than the 0 acknowledged so far and counts as progress: the window grows by
    // 8192, the chunks go from 32 to 34 and the timeout shrinks from 100 to 95 ms.
    ack.acked_bytes = 11200;
    dn_on_transfer(s, ack);
    EXPECT_EQ(s->out.window, 131072u + 8192u);
    EXPECT_EQ(s->out.chunks, 34u);
    EXPECT_EQ(s->out.timeout_ms, 95u);
    // An acknowledgement of 0 after progress: the receiver's checksum failed
    // and it needs the blob again from the start.
    ack.acked_bytes = 0;
    dn_on_transfer(s, ack);
    EXPECT_EQ(s->out.acked[1], 0u);
    // Seat 1 is pending again: 2 is 1 << 1.
    EXPECT_EQ(dnet_session_state_pending_receivers(s), 2u);
    testing::internal::GetCapturedStderr();
    // Undoes the mode set by hand before the session is destroyed.
    s->transport.mode = DNET_TRANSPORT_NONE;
    dnet_session_destroy(s);
}

}  // namespace

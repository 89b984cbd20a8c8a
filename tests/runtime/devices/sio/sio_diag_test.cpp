// Serial-port diagnostics: the byte trace follows the progress counter, the card transaction
// log closes each scenario with its type, the read summary stops at 32, the store watch
// records once per arming and wraps, and the pacing and burst views.
#include <cstring>

#include "runtime/devices/sio/sio_diag.h"
#include "sio_test_support.h"

namespace {

using namespace sio_test;
using Bytes = std::vector<uint8_t>;

// The base SetUp is followed by explicit resets of the read summary and the store watch, so their
// tests can check absolute counts. The byte trace and the transaction log get no reset here, which
// is why their tests take a count first and compare the difference.
class SioDiag : public SioTest {
  protected:
    void SetUp() override {
        SioTest::SetUp();
        card_read_summary_reset();
        card_data_writes_reset();
    }

    // The newest closed transaction.
    static SioCardTxn last_txn() {
        const SioCardTxn* ring = nullptr;
        uint32_t index = 0;
        EXPECT_GT(sio_get_card_txns(&ring, &index, nullptr), 0u);
        // index is the slot the next transaction will take, so the newest one sits just before it.
        // Adding kSioTxnRing first keeps the unsigned value from going below zero: index 0 gives
        // slot kSioTxnRing - 1.
        return ring[(index + kSioTxnRing - 1) % kSioTxnRing];
    }
};

TEST_F(SioDiag, ByteTraceFollowsTheProgressCounterForUnansweredBytes) {
    const uint32_t seq = sio_get_seq();
    const uint32_t traced = sio_get_trace(nullptr, nullptr);
    exchange(0, {0x01, 0x42, 0x00});  // no pad connected: nobody answers
    EXPECT_EQ(sio_get_seq() - seq, 3u);
    const SioTraceRecord* ring = nullptr;
    uint32_t index = 0;
    EXPECT_EQ(sio_get_trace(&ring, &index) - traced, 3u);
    const SioTraceRecord& r = ring[(index + kSioTraceRing - 1) % kSioTraceRing];
    // A byte is stamped with the counter's value before it is counted: the three bytes carry seq,
    // seq + 1 and seq + 2, while the counter ends at seq + 3.
    EXPECT_EQ(r.seq, seq + 2);
    EXPECT_EQ(r.rx, 0xFF);
    EXPECT_NE(r.ctrl & kSelect, 0);
}

TEST_F(SioDiag, CardTransactionsCloseWithTheirType) {
    insert_memory_cards(formatted_cards(), 1);
    // Starts at 1 so that the 0 below proves the call wrote it.
    int open = 1;
    const uint32_t before = sio_get_card_txns(nullptr, nullptr, &open);
    EXPECT_EQ(open, 0);

    exchange(0, read_command(5));
    SioCardTxn t = last_txn();
    EXPECT_EQ(t.type, kSioTxnCompleted);
    EXPECT_EQ(t.command, 0x52);
    EXPECT_EQ(t.sector, 5);
    EXPECT_EQ(t.logged, 140);
    // The last byte of a complete read gets no acknowledge, hence 139 of 140.
    EXPECT_EQ(t.acked, 139);
    EXPECT_EQ(t.sent[1], 0x52);
    EXPECT_EQ(t.replies[2], 0x5A);

    exchange(0, {0x81, 0x99, 0x00});
    EXPECT_EQ(last_txn().type, kSioTxnRefused);

    select(0);
    // The select is held by hand because exchange() would drop it and close the transaction. The
    // reset then comes before a sector address was sent, so the sector stays -1.
    for (uint8_t b : {0x81, 0x52, 0x00}) send(b);
    EXPECT_NE(sio_get_card_txn_live(), nullptr);
    sio_write(kCtrl, kReset);
    EXPECT_EQ(last_txn().type, kSioTxnPortReset);
    EXPECT_EQ(last_txn().sector, -1);
    EXPECT_EQ(sio_get_card_txn_live(), nullptr);

    exchange(0, {0x81, 0x52, 0x00, 0x00});  // the select drops mid-command
    EXPECT_EQ(last_txn().type, kSioTxnOtherAbort);

    EXPECT_EQ(sio_get_card_txns(nullptr, nullptr, nullptr) - before, 4u);
}

TEST_F(SioDiag, ReadSummaryHoldsTheFirst32Reads) {
    insert_memory_cards(formatted_cards(), 1);
    // Sectors 0 to 32 are read; the 33rd read finds the summary full, so entry 31 still holds
    // sector 31.
    for (int i = 0; i < 33; ++i) exchange(0, read_command(uint16_t(i)));
    const SioCardReadSummary* summary = nullptr;
    EXPECT_EQ(card_read_summary_get(&summary), kCardReadSummaryMax);
    EXPECT_EQ(summary[31].sector, 31);
    EXPECT_EQ(summary[0].command, 0x52);
    EXPECT_EQ(summary[0].data[0], 0x4D);  // "MC" header frame
    card_read_summary_set_dest(0x1234);
    // The destination lands in the newest entry. summary is not fetched again, so it must point at
    // the live array and not at a snapshot.
    EXPECT_EQ(summary[31].destination, 0x1234);
    card_read_summary_reset();
    EXPECT_EQ(card_read_summary_get(nullptr), 0u);
}

TEST_F(SioDiag, StoreWatchRecordsOnceUntilArmedAgainAndWraps) {
    // The watch looks for the byte 0x34 and compares just the low byte of a store: 0x1256 ends in
    // 0x56 and leaves it armed, 0x1234 matches and disarms it.
    card_data_writes_arm(0x34, 10, 7, 1);
    EXPECT_EQ(card_data_writes_check(0x100, 0x1256, 2), 0);  // low byte differs
    EXPECT_EQ(card_data_writes_check(0x200, 0x1234, 2), 1);
    EXPECT_EQ(card_data_writes_check(0x204, 0x1234, 2), 0);  // disarmed
    const SioCardDataWrite* ring = nullptr;
    uint64_t sequence = 0;
    uint32_t head = 0;
    ASSERT_EQ(card_data_writes_get(&ring, &sequence, &head), 1u);
    EXPECT_EQ(ring[0].address, 0x200u);
    EXPECT_EQ(ring[0].value, 0x1234u);
    EXPECT_EQ(ring[0].width, 2);
    EXPECT_EQ(ring[0].card_state, 10);
    EXPECT_EQ(ring[0].data_index, 7);
    EXPECT_EQ(ring[0].slot, 1);

    for (uint32_t i = 0; i < kCardDataWatchRing; ++i) {
        card_data_writes_arm(0x34, 10, 0, 0);
        card_data_writes_check(0x1000 + i, 0x34, 1);
    }
    EXPECT_EQ(card_data_writes_get(&ring, &sequence, &head), kCardDataWatchRing);
    // The sequence counts the earlier record plus a full ring, while the returned count stops at
    // the capacity. The last store wraps into slot 0, which leaves head at 1.
    EXPECT_EQ(sequence, kCardDataWatchRing + 1u);
    EXPECT_EQ(head, 1u);
    EXPECT_EQ(ring[0].address, 0x1000u + kCardDataWatchRing - 1);
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_get(nullptr, nullptr, nullptr), 0u);
}

TEST_F(SioDiag, ReadingCardDataArmsTheWatch) {
    insert_memory_cards(formatted_cards(), 1);
    exchange(0, read_command(0));  // the guest reads every data byte back
    // No arm call is made in this test: the reads of the data register during the exchange armed
    // the watch.
    EXPECT_EQ(card_data_writes_check(0x80, 0x00, 1), 1);
}

TEST_F(SioDiag, PaceViewAndBurstRecord) {
    select(0);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);  // buffered behind the shifter
    sio_write(kData, 0x00);  // no room
    uint64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[0], 1u);
    EXPECT_EQ(pace[1], 64u);
    EXPECT_EQ(pace[2], 1u);  // shifting
    // No cycles have run since the first write, so the whole byte time is still left.
    EXPECT_EQ(pace[3], kByteCycles);
    EXPECT_EQ(pace[4], 1u);  // one byte waits
    EXPECT_EQ(pace[9], 1u);
    EXPECT_EQ(pace[10], 1u);
    run(kByteCycles + 10);
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[12], 1u);
    deselect();

    uint8_t burst[81];
    // The 81st byte is a guard: the call must fill exactly 80 bytes and leave 0xAA behind them. A
    // null buffer is accepted too.
    std::memset(burst, 0xAA, sizeof burst);
    sio_get_burst_stats(burst);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(burst[i], 0) << i;
    EXPECT_EQ(burst[80], 0xAA);
    sio_get_burst_stats(nullptr);
}

}  // namespace

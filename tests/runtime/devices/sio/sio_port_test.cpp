// The port itself: byte time, /ACK delays and pulses, the interrupt, the transmit buffer,
// CTRL side effects, the input-route model switches and the watchdog's unlocked view.
#include <atomic>
#include <thread>

#include "sio_test_support.h"

namespace {

using namespace sio_test;

class SioPort : public SioTest {
  protected:
    // A card select byte with the /ACK interrupt enabled, the way the kernel starts a card read.
    static void start_card_byte() {
        select(0);
        // No cycles run in here, so a caller's run() counts from the start of the byte.
        sio_write(kData, 0x81);
    }
};

TEST_F(SioPort, ByteTakes1088CyclesAndTheCardAcknowledges170Later) {
    insert_memory_cards(formatted_cards(), 1);
    const uint32_t seq = sio_get_seq();
    start_card_byte();
    // Bits 0 and 2 are the two transmit-ready flags; both drop while the byte is shifting.
    EXPECT_EQ(sio_peek_stat() & 0x05, 0);  // transmit busy
    // Stops one cycle short, so the next step pins the end of the byte to exactly cycle 1088.
    run(kByteCycles - 1);
    EXPECT_EQ(sio_get_seq(), seq);
    run(1);
    EXPECT_EQ(sio_get_seq() - seq, 1u);
    // The mask 0x0287 covers bits 0 to 2 (ready and data received), bit 7 (/ACK) and bit 9
    // (interrupt request). The value 7 means a reply is there and the acknowledge is still to
    // come.
    EXPECT_EQ(sio_peek_stat() & 0x0287, 0x0007);  // replied, no /ACK or interrupt yet
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);
    run(169);
    EXPECT_EQ(device_harness::irq_count(kIrq), 0);
    run(1);
    ASSERT_EQ(device_harness::irq_count(kIrq), 1);
    // 1088 + 170 = 1258 cycles from the write of the data byte.
    EXPECT_EQ(device_harness::irqs()[0].cycle, kByteCycles + 170);
    EXPECT_EQ(device_harness::irqs()[0].detail, 0u);
    EXPECT_EQ(sio_peek_stat() & 0x0280, 0x0280);
    // 0xFFFFFFFF means that no event is due.
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, AckInterruptNeedsCtrlBit12AtTheByteOrAtTheAck) {
    insert_memory_cards(formatted_cards(), 1);
    // The interrupt enable is left out for the whole first byte and its acknowledge, so /ACK shows
    // in STAT but raises nothing.
    sio_write(kCtrl, kTxEnable | kSelect);
    sio_write(kData, 0x81);
    run(kByteCycles + 170);
    EXPECT_EQ(device_harness::irq_count(kIrq), 0);
    EXPECT_TRUE(sio_peek_stat() & kStatAck);

    sio_write(kData, 0x52);
    run(kByteCycles);
    sio_write(kCtrl, kTxEnable | kSelect | kAckIrq);  // enabled while the /ACK is still due
    run(170);
    // One and not two: enabling the bit late serves the acknowledge still due and does not bring
    // back the earlier one.
    EXPECT_EQ(device_harness::irq_count(kIrq), 1);
}

TEST_F(SioPort, UntimedAckShowsForTwoStatReads) {
    insert_memory_cards(formatted_cards(), 1);
    start_card_byte();
    run(kByteCycles + 170);
    // Peeking does not use up the two reads; the sio_read() calls below do.
    EXPECT_EQ(sio_peek_ack_visible_reads(), 2);
    EXPECT_TRUE(sio_read(kStat) & kStatAck);
    EXPECT_TRUE(sio_read(kStat) & kStatAck);
    EXPECT_FALSE(sio_read(kStat) & kStatAck);
}

// variable is null when no switch is needed. delay counts cycles from the end of the byte to /ACK.
// The value 170 also marks the untimed acknowledge: the test returns early for it, so a timed
// model with that delay would skip the pulse checks.
struct AckModel {
    const char* name;
    const char* variable;
    const char* value;
    bool card;
    int32_t delay;
};

class SioAckModels : public SioTest, public ::testing::WithParamInterface<AckModel> {};

TEST_P(SioAckModels, TimedAckIsA32CyclePulseAfterTheModelDelay) {
    const AckModel& m = GetParam();
    // sio_init() reads the switch, so this must come first; pads and cards are attached after it.
    if (m.variable) set_switch(m.variable, m.value);
    ASSERT_EQ(sio_init(), 0);
    select(0);
    if (m.card) {
        insert_memory_cards(formatted_cards(), 1);
        sio_write(kData, 0x81);
    } else {
        sio_connect_pad(0);
        sio_write(kData, 0x01);
    }
    run(kByteCycles + m.delay - 1);
    EXPECT_EQ(device_harness::irq_count(kIrq), 0);
    run(1);
    ASSERT_EQ(device_harness::irq_count(kIrq), 1);
    EXPECT_EQ(device_harness::irqs()[0].cycle, kByteCycles + uint64_t(m.delay));
    if (m.delay == 170) {
        EXPECT_EQ(sio_peek_ack_visible_reads(), 2);
        return;
    }
    // The pulse ends by time, whatever the guest reads; bit 4 cannot clear it early.
    sio_write(kCtrl, kTxEnable | kSelect | kAckIrq | kAcknowledge);
    EXPECT_EQ(sio_peek_stat() & (kStatAck | kStatIrq), kStatAck);
    // The CTRL write took no cycles, so 31 + 1 makes up the full 32 of the pulse.
    run(31);
    EXPECT_TRUE(sio_peek_stat() & kStatAck);
    run(1);
    EXPECT_FALSE(sio_peek_stat() & kStatAck);
}

// The row's name becomes the test's suffix, so it must be unique and use just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, SioAckModels,
    ::testing::Values(
        AckModel{"NativePad", nullptr, nullptr, false, 170},
        AckModel{"NativeCard", nullptr, nullptr, true, 170},
        AckModel{"DigitalModelPad", "PSX_INPUT_ROUTE_PAD_ACK_MODEL", "octoshock-2.2.2-digital", false, 64},
        AckModel{"GamepadModelPad", "PSX_INPUT_ROUTE_PAD_ACK_MODEL", "nymashock-2.8-gamepad", false, 64},
        AckModel{"CardModel", "PSX_INPUT_ROUTE_CARD_MODEL", "nymashock-1.32.1", true, 256}),
    [](const ::testing::TestParamInfo<AckModel>& info) { return std::string(info.param.name); });

TEST_F(SioPort, DualShockAckModelIsFastOnlyForAConfigurablePad) {
    set_switch("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "nymashock-1.32.1-dualshock");
    sio_init();
    sio_connect_pad(0);
    // This takes away what the model requires, so the pad falls back to the native delay of 170
    // cycles.
    sio_set_pad_config_capable(0, 0);
    select(0);
    sio_write(kData, 0x01);
    run(kByteCycles + 170);
    ASSERT_EQ(device_harness::irq_count(kIrq), 1);
    EXPECT_EQ(device_harness::irqs()[0].cycle, kByteCycles + 170);
}

TEST_F(SioPort, CtrlBit4ClearsTheInterruptRequestWhileAckIsAsserted) {
    insert_memory_cards(formatted_cards(), 1);
    start_card_byte();
    run(kByteCycles + 170);
    ASSERT_EQ(sio_peek_stat() & (kStatAck | kStatIrq), kStatAck | kStatIrq);
    sio_write(kCtrl, kTxEnable | kSelect | kAckIrq | kAcknowledge);
    // /ACK goes down together with the request, and no visible reads remain, so the next STAT read
    // shows neither.
    EXPECT_EQ(sio_peek_stat() & (kStatAck | kStatIrq), 0);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 0);
}

TEST_F(SioPort, SecondByteWaitsInTheBufferAndAThirdIsDropped) {
    insert_memory_cards(formatted_cards(), 1);
    const uint32_t seq = sio_get_seq(), writes = sio_get_tx_writes();
    start_card_byte();
    sio_write(kData, 0x52);
    EXPECT_EQ(sio_peek_stat() & 0x04, 0);
    sio_write(kData, 0x00);  // no room
    // The dropped write is counted too: this counts writes to the data register and not bytes
    // sent.
    EXPECT_EQ(sio_get_tx_writes() - writes, 3u);
    run(kByteCycles);
    EXPECT_EQ(sio_get_seq() - seq, 1u);
    // The second byte is already shifting, but the nearest event is the first byte's acknowledge
    // at 170 cycles, well before the next 1088 are over.
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);
    run(kByteCycles - 1);
    EXPECT_EQ(sio_get_seq() - seq, 1u);
    run(1);  // the buffered byte started the cycle the first completed
    EXPECT_EQ(sio_get_seq() - seq, 2u);
    // The buffered 0x52 ends at cycle 2 * 1088 = 2176.
    EXPECT_EQ(sio_peek_rx_data(), 0x08);  // the card's FLAG: it saw 81 52
    // Long enough for ten more bytes, so a third byte that had been kept would raise the counter
    // here.
    run(10 * kByteCycles);
    EXPECT_EQ(sio_get_seq() - seq, 2u);
}

TEST_F(SioPort, BaudRegisterDoesNotChangeTheByteTime) {
    for (uint16_t baud : {0x0000, 0x0001, 0x0088, 0xFFFF}) {
        SCOPED_TRACE(baud);
        // A fresh start for each value, so that nothing of the previous transfer affects the
        // timing.
        sio_init();
        sio_write(kBaud, baud);
        EXPECT_EQ(sio_read(kBaud), baud);
        const uint32_t seq = sio_get_seq();
        select(0);
        sio_write(kData, 0x01);
        // The value is stored and read back, but even the extremes 0x0000 and 0xFFFF leave the
        // byte at 1088 cycles.
        EXPECT_EQ(sio_cycles_to_irq(0xFF), kByteCycles);
        run(kByteCycles - 1);
        EXPECT_EQ(sio_get_seq(), seq);
        run(1);
        EXPECT_EQ(sio_get_seq(), seq + 1);
        deselect();
    }
}

TEST_F(SioPort, NoEventReportedWithTheSerialInterruptMasked) {
    select(0);
    sio_write(kData, 0x01);
    // The argument is the interrupt mask, in which bit 7 (0x80) is the serial port. 0x7F enables
    // the seven lines below it and so reports no event. The end of the byte counts as an event
    // even though no device will acknowledge it.
    EXPECT_EQ(sio_cycles_to_irq(0x80), kByteCycles);
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
    EXPECT_EQ(sio_cycles_to_irq(0), 0xFFFFFFFFu);
    run(100);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFF), kByteCycles - 100);
}

TEST_F(SioPort, IdleAdvanceOnlyCountsTheCall) {
    const uint64_t called = sio_get_advance_called(), worked = sio_get_advance_with_work();
    sio_advance(500);
    // An advance of zero cycles is not counted, so two calls add just one.
    sio_advance(0);
    EXPECT_EQ(sio_get_advance_called() - called, 1u);
    EXPECT_EQ(sio_get_advance_with_work() - worked, 0u);
}

TEST_F(SioPort, UnansweredBytesFloatHighWithoutAck) {
    // Nothing on either port: no pad connected, no card inserted.
    const uint32_t seq = sio_get_seq();
    const std::vector<Byte> bytes = exchange(0, {0x01, 0x42, 0x81, 0x55});
    EXPECT_EQ(rx_of(bytes), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(acks_of(bytes), (std::vector<bool>{false, false, false, false}));
    // The 0x55 in fourth place and the pad and card addresses are counted alike.
    EXPECT_EQ(sio_get_seq() - seq, 4u);  // every routed byte counts, answered or not
    EXPECT_EQ(exchange(1, {0x55})[0].rx, 0xFF);
}

TEST_F(SioPort, TransmitDisabledDropsTheByte) {
    const uint32_t seq = sio_get_seq(), gated = sio_get_tx_gated();
    // Transmit enable is missing here, so the write is counted as gated and its byte is lost
    // rather than held back.
    sio_write(kCtrl, kSelect | kAckIrq);
    sio_write(kData, 0x01);
    run(2 * kByteCycles);
    EXPECT_EQ(sio_get_seq(), seq);
    EXPECT_EQ(sio_get_tx_gated() - gated, 1u);
    // The CTRL value is recorded even for a write that was refused.
    EXPECT_EQ(sio_get_last_ctrl_on_tx(), kSelect | kAckIrq);
}

TEST_F(SioPort, TransmitEnableFallingCancelsTheTransfer) {
    const uint32_t seq = sio_get_seq();
    select(0);
    sio_write(kData, 0x01);
    run(100);
    sio_write(kCtrl, kSelect | kAckIrq);
    // Both ready flags return at once, without waiting for the rest of the byte time.
    EXPECT_EQ(sio_peek_stat() & 0x05, 0x05);
    // Longer than the 988 cycles that were left, so the byte would have finished by now if it were
    // still pending.
    run(2 * kByteCycles);
    EXPECT_EQ(sio_get_seq(), seq);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, ResetBitClearsRegistersAndAbortsTheCardExchange) {
    insert_memory_cards(formatted_cards(), 1);
    const uint32_t aborts = sio_get_mc_abort_count();
    select(0);
    send(0x81);
    send(0x52);
    ASSERT_EQ(sio_card_protocol_active(), 1);
    // MODE and BAUD get nonzero values first, so that the zeros read after the reset prove
    // something.
    sio_write(0x1F801048, 0x000D);
    sio_write(kBaud, 0x0088);
    sio_write(kCtrl, kReset);
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(sio_get_mc_abort_count() - aborts, 1u);
    EXPECT_EQ(sio_get_mc_abort_state(), 2u);
    // Just the two ready flags remain: the received-data flag from the two card bytes is gone as
    // well.
    EXPECT_EQ(sio_read(kStat), 0x0005u);
    EXPECT_EQ(sio_read(0x1F801048), 0u);
    EXPECT_EQ(sio_read(kCtrl), 0u);
    EXPECT_EQ(sio_read(kBaud), 0u);
}

TEST_F(SioPort, SecondPortRegistersAreStoredOnly) {
    sio_write(0x1F80105A, 0xFFFF);
    // 0xFFFF without bits 4 and 6 (0x50) gives 0xFFAF.
    EXPECT_EQ(sio_read(0x1F80105A), 0xFFAFu);  // its acknowledge and reset bits do not stick
    sio_write(0x1F801058, 0x004E);
    sio_write(0x1F80105E, 0x00DC);
    EXPECT_EQ(sio_read(0x1F801058), 0x004Eu);
    EXPECT_EQ(sio_read(0x1F80105E), 0x00DCu);
    EXPECT_EQ(sio_read(0x1F801054), 0u);
    EXPECT_EQ(sio_read(kStat), 0x0005u);  // the second port leaves the first alone
}

TEST_F(SioPort, SynchronousPadModeAnswersAtOnceAndAcknowledgesAfter1258) {
    set_switch("PSX_SIO_PAD_SYNC_RX", "1");
    sio_init();
    sio_connect_pad(0);
    select(0);
    const uint32_t seq = sio_get_seq();
    sio_write(kData, 0x01);
    // The byte is counted and the reply is present right after the write, with no cycles run.
    EXPECT_EQ(sio_get_seq() - seq, 1u);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    // 1258 = 1088 + 170: the interrupt comes at the same moment as in the paced mode, and just the
    // reply is early.
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1258u);
    run(1257);
    EXPECT_EQ(device_harness::irq_count(kIrq), 0);
    run(1);
    EXPECT_EQ(device_harness::irq_count(kIrq), 1);
    sio_write(kCtrl, kTxEnable | kSelect | kAckIrq | kAcknowledge);
    sio_write(kData, 0x42);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);
}

// message is matched as a regular expression against what the dying process prints to stderr.
struct RefusedSwitch {
    const char* variable;
    const char* value;
    const char* message;
};

TEST_F(SioPort, UnsupportedRouteModelsAbort) {
    const RefusedSwitch cases[] = {
        {"PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "pin-g", "Unsupported pad command model: pin-g\n"},
        {"PSX_INPUT_ROUTE_CARD_MODEL", "nymashock-9", "Unsupported input route card model: nymashock-9\n"},
        {"PSX_INPUT_ROUTE_PAD_ACK_MODEL", "octoshock", "Unsupported input route pad ACK model: octoshock\n"},
    };
    for (const RefusedSwitch& c : cases) {
        SCOPED_TRACE(c.variable);
        // The statement runs in a child process, so a switch set inside it does not leak into the
        // next row.
        EXPECT_DEATH(
            {
                set_switch(c.variable, c.value);
                sio_init();
            },
            c.message);
    }
    // Each of the two switches works alone; it is the combination that is refused, because a model
    // with timed acknowledges needs bytes that take time.
    EXPECT_DEATH(
        {
            set_switch("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "octoshock-2.2.2-digital");
            set_switch("PSX_SIO_PAD_SYNC_RX", "1");
            sio_init();
        },
        "Source pad ACK timing requires cycle-paced RX\n");
}

TEST_F(SioPort, ModeModelSwitchIsOnOnlyForItsKnownValues) {
    const struct {
        const char* value;
        int type_after_press;
    } cases[] = {{"nymashock-1.29.0", 1}, {"octoshock-2.4.2", 0}, {"bogus", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        set_switch("PSX_INPUT_ROUTE_MODE_MODEL", c.value);
        // An unknown value does not abort here, unlike with the other route switches: sio_init()
        // still returns 0 and the model stays off.
        ASSERT_EQ(sio_init(), 0);
        sio_connect_pad(0);
        sio_set_pad_mode_button(0, 1);  // applied at once only under the input-driven model
        EXPECT_EQ(sio_get_pad_analog(0), c.type_after_press);
    }
}

TEST_F(SioPort, MuteAfterAFirstByteOtherThanThePadAddressUnderPadAckModels) {
    set_switch("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "octoshock-2.2.2-digital");
    sio_init();
    sio_connect_pad(0);
    // 0x55 opens the select period: the pad stays silent until the next select.
    const std::vector<Byte> muted = exchange(0, {0x55, 0x01, 0x42});
    EXPECT_EQ(acks_of(muted), (std::vector<bool>{false, false, false}));
    const std::vector<Byte> fresh = exchange(0, {0x01, 0x42});
    EXPECT_EQ(acks_of(fresh), (std::vector<bool>{true, true}));
}

// The freeze watchdog samples the port from its own thread while the guest talks to it.
TEST_F(SioPort, WatchdogViewReadsWhileTheMainThreadExchanges) {
    insert_memory_cards(formatted_cards(), 1);
    // Declared before the thread, which holds references to both, so they outlive it.
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> samples{0};
    std::thread watchdog([&] {
        while (!stop.load()) {
            int pending = 0, card = 0;
            uint32_t countdown = 0;
            uint16_t stat = 0, ctrl = 0;
            sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &card);
            // Every output may be null, and the two calls together cover both paths.
            sio_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr);
            (void)sio_get_seq();
            samples.fetch_add(1);
        }
    });
    // Six bytes are far short of a full read, so each exchange abandons the card command when the
    // select drops.
    for (int i = 0; i < 20; ++i) exchange(0, {0x81, 0x52, 0x00, 0x00, 0x00, 0x00});
    while (samples.load() == 0) std::this_thread::yield();
    // Set after at least one sample was taken, since the thread may start late. The join must come
    // before any check that could leave the test, because destroying a running std::thread ends
    // the process.
    stop = true;
    watchdog.join();
    int card = -1;
    uint16_t stat = 0;
    sio_get_freeze_diag(nullptr, nullptr, &stat, nullptr, &card);
    // card starts at -1, so 0 shows that it was written and that no abandoned command is still
    // open.
    EXPECT_EQ(card, 0);
    EXPECT_EQ(stat & 0x05, 0x05);
}

}  // namespace

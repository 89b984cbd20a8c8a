// The serial port behind the real memory map, clock and interrupt controller: a pad polled
// with guest stores and loads, interrupt 7 in I_STAT at the /ACK, and the VBlank hold that
// the card protocol drives.
#include <vector>

#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_card.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/machine/machine_test_support.h"

namespace {

constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kStat = 0x1F801044;
constexpr uint32_t kCtrl = 0x1F80104A;
constexpr uint32_t kIStat = 0x1F801070;
constexpr uint32_t kIMask = 0x1F801074;
constexpr uint16_t kSelectPort1 = 0x1003;  // transmit, select, /ACK interrupt
constexpr uint32_t kIrqSio = 1u << 7;

class SioBus : public machine_test::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        machine_fakes::state().record_steps = false;
        memcard_replay_end();
        sio_init();
        psx_write_word(kIMask, kIrqSio);
    }
    void TearDown() override { memcard_replay_end(); }

    // The kernel's byte: store, wait for the /ACK interrupt, load the reply, acknowledge both.
    static uint8_t send(uint8_t byte, bool* irq) {
        psx_write_byte(kData, byte);
        psx_advance_cycles(1088 + 170);
        *irq = (psx_read_word(kIStat) & kIrqSio) != 0;
        const uint8_t reply = psx_read_byte(kData);
        psx_write_word(kIStat, ~kIrqSio);
        psx_write_half(kCtrl, kSelectPort1 | 0x10);
        return reply;
    }
};

TEST_F(SioBus, GuestStoresPollAPadAndTheAckInterruptReachesIStat) {
    sio_connect_pad(0);
    sio_set_pad_state_slot(0, 0xBEEF);
    psx_write_half(kCtrl, kSelectPort1);

    psx_write_byte(kData, 0x01);
    psx_advance_cycles(1088 + 169);
    EXPECT_EQ(psx_read_word(kIStat) & kIrqSio, 0u);
    psx_advance_cycles(1);
    EXPECT_EQ(psx_read_word(kIStat) & kIrqSio, kIrqSio);
    EXPECT_EQ(psx_read_half(kStat) & 0x0280, 0x0280);
    psx_write_word(kIStat, ~kIrqSio);
    psx_write_half(kCtrl, kSelectPort1 | 0x10);
    EXPECT_EQ(psx_read_byte(kData), 0xFF);

    std::vector<uint8_t> replies;
    std::vector<bool> irqs;
    for (uint8_t byte : {0x42, 0x00, 0x00, 0x00}) {
        bool irq = false;
        replies.push_back(send(byte, &irq));
        irqs.push_back(irq);
    }
    psx_write_half(kCtrl, 0);
    EXPECT_EQ(replies, (std::vector<uint8_t>{0x41, 0x5A, 0xEF, 0xBE}));
    EXPECT_EQ(irqs, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(sio_get_seq(), 5u);
}

TEST_F(SioBus, OpenCardExchangeHoldsVblankUntilTenSilentFrames) {
    const uint64_t P = kPsxNtscFrameCycles;
    std::vector<uint8_t> images(2 * kMemcardBytes);
    memcard_format(images.data());
    ASSERT_EQ(memcard_replay_begin(images.data(), 1), 0);
    psx_write_half(kCtrl, kSelectPort1);
    bool irq = false;
    EXPECT_EQ(send(0x81, &irq), 0xFF);
    EXPECT_EQ(send(0x52, &irq), 0x08);
    ASSERT_EQ(sio_card_protocol_active(), 1);  // the guest stops half way through the read

    const uint64_t progress = interrupts_last_sio_progress_cycle();
    EXPECT_GT(progress, 1088u);
    psx_advance_cycles(uint32_t(progress + 10 * P - 1 - psx_cycle_count));
    EXPECT_EQ(g_vblank_raise_count, 0u);
    psx_advance_cycles(1);
    EXPECT_EQ(g_vblank_raise_count, 10u);  // the held edges are released together

    psx_write_half(kCtrl, 0);  // the select drops: no exchange holds the clock any more
    EXPECT_EQ(sio_card_protocol_active(), 0);
    psx_advance_cycles(uint32_t(11 * P - psx_cycle_count));
    EXPECT_EQ(g_vblank_raise_count, 11u);
}

TEST_F(SioBus, GuestStoreOfAnArmedCardByteIsWatchedOnce) {
    card_data_writes_reset();
    card_data_writes_arm(0x34, 10, 3, 0);
    psx_write_half(0x00012000, 0x1234);
    psx_write_half(0x00012002, 0x1234);  // not recorded until the watch is armed again
    const SioCardDataWrite* ring = nullptr;
    ASSERT_EQ(card_data_writes_get(&ring, nullptr, nullptr), 1u);
    EXPECT_EQ(ring[0].address, 0x00012000u);
    EXPECT_EQ(ring[0].value, 0x1234u);
    EXPECT_EQ(ring[0].width, 2);
    card_data_writes_reset();
}

}  // namespace

// Interrupt controller: requests, CAUSE.IP2 and the guest's acknowledgements.
#include <gtest/gtest.h>

#include "machine_test_support.h"

namespace {

using machine_fakes::Call;
using machine_fakes::state;

class IrqTest : public machine_test::MachineTest {
  protected:
    uint32_t cause = 0;
};

TEST_F(IrqTest, RaiseSetsIp2OnlyWhileARequestIsPendingAndEnabled) {
    cause = 0x300;  // software interrupt bits that nothing here may touch
    psx_irq_set_cause_ptr(&cause);
    psx_write_word(0x1F801074, 0x4);
    psx_irq_raise(2, 7);
    EXPECT_EQ(i_stat, 0x4u);
    EXPECT_EQ(cause, 0x300u | kPsxCauseIp2);
    EXPECT_EQ(state().device_traces, (std::vector<Call>{{"irq", 2, 7}}));

    psx_write_word(0x1F801070, 0xFFFFFFFB);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(cause, 0x300u);

    psx_irq_raise(11, 0);  // beyond the request lines
    psx_write_word(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(i_stat, 0x800u);
    EXPECT_EQ(cause, 0x300u);
    psx_write_word(0x1F801070, 0);
    EXPECT_EQ(i_stat, 0x800u);  // acknowledgements never clear bits above 10

    psx_irq_raise(32 + 3, 0);  // numbers wrap modulo 32
    EXPECT_EQ(i_stat, 0x808u);
    EXPECT_EQ(cause, 0x300u | kPsxCauseIp2);
}

TEST_F(IrqTest, NullCausePointerIsAcceptedAndSettingOneRefreshesAtOnce) {
    psx_irq_set_cause_ptr(nullptr);
    i_mask = 0x1;
    psx_irq_raise(0, 0);
    EXPECT_EQ(i_stat, 1u);
    psx_irq_set_cause_ptr(&cause);
    EXPECT_EQ(cause, kPsxCauseIp2);
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(IrqTest, InitClearsRegistersAndFramePosition) {
    i_stat = 0x7FF;
    i_mask = 0x7FF;
    psx_advance_cycles(1000);
    state().sio_seq = 9;
    interrupts_init();
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(g_vblank_raise_count, 0u);
}

TEST_F(IrqTest, SourceRecordIsEmptyWithoutTheRasterClock) {
    uint8_t record[kPsxIrqSourceRecordBytes] = {'I', 'S', 'R', '1', 1};
    EXPECT_EQ(interrupts_source_snapshot_bytes(), 0u);
    EXPECT_EQ(interrupts_source_snapshot_write(record), record);
    EXPECT_EQ(interrupts_source_snapshot_read(record, 0, 1), 1);
    EXPECT_EQ(interrupts_source_snapshot_read(record, sizeof(record), 0), 0);
}

}  // namespace

/*
 * Tests the saved form of the interrupt timing: the field clock together with the state of
 * interrupt delivery. The test writes the live state to bytes, edits some of them, lets the
 * machine run on, and requires a short read to change nothing and a full read to restore all of
 * it.
 */
#include "runtime/machine/models/timing_wire.h"

#include <array>

#include "models_test_support.h"
#include "runtime/execution/interrupts.h"

namespace {

using models_test::kFields;
using models_test::ModelsTest;
using Wire = std::array<uint8_t, kInterruptsTimingWireBytes>;

Wire timing_wire() {
    Wire w{};
    interrupts_timing_wire_write(w.data());
    return w;
}

class TimingWireTest : public ModelsTest {};

TEST_F(TimingWireTest, RoundTripsTheFieldClockAndTheDeliveryState) {
    start({{"PSX_INPUT_ROUTE_FILE", "route.psxrti"}, {"PSX_INPUT_ROUTE_FIELD_MODEL", kFields}});
    // The first field ends at 566,122 and the second at 1,132,243, so exactly one edge has passed.
    run(600000);  // one field edge: the field clock has moved on
    const uint64_t now = psx_get_cycle_count();
    EXPECT_EQ(interrupts_timing_perturb("irq_cooldown"), 1);
    EXPECT_EQ(interrupts_timing_perturb("irq_slot"), 0);
    EXPECT_EQ(psx_interrupt_cooldown_deadline(), now + kIrqCooldownPerturbCycles);
    EXPECT_EQ(interrupts_source_irq_slot_live(), 0);

    Wire saved = timing_wire();
    EXPECT_EQ(psx_le_load(saved.data() + 12, 4), 566121u) << "current field period";
    EXPECT_EQ(psx_le_load64(saved.data() + 32), now + kIrqCooldownPerturbCycles);
    psx_le_store(saved.data() + 40, 0x80010004u, 4);  // a live delay-slot context
    // A nonzero value other than 1, to show that reading reduces the flag to 0 or 1.
    psx_le_store(saved.data() + 60, 7, 4);            // deferred switch pending

    interrupts_resync_after_restore();
    run(1000);
    const Wire running = timing_wire();
    EXPECT_EQ(interrupts_timing_wire_read(saved.data(), kInterruptsTimingWireBytes - 1), 0);
    EXPECT_EQ(timing_wire(), running) << "nothing installed";

    ASSERT_EQ(interrupts_timing_wire_read(saved.data(), kInterruptsTimingWireBytes), 1);
    EXPECT_EQ(psx_interrupt_cooldown_deadline(), now + kIrqCooldownPerturbCycles);
    EXPECT_EQ(interrupts_source_irq_slot_live(), 1);
    EXPECT_EQ(psx_defer_switch_pending(), 1) << "read back as 0/1";
    Wire back = timing_wire();
    EXPECT_EQ(psx_le_load(back.data() + 60, 4), 1u);
    // The flag is written back as 1, so the 7 must be replaced before the two forms can match byte
    // for byte.
    psx_le_store(saved.data() + 60, 1, 4);
    EXPECT_EQ(back, saved);
}

}  // namespace

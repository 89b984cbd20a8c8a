// Shared device harness: stands in for the guest machine core, netplay and the diagnostics
// rings around a device module under test. A settable guest clock, an interrupt recorder,
// DMA-active flags per channel, netplay flags, a frame counter and no-op event/span rings.
#pragma once

#include <cstdint>
#include <vector>

namespace device_harness {

struct IrqRaise {
    int line;
    uint32_t detail;
    uint64_t cycle;
};

// Back to cycle 0, no interrupts, every flag off, frame 0.
void reset();

void set_cycles(uint64_t cycles);
uint64_t cycles();
// Moves the clock only; devices are not advanced.
void advance_cycles(uint64_t cycles);

// The catch-up as the machine core does it: in steps of at most `step` cycles, the clock
// moves first and then `advance(n)` is called with the n cycles just elapsed.
void run(uint64_t cycles, uint32_t step, void (*advance)(uint32_t));

const std::vector<IrqRaise>& irqs();
int irq_count(int line);
void clear_irqs();

void set_i_mask(uint32_t mask);
void set_dma_active(int channel, bool active);
void set_netplay_active(bool active);
void set_cd_bisect_active(bool active);
void set_sim_tick(uint32_t tick);
void set_resimulating(bool active);
void set_frame_count(uint64_t frame);
void set_cycles_since_vblank(uint32_t cycles);
void set_in_exception(bool active);

// Event ring calls seen since reset (the ring itself keeps nothing).
uint64_t event_ring_calls();

}  // namespace device_harness

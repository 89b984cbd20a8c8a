/*
 * Supplies the C globals and functions a device module links against, backed by plain globals and
 * one private state struct that the device_harness setters write. A test calls reset(), sets the
 * flags it needs, drives the device through run() and then reads the recorded interrupts. The
 * clock is a single counter shared by the setters, run() and the interrupt stamps.
 */
#include "fakes/device_harness/device_harness.h"

namespace {

struct HarnessState {
    std::vector<device_harness::IrqRaise> irqs;
    bool dma_active[8] = {};
    bool netplay_active = false;
    bool cd_bisect_active = false;
    uint32_t sim_tick = 0;
    bool resimulating = false;
    uint32_t cycles_since_vblank = 0;
    bool in_exception = false;
    uint64_t event_ring_calls = 0;
};

HarnessState s_harness;

}  // namespace

// Globals the machine core, guest execution and diagnostics own in the product.
extern "C" {
uint64_t psx_cycle_count = 0;
uint32_t i_stat = 0;
uint32_t i_mask = 0;
uint32_t g_debug_last_store_pc = 0;
uint32_t g_debug_current_func_addr = 0;
uint64_t s_frame_count = 0;

uint64_t psx_get_cycle_count(void) {
    return psx_cycle_count;
}

void psx_irq_raise(int line, uint32_t detail) {
    // The range check keeps the shift defined for a 32-bit value. A line outside 0..31 sets no
    // status bit but is still recorded below.
    if (line >= 0 && line < 32) i_stat |= 1u << line;
    // Recorded whether or not i_mask enables the line, stamped with the clock as it stands now.
    s_harness.irqs.push_back({line, detail, psx_cycle_count});
}

uint32_t interrupts_get_cycles_since_vblank(void) {
    return s_harness.cycles_since_vblank;
}
int psx_get_in_exception(void) {
    return s_harness.in_exception ? 1 : 0;
}

int dma_cdrom_transfer_active(void) {
    // Channel 3 is the CD-ROM's DMA channel on the PlayStation.
    return s_harness.dma_active[3] ? 1 : 0;
}

int event_ring_record_aux(int kind, int code, int value) {
    (void)kind;
    (void)code;
    (void)value;
    s_harness.event_ring_calls += 1;
    return 1;
}

int event_ring_record(int kind, int code) {
    // Goes through the aux variant so that either entry point adds exactly one to the call count.
    return event_ring_record_aux(kind, code, 0);
}

uint32_t debug_guest_ra(void) {
    return 0;
}

// The serial port's byte trace reads these; the harness has no CPU or RAM.
uint32_t memory_get_sr(void) {
    return 0;
}
uint8_t psx_read_byte(uint32_t address) {
    (void)address;
    return 0;
}

int psx_netplay_active(void) {
    return s_harness.netplay_active ? 1 : 0;
}
int psx_netplay_cd_bisect_active(void) {
    return s_harness.cd_bisect_active ? 1 : 0;
}
uint32_t psx_netplay_sim_tick(void) {
    return s_harness.sim_tick;
}
int psx_netplay_is_resimulating(void) {
    return s_harness.resimulating ? 1 : 0;
}
}

namespace device_harness {

void reset() {
    // The interrupt list is emptied in place, so a reference from irqs() stays valid but loses its
    // entries.
    s_harness = HarnessState{};
    psx_cycle_count = 0;
    i_stat = 0;
    i_mask = 0;
    g_debug_last_store_pc = 0;
    g_debug_current_func_addr = 0;
    s_frame_count = 0;
}

void set_cycles(uint64_t value) {
    psx_cycle_count = value;
}
uint64_t cycles() {
    return psx_cycle_count;
}
void advance_cycles(uint64_t value) {
    psx_cycle_count += value;
}

void run(uint64_t total, uint32_t step, void (*advance)(uint32_t)) {
    // A step of 0 would never reduce total, so it counts as 1.
    if (step == 0) step = 1;
    while (total > 0) {
        // The last step is cut to what remains: total 10 with step 4 calls advance with 4, 4 and
        // 2. The cast loses nothing because total is below a 32-bit step there.
        const uint32_t n = total < step ? uint32_t(total) : step;
        // The clock moves before the device does, so an interrupt raised inside advance carries
        // the cycle at the end of its step.
        psx_cycle_count += n;
        advance(n);
        total -= n;
    }
}

const std::vector<IrqRaise>& irqs() {
    return s_harness.irqs;
}

int irq_count(int line) {
    int n = 0;
    for (const IrqRaise& r : s_harness.irqs) n += r.line == line ? 1 : 0;
    return n;
}

void clear_irqs() {
    s_harness.irqs.clear();
    // Pending status bits go with the list, while i_mask keeps its value.
    i_stat = 0;
}

void set_i_mask(uint32_t mask) {
    i_mask = mask;
}
void set_dma_active(int channel, bool active) {
    // Channels outside 0..7 are ignored.
    if (channel >= 0 && channel < 8) s_harness.dma_active[channel] = active;
}
void set_netplay_active(bool active) {
    s_harness.netplay_active = active;
}
void set_cd_bisect_active(bool active) {
    s_harness.cd_bisect_active = active;
}
void set_sim_tick(uint32_t tick) {
    s_harness.sim_tick = tick;
}
void set_resimulating(bool active) {
    s_harness.resimulating = active;
}
void set_frame_count(uint64_t frame) {
    s_frame_count = frame;
}
void set_cycles_since_vblank(uint32_t value) {
    s_harness.cycles_since_vblank = value;
}
void set_in_exception(bool active) {
    s_harness.in_exception = active;
}

uint64_t event_ring_calls() {
    return s_harness.event_ring_calls;
}

}  // namespace device_harness

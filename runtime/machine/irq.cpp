#include "runtime/machine/irq.h"

#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/vblank.h"

namespace {
uint32_t* s_cause_ptr = nullptr;
}  // namespace

extern "C" {

void psx_irq_raise(int irq, int tag) {
    i_stat |= 1u << ((uint32_t)irq & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(irq, tag);
}

void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & kPsxIrqLines) {
        *s_cause_ptr |= kPsxCauseIp2;
    } else {
        *s_cause_ptr &= ~kPsxCauseIp2;
    }
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    if (cause) psx_irq_refresh_cause_ip2();
}

void interrupts_init(void) {
    // The reference timing models stay off until they exist: nothing to select.
    i_stat = 0;
    i_mask = 0;
    interrupts_vblank_reset();
    interrupts_delivery_reset_for_init();
    interrupts_vblank_restart_card_tracking();
}

// The source record exists only while the reference raster clock runs, and
// that model is off in this build: the record is always empty.
uint32_t interrupts_source_snapshot_bytes(void) {
    return 0;
}

uint8_t* interrupts_source_snapshot_write(uint8_t* out) {
    return out;
}

int interrupts_source_snapshot_read(const uint8_t* in, uint32_t len, int apply) {
    (void)in;
    (void)apply;
    return len == 0 ? 1 : 0;
}

}  // extern "C"

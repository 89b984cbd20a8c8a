/*
 * Keeps the pending-request word and the CAUSE bit derived from it in step, and saves or restores
 * the raster clock's record. A raise sets a bit in i_stat and then recomputes IP2 through the
 * registered pointer; the bus code calls the same recompute after acknowledges and mask writes.
 * Reading a record validates it completely before touching the clock, so a refused record changes
 * nothing.
 */
#include "runtime/machine/irq.h"

#include <string.h>

#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/vblank.h"

namespace {
uint32_t* s_cause_ptr = nullptr;

constexpr uint8_t kSourceMagic[4] = {'I', 'S', 'R', '1'};
constexpr uint32_t kSourceVersionRaster = 1;
constexpr uint32_t kSourceVersionWithStatus = 3;
// The raster state starts after three 4-byte fields: magic at 0, version at 4, pending count at 8.
constexpr uint32_t kSourceRaster = 12;

uint32_t source_record_version() {
    return input_route_source_gpu_status ? kSourceVersionWithStatus : kSourceVersionRaster;
}
}  // namespace

extern "C" {

void psx_irq_raise(int irq, int tag) {
    i_stat |= 1u << ((uint32_t)irq & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(irq, tag);
}

void psx_irq_refresh_cause_ip2(void) {
    // Requests still collect in i_stat without a CAUSE word; registering one recomputes the bit at
    // once.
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
    source_models_select_video();
    i_stat = 0;
    i_mask = 0;
    interrupts_vblank_reset();
    interrupts_delivery_reset_for_init();
    interrupts_vblank_restart_card_tracking();
}

// The source record exists only while the reference raster clock runs.
uint32_t interrupts_source_snapshot_bytes(void) {
    return input_route_source_raster ? kPsxIrqSourceRecordBytes : 0;
}

uint8_t* interrupts_source_snapshot_write(uint8_t* out) {
    if (!input_route_source_raster) return out;
    memcpy(out, kSourceMagic, sizeof(kSourceMagic));
    psx_le_store(out + 4, source_record_version(), 4);
    psx_le_store(out + 8, input_route_raster_pending, 4);
    raster_state_encode(&input_route_raster, out + kSourceRaster);
    return out + kPsxIrqSourceRecordBytes;
}

int interrupts_source_snapshot_read(const uint8_t* in, uint32_t len, int apply) {
    // With the clock off, the one acceptable record is the empty one the writer produces.
    if (!input_route_source_raster) return len == 0 ? 1 : 0;
    if (!in || len != kPsxIrqSourceRecordBytes || memcmp(in, kSourceMagic, sizeof(kSourceMagic)) != 0)
        return 0;
    if (psx_le_load(in + 4, 4) != source_record_version()) return 0;
    uint32_t pending = psx_le_load(in + 8, 4);
    if (pending > 1) return 0;
    PsxRasterState raster{};
    raster_state_decode(in + kSourceRaster, &raster);
    if (!raster_state_check(&raster)) return 0;
    // A caller can pass apply as 0 to test a record before committing to it.
    if (!apply) return 1;
    input_route_raster_pending = pending;
    input_route_raster = raster;
    raster_clock_search_deadline();
    psx_service_at_next_charge();
    return 1;
}

}  // extern "C"

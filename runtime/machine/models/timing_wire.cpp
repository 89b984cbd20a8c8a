/*
 * Packs interrupt timing owned by other modules into one fixed-size record, and loads such a
 * record back. Nothing is stored here: the functions work on the input route's variables and on
 * the card-tracking and delivery get/set pairs. Writer and reader share the offsets below, so a
 * layout change must reach both.
 */
#include "runtime/machine/models/timing_wire.h"

#include <string.h>

#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/vblank.h"

namespace {

// Byte offsets into the record. The last group, three words from 52, ends at 64, which must stay
// equal to kInterruptsTimingWireBytes.
enum : uint32_t {
    kFieldClock = 0,
    kRasterPending = 16,
    kSioSeq = 20,
    kSioProgress = 24,
    kCooldown = 32,
    kSlot = 40,
    kDefer = 52,
};

}  // namespace

extern "C" {

uint8_t* interrupts_timing_wire_write(uint8_t* out) {
    for (int i = 0; i < 4; i++) psx_le_store(out + kFieldClock + 4 * i, input_route_field_clock[i], 4);
    psx_le_store(out + kRasterPending, input_route_raster_pending, 4);
    uint32_t seq = 0;
    uint64_t progress = 0;
    interrupts_card_tracking_get(&seq, &progress);
    psx_le_store(out + kSioSeq, seq, 4);
    psx_le_store64(out + kSioProgress, progress);
    uint64_t cooldown = 0;
    uint32_t slot[3] = {}, defer[3] = {};
    interrupts_delivery_timing_get(&cooldown, slot, defer);
    psx_le_store64(out + kCooldown, cooldown);
    for (int i = 0; i < 3; i++) {
        psx_le_store(out + kSlot + 4 * i, slot[i], 4);
        psx_le_store(out + kDefer + 4 * i, defer[i], 4);
    }
    // Points just past the record, so a caller can append the next one there.
    return out + kInterruptsTimingWireBytes;
}

int interrupts_timing_wire_read(const uint8_t* in, uint32_t len) {
    // Refused before the first assignment, so a record of the wrong length changes no state.
    if (!in || len != kInterruptsTimingWireBytes) return 0;
    for (int i = 0; i < 4; i++) input_route_field_clock[i] = psx_le_load(in + kFieldClock + 4 * i, 4);
    input_route_raster_pending = psx_le_load(in + kRasterPending, 4);
    interrupts_card_tracking_set(psx_le_load(in + kSioSeq, 4), psx_le_load64(in + kSioProgress));
    uint32_t slot[3], defer[3];
    for (int i = 0; i < 3; i++) {
        slot[i] = psx_le_load(in + kSlot + 4 * i, 4);
        defer[i] = psx_le_load(in + kDefer + 4 * i, 4);
    }
    // The third word is the pending flag; any non-zero value loads as 1.
    defer[2] = defer[2] ? 1 : 0;
    interrupts_delivery_timing_set(psx_le_load64(in + kCooldown), slot, defer);
    return 1;
}

int interrupts_timing_perturb(const char* name) {
    if (!name || strcmp(name, "irq_cooldown") != 0) return 0;
    uint64_t cooldown = 0;
    uint32_t slot[3] = {}, defer[3] = {};
    // The setter takes all three groups at once, so the slot and defer words are fetched first and
    // handed back unchanged; only the cooldown moves.
    interrupts_delivery_timing_get(&cooldown, slot, defer);
    interrupts_delivery_timing_set(psx_get_cycle_count() + kIrqCooldownPerturbCycles, slot, defer);
    return 1;
}

int interrupts_source_irq_slot_live(void) {
    uint64_t cooldown = 0;
    uint32_t slot[3] = {}, defer[3] = {};
    interrupts_delivery_timing_get(&cooldown, slot, defer);
    return (slot[0] | slot[1] | slot[2]) != 0;
}

}  // extern "C"

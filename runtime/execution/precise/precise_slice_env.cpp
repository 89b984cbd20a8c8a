// The precise-slice switches, read once at start-up. Apart from the gate so
// that start-up can set them without linking the interpreter.
#include <stdlib.h>
#include <string.h>

#include "platform/plat_env.h"
#include "runtime/execution/precise/precise_slice.h"

extern "C" {
uint32_t g_psx_precise_slice = 0;
uint32_t g_precise_always = 0;
uint32_t g_precise_slice_margin = 0;
uint32_t g_precise_slice_phase_deadline = 0;
uint32_t g_precise_slice_bound_mode = kPreciseSliceBoundDefault;
uint32_t g_psx_slice_irq_handoff = 0;
uint32_t g_psx_slice_slot_take = 0;
}

namespace {

// Decimal cycles; empty or negative means 0.
uint32_t read_margin() {
    // strtoll stops at the first character that is not a digit, so "512x" reads as 512 and a text
    // without a leading number as 0.
    const char* v = plat_env_cached("PSX_PRECISE_MARGIN");
    if (!v || !*v) return 0;
    long long n = strtoll(v, nullptr, 10);
    if (n <= 0) return 0;
    // A plain cast would keep the low 32 bits: 4294967296 would become 0, where the clamp gives
    // 0xFFFFFFFF.
    return n > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)n;
}

uint32_t read_bound_mode() {
    const char* v = plat_env_cached("PSX_SLICE_BOUND");
    if (!v) return kPreciseSliceBoundDefault;
    if (strcmp(v, "nosteal") == 0) return kPreciseSliceBoundNosteal;
    if (strcmp(v, "icache") == 0) return kPreciseSliceBoundIcache;
    if (strcmp(v, "none") == 0) return kPreciseSliceBoundNone;
    // An unknown word gets the same mode as an unset variable, without a message.
    return kPreciseSliceBoundDefault;
}

}  // namespace

// Overwrites the switches from the environment and returns the main one, 1 or 0.
extern "C" int psx_precise_slice_init_from_env(void) {
    g_psx_precise_slice = plat_env_starts_with("PSX_PRECISE_SLICE", '1') ? 1 : 0;
    g_precise_always = plat_env_starts_with("PSX_PRECISE_ALWAYS", '1') ? 1 : 0;
    g_precise_slice_margin = read_margin();
    const char* deadline = plat_env_cached("PSX_SLICE_GPU_DEADLINE");
    g_precise_slice_phase_deadline = (deadline && strcmp(deadline, "phase") == 0) ? 1 : 0;
    g_precise_slice_bound_mode = read_bound_mode();
    const char* handoff = plat_env_cached("PSX_SLICE_IRQ_HANDOFF");
    // Unset, the handoff copies the deadline switch, so that one must be decided first. With the
    // deadline at "phase", an unset handoff gives 1 and a handoff of "0" gives 0.
    g_psx_slice_irq_handoff = handoff ? (plat_env_starts_with("PSX_SLICE_IRQ_HANDOFF", '1') ? 1 : 0)
                                      : g_precise_slice_phase_deadline;
    g_psx_slice_slot_take = plat_env_starts_with("PSX_SLICE_SLOT_TAKE", '1') ? 1 : 0;
    return (int)g_psx_precise_slice;
}

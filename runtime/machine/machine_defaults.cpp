// Weak stand-ins for what the guest machine calls in guest code execution,
// the overlay runtime, the load/store trace and the data shards. Every owner
// is built (their headers below, so a stand-in that differs does not
// compile) and programs link them whole: these only serve test programs that
// link the machine on its own.
#include <string.h>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/execution/trace/data_shards.h"
#include "runtime/execution/trace/ls_shadow.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"

#define QUELVARON_DEFAULT_HOOK __attribute__((weak))

extern "C" {

// Exception delivery lives with guest code execution (quelvaron_execution),
// which defines these for real; they stay here because the guest machine is
// also linked and tested on its own, without an execution loop.
QUELVARON_DEFAULT_HOOK int psx_get_in_exception(void) {
    return 0;
}
QUELVARON_DEFAULT_HOOK uint32_t dispatch_count = 0;
QUELVARON_DEFAULT_HOOK void interrupts_delivery_reset_for_init(void) {
    dispatch_count = 0;
}
QUELVARON_DEFAULT_HOOK void interrupts_delivery_timing_get(uint64_t* cooldown, uint32_t slot[3],
                                                           uint32_t defer[3]) {
    *cooldown = 0;
    memset(slot, 0, 3 * sizeof(uint32_t));
    memset(defer, 0, 3 * sizeof(uint32_t));
}
QUELVARON_DEFAULT_HOOK void interrupts_delivery_timing_set(uint64_t, const uint32_t*, const uint32_t*) {}
QUELVARON_DEFAULT_HOOK void interrupts_maintenance_tick(void) {}

// Overlay capture owns these; here DMA loads into RAM are not captured.
QUELVARON_DEFAULT_HOOK void overlay_capture_before_dma(uint32_t, uint32_t) {}
QUELVARON_DEFAULT_HOOK void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}

// Replaced by the load/store trace (quelvaron_ls_shadow) where it is linked.
QUELVARON_DEFAULT_HOOK uint32_t g_ls_mode = 0;
QUELVARON_DEFAULT_HOOK uint32_t g_ls_replay_active = 0;
QUELVARON_DEFAULT_HOOK int g_ls_suppress_record = 0;
QUELVARON_DEFAULT_HOOK uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t live_value) {
    return live_value;
}
QUELVARON_DEFAULT_HOOK void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
QUELVARON_DEFAULT_HOOK int ls_shadow_record_unreplayable(void) {
    return 0;
}

// Replaced by data shards (quelvaron_data_shards) where they are linked.
QUELVARON_DEFAULT_HOOK int g_ds_recording = 0;
QUELVARON_DEFAULT_HOOK void ds_note_read(uint32_t, uint32_t) {}
QUELVARON_DEFAULT_HOOK void ds_note_write(uint32_t, uint32_t) {}
QUELVARON_DEFAULT_HOOK void ds_note_dma_write(void) {}

// Dispatch bookkeeping owns the game-start latch and the text source guard.
static int s_game_started_default = 0;
QUELVARON_DEFAULT_HOOK int fntrace_is_game_started(void) {
    return s_game_started_default;
}
QUELVARON_DEFAULT_HOOK void fntrace_restore_game_started(int flag) {
    s_game_started_default = flag != 0;
}
QUELVARON_DEFAULT_HOOK uint32_t psx_text_source_mismatch(const uint8_t*, uint32_t, uint32_t, const uint32_t*,
                                                         uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t,
                                                         uint32_t*) {
    return 0;
}

// The interpreter and the dirty-RAM dispatch own the evidence.
QUELVARON_DEFAULT_HOOK uint32_t g_dirty_ram_exec_page_bitmap[64] = {};
QUELVARON_DEFAULT_HOOK void dirty_ram_exec_forget_page(uint32_t page) {
    if (page < 2048) g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    memory_store_map_refresh_page(page);
}
QUELVARON_DEFAULT_HOOK void dirty_ram_exec_bitmaps_reset(void) {
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof(g_dirty_ram_exec_page_bitmap));
    memory_store_map_refresh();
}

// The interpreter owns these (precise slices, call bails, interrupt timing).
QUELVARON_DEFAULT_HOOK uint32_t g_precise_mode = 0;
QUELVARON_DEFAULT_HOOK uint32_t g_psx_call_bail = 0;
QUELVARON_DEFAULT_HOOK void dirty_ram_irq_ambient_resync_after_restore(void) {}

// The shard loader and native dispatch own these.
QUELVARON_DEFAULT_HOOK void (*g_overlay_flush_pending_cycles)(void) = nullptr;
QUELVARON_DEFAULT_HOOK void overlay_loader_note_code_write(void) {}
QUELVARON_DEFAULT_HOOK void overlay_loader_active_write_check(uint32_t, uint32_t) {}
QUELVARON_DEFAULT_HOOK void overlay_loader_resync_validation_after_restore(void) {}

}  // extern "C"

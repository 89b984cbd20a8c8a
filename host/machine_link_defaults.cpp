// The product does not link the emulated machine until the game session
// start references it: the machine's and the devices' objects call into
// each other and into parts that only the session brings along. Until then
// the title's machine and pad settings from game.toml and settings.toml land
// in these weak stand-ins; once the session links the machine, its own
// definitions take over and this file can go.
#include <cstdint>

#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/memory_access.h"

#define MACHINE_LINK_DEFAULT __attribute__((weak))

extern "C" {

MACHINE_LINK_DEFAULT int32_t g_idle_skip_enabled = -1;
MACHINE_LINK_DEFAULT int32_t g_idle_skip_ext = -1;
MACHINE_LINK_DEFAULT void psx_idle_skip_set_host_writer(PsxIdleHostWriter) {}
MACHINE_LINK_DEFAULT void psx_idle_skip_set_store_tracker(uint32_t*, uint32_t*, uint32_t*) {}
MACHINE_LINK_DEFAULT void psx_idle_skip_set_store_counter_sites(const uint32_t*, int) {}

MACHINE_LINK_DEFAULT void psx_host_write_word(uint32_t, uint32_t) {}
MACHINE_LINK_DEFAULT int g_psx_track_last_store = 0;
MACHINE_LINK_DEFAULT uint32_t g_guest_last_store_addr = 0;
MACHINE_LINK_DEFAULT uint32_t g_guest_last_store_val = 0;
MACHINE_LINK_DEFAULT uint8_t* memory_get_ram_ptr(void) {
    return nullptr;
}
MACHINE_LINK_DEFAULT uint32_t memory_get_ram_bytes(void) {
    return 0;
}

MACHINE_LINK_DEFAULT uint32_t g_psx_gcs_batch = 0;
MACHINE_LINK_DEFAULT void psx_guest_cycle_scale_set(uint32_t) {}
MACHINE_LINK_DEFAULT void psx_guest_cycle_scale_set_gated(int) {}
MACHINE_LINK_DEFAULT void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader) {}
MACHINE_LINK_DEFAULT int psx_guest_cycle_scale_ram_gate_add(uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}
MACHINE_LINK_DEFAULT void psx_guest_cycle_scale_ram_gate_clear(void) {}
MACHINE_LINK_DEFAULT void psx_guest_cycle_scale_print_notice(void) {}

MACHINE_LINK_DEFAULT void gte_ws_configure_dome_sites(const uint32_t*, int) {}

// The widescreen engine's title settings (the engine comes with the GPU).
MACHINE_LINK_DEFAULT void gpu_ws_set_local_viewport_native_wide(int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_local_viewport_state_gate(uint32_t, const uint32_t*, int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_auto_ui_squash(int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_auto_ui_in_place(int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_auto_ui_proportional(int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_full_2d(int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_gte_game_mode(int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_precise_nclip(int32_t) {}
MACHINE_LINK_DEFAULT int32_t gpu_ws_set_gameplay_state_gate(uint32_t, const uint32_t*, int32_t count) {
    return count < 0 ? 0 : (count > 16 ? 16 : count);
}
MACHINE_LINK_DEFAULT void gpu_ws_set_nw_hud_corners(int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_nw_left_hud_packet_range(uint32_t, uint32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_nw_textured_edges(int32_t, int32_t) {}
MACHINE_LINK_DEFAULT void gpu_ws_set_clear_reveal(int32_t) {}
MACHINE_LINK_DEFAULT double psx_projection_scale_load_config(const char*) {
    return 1.0;
}

MACHINE_LINK_DEFAULT void psx_hle_scheduler_set_default(int) {}

MACHINE_LINK_DEFAULT void sio_set_multitap_port(int) {}
MACHINE_LINK_DEFAULT void sio_set_multitap_analog(int) {}
MACHINE_LINK_DEFAULT void sio_set_legacy_cfg(int) {}

MACHINE_LINK_DEFAULT uint32_t g_text_image_lo = 0x00010000;
MACHINE_LINK_DEFAULT uint32_t g_overlay_region_floor = 0x00098000;

}  // extern "C"

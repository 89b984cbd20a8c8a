// Quiet stand-ins for the neighbours of the guest machine, the interpreter and
// the GPU that a guest program run against the real DMA controller and GPU
// does not use: CD-ROM, serial port, SPU, MDEC, the reference GPU runtime,
// the widescreen engine's list and geometry hooks, replacement textures, the
// OpenGL and Vulkan back ends (so the software renderer draws into VRAM),
// mods, netplay and diagnostics. No device here ever has an event or data to
// give.
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/neighbours.h"

extern "C" {

// ---- guest bus devices other than the GPU ----
uint8_t cdrom_read(uint32_t) {
    return 0;
}
void cdrom_write(uint32_t, uint32_t) {}
uint32_t sio_read(uint32_t) {
    return 0;
}
void sio_write(uint32_t, uint32_t) {}
void sio_tick(uint32_t) {}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
int card_data_writes_check(uint32_t, uint32_t, uint32_t) {
    return 0;
}
uint16_t spu_read(uint32_t) {
    return 0;
}
void spu_write(uint32_t, uint32_t) {}
uint32_t mdec_read(uint32_t) {
    return 0;
}
void mdec_write(uint32_t, uint32_t) {}

// ---- timed devices: never an event ----
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) {
    return 0xFFFFFFFFu;
}
uint32_t sio_get_seq(void) {
    return 0;
}
int sio_card_protocol_active(void) {
    return 0;
}
int sio_hold_present_for_card(void) {
    return 0;
}
void cdrom_advance(uint32_t) {}
int cdrom_load_in_progress(void) {
    return 0;
}
uint32_t cdrom_cycles_to_irq(uint32_t) {
    return 0xFFFFFFFFu;
}
uint16_t spu_ctrl_read(void) {
    return 0;
}

// ---- what the DMA controller moves besides the GPU ----
int cdrom_dma_ready(void) {
    return 0;
}
uint32_t cdrom_dma_read(void) {
    return 0;
}
uint32_t cdrom_dma_read_padded(void) {
    return 0;
}
int cdrom_dma_sector_word_count(void) {
    return 512;
}
int cdrom_get_setloc_lba(void) {
    return -1;
}
int cdrom_get_delivered_lba(void) {
    return -1;
}
int cdrom_get_stream_start_lba(void) {
    return -1;
}
int cdrom_data_read_active(void) {
    return 0;
}
int cdrom_get_speed(void) {
    return 1;
}
void spu_dma_write(uint32_t) {}
uint32_t spu_dma_read(void) {
    return 0;
}
void audio_trace_event(int, uint32_t, uint32_t) {}
int mdec_dma_write_ready(void) {
    return 0;
}
void mdec_dma_write_word(uint32_t) {}
uint32_t mdec_dma_write_words(const uint32_t*, uint32_t) {
    return 0;
}
int mdec_dma_read_ready(void) {
    return 0;
}
uint32_t mdec_dma_read_word(void) {
    return 0;
}
int mdec_source_active(void) {
    return 0;
}
void mdec_source_advance(uint32_t) {}
uint32_t mdec_source_dma_read(uint32_t* out_offset) {
    *out_offset = 0;
    return 0;
}
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
int mdec_recently_active(unsigned) {
    return 0;
}

// ---- reference GPU timing runtime: off ----
int source_gpu_runtime_active(void) {
    return 0;
}
void source_gpu_runtime_advance(void) {}
uint32_t source_gpu_runtime_cycles_to_event(void) {
    return 0xFFFFFFFFu;
}
uint32_t source_gpu_runtime_cycles_to_slice_deadline(void) {
    return 0xFFFFFFFFu;
}
void source_gpu_runtime_dma_write(void) {}
void source_gpu_runtime_set_dispatch_sink(GpuSourceDispatchSink) {}
void source_gpu_runtime_gp0(uint32_t) {}
void source_gpu_runtime_gp1(uint32_t) {}
void source_gpu_runtime_read(void) {}
int source_gpu_runtime_ready(void) {
    return -2;  // no runtime: the GPU answers for itself
}
uint32_t source_gpu_runtime_status_bits(void) {
    return 0;
}
void source_gpu_runtime_copy(void*, SourceGpuCommandState* command) {
    if (command) *command = SourceGpuCommandState{};
}
uint32_t source_gpu_runtime_snapshot_bytes(void) {
    return 0;
}
void source_gpu_runtime_snapshot_write(uint8_t*) {}
int source_gpu_runtime_snapshot_read(const uint8_t*, int32_t size, int32_t) {
    return size == 0 ? 1 : 0;
}

// ---- render back ends other than software, replacement textures ----
__attribute__((weak)) const GpuRenderBackend* gl_backend_get(void) {
    return nullptr;
}
const GpuRenderBackend* vk_backend_get(void) {
    return nullptr;
}
int gl_renderer_projective_supported(void) {
    return 0;
}
__attribute__((weak)) int gl_renderer_texture_banks_supported(void) {
    return 0;
}
__attribute__((weak)) int gl_renderer_select_texture_bank(uint16_t) {
    return 0;
}
void gpu_hd_textures_set_vram(uint16_t*) {}
int gpu_hd_textures_active(void) {
    return 0;
}
int gpu_hd_textures_dump_enabled(void) {
    return 0;
}
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int, const uint16_t*) {}
void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const int[4], uint32_t, int) {}
void text_xlate_vram_upload(int, int, int, int) {}

// ---- what the geometry coprocessor tells the GPU's widescreen engine ----
PsxProjectionCommandFn g_psx_projection_command = nullptr;

// ---- mods, netplay, self-check ----
void mod_runtime_on_vblank(void) {}
int mod_texture_packet_bank(uint32_t, const uint32_t*, int) {
    return 0;
}
int mod_texture_packet_precision(uint32_t, float[3], float[6]) {
    return 0;
}
int psx_mod_host_output_scope(void) {
    return 0;
}
int psx_netplay_active(void) {
    return 0;
}
void psx_netplay_pump(void) {}
uint32_t psx_netplay_rb_sticky_bb_pc(void) {
    return 0;
}
int psx_selfcheck_enabled(void) {
    return 0;
}

// ---- BIOS image: none active ----
const PsxBiosImage* psx_bios_image = nullptr;
const PsxKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;

// ---- render passes: never started ----
int render_pass_mmio_read_allowed(uint32_t, uint32_t) {
    return 1;
}
int render_pass_store_to(const RenderPassStoreRoute*, uint32_t, uint32_t, uint32_t) {
    return -1;
}

// ---- host and diagnostics ----
uint64_t s_frame_count = 0;
uint32_t g_debug_last_store_pc = 0;
uint32_t g_debug_current_func_addr = 0;
CPUState* debug_cpu_ptr = nullptr;
int g_ram_read_watch_active = 0;
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void device_trace_note(int, int) {}
int event_ring_record(int, int) {
    return 0;
}
int event_ring_record_aux(int, int, int) {
    return 0;
}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}

}  // extern "C"

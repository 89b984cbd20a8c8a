// Quiet stand-ins for the neighbours of the guest machine, the interpreter and
// the GPU that a guest program run does not use: the reference GPU runtime,
// the widescreen engine's list and geometry hooks, replacement textures, the
// OpenGL and Vulkan back ends (so the software renderer draws into VRAM),
// mods, netplay and diagnostics. The quiet devices are in
// console_device_fakes.cpp.
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/neighbours.h"

extern "C" {

// ---- reference GPU timing runtime: off (weak: suites that run the model link
// its real entry points) ----
__attribute__((weak)) int source_gpu_runtime_active(void) {
    return 0;
}
__attribute__((weak)) void source_gpu_runtime_advance(void) {}
__attribute__((weak)) uint32_t source_gpu_runtime_cycles_to_event(void) {
    return 0xFFFFFFFFu;
}
__attribute__((weak)) uint32_t source_gpu_runtime_cycles_to_service(void) {
    return 0xFFFFFFFFu;
}
__attribute__((weak)) uint32_t source_gpu_runtime_cycles_to_slice_deadline(void) {
    return 0xFFFFFFFFu;
}
__attribute__((weak)) void source_gpu_runtime_dma_write(void) {}
__attribute__((weak)) void source_gpu_runtime_set_dispatch_sink(GpuSourceDispatchSink) {}
__attribute__((weak)) void source_gpu_runtime_gp0(uint32_t) {}
__attribute__((weak)) void source_gpu_runtime_gp1(uint32_t) {}
__attribute__((weak)) void source_gpu_runtime_read(void) {}
__attribute__((weak)) int source_gpu_runtime_ready(void) {
    return -2;  // no runtime: the GPU answers for itself
}
__attribute__((weak)) uint32_t source_gpu_runtime_status_bits(void) {
    return 0;
}
// Weak: suites that link the console state have the model's real records.
__attribute__((weak)) void source_gpu_runtime_copy(void*, SourceGpuCommandState* command) {
    if (command) *command = SourceGpuCommandState{};
}
__attribute__((weak)) uint32_t source_gpu_runtime_snapshot_bytes(void) {
    return 0;
}
__attribute__((weak)) void source_gpu_runtime_snapshot_write(uint8_t*) {}
__attribute__((weak)) int source_gpu_runtime_snapshot_read(const uint8_t*, int32_t size, int32_t) {
    return size == 0 ? 1 : 0;
}

// ---- render back ends other than software, replacement textures ----
__attribute__((weak)) const GpuRenderBackend* gl_backend_get(void) {
    return nullptr;
}
const GpuRenderBackend* vk_backend_get(void) {
    return nullptr;
}
__attribute__((weak)) int gl_renderer_projective_supported(void) {
    return 0;
}
__attribute__((weak)) void gl_renderer_draw_projected_triangle(const double*, uint16_t, uint16_t, uint16_t,
                                                               int, int, int) {}
__attribute__((weak)) int gl_renderer_pgxp_render_wanted(void) {
    return 0;
}
__attribute__((weak)) int32_t gl_renderer_frame_generation(void) {
    return 0;
}
__attribute__((weak)) void gl_renderer_fg_source(const uint32_t*, const int32_t*, const int32_t*, const int32_t*,
                                                 const int32_t*) {}
__attribute__((weak)) void gl_renderer_note_wide_triangle_recovery(int32_t) {}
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
// Weak: a suite that steers netplay defines its own.
__attribute__((weak)) int psx_netplay_active(void) {
    return 0;
}
__attribute__((weak)) void psx_netplay_pump(void) {}
// Weak: a suite that links the rollback driver gets its sticky PC.
__attribute__((weak)) uint32_t psx_netplay_rb_sticky_bb_pc(void) {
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

// ---- render passes: never started (weak: suites with the transaction get the real gate) ----
__attribute__((weak)) int render_pass_mmio_read_allowed(uint32_t, uint32_t) {
    return 1;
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
uint32_t device_trace_note(int, int) {
    return 0;
}
int event_ring_record(int, int) {
    return 0;
}
int event_ring_record_aux(int, int, int) {
    return 0;
}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}

}  // extern "C"

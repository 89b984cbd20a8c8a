// What the GPU core needs from other subsystems (guest machine, execution,
// host, devices, renderers, replays, mods, netplay, diagnostics, text).
#pragma once

#include <stdint.h>

#include "runtime/include/gpu_backend.h"

#include "runtime/machine/event_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

// Guest machine core: clock, interrupts, video timing, guest memory.
uint64_t psx_get_cycle_count(void);
void psx_irq_raise(int line, uint32_t argument);
int psx_video_timing_set_pal(int pal);
extern uint32_t g_psx_vblank_cycles;
void psx_service_at_next_charge(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_raster_gp1(uint32_t word);
// The reference raster model owns GPUSTAT bits 31 and 13 while it runs (1).
int interrupts_raster_gpu_status(uint32_t* bits);
// The input-route raster model's block at the end of the GPU image (empty
// while that model is off).
uint32_t interrupts_source_snapshot_bytes(void);
uint8_t* interrupts_source_snapshot_write(uint8_t* out);
int interrupts_source_snapshot_read(const uint8_t* in, uint32_t len, int apply);
int psx_get_in_exception(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_gpu_packet_key(uint32_t address);
uint16_t psx_read_half(uint32_t address);
uint32_t psx_read_word(uint32_t address);
uint8_t psx_read_byte(uint32_t address);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
extern uint32_t g_psx_ram_size;
extern uint32_t g_psx_render_pass_active;

// Geometry coprocessor precision tracking.
int gte_geometry_correction_enabled(void);
int gte_precision_load_word(uint32_t key, uint32_t word, int* x, int* y, uint16_t* z);
// The coprocessor's record of recent projections by screen position (up to
// two candidates: source identifier, view-space position, projection
// distance), kept while frame generation wants it.
struct GteFgSource;
void gte_fg_source_set(int on);
int gte_fg_source_enabled(void);
int gte_fg_source_lookup(uint32_t sxy, struct GteFgSource out[2]);
float pgxp_get_unclamped_depth(uint32_t key, uint32_t word);
// 2 when the vertex word read from key has usable precise data.
int pgxp_probe_precise_vertex(uint32_t key, uint32_t word);
void pgxp_note_rect_bypass(int drawn_as_triangles);
int pgxp_get_precise_vertex(uint32_t key, uint32_t word, int x, int y, int32_t* px, int32_t* py,
                            uint16_t* depth);
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const void* detail, uint32_t bytes);
void pgxp_set_enabled(int on);
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking(void);
typedef struct PgxpProjectiveScope {
    int open;
    int was_enabled;
    int was_cpu_mode;
} PgxpProjectiveScope;
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

// Widescreen culling margin of the guest-site evaluators.
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);

// Guest code execution.
extern int g_exec_phase;

// Host application core.
extern uint64_t s_frame_count;

// Video decoder and memory cards.
int mdec_recently_active(unsigned frames);
int sio_hold_present_for_card(void);

// Renderer tables of the OpenGL and Vulkan back ends.
const GpuRenderBackend* gl_backend_get(void);
const GpuRenderBackend* vk_backend_get(void);
int gl_renderer_texture_banks_supported(void);
// 1 when the OpenGL renderer can draw precise projected triangles.
int gl_renderer_projective_supported(void);
// A textured triangle from three projected vertices (X, Y, W, U, V, R, G, B
// each, X and Y multiplied by W): clipped, divided and drawn.
void gl_renderer_draw_projected_triangle(const double* vertices, uint16_t tpage, uint16_t clut_x,
                                         uint16_t clut_y, int raw, int semi, int persp);
// The PGXP projection of the vertex word at a guest address.
int pgxp_load_projection(uint32_t address, uint32_t native, float projection[4]);
int gl_renderer_select_texture_bank(uint16_t bank);
// 1 while the OpenGL renderer draws with PGXP data (depth, perspective
// colour, seams or bloom-source marking).
int gl_renderer_pgxp_render_wanted(void);
// Frame generation: on or off, and the guest sources of the triangle about
// to be drawn.
int32_t gl_renderer_frame_generation(void);
void gl_renderer_fg_source(const uint32_t ids[3], const int32_t view_xyz[9], const int32_t distances[3],
                           const int32_t screen_x[3], const int32_t screen_y[3]);
// Whether the triangle being prepared is a native-wide recovery candidate.
void gl_renderer_note_wide_triangle_recovery(int32_t flag);

// HD texture replacement.
void gpu_hd_textures_set_vram(uint16_t* vram);
int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_invalidate(int x, int y, int width, int height);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_begin_upload(int x, int y, int width, int height);
void gpu_hd_textures_track_upload(int x, int y, int width, int height, const uint16_t* pixels);
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int rect[4],
                                  uint32_t texture_window, int semi);

// Reference-timing GPU runtime (replays, TAS).
typedef uint32_t (*GpuSourceDispatchSink)(const uint32_t* record);
int source_gpu_runtime_active(void);
void source_gpu_runtime_set_dispatch_sink(GpuSourceDispatchSink sink);
void source_gpu_runtime_gp0(uint32_t word);
void source_gpu_runtime_gp1(uint32_t word);
void source_gpu_runtime_read(void);
int source_gpu_runtime_ready(void);
uint32_t source_gpu_runtime_status_bits(void);
// The runtime's command processor record, of which the reference draws read
// the drawing state.
typedef struct SourceGpuCommandState {
    int32_t budget;
    uint32_t fifo[32];
    uint32_t queued;
    uint32_t phase;
    uint32_t last_command;
    uint64_t command_cycle;
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;
    int32_t offset_x, offset_y;
    uint32_t texpage;
    uint32_t texture_window;
    uint32_t mask;
    uint32_t display_mode;
    uint32_t dma_direction;
    uint32_t interlace_polygons_allowed;
    uint32_t readout_parity;
    uint32_t polygon_count;
    uint32_t quad_count;
    uint32_t polyline_active;
    uint32_t polyline_command;
    uint32_t polyline_color;
    uint32_t polyline_vertex;
    uint32_t command_words[12];
    uint32_t transfer_words;
    uint32_t dispatch_kind;
    uint32_t dispatch_count;
    uint32_t dispatch_words[12];
    uint32_t error;
} SourceGpuCommandState;
void source_gpu_runtime_copy(void* clock, SourceGpuCommandState* command);
uint32_t source_gpu_runtime_snapshot_bytes(void);
void source_gpu_runtime_snapshot_write(uint8_t* out);
int source_gpu_runtime_snapshot_read(const uint8_t* block, int32_t size, int32_t apply);

// Mod runtime.
void mod_runtime_on_vblank(void);
int mod_texture_packet_bank(uint32_t key, const uint32_t* packet, int words);
int mod_texture_packet_precision(uint32_t key, float w[3], float p[6]);

// Netplay.
int psx_netplay_active(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);

// Text translation.
void text_xlate_vram_upload(int x, int y, int width, int height);

#ifdef __cplusplus
}
#endif

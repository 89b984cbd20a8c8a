// What the guest bus, the access functions and the validity tracking call in
// other modules. machine_defaults.cpp holds weak defaults for what guest code
// execution and the overlay runtime define, for programs without them.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#include "runtime/machine/event_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- GPU ports ----
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_set_gp0_source(uint32_t address);
// The two above in one, while gpu_queue_untimed() holds.
void gpu_write_gp0_untimed(uint32_t address, uint32_t word);

// ---- DMA controller ----
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
int dma_cdrom_transfer_active(void);

// ---- CD-ROM controller ----
uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint8_t value);
int cdrom_index_write_untimed(void);
int cdrom_irq_read_untimed(void);

// ---- Serial port, memory cards, SPU, MDEC ----
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(uint32_t cycles);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
int card_data_writes_check(uint32_t ram_offset, uint32_t value, uint32_t size);
const bool* card_data_writes_armed(void);
uint16_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

// ---- Active BIOS image (published by the BIOS back end on activation) ----
enum {
    kBiosImageBlessLo = 0,
    kBiosImageBlessHi = 1,
    kBiosImageBlessRomOffset = 2,
    kBiosImageCrc32 = 6,
};
typedef struct PsxBiosImage {
    uint32_t words[8];
    uint32_t shell_entry_anchor;
    uint32_t deliver_event_anchor;
    const char* name;
} PsxBiosImage;
typedef struct PsxKernelBody {
    uint32_t key;
    uint32_t start;
    uint32_t end;
} PsxKernelBody;
typedef struct PsxKernelPatchRange {
    uint32_t start;
    uint32_t end;
} PsxKernelPatchRange;
extern const PsxBiosImage* psx_bios_image;  // null while no back end is active
extern const PsxKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// ---- Render passes (never started in this program) ----
typedef struct RenderPassStoreRoute {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_size;
    uint32_t drop;
    void (*mmio_write)(uint32_t address, uint32_t value, uint32_t size);
} RenderPassStoreRoute;
extern uint32_t g_psx_render_pass_active;
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);
int render_pass_store_to(const RenderPassStoreRoute* route, uint32_t address, uint32_t value, uint32_t size);

// ---- Reference GPU timing runtime ----
int source_gpu_runtime_active(void);
void source_gpu_runtime_advance(void);
uint32_t source_gpu_runtime_cycles_to_event(void);
// Cycles until the clock must serve the runtime: its next event, or later
// while it is quiet, when serving it late replays the same steps (it then
// sets g_psx_service_point_lazy).
uint32_t source_gpu_runtime_cycles_to_service(void);
// Cycles to the runtime's next slice deadline (the next raster line while no
// DMA runs and its interrupts are masked, else the nearest deadline); all
// ones when off.
uint32_t source_gpu_runtime_cycles_to_slice_deadline(void);

// ---- GPU command queue, per-frame work and display mode ----
void gpu_queue_service(void);
uint32_t gpu_queue_cycles_to_event(void);
void gpu_vblank_tick(void);
int gpu_video_standard_is_pal(void);
int gpu_display_is_interlaced(void);

// ---- Timed devices of other subsystems (cycles-to: 0xFFFFFFFF = none) ----
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);
uint32_t sio_get_seq(void);
int sio_i_stat_read_untimed(void);
int sio_card_protocol_active(void);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
uint16_t spu_ctrl_read(void);

// ---- Netplay, mods, self-check ----
int psx_netplay_active(void);
void psx_netplay_pump(void);
int psx_mod_host_output_scope(void);
int psx_selfcheck_enabled(void);

// ---- Host ----
extern uint64_t s_frame_count;

// ---- Diagnostics ----
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
extern CPUState* debug_cpu_ptr;
extern int g_ram_read_watch_active;
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value);
extern int g_parity_trace_armed;  // non-zero while the parity trace notes RAM writers
void parity_trace_note_write(uint32_t ram_offset, uint32_t size, uint32_t pc);
// Returns the frame stamp of the event (0 while the trace is not armed).
uint32_t device_trace_note(int irq, int tag);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);

// ---- What the DMA controller moves data through ----
// GPU: queue space, linked-list readiness, VRAM upload size, the node and
// ordering-table hooks of the widescreen engine, the event timeline.
int gpu_queue_has_space(void);
int gpu_queue_untimed(void);
int gpu_dma_source_ll_ready(void);
uint32_t gpu_dma_vram_upload_words(void);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t words);
void gpu_timeline_note(int kind, int32_t a, int32_t b);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t words);
// While *gpu_ws_prepass_items is 0 both validations return at once.
extern const int* const gpu_ws_prepass_items;
// CD-ROM data FIFO; the drive state kept with each transfer comes from
// cdrom_debug_snapshot (runtime/devices/cdrom/cdrom_diag.h).
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_read_padded(void);
int cdrom_dma_sector_word_count(void);
int cdrom_get_setloc_lba(void);
// SPU RAM and the audio trace.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
void audio_trace_event(int kind, uint32_t count, uint32_t address);
// MDEC input and output, its reference decoder and its debug hooks.
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
int mdec_source_active(void);
void mdec_source_advance(uint32_t cycles);
uint32_t mdec_source_dma_read(uint32_t* out_offset);
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);
// Reference GPU timing runtime: a DMA register write at the current cycle.
void source_gpu_runtime_dma_write(void);

// ======== Guest code execution, the overlay runtime and the data shards ========
// (weak defaults in machine_defaults.cpp for test programs of the machine alone)

// Exception delivery: in-exception flag, deliveries since the last VBlank
// edge, and the reset of the delivery state at start-up.
int psx_get_in_exception(void);
extern uint32_t dispatch_count;
void interrupts_delivery_reset_for_init(void);
// The delivery state a comparison state carries: the cooldown deadline, the
// delay-slot resume context {slot PC, target, cause bits} and the deferred
// thread switch {from, target, pending}.
void interrupts_delivery_timing_get(uint64_t* cooldown, uint32_t slot[3], uint32_t defer[3]);
void interrupts_delivery_timing_set(uint64_t cooldown, const uint32_t slot[3], const uint32_t defer[3]);
// After each device service: lets the interrupt check's host polls reach the
// next check once they are due.
void interrupts_maintenance_tick(void);

// DMA controller (dma.h, dma_clock.h): registers, current-transfer context,
// its clock hooks and the cycles a CPU read waits while a transfer holds the bus.
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
uint32_t dma_cpu_read_penalty(void);
// The value dma_cpu_read_penalty() answers, published by the DMA side each
// time it changes, so the interpreter's RAM loads test it without a call.
extern uint32_t g_dma_cpu_read_wait;
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
extern int g_dma_exec_depth;
extern int g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

// Overlay capture: loads into RAM that may hold code.
void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host);

// Instruction cache model.
void psx_icache_attach_ram(uint8_t* ram, uint32_t bytes);
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);

// Geometry precision tracking.
void pgxp_invalidate_word(uint32_t address);
void gte_precision_timeline_invalidate(void);

// Load/store shadow record and replay.
extern uint32_t g_ls_mode;  // 0 off, 1 recording, 2 replaying
extern uint32_t g_ls_replay_active;
extern int g_ls_suppress_record;
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t live_value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);
int ls_shadow_record_unreplayable(void);

// Data shards.
extern int g_ds_recording;
void ds_note_read(uint32_t address, uint32_t size);
void ds_note_write(uint32_t address, uint32_t size);
void ds_note_dma_write(void);

// No load/store shadow, data-shard recording or RAM read watch has to see a
// read of RAM: it may then be made straight from g_psx_ram.
static inline int psx_ram_reads_unobserved(void) {
    return (g_ls_mode | (uint32_t)g_ds_recording | (uint32_t)g_ram_read_watch_active) == 0;
}

// Dispatch bookkeeping: game-start latch and the text source guard.
int fntrace_is_game_started(void);
void fntrace_restore_game_started(int flag);
uint32_t psx_text_source_mismatch(const uint8_t* image, uint32_t image_address, uint32_t image_length,
                                  const uint32_t* page_crcs, uint32_t crc_count, uint32_t expected_address,
                                  uint32_t expected_length, uint32_t* page_bitmap, uint32_t bitmap_words,
                                  uint32_t* out_first_page);

// Interpreter evidence: pages the interpreter executed (one bit per 4 KB page)
// and the per-word bitmaps behind them.
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
void dirty_ram_exec_forget_page(uint32_t page);
void dirty_ram_exec_bitmaps_reset(void);

// Interpreter: precise slices, the native-call bail and its own interrupt
// timing after a state restore.
extern uint32_t g_precise_mode;
extern uint32_t g_psx_call_bail;
void dirty_ram_irq_ambient_resync_after_restore(void);

// Shard loader.
extern void (*g_overlay_flush_pending_cycles)(void);
void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t address, uint32_t size);
void overlay_loader_resync_validation_after_restore(void);

#ifdef __cplusplus
}
#endif

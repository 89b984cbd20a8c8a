/*
 * Keeps the GPU's registers in the shared g_gpu state and serves the control port, the status word
 * and the read port. Control writes are decoded into g_gpu fields, which status reads pack back
 * into bits, letting a queue model or the source runtime replace the ready bits. The read port
 * returns two pixels per word while a VRAM read is active, and otherwise a latch that information
 * commands fill. gpu_init reads the configuration, resets everything and only then applies the
 * power-on video mode, because the reset selects NTSC.
 */
#include "runtime/gpu/gpu.h"

#include <cstdio>
#include <cstring>

#include "platform/plat_env.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/machine/fatal.h"

GpuCoreState g_gpu;
extern "C" {
uint64_t g_pollhack_vblank_count = 0;
}

namespace {

// Kept outside g_gpu so that a reset does not lose it; gpu_init applies it again.
int s_power_on_video_mode = 0;
// -1 until the environment is first consulted, then 0 or 1.
int s_pollhack_cached = -1;

constexpr int kPollHackPeriod = 1000;
constexpr int kNtscLines = 263;
constexpr int kPalLines = 314;
constexpr int kHaltTextBytes = 96;

// GPUSTAT bit positions.
constexpr int kStatTexpageY = 4;
constexpr int kStatSemi = 5;
constexpr int kStatColors = 7;
constexpr int kStatDither = 9;
constexpr int kStatDrawToDisplay = 10;
constexpr int kStatSetMask = 11;
constexpr int kStatCheckMask = 12;
constexpr int kStatInterlaceField = 13;
constexpr int kStatReverse = 14;
constexpr int kStatTextureDisable = 15;
constexpr int kStatHres2 = 16;
constexpr int kStatHres1 = 17;
constexpr int kStatVres = 19;
constexpr int kStatVideoMode = 20;
constexpr int kStatDepth = 21;
constexpr int kStatInterlace = 22;
constexpr int kStatDisplayOff = 23;
constexpr int kStatIrq1 = 24;
constexpr int kStatDmaRequest = 25;
constexpr int kStatCmdReady = 26;
constexpr int kStatVramReady = 27;
constexpr int kStatDmaReady = 28;
constexpr int kStatDmaDir = 29;
constexpr int kStatField = 31;
// These four bits are replaced as a group when a queue model or the source runtime supplies them.
constexpr uint32_t kStatBits25To28 = 0x1E000000u;

constexpr uint32_t kGpuVersion = 2;

// Only the first character counts, so any value that starts with 1 turns the hack on.
bool pollhack_enabled() {
    if (s_pollhack_cached < 0) {
        const char* value = plat_env_cached("PSX_POLLHACK_VBLANK");
        s_pollhack_cached = (value != nullptr && value[0] == '1') ? 1 : 0;
    }
    return s_pollhack_cached == 1;
}

// Stores the position of the model name plus one, so the second name gives 2 and 0 means no model.
// An unset or empty variable leaves the queue off. An unknown name, or a model without the input
// route variable, halts.
void read_queue_configuration() {
    g_gpu.source_gpu_config = 0;
    g_gpu.source_gpu_queue_enabled = 0;
    const char* model = plat_env_cached("PSX_GPU_DMA_MODEL");
    if (model == nullptr || model[0] == '\0') return;
    g_gpu.source_gpu_queue_enabled = 1;
    static const char* const kModels[] = {
        "octoshock-2.2.2-vram-upload", "octoshock-2.2.2-bounded-linked-list", "octoshock-2.2.2-bounded-quad"};
    for (int i = 0; i < 3; ++i) {
        if (std::strcmp(model, kModels[i]) == 0) g_gpu.source_gpu_config = i + 1;
    }
    if (g_gpu.source_gpu_config == 0 || plat_env_cached("PSX_INPUT_ROUTE_FILE") == nullptr) {
        g_gpu.source_gpu_config = 0;
        psx_fatal_halt("invalid source GPU configuration");
    }
}

// This also puts the video mode back to NTSC, so a caller that wants another mode must set it
// afterwards.
void reset_drawing_registers() {
    g_gpu.draw_to_display = 0;
    g_gpu.set_mask_bit = 0;
    g_gpu.check_mask_bit = 0;
    g_gpu.interlace_field = 0;
    g_gpu.reverse_flag = 0;
    g_gpu.texture_disable = 0;
    g_gpu.draw_area_left = g_gpu.draw_area_top = 0;
    g_gpu.draw_area_right = g_gpu.draw_area_bottom = 0;
    g_gpu.draw_offset_x = g_gpu.draw_offset_y = 0;
    g_gpu.texture_window_value = 0;
    g_gpu.hres2 = g_gpu.hres1 = g_gpu.vres = 0;
    g_gpu.video_mode = 0;
    psx_video_timing_set_pal(0);
}

// The display comes up switched off, with a vertical range of 16 to 256, which is 240 lines.
void reset_display_registers() {
    g_gpu.display_depth = 0;
    g_gpu.vertical_interlace = 0;
    g_gpu.display_disabled = 1;
    g_gpu.irq1_flag = 0;
    g_gpu.dma_direction = 0;
    g_gpu.lcf = 0;
    g_gpu.display_area_x = g_gpu.display_area_y = 0;
    g_gpu.h_display_x1 = 0x200;
    g_gpu.h_display_x2 = 0xC00;
    g_gpu.v_display_y1 = 16;
    g_gpu.v_display_y2 = 256;
    g_gpu.gpuread_latch = g_gpu.gpuread_data_last = 0;
    g_gpu.gpustat_poll_count = 0;
    g_gpu.d24_upload_x1 = 0;
    g_gpu.d24_present_hold = 0;
    g_gpu.d24_present_skip = 0;
    g_gpu.d24_prev_disp_h = 0;
}

void clear_depth24_stream_marks() {
    std::memset(g_gpu.d24_rows, 0, sizeof(g_gpu.d24_rows));
    g_gpu.d24_streaming = 0;
}

[[noreturn]] void halt_unknown_gp1(uint32_t command, uint32_t word) {
    char text[kHaltTextBytes];
    std::snprintf(text, sizeof(text), "GPU GP1 unknown command 0x%02X (word 0x%08X)", command, word);
    psx_fatal_halt(text);
}

void gp1_command_buffer_reset() {
    // Has to run before gp0_state is overwritten, because the old state tells whether an upload is
    // still open.
    if (g_gpu.gp0_state == kGp0CpuToVram) gr_vram_upload_set_open(0);
    g_gpu.gp0_state = kGp0Idle;
    g_gpu.gp0_words_collected = 0;
    g_gpu.gp0_words_needed = 0;
    g_gpu.vram_write_remaining = 0;
    gpu_queue_on_command_buffer_reset();
}

// Bit 0 set means off. The margin test compares with the previous display_disabled, so the new
// value is stored last and a repeated off command clears nothing.
void gp1_display_enable(uint32_t word) {
    const uint32_t off = word & 1;
    // Switching a native-wide display off leaves stale margins beside the
    // 4:3 picture; they are cleared before the picture goes dark.
    if (gpu_ws_clear_reveal() && off == 1 && g_gpu.display_disabled == 0 && gpu_ws_mode() == 2 &&
        g_gpu.ws_fb_n > 0) {
        for (int i = 0; i < g_gpu.ws_fb_n; ++i) gr_wide_clear_margins(g_gpu.ws_fb_base[i], 0, 512, 0, 3);
    }
    g_gpu.display_disabled = off;
}

// Remembers up to four different columns, oldest first. With 0, 256, 512 and 768 stored, a new 320
// pushes out 0 and leaves 256, 512, 768, 320. A column already present keeps its place, so the
// order is by first sighting and not by last use.
void note_frame_buffer_x(int32_t x) {
    for (int i = 0; i < g_gpu.ws_fb_n; ++i) {
        if (g_gpu.ws_fb_base[i] == x) return;
    }
    if (g_gpu.ws_fb_n == 4) {
        std::memmove(&g_gpu.ws_fb_base[0], &g_gpu.ws_fb_base[1], 3 * sizeof(int32_t));
        g_gpu.ws_fb_n = 3;
    }
    g_gpu.ws_fb_base[g_gpu.ws_fb_n++] = x;
}

// x sits in bits 0 to 9 and y in bits 10 to 18: parameter 0x3C140 selects x = 320, y = 240.
void gp1_display_start(uint32_t word) {
    g_gpu.display_area_x = word & 0x3FF;
    g_gpu.display_area_y = (word >> 10) & 0x1FF;
    note_frame_buffer_x(static_cast<int32_t>(g_gpu.display_area_x));
    gpu_timeline_note(2, static_cast<int32_t>(g_gpu.display_area_x),
                      static_cast<int32_t>(g_gpu.display_area_y));
}

// A movie that changes its picture height in 24-bit mode shows half-uploaded
// frames for a moment; hold presentation for three fields instead.
void hold_depth24_presentation() {
    g_gpu.d24_upload_x1 = 0;
    g_gpu.d24_present_hold = 3;
}

// Only a change of height triggers the hold, not a shift of the picture. In 24-bit mode, going
// from 16..256 to 40..232 changes 240 lines to 192 and holds; going to 20..260 does not. A
// previous height of 0 means that no valid range has arrived since the reset.
void gp1_vertical_range(uint32_t word) {
    const uint32_t y1 = word & 0x3FF;
    const uint32_t y2 = (word >> 10) & 0x3FF;
    if (y1 < y2) {
        const int32_t height = static_cast<int32_t>(y2 - y1);
        if (g_gpu.display_depth && g_gpu.d24_prev_disp_h != 0 && g_gpu.d24_prev_disp_h != height) {
            hold_depth24_presentation();
        }
        g_gpu.d24_prev_disp_h = height;
    } else if (g_gpu.display_depth && g_gpu.d24_prev_disp_h != 0) {
        // An empty or reversed range also holds, but the last valid height is kept for the next
        // comparison.
        hold_depth24_presentation();
    }
    g_gpu.v_display_y1 = y1;
    g_gpu.v_display_y2 = y2;
}

void gp1_display_mode(uint32_t word) {
    g_gpu.video_mode = (word >> 3) & 1;
    g_gpu.hres1 = word & 3;
    g_gpu.vres = (word >> 2) & 1;
    psx_video_timing_set_pal(static_cast<int>(g_gpu.video_mode));
    const uint32_t depth = (word >> 4) & 1;
    // Compared before the new depth is stored. The upload marks belong to the old depth and are
    // dropped only on a real change, so repeating the same mode keeps them.
    if (depth != g_gpu.display_depth) {
        g_gpu.d24_upload_x1 = 0;
        clear_depth24_stream_marks();
    }
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = (word >> 5) & 1;
    if (!g_gpu.vertical_interlace) g_gpu.interlace_field = 0;
    g_gpu.reverse_flag = (word >> 7) & 1;
    g_gpu.hres2 = (word >> 6) & 1;
    // Comes last so that the renderer is notified when the whole mode is already in place.
    gr_display_mode_changed();
}

// Replies fill only the low 20 or 22 bits; the bits above come from the last word read. Index 3
// with top 16 and left 64 gives 0x4040 in the low bits. Other indices return early and leave the
// latch as it was.
void gp1_gpu_info(uint32_t word) {
    const uint32_t last = g_gpu.gpuread_data_last;
    uint32_t reply;
    switch (word & 0xF) {
        case 2:
            reply = (last & 0xFFF00000u) | g_gpu.texture_window_value;
            break;
        case 3:
            reply = (last & 0xFFF00000u) | (static_cast<uint32_t>(g_gpu.draw_area_top) << 10) |
                    static_cast<uint32_t>(g_gpu.draw_area_left);
            break;
        case 4:
            reply = (last & 0xFFF00000u) | (static_cast<uint32_t>(g_gpu.draw_area_bottom) << 10) |
                    static_cast<uint32_t>(g_gpu.draw_area_right);
            break;
        case 5:
            // Offsets are signed and cut to 11 bits each: x = -1 and y = 2 give 0x7FF | 0x1000 =
            // 0x17FF.
            reply = (last & 0xFFC00000u) | (static_cast<uint32_t>(g_gpu.draw_offset_x) & 0x7FF) |
                    ((static_cast<uint32_t>(g_gpu.draw_offset_y) << 11) & 0x3FF800);
            break;
        case 7:
            reply = kGpuVersion;
            break;
        case 8:
            reply = 0;
            break;
        default:
            return;
    }
    g_gpu.gpuread_latch = reply;
    g_gpu.gpuread_data_last = reply;
}

// Reads are counted whether or not the hack is on. With it on, every thousandth read flips the
// field bit and raises interrupt 0, so a loop that only polls the status still sees a vertical
// blank.
void poll_hack_tick() {
    if (++g_gpu.gpustat_poll_count < kPollHackPeriod) return;
    g_gpu.gpustat_poll_count = 0;
    if (!pollhack_enabled()) return;
    ++g_pollhack_vblank_count;
    g_gpu.lcf ^= 1;
    psx_irq_raise(0, 0);
    event_ring_record_aux(10, 16, -1);
}

// Each field is masked to its width so that a stray value cannot spill into neighbouring bits. The
// field bit is left for the caller.
uint32_t base_status() {
    uint32_t s = (g_gpu.texpage_x & 0xF);
    s |= (g_gpu.texpage_y & 1) << kStatTexpageY;
    s |= (g_gpu.semi_transparency & 3) << kStatSemi;
    s |= (g_gpu.texpage_colors & 3) << kStatColors;
    s |= (g_gpu.dither_enabled & 1) << kStatDither;
    s |= (g_gpu.draw_to_display & 1) << kStatDrawToDisplay;
    s |= (g_gpu.set_mask_bit & 1) << kStatSetMask;
    s |= (g_gpu.check_mask_bit & 1) << kStatCheckMask;
    s |= (g_gpu.interlace_field & 1) << kStatInterlaceField;
    s |= (g_gpu.reverse_flag & 1) << kStatReverse;
    s |= (g_gpu.texture_disable & 1) << kStatTextureDisable;
    s |= (g_gpu.hres2 & 1) << kStatHres2;
    s |= (g_gpu.hres1 & 3) << kStatHres1;
    s |= (g_gpu.vres & 1) << kStatVres;
    s |= (g_gpu.video_mode & 1) << kStatVideoMode;
    s |= (g_gpu.display_depth & 1) << kStatDepth;
    s |= (g_gpu.vertical_interlace & 1) << kStatInterlace;
    s |= (g_gpu.display_disabled & 1) << kStatDisplayOff;
    s |= (g_gpu.irq1_flag & 1) << kStatIrq1;
    // Without a queue model any nonzero DMA direction counts as a request, and the command and DMA
    // ready bits are constantly 1.
    s |= (g_gpu.dma_direction != 0 ? 1u : 0u) << kStatDmaRequest;
    s |= 1u << kStatCmdReady;
    s |= (g_gpu.vram_read_active ? 1u : 0u) << kStatVramReady;
    s |= 1u << kStatDmaReady;
    s |= (g_gpu.dma_direction & 3) << kStatDmaDir;
    return s;
}

// During vertical blanking of a 480-line interlaced display the field bit
// reads 0.
uint32_t field_bit() {
    // Outside the 480-line interlaced mode the field bit is reported as it is, with no regard to
    // the beam position.
    if (!(g_gpu.vertical_interlace && g_gpu.vres)) return g_gpu.lcf & 1;
    const uint32_t lines = g_gpu.video_mode ? kPalLines : kNtscLines;
    const uint32_t y1 = g_gpu.v_display_y1 < lines ? g_gpu.v_display_y1 : lines;
    const uint32_t y2 = g_gpu.v_display_y2 < lines ? g_gpu.v_display_y2 : lines;
    // Lines outside the visible range: on NTSC, 16..256 leaves 263 - 240 = 23. An empty range
    // makes the whole field blank.
    const uint32_t blank = y1 < y2 ? lines - (y2 - y1) : lines;
    const int64_t cycles = interrupts_get_cycles_since_vblank();
    const int64_t frame = g_psx_vblank_cycles;
    // Compares cycles / frame with blank / lines by cross-multiplying in 64 bits, which avoids
    // both division and overflow. With 23 of 263 lines blank, a tenth of the frame corresponds to
    // 26.3 lines and returns the field, while a twentieth is 13.15 lines and returns 0.
    if (cycles * static_cast<int64_t>(lines) >= static_cast<int64_t>(blank) * frame) return g_gpu.lcf & 1;
    return 0;
}

// Anything queued clears both the command and the DMA ready bit. With an empty queue, an upload in
// progress still accepts DMA data but no new command.
uint32_t queue_model_bits(uint32_t status) {
    uint32_t bit26 = 0;
    uint32_t bit28 = 0;
    const int queued = gpu_queue_count();
    if (queued == 0) {
        bit26 = (gpu_queue_credit() >= 0 && g_gpu.gp0_state == kGp0Idle) ? 1 : 0;
        bit28 = (g_gpu.gp0_state == kGp0Idle || g_gpu.gp0_state == kGp0CpuToVram) ? 1 : 0;
    }
    const uint32_t bit27 = g_gpu.vram_read_active ? 1 : 0;
    uint32_t bit25 = 0;
    // The request bit depends on the direction: room below 16 entries for 1, a copy of the DMA
    // ready bit for 2 and of the VRAM ready bit for 3. Those two must therefore be worked out
    // first.
    switch (g_gpu.dma_direction & 3) {
        case 1:
            bit25 = queued < 16 ? 1 : 0;
            break;
        case 2:
            bit25 = bit28;
            break;
        case 3:
            bit25 = bit27;
            break;
        default:
            break;
    }
    status &= ~kStatBits25To28;
    return status | (bit25 << kStatDmaRequest) | (bit26 << kStatCmdReady) | (bit27 << kStatVramReady) |
           (bit28 << kStatDmaReady);
}

// The last pixel ends the transfer with the column left past the width, so a
// final high halfword reads the pixel right of the rectangle's last pixel.
void advance_read_position() {
    if (++g_gpu.vram_read_col < g_gpu.vram_read_w) return;
    if (g_gpu.vram_read_row + 1 >= g_gpu.vram_read_h) {
        g_gpu.vram_read_active = 0;
        return;
    }
    g_gpu.vram_read_col = 0;
    ++g_gpu.vram_read_row;
}

// Coordinates wrap at the edges of VRAM, so a row of four pixels from x = 1022 reads 1022, 1023, 0
// and 1. For a 3 x 1 rectangle at x = 10 the second word holds pixels 12 and 13, because the
// column stays at 3 once the transfer has ended.
uint16_t read_transfer_pixel() {
    const int x = (g_gpu.vram_read_x + g_gpu.vram_read_col) & 0x3FF;
    const int y = (g_gpu.vram_read_y + g_gpu.vram_read_row) & 0x1FF;
    const uint16_t pixel = gr_vram_read(x, y);
    if (g_gpu.vram_read_active) advance_read_position();
    return pixel;
}

}  // namespace

// Applies the mode at once and stores it for gpu_init, so it works before or after initialisation.
extern "C" void gpu_set_power_on_video_mode(int pal) {
    s_power_on_video_mode = pal != 0 ? 1 : 0;
    g_gpu.video_mode = static_cast<uint32_t>(s_power_on_video_mode);
    psx_video_timing_set_pal(s_power_on_video_mode);
}

extern "C" void gpu_init(void) {
    read_queue_configuration();
    gpu_queue_reset_timing();
    g_gpu.source_ll_polyline_vertices = 0;
    g_gpu.source_ll_incomplete_terminator = 0;
    source_gpu_runtime_set_dispatch_sink(gpu_source_dispatch);
    gr_source_texture_control(0, 0);
    // Clears the video mode, so the two lines below must stay after it.
    gpu_reset_state(1);
    g_gpu.video_mode = static_cast<uint32_t>(s_power_on_video_mode);
    psx_video_timing_set_pal(s_power_on_video_mode);
}

// With clear_vram at 0, as the GP1 reset command uses it, the VRAM memset is skipped and only
// registers, transfers and renderer state start afresh.
extern "C" void gpu_reset_state(int clear_vram) {
    gpu_ws_reset_bookkeeping();
    if (clear_vram) {
        std::memset(g_gpu.vram, 0, sizeof(g_gpu.vram));
        gpu_vram_dirty_mark_all();
    }
    gr_init(g_gpu.vram);
    gpu_queue_reset_timing();
    gpu_gp0_reset_collector();
    gpu_ws_clear_tags();
    gpu_gp0_reset_transfers();
    g_gpu.source_ll_polyline_vertices = 0;
    g_gpu.source_ll_incomplete_terminator = 0;
    g_gpu.texpage_x = g_gpu.texpage_y = 0;
    g_gpu.semi_transparency = g_gpu.texpage_colors = 0;
    g_gpu.dither_enabled = 0;
    // The renderer is told about dithering separately, so this call goes with the field above it.
    gr_set_dither(0);
    gpu_vblank_reset_split_trace();
    reset_drawing_registers();
    reset_display_registers();
    gpu_ws_reset_scene_state();
    gr_display_mode_changed();
    clear_depth24_stream_marks();
}

extern "C" void gpu_write_gp1(uint32_t word) {
    // The source runtime and the raster model get every word before it is decoded here, including
    // information commands that return early.
    source_gpu_runtime_gp1(word);
    interrupts_raster_gp1(word);
    // Bits 25 to 29 are all zero only for commands 0x00 and 0x01, the two resets.
    if (g_gpu.source_gpu_queue_enabled && ((word >> 25) & 0x1F) == 0) gpu_queue_reset_timing();
    // Bits 30 and 31 are ignored, so command byte 0x45 acts as 0x05.
    const uint32_t command = (word >> 24) & 0x3F;
    if (command >= 0x10 && command <= 0x1F) {
        gp1_gpu_info(word);
        return;
    }
    switch (command) {
        case 0x00:
            gpu_reset_state(0);
            if (source_gpu_runtime_active()) gr_source_texture_control(4, 0);
            break;
        case 0x01:
            gp1_command_buffer_reset();
            break;
        case 0x02:
            g_gpu.irq1_flag = 0;
            break;
        case 0x03:
            gp1_display_enable(word);
            break;
        case 0x04:
            g_gpu.dma_direction = word & 3;
            break;
        case 0x05:
            gp1_display_start(word);
            break;
        case 0x06:
            g_gpu.h_display_x1 = word & 0xFFF;
            g_gpu.h_display_x2 = (word >> 12) & 0xFFF;
            break;
        case 0x07:
            gp1_vertical_range(word);
            break;
        case 0x08:
            gp1_display_mode(word);
            break;
        default:
            halt_unknown_gp1(command, word);
    }
}

// Reading has a side effect, as it advances the poll counter. Later steps override earlier ones:
// the raster model replaces the two field bits, then either the queue model or the source runtime
// replaces bits 25 to 28.
extern "C" uint32_t gpu_read_gpustat(void) {
    poll_hack_tick();
    uint32_t status = base_status();
    status = (status & ~(1u << kStatField)) | (field_bit() << kStatField);
    uint32_t raster_bits = 0;
    if (interrupts_raster_gpu_status(&raster_bits) != 0) {
        status &= ~((1u << kStatField) | (1u << kStatInterlaceField));
        status |= raster_bits;
    }
    status |= 1u << kStatDmaReady;
    const bool runtime_active = source_gpu_runtime_active() != 0;
    // The queue model gives way while the source runtime is active, so only one of them supplies
    // the ready bits.
    if (g_gpu.source_gpu_queue_enabled && !runtime_active) status = queue_model_bits(status);
    if (runtime_active)
        status = (status & ~kStatBits25To28) | (source_gpu_runtime_status_bits() & kStatBits25To28);
    return status;
}

extern "C" uint32_t gpu_read_gpuread(void) {
    if (!g_gpu.vram_read_active) return g_gpu.gpuread_latch;
    // The two reads are separate statements because each advances the position and the low
    // halfword must come first.
    const uint32_t low = read_transfer_pixel();
    const uint32_t high = read_transfer_pixel();
    const uint32_t word = low | (high << 16);
    // The activity flag is tested after both reads, so the second argument is true for the word
    // that finished the transfer.
    gpu_diag_c0_note_word(word, g_gpu.vram_read_active == 0);
    // A later information reply takes its upper bits from this word. The latch itself keeps its
    // old value.
    g_gpu.gpuread_data_last = word;
    if (source_gpu_runtime_active()) source_gpu_runtime_read();
    return word;
}

extern "C" uint16_t* gpu_get_vram(void) {
    return g_gpu.vram;
}

// Out-of-range coordinates return 0 here, whereas a read transfer wraps them.
extern "C" uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    if (x > 1023 || y > 511) return 0;
    return gr_vram_read(static_cast<int>(x), static_cast<int>(y));
}

extern "C" void gpu_get_draw_area(int32_t out[6]) {
    out[0] = g_gpu.draw_area_left;
    out[1] = g_gpu.draw_area_top;
    out[2] = g_gpu.draw_area_right;
    out[3] = g_gpu.draw_area_bottom;
    out[4] = g_gpu.draw_offset_x;
    out[5] = g_gpu.draw_offset_y;
}

// The GPU register record shared by the GPU core's modules (ports, intake,
// execution, VBlank, display). Only files of runtime/gpu include it.
#pragma once

#include <cstdint>

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr int kVramPixels = kVramWidth * kVramHeight;
constexpr uint32_t kNoSourceAddr = 0xFFFFFFFFu;
constexpr int kGp0BufWords = 16;

// Collector states of the GP0 port.
enum Gp0State : int {
    kGp0Idle = 0,
    kGp0Packet = 1,
    kGp0CpuToVram = 2,
    kGp0MonoPolyline = 3,
    kGp0ShadedPolyline = 4,
};

struct GpuCoreState {
    alignas(64) uint16_t vram[kVramPixels];

    // Display registers (GP1).
    uint32_t display_area_x, display_area_y;
    uint32_t h_display_x1, h_display_x2;
    uint32_t v_display_y1, v_display_y2;
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, reverse_flag;
    uint32_t display_disabled, dma_direction, irq1_flag;
    uint32_t interlace_field, lcf;

    // Drawing registers (GP0 E1h-E6h).
    uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    uint32_t dither_enabled, draw_to_display, texture_disable;
    uint32_t texture_window_value;
    int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t draw_offset_x, draw_offset_y;
    uint32_t set_mask_bit, check_mask_bit;

    uint32_t gpuread_latch, gpuread_data_last;
    uint32_t gpustat_poll_count;

    // Packet collector.
    int gp0_state;
    uint32_t gp0_cmd_buf[kGp0BufWords];
    int gp0_words_needed, gp0_words_collected;
    uint32_t gp0_cmd_source_addr, gp0_next_source_addr;
    uint16_t gp0_ot_rank;

    // CPU-to-VRAM rectangle.
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;

    // VRAM-to-CPU rectangle.
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    int vram_read_active;

    // Polyline in progress.
    int polyline_has_prev, polyline_prev_x, polyline_prev_y;
    uint16_t polyline_color, polyline_prev_c;
    int polyline_semi_trans;

    // Display-start X positions recently seen in GP1 05h, oldest first.
    int32_t ws_fb_base[4];
    int ws_fb_n;

    // 24-bit display tracking.
    int32_t d24_upload_x1, d24_present_hold, d24_present_skip, d24_prev_disp_h;
    int32_t d24_streaming, d24_crop;
    uint8_t d24_rows[kVramHeight];

    // Command-queue model selection and reference-runtime linked-list state.
    int source_gpu_config, source_gpu_queue_enabled;
    int source_ll_polyline_vertices, source_ll_incomplete_terminator;
};

extern GpuCoreState g_gpu;

// 15-bit VRAM colour from a command word's 24-bit colour.
inline uint16_t gpu_colour15(uint32_t word) {
    return static_cast<uint16_t>(((word >> 3) & 0x1F) | (((word >> 11) & 0x1F) << 5) |
                                 (((word >> 19) & 0x1F) << 10));
}

inline int32_t gpu_sign_extend11(uint32_t value) {
    return static_cast<int32_t>((value & 0x7FF) ^ 0x400) - 0x400;
}

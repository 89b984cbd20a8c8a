// HD movie frames: a 24-bit movie picture about to be presented is matched,
// through tiny luma thumbnails, to a source frame of a prepared HD movie
// (fmv_hd/liste.txt names the movie folders, each with index.bin and
// frames/NNNNNN.jpg|png), and the HD frame for the time elapsed within that
// source frame is handed back once one of six decoder threads has it ready.
// Called from the thread that presents; nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the presented picture sits on the movie's time line.
struct FmvHdTimeline {
    uint64_t guest_cycle;  // 33,868,800 per second
    uint64_t frame_count;
    uint64_t epoch;
    uint64_t stream_generation;
    int32_t stream_lba;
    int32_t delivered_lba;
    uint32_t decode_serial;  // pictures the video decoder finished
    uint32_t reserved;
};

// RGBA rows of width x 4 bytes, valid until the next lookup; equal serials
// mean the same pixels.
struct FmvHdFrame {
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    uint64_t serial;
};

extern "C" {

// pixels: rows of `stride` words, blue in bits 0-7, green 8-15, red 16-23.
// 1 with `out` filled, else 0 (the presenter then shows the picture itself).
int gpu_fmv_hd_lookup(const uint32_t* pixels, int32_t stride, int32_t height, int32_t width,
                      const FmvHdTimeline* timeline, FmvHdFrame* out);
void gpu_fmv_hd_reset_tracking(void);
void gpu_fmv_hd_shutdown(void);
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses);
int gpu_fmv_hd_debug_json(char* buf, size_t size);
}

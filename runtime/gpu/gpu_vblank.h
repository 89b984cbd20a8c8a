// VBlank tick, deferred presentation and the per-frame statistics it closes
// (draw-offset range, vertical split-screen trace).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GpuVblankCallback)(void);

void gpu_set_vblank_callback(GpuVblankCallback routine);
void gpu_vblank_tick(void);
int gpu_vblank_flush_present(void);
int gpu_vblank_present_pending(void);
int gpu_vblank_arm_deferred_present(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
void split_trace_note_draw_area(void);
void gpu_vblank_reset_split_trace(void);

// Y draw offsets set by GP0 E5h this frame and in the last frame that set any.
extern int32_t g_doff_min_this;
extern int32_t g_doff_max_this;
extern int32_t g_doff_cnt_this;
extern int32_t g_doff_min_last;
extern int32_t g_doff_max_last;
extern int32_t g_doff_cnt_last;

typedef struct SplitTrace {
    uint8_t left_seen;
    uint8_t right_seen;
    uint16_t display_w;
    uint16_t display_h;
} SplitTrace;

extern SplitTrace split_trace_this;
extern SplitTrace split_trace_last;
extern uint16_t split_recent_display_w;
extern uint16_t split_recent_display_h;
extern uint8_t split_recent_left_age;
extern uint8_t split_recent_right_age;

#ifdef __cplusplus
}
#endif

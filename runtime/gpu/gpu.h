// GPU core: state, reset, GP1 control port, GPUSTAT and GPUREAD.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_init(void);
void gpu_set_power_on_video_mode(int pal);
void gpu_reset_state(int clear_vram);

void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);

uint16_t* gpu_get_vram(void);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);
// left, top, right, bottom, offset x, offset y
void gpu_get_draw_area(int32_t out[6]);

// VBlanks faked by the GPUSTAT poll hack.
extern uint64_t g_pollhack_vblank_count;

#ifdef __cplusplus
}
#endif

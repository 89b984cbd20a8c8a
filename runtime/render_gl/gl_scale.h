// Internal-scale choice for the OpenGL renderer: pure functions of the
// request, the GPU's size limit and the memory budget, plus the parsing of
// the environment values behind them.
#pragma once

#include <cstdint>

struct GlScaleChoice {
    int32_t scale;         // full-VRAM surface scale
    int32_t clamp_reason;  // 1 texture limit, 2 memory budget, 4 ceiling
};

struct GlWindowChoice {
    int32_t enter;         // 1: VRAM stays at 1x, the displayed area at window_scale
    int32_t window_scale;  // h (1 = no window)
};

GlScaleChoice gl_choose_scale(int32_t requested, int32_t max_dim, uint64_t budget);
// hires_window: -1 off ("0..."), 0 default (on), 1 forced ("1...").
GlWindowChoice gl_choose_window(int32_t requested, int32_t full_scale, int32_t max_dim, uint64_t budget,
                                int32_t hires_window);
// "texture limit ", "memory budget ", "ceiling " for the bits set, in order.
void gl_clamp_reason_words(int32_t reason, char* out, int out_size);

// PSX_GL_VRAM_BUDGET_MB: null/empty/not all digits gives 2 GiB; 0 = none.
uint64_t gl_parse_budget_mb(const char* text);
// PSX_GL_MAX_DIM applied to the GPU's own limit (it can only lower one).
int32_t gl_apply_max_dim_env(int32_t gpu_max, const char* text);
// PSX_GL_HIRES_WINDOW: -1 off, 1 forced, 0 default.
int32_t gl_parse_hires_window(const char* text);

// A scripted GPU for the debug server's GPU commands: VRAM pixels that
// encode their own position, opcode counters as set, an empty GP0 packet
// ring, the shaded-quad capture as the GPU keeps it (at most 32), fixed
// display, drawing and widescreen figures, and a VRAM the display ring
// copies (the OpenGL surface never answers).
#pragma once

#include <cstdint>

void fake_gpu_set_opcode_count(uint32_t op, uint32_t count);
// Appends a GPU timeline event (the ring holds the last 32,768).
void fake_gpu_timeline_note(uint32_t frame, uint8_t kind, int32_t a, int32_t b);
// The OpenGL surface: 0 inactive; else the diff reports `mismatches`
// differing pixels, sampled as the renderer does.
void fake_gpu_set_gl(int active, int mismatches);
// Draws n shaded quads; quad i has x = i..i+3, y = 10i.., colours 0x00i0i0.
void fake_gpu_draw_shaded_quads(int n);
// 1 while the capture mark holds the timeline frozen.
int fake_gpu_timeline_frozen(void);
// Whole-VRAM surface reads the display ring asked the OpenGL renderer for.
int fake_gpu_fbo_reads(void);
// Every VRAM pixel set to `value`.
void fake_gpu_fill_vram(uint16_t value);

// A scripted display for the debug server's picture commands: the displayed
// area as set, VRAM pixels that encode their own row and column, and the
// staged present-capture handshake.
#pragma once

#include <cstdint>

#include "runtime/include/gpu_backend.h"

// The display as set; reset: 320 x 240 at (16, 8), 15-bit.
void fake_picture_set_display(const GpuDisplayInfo& info);
void fake_picture_reset_display(void);
// The colour the fake VRAM holds at (column, row), wrapped at 1024 x 512.
void fake_picture_vram_rgb(int col, int row, uint8_t* r, uint8_t* g, uint8_t* b);
// The image the OSD layer and each panel ("osd", "save_states", "rewind")
// hand back; 0 x 0 when closed. Pixels are 0xAARRGGBB with A = 0x80.
void fake_picture_set_image(const char* which, int32_t width, int32_t height);
// The renderer: back end (0 software, 1 OpenGL), scale, wide surfaces and
// the native-wide extra width, and which surfaces answer (1 each: the
// OpenGL read-back, the scaled display, the native display, the wide
// display). A surface pixel at (col, row) is 0xFF000000 | row << 12 | col.
void fake_picture_set_renderer(int backend, int scale, int wide, int extra);
void fake_picture_set_surfaces(int gl_read, int hires, int native, int wide);
// 0: present_shot_request refuses (headless or the Vulkan backend).
void fake_picture_set_presenting(int on);
// Completes the staged capture as the presentation would (ok: written).
void fake_picture_present_done(int ok);
// The path last handed to present_shot_request ("" when none).
const char* fake_picture_staged_path(void);

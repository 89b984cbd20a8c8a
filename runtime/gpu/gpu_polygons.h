// GP0 polygons 20h-3Fh: flat, Gouraud, textured and shaded textured
// triangles and quadrilaterals (the textured quadrilateral 2Ch-2Fh is drawn by
// the sprite path). Quadrilaterals are two triangles.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Executes the polygon packet in gp0_cmd_buf.
void gp0_exec_polygon(uint32_t op);
void gp0_exec_mono_quad(void);

// Shared with the sprite path.
void setup_textured_draw(uint32_t colour24, int blend, int raw);
void prepare_texture_triangle(int i0, int i1, int i2);
// Stores a texture-page attribute into the drawing registers (GPUSTAT 0-8).
void gpu_store_texpage(uint32_t attribute);
// The packet key of the packet being executed, 0 when it has no source.
uint32_t gpu_packet_key(void);

// Texture-correction outcomes: calls, applied, disabled, no packet key, no depth.
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled, uint64_t* no_key,
                                  uint64_t* no_depth);

#ifdef __cplusplus
}
#endif

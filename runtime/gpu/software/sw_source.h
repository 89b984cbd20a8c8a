// Reference-model draw path of the software rasteriser, used while the
// cycle-faithful GPU timing model runs: its own triangle, line, rectangle,
// fill and copy rules, and a texture cache (256 lines of four VRAM words and
// a cached palette) whose contents and load counts are machine state.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Texture of one reference draw. Texel coordinates are u in bits 0-7 and
// v in bits 8-15; texture_window is the GP0 E2h parameter, texpage the E1h
// bits, clut the CLUT attribute.
typedef struct SourceTextureParams {
    uint32_t uv0, uv1, uv2;
    uint32_t texture_window;
    uint16_t texpage;
    uint16_t clut;
    uint32_t raw;
    // 0 for the second triangle of a quadrilateral, which reuses the palette.
    uint32_t load_palette;
} SourceTextureParams;

// One reference draw's state. Attributes are 20.12 fixed point in the order
// red, green, blue, u, v.
typedef struct SourceRasterState {
    uint32_t texture_loads;
    int32_t depth;  // 0 4-bit, 1 8-bit, 2 15-bit
    const SourceTextureParams* texture;
    int32_t dither;
    int32_t start[5];
    int32_t dx[5];
    int32_t dy[5];
    int32_t base_x, base_y;
} SourceRasterState;

// A block draw (line, rectangle, fill, copy) as the GPU core hands it over.
typedef struct SourceBlockRequest {
    const uint32_t* words;  // word 0 = command byte << 24 | 24-bit colour
    uint32_t draw_mode;     // E1h layout: page bits 0-8, dither 9, x-flip 12, y-flip 13
    uint32_t texture_window;
    int32_t x, y;  // first vertex plus the draw offset
    int32_t skip_on;
    int32_t left, top, right, bottom;  // inclusive
    int32_t skip_parity;
} SourceBlockRequest;

enum SourceTextureControl {
    kSourceTexReset = 0,
    kSourceTexFlush = 1,
    kSourceTexVramWritten = 2,
    kSourceTexDrawMode = 3,
    kSourceTexGpuReset = 4,
    kSourceTexPolygonPage = 5,
};

#define SW_SOURCE_TEXTURE_SNAPSHOT_BYTES 4624u

void source_texture_palette(SourceRasterState* state);
// The texel at (u, v) through the cache.
uint16_t source_texture_fetch(SourceRasterState* state, uint32_t u, uint32_t v);
void sw_source_texture_control(int kind, uint32_t word);
uint32_t sw_source_texture_snapshot_bytes(void);
int sw_source_texture_snapshot_write(uint8_t* buffer);
int sw_source_texture_snapshot_read(const uint8_t* data, uint32_t size, int apply);

// Both return 0 when refused (an upscaled buffer, a current wide surface or
// pending precise or perspective vertices), else 1; out_loads receives the
// texture and palette loads of the draw.
int sw_draw_source_triangle(const int32_t xs[3], const int32_t ys[3], const uint32_t colours[3], int gouraud,
                            int dither, int skip_on, int skip_parity, const SourceTextureParams* texture,
                            uint32_t* out_loads);
int sw_draw_source_block(const SourceBlockRequest* request, uint32_t* out_loads);
void source_triangle_span(SourceRasterState* state, int32_t row, int32_t x, int32_t count, int32_t attribute_x);
int source_put_pixel(SourceRasterState* state, int32_t x, int32_t row, int32_t dither_row, int32_t red,
                     int32_t green, int32_t blue, uint32_t u, uint32_t v);

#ifdef __cplusplus
}
#endif

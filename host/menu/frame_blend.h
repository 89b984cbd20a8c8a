// Mixes each 32-bit frame 50/50 with the previous one, for games that
// flicker sprites on alternate frames. All four bytes are averaged alike.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct DorvikFrameBlend {
    uint32_t* prev;  // the remembered frame, width x height packed
    size_t capacity;
    int32_t width;
    int32_t height;
    int32_t primed;
};

DorvikFrameBlend* dorvik_frame_blend_create(void);
void dorvik_frame_blend_destroy(DorvikFrameBlend* blend);
void dorvik_frame_blend_reset(DorvikFrameBlend* blend);
// Blends with the previous input frame, then remembers this one. 1 when
// blended, 0 when the frame was only remembered or refused.
int dorvik_frame_blend_apply(DorvikFrameBlend* blend, uint32_t* pixels, int width, int height, size_t stride);
// Blends with the remembered frame without replacing it.
int dorvik_frame_blend_apply_holding(DorvikFrameBlend* blend, uint32_t* pixels, int width, int height,
                                     size_t stride);

}  // extern "C"

// Drawing costs of the GPU timing model, in budget units (2 per guest
// cycle): what a GP0 command takes from the drawing-time budget before the
// next one may start. Pure integer arithmetic over the command words and the
// command processor's drawing state; nothing here touches pixels.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SourceGpuCommandState;

// Sign-extends the 11-bit coordinates of a vertex word.
int32_t source_gpu_vertex_x(uint32_t word);
int32_t source_gpu_vertex_y(uint32_t word);

// Line of base `base` (18 for a line command, 16 for a further polyline
// segment) between two vertex words.
int32_t source_gpu_line_cost(int32_t base, uint32_t v0, uint32_t v1);
// Fill (02h): `words` are the command's three words.
int32_t source_gpu_fill_cost(const struct SourceGpuCommandState* k, const uint32_t* words);
// Rectangle (60h-7Fh): `words` are the command's words.
int32_t source_gpu_rect_cost(const struct SourceGpuCommandState* k, const uint32_t* words);
// Copy (80h): `words` are the command's four words.
int32_t source_gpu_copy_cost(const uint32_t* words);
// One triangle of the polygon in `k->command_words` (first: 1 for the first
// triangle of a command, 0 for a quadrilateral's second); -1 when the
// triangle cannot be costed.
int32_t source_gpu_triangle_cost(const struct SourceGpuCommandState* k, int first);

#ifdef __cplusplus
}
#endif

// Minimal default drawing of polygons (GP0 20h-3Fh) and rectangles (60h-7Fh):
// decode, size and draw-area tests, blend set-up and one back-end call per
// triangle or rectangle, without widescreen reshaping or precision hints.
// The full polygon and rectangle paths replace it.
#pragma once

#include <stdint.h>

void gpu_prim_default_polygon(uint32_t op);
void gpu_prim_default_rectangle(uint32_t op);

// GP0 flat rectangles: 60h-63h (variable size), 68h-6Bh (1 x 1), 70h-73h
// (8 x 8) and 78h-7Bh (16 x 16). Each is at most one flat-rectangle draw.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gp0_exec_flat_rect(uint32_t op);

#ifdef __cplusplus
}
#endif

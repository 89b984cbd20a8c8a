// GP0 textured sprites: fixed-size textured rectangles 6Ch-6Fh, 74h-77h and
// 7Ch-7Fh, the variable textured rectangle 64h-67h and the textured
// quadrilateral 2Ch-2Fh, drawn as one rectangle when it is really a sprite.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fixed-size textured rectangle (op 6Ch-7Fh with bit 2 set, size bits != 0).
void gp0_exec_textured_sprite(uint32_t op);
void gp0_exec_textured_rect(void);
void gp0_exec_textured_quad(void);

#ifdef __cplusplus
}
#endif

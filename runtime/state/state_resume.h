// What save states and rewind share: the safe guest PC a snapshot taken or
// loaded at an interrupt check point resumes at, and the 128 x 96 picture
// thumbnail.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kStateThumbWidth = 128, kStateThumbHeight = 96, kStateThumbPixels = 128 * 96 };

// Non-zero, word-aligned, dispatchable and not an exception vector
// (0x80000000, 0x80000080, 0xBFC00180).
int state_resume_pc_ok(uint32_t pc);
// The first acceptable of: the captured interrupt resume context's PC, the
// hint, the record's PC, the compiled-code resume PC, the last interrupt
// check's PC, the rollback's sticky block PC, the record's r31; 0 if none.
uint32_t state_resolve_resume_pc(const CPUState* cpu, uint32_t hint);
// Renders the displayed picture into 128 x 96 0xFFRRGGBB pixels; every pixel
// is `disabled_colour` while the display is off.
void state_render_thumbnail(uint32_t* pixels, uint32_t disabled_colour);

#ifdef __cplusplus
}
#endif

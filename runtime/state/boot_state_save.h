// The console state's writer: what the last raw save copied of the VRAM
// mirror (the rows, and whether only dirty rows went), and the mirror's
// reset, which makes the next raw save copy it whole.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

#ifdef __cplusplus
}
#endif

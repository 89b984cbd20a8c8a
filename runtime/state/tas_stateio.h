// TAS state capture at the GPU timing model's frame returns: at the frame
// returns PSX_TAS_SAVE_STATE_AT lists, the console state is written with a
// JSON manifest of everything it depends on (the RAM, BIOS and entry it is
// bound to, the state file's digest, the configuration, executable and input
// route digests, the memory cards, written beside it). A capture asked for
// where the state cannot resume at an instruction waits for the next frame
// return that can. Refusals print a "[tas-stateio]" line and the run goes on.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void tas_stateio_save(CPUState* cpu, uint32_t frame, uint64_t cycle);
// Tests: no capture pending.
void tas_stateio_reset(void);

#ifdef __cplusplus
}
#endif

// Recognisers of widescreen sites in interpreted code: the backdrop scroll
// detector with its constant and camera trackers, the automatic cull-site
// test, and the guest word reader of the vertex-pair cull test. They read
// guest RAM and never change it; results are cached per PC and revalidated
// against the code generation and the instruction word.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_ws_bd_from_interp;
extern int g_ws_backdrop_lo;
extern int g_ws_backdrop_hi;

int ws_cull_site(uint32_t pc);
uint32_t sxy_fold_word(uint32_t address);
// window: guest words starting at window_base; returns kind 0, 1 or 2.
int psx_ws_backdrop_kind_at(uint32_t count, uint32_t window_base, uint32_t pc, int32_t* value);
int psx_ws_bd_constant(int index, int low, uint32_t reg, int depth, uint32_t* value);
int psx_ws_bd_camera(int index, int low, uint32_t reg, int depth);
// The executor's backdrop step: 1 when pc is a recognised site and the
// destination was written.
int ws_backdrop_step(CPUState* cpu, uint32_t pc, uint32_t insn);
void ws_detectors_reset(void);

#ifdef __cplusplus
}
#endif

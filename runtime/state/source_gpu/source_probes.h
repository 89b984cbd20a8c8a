// Probes of comparison runs with the GPU timing model on: tab-separated
// tables written at frame returns into PSX_INPUT_ROUTE_CAPTURE_DIR, so a run
// can be compared row by row with a reference run. The frame-return probe
// (PSX_SOURCE_CPU_RETURN_PROBE=1) writes the CPU's registers and pipeline,
// the DMA channels and the model's clocks at each frame return; the RAM page
// probe (PSX_SOURCE_RAM_PAGE_PROBE=1) a digest of every 4 KiB RAM page, and
// the whole RAM at the frame returns PSX_SOURCE_RAM_SNAPSHOT_FRAMES lists.
// At every CPU boundary the boundary probe writes one row per instruction
// inside the guest-cycle window PSX_SOURCE_CPU_BOUNDARY_WINDOW ("low,high"),
// and with PSX_SOURCE_DEVICE_HISTORY_PROBE=1 the device history probe drains
// the DMA and CD-ROM trace rings and samples the SPU, at each frame return
// and every 4,096 cycles of boundaries. Tables are text with CR LF line
// ends; every file is created afresh (an existing one is a fault). A probe
// that cannot work as configured aborts.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void source_cpu_return_probe(CPUState* cpu, uint32_t pc, uint64_t cycle, uint32_t frame);
void source_ram_page_probe(uint32_t frame, uint64_t cycle);
void source_cpu_boundary_probe(CPUState* cpu, uint32_t pc, uint64_t cycle);
// 1 once the boundary probe has nothing left to do for the rest of the run.
int source_cpu_boundary_probe_idle(void);
void source_device_history_probe(uint32_t frame);
// PSX_E_SURVEY=1: counts at every frame return what the model and the
// devices hold then, and reports the counts in five lines at exit.
void e_survey_frame_return(void);
// Tests: the switches are read again and the tables reopened.
void source_probes_reset(void);

#ifdef __cplusplus
}
#endif

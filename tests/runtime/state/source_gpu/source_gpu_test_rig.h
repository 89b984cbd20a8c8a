// A GPU timing model started cold for one test: the guest clock is set by
// hand and every dispatch lands in a recording sink with a chosen cost.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/state/source_gpu/source_gpu_model_internal.h"

struct SourceGpuDispatch {
    uint32_t kind;
    std::vector<uint32_t> words;
};

// Starts the model at guest cycle 0 (the previous test's model is dropped).
void source_gpu_rig_start();
// Back to a stopped model, guest cycle 0.
void source_gpu_rig_stop();
void source_gpu_rig_set_cycle(uint64_t cycle);
// Sets the clock and catches the devices (the model among them) up to it.
void source_gpu_rig_advance_to(uint64_t cycle);
std::vector<SourceGpuDispatch>& source_gpu_rig_dispatches();
// What the sink answers for each dispatch.
void source_gpu_rig_set_sink_cost(int32_t cost);
void source_gpu_rig_gp0(std::initializer_list<uint32_t> words);
SourceGpuCommandState source_gpu_rig_command();
SourceGpuClock source_gpu_rig_clock();
// The drawing area 0,0..1023,511 and offset 0,0.
void source_gpu_rig_full_clip();

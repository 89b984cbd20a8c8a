/*
 * Feeds words and clock values to the process-wide GPU timing model and logs its dispatches in a
 * vector. Start goes through stop, then clears the log and the cost, initialises the model and
 * only then installs the recording sink. Stop leaves the log alone, so a test can still read it
 * until the next start.
 */
#include "source_gpu_test_rig.h"

#include "runtime/machine/clock.h"
#include "runtime/machine/icache.h"
#include "runtime/state/source_gpu/source_gpu_records.h"

namespace {
std::vector<SourceGpuDispatch> s_dispatches;
int32_t s_cost = 0;

uint32_t record_dispatch(const uint32_t* record) {
    // A record is a kind, a word count and that many words: {2, 3, a, b, c} is logged as kind 2
    // with a, b and c, copied out of the record.
    s_dispatches.push_back({record[0], std::vector<uint32_t>(record + 2, record + 2 + record[1])});
    return (uint32_t)s_cost;
}
}  // namespace

void source_gpu_rig_stop() {
    g_source_gpu_runtime_enabled = 0;
    g_psx_cpu_step_boundary_callback = nullptr;
    source_gpu_runtime_set_dispatch_sink(nullptr);
    source_gpu_records_reset();
    psx_cycles_reset_for_boot();
}

void source_gpu_rig_start() {
    source_gpu_rig_stop();
    s_dispatches.clear();
    s_cost = 0;
    source_gpu_runtime_init();
    source_gpu_runtime_set_dispatch_sink(record_dispatch);
}

void source_gpu_rig_set_cycle(uint64_t cycle) {
    psx_cycle_count = cycle;
}

// Through the device catch-up, as the guest clock serves the model.
void source_gpu_rig_advance_to(uint64_t cycle) {
    psx_cycle_count = cycle;
    psx_devices_service_to_now();
}

std::vector<SourceGpuDispatch>& source_gpu_rig_dispatches() {
    return s_dispatches;
}

void source_gpu_rig_set_sink_cost(int32_t cost) {
    s_cost = cost;
}

void source_gpu_rig_gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) source_gpu_runtime_gp0(w);
}

SourceGpuCommandState source_gpu_rig_command() {
    SourceGpuCommandState k{};
    source_gpu_runtime_copy(nullptr, &k);
    return k;
}

SourceGpuClock source_gpu_rig_clock() {
    SourceGpuClock c{};
    source_gpu_runtime_copy(&c, nullptr);
    return c;
}

void source_gpu_rig_full_clip() {
    source_gpu_rig_gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u});
    // Dropped after the setup words, so a test counts only its own dispatches.
    s_dispatches.clear();
}

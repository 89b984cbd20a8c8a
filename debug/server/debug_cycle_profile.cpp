#include "debug/server/debug_cycle_profile.h"

#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "platform/plat_env.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"

#include <cstdlib>
#include <new>

extern "C" uint64_t s_frame_count;

namespace {

GcpSample* s_gcp = nullptr;  // kGcpCapacity samples once installed
uint64_t s_gcp_total = 0;
uint32_t s_period = 0;

}  // namespace

extern "C" {

uint32_t guest_cycle_profile_install(void) {
    uint32_t period = kGcpDefaultPeriod;
    const char* v = plat_env_cached("PSX_GCP_PERIOD");
    if (v && *v) period = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    if (!s_gcp && period) s_gcp = new (std::nothrow) GcpSample[kGcpCapacity]();
    if (!s_gcp) period = 0;
    s_period = period;
    psx_cycle_sample_hook = period ? gcp_record : nullptr;
    psx_cycle_sample_period = period;
    return period;
}

void gcp_record(uint64_t cycle, uint32_t weight, uint64_t) {
    if (!s_gcp) return;
    const CPUState* cpu = debug_server_cpu();
    GcpSample& s = s_gcp[s_gcp_total % kGcpCapacity];
    s.cycle = cycle;
    s.frame = static_cast<uint32_t>(s_frame_count);
    s.block = g_psx_last_block;
    s.fn = g_psx_last_fn_entry;
    s.ra = cpu ? cpu->gpr[31] : 0;
    s.native = overlay_loader_native_inprogress();
    s.disp = g_debug_current_func_addr;
    s.weight = weight;
    s.phase = static_cast<uint8_t>(psx_exec_phase());
    s.flags = psx_get_in_exception() ? 1 : 0;
    ++s_gcp_total;
}

uint32_t guest_cycle_profile_period(void) {
    return s_period;
}

uint64_t guest_cycle_profile_total(void) {
    return s_gcp_total;
}

uint32_t guest_cycle_profile_capacity(void) {
    return kGcpCapacity;
}

uint64_t guest_cycle_profile_oldest(void) {
    return s_gcp_total > kGcpCapacity ? s_gcp_total - kGcpCapacity : 0;
}

int guest_cycle_profile_get(uint64_t seq, GcpSample* out) {
    if (!s_gcp || seq >= s_gcp_total || seq < guest_cycle_profile_oldest()) return 0;
    if (out) *out = s_gcp[seq % kGcpCapacity];
    return 1;
}

}  // extern "C"

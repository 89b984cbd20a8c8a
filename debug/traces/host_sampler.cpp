#include "debug/traces/host_sampler.h"

namespace {

uint64_t s_seq = 0;
// Zero static storage: never written, so never committed.
HostSample s_ring[kHostSamplerEntries];

}  // namespace

extern "C" {

void host_sampler_start(void) {}

int host_sampler_supported(void) {
    return 0;
}

uint64_t host_sampler_seq(void) {
    return s_seq;
}

const void* host_sampler_image_base(void) {
    return nullptr;
}

int host_sampler_get(uint64_t seq, HostSample* out) {
    if (seq >= s_seq || s_seq - seq > kHostSamplerEntries) return 0;
    if (out) *out = s_ring[seq % kHostSamplerEntries];
    return 1;
}

}  // extern "C"

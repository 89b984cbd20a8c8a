// The host PC sampler: a ring of 1,048,576 samples that nothing fills in
// this system (the sampler is not supported); its readers answer empty.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr uint32_t kHostSamplerEntries = 1048576;

struct HostSample {
    uint64_t pc;  // offset from the sampler's image base
    uint32_t frame;
    uint32_t pass;
};

void host_sampler_start(void);
int host_sampler_supported(void);
uint64_t host_sampler_seq(void);
const void* host_sampler_image_base(void);
// 1 and sample seq when it is among the last 1,048,576 written.
int host_sampler_get(uint64_t seq, HostSample* out);

}  // extern "C"

// Stand-ins for what overlay capture calls in the shard loader and the code
// provider, steerable by the capture tests (the CD-ROM drive's load flag is
// machine_fakes' cdrom_loading).
#pragma once

#include <stdint.h>

struct L3Fakes {
    uint32_t check_cache_calls = 0;
    int32_t registered_count = 0;
    int provider_busy = 0;
    int provider_accepts = 1;
    uint32_t provider_requests = 0;
    uint64_t moved_aside = 0;
};

L3Fakes& l3_fakes();
void l3_fakes_reset();

// Stand-ins for what overlay capture calls in the shard loader, the code
// provider and the CD-ROM drive, steerable by the capture tests.
#pragma once

#include <stdint.h>

struct L3Fakes {
    uint32_t check_cache_calls = 0;
    int32_t registered_count = 0;
    int cdrom_loading = 0;
    int provider_busy = 0;
    int provider_accepts = 1;
    uint32_t provider_requests = 0;
};

L3Fakes& l3_fakes();
void l3_fakes_reset();

#include "fakes/host/fake_openxr_stats.h"

PsxOpenxrStats& fake_openxr_stats() {
    static PsxOpenxrStats stats{};
    return stats;
}

extern "C" void psx_openxr_stats(PsxOpenxrStats* out) {
    if (out) *out = fake_openxr_stats();
}

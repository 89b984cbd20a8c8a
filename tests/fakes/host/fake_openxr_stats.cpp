#include "fakes/host/fake_openxr_stats.h"

PsxOpenxrStats& fake_openxr_stats() {
    static PsxOpenxrStats stats{};
    return stats;
}

// Linked in place of the bridge's own (--wrap).
extern "C" void __wrap_psx_openxr_stats(PsxOpenxrStats* out) {
    if (out) *out = fake_openxr_stats();
}

// Capture, validate and read of the mod snapshot with 64 providers of 1 KiB
// each: the work every rollback snapshot adds (goal: at most 50 us, 0.3 %
// of a 16.7 ms frame), with no allocation but the blob.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mods/runtime/mod_session.h"
#include "mods/runtime/mod_snapshot.h"

namespace {

uint8_t g_state[1024];

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    static std::vector<QuelvaronV4::ModPackage> packages(64);
    QuelvaronV4::RuntimeMods& s = QuelvaronV4::state();
    s.initialized = true;
    s.plan.ok = true;
    for (int i = 0; i < 64; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "mod-%02d.state", i);
        packages[size_t(i)].id = name;
        s.plan.packages.push_back(&packages[size_t(i)]);
        PSXModSnapshotProvider p{};
        p.version = 1;
        p.size = [] { return uint32_t(sizeof g_state); };
        p.write = [](uint8_t* to, uint32_t size) {
            std::memcpy(to, g_state, size);
            return 1;
        };
        p.validate = [](const uint8_t*, uint32_t size) { return size == sizeof g_state ? 1 : 0; };
        p.read = [](const uint8_t* from, uint32_t size) { std::memcpy(g_state, from, size); };
        psx_mod_register_snapshot_provider(name, &p);
    }
}

void BM_SnapshotCaptureValidateRead(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        uint8_t* blob = nullptr;
        uint32_t size = 0;
        if (!psx_mod_snapshot_capture(&blob, &size) || !psx_mod_snapshot_validate(blob, size) ||
            !psx_mod_snapshot_read(blob, size))
            state.SkipWithError("snapshot refused");
        std::free(blob);
    }
    // Seconds per iteration / 16.7 ms, in per cent.
    state.counters["frame_pct"] = benchmark::Counter(
        0.0167 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SnapshotCaptureValidateRead)->Unit(benchmark::kMicrosecond);

}  // namespace

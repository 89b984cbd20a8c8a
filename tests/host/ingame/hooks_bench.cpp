// One overlay or HUD draw hook call (nothing installed, and a callback that
// does nothing) against one uncontended mutex lock and unlock.
#include <mutex>

#include <benchmark/benchmark.h>

#include "host/ingame/host_hooks.h"

namespace {

void nothing(int, int, void*) {}

void BM_OverlayDrawEmpty(benchmark::State& state) {
    // The hooks are process-wide, so the benchmark sets the state it measures instead of relying
    // on what ran before.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    for (auto _ : state) psx_host_overlay_draw(1280, 720);
}
BENCHMARK(BM_OverlayDrawEmpty);

void BM_OverlayDrawInstalled(benchmark::State& state) {
    psx_host_overlay_set_draw_cb(nothing, nullptr);
    for (auto _ : state) psx_host_overlay_draw(1280, 720);
    // Clears the hook outside the timed loop, so later benchmarks do not find this callback
    // installed.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
}
BENCHMARK(BM_OverlayDrawInstalled);

void BM_HudDrawEmpty(benchmark::State& state) {
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    for (auto _ : state) psx_host_hud_draw(1280, 720);
}
BENCHMARK(BM_HudDrawEmpty);

void BM_HudDrawInstalled(benchmark::State& state) {
    psx_host_set_hud_draw_cb(nothing, nullptr);
    for (auto _ : state) psx_host_hud_draw(1280, 720);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
}
BENCHMARK(BM_HudDrawInstalled);

void BM_MutexLockUnlock(benchmark::State& state) {
    // Local to this function, so no other thread can contend for it and the lock does not wait.
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        // A compiler barrier that stands in for the work of a critical section between the two
        // calls.
        benchmark::ClobberMemory();
        m.unlock();
    }
}
BENCHMARK(BM_MutexLockUnlock);

}  // namespace

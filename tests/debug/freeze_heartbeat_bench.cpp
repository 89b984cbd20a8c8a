// The freeze watchdog's cost against a 16.7 ms frame: one tick (a sample and
// the heartbeat file) on the watchdog thread, and the time the sampled
// thread stays parked while its stack is walked.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "debug/freeze_heartbeat.h"
#include "platform/plat_crash.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 59.94;

std::atomic<bool> s_ready{false};
std::atomic<bool> s_stop{false};
plat_sample_target s_target{};

void spin_thread(void) {
    plat_thread_sample_enable(&s_target);
    freeze_heartbeat_attach("bench");
    s_ready = true;
    while (!s_stop.load(std::memory_order_relaxed)) asm volatile("" ::: "memory");
}

void start_spinner(std::thread* t) {
    if (t->joinable()) return;
    *t = std::thread(spin_thread);
    while (!s_ready) std::this_thread::yield();
}

std::thread s_spinner;

void BM_WatchdogTick(benchmark::State& state) {
    start_spinner(&s_spinner);
    for (auto _ : state) freeze_heartbeat_tick();
    state.counters["frame_share"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_WatchdogTick)->UseRealTime();

void BM_MainParkedPerSample(benchmark::State& state) {
    start_spinner(&s_spinner);
    uint64_t pcs[128];
    for (auto _ : state) benchmark::DoNotOptimize(plat_thread_sample_stack(&s_target, pcs, 128, 200, nullptr));
    state.counters["frame_share"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_MainParkedPerSample)->UseRealTime();

struct StopSpinner {
    ~StopSpinner() {
        s_stop = true;
        if (s_spinner.joinable()) s_spinner.join();
    }
} s_stop_spinner;

}  // namespace

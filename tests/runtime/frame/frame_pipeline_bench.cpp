// Producer cost of the render-command ring (reserve and commit of a 32-byte
// command with the consumer awake, and the producer's lock acquisitions per
// command) and one window of the frame-interpolation schedule.
#include <benchmark/benchmark.h>

#include <cstring>

#include "counting_new.h"
#include "runtime/frame/frame_interp_schedule.h"
#include "runtime/frame/render_ring.h"

namespace {

void nop_execute(void*, const void*, const void*) {}
int nop_context(void*, int32_t) {
    return 1;
}

void BM_RingProducer(benchmark::State& state) {
    const RtConfig c{16ull << 20, 8, nop_execute, nop_context, nullptr, nullptr};
    if (!rt_start(&c)) {
        state.SkipWithError("ring did not start");
        return;
    }
    uint64_t n = 0;
    for (auto _ : state) {
        void* p = rt_cmd_begin(1, 0, 32);
        std::memset(p, 0, 32);
        rt_cmd_commit();
        if (++n % 4096 == 0) rt_frame_end();
    }
    rt_drain();
    RtStats st{};
    rt_get_stats(&st);
    state.counters["locks_per_command"] =
        static_cast<double>(rt_lock_acquisitions()) / static_cast<double>(st.commands ? st.commands : 1);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    rt_stop();
}
BENCHMARK(BM_RingProducer)->UseRealTime();

// One guest frame of the blend schedule at 59.94 -> 144 Hz: a begin and its
// presents, on a clock that follows the presents; allocations counted.
void BM_ScheduleWindow(benchmark::State& state) {
    FrameInterpolationSchedule s{};
    uint64_t now = 1'000'000, tick = 0, presents = 0;
    float alpha = 0.0f;
    g_allocations = 0;
    g_count_allocations = true;
    for (auto _ : state) {
        frame_interpolation_schedule_begin_phase(&s, now, 1'000'000, 59.94, 144.0, 0.0, 1.0);
        while (frame_interpolation_schedule_next(&s, now, &tick, &alpha)) {
            now = tick;
            ++presents;
        }
        now = frame_interpolation_schedule_end(&s);
        benchmark::DoNotOptimize(alpha);
    }
    g_count_allocations = false;
    state.counters["allocations"] = static_cast<double>(g_allocations.load());
    state.counters["presents/window"] = static_cast<double>(presents) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScheduleWindow);

}  // namespace

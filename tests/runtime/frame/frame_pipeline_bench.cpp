// Producer cost of the render-command ring: reserve and commit of a 32-byte
// command with the consumer awake, and the producer's lock acquisitions per
// command.
#include <benchmark/benchmark.h>

#include <cstring>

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

}  // namespace

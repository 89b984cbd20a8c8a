// Speed of the audio device callback's work: one rab_pull of 1,024 stereo
// frames at 32 taps from 44.1 kHz to 48 kHz, reported as the multiple of
// real time (1,024 frames last 21.3 ms at 48 kHz; target at least 200x).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/audio/rate_adaptive_ring.h"

namespace {

void BM_RingPull1024StereoFrames(benchmark::State& state) {
    RabConfig cfg;
    rab_config_defaults(&cfg);
    cfg.src_rate = 44100;
    cfg.dst_rate = 48000;
    RabState ring{};
    if (rab_init(&ring, &cfg) != 0) {
        state.SkipWithError("rab_init failed");
        return;
    }
    std::vector<int16_t> in(2 * 1024);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>((i * 37) & 0x3FFF);
    std::vector<int16_t> out(2 * 1024);
    for (int i = 0; i < 9; ++i) rab_push(&ring, in.data(), 1024);  // past the 180 ms start
    for (auto _ : state) {
        rab_push(&ring, in.data(), 941);  // what 1,024 frames at 48 kHz consume at 44.1 kHz
        rab_pull(&ring, out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1024.0 / 48000.0, benchmark::Counter::kIsRate);
    rab_free(&ring);
}
BENCHMARK(BM_RingPull1024StereoFrames);

}  // namespace

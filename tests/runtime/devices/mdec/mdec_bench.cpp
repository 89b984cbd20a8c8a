// Decode speed: one 320 x 240 movie frame (300 colour macroblocks) at 24 and 15 bits,
// from the reference cases' blocks repeated. The counter "frame_share" is the share of
// one 60 Hz frame (16.67 ms) that a decode takes.
#include <benchmark/benchmark.h>

#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "mdec_vectors.h"
#include "platform/plat_env.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace {

constexpr uint32_t kData = 0x1F801820;

void upload_tables() {
    for (uint32_t w : mdec_table_words(kVectorQuant, kVectorScale)) mdec_write(kData, w);
}

// 150 copies of a two-macroblock stream; the filler between copies is skipped.
std::vector<uint32_t> frame_words() {
    const MdecVector& v = mdec_vector("dma24");
    const std::vector<uint32_t> one = mdec_input_words(v);
    std::vector<uint32_t> words;
    for (int copy = 0; copy < 150; copy++) words.insert(words.end(), one.begin(), one.end());
    return words;
}

void decode_frame(benchmark::State& state, uint32_t depth) {
    device_harness::reset();
    unsetenv("PSX_MDEC_SOURCE_MODEL");
    plat_env_reset_cache();
    mdec_init();
    upload_tables();
    const std::vector<uint32_t> words = frame_words();
    std::vector<uint32_t> out(300 * 768 / 4);
    for (auto _ : state) {
        mdec_write(kData, 1u << 29 | depth << 27 | uint32_t(words.size()));
        mdec_dma_write_words(words.data(), uint32_t(words.size()));
        benchmark::DoNotOptimize(mdec_dma_read_words(out.data(), uint32_t(out.size())));
    }
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    if (s.decode_macroblocks != 300) state.SkipWithError("the frame did not decode 300 macroblocks");
    state.counters["frame_share"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DecodeFrame24(benchmark::State& state) {
    decode_frame(state, qmdec::kDepth24);
}
void BM_DecodeFrame15(benchmark::State& state) {
    decode_frame(state, qmdec::kDepth15);
}

BENCHMARK(BM_DecodeFrame24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeFrame15)->Unit(benchmark::kMicrosecond);

}  // namespace

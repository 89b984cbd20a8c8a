// A compiler-built game-like program (guest/arena, guest/script: QV_GAME_NAME)
// natively versus interpreted, as the workload's benchmark runs it
// (harness/native_bench_run.h), with its code generated at build time from
// its disc with no seeds but the entry. Arg: frames, about 100 of them the
// BIOS intro.
#include <string>

#include "harness/native_bench_run.h"

namespace {

NativeBenchRates s_interpreted;
const std::string kDisc = std::string("/") + QV_GAME_NAME + "/" + QV_GAME_NAME + ".cue";
const std::string kInterpToml = std::string("/") + QV_GAME_NAME + "/game.toml";
const std::string kNativeToml = std::string("/") + QV_GAME_NAME + "/project/game.toml";
const std::string kInterpRow = std::string("interp-") + QV_GAME_NAME;
const std::string kNativeRow = std::string("native-") + QV_GAME_NAME;

void BM_GameInterpreted(benchmark::State& state) {
    s_interpreted = native_bench_interpreted(state, kDisc.c_str(), kInterpToml.c_str(), kInterpRow.c_str());
}
BENCHMARK(BM_GameInterpreted)->Arg(900)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GameNative(benchmark::State& state) {
    native_bench_native(state, kDisc.c_str(), kNativeToml.c_str(), s_interpreted, kNativeRow.c_str());
}
BENCHMARK(BM_GameNative)->Arg(900)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

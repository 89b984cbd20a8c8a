// Input-route costs: the per-frame path of an armed route (boundary, next word, DualShock
// application) against one pad application to the serial port without a route, and the
// admission of a 1,000,000-record route. The marker check is the replay end checkpoint's
// hashing (replay_bench's BM_EndCheckpoint against BM_Sha256_2MiB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/replay/input_route_session.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

// A PSXRTI2 route of `frames` records whose buttons change every 16 frames.
std::string write_route(uint32_t frames) {
    std::vector<uint8_t> data = {'P', 'S', 'X', 'R', 'T', 'I', '2', 0};
    put32(data, 2);
    put32(data, 12);
    put32(data, frames);
    put32(data, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        put32(data, i + 1);
        const uint16_t w = (uint16_t)(0xFFFF ^ ((i >> 4) & 0x10));
        data.push_back((uint8_t)w);
        data.push_back((uint8_t)(w >> 8));
        for (int k = 0; k < 4; ++k) data.push_back(128);
        data.push_back(0);
        data.push_back(0);
    }
    const std::string path = "/tmp/input_route_bench." + std::to_string(::getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return path;
}

// Admits quietly: the preloaded line would land between the benchmark's own lines.
int admit_quietly(const std::string& path) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) ::dup2(fileno(null), 1);
    const int ok = input_route_session_admit(path.c_str());
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    if (null) std::fclose(null);
    return ok;
}

void BM_PadApplyWithoutRoute(benchmark::State& state) {
    sio_init();
    uint16_t w = 0xFFFF;
    for (auto _ : state) {
        w ^= 0x10;
        sio_set_pad_state_slot(0, w);
        sio_set_pad_sticks(0, 128, 128, 128, 128);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PadApplyWithoutRoute);

void BM_ArmedRouteFrame(benchmark::State& state) {
    sio_init();
    const std::string path = write_route(kInputRouteMaxFrames);
    input_route_session_reset_for_tests();
    if (!admit_quietly(path)) state.SkipWithError("not admitted");
    ::unlink(path.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(input_route_session_boundary());
        const int32_t w = input_route_session_release_override();
        benchmark::DoNotOptimize(input_route_session_release_dualshock((uint16_t)w));
    }
    input_route_session_reset_for_tests();
}
BENCHMARK(BM_ArmedRouteFrame)->Iterations(900000);

void BM_AdmitMillionRecords(benchmark::State& state) {
    const std::string path = write_route(kInputRouteMaxFrames);
    for (auto _ : state) {
        input_route_session_reset_for_tests();
        benchmark::DoNotOptimize(admit_quietly(path));
    }
    input_route_session_reset_for_tests();
    ::unlink(path.c_str());
}
BENCHMARK(BM_AdmitMillionRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// Serial-port speed: the idle catch-up call, a pad poll, and a 64-sector card save with one
// whole-card publish and sync per sector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

void BM_AdvanceIdle(benchmark::State& state) {
    device_harness::reset();
    sio_init();
    for (auto _ : state) {
        sio_advance(64);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AdvanceIdle);

void send(uint8_t byte) {
    sio_write(0x1F801040, byte);
    sio_advance(1088);
    sio_advance(170);
    benchmark::DoNotOptimize(sio_read(0x1F801040));
    sio_write(0x1F80104A, 0x1013);
}

void BM_PadPoll(benchmark::State& state) {
    device_harness::reset();
    sio_init();
    sio_connect_pad(0);
    sio_set_pad_type(0, kSioPadAnalog, 0x80, 0x80, 0x80, 0x80);
    for (auto _ : state) {
        sio_write(0x1F80104A, 0x1003);
        for (uint8_t b : {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) send(b);
        sio_write(0x1F80104A, 0);
    }
}
BENCHMARK(BM_PadPoll);

// What a game's save costs the host: 64 guest sector writes, each saved at once.
void BM_Save64Sectors(benchmark::State& state) {
    disc_fixtures::TempDir dir;
    memcard_init_slots(dir.path().c_str(), nullptr);
    std::vector<uint8_t> sector(kMemcardSectorBytes, 0x33);
    uint32_t round = 0;
    for (auto _ : state) {
        for (uint32_t s = 0; s < 64; ++s) {
            sector[0] = uint8_t(round + s);
            memcard_write_sector(0, 64 + s, sector.data());
            memcard_flush(0);
        }
        ++round;
    }
    state.counters["result"] = memcard_last_flush_result(0);
}
BENCHMARK(BM_Save64Sectors)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Writing and reading the CD-ROM, SPU and serial-port sections together, as rewind and rollback
// do every frame. One emulated frame's budget is 16.7 ms; the counter "of_frame_budget" is the
// cost as a fraction of it (Google Benchmark prints 548u for 0.000548, i.e. 0.055 %; the target
// is at most 3 %). Not part of ctest.
#include <benchmark/benchmark.h>

#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"

namespace {

constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

void BM_DeviceSnapshotsWriteAndRead(benchmark::State& state) {
    device_harness::reset();
    cdrom_init(nullptr);
    spu_init();
    sio_init();
    std::vector<uint8_t> cd(cdrom_snapshot_bytes()), spu(spu_snapshot_bytes()), sio(sio_snapshot_bytes());
    for (auto _ : state) {
        spu_catch_up();
        cdrom_snapshot_write(cd.data());
        spu_snapshot_write(spu.data());
        sio_snapshot_write(sio.data());
        benchmark::DoNotOptimize(cdrom_snapshot_validate(cd.data(), uint32_t(cd.size())));
        benchmark::DoNotOptimize(spu_snapshot_validate(spu.data(), uint32_t(spu.size())));
        benchmark::DoNotOptimize(sio_snapshot_validate(sio.data(), uint32_t(sio.size())));
        benchmark::DoNotOptimize(cdrom_snapshot_read(cd.data(), uint32_t(cd.size())));
        benchmark::DoNotOptimize(spu_snapshot_read(spu.data(), uint32_t(spu.size())));
        benchmark::DoNotOptimize(sio_snapshot_read(sio.data(), uint32_t(sio.size())));
    }
    state.counters["of_frame_budget"] = benchmark::Counter(
        double(state.iterations()) * kFrameBudgetSeconds,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cd.size() + spu.size() + sio.size()));
}
BENCHMARK(BM_DeviceSnapshotsWriteAndRead);

}  // namespace

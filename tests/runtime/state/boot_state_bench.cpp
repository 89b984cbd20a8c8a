// Console state speed on the real machine (2 MiB RAM unless the benchmark
// says 8 MiB, software renderer, at most 8 dirty VRAM rows between raw
// saves). Each figure comes with the byte count so machines compare by MB/s;
// raw saves and loads also run against a plain memcpy of the same size, and
// count the heap allocations of a steady-state save.
#include <benchmark/benchmark.h>

#include "runtime/machine/mod_memory.h"
#include "runtime/state/snap_ring.h"
#include "state_machine_fixture.h"
#include "support/allocation_counter.h"

namespace {

using namespace state_test;

struct Machine {
    CPUState cpu{};
    Bytes program;
    explicit Machine(bool ram_8mb) {
        psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
        boot_machine(&cpu);
        program = testing_guest::load_program("state_frames");
        run_program_to(&cpu, program, 30);
        cpu.pc = kLoopPc;
        gpu_vram_dirty_set_tracking(1);
    }
    ~Machine() {
        gpu_vram_dirty_set_tracking(0);
        psx_ram_reset_size_request();
    }
};

void report_bytes(benchmark::State& state, uint64_t bytes) {
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
    state.counters["state_bytes"] = (double)bytes;
}

void BM_RawSave(benchmark::State& state) {
    Machine m(state.range(0) != 0);
    uint8_t* buffer = nullptr;
    uint64_t capacity = 0, size = 0;
    boot_state_capture_raw(&m.cpu, kBios, kEntry, &buffer, &capacity, &size);
    uint64_t allocations = 0;
    for (auto _ : state) {
        gpu_vram_dirty_mark_rows(64, 8);
        test_support::start_counting_allocations();
        boot_state_capture_raw(&m.cpu, kBios, kEntry, &buffer, &capacity, &size);
        allocations += test_support::stop_counting_allocations();
    }
    report_bytes(state, size);
    state.counters["allocations_per_save"] = (double)allocations / (double)state.iterations();
    free(buffer);
}
BENCHMARK(BM_RawSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawLoad(benchmark::State& state) {
    Machine m(state.range(0) != 0);
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    boot_state_save_buffer_raw(&m.cpu, kBios, kEntry, &blob, &size);
    testing::internal::CaptureStderr();  // the load-timing lines
    for (auto _ : state)
        benchmark::DoNotOptimize(boot_state_load_buffer_quiet(blob, size, kBios, kEntry, &m.cpu));
    testing::internal::GetCapturedStderr();
    report_bytes(state, size);
    free(blob);
}
BENCHMARK(BM_RawLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The yardstick for the two above: one memcpy of a raw state's size.
void BM_MemcpyOfARawState(benchmark::State& state) {
    Machine m(state.range(0) != 0);
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    boot_state_save_buffer_raw(&m.cpu, kBios, kEntry, &blob, &size);
    Bytes copy(size);
    for (auto _ : state) {
        memcpy(copy.data(), blob, size);
        benchmark::ClobberMemory();
    }
    report_bytes(state, size);
    free(blob);
}
BENCHMARK(BM_MemcpyOfARawState)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PackedFileSave(benchmark::State& state) {
    Machine m(state.range(0) != 0);
    for (auto _ : state) boot_state_save(&m.cpu, kBios, kEntry, "bench.pst");
    report_bytes(state, file_size_of("bench.pst"));
}
BENCHMARK(BM_PackedFileSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PackedFileLoad(benchmark::State& state) {
    Machine m(state.range(0) != 0);
    boot_state_save(&m.cpu, kBios, kEntry, "bench.pst");
    testing::internal::CaptureStderr();
    for (auto _ : state) benchmark::DoNotOptimize(boot_state_load("bench.pst", kBios, kEntry, &m.cpu));
    testing::internal::GetCapturedStderr();
    report_bytes(state, file_size_of("bench.pst"));
}
BENCHMARK(BM_PackedFileLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Rollback of 8 frames with a ring of 40: load the state of tick t-8 and
// capture 8 ticks again; "frame_share" is the time as a share of a 16.7 ms
// frame.
void BM_EightFrameRollback(benchmark::State& state) {
    Machine m(false);
    RbeSnapRing* ring = rbe_snap_ring_create(40);
    for (uint32_t t = 0; t < 40; t++) {
        gpu_vram_dirty_mark_rows(8 * (t % 60), 8);
        psx_capture_ring_save(ring, t, &m.cpu, kBios, kEntry);
    }
    testing::internal::CaptureStderr();
    for (auto _ : state) {
        uint64_t size = 0;
        const uint8_t* blob = rbe_snap_ring_peek(ring, 31, &size);
        boot_state_load_buffer_quiet(blob, size, kBios, kEntry, &m.cpu);
        for (uint32_t t = 32; t < 40; t++) {
            gpu_vram_dirty_mark_rows(8 * t % 500, 8);
            psx_capture_ring_save(ring, t, &m.cpu, kBios, kEntry);
        }
    }
    testing::internal::GetCapturedStderr();
    state.counters["frame_share"] = benchmark::Counter(
        (double)state.iterations() * 16.7e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    rbe_snap_ring_destroy(ring);
}
BENCHMARK(BM_EightFrameRollback)->Unit(benchmark::kMillisecond);

// Sizes, printed once: the raw blob, the packed blob and every section, as
// its payload and as stored in a file (header included).
void BM_StateSizes(benchmark::State& state) {
    Machine m(false);
    uint8_t* raw_blob = nullptr;
    uint8_t* packed_blob = nullptr;
    uint64_t raw_size = 0, packed_size = 0;
    boot_state_save_buffer_raw(&m.cpu, kBios, kEntry, &raw_blob, &raw_size);
    boot_state_save_buffer(&m.cpu, kBios, kEntry, &packed_blob, &packed_size);
    for (auto _ : state) benchmark::DoNotOptimize(raw_size);
    state.counters["raw_bytes"] = (double)raw_size;
    state.counters["packed_bytes"] = (double)packed_size;
    static bool printed = false;
    if (!printed) {
        printed = true;
        const Bytes packed(packed_blob, packed_blob + packed_size);
        std::map<uint32_t, uint64_t> stored;
        for (const SectionView& s : sections_of(packed)) stored[s.id] = 16 + s.stored;
        auto raw = payloads(Bytes(raw_blob, raw_blob + raw_size));
        for (const auto& [id, bytes] : payloads(packed))
            printf("section %2u %-14s %9zu bytes, %8llu in a file\n", id, boot_state_section_name(id),
                   id == BS_SEC_CHECKSUMS ? bytes.size() : raw[id].size(), (unsigned long long)stored[id]);
        printf("whole state: %llu bytes raw, %llu packed\n", (unsigned long long)raw_size,
               (unsigned long long)packed_size);
    }
    free(raw_blob);
    free(packed_blob);
}
BENCHMARK(BM_StateSizes)->Iterations(1);

}  // namespace

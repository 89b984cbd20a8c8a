// Guest instructions per second of interpreted RAM code with the instruction
// cache and load timing on, reported as a ratio to the console's 33.9 M
// cycles per second.
#include <benchmark/benchmark.h>

#include "fakes/execution/bios_backend_fake.h"
#include "guest_programs.h"
#include "mixed_program.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "support/host_work.h"
#include "support/test_paths.h"

namespace {

void BM_InterpretAluLoadLoop(benchmark::State& state) {
    CPUState cpu{};
    std::string rom = std::string(test_paths::guest_out) + "/testrom.bin";
    bios_fake::boot_machine(&cpu, rom.c_str());
    auto program = testing_guest::load_program("interp_alu_loop");
    bios_fake::load_ram(0x800A0000u, program.data(), (uint32_t)program.size());
    g_overlay_region_floor = 0x98000;
    uint64_t insns = 0;
    uint64_t cycles = 0;
    for (auto _ : state) {
        cpu.gpr[4] = 10000;
        uint64_t i0 = g_dirty_ram_insns_run;
        uint64_t c0 = psx_get_cycle_count();
        host_work_begin();
        dirty_ram_dispatch(&cpu, 0x800A0000u, 0);
        host_work_end("interp-alu", g_dirty_ram_insns_run - i0);
        insns += g_dirty_ram_insns_run - i0;
        cycles += psx_get_cycle_count() - c0;
    }
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
    state.counters["guest_cycles_per_s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
    state.counters["realtime_ratio"] =
        benchmark::Counter((double)cycles / 33868800.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretAluLoadLoop)->Unit(benchmark::kMillisecond);

// The mixed program of the determinism check (every load and store width,
// multiply and divide, a call, COP0 and COP2 moves and a VBlank handler) for
// one frame after the test ROM's boot; the boot is not timed.
void BM_InterpretMixed(benchmark::State& state) {
    std::string rom = std::string(test_paths::guest_out) + "/testrom.bin";
    CPUState cpu{};
    uint64_t cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cpu = CPUState{};
        bios_fake::boot_machine(&cpu, rom.c_str());
        interrupts_init();
        psx_irq_set_cause_ptr(&cpu.cop0[kCop0Cause]);
        mixed_program::load(1);
        g_overlay_region_floor = 0x98000;
        uint64_t c0 = psx_get_cycle_count();
        state.ResumeTiming();
        psx_scheduler_run(&cpu);
        cycles += psx_get_cycle_count() - c0;
        psx_irq_set_cause_ptr(nullptr);
    }
    state.counters["guest_cycles_per_s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
    state.counters["realtime_ratio"] =
        benchmark::Counter((double)cycles / 33868800.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretMixed)->Unit(benchmark::kMillisecond);

// The interrupt check with nothing pending: what native code pays at every
// check point. It should stay a few compares (tens of millions per second).
void BM_CheckInterruptsNothingPending(benchmark::State& state) {
    CPUState cpu{};
    std::string rom = std::string(test_paths::guest_out) + "/testrom.bin";
    bios_fake::boot_machine(&cpu, rom.c_str());
    interrupts_init();
    cpu.cop0[kCop0Sr] = 0x401;
    for (auto _ : state) psx_check_interrupts(&cpu);
    state.counters["checks_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckInterruptsNothingPending);

// Requests pending but masked by SR: the other fast exit.
void BM_CheckInterruptsMaskedBySr(benchmark::State& state) {
    CPUState cpu{};
    std::string rom = std::string(test_paths::guest_out) + "/testrom.bin";
    bios_fake::boot_machine(&cpu, rom.c_str());
    interrupts_init();
    i_stat = 1;
    i_mask = 1;
    cpu.cop0[kCop0Sr] = 0x400;
    for (auto _ : state) psx_check_interrupts(&cpu);
    state.counters["checks_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckInterruptsMaskedBySr);

// A 16-instruction block of interpreted RAM code, alone and behind the
// precise-slice gate with slicing off (what every compiled block pays): the
// ratio of the two is the gate's cost per block.
void run_block(benchmark::State& state, bool gate) {
    CPUState cpu{};
    std::string rom = std::string(test_paths::guest_out) + "/testrom.bin";
    bios_fake::boot_machine(&cpu, rom.c_str());
    g_overlay_region_floor = 0x98000;
    constexpr uint32_t kBlock = 0x800B0000u;
    for (uint32_t i = 0; i < 14; i++) psx_host_write_word(kBlock + 4 * i, 0x24100001u + (i & 1));  // addiu s0
    psx_host_write_word(kBlock + 56, 0x03E00008u);                                                 // jr ra
    psx_host_write_word(kBlock + 60, 0);
    psx_precise_slice_init_from_env();
    for (auto _ : state) {
        cpu.gpr[31] = 0;
        if (gate && psx_slice_block_impl(&cpu, kBlock, 16, 0)) continue;
        dirty_ram_dispatch(&cpu, kBlock, 0);
    }
    state.counters["blocks_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
void BM_InterpretBlock(benchmark::State& state) {
    run_block(state, false);
}
BENCHMARK(BM_InterpretBlock);
void BM_InterpretBlockBehindGate(benchmark::State& state) {
    run_block(state, true);
}
BENCHMARK(BM_InterpretBlockBehindGate);

// The gate alone with slicing off.
void BM_SliceGateOff(benchmark::State& state) {
    CPUState cpu{};
    psx_precise_slice_init_from_env();
    uint32_t pc = 0x80010000u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_slice_block_impl(&cpu, pc, 16, 0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SliceGateOff);

}  // namespace

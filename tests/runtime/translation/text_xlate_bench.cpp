// The function-entry hook's cost: with capture and applying off against an
// empty call, and with four string arguments against a 10,000-entry table
// against one guest word load.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/translation/text_xlate.h"
#include "runtime/translation/text_xlate_tables.h"
#include "tests/runtime/machine/machine_test_support.h"

extern "C" {
// The hook never reaches VRAM here.
uint16_t gr_vram_read(int, int) { return 0; }
void gr_vram_write(int, int, uint16_t) {}
}

namespace {

__attribute__((noinline)) void empty_call(CPUState* cpu, unsigned func) { benchmark::DoNotOptimize(cpu), (void)func; }

void BM_EmptyCall(benchmark::State& state) {
    CPUState cpu{};
    void (*volatile fn)(CPUState*, unsigned) = empty_call;
    for (auto _ : state) fn(&cpu, 0x80010000u);
}
BENCHMARK(BM_EmptyCall);

void BM_HookOff(benchmark::State& state) {
    QuelvaronV4::xlate_reset_for_tests();
    CPUState cpu{};
    void (*volatile fn)(CPUState*, unsigned) = text_xlate_on_dispatch;
    for (auto _ : state) fn(&cpu, 0x80010000u);
}
BENCHMARK(BM_HookOff);

void BM_GuestWordLoad(benchmark::State& state) {
    machine_test::reset_machine();
    uint32_t sum = 0;
    for (auto _ : state) sum += psx_read_word(0x80010000u);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GuestWordLoad);

// Four kana strings with no entry among 10,000 five-byte table sources that
// all begin 88 9F. A string beginning otherwise is passed over after two
// bytes; one beginning 88 9F 82 A0 (the second case, four bytes some sources
// share) is read until a prefix mark shows that no source continues so.
// Nothing is written in either.
void hook_four_arguments(benchmark::State& state, bool table_lead) {
    machine_test::reset_machine();
    QuelvaronV4::xlate_reset_for_tests();
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "quelvaron-xlate-bench";
    std::filesystem::create_directories(base / "translations");
    {
        std::ofstream out(base / "translations" / "big.toml");
        for (int i = 0; i < 10000; i++) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "889F%04X", 0x8140 + i % 0x3000);
            out << "[[entry]]\nsrc_hex = \"" << hex << std::to_string(i % 10) << "0\"\nen = \"Text " << i << "\"\n";
        }
    }
    text_xlate_init(base.c_str(), "en");
    std::filesystem::remove_all(base);
    uint8_t* ram = memory_get_ram_ptr();
    uint8_t kana[] = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0x82, 0xAA, 0x00};
    if (table_lead) kana[0] = 0x88, kana[1] = 0x9F;
    CPUState cpu{};
    cpu.gpr[29] = 0x801FF000u;
    for (uint32_t k = 0; k < 4; k++) {
        std::memcpy(ram + 0x10000 + k * 0x40, kana, sizeof kana);
        ram[0x10000 + k * 0x40 + 3] = uint8_t(0xA0 + k);
        cpu.gpr[4 + k] = 0x80010000u + k * 0x40;
    }
    for (auto _ : state) text_xlate_on_dispatch(&cpu, 0x80010000u);
    state.counters["entries"] = double(QuelvaronV4::xlate_state().table.size());
}

void BM_HookFourArgumentsLargeTable(benchmark::State& state) { hook_four_arguments(state, false); }
BENCHMARK(BM_HookFourArgumentsLargeTable);

void BM_HookFourArgumentsLargeTableSameLead(benchmark::State& state) { hook_four_arguments(state, true); }
BENCHMARK(BM_HookFourArgumentsLargeTableSameLead);

}  // namespace

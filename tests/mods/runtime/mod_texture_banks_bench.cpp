// A texture bank's pixels as the renderer asks for them, beside a plain read
// of a 65,536-entry array: the lookup should cost about the same.
#include <benchmark/benchmark.h>

#include <vector>

#include "mods/runtime/mod_texture_banks.h"

uint32_t g_psx_render_pass_active = 0;
extern "C" void __wrap_gl_renderer_forget_texture_bank_range(uint32_t, uint32_t) {}
extern "C" void __wrap_psx_dispatch_call(struct CPUState*, uint32_t, uint32_t) {}

namespace {

void BM_BankPixels(benchmark::State& state) {
    std::vector<uint16_t> pixels(64 * 64, 0x7FFF);
    for (uint32_t b = 1; b <= 256; ++b) psx_mod_define_texture_bank(b * 97, 64, 64, pixels.data());
    uint32_t bank = 97;
    int w = 0, h = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mod_texture_bank_pixels(int(bank), &w, &h));
        bank = bank == 97 * 256 ? 97 : bank + 97;
    }
    mod_texture_banks_reset_session();
}
BENCHMARK(BM_BankPixels);

void BM_PlainArrayRead(benchmark::State& state) {
    struct Entry {
        const uint16_t* pixels;
        int32_t width, height;
    };
    static Entry table[65536];
    uint32_t bank = 97;
    int w = 0, h = 0;
    for (auto _ : state) {
        const Entry& e = table[bank & 0xFFFF];
        w = e.width;
        h = e.height;
        benchmark::DoNotOptimize(e.pixels);
        benchmark::DoNotOptimize(w + h);
        bank = bank == 97 * 256 ? 97 : bank + 97;
    }
}
BENCHMARK(BM_PlainArrayRead);

}  // namespace

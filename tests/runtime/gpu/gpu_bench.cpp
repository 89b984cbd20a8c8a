// GP0 intake and dispatch into a back end that does nothing: the cost of the
// GPU core itself per drawing packet (census on), with the widescreen engine
// off (argument 0) or native wide at 16:9 with sprite tags in use (2).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fakes/gpu/gpu_fakes.h"
#include "golden_harness.h"
#include "gpu_bench_scene.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/include/cpu_state.h"

namespace {

std::vector<uint32_t> heavy_frame_words(int packets) {
    std::vector<uint32_t> words = {0xE1000000u, 0xE3000000u, 0xE4000000u | 319u | (239u << 10), 0xE5000000u};
    for (int i = 0; i < packets; ++i) {
        const uint32_t x = static_cast<uint32_t>(i % 300);
        const uint32_t y = static_cast<uint32_t>(i % 220);
        switch (i % 4) {
            case 0:  // gouraud triangle
                words.insert(words.end(), {0x30102030u, x | (y << 16), 0x00203040u, (x + 12) | (y << 16),
                                           0x00304050u, x | ((y + 12) << 16)});
                break;
            case 1:  // shaded textured quad
                words.insert(words.end(),
                             {0x3C808080u, x | (y << 16), 0x00000000u, 0x00808080u, (x + 16) | (y << 16),
                              0x00050010u, 0x00808080u, x | ((y + 16) << 16), 0x00001000u, 0x00808080u,
                              (x + 16) | ((y + 16) << 16), 0x00001010u});
                break;
            case 2:  // textured 16 x 16 sprite
                words.insert(words.end(), {0x7C808080u, x | (y << 16), 0x00000000u});
                break;
            default:  // flat quad
                words.insert(words.end(), {0x28405060u, x | (y << 16), (x + 8) | (y << 16),
                                           x | ((y + 8) << 16), (x + 8) | ((y + 8) << 16)});
                break;
        }
    }
    return words;
}

// Packet i's words come from a node at 0x80100000 + 64 x i (after the four
// environment words).
std::vector<uint32_t> packet_sources(const std::vector<uint32_t>& words) {
    std::vector<uint32_t> sources(words.size(), 0xFFFFFFFFu);
    size_t i = 4;
    for (uint32_t packet = 0; i < words.size(); ++packet) {
        const int n = gpu_gp0_command_word_count(words[i] >> 24);
        for (int k = 0; k < n && i < words.size(); ++k, ++i)
            sources[i] = 0x80100004u + 64u * packet + 4u * static_cast<uint32_t>(k);
    }
    return sources;
}

uint32_t anchor_word(uint32_t) {
    return 8;
}

// Tags for every fourth packet's node, as a game's sprite sites write them.
void tag_sprites(int packets) {
    CPUState cpu{};
    cpu.read_word = anchor_word;
    for (int i = 0; i < packets; i += 4) {
        cpu.gpr[4] = 0x80100000u + 64u * static_cast<uint32_t>(i);
        psx_ws_sprite_tag(&cpu);
    }
}

void BM_Gp0HeavyFrame(benchmark::State& state) {
    gpu_fakes_reset();
    g_fakes.gl_table = &g_null_backend;
    gr_set_backend(1);
    gpu_init();
    const int mode = static_cast<int>(state.range(0));
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    gpu_write_gp1(0x03000000u);
    gpu_ws_set_full_2d(mode != 0 ? 1 : 0);
    gpu_ws_configure(16, 9, 0x80002000u, 0, mode);
    constexpr int kPackets = 4000;
    const std::vector<uint32_t> words = heavy_frame_words(kPackets);
    const std::vector<uint32_t> sources = packet_sources(words);
    for (auto _ : state) {
        ++s_frame_count;
        if (mode != 0) tag_sprites(kPackets);
        for (size_t i = 0; i < words.size(); ++i) {
            gpu_set_gp0_source(sources[i]);
            gpu_write_gp0(words[i]);
        }
    }
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_Gp0HeavyFrame)->Arg(0)->Arg(2);

// The same frame with a timing model costing every command: 0 the draw-timing
// model, 1 the command-queue model (the clock moves on between words so that
// the queue always drains).
void BM_Gp0HeavyFrameTimed(benchmark::State& state) {
    gpu_fakes_reset();
    g_fakes.gl_table = &g_null_backend;
    gr_set_backend(1);
    gpu_init();
    const bool queue = state.range(0) == 1;
    g_gpu.source_gpu_queue_enabled = queue ? 1 : 0;
    g_gpu.source_gpu_config = queue ? 1 : 0;
    gpu_set_draw_timing(queue ? 0 : 1);
    constexpr int kPackets = 4000;
    const std::vector<uint32_t> words = heavy_frame_words(kPackets);
    for (auto _ : state) {
        for (uint32_t w : words) {
            g_fakes.cycle += 1000;
            gpu_set_gp0_source(0x80100000u);
            gpu_write_gp0(w);
        }
    }
    gpu_set_draw_timing(0);
    g_gpu.source_gpu_queue_enabled = 0;
    state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_Gp0HeavyFrameTimed)->Arg(0)->Arg(1);

// The census ring (48 MiB) is paged in while the first 2,097,152 packets of
// a session fill it, a few seconds into a game; the scene is timed in the
// steady state after that, with the ring filled once beforehand.
void fill_census_ring_once() {
    static const bool filled = [] {
        constexpr uint64_t kRingRecords = 2097152;
        while (gpu_ws_census_seq() < kRingRecords) gpu_ws_census_note(0x7C, 0, 0, 0, 0);
        return true;
    }();
    (void)filled;
}

void BM_SoftwareScene(benchmark::State& state) {
    gpu_fakes_reset();
    golden_reset_gpu();
    fill_census_ring_once();
    gr_set_scale(static_cast<int>(state.range(0)));
    bench_scene_textures().send();
    const Gp0Stream frame = bench_scene();
    for (auto _ : state) frame.send();
    const double pixels = bench_scene_pixels() * static_cast<double>(state.range(0) * state.range(0) + 1);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(pixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    golden_reset_gpu();
}
BENCHMARK(BM_SoftwareScene)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// A VRAM-to-VRAM copy of a 320 x 240 template (a game's copy of a
// prepared background) at native and twice the native resolution, against
// the plain copy of the same rows (BM_RowsMemcpy): the software renderer's
// copy should run at memory-copy speed.
constexpr int kTemplateW = 320, kTemplateH = 240;

void BM_VramCopyTemplate(benchmark::State& state) {
    gpu_fakes_reset();
    golden_reset_gpu();
    const int s = static_cast<int>(state.range(0));
    gr_set_scale(s);
    for (auto _ : state) {
        sw_copy_rect(0, 256, 320, 0, kTemplateW, kTemplateH);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kTemplateW} * kTemplateH * 2 * (1 + (s > 1 ? s * s : 0)));
    golden_reset_gpu();
}
BENCHMARK(BM_VramCopyTemplate)->Arg(1)->Arg(2);

void BM_RowsMemcpy(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const size_t row = size_t{1024} * static_cast<size_t>(s);
    std::vector<uint16_t> native(1024 * 512), hr(s > 1 ? row * 512 * static_cast<size_t>(s) : 0);
    for (auto _ : state) {
        for (int y = 0; y < kTemplateH; ++y)
            std::memcpy(&native[size_t(y) * 1024 + 320], &native[size_t(y + 256) * 1024], kTemplateW * 2);
        for (int y = 0; s > 1 && y < kTemplateH * s; ++y)
            std::memcpy(&hr[size_t(y) * row + 320u * s], &hr[size_t(y + 256 * s) * row], size_t{kTemplateW} * s * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kTemplateW} * kTemplateH * 2 * (1 + (s > 1 ? s * s : 0)));
}
BENCHMARK(BM_RowsMemcpy)->Arg(1)->Arg(2);

// Site lookups run at every interpreted instruction of a matching kind:
// compare items_per_second with the interpreter's guest_insns_per_s
// (BM_InterpretAluLoadLoop of the execution bench); a lookup should cost at
// most one interpreted instruction.
void BM_WsSortedSiteLookup(benchmark::State& state) {
    std::vector<uint32_t> sites;
    for (uint32_t i = 0; i < 256; ++i) sites.push_back(0x80010000u + 12u * i);
    gpu_ws_set_cull_screen_x_sites(sites.data(), 256);
    uint32_t pc = 0x80010000u;
    int hits = 0;
    for (auto _ : state) {
        hits += psx_ws_is_cull_screen_x_site(pc);
        pc = pc + 4 < 0x80010C00u ? pc + 4 : 0x80010000u;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
    gpu_ws_set_cull_screen_x_sites(nullptr, 0);
}
BENCHMARK(BM_WsSortedSiteLookup);

// A cached automatic BLTZ decision (one table probe and one RAM word
// compare): at most 2.5 interpreted instructions.
void BM_WsCachedAutoBltz(benchmark::State& state) {
    gpu_fakes_reset();
    const uint32_t w[] = {320}, h[] = {240};
    gpu_ws_set_cull_imms(w, 1, h, 1);
    gpu_ws_set_auto_hooks(1, 0);
    guest_write_word(0x1000, 0x04400005u);
    guest_write_word(0x1004, 0x28410140u);
    guest_write_word(0x1040, 0x286100F0u);
    int taken = 0;
    for (auto _ : state) taken += dirty_ram_bltz_taken(0x80001000u, 0x04400005u, 0xFFFFFFF6u);
    benchmark::DoNotOptimize(taken);
    state.SetItemsProcessed(state.iterations());
    gpu_ws_set_auto_hooks(0, 0);
}
BENCHMARK(BM_WsCachedAutoBltz);

}  // namespace

// GP0 intake and dispatch into a back end that does nothing: the cost of the
// GPU core itself per drawing packet (widescreen mode 0, census on).
#include <benchmark/benchmark.h>

#include <vector>

#include "fakes/gpu/gpu_fakes.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_renderer.h"

namespace {

std::vector<uint32_t> heavy_frame_words(int packets) {
  std::vector<uint32_t> words = {0xE1000000u, 0xE3000000u, 0xE4000000u | 319u | (239u << 10), 0xE5000000u};
  for (int i = 0; i < packets; ++i) {
    const uint32_t x = static_cast<uint32_t>(i % 300);
    const uint32_t y = static_cast<uint32_t>(i % 220);
    switch (i % 4) {
      case 0:  // gouraud triangle
        words.insert(words.end(), {0x30102030u, x | (y << 16), 0x00203040u, (x + 12) | (y << 16), 0x00304050u,
                                   x | ((y + 12) << 16)});
        break;
      case 1:  // shaded textured quad
        words.insert(words.end(), {0x3C808080u, x | (y << 16), 0x00000000u, 0x00808080u, (x + 16) | (y << 16),
                                   0x00050010u, 0x00808080u, x | ((y + 16) << 16), 0x00001000u, 0x00808080u,
                                   (x + 16) | ((y + 16) << 16), 0x00001010u});
        break;
      case 2:  // textured 16 x 16 sprite
        words.insert(words.end(), {0x7C808080u, x | (y << 16), 0x00000000u});
        break;
      default:  // flat quad
        words.insert(words.end(), {0x28405060u, x | (y << 16), (x + 8) | (y << 16), x | ((y + 8) << 16),
                                   (x + 8) | ((y + 8) << 16)});
        break;
    }
  }
  return words;
}

void BM_Gp0HeavyFrame(benchmark::State& state) {
  gpu_fakes_reset();
  g_fakes.gl_table = &g_null_backend;
  gr_set_backend(1);
  gpu_init();
  constexpr int kPackets = 4000;
  const std::vector<uint32_t> words = heavy_frame_words(kPackets);
  for (auto _ : state) {
    for (uint32_t w : words) {
      gpu_set_gp0_source(0x80100000u);
      gpu_write_gp0(w);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_Gp0HeavyFrame);

}  // namespace

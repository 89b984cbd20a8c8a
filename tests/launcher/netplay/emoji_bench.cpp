// One colour emoji sprite at 32 px (shaping, the strike glyph, the box
// filter and the straight-alpha conversion) against a 16.7 ms frame: at most
// 0.06 of a frame, so a font-size change that renders 1,024 sprites again
// stays near one second.
#include <benchmark/benchmark.h>

#include "launcher/netplay/emoji.h"

namespace {

void BM_EmojiSprite32(benchmark::State& state) {
    static const char kFamily[] = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    if (!dorvik_emoji_backend_available()) {
        state.SkipWithError("no colour emoji font");
        return;
    }
    for (auto _ : state) {
        EmojiImage img{};
        if (!dorvik_emoji_render(kFamily, sizeof kFamily - 1, 32, &img)) {
            state.SkipWithError("the sprite did not render");
            break;
        }
        benchmark::DoNotOptimize(img.pixels);
        dorvik_emoji_free(&img);
    }
}
BENCHMARK(BM_EmojiSprite32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

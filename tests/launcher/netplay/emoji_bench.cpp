// One colour emoji sprite at 32 px (shaping, the strike glyph, the box
// filter and the straight-alpha conversion) against a 16.7 ms frame: at most
// 0.06 of a frame, so a font-size change that renders 1,024 sprites again
// stays near one second. The display form of a 256-byte chat line whose
// sprites are cached, against a 256-byte copy: at most 100x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/emoji.h"
#include "launcher/shell/launcher_emoji_atlas.h"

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

std::string chat_line() {
    std::string line;
    const char* parts[] = {"gg well played ", "\xF0\x9F\x91\x8D", " see you next round ", "\xF0\x9F\x98\x80", " ok "};
    while (line.size() < 240)
        for (const char* p : parts) line += p;
    line.resize(250);
    return line;
}

void BM_EmojiDisplayLine(benchmark::State& state) {
    launcher_emoji_set_pixel_size(16);
    const std::string line = chat_line();
    char out[640];
    emoji_display(line.c_str(), out, sizeof out);  // the sprites are made once
    for (auto _ : state) benchmark::DoNotOptimize(emoji_display(line.c_str(), out, sizeof out));
}
BENCHMARK(BM_EmojiDisplayLine);

void BM_Copy256(benchmark::State& state) {
    char in[256], out[256];
    std::memset(in, 'a', sizeof in);
    for (auto _ : state) {
        std::memcpy(out, in, sizeof out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy256);

}  // namespace

BENCHMARK_MAIN();

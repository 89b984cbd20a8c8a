// Filtering one full chat line (1,024 code points of mixed scripts) against
// a 462-entry list shaped like the product's (70 substring words). The words
// are generated: only the list's size and shape matter for the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/lobby/dnet_chat_filter.h"
#include "platform/plat_text.h"

namespace {

std::string utf8(uint32_t cp) {
    char out[4];
    return std::string(out, plat_utf8_encode(cp, out));
}

std::string word_list() {
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const uint32_t bases[] = {'a', 0x430, 0x3B1, 0x4E00, 0xAC00};
    std::string list;
    for (int i = 0; i < 462; ++i) {
        if (i < 70) list += '~';
        const uint32_t base = bases[i % 5];
        const int len = 3 + int(next() % 6);
        for (int k = 0; k < len; ++k) list += utf8(base + next() % (base == 'a' ? 26 : 32));
        list += '\n';
    }
    return list;
}

std::string chat_line() {
    std::string line;
    uint32_t seed = 777;
    for (int i = 0; i < 1024; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 16;
        line += (i % 6 == 5) ? std::string(" ") : utf8(r % 3 ? 'a' + r % 26 : 0x430 + r % 32);
    }
    return line;
}

void BM_ChatFilterFullLine(benchmark::State& state) {
    dnet_chat_filter_load_list(word_list().c_str());
    const std::string line = chat_line();
    std::vector<char> buf(line.size() + 1);
    for (auto _ : state) {
        std::copy(line.begin(), line.end(), buf.begin());
        buf[line.size()] = 0;
        benchmark::DoNotOptimize(dnet_chat_filter_apply(buf.data(), buf.size()));
    }
}
BENCHMARK(BM_ChatFilterFullLine);

}  // namespace

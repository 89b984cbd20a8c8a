#include "platform/plat_memory.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr size_t kGlobalBytes = (1u << 20) + 123;
uint8_t s_global[kGlobalBytes];

// Fills buf, zeroes [at, at + n) and checks that exactly that range reads
// zero, that the bytes around it kept their value, and that it takes writes.
void expect_zeroes_only_the_range(uint8_t* buf, size_t size, size_t at, size_t n) {
    std::memset(buf, 0xAB, size);
    plat_zero_memory(buf + at, n);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += buf[i] != (i >= at && i < at + n ? 0x00 : 0xAB);
    EXPECT_EQ(wrong, 0u) << "at " << at << " n " << n;
    buf[at + n / 2] = 0x5A;
    EXPECT_EQ(buf[at + n / 2], 0x5A);
}

TEST(PlatMemory, ZeroesExactlyTheRangeWhereverItsEdgesFall) {
    struct Case {
        size_t at, n;
    };
    // Small ranges are written; large ones drop their whole pages, with
    // unaligned edges on both sides or a range of whole pages.
    const Case cases[] = {{0, 0}, {5, 1}, {7, 4093}, {3, kGlobalBytes - 8}, {0, kGlobalBytes}, {4096 - 1, 300000}};
    std::vector<uint8_t> heap(kGlobalBytes);
    for (const Case& c : cases) {
        expect_zeroes_only_the_range(s_global, kGlobalBytes, c.at, c.n);
        expect_zeroes_only_the_range(heap.data(), heap.size(), c.at, c.n);
    }
    const uintptr_t page_aligned = (reinterpret_cast<uintptr_t>(s_global) + 4095) & ~uintptr_t{4095};
    expect_zeroes_only_the_range(s_global, kGlobalBytes, page_aligned - reinterpret_cast<uintptr_t>(s_global),
                                 64 * 4096);
}

}  // namespace

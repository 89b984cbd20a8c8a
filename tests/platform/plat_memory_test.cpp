#include "platform/plat_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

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


// The maps line of the mapping that holds `at` (empty if none).
std::string maps_line(uintptr_t at) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) == 2 && lo <= at && at < hi) return line;
    }
    return "";
}

// Whether this kernel lets anonymous memory be made executable (a hardened
// one may refuse it, and then nothing moves).
bool executable_anonymous_memory() {
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const bool ok = mprotect(p, 4096, PROT_READ | PROT_EXEC) == 0;
    munmap(p, 4096);
    return ok;
}

std::string huge_pages_setting() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(in, text);
    return text;
}

// A file of code mapped executable: 7 MiB of x86-64 `ret`s (whatever
// address in it is called returns at once) from a page past a 2 MiB
// boundary, so that neither of its ends is on one.
TEST(PlatMemory, CodeMovesOntoHugePagesAndStillRuns) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the test's code is x86-64";
#endif
    const std::string setting = huge_pages_setting();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("code.bin");
    constexpr size_t kBytes = 7u << 20;
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(kBytes, '\xC3');
    }
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // (past a page at the front, so that the mapping is not on a 2 MiB boundary by chance)
    void* reserve = mmap(nullptr, kBytes + (4u << 20), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reserve, MAP_FAILED);
    const uintptr_t at = ((reinterpret_cast<uintptr_t>(reserve) + (2u << 20) - 1) & ~uintptr_t{(2u << 20) - 1}) + 4096;
    void* code = mmap(reinterpret_cast<void*>(at), kBytes, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_FIXED, fd, 0);
    close(fd);
    if (code == MAP_FAILED) {
        munmap(reserve, kBytes + (4u << 20));
        GTEST_SKIP() << "no executable mapping of a file in " << dir.path() << " (mounted noexec?)";
    }
    const uintptr_t inside = at + (3u << 20);
    using Fn = void (*)();
    reinterpret_cast<Fn>(inside)();
    ASSERT_NE(maps_line(inside).find(path), std::string::npos) << maps_line(inside);

    const size_t moved = plat_code_to_huge_pages(reinterpret_cast<void*>(inside));
    if (setting.find("[never]") != std::string::npos || setting.empty() || !executable_anonymous_memory()) {
        EXPECT_EQ(moved, 0u);
    } else {
        // The whole 2 MiB blocks inside [at, at + 7 MiB), where `at` is a
        // page past a boundary: the two from the next boundary on.
        EXPECT_EQ(moved, size_t{4u << 20}) << setting;
    }
    reinterpret_cast<Fn>(inside)();
    reinterpret_cast<Fn>(at)();  // (the unaligned head stays the file's)
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(at), std::string(kBytes, '\xC3').data(), kBytes), 0);
    if (moved) {
        EXPECT_EQ(maps_line(inside).find(path), std::string::npos) << maps_line(inside);
        EXPECT_NE(maps_line(at).find(path), std::string::npos) << maps_line(at);
    }
    // Nothing of a mapping that is not the executable file's moves.
    std::vector<uint8_t> heap(8u << 20);
    EXPECT_EQ(plat_code_to_huge_pages(heap.data() + (4u << 20)), 0u);
    EXPECT_EQ(plat_code_to_huge_pages(nullptr), 0u);
    munmap(reserve, kBytes + (4u << 20));
}

}  // namespace

#include "platform/plat_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Below this the write is cheaper than the system call and the faults after it.
constexpr size_t kRemapFloor = 256 * 1024;

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// Whether the kernel gives huge pages to a mapping that asks for them.
bool huge_pages_on() {
    FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return false;
    char text[128] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    return std::strstr(text, "[always]") || std::strstr(text, "[madvise]");
}

// Valgrind runs the program's code from its own translations, and a
// sanitiser's shadow of the text would be left behind: neither is moved.
bool instrumented_run() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "vgpreload");
#endif
}

// The executable file mapping that holds `at`: [begin, end).
bool code_mapping(uintptr_t at, uintptr_t* begin, uintptr_t* end) {
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        char path[2] = {};
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %1s", &lo, &hi, perms, path) != 4) continue;
        found = lo <= at && at < hi && perms[0] == 'r' && perms[2] == 'x' && path[0] == '/';
        if (found) *begin = lo, *end = hi;
    }
    std::fclose(f);
    return found;
}

}  // namespace

void plat_zero_memory(void* p, size_t n) {
    if (!p || n == 0) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = begin + n;
    const size_t page = page_size();
    const uintptr_t inner_begin = (begin + page - 1) & ~(page - 1);
    const uintptr_t inner_end = end & ~(page - 1);
    if (n < kRemapFloor || inner_end <= inner_begin) {
        std::memset(p, 0, n);
        return;
    }
    void* inner = reinterpret_cast<void*>(inner_begin);
    const size_t inner_bytes = inner_end - inner_begin;
    // Private anonymous pages read as zero once dropped; a refusal (locked
    // pages) leaves them mapped as they were, and they are written instead.
    if (madvise(inner, inner_bytes, MADV_DONTNEED) != 0) std::memset(inner, 0, inner_bytes);
    std::memset(p, 0, inner_begin - begin);
    std::memset(reinterpret_cast<void*>(inner_end), 0, end - inner_end);
}

size_t plat_code_to_huge_pages(const void* inside) {
    uintptr_t lo = 0, hi = 0;
    if (!inside || instrumented_run() || !huge_pages_on() ||
        !code_mapping(reinterpret_cast<uintptr_t>(inside), &lo, &hi))
        return 0;
    const uintptr_t begin = (lo + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = hi & ~(kHugePage - 1);
    if (end <= begin) return 0;
    const size_t bytes = end - begin;
    // An aligned place for the copy: the mapping's slack on either side is
    // given back at once.
    void* area = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return 0;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(area);
    const uintptr_t copy = (raw + kHugePage - 1) & ~(kHugePage - 1);
    if (copy > raw) munmap(area, copy - raw);
    munmap(reinterpret_cast<void*>(copy + bytes), raw + kHugePage - copy);
    void* to = reinterpret_cast<void*>(copy);
    if (madvise(to, bytes, MADV_HUGEPAGE) != 0) {
        munmap(to, bytes);
        return 0;
    }
    std::memcpy(to, reinterpret_cast<const void*>(begin), bytes);
    // The file's pages stay in place until the copy, executable, replaces
    // them in one call; a refusal at either step leaves them as they were.
    if (mprotect(to, bytes, PROT_READ | PROT_EXEC) != 0 ||
        mremap(to, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(begin)) == MAP_FAILED) {
        munmap(to, bytes);
        return 0;
    }
    return bytes;
}

#include "platform/plat_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Below this the write is cheaper than the system call and the faults after it.
constexpr size_t kRemapFloor = 256 * 1024;

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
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

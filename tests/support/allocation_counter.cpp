#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
void note_allocation() {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
}
}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void* __wrap_malloc(size_t size) {
    note_allocation();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    note_allocation();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size) {
    note_allocation();
    return __real_realloc(p, size);
}
}

// The library's operator delete frees with free(), which pairs with this malloc().
void* operator new(size_t size) {
    note_allocation();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

namespace test_support {

void start_counting_allocations() {
    g_allocations = 0;
    g_counting = true;
}

uint64_t stop_counting_allocations() {
    g_counting = false;
    return g_allocations.load();
}

}  // namespace test_support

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

// Every plain form of new and delete is replaced together, each pair with
// malloc() and free(): a sanitizer's own delete would not pair with this
// malloc() (the aligned forms stay the library's, pair by pair).
void* operator new(size_t size) {
    note_allocation();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    note_allocation();
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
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

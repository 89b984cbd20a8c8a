/*
 * Replaces the global operator new with a malloc that counts calls while switched on; zero bytes
 * become one, as malloc(0) may return null.
 */
#include "counting_new.h"

#include <cstdlib>
#include <new>

std::atomic<bool> g_count_allocations{false};
std::atomic<int> g_allocations{0};

void* operator new(std::size_t n) {
    if (g_count_allocations) ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

/*
 * Counts calls down in the wrapped calloc and fails the one that brings the count to 0.
 */
#include "host/menu/alloc_fail.h"

#include <cstddef>

namespace {
int s_countdown = 0;
}

void menu_alloc_fail_at(int nth) {
    s_countdown = nth;
}

extern "C" {
void* __real_calloc(size_t count, size_t size);
void* __wrap_calloc(size_t count, size_t size) {
    // At 0 the count stays put, so calls after the failed one go through again.
    if (s_countdown > 0 && --s_countdown == 0) return nullptr;
    return __real_calloc(count, size);
}
}

// Counts heap allocations (operator new, malloc, calloc, realloc) between a start and a stop,
// for tests that prove a hot path allocates nothing. A suite that lists allocation_counter.cpp
// links with "LINKER:--wrap=malloc,--wrap=calloc,--wrap=realloc".
#pragma once

#include <cstdint>

namespace test_support {

void start_counting_allocations();
// Answers the allocations since the start and stops counting.
uint64_t stop_counting_allocations();

}  // namespace test_support

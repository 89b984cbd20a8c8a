// A global operator new that counts the C++ allocations made while counting
// is switched on; linked into the host suites and benchmarks that assert or
// report allocations per frame.
#pragma once

#include <atomic>

extern std::atomic<bool> g_count_allocations;
extern std::atomic<int> g_allocations;

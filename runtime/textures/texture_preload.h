// A small pool for loading many images up front: the calling thread and up
// to `threads` - 1 more (never more than items or hardware threads) share
// the items through one atomic counter.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace psx_texpreload {

// Calls fn(i) once for every i in 0..count-1; returns how many calls threw.
// A thread that cannot be started leaves its share to the others.
template <typename Fn>
uint32_t run(uint64_t count, uint32_t threads, Fn&& fn) {
    std::atomic<uint64_t> next{0};
    std::atomic<uint32_t> errors{0};
    auto work = [&] {
        for (;;) {
            const uint64_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                fn(i);
            } catch (...) {
                errors.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> helpers;
    const uint32_t hardware = std::thread::hardware_concurrency();
    if (hardware != 0) {
        const uint32_t n = std::min(std::max(threads, 1u), hardware);
        for (uint32_t k = 1; k < n && k < count; ++k) {
            try {
                helpers.emplace_back(work);
            } catch (...) {
                break;
            }
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
    return errors.load();
}

}  // namespace psx_texpreload

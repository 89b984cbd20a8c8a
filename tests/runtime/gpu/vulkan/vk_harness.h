// Host stand-in for the Vulkan suites: one shown SDL window (Xvfb), present
// mode 0, start-up at factor 1, then the GPU core on the Vulkan table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/gpu/vulkan/vk_renderer.h"

// Starts the renderer once per process. False with the reason when this
// machine has no lavapipe or no display (the tests then skip).
bool vk_harness_start(std::string* reason);
// Shuts the renderer down and starts it again on the same window at another
// internal scale. False when the new start-up failed.
bool vk_harness_restart(int scale);
// The window the renderer presents to (null before a start-up).
struct SDL_Window* vk_harness_window();
// Standard error printed by the start-up.
const std::string& vk_harness_startup_log();

// GPU core on the Vulkan table, VRAM cleared on the CPU and both GPU copies,
// nothing queued or open, drawing state at its defaults.
void vk_harness_reset_gpu();
// Only the renderer's side of that: wide surfaces off, both GPU copies
// loaded from the (cleared) CPU array, nothing queued or open.
void vk_harness_reset_gpu_copies();
// The whole of the GPU's own copy at native scale: what Vulkan drew (the
// guest reads the machine's VRAM, which the software rasteriser draws).
std::vector<uint16_t> vk_harness_read_vram();
// The same into the VRAM array, where the golden harness reads it.
void vk_harness_take_gpu_copy();

// Counter deltas around a piece of work.
struct PerfDelta {
    VkPerfRecord before;
    PerfDelta() : before(*vk_perf_current()) {}
    uint32_t geo() const { return vk_perf_current()->geo - before.geo; }
    uint32_t tex() const { return vk_perf_current()->tex - before.tex; }
    uint32_t sync() const { return vk_perf_current()->sync - before.sync; }
    uint32_t submit() const { return vk_perf_current()->submit - before.submit; }
    uint32_t pack() const { return vk_perf_current()->pack - before.pack; }
    uint32_t upload() const { return vk_perf_current()->upload - before.upload; }
};

#define VK_REQUIRE_DEVICE()                                                     \
    do {                                                                        \
        std::string vk_skip_reason;                                             \
        if (!vk_harness_start(&vk_skip_reason)) GTEST_SKIP() << vk_skip_reason; \
        vk_harness_reset_gpu();                                                 \
    } while (0)

// Shared fixture of the GPU suites: fakes reset, the recording table
// selected (through the OpenGL slot) and the GPU initialised.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "fakes/gpu/gpu_fakes.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"

class GpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_fakes_reset();
        ::testing::internal::CaptureStderr();
        gr_set_backend(1);
        ::testing::internal::GetCapturedStderr();
        gpu_set_power_on_video_mode(0);
        gpu_init();
        // The list of frame buffers the display has shown survives resets;
        // every test starts without one.
        g_gpu.ws_fb_n = 0;
        g_backend_calls.clear();
    }

    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }

    static uint16_t& vram_at(int x, int y) { return g_gpu.vram[y * 1024 + x]; }

    static uint32_t vertex(int x, int y) {
        return (static_cast<uint32_t>(x) & 0x7FF) | ((static_cast<uint32_t>(y) & 0x7FF) << 16);
    }

    // Draw area covering all of VRAM.
    static void open_draw_area() { gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)}); }

    // The back end's calls for the packets, sent after `setting` and a small
    // draw area ((2,1)-(70,60)) with a draw offset of (6,-3).
    template <class Setting>
    static std::vector<FakeCall> calls_for(const std::vector<std::vector<uint32_t>>& packets,
                                           Setting setting) {
        setting();
        gp0({0xE3000000u | 2u | (1u << 10), 0xE4000000u | 70u | (60u << 10),
             0xE5000000u | 6u | (0x7FDu << 11)});
        g_backend_calls.clear();
        for (const auto& p : packets)
            for (uint32_t w : p) gpu_write_gp0(w);
        return g_backend_calls;
    }
};

// Shared fixture of the GPU suites: fakes reset, the recording table
// selected (through the OpenGL slot) and the GPU initialised.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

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
};

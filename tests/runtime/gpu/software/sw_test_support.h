// Shared fixture of the software rasteriser suites: the GPU on the software
// back end at factor 1, VRAM black, the whole of VRAM as draw area.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes/gpu/gpu_fakes.h"
#include "runtime/gpu/golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/software/sw_renderer.h"

class SwTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_fakes_reset();
        golden_reset_gpu();
        vram_ = gpu_get_vram();
    }
    void TearDown() override { golden_reset_gpu(); }

    uint16_t& px(int x, int y) { return vram_[(y & 511) * 1024 + (x & 1023)]; }

    static uint16_t hr_px(int x, int y) {
        int w = 0, h = 0;
        const uint16_t* hr = sw_renderer_upscaled(&w, &h);
        return hr[y * w + x];
    }

    // Columns covered on row y (pixels different from 0) as a compact string
    // "a..b" for one run; "" for none.
    std::string row_run(int y, int width = 64) {
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x) {
            if (px(x, y) == 0) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) return "";
        return std::to_string(first) + ".." + std::to_string(last);
    }

    int count_nonzero(int w, int h) {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += px(x, y) != 0;
        return n;
    }

    uint16_t* vram_ = nullptr;
};

inline uint16_t rgb15(int r, int g, int b) {
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// A hidden SDL window with the renderer's OpenGL 3.3 context, shared by
// every test of a suite; tests skip with the reason when no context can be
// made here and fail when CI=true.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

class GlContextTest : public ::testing::Test {
  public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

  protected:
    void SetUp() override;
    void TearDown() override;
    static SDL_Window* window();
    static bool ready();
    static const std::string& failure();
};

// Shows a 320-wide 24-bit display at (0, 0); true when the GPU reports it.
bool gl_fixture_show_depth24();

// Runs a golden scene at the context's internal scale with filtering off:
// its scale and filter directives are left out.
void gl_fixture_run_golden_scene(const char* name);

// Runs this test program again with the filter under LP_NUM_THREADS=0 and
// =4 (child_flag=1 set) and returns, per run, the last line it printed that
// starts with prefix (empty when none); a child that fails fails the test.
std::vector<std::string> gl_fixture_lines_across_thread_counts(const std::string& filter, const char* child_flag,
                                                               const std::string& prefix);

// Makes the shared context again at internal scale n (1 restores the
// suite's); false when it cannot be made.
bool gl_fixture_rescale(int n);

// A framebuffer's BGRA word and stencil byte at (x, y) in GL rows.
uint32_t gl_fixture_pixel(unsigned fbo, int x, int y);
int gl_fixture_stencil(unsigned fbo, int x, int y);

// The GPU copy (what OpenGL drew) into the VRAM array, where the checks read
// it: the array is otherwise the machine's, which the software rasteriser
// draws.
void gl_fixture_take_gpu_copy();

// Golden-harness hooks for the OpenGL back end: the capture compares what
// OpenGL drew.
void gl_fixture_after_reset();
void gl_fixture_before_capture();

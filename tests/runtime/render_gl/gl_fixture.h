// A hidden SDL window with the renderer's OpenGL 3.3 context, shared by
// every test of a suite; tests skip with the reason when no context can be
// made here and fail when CI=true.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

// Golden-harness hooks for the OpenGL back end.
void gl_fixture_after_reset();
void gl_fixture_before_capture();

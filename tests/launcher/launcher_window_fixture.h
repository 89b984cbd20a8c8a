// An open launcher platform window (SDL's offscreen driver under ctest)
// with its OpenGL context current; tests skip with the reason when none can
// be made here and fail when CI=true.
#pragma once

#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/platform/launcher_platform.h"

// A texture's pixels read back as RGBA.
inline std::vector<uint8_t> texture_rgba(const LauncherTexture& t) {
    std::vector<uint8_t> px(static_cast<size_t>(t.width) * t.height * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStderr();
        const int32_t ok = launcher_platform_open(&platform, "test", 0, 0);
        open_log = testing::internal::GetCapturedStderr();
        if (ok) return;
        const char* ci = std::getenv("CI");
        if (ci && std::strcmp(ci, "true") == 0) FAIL() << "no launcher window under CI: " << open_log;
        GTEST_SKIP() << "no launcher window here: " << open_log;
    }
    void TearDown() override { launcher_platform_close(&platform); }
    LauncherPlatform platform{};
    std::string open_log;
};

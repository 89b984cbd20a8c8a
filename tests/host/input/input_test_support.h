// Shared by the binding-file tests: a temporary folder per test, SDL started
// on its offscreen video driver so key names resolve on SDL's default keymap,
// file helpers, a settable mouse-button state, and a way to run a step as an
// unprivileged user (root reads files whatever their mode).
#pragma once

#include <SDL3/SDL.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/temp_dir.h"

namespace input_test {

// What the product's mouse-state reads answer in these tests (SDL's button
// mask bits); see the --wrap of SDL_GetMouseState in the suite.
extern uint32_t g_mouse_buttons;

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class BindingFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // ctest sets SDL_VIDEO_DRIVER; a run by hand gets the same driver.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        g_mouse_buttons = 0;
    }
    void TearDown() override { SDL_Quit(); }

    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string folder() const { return dir_.path() + "/"; }

    TempDir dir_;
};

// Whether a step can run as nobody: not as root in a user namespace that
// maps no other id (unshare -r), where setuid refuses.
inline bool unprivileged_user_available() {
    if (geteuid() != 0) return true;
    const pid_t pid = fork();
    if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 3);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `step` in a child process under the "nobody" user and reports whether
// the child ran it to the end. The folder is opened to everyone first so the
// child may create and replace files in it.
inline bool run_unprivileged(const std::string& folder, const std::function<void()>& step) {
    chmod(folder.c_str(), 0777);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        step();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace input_test

// Root reads any file: a test of an unreadable one skips where it cannot run
// its reads as nobody.
#define SKIP_WITHOUT_AN_UNPRIVILEGED_USER()         \
    if (!input_test::unprivileged_user_available()) \
    GTEST_SKIP() << "no user but root to read as (a user namespace mapping only root)"

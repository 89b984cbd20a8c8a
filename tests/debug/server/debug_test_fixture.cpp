/*
 * Makes a fresh folder under /tmp, points PSX_DEBUG_OUT_DIR at it while the object lives, then
 * removes the folder and its contents.
 */
#include "tests/debug/server/debug_test_fixture.h"

#include <cstdlib>
#include <filesystem>

DebugTestOutDir::DebugTestOutDir() {
    char dir[] = "/tmp/qv_debug_out_XXXXXX";
    if (mkdtemp(dir)) path_ = dir;
    setenv("PSX_DEBUG_OUT_DIR", path_.c_str(), 1);
}

DebugTestOutDir::~DebugTestOutDir() {
    unsetenv("PSX_DEBUG_OUT_DIR");
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// A private folder per test that plays the executable's folder, forged BIOS
// images in it, and a stand-in overlay toolchain beside it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/setup/fake_setup.h"
#include "support/test_paths.h"
#include "tools/standins/forged_bios.h"

namespace setup_test {

namespace fs = std::filesystem;

inline constexpr uint32_t kScph1001 = 0x37157331u;
inline constexpr uint32_t kScph5500 = 0xFF3EEB8Cu;
inline constexpr uint32_t kUnknownCrc = 0x12345678u;

class SetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_setup_reset();
        // The stand-in build script takes its orders from the environment.
        for (const char* v : {"STANDIN_BUILD_EXIT", "STANDIN_BUILD_WRITE_NOTHING", "STANDIN_BUILD_LONG_LINE",
                              "STANDIN_BUILD_LOG"})
            unsetenv(v);
        char tmpl[] = "/tmp/quelvaron-setup-XXXXXX";
        root_ = mkdtemp(tmpl);
        exe_dir_ = root_ / "game";
        fs::create_directories(exe_dir_);
        argv0_ = (exe_dir_ / "quelvaron").string();
        g_fake_setup.user_dir = exe_dir_;  // a portable program folder
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
        fake_setup_reset();
    }

    std::string forge(const fs::path& rel, uint32_t crc, size_t size = 524288) {
        const fs::path p = exe_dir_ / rel;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(standins::write_forged_bios(p.string(), crc, size));
        return p.string();
    }

    static void write_text(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    static void make_executable(const fs::path& p, const std::string& text = "") {
        write_text(p, text);
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }

    // python/bin/python3, the build script, the code generator; tcc only on request.
    fs::path make_toolchain(bool with_tcc = false) {
        const fs::path tc = exe_dir_ / "overlay_toolchain";
        fs::create_directories(tc / "python" / "bin");
        fs::create_symlink("/usr/bin/python3", tc / "python" / "bin" / "python3");
        fs::copy_file(test_paths::standin_build_script, tc / "bios_module_build.py");
        make_executable(tc / "quelvaron-bios");
        if (with_tcc) make_executable(tc / "tcc" / "tcc");
        setenv("STANDIN_MODULE_SOURCE", test_paths::standin_module_source, 1);
        return tc;
    }

    void register_product() {
        ASSERT_EQ(psx_bios_register(&g_fake_openbios_backend), 1);
        ASSERT_EQ(psx_bios_register(&g_fake_retail_backend), 1);
    }

    fs::path root_;
    fs::path exe_dir_;
    std::string argv0_;
};

// Standard output captured until text() is called or the scope ends, so a
// failed assertion in between never leaves the capture running.
class StdoutCapture {
  public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture() { text(); }
    std::string text() {
        if (open_) {
            open_ = false;
            text_ = testing::internal::GetCapturedStdout();
        }
        return text_;
    }

  private:
    bool open_ = true;
    std::string text_;
};

inline std::string standin_module(const char* name) {
    return std::string(test_paths::standin_module_dir) + "/" + name + ".so";
}

}  // namespace setup_test

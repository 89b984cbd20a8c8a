// A program folder of its own for the launcher tests: the executable path
// points into it, so settings.toml, bios.cfg and disc.cfg land there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/command_line.h"
#include "host/config_layer/host_config_state.h"
#include "host/host_paths.h"
#include "host/host_startup.h"
#include "host/test_support.h"

class ProgramFolder : public testing::Test {
  protected:
    std::filesystem::path dir_;
    std::string argv0_;
    char* argv_[2] = {nullptr, nullptr};
    HostStartupOptions o_;

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qv_handoff_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        argv0_ = (dir_ / "quelvaron").string();
        argv_[0] = argv0_.data();
        g_main_argc = 1;
        g_main_argv = argv_;
        host_paths_set_executable(argv0_);
        reset_host_flags();
        host_config_state_reset();
        o_ = HostStartupOptions{};
        o_.config.exe_dir = dir_;
        o_.config.memcard_dir = dir_ / "memcards";
    }
    void TearDown() override {
        host_paths_set_executable({});
        std::filesystem::remove_all(dir_);
    }
    void write_file(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A tool chain whose compiler pointer names a file that is not there: the
    // start-up worker's preparation fails with a message.
    void make_failing_overlay_toolchain() {
        write_file(dir_ / "overlay_toolchain" / "compiler.txt", "bin/missing-cc\n");
        o_.overlay_cache = true;
    }
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

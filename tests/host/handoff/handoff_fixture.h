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
#include "host/process_state/process_state.h"
#include "host/test_support.h"
#include "setup/bios_registry.h"
#include "tools/standins/forged_bios.h"

namespace handoff_bios {
// Made-up images: only their size and CRC-32 tie them to a back end.
inline constexpr uint32_t kRetailCrc = 0x37157331u;
inline constexpr uint32_t kOtherRetailCrc = 0xFF3EEB8Cu;
inline constexpr uint32_t kBundledCrc = 0x0B105B10u;
inline constexpr uint32_t kUnknownCrc = 0x12345678u;
inline constexpr uint32_t kImageBytes = 524288;

inline const PsxBiosImageInfo kRetailImage = {0, 0, 0, 0, 0, kImageBytes, kRetailCrc, 0, nullptr, "SCPH-1001", 0, 0};
inline const PsxBiosImageInfo kOtherRetailImage = {0, 0, 0, 0, 0, kImageBytes, kOtherRetailCrc, 0, nullptr, "SCPH-5500", 0, 0};
inline const PsxBiosImageInfo kBundledImage = {0, 0, 0, 0, 0, kImageBytes, kBundledCrc, 0, nullptr, "OpenBIOS", 1, 0};
inline const PsxBiosBackend kRetail = {&kRetailImage, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr};
inline const PsxBiosBackend kOtherRetail = {&kOtherRetailImage, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr};
inline const PsxBiosBackend kBundled = {&kBundledImage, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr};

}  // namespace handoff_bios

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
        // A portable program folder: the player's files beside the executable.
        std::ofstream(dir_ / kHostPortableMarker).flush();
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
    // The registry holds two retail back ends and one that ships its BIOS.
    static void register_fake_backends() {
        using namespace handoff_bios;
        psx_bios_registry_reset();
        for (const PsxBiosBackend* b : {&kRetail, &kOtherRetail, &kBundled}) ASSERT_EQ(psx_bios_register(b), 1);
    }
    // A made-up image whose size and CRC-32 tie it to a back end.
    std::filesystem::path forge(const std::filesystem::path& rel, uint32_t crc) {
        const std::filesystem::path p = dir_ / rel;
        std::filesystem::create_directories(p.parent_path());
        EXPECT_TRUE(standins::write_forged_bios(p.string(), crc, handoff_bios::kImageBytes));
        return p;
    }
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

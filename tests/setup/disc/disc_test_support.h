// Small game discs for the disc checks: an ISO9660 data track whose SYSTEM.CNF boots a given
// executable, written as a raw MODE2/2352 .bin with its .cue.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fakes/setup/fake_disc_host.h"
#include "host/host_paths.h"
#include "tools/disckit/disc_fixtures.h"

namespace disc_test {

using namespace disc_fixtures;

// SYSTEM.CNF booting `boot` (a file of the disc holding a 2,048-byte header and `text`).
inline IsoLayout game_layout(const std::string& cnf, const std::string& boot,
                             const std::vector<uint8_t>& text) {
    IsoLayout layout;
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    if (!boot.empty()) {
        std::vector<uint8_t> exe(2048, 0);
        exe.insert(exe.end(), text.begin(), text.end());
        layout.files.push_back({"", boot, exe});
    }
    layout.min_sectors = 32;
    return layout;
}

inline std::string boot_line(const std::string& boot) {
    return "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n";
}

// "<stem>.bin" and "<stem>.cue" in `folder`; returns the .cue. An empty `boot` gives a disc
// without a boot serial.
inline fs::path write_game(const fs::path& folder, const std::string& stem, const std::string& boot,
                           const std::vector<uint8_t>& text = std::vector<uint8_t>(64, 0x5A)) {
    fs::create_directories(folder);
    const std::string cnf = boot.empty() ? "BOOT = cdrom:\\MAIN.EXE;1\r\n" : boot_line(boot);
    write_file(
        folder / (stem + ".bin"),
        raw_from_cooked(build_iso_user_data(game_layout(cnf, boot.empty() ? "MAIN.EXE" : boot, text)), 0));
    write_text(folder / (stem + ".cue"),
               "FILE \"" + stem + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return folder / (stem + ".cue");
}

// A readable file without an ISO9660 volume descriptor.
inline fs::path write_blank(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    write_file(folder / name, std::vector<uint8_t>(40 * kRaw, 0));
    return folder / name;
}

inline std::string read_text(const fs::path& path) {
    const std::vector<uint8_t> bytes = file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class DiscTest : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override { fake_disc_reset(); }
    void TearDown() override { host_paths_set_executable({}); }
    // The running executable as the disc code sees it, in `folder` of the temp folder: a
    // portable program folder (the player's files beside it), or an installed one.
    void place_executable(const std::string& folder, bool portable = true) {
        fs::create_directories(dir / folder);
        if (portable) write_text(dir / folder / kHostPortableMarker, "");
        host_paths_set_executable(dir / folder / "quelvaron");
    }
};

template <typename F>
std::string captured_stdout(F&& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

template <typename F>
std::string captured_stderr(F&& f) {
    testing::internal::CaptureStderr();
    f();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

}  // namespace disc_test

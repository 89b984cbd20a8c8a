// A private folder per test for the first-run setup host: the host state and
// toolchain state emptied, every variable the host reads cleared, HOME and
// TMPDIR inside the folder, and stand-in toolchain packs built from the
// system's cmake, clang and ld.lld.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/host_state.h"
#include "setup/toolchain/toolchain_pack.h"

namespace setup_host_test {

namespace fs = std::filesystem;

inline const char* const kHostVariables[] = {"QUELVARON_PROJECT_ROOT",
                                             "QUELVARON_BUILD_DIR",
                                             "QUELVARON_FORCE_SETUP",
                                             "MORWEND_TOOLCHAIN_DIR",
                                             "QUELVARON_TOOLCHAIN_DIR",
                                             "TOOLCHAIN_DIR",
                                             "ZKQ_TOOLCHAIN_DIR",
                                             "MORWEND_TOOLCHAIN_CACHE",
                                             "MORWEND_DATA_HOME",
                                             "LOCALAPPDATA",
                                             "XDG_DATA_HOME",
                                             "XDG_CONFIG_HOME",
                                             "XDG_CACHE_HOME",
                                             "MORWEND_TOOLCHAIN_MIN_VERSION",
                                             "QUELVARON_TOOLCHAIN_READONLY",
                                             "MORWEND_TOOLCHAIN_SKIP_UPDATE",
                                             "CMAKE",
                                             "MORWEND_PYTHON",
                                             "PYTHON",
                                             "CMAKE_PREFIX_PATH",
                                             "ZLIB_ROOT",
                                             "QUELVARON_TOOLCHAIN_API_BASE",
                                             "QUELVARON_TOOLCHAIN_SITE_BASE",
                                             "QUELVARON_TOOLCHAIN_REPO",
                                             "QUELVARON_TOOLCHAIN_SHA256"};

// What a stand-in pack looks like; the defaults make a healthy 1.0.14 pack.
struct PackSpec {
    std::string version = "1.0.14";  // empty: no version file
    bool cmake_fails = false;
    bool clang = true;
    bool clang_links = true;
    // When set, clang links only this many times in all, counted in this
    // file (kept outside the pack, which moves when it is installed).
    std::string link_counter;
    int links_allowed = 0;
    const char* linker = "ld.lld";
    bool python = false;
    std::string log;  // when set, each tool appends its own path to this file
};

inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_script(const fs::path& p, const std::string& body) {
    write_text(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

// A tool's first line when `log` is set: it notes its own path there.
inline std::string log_line(const std::string& log) {
    return log.empty() ? "" : "echo \"$0\" >> '" + log + "'\n";
}

// A tool that runs the real one, after noting its own path in `log`.
inline std::string wrapper(const std::string& real, const std::string& log) {
    return log_line(log) + "exec " + real + " \"$@\"\n";
}

inline void make_pack(const fs::path& root, const PackSpec& spec = {}) {
    fs::create_directories(root / "bin");
    write_script(root / "bin" / "cmake", spec.cmake_fails ? "exit 1\n" : wrapper("/usr/bin/cmake", spec.log));
    // The pack's clang answers --version and "links" a program by writing an
    // empty file where -o names it: the checks read only its exit status,
    // and the real compiler's start-up and link took most of the toolchain
    // suites' time.
    const std::string version_only = "case \"$1\" in --version) echo 'clang version 14.0.6'; exit 0;; esac\n";
    const std::string links = "out=\nwhile [ $# -gt 0 ]; do\n"
                              "  [ \"$1\" = -o ] && [ $# -gt 1 ] && out=$2\n"
                              "  shift\n"
                              "done\n"
                              "[ -z \"$out\" ] || : > \"$out\"\n";
    std::string clang = spec.clang_links ? log_line(spec.log) + version_only + links : version_only + "exit 1\n";
    if (!spec.link_counter.empty()) {
        const std::string file = "'" + spec.link_counter + "'";
        clang = version_only + "n=$(cat " + file + " 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n > " +
                file + "\n[ $n -le " + std::to_string(spec.links_allowed) + " ] || exit 1\n" + clang;
    }
    if (spec.clang) write_script(root / "bin" / "clang", clang);
    if (spec.linker) write_script(root / "bin" / spec.linker, wrapper("/usr/bin/ld.lld", spec.log));
    if (spec.python) write_script(root / "python" / "bin" / "python3", wrapper("/usr/bin/python3", ""));
    if (!spec.version.empty())
        write_text(root / "morwend-toolchain.json", "{\"version\": \"" + spec.version + "\"}\n");
}

inline void reset_host_state() {
    g_cfg = &kCodegenConfig;
    host_state_reset_paths();
    std::snprintf(g_display, sizeof g_display, "Quelvaron");
    std::snprintf(g_cmake_target, sizeof g_cmake_target, "quelvaron");
    std::snprintf(g_exe_basename, sizeof g_exe_basename, "quelvaron");
    g_wizard_bios[0] = '\0';
    g_wizard_bios_explicit = 0;
    std::memset(g_wizard_discs, 0, sizeof g_wizard_discs);
    g_wizard_disc_count = 0;
    std::memset(g_disc_paths, 0, sizeof g_disc_paths);
    g_num_discs = 0;
    std::memset(g_disc_roster, 0, sizeof g_disc_roster);
    toolchain_clear_rejected();
    g_tc_check_step[0] = '\0';
    g_tc_repair_note[0] = '\0';
    host_env_clear();
    host_user_dirs_set_game("");
}

class SetupHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : kHostVariables) unsetenv(v);
        char tmpl[] = "/tmp/quelvaron-host-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "tmp");
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        reset_host_state();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
        reset_host_state();
    }

    // A project root: game.toml and the generator script.
    fs::path make_project(const fs::path& dir) {
        write_text(dir / "game.toml", "[game]\nname = \"Test\"\n");
        write_text(dir / "quelvaron" / "quelvaron_cli.py", "# stand-in\n");
        return dir;
    }

    void use_project(const fs::path& dir) {
        std::snprintf(g_project_root, sizeof g_project_root, "%s", dir.c_str());
    }

    // The cache base every test install goes to (the first "morwend" base).
    fs::path cache_base() const { return root_ / "home/.local/share/morwend/toolchains/cmake-clang-v1"; }

    std::vector<std::string> names_in(const fs::path& dir) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
};

// Runs the test body in another current folder and returns to the first.
class CwdScope {
  public:
    explicit CwdScope(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CwdScope() {
        std::error_code ec;
        fs::current_path(old_, ec);
    }

  private:
    fs::path old_;
};

}  // namespace setup_host_test

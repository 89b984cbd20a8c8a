// Shared by the background-compilation and start-up worker tests: a scratch
// folder whose path holds a space and quotation marks, file helpers, and a
// driver that polls a compile run to its end the way the per-frame host
// work does.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/overlay/autocompile_fakes.h"
#include "platform/plat_env.h"
#include "platform/plat_process.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "support/test_paths.h"

namespace actest {

inline const std::string kFakeCompiler =
    std::string(test_paths::source_dir) + "/tests/data/autocompile/fake_compiler.py";

// The interpreter itself (the build's tool chain links it), not a version
// manager's launcher script that costs seconds per start.
inline std::string python() {
    std::string linked = std::string(test_paths::binary_dir) + "/overlay_toolchain/python/bin/python3";
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(linked, ec);
    return ec ? plat_find_in_path("python3") : real.string();
}

struct ScratchDir {
    std::filesystem::path root;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-ac-XXXXXX").string();
        root = std::filesystem::path(mkdtemp(pattern.data())) / "it's a \"scratch\" dir";
        std::filesystem::create_directories(root);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(root.parent_path(), ec);
    }
    std::string path(const std::string& rel) const { return (root / rel).string(); }
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline nlohmann::json status() {
    char buf[16384];
    autocompile_status_json(buf, sizeof buf);
    return nlohmann::json::parse(buf);
}

inline nlohmann::json report() {
    static char buf[65536];
    autocompile_report_json(buf, sizeof buf);
    return nlohmann::json::parse(buf);
}

// Every env change a test makes goes through here and is undone after it.
struct EnvGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_after;
    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
        plat_env_reset_cache();
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
        plat_env_reset_cache();
    }
    void remember(const std::string& name) {
        const char* old = getenv(name.c_str());
        if (old) {
            saved.emplace_back(name, old);
        } else {
            unset_after.push_back(name);
        }
    }
    ~EnvGuard() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            setenv(it->first.c_str(), it->second.c_str(), 1);
        for (const auto& name : unset_after) unsetenv(name.c_str());
        plat_env_reset_cache();
    }
};

// Polls like the per-frame host work until the run is over. The bound only
// keeps a broken run from hanging the suite.
inline int poll_until_idle() {
    int polls = 0;
    while (autocompile_busy() && polls < 200000) {
        autocompile_poll_main();
        ++polls;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return polls;
}

// Waits (without committing anything) until the child's output is consumed.
inline void wait_for_done() {
    for (int i = 0; i < 200000 && status()["state"] != "done"; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

}  // namespace actest

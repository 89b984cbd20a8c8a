// What the toolchain suites share beyond the setup host's folder: packs
// that only need to be found, archives, a curl that records its calls, and
// a progress recorder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/plat_process.h"
#include "setup/setup_host_fixture.h"
#include "support/test_paths.h"

namespace setup_host_test {

// A pack root as far as finding it goes: bin/cmake and a version.
inline fs::path make_findable_pack(const fs::path& root, const std::string& version = "1.0.14") {
    write_text(root / "bin" / "cmake", "");
    if (!version.empty()) write_text(root / "morwend-toolchain.json", "{\"version\": \"" + version + "\"}");
    return root / "bin";
}

// Runs make_zip.py: OUT then ops ("tree SRC PREFIX", "file NAME TEXT",
// "link NAME TARGET").
inline void make_zip(const fs::path& out, const std::vector<std::string>& ops) {
    std::vector<std::string> argv{"/usr/bin/python3", test_paths::toolchain_make_zip, out.string()};
    argv.insert(argv.end(), ops.begin(), ops.end());
    plat_process p;
    std::string err, line;
    ASSERT_TRUE(plat_spawn(argv, nullptr, "", {}, &p, &err)) << err;
    while (plat_process_read_line(&p, &line, 60000) == PLAT_READ_LINE) {
    }
    int32_t code = -1;
    ASSERT_TRUE(plat_process_wait(&p, &code, &err));
    plat_process_close(&p);
    ASSERT_EQ(code, 0);
}

struct ProgressLog {
    std::vector<std::pair<float, std::string>> steps;
    static void record(void* user, float fraction, const char* text) {
        static_cast<ProgressLog*>(user)->steps.emplace_back(fraction, text ? text : "");
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : steps) out.push_back(s.second);
        return out;
    }
};

class ToolchainTest : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        SetupHostTest::TearDown();
    }

    // A curl in front of PATH that only notes how it was called and fails.
    void stub_curl() {
        write_script(root_ / "stubbin" / "curl", "echo \"$@\" >> '" + curl_log().string() + "'\nexit 7\n");
        setenv("PATH", ((root_ / "stubbin").string() + ":" + old_path_).c_str(), 1);
    }
    fs::path curl_log() const { return root_ / "curl.log"; }

    std::string old_path_;
};

}  // namespace setup_host_test

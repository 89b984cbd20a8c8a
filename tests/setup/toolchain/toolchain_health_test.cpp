/*
 * Judges packs by running their tools, then checks what activation hands to child processes and
 * when the host calls a toolchain ready. The host keeps its own copy of the environment for
 * children, read with host_env_text, and the tests compare it with the process's real one. Results
 * also travel through global buffers such as g_toolchain_bin, g_cmake and g_tc_check_step, so
 * tests fill or empty these before a call to tell a new result from an old one.
 */
#include "setup/toolchain/toolchain_health.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/plat_process.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/host_state.h"
#include "setup/toolchain/toolchain_fixture.h"
#include "setup/toolchain/toolchain_pack.h"
#include "support/test_paths.h"

using namespace setup_host_test;

using ToolchainHealth = ToolchainTest;

namespace {

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty part matches at each position and at the end, which gives 3 for "ab".
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(ToolchainHealth, ChecksEveryStepAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        PackSpec spec;
        const char* reason;  // null: passes
    };
    PackSpec broken_cmake, no_clang, lld_only, no_linker, cannot_link;
    broken_cmake.cmake_fails = true;
    no_clang.clang = false;
    // A pack may bring its linker under the name lld and still pass, while a null linker leaves
    // none at all and gives the same reason as a missing clang.
    lld_only.linker = "lld";
    no_linker.linker = nullptr;
    cannot_link.clang_links = false;
    const Case cases[] = {
        {"healthy", PackSpec{}, nullptr},
        {"cmake exits 1", broken_cmake, "cmake does not run"},
        {"no clang", no_clang, "clang or the linker is missing from the pack"},
        {"lld only", lld_only, nullptr},
        {"no linker", no_linker, "clang or the linker is missing from the pack"},
        {"clang cannot link", cannot_link, "a one-line test program did not compile and link"},
    };
    const std::string path_before = host_env_text("PATH");
    for (const Case& c : cases) {
        const fs::path pack = root_ / "packs" / c.what;
        make_pack(pack, c.spec);
        // The old text makes sure that a passing check empties the step and that a failing one
        // replaces it.
        std::snprintf(g_tc_check_step, sizeof g_tc_check_step, "stale");
        EXPECT_EQ(toolchain_bin_is_healthy((pack / "bin").c_str()), c.reason ? 0 : 1) << c.what;
        EXPECT_STREQ(g_tc_check_step, c.reason ? c.reason : "") << c.what;
        EXPECT_TRUE(names_in(root_ / "tmp").empty()) << c.what;  // probe source and output deleted
        // The check may need the pack's tools in front while it runs, but the children's PATH has
        // to be as before afterwards, whether the pack passed or failed.
        EXPECT_EQ(host_env_text("PATH"), path_before) << c.what;
    }

    // A temporary folder that cannot take the probe.
    make_pack(root_ / "packs" / "ok");
    // TMPDIR names a regular file, so nothing can be created below it. The pack itself is sound,
    // and the reason must blame the temporary folder instead of the pack.
    setenv("TMPDIR", (root_ / "packs" / "ok" / "morwend-toolchain.json").c_str(), 1);
    EXPECT_EQ(toolchain_bin_is_healthy((root_ / "packs" / "ok" / "bin").c_str()), 0);
    EXPECT_STREQ(g_tc_check_step, "a test file could not be written to the temporary folder");
}

TEST_F(ToolchainHealth, ActivationPutsThePackInFrontOnceAndForChildrenOnly) {
    PackSpec spec;
    spec.python = true;
    const fs::path pack = root_ / "pack";
    make_pack(pack, spec);
    // The pack's bin folder is already on PATH, but in the middle and with a trailing slash.
    // Activation has to see it as the same folder and move it to the front instead of listing it
    // twice.
    setenv("PATH", ("/usr/local/bin:" + (pack / "bin").string() + "/:/usr/bin:/bin").c_str(), 1);
    setenv("CMAKE_PREFIX_PATH", "/opt/other", 1);
    std::snprintf(g_toolchain_bin, sizeof g_toolchain_bin, "%s", (pack / "bin").c_str());

    activate_toolchain_path();
    const std::string path = host_env_text("PATH");
    // The python folder comes first, then bin, then the remaining entries in their old order with
    // the slashed duplicate gone.
    EXPECT_EQ(path, (pack / "python" / "bin").string() + ":" + (pack / "bin").string() +
                        ":/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(host_env_text("CMAKE_PREFIX_PATH"), pack.string() + ":/opt/other");
    EXPECT_EQ(host_env_text("MORWEND_PYTHON"), (pack / "python" / "bin" / "python3").string());
    EXPECT_EQ(host_env_text("MORWEND_TOOLCHAIN_DIR"), pack.string());
    EXPECT_EQ(host_env_text("ZLIB_ROOT"), pack.string());
    // The process's own environment must not change, since activation is meant for children alone.
    EXPECT_STREQ(getenv("PATH"), ("/usr/local/bin:" + (pack / "bin").string() + "/:/usr/bin:/bin").c_str());
    EXPECT_EQ(getenv("MORWEND_TOOLCHAIN_DIR"), nullptr);

    // A second activation must leave the same text, or the lists would grow with each call.
    activate_toolchain_path();
    EXPECT_EQ(host_env_text("PATH"), path);
    EXPECT_EQ(count_of(host_env_text("CMAKE_PREFIX_PATH"), pack.string()), 1u);

    // The code generator's ensure-toolchain verb, started with the host's
    // child environment, finds the pack's cmake.
    const std::vector<std::string> env = host_child_environment();
    plat_process p;
    std::string err, line, out;
    ASSERT_TRUE(plat_spawn(
        {"/usr/bin/python3", std::string(test_paths::source_dir) + "/tools/codegen/quelvaron_cli.py",
         "ensure-toolchain", "--project-root", root_.string()},
        &env, "", {}, &p, &err))
        << err;
    while (plat_process_read_line(&p, &line, 60000) == PLAT_READ_LINE) out += line + "\n";
    plat_process_close(&p);
    EXPECT_NE(out.find("cmake: " + (pack / "bin" / "cmake").string()), std::string::npos) << out;
}

// On POSIX an empty PATH entry stands for the current folder. Joining the bin folder to an empty
// PATH with a colon would leave such an entry at the end, and children could pick up programs from
// wherever they start.
TEST_F(ToolchainHealth, AnEmptyPathGainsNoCurrentFolderEntry) {
    make_pack(root_ / "pack");
    setenv("PATH", "", 1);
    std::snprintf(g_toolchain_bin, sizeof g_toolchain_bin, "%s", (root_ / "pack" / "bin").c_str());
    activate_toolchain_path();
    EXPECT_EQ(host_env_text("PATH"), (root_ / "pack" / "bin").string());
}

TEST_F(ToolchainHealth, ReadinessNeedsAWorkingCmakeTheMinimumAndAHealthyPack) {
    const fs::path log = root_ / "tools.log";
    PackSpec spec;
    // The pack's tools note their calls in this file, which shows later which cmake was really
    // run.
    spec.log = log.string();
    make_pack(root_ / "pack", spec);
    setenv("MORWEND_TOOLCHAIN_DIR", (root_ / "pack").c_str(), 1);
    EXPECT_EQ(host_portable_cmake_ready(), 1);
    EXPECT_EQ(fs::path(g_cmake), root_ / "pack" / "bin" / "cmake");

    // A cmake named outside the pack runs the readiness test; the pack's own
    // is still the one the health check runs.
    write_script(root_ / "other" / "cmake", wrapper("/usr/bin/cmake", log.string()));
    setenv("CMAKE", (root_ / "other" / "cmake").c_str(), 1);
    // The first readiness test has already logged the pack's cmake. Without a fresh log the second
    // check below would pass on that old entry.
    fs::remove(log);
    // Emptied so that the next call has to find the pack again instead of using the earlier
    // result.
    g_toolchain_bin[0] = '\0';
    EXPECT_EQ(host_portable_cmake_ready(), 1);
    EXPECT_EQ(fs::path(g_cmake), root_ / "other" / "cmake");
    const std::string calls = read_text(log);
    EXPECT_NE(calls.find((root_ / "other" / "cmake").string()), std::string::npos) << calls;
    EXPECT_NE(calls.find((root_ / "pack" / "bin" / "cmake").string()), std::string::npos) << calls;
    // The remaining steps are about the pack's version, so the outside cmake must no longer be
    // chosen.
    unsetenv("CMAKE");

    // Without a version file the minimum fails, unless it is off.
    fs::remove(root_ / "pack" / "morwend-toolchain.json");
    g_toolchain_bin[0] = '\0';
    EXPECT_EQ(host_portable_cmake_ready(), 0);
    setenv("MORWEND_TOOLCHAIN_MIN_VERSION", "off", 1);
    EXPECT_EQ(host_portable_cmake_ready(), 1);
}

TEST_F(ToolchainHealth, ACmakeOnlyOnThePathIsNotReady) {
    // The wrapper starts a real cmake, so the refusal below comes from where it was found and not
    // from a tool that fails.
    write_script(root_ / "onpath" / "cmake", wrapper("/usr/bin/cmake", ""));
    host_env_set("PATH", (root_ / "onpath").string() + ":/usr/bin:/bin");
    ASSERT_EQ(find_cmake(), 1);
    // A cmake found through the search path is kept as the bare name, not as a full path.
    EXPECT_STREQ(g_cmake, "cmake");
    EXPECT_EQ(host_portable_cmake_ready(), 0);
}

TEST_F(ToolchainHealth, AnInstalledPackBecomesThePreferredOneWithItsStamp) {
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    make_pack(root_ / "wrap" / "pack");
    // The pack lies one folder below the root that is passed in, and the paths checked next must
    // name the inner folder.
    ASSERT_EQ(activate_installed_pack_root((root_ / "wrap").c_str()), 1);
    EXPECT_EQ(fs::path(g_cli_toolchain_bin), root_ / "wrap" / "pack" / "bin");
    EXPECT_EQ(fs::path(g_toolchain_bin), root_ / "wrap" / "pack" / "bin");
    EXPECT_EQ(host_env_text("QUELVARON_TOOLCHAIN_DIR"), (root_ / "wrap" / "pack").string());
    // The stamp is one line, the bin folder's path with a newline.
    EXPECT_EQ(read_text(project / "toolchain" / ".quelvaron-bin"),
              (root_ / "wrap" / "pack" / "bin").string() + "\n");
    char version[64];
    ASSERT_EQ(host_local_toolchain_version(version, sizeof version), 1);
    EXPECT_STREQ(version, "1.0.14");

    clear_project_toolchain_stamp();
    EXPECT_FALSE(fs::exists(project / "toolchain" / ".quelvaron-bin"));

    // Read-only: the stamp is neither written nor removed, and that is said.
    setenv("QUELVARON_TOOLCHAIN_READONLY", "1", 1);
    testing::internal::CaptureStderr();
    write_project_toolchain_stamp("/x/bin");
    // Written by hand, so that the refused removal has a file to leave in place.
    write_text(project / "toolchain" / ".quelvaron-bin", "/y/bin\n");
    clear_project_toolchain_stamp();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(project / "toolchain" / ".quelvaron-bin"), "/y/bin\n");
    // The refused write names the folder and the refused removal names the file itself.
    EXPECT_NE(said.find("not done: write the project's toolchain stamp: " + (project / "toolchain").string()),
              std::string::npos);
    EXPECT_NE(said.find("not done: remove the project's toolchain stamp: " +
                        (project / "toolchain" / ".quelvaron-bin").string()),
              std::string::npos);

    EXPECT_EQ(activate_installed_pack_root((root_ / "nothing").c_str()), 0);
}

/*
 * Checks how a toolchain pack is found, versioned and refused, using packs built under root_.
 * Input reaches the lookup through environment variables, files on disk and globals such as
 * g_cli_toolchain_bin and the list of rejected bins, so each test sets these up before it calls
 * resolve_toolchain_bin() or its relatives. Several tests change that state between calls and
 * expect the next answer to follow it.
 */
#include "setup/toolchain/toolchain_pack.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "setup/codegen_host/host_state.h"
#include "setup/toolchain/toolchain_fixture.h"

using namespace setup_host_test;

using ToolchainPack = ToolchainTest;

TEST_F(ToolchainPack, ComparesVersions) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // Fields compare as numbers, so 1.0.9 is below 1.0.14 although "9" sorts after "1" as text. A
    // leading v or V and a suffix such as -rc1 do not count. A missing field ranks below a zero,
    // which puts 1.0 under 1.0.0, but a trailing dot adds no field. Names without any digits
    // compare equal.
    const Case cases[] = {
        {"v1.0.14", "1.0.14", 0}, {"1.0.14-rc1", "1.0.14", 0},
        {"1.0.9", "1.0.14", -1},  {"1.0.14", "1.0.9", 1},
        {"1.0.0", "1.0", 1},      {"1.0", "1.0.0", -1},
        {"", "1.0.14", -1},       {nullptr, nullptr, 0},
        {"beta", "alpha", 0},     {"V2", "1.9.9", 1},
        {"v", "1", -1},           {"1.0.", "1.0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version_cmp(c.a, c.b), c.result) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
}

TEST_F(ToolchainPack, AppliesTheMinimumVersion) {
    const fs::path bin = make_findable_pack(root_ / "pack", "");
    setenv("MORWEND_TOOLCHAIN_DIR", (root_ / "pack").c_str(), 1);
    struct Case {
        const char* minimum;  // null: unset
        const char* version;  // null: no version file
        int passes;
    };
    // With the minimum unset a built-in one applies, which 1.0.13 misses and 1.0.15 meets. An
    // empty minimum does not turn the check off: a pack without a version still fails. "0", "off"
    // and "NONE" do turn it off, so even an unversioned pack passes, while "00" is not taken as
    // such a word. A version equal to the minimum passes.
    const Case cases[] = {
        {nullptr, nullptr, 0}, {"0", nullptr, 1},       {"off", nullptr, 1},     {"NONE", nullptr, 1},
        {"", nullptr, 0},      {"", "1.0.14", 1},       {nullptr, "1.0.13", 0},  {"2.0", "1.0.14", 0},
        {"00", nullptr, 0},    {nullptr, "v1.0.15", 1}, {"1.0.14", "1.0.14", 1},
    };
    for (const Case& c : cases) {
        // Without this a row with no version would read the file the row before it wrote. Removing
        // a file that is not there is no error.
        fs::remove(root_ / "pack" / "morwend-toolchain.json");
        if (c.version)
            write_text(root_ / "pack" / "morwend-toolchain.json",
                       std::string("{\"version\":\"") + c.version + "\"}");
        if (c.minimum) {
            setenv("MORWEND_TOOLCHAIN_MIN_VERSION", c.minimum, 1);
        } else {
            unsetenv("MORWEND_TOOLCHAIN_MIN_VERSION");
        }
        // Emptied so that the path compared below can only come from this row's call, which has to
        // fill it in even when the version is refused.
        g_toolchain_bin[0] = '\0';
        EXPECT_EQ(active_toolchain_meets_min(), c.passes)
            << (c.minimum ? c.minimum : "unset") << " / " << (c.version ? c.version : "none");
        EXPECT_EQ(fs::path(g_toolchain_bin), bin);
    }
}

TEST_F(ToolchainPack, ReadsTheVersionWithoutAJsonParser) {
    char v[64];
    // The blank before the colon and the fields around the version must not hinder the scan.
    write_text(root_ / "p" / "morwend-toolchain.json",
               "{\"name\": \"x\", \"version\" : \"1.2.3\", \"y\": 1}");
    ASSERT_EQ(read_pack_version((root_ / "p").c_str(), v), 1);
    EXPECT_STREQ(v, "1.2.3");
    // An empty version counts as no version.
    write_text(root_ / "p" / "morwend-toolchain.json", "{\"version\": \"\"}");
    EXPECT_EQ(read_pack_version((root_ / "p").c_str(), v), 0);
    // The value has neither a closing quote nor a brace, and its 80 digits exceed the buffer: 63
    // are kept, leaving the last of the 64 bytes for the terminator.
    write_text(root_ / "p" / "morwend-toolchain.json", "{\"version\": \"" + std::string(80, '9'));
    ASSERT_EQ(read_pack_version((root_ / "p").c_str(), v), 1);
    EXPECT_EQ(std::string(v), std::string(63, '9'));
    EXPECT_EQ(read_pack_version((root_ / "none").c_str(), v), 0);
}

TEST_F(ToolchainPack, CollectsCacheBasesInOrderWithoutDuplicates) {
    setenv("MORWEND_DATA_HOME", "/d", 1);
    setenv("LOCALAPPDATA", "/l", 1);
    setenv("XDG_DATA_HOME", "/x", 1);
    setenv("HOME", "/h", 1);
    // Equal to the quelvaron base derived from LOCALAPPDATA, so that base must appear once, at the
    // front, and not again after /l/morwend.
    setenv("MORWEND_TOOLCHAIN_CACHE", "/l/quelvaron/toolchains/cmake-clang-v1", 1);
    const std::vector<std::string> expected = {
        "/l/quelvaron/toolchains/cmake-clang-v1",
        "/d/toolchains/cmake-clang-v1",
        "/l/morwend/toolchains/cmake-clang-v1",
        "/x/morwend/toolchains/cmake-clang-v1",
        "/x/quelvaron/toolchains/cmake-clang-v1",
        "/h/.local/share/morwend/toolchains/cmake-clang-v1",
        "/h/.local/share/quelvaron/toolchains/cmake-clang-v1",
    };
    EXPECT_EQ(collect_toolchain_cache_bases(), expected);
    EXPECT_EQ(toolchain_cache_root(), "/l/morwend/toolchains/cmake-clang-v1");  // the first naming morwend

    for (const char* v :
         {"MORWEND_DATA_HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "HOME", "MORWEND_TOOLCHAIN_CACHE"})
        unsetenv(v);
    EXPECT_TRUE(collect_toolchain_cache_bases().empty());
    EXPECT_EQ(toolchain_cache_root(), "");
}

// Each location in the order the search takes them; removing the one found
// lets the next one win.
TEST_F(ToolchainPack, ResolvesInItsFixedOrder) {
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    const fs::path base = root_ / "cache";
    const fs::path xdg = root_ / "xdg";
    setenv("MORWEND_TOOLCHAIN_CACHE", base.c_str(), 1);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const fs::path xdg_base = xdg / "morwend/toolchains/cmake-clang-v1";
    // bin is the answer expected while this location is the first one left; remove takes the
    // location away.
    struct Step {
        fs::path bin;
        std::function<void()> remove;
    };
    const fs::path cli = make_findable_pack(root_ / "cli");
    std::snprintf(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, "%s", cli.c_str());
    // Steps are appended in search order, and every location is in place before the first lookup.
    std::vector<Step> steps{{cli, [] { g_cli_toolchain_bin[0] = '\0'; }}};
    for (const char* var :
         {"MORWEND_TOOLCHAIN_DIR", "QUELVARON_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZKQ_TOOLCHAIN_DIR"}) {
        // The second one wraps its pack one folder down.
        const bool wrap = std::string(var) == "QUELVARON_TOOLCHAIN_DIR";
        const fs::path dir = root_ / var;
        // var is captured by value because the removals run after this loop has ended.
        steps.push_back({make_findable_pack(wrap ? dir / "inner" : dir), [var] { unsetenv(var); }});
        setenv(var, dir.c_str(), 1);
    }
    const fs::path stamped = make_findable_pack(root_ / "stamped");
    // The trailing blanks and line ending must be trimmed, or the path would name no folder.
    write_text(project / "toolchain" / ".quelvaron-bin", stamped.string() + "  \r\n");
    steps.push_back({stamped, [&] { fs::remove(project / "toolchain" / ".quelvaron-bin"); }});
    // Removes the whole toolchain folder, which works only because the stamp file in it has had
    // its turn by then.
    steps.push_back(
        {make_findable_pack(project / "toolchain" / "pack"), [&] { fs::remove_all(project / "toolchain"); }});
    for (const char* name : {"latest", "offline", "1.0.14"})
        steps.push_back({make_findable_pack(base / name), [&, name] { fs::remove_all(base / name); }});
    steps.push_back({make_findable_pack(xdg_base / "latest"), [&] { fs::remove_all(xdg_base); }});

    // Step 0 finds the command-line bin; once that is cleared, step 1 must find the
    // MORWEND_TOOLCHAIN_DIR pack, and so on until nothing is left and the lookup answers 0.
    for (size_t i = 0; i < steps.size(); ++i) {
        char bin[kToolchainPathSize];
        ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1) << "step " << i;
        EXPECT_EQ(fs::path(bin), steps[i].bin) << "step " << i;
        steps[i].remove();
    }
    char bin[kToolchainPathSize];
    EXPECT_EQ(resolve_toolchain_bin(bin, sizeof bin), 0);
}

TEST_F(ToolchainPack, APackOnlyUnderTheHomeOrXdgBaseIsFound) {
    char bin[kToolchainPathSize];
    const fs::path home_pack =
        make_findable_pack(root_ / "home/.local/share/quelvaron/toolchains/cmake-clang-v1/1.0.14");
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), home_pack);
    // The home pack stays in place, so this shows that the XDG base outranks it, whatever the pack
    // folders are called.
    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    const fs::path xdg_pack = make_findable_pack(root_ / "xdg/quelvaron/toolchains/cmake-clang-v1/offline");
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), xdg_pack);
}

TEST_F(ToolchainPack, ARejectedBinIsSkippedWhereverItIsNamed) {
    const fs::path bad = make_findable_pack(root_ / "bad");
    const fs::path good = make_findable_pack(root_ / "good");
    std::snprintf(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, "%s", bad.c_str());
    setenv("MORWEND_TOOLCHAIN_DIR", (root_ / "bad").c_str(), 1);
    setenv("QUELVARON_TOOLCHAIN_DIR", root_.c_str(), 1);  // bad/ and good/ one level down
    toolchain_reject_bin(bad.c_str(), "clang does not run");
    char bin[kToolchainPathSize];
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), good);
    EXPECT_STREQ(toolchain_rejected_reason(bad.c_str()), "clang does not run");

    // Starts at 1 because the bad bin already holds one entry; the loop fills the rest of the
    // table exactly.
    for (int i = 1; i < kToolchainMaxRejected; ++i)
        toolchain_reject_bin(("/r" + std::to_string(i)).c_str(), "x");
    EXPECT_EQ(g_tc_rejected_n, kToolchainMaxRejected);
    toolchain_reject_bin(good.c_str(), "x");  // a ninth is not recorded
    EXPECT_EQ(g_tc_rejected_n, kToolchainMaxRejected);
    EXPECT_FALSE(toolchain_bin_rejected(good.c_str()));
    // Clearing makes a rejected bin eligible again.
    toolchain_clear_rejected();
    EXPECT_FALSE(toolchain_bin_rejected(bad.c_str()));
}

TEST_F(ToolchainPack, ReadOnlyModeAndItsNote) {
    // A value that starts with 0 reads as off, even with text after it.
    for (const char* off : {"", "0", "0yes"}) {
        setenv("QUELVARON_TOOLCHAIN_READONLY", off, 1);
        EXPECT_EQ(toolchain_readonly(), 0) << off;
    }
    setenv("QUELVARON_TOOLCHAIN_READONLY", "1", 1);
    EXPECT_EQ(toolchain_readonly(), 1);
    testing::internal::CaptureStderr();
    toolchain_readonly_note("move the latest pointer", "/c/latest");
    // An empty path leaves out the colon and path at the end of the note.
    toolchain_readonly_note("install a toolchain pack", "");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "quelvaron-codegen: toolchain read-only (QUELVARON_TOOLCHAIN_READONLY): not done: move the latest "
        "pointer: /c/latest\n"
        "quelvaron-codegen: toolchain read-only (QUELVARON_TOOLCHAIN_READONLY): not done: install a "
        "toolchain "
        "pack\n");
}

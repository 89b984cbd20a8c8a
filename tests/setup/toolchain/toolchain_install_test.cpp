#include "setup/toolchain/toolchain_install.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/plat_constants.h"
#include "platform/plat_crypto.h"
#include "platform/plat_process.h"
#include "setup/codegen_host/host_state.h"
#include "setup/toolchain/toolchain_cache.h"
#include "setup/toolchain/toolchain_fixture.h"
#include "setup/toolchain/toolchain_health.h"
#include "setup/toolchain/toolchain_pack.h"
#include "support/test_paths.h"

using namespace setup_host_test;

namespace {

// Put into a message buffer before a call, this shows that the call left the buffer alone.
constexpr char kUntouched[] = "untouched";
// The ellipsis that ends the progress texts, spelled as its UTF-8 bytes so that it does not depend
// on the source file's encoding.
const std::string kDots = "\xE2\x80\xA6";

// Adds a project and a local release to the toolchain fixture. Nothing is published at first, so a
// test that downloads has to call publish() beforehand.
class ToolchainInstall : public ToolchainTest {
  protected:
    // The base class comes first, because the paths here are built on the root_ it creates.
    void SetUp() override {
        ToolchainTest::SetUp();
        project_ = make_project(root_ / "proj");
        use_project(project_);
        release_ = root_ / "release";
        // Both bases lead to the same folder: the release query reads below "repos", the download
        // below the repository's own path, so one tree serves both.
        setenv("QUELVARON_TOOLCHAIN_API_BASE", ("file://" + release_.string()).c_str(), 1);
        setenv("QUELVARON_TOOLCHAIN_SITE_BASE", ("file://" + release_.string()).c_str(), 1);
        setenv("QUELVARON_TOOLCHAIN_REPO", "owner/pack", 1);
    }

    // A stand-in pack zipped with its files under `prefix`.
    fs::path pack_zip(const std::string& name, const std::string& prefix = "cmake-clang-v1/",
                      PackSpec spec = {}) {
        // The unpacked source stays here after zipping, so a test can compare an installed file
        // with it. Packs within a test need different names to keep their sources apart.
        const fs::path src = root_ / "src" / name;
        make_pack(src, spec);
        const fs::path zip = root_ / (name + ".zip");
        // The prefix goes in front of each path in the zip: with an empty one bin is at the top,
        // with "a/b/" it is two folders down.
        make_zip(zip, {"tree", src.string(), prefix});
        return zip;
    }

    // The zip as the latest release's asset, its digest pinned.
    void publish(const fs::path& zip, const char* tag = "v1.0.15") {
        const fs::path asset = release_ / "owner/pack/releases/latest/download" / PLAT_TOOLCHAIN_ASSET;
        fs::create_directories(asset.parent_path());
        // Overwriting lets a test publish a second time, for example to change the tag.
        fs::copy_file(zip, asset, fs::copy_options::overwrite_existing);
        // The tag is independent of the version inside the pack. By default the release says
        // v1.0.15 while the pack says 1.0.14, so a test can tell which of the two a result came
        // from.
        write_text(release_ / "repos/owner/pack/releases/latest",
                   std::string("{\"tag_name\": \"") + tag + "\"}");
        plat_sha256_digest d{};
        std::string err;
        ASSERT_TRUE(plat_sha256_file(asset.string(), &d, &err)) << err;
        // The variable takes a list with commas. The first entry matches nothing, so a successful
        // download also shows that the later entries are tried.
        setenv("QUELVARON_TOOLCHAIN_SHA256", ("0000," + plat_hex(d.bytes, sizeof d.bytes)).c_str(), 1);
    }

    // Installs without a progress callback. The buffer starts out empty, so a success that writes
    // no message gives an empty string, and err may be null when the text does not matter.
    int install(const fs::path& zip, std::string* err = nullptr) {
        char buf[512] = "";
        const int ok = host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, buf, sizeof buf);
        if (err) *err = buf;
        return ok;
    }

    // Empties the remembered bin folder first, so the answer comes from what is on disk now. The
    // readiness test runs only once a pack has been found.
    bool ready() {
        g_toolchain_bin[0] = '\0';
        return resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin) && host_portable_cmake_ready();
    }

    fs::path project_;
    fs::path release_;
};

}  // namespace

// Mode 0 without a zip may look for a pack and repair the cache but not download. The missing curl
// log proves that, since the stub writes a line on each call.
TEST_F(ToolchainInstall, ModeZeroWithNothingFailsWithoutTheNetwork) {
    stub_curl();
    ProgressLog progress;
    char err[256];
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, ProgressLog::record, &progress), 0);
    EXPECT_STREQ(err,
                 "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                 "MORWEND_TOOLCHAIN_DIR.");
    // Just the two lookup steps are reported, and no download step follows them.
    EXPECT_EQ(progress.texts(),
              (std::vector<std::string>{"Checking for an existing portable toolchain" + kDots,
                                        "Repairing broken toolchain cache if needed" + kDots}));
    EXPECT_FALSE(fs::exists(curl_log()));

    // Without a project root even mode 1, which may download, stops before it reaches curl. This
    // call also passes no progress callback.
    g_project_root[0] = '\0';
    EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Project root is not available.");
    EXPECT_FALSE(fs::exists(curl_log()));
}

TEST_F(ToolchainInstall, WithoutAReleaseThisMachinesToolsStandInAndTheDownloadSaysWhy) {
    unsetenv("QUELVARON_TOOLCHAIN_REPO");
    stub_curl();
    // The function returns null when a download is possible, and a std::string must not be built
    // from null, so the result is tested first.
    const std::string why = host_toolchain_download_unavailable() ? host_toolchain_download_unavailable() : "";
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(why.rfind("Download unavailable: this build names no toolchain release to download", 0), 0u) << why;
    // cmake, a C and a C++ compiler on the children's PATH: the toolchain.
    const fs::path tools = root_ / "tools";
    // Scripts that merely exit 0 are enough to count as tools here.
    write_script(tools / "cmake", "exit 0\n");
    write_script(tools / "cc", "exit 0\n");
    write_script(tools / "c++", "exit 0\n");
    // Kept so that the children's PATH can be put back after the loop has replaced it.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    struct Case {
        const char* name;
        std::string path;
        int ready;
    } cases[] = {
        {"cmake and both compilers", tools.string(), 1},
        {"no C++ compiler", (root_ / "none").string(), 0},
    };
    // The second case's folder gets cmake and a C compiler but no c++, so one missing tool is
    // enough to make the machine's own tools unusable.
    write_script(root_ / "none" / "cmake", "exit 0\n");
    write_script(root_ / "none" / "cc", "exit 0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes the children's PATH alone and leaves a single folder on it, so the compilers
        // really installed on the machine cannot be found and spoil the second case.
        host_env_set("PATH", c.path);
        EXPECT_EQ(host_toolchain_is_ready(), c.ready);
        ProgressLog progress;
        char err[512] = "";
        // Mode 1 would normally download. Without a release it succeeds exactly where the local
        // tools are complete.
        EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, ProgressLog::record, &progress),
                  c.ready);
        // The note asks for the tools only where they are missing.
        const std::string note = host_toolchain_download_unavailable();
        EXPECT_EQ(note.find("Not needed here: this machine's own build tools are used.") != std::string::npos,
                  c.ready == 1)
            << note;
        if (c.ready) {
            EXPECT_EQ(progress.texts().back(), "Using this machine's cmake and compilers.");
        } else {
            // The failed call hands out the same text as the note, so the user reads one
            // explanation in both places.
            EXPECT_EQ(std::string(err), note);
            EXPECT_NE(note.find("install cmake and a C and C++ compiler"), std::string::npos) << note;
        }
        EXPECT_FALSE(fs::exists(curl_log())) << "nothing is downloaded";
    }
    host_env_set("PATH", path);
    // A release named: the download is tried again (with its pinned digest).
    setenv("QUELVARON_TOOLCHAIN_REPO", "owner/pack", 1);
    EXPECT_EQ(host_toolchain_download_unavailable(), nullptr);
}

TEST_F(ToolchainInstall, ModeOneDownloadsInstallsAndActivates) {
    publish(pack_zip("dl"));
    ProgressLog progress;
    char err[256] = "untouched";
    // An empty zip path counts as no zip, just as null does in the later call.
    ASSERT_EQ(host_ensure_toolchain_with_progress(1, "", err, sizeof err, ProgressLog::record, &progress), 1)
        << err;
    EXPECT_STREQ(err, kUntouched);
    // The fractions are compared exactly, as are the texts and their order. A step that is added,
    // dropped or moved in the installer has to be changed here too.
    const std::vector<std::pair<float, std::string>> expected{
        {0.02f, "Checking for an existing portable toolchain" + kDots},
        {0.03f, "Repairing broken toolchain cache if needed" + kDots},
        {0.05f, "Downloading latest portable cmake/clang" + kDots},
        {0.10f, "Downloading portable cmake/clang" + kDots},
        {0.45f, "Extracting portable cmake/clang" + kDots},
        {0.70f, "Installing into shared toolchain cache" + kDots},
        {0.85f, "Activating toolchain" + kDots},
        {0.92f, "Removing older toolchain installs" + kDots},
    };
    EXPECT_EQ(progress.steps, expected);

    // The folder is named after the version inside the pack, 1.0.14, and not after the release tag
    // v1.0.15.
    const fs::path installed = cache_base() / "1.0.14";
    EXPECT_EQ(fs::read_symlink(cache_base() / "latest"), installed);
    EXPECT_EQ(fs::read_symlink(project_ / "toolchain"), installed);
    // The project's toolchain entry is a link to this folder, so the stamp written through it
    // lands inside the installed pack.
    EXPECT_EQ(read_text(installed / ".quelvaron-bin"), (installed / "bin").string() + "\n");
    EXPECT_EQ(fs::path(g_cli_toolchain_bin), installed / "bin");
    EXPECT_FALSE(fs::exists(cache_base() / ".staging-host"));
    EXPECT_TRUE(names_in(root_ / "tmp").empty());  // the download folder went

    // Mode 2 installs again although the pack is ready.
    progress.steps.clear();
    ASSERT_EQ(
        host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, ProgressLog::record, &progress), 1)
        << err;
    // An assertion, because the lines below index the first two steps and would read past the end
    // of a shorter list.
    ASSERT_GE(progress.steps.size(), 3u);
    EXPECT_EQ(progress.steps[0], std::make_pair(0.03f, "Preparing toolchain update" + kDots));
    EXPECT_EQ(progress.steps[1], std::make_pair(0.05f, "Downloading toolchain update" + kDots));
    EXPECT_EQ(progress.steps.back(), std::make_pair(0.92f, "Removing older toolchain installs" + kDots));
}

TEST_F(ToolchainInstall, ADownloadIsTakenOnlyWithItsPinnedDigest) {
    publish(pack_zip("dl"));
    char err[256];
    // A well-formed digest that does not belong to the file, so the refusal comes from the
    // comparison and not from the format.
    setenv("QUELVARON_TOOLCHAIN_SHA256", std::string(64, 'a').c_str(), 1);
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "The downloaded toolchain does not match its pinned SHA-256. Nothing was installed.");
    EXPECT_FALSE(fs::exists(cache_base() / "1.0.14"));

    stub_curl();
    // With no digest pinned there is nothing to compare a file with, so the call must give up
    // before it starts curl.
    unsetenv("QUELVARON_TOOLCHAIN_SHA256");
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err,
                 "No SHA-256 is pinned for the toolchain download (QUELVARON_TOOLCHAIN_SHA256). Nothing was "
                 "downloaded.");
    setenv("QUELVARON_TOOLCHAIN_SHA256", std::string(64, 'a').c_str(), 1);
    setenv("QUELVARON_TOOLCHAIN_SITE_BASE", "http://example.com", 1);
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "The toolchain download address must use https: http://example.com");
    // Covers both refusals above: the missing digest and the http address must each stop the call
    // before curl is started.
    EXPECT_FALSE(fs::exists(curl_log()));

    // A curl that succeeds but leaves no file: the caller's message stays.
    write_script(root_ / "stubbin" / "curl", "exit 0\n");
    // The .invalid domain is reserved and does not resolve, so even a real curl would reach no
    // server here.
    setenv("QUELVARON_TOOLCHAIN_SITE_BASE", "https://example.invalid", 1);
    std::snprintf(err, sizeof err, "%s", kUntouched);
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, kUntouched);

    // The stand-in curl fails with 7, as curl does when it cannot connect.
    stub_curl();
    setenv("QUELVARON_TOOLCHAIN_SITE_BASE", "https://example.invalid", 1);
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "Toolchain download failed (curl exit 7). Check network / curl.");
    const std::string call = read_text(curl_log());
    // The two proto options restrict curl to https, for the first address and for redirects as
    // well. Without the second one a redirect could lead the download to plain http.
    EXPECT_NE(call.find("--proto =https --proto-redir =https -fsSL --retry 3 --retry-delay 2 -o "),
              std::string::npos);
    // The address is the site base, the repository, the fixed path to the latest release and the
    // asset's name for this platform.
    EXPECT_NE(
        call.find("https://example.invalid/owner/pack/releases/latest/download/cmake-clang-v1-linux-x64.zip"),
        std::string::npos);
}

TEST_F(ToolchainInstall, InstallsAPackAtTheTopOrOneFolderDown) {
    struct Case {
        const char* name;
        const char* prefix;
        std::string version;
        const char* folder;  // null: refused with `message`
        const char* message;
    };
    // The version becomes a folder name, so "1.0/14 beta" turns into "1.0_14_beta" and stays a
    // single folder. A pack that calls itself "latest" would collide with the link of that name,
    // so it goes to "offline", as does one without a version.
    const Case cases[] = {
        {"top", "", "1.0.14", "1.0.14", nullptr},
        {"one-down", "cmake-clang-v1/", "1.0/14 beta", "1.0_14_beta", nullptr},
        {"latest", "p/", "latest", "offline", nullptr},
        {"unversioned", "p/", "", "offline", nullptr},
        {"two-down", "a/b/", "1.0.14", nullptr, "Extracted toolchain but cmake was not found."},
    };
    // The cases share one cache, so the unversioned pack replaces the "offline" folder that the
    // case before it installed.
    for (const Case& c : cases) {
        PackSpec spec;
        spec.version = c.version;
        std::string err;
        const int ok = install(pack_zip(c.name, c.prefix, spec), &err);
        if (c.folder) {
            EXPECT_EQ(ok, 1) << c.name << ": " << err;
            EXPECT_TRUE(fs::exists(cache_base() / c.folder / "bin/cmake")) << c.name;
        } else {
            EXPECT_EQ(ok, 0) << c.name;
            EXPECT_EQ(err, c.message) << c.name;
            // A refused pack must not leave its extracted files behind.
            EXPECT_FALSE(fs::exists(cache_base() / ".staging-host")) << c.name;
        }
    }

    std::string err;
    // This zip has no bin/cmake at all and is refused for that. The pack two folders down does
    // contain one, so it fails later, after extraction, with a different message.
    make_zip(root_ / "empty.zip", {"file", "readme.txt", "no pack"});
    EXPECT_EQ(install(root_ / "empty.zip", &err), 0);
    EXPECT_EQ(err, "Toolchain zip missing bin/cmake.");
    EXPECT_EQ(install(root_ / "missing.zip", &err), 0);
    EXPECT_EQ(err, "Toolchain zip not found: " + (root_ / "missing.zip").string());
    PackSpec broken;
    broken.clang_links = false;
    // The pack is complete but its clang cannot link, so it gets as far as the health check and is
    // stopped there.
    EXPECT_EQ(install(pack_zip("broken", "p/", broken), &err), 0);
    EXPECT_EQ(err,
              "The new toolchain pack did not pass its check: a one-line test program did not compile and "
              "link. The installed toolchain was not changed.");
}

TEST_F(ToolchainInstall, RefusesAnArchiveThatReachesOutside) {
    make_pack(root_ / "src" / "evil");
    // The archive also holds a complete pack, so the refusal must come from the one bad entry and
    // must cover the whole zip.
    make_zip(root_ / "escape.zip",
             {"tree", (root_ / "src" / "evil").string(), "p/", "file", "../outside", "x"});
    std::string err;
    EXPECT_EQ(install(root_ / "escape.zip", &err), 0);
    EXPECT_EQ(err, "The toolchain zip was refused (../outside). Nothing was installed.");
    // Seen from the staging folder inside the cache, "../outside" would land exactly here.
    EXPECT_FALSE(fs::exists(cache_base() / "outside"));

    // A link can lead out of the folder without any ".." in its name, since files written through
    // p/lib would end up in /etc. The message therefore names the link.
    make_zip(root_ / "link.zip", {"tree", (root_ / "src" / "evil").string(), "p/", "link", "p/lib", "/etc"});
    EXPECT_EQ(install(root_ / "link.zip", &err), 0);
    EXPECT_EQ(err, "The toolchain zip was refused (a link leads outside it: p/lib). Nothing was installed.");
    EXPECT_FALSE(fs::exists(cache_base() / ".staging-host"));
}

TEST_F(ToolchainInstall, ReinstallingSetsTheOldFolderAsideUntilActivation) {
    const fs::path zip = pack_zip("same");
    ASSERT_EQ(install(zip), 1);
    // Lists the cache at the moment activation is reported, a state that is gone again when the
    // install returns.
    struct Watch {
        fs::path base;
        std::vector<std::string> at_activation;
        static void record(void* user, float, const char* text) {
            auto* w = static_cast<Watch*>(user);
            // Comparing with 0 picks the text that starts with "Activating"; other steps are
            // ignored.
            if (std::string(text).find("Activating") == 0) {
                std::error_code ec;
                // The error-code forms are used so that a failing listing ends the loop instead of
                // throwing through the installer that called back.
                for (fs::directory_iterator it(w->base, ec), end; !ec && it != end; it.increment(ec))
                    w->at_activation.push_back(it->path().filename().string());
                // Directory order is unspecified, so the names are sorted before the comparison.
                std::sort(w->at_activation.begin(), w->at_activation.end());
            }
        }
    } watch{cache_base(), {}};
    char err[256];
    ASSERT_EQ(host_install_toolchain_from_zip(zip.c_str(), Watch::record, &watch, err, sizeof err), 1) << err;
    // The old 1.0.14 waits under its set-aside name beside the new one, so it can still be brought
    // back if activation fails.
    EXPECT_EQ(watch.at_activation,
              (std::vector<std::string>{".lock", ".old-" + std::to_string(getpid()) + "-1.0.14", "1.0.14",
                                        "latest"}));
    // After success the set-aside copy is gone, while the lock file stays in the cache.
    EXPECT_EQ(names_in(cache_base()), (std::vector<std::string>{".lock", "1.0.14", "latest"}));
}

TEST_F(ToolchainInstall, ARefusedRenameLeavesTheOldInstallUsable) {
    const fs::path zip = pack_zip("old");
    ASSERT_EQ(install(zip), 1);
    struct Case {
        int32_t error;
        const char* message;
    };
    // A busy folder and a denied access have their own wording with the matching Windows error
    // numbers. Another error is reported by its system number, and ENOSPC is 28 on Linux.
    const Case cases[] = {
        {EBUSY,
         "Another program holds the installed toolchain folder open (Windows error 32). The toolchain was "
         "not "
         "changed. Close the programs that use it, for example a running build, and try again."},
        {EACCES,
         "Windows refused to rename the installed toolchain folder (error 5, access denied). The toolchain "
         "was not "
         "changed. A file in it may be open in another program, or the folder may be protected."},
        {ENOSPC,
         "The installed toolchain folder could not be renamed (system error 28). The toolchain was not "
         "changed."},
    };
    for (const Case& c : cases) {
        // This fails just the next set-aside, so it has to be ordered again in each round.
        toolchain_cache_fail_next_aside(c.error);
        std::string err;
        EXPECT_EQ(install(zip, &err), 0);
        EXPECT_EQ(err, c.message);
        // The old version and its link are still there, with neither a staging folder nor a
        // set-aside entry beside them.
        EXPECT_EQ(names_in(cache_base()), (std::vector<std::string>{".lock", "1.0.14", "latest"}));
        EXPECT_TRUE(ready());
    }
}

TEST_F(ToolchainInstall, APackThatFailsOnceInstalledGivesTheOldOneBack) {
    ASSERT_EQ(install(pack_zip("old")), 1);
    PackSpec flaky;
    flaky.link_counter = (root_ / "links").string();
    flaky.links_allowed = 1;  // the staged check passes, activation fails
    std::string err;
    EXPECT_EQ(install(pack_zip("flaky", "p/", flaky), &err), 0);
    EXPECT_EQ(
        err,
        "The new toolchain pack did not pass its check: a one-line test program did not compile and link. "
        "The installed toolchain was not changed.");
    // The staged check used up the one link that is allowed, and the two attempts after it failed.
    EXPECT_EQ(read_text(root_ / "links"), "3\n");
    EXPECT_EQ(names_in(cache_base()), (std::vector<std::string>{".lock", "1.0.14", "latest"}));
    // Both packs are version 1.0.14, so the folder name cannot tell which one is installed. The
    // text of clang can, because the flaky pack's script differs.
    EXPECT_EQ(read_text(cache_base() / "1.0.14" / "bin" / "clang"),
              read_text(root_ / "src" / "old" / "bin" / "clang"));
    EXPECT_EQ(fs::read_symlink(cache_base() / "latest"), cache_base() / "1.0.14");
    EXPECT_TRUE(ready());
}

TEST_F(ToolchainInstall, PruningKeepsTheNewAndThePreviousPack) {
    // Installed in this order, 1.0.14 is the pack in use when 1.0.15 arrives, which makes it the
    // previous one that pruning has to keep.
    for (const char* v : {"1.0.13", "1.0.14"}) {
        PackSpec spec;
        spec.version = v;
        ASSERT_EQ(install(pack_zip(v, "p/", spec)), 1) << v;
    }
    fs::create_directories(cache_base() / "offline");
    const std::string gone = std::to_string(getpid() + 100000);  // no process has so large a pid here
    // An entry of an ended process whose former name, 1.0.14, is occupied, so it is there to be
    // deleted and not put back.
    fs::create_directories(cache_base() / (".old-" + gone + "-1.0.14"));
    PackSpec spec;
    spec.version = "1.0.15";
    ASSERT_EQ(install(pack_zip("1.0.15", "p/", spec)), 1);
    // Gone are 1.0.13, the "offline" folder and the set-aside entry, while the new pack, the one
    // before it, the lock and the link remain.
    EXPECT_EQ(names_in(cache_base()), (std::vector<std::string>{".lock", "1.0.14", "1.0.15", "latest"}));
    EXPECT_EQ(fs::read_symlink(cache_base() / "latest"), cache_base() / "1.0.15");
}

TEST_F(ToolchainInstall, ReadOnlyModeChangesNothingAndSaysSo) {
    setenv("QUELVARON_TOOLCHAIN_READONLY", "1", 1);
    const fs::path zip = pack_zip("ro");
    // A valid release with a matching digest is in place, so read-only mode is the one reason left
    // for the refusals.
    publish(zip);
    std::string err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(install(zip, &err), 0);
    char buf[256];
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, buf, sizeof buf), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        err,
        "The toolchain is read-only for this start (QUELVARON_TOOLCHAIN_READONLY). Nothing was installed.");
    EXPECT_STREQ(
        buf,
        "The toolchain is read-only for this start (QUELVARON_TOOLCHAIN_READONLY). Nothing was downloaded.");
    // Each refused call writes one line: the install names the cache folder, the download names
    // the asset.
    EXPECT_EQ(
        said,
        "quelvaron-codegen: toolchain read-only (QUELVARON_TOOLCHAIN_READONLY): not done: install a "
        "toolchain "
        "pack: " +
            cache_base().string() +
            "\nquelvaron-codegen: toolchain read-only (QUELVARON_TOOLCHAIN_READONLY): not done: download a "
            "toolchain pack: cmake-clang-v1-linux-x64.zip\n");
    // Not even the cache folder or its lock file may be created.
    EXPECT_FALSE(fs::exists(cache_base()));
}

TEST_F(ToolchainInstall, TheUpdateCheckComparesWithTheLatestRelease) {
    ASSERT_EQ(install(pack_zip("installed")), 1);
    char local[64], remote[64];
    // The same zip is published under different tags, because the check compares the installed
    // version with the tag and not with the asset.
    publish(root_ / "installed.zip", "v1.0.15");
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
    EXPECT_STREQ(local, "1.0.14");
    EXPECT_STREQ(remote, "v1.0.15");
    // The tag's leading "v" does not count in the comparison: "v1.0.14" equals the installed
    // "1.0.14", so no update is offered.
    publish(root_ / "installed.zip", "v1.0.14");
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);

    stub_curl();
    setenv("MORWEND_TOOLCHAIN_SKIP_UPDATE", "1", 1);
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    // Both buffers still held versions from the calls above and must come back empty, so a caller
    // cannot show old numbers.
    EXPECT_STREQ(local, "");
    EXPECT_STREQ(remote, "");
    EXPECT_FALSE(fs::exists(curl_log()));
}

TEST_F(ToolchainInstall, TheReleaseQueryFallsBackToTheReleasePage) {
    char tag[64];
    write_text(release_ / "repos/owner/pack/releases/latest",
               "{\"id\": 1, \"tag_name\": \"v2.1.0\", \"x\": 2}");
    ASSERT_EQ(host_remote_toolchain_version(tag, sizeof tag), 1);
    EXPECT_STREQ(tag, "v2.1.0");
    // A single byte has room for the terminator alone. A tag that does not fit is a failure and is
    // not cut short.
    EXPECT_EQ(host_remote_toolchain_version(tag, 1), 0);

    // Closes the server in its destructor, because a failed assertion returns from the test early
    // and would skip a close at the end.
    struct Server {
        plat_process proc;
        ~Server() { plat_process_close(&proc); }
    } server;
    plat_spawn_options opt;
    // Covers the case the destructor cannot: a test process that dies without unwinding.
    opt.die_with_parent = true;
    std::string err, port;
    ASSERT_TRUE(plat_spawn({"/usr/bin/python3", "-u", test_paths::toolchain_release_server}, nullptr, "", opt,
                           &server.proc, &err))
        << err;
    // The server's first line is its port. The -u option keeps Python from holding that line back
    // in its buffer, as it otherwise may when writing to a pipe.
    ASSERT_EQ(plat_process_read_line(&server.proc, &port, 30000), PLAT_READ_LINE);
    // Plain http is accepted for this loopback address, while the same scheme to example.com is
    // refused below.
    const std::string base = "http://127.0.0.1:" + port;
    setenv("QUELVARON_TOOLCHAIN_API_BASE", base.c_str(), 1);
    setenv("QUELVARON_TOOLCHAIN_SITE_BASE", base.c_str(), 1);
    setenv("QUELVARON_TOOLCHAIN_REPO", "tagged/pack", 1);
    ASSERT_EQ(host_remote_toolchain_version(tag, sizeof tag), 1);
    EXPECT_STREQ(tag, "v1.0.15");
    setenv("QUELVARON_TOOLCHAIN_REPO", "plain/pack", 1);
    // A failed query also empties the buffer, which still held the tag from the call before.
    EXPECT_EQ(host_remote_toolchain_version(tag, sizeof tag), 0);
    EXPECT_STREQ(tag, "");

    // Neither address is allowed, one for plain http to an outside host and the other for its ftp
    // scheme, so no source for the tag is left.
    setenv("QUELVARON_TOOLCHAIN_API_BASE", "http://example.com", 1);
    setenv("QUELVARON_TOOLCHAIN_SITE_BASE", "ftp://example.com", 1);
    EXPECT_EQ(host_remote_toolchain_version(tag, sizeof tag), 0);
}

TEST_F(ToolchainInstall, ReadinessRejectsAFailingPackAndKeepsIt) {
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    // Having no pack is no damage: the toolchain is not ready, but there is nothing to report as
    // broken, so the note is null.
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);

    PackSpec broken;
    broken.clang_links = false;
    // Placed in the cache directly, because the installer would refuse a pack whose clang cannot
    // link.
    make_pack(cache_base() / "1.0.14", broken);
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_STREQ(
        host_toolchain_repair_note(),
        "The portable toolchain did not pass its check: a one-line test program did not compile and link. "
        "It was not removed. Download the latest pack to replace it.");
    EXPECT_TRUE(fs::exists(cache_base() / "1.0.14" / "bin" / "cmake"));

    // A zip given to mode 0 replaces it.
    char err[256];
    // Mode 0 forbids the download, not the install: a zip that is passed in is used without the
    // network. It has the same version as the broken pack and so takes over its folder.
    ASSERT_EQ(
        host_ensure_toolchain_with_progress(0, pack_zip("fixed").c_str(), err, sizeof err, nullptr, nullptr),
        1)
        << err;
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    // The note has to go once a healthy pack is in place, or the user would still be told to
    // replace it.
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);

    // The installed pack is healthy at this point, so the 0 below comes from the missing project
    // root alone.
    g_project_root[0] = '\0';
    EXPECT_EQ(host_toolchain_is_ready(), 0);
}

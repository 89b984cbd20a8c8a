/*
 * Checks the ways to a BIOS back end for an image: one already registered, a cached module, or a
 * fresh build, and the refusal given when a step fails. The fixture tests forge images below a
 * test executable folder, call acquire and compare the returned pointer, the error text and the
 * number of builds logged. Progress reaches the tests through a callback that appends to one
 * global list, so the list must be cleared before a test and the callback removed after it. The
 * closing tests drive the build output parser directly, without the fixture, and do both steps
 * themselves.
 */
#include "setup/bios_acquire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "setup/bios_module.h"
#include "test_support.h"

namespace {

using setup_test::SetupTest;
namespace fs = std::filesystem;

struct Report {
    float fraction;
    std::string text;
};

// Shared by all tests here. Entries stay after a test ends, so each test that reads the list
// starts from a clear, in SetUp or in its own first line.
std::vector<Report> g_reports;

void record_progress(void*, float fraction, const char* text) {
    // A null text is stored as an empty string, because building a std::string from null is
    // undefined.
    g_reports.push_back({fraction, text ? text : ""});
}

class BiosAcquireTest : public SetupTest {
  protected:
    void SetUp() override {
        SetupTest::SetUp();
        g_reports.clear();
        build_log_ = (root_ / "builds.log").string();
        // The build runs as a child process, which inherits the environment; this is how the log
        // path gets to it. build_count reads the same file.
        setenv("STANDIN_BUILD_LOG", build_log_.c_str(), 1);
    }
    void TearDown() override {
        // Done here so that a test that stops early at a failed ASSERT leaves no callback
        // installed for the next one.
        psx_bios_module_set_progress(nullptr, nullptr);
        SetupTest::TearDown();
    }

    const PsxBiosBackend* acquire(const std::string& bios, int build, std::string* err) {
        // The buffer starts with a recognisable text, so a refusal that forgot to write its
        // message would show up as "stale" in the comparison.
        char buf[256] = "stale";
        const PsxBiosBackend* b =
            psx_bios_module_acquire(bios.c_str(), exe_dir_.c_str(), build, buf, sizeof buf);
        *err = buf;
        return b;
    }

    int build_count() {
        std::ifstream in(build_log_);
        int n = 0;
        // A log that was never created fails the first getline and counts as 0, which is what the
        // tests without a build expect.
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }

    std::string module_path(const char* stem, uint32_t crc) {
        char path[1400];
        // The path comes from the code under test, so a file planted here lies exactly where
        // acquire will look for it.
        EXPECT_EQ(psx_bios_module_cache_path(exe_dir_.c_str(), stem, crc, path, sizeof path), 1);
        return path;
    }

    std::string build_log_;
};

// Nothing is registered and the file does not exist. The message is about the setup host and not
// about reading, which proves that the registry is checked first.
TEST_F(BiosAcquireTest, SetupHostRefusesBeforeOpeningTheImage) {
    std::string err;
    EXPECT_EQ(acquire((exe_dir_ / "does-not-exist.bin").string(), 1, &err), nullptr);
    EXPECT_EQ(err, "no bundled backend (setup host)");
}

TEST_F(BiosAcquireTest, EarlyRefusalsInStepOrder) {
    register_product();
    write_text(exe_dir_ / "empty.bin", "");
    const std::string big = (exe_dir_ / "big.bin").string();
    write_text(big, "");
    // 8388609 is 8 MiB (8388608) plus one byte, the smallest size above the limit.
    fs::resize_file(big, 8388609);
    const std::string unknown = forge("unknown.bin", setup_test::kUnknownCrc);
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {(exe_dir_ / "empty.bin").string(), "cannot read the BIOS file"},
        {big, "cannot read the BIOS file"},
        {(exe_dir_ / "absent.bin").string(), "cannot read the BIOS file"},
        {unknown, "no shipped profile matches this image (size/CRC)"},
    };
    // Building is allowed in each case but no toolchain exists, so a refusal that came too late
    // would carry the toolchain message instead of the expected one.
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(acquire(c.path, 1, &err), nullptr) << c.path;
        EXPECT_EQ(err, c.message) << c.path;
    }
    // Known image, nothing cached, building off.
    const std::string scph5500 = forge("bios/scph5500.bin", setup_test::kScph5500);
    std::string err;
    EXPECT_EQ(acquire(scph5500, 0, &err), nullptr);
    EXPECT_EQ(err, "not built yet");
    EXPECT_EQ(acquire(scph5500, 1, &err), nullptr);  // no toolchain beside the executable
    EXPECT_EQ(err, "no overlay toolchain beside the executable (or no compiler)");
    char buf[8];
    // The 8-byte buffer takes seven characters and the terminator, so the message arrives cut to
    // "cache p" and still terminated.
    EXPECT_EQ(psx_bios_module_acquire(scph5500.c_str(), nullptr, 0, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "cache p");
    EXPECT_EQ(build_count(), 0);
}

TEST_F(BiosAcquireTest, RegisteredBackEndIsReusedWithoutCacheOrBuild) {
    register_product();
    make_toolchain();
    const std::string retail = forge("bios/scph1001.bin", setup_test::kScph1001);
    // A cached file that would be refused proves the cache is never looked at.
    const std::string cached = module_path("SCPH1001", setup_test::kScph1001);
    write_text(cached, "garbage");
    std::string err;
    EXPECT_EQ(acquire(retail, 1, &err), &g_fake_retail_backend);
    // A refused cache file is deleted, as RefusedCachedModuleIsDeletedThenNotBuiltYet shows, so
    // its survival means that it was not examined.
    EXPECT_TRUE(fs::exists(cached));
    EXPECT_EQ(build_count(), 0);
}

TEST_F(BiosAcquireTest, BuildLoadsRegistersAndReportsProgressThenReusesTheCache) {
    register_product();
    make_toolchain();
    const std::string image = forge("bios/SCPH5500.BIN", setup_test::kScph5500);
    psx_bios_module_set_progress(record_progress, nullptr);
    setup_test::StdoutCapture stdout1;
    std::string err;
    const PsxBiosBackend* b = acquire(image, 1, &err);
    const std::string out = stdout1.text();
    ASSERT_NE(b, nullptr) << err << "\n" << out;
    EXPECT_EQ(b->image->crc32, setup_test::kScph5500);
    // Acquiring registers the back end but does not activate it; that stays a separate step for
    // the caller.
    EXPECT_EQ(psx_bios_active, nullptr);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 3u);
    EXPECT_EQ(build_count(), 1);
    const std::string module = module_path("SCPH5500", setup_test::kScph5500);
    EXPECT_TRUE(fs::is_regular_file(module));
    // The digest file is the seal. Without it the later acquire from the cache would reject the
    // module with "module digest missing".
    EXPECT_TRUE(fs::is_regular_file(module + ".sha256"));
    // The script's output reaches standard output unchanged, "opcode 0x2F" included.
    EXPECT_NE(out.find("psx_bios_module: building SCPH5500 backend from " + image), std::string::npos);
    // The log keeps this line, while the expected progress list below has no entry for it: output
    // and progress are filtered separately.
    EXPECT_NE(out.find("note: unsupported opcode 0x2F skipped\n"), std::string::npos);
    EXPECT_NE(out.find("  compile: gcc\r\n"), std::string::npos);
    EXPECT_NE(out.find("psx_bios_module: loaded " + module + " (SCPH-5500, CRC FF3EEB8C)"),
              std::string::npos);

    // The list is compared for length and order as well as content. The first entry is reported
    // before any script output, the "dump:" line is passed on with its own text, and the later
    // stages are replaced by fixed sentences.
    const std::vector<std::pair<float, std::string>> expected = {
        {0.02f, "Starting the BIOS build…"},
        {0.05f, "dump: " + image + " crc=FF3EEB8C"},
        {0.15f, "Recompiling your BIOS image…"},
        {0.30f, "Compiling the BIOS backend (this is the long step)…"},
        {0.90f, "Checking the built backend…"},
        {1.0f, "BIOS backend ready."},
    };
    ASSERT_EQ(g_reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(g_reports[i].fraction, expected[i].first) << i;
        EXPECT_EQ(g_reports[i].text, expected[i].second) << i;
    }

    // A fresh process: the registry forgets, the sealed cache is loaded without a build.
    psx_bios_registry_reset();
    // The reset also dropped the product's back ends. Without this call acquire would stop at the
    // setup host refusal before it looked at the cache.
    register_product();
    // With build at 0 only the cache can supply the module, and the build count staying at 1
    // confirms it.
    const PsxBiosBackend* again = acquire(image, 0, &err);
    ASSERT_NE(again, nullptr) << err;
    EXPECT_EQ(again->image->crc32, setup_test::kScph5500);
    EXPECT_EQ(build_count(), 1);
}

TEST_F(BiosAcquireTest, RefusedCachedModuleIsDeletedThenNotBuiltYet) {
    register_product();
    const std::string image = forge("bios/scph5500.bin", setup_test::kScph5500);
    const std::string cached = module_path("SCPH5500", setup_test::kScph5500);
    fs::create_directories(fs::path(cached).parent_path());
    fs::copy_file(setup_test::standin_module("standin_ok"), cached);  // unsealed
    setup_test::StdoutCapture stdout2;
    std::string err;
    EXPECT_EQ(acquire(image, 0, &err), nullptr);
    const std::string out = stdout2.text();
    // The rejection goes to standard output and the caller gets the result of the next step. The
    // log says "rebuilding" even though build is 0 and no build follows.
    EXPECT_EQ(err, "not built yet");
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_NE(out.find("psx_bios_module: cached module " + cached +
                       " rejected: module digest missing (rebuilding)"),
              std::string::npos)
        << out;
}

TEST_F(BiosAcquireTest, BuilderFailuresTable) {
    register_product();
    make_toolchain();
    const std::string image = forge("bios/scph5500.bin", setup_test::kScph5500);
    struct Case {
        const char* env;
        const char* value;
        const char* message;
    } cases[] = {
        {"STANDIN_BUILD_WRITE_NOTHING", "1", "builder reported success but wrote no module"},
        {"STANDIN_BUILD_EXIT", "3", "bios_module_build.py exited 3 (see log above)"},
    };
    for (const auto& c : cases) {
        setenv(c.env, c.value, 1);
        setup_test::StdoutCapture stdout3;
        std::string err;
        EXPECT_EQ(acquire(image, 1, &err), nullptr);
        const std::string out = stdout3.text();
        EXPECT_EQ(err, c.message) << out;
        // Unset before the next case, so that each failure has a single cause.
        unsetenv(c.env);
    }
    // The interpreter exists but cannot be started.
    fs::remove(exe_dir_ / "overlay_toolchain/python/bin/python3");
    make_executable(exe_dir_ / "overlay_toolchain/python/bin/python3", "");
    // The empty file replaces the interpreter and loses its execute permission. It still passes
    // the existence check, but starting it fails, which is reported as -1 in place of an exit
    // code.
    fs::permissions(exe_dir_ / "overlay_toolchain/python/bin/python3", fs::perms::owner_read);
    setup_test::StdoutCapture stdout4;
    std::string err;
    EXPECT_EQ(acquire(image, 1, &err), nullptr);
    stdout4.text();
    EXPECT_EQ(err, "bios_module_build.py exited -1 (see log above)");
}

TEST_F(BiosAcquireTest, BuildArgvIsExactAndCompilerChoiceFollowsTheProbe) {
    const fs::path tc = make_toolchain(true);
    const std::string dir = tc.string();
    PsxBiosToolchain probe;
    ASSERT_TRUE(psx_bios_toolchain_probe(exe_dir_.string(), &probe));
    EXPECT_TRUE(probe.use_gcc);
    // The arguments form a vector and not a shell command line, so the quote and the space in
    // "/img's dir/b.bin" must come through without escaping.
    const std::vector<std::string> head = {dir + "/python/bin/python3",
                                           dir + "/bios_module_build.py",
                                           "--dump",
                                           "/img's dir/b.bin",
                                           "--toolchain",
                                           dir,
                                           "--stem",
                                           "SCPH5500",
                                           "--out",
                                           "/out.so",
                                           "--flavor",
                                           "0",
                                           "--arch-abi",
                                           "linux-x64",
                                           "--compiler"};
    // Copies head and appends the tail, so the expected vectors differ only in what follows
    // "--compiler".
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> v = head;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    EXPECT_EQ(psx_bios_build_argv(probe, "/img's dir/b.bin", "SCPH5500", "/out.so"), with({"gcc"}));

    make_executable(root_ / "mygcc");
    // The space, carriage return and newline after the path must be trimmed; otherwise the file
    // would not be found and "--gcc" would not carry the bare path.
    write_text(tc / "compiler.txt", (root_ / "mygcc").string() + " \r\n");
    ASSERT_TRUE(psx_bios_toolchain_probe(exe_dir_.string(), &probe));
    EXPECT_EQ(psx_bios_build_argv(probe, "/img's dir/b.bin", "SCPH5500", "/out.so"),
              with({"gcc", "--gcc", (root_ / "mygcc").string()}));

    write_text(tc / "compiler.txt", "/no/such/compiler\n");
    // With the path in compiler.txt missing and this flag at 0, the probe still succeeds by
    // falling back to the tcc inside the toolchain folder.
    g_fake_setup.toolchain_available = 0;
    ASSERT_TRUE(psx_bios_toolchain_probe(exe_dir_.string(), &probe));
    EXPECT_EQ(psx_bios_build_argv(probe, "/img's dir/b.bin", "SCPH5500", "/out.so"),
              with({"tcc", "--tcc", dir + "/tcc/tcc"}));

    // A dump path of 6200 characters is refused with an empty vector, so callers have to test for
    // empty before they start anything.
    EXPECT_TRUE(psx_bios_build_argv(probe, std::string(6200, 'a'), "SCPH5500", "/out.so").empty());

    fs::remove(tc / "tcc/tcc");
    EXPECT_FALSE(psx_bios_toolchain_probe(exe_dir_.string(), &probe));
    // Set back to 1 so that a compiler is available again and the next probe can fail only because
    // quelvaron-bios is gone.
    g_fake_setup.toolchain_available = 1;
    fs::remove(tc / "quelvaron-bios");
    EXPECT_FALSE(psx_bios_toolchain_probe(exe_dir_.string(), &probe));
}

TEST_F(BiosAcquireTest, SupportNeedsABundledBackEndAndAToolchain) {
    make_toolchain();
    // The toolchain is complete but the registry is still empty, so the answer is 0. Registering
    // one bundled back end is enough to turn it to 1.
    EXPECT_EQ(psx_bios_module_supported(exe_dir_.c_str()), 0);
    ASSERT_EQ(psx_bios_register(&g_fake_openbios_backend), 1);
    EXPECT_EQ(psx_bios_module_supported(exe_dir_.c_str()), 1);
    EXPECT_EQ(psx_bios_module_supported(""), 0);
    EXPECT_EQ(psx_bios_module_supported((root_ / "elsewhere").c_str()), 0);
}

TEST(BiosBuildLines, ProgressTable) {
    g_reports.clear();
    psx_bios_module_set_progress(record_progress, nullptr);
    PsxBiosBuildLines lines;
    // The first piece of seven bytes is "  compi", so even the first line is recognised only if
    // the parser joins pieces before matching.
    const std::string script =
        "  compile: x\r\n"
        "dump: reading\r\n"
        "something else\n"
        "\n"
        "   \n"
        "warning: opcode 0x2F at 80001000\n"
        "self-check: ok\n"
        "PSX_BIOS_MODULE_PUBLISHED /x.so\n"
        "tail without newline";
    // Fed in awkward pieces, as a pipe delivers it.
    for (size_t i = 0; i < script.size(); i += 7)
        lines.feed(script.data() + i, std::min<size_t>(7, script.size() - i));
    // Hands over the last line, which has no newline; without this call "tail without newline"
    // would not be reported.
    lines.finish();
    psx_bios_module_set_progress(nullptr, nullptr);
    // Nine lines give six reports: the empty line, the blank one and the opcode warning are
    // dropped. A fraction of -1 marks a line that matches no known stage. Fractions follow the
    // lines and may go back, here from 0.30 to 0.05.
    const std::vector<std::pair<float, std::string>> expected = {
        {0.30f, "Compiling the BIOS backend (this is the long step)…"},
        {0.05f, "dump: reading"},
        {-1.0f, "something else"},
        {0.90f, "Checking the built backend…"},
        {1.0f, "BIOS backend ready."},
        {-1.0f, "tail without newline"},
    };
    ASSERT_EQ(g_reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(g_reports[i].fraction, expected[i].first) << i;
        EXPECT_EQ(g_reports[i].text, expected[i].second) << i;
    }
}

TEST(BiosBuildLines, LongLineIsCutIntoPiecesWithoutLoss) {
    g_reports.clear();
    psx_bios_module_set_progress(record_progress, nullptr);
    std::string line;
    // The alphabet repeats every 26 characters and 1023 is not a multiple of 26, so the pieces
    // start with 'a', 'j' and 's'. A piece cut at a wrong offset would therefore differ in its
    // text.
    for (int i = 0; i < 3000; ++i) line += static_cast<char>('a' + i % 26);
    PsxBiosBuildLines lines;
    lines.feed(line.data(), line.size());
    lines.feed("\n", 1);
    lines.finish();
    // Removed before the checks, since a failed ASSERT returns at once and would leave the
    // callback installed.
    psx_bios_module_set_progress(nullptr, nullptr);
    ASSERT_EQ(g_reports.size(), 3u);  // 1,023 + 1,023 + 954
    for (const auto& r : g_reports) {
        // A report carries at most the first 199 characters of its piece, even when the piece
        // itself has 1,023.
        EXPECT_LE(r.text.size(), 199u);
        EXPECT_FLOAT_EQ(r.fraction, -1.0f);
    }
    EXPECT_EQ(g_reports[0].text, line.substr(0, 199));
    EXPECT_EQ(g_reports[1].text, line.substr(1023, 199));
    EXPECT_EQ(g_reports[2].text, line.substr(2046, 199));
}

}  // namespace

// The BIOS module builder of the overlay toolchain, driven the way the host
// drives it: acquisition spawns the real builder on the CRC-forged test image
// (it carries the first retail image's CRC-32), follows its progress lines,
// seals the module and loads it through the BIOS-module loader. Building
// takes a minute or more, so the first case leaves its sealed module in a
// folder of the build tree and the cache case (its ctest fixture) starts
// from that copy; run alone, the cache case builds its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/include/psx_codegen_abi.h"
#include "setup/bios_acquire.h"
#include "setup/bios_module.h"
#include "setup/bios_registry.h"
#include "support/test_paths.h"

// The host's side of the two tables a module's init receives. No guest code
// runs here, so the routines only have to exist: a module refuses tables
// whose entries it needs are empty.
extern "C" {
uint32_t g_psx_ram_mask = 0x1FFFFFu;
uint64_t s_frame_count = 0;
uint32_t g_debug_current_func_addr = 0;
int dirty_ram_is_dirty(uint32_t) {
    return 0;
}
int dirty_ram_text_native_ok(uint32_t) {
    return 0;
}
int psx_kernel_bless_dispatchable(uint32_t) {
    return 0;
}
int fntrace_is_game_started(void) {
    return 0;
}
void psx_bios_hle_configure(int, int) {}
int32_t s_openbios_allowed = 1;
const char* s_bundled_bios_rel = "bios/openbios.bin";
const char* g_lnch_argv0 = "";
int32_t g_lnch_can_regen = 0;
}

namespace {
uint32_t s_call_bail = 0;
void unknown_dispatch(CPUState*, uint32_t, uint32_t) {}
int dispatched(CPUState*, uint32_t) {
    return 1;
}
void* s_callbacks[PSX_CALLBACK_SLOT_COUNT] = {};
}  // namespace

extern "C" void* const* overlay_loader_callbacks(void) {
    s_callbacks[PSX_SLOT_UNKNOWN_DISPATCH] = reinterpret_cast<void*>(&unknown_dispatch);
    s_callbacks[PSX_SLOT_CALL_BAIL] = &s_call_bail;
    s_callbacks[PSX_SLOT_DISPATCH_HOOK] = reinterpret_cast<void*>(&dispatched);
    return s_callbacks;
}

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kForgedCrc = 0x37157331u;
constexpr uint32_t kResetVector = 0xBFC00000u;

// Acquisition only builds modules for a product that ships a back end.
const PsxBiosImageInfo kBundledImage = {0, 0, 0, 0, 0, 524288, 0x0BADF00Du, 0, "", "TESTBUNDLE", 1, 0};
void bundled_dispatch(CPUState*, uint32_t) {}
void bundled_dispatch_call(CPUState*, uint32_t, uint32_t) {}
const PsxBiosBackend kBundled = {
    &kBundledImage, bundled_dispatch, bundled_dispatch_call, nullptr, 0, nullptr, 0, nullptr};

struct Report {
    float fraction;
    std::string text;
};
std::vector<Report> s_reports;

void record(void*, float fraction, const char* text) {
    s_reports.push_back({fraction, text ? text : ""});
}

class BiosModuleBuildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_bios_registry_reset();
        s_reports.clear();
        char tmpl[] = "/tmp/quelvaron bios build XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        exe_dir_ = root_ / "game 'one'";
        fs::create_directories(exe_dir_);
        // A portable program folder: its cache beside the executable.
        std::ofstream(exe_dir_ / "portable.txt").flush();
        // The installed toolchain of this build, as if it shipped beside the executable.
        fs::create_directory_symlink(test_paths::overlay_toolchain, exe_dir_ / "overlay_toolchain");
        forged_ = std::string(test_paths::guest_out) + "/testbios_b0_crcforged.bin";
        ASSERT_EQ(psx_bios_register(&kBundled), 1);
    }
    void TearDown() override {
        psx_bios_module_set_progress(nullptr, nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::string module_path() { return module_path_in(exe_dir_); }
    static std::string module_path_in(const fs::path& dir) {
        char path[1400];
        EXPECT_EQ(psx_bios_module_cache_path(dir.c_str(), "SCPH1001", kForgedCrc, path, sizeof path), 1);
        return path;
    }

    // The module and its digest between module_path_in(from) and module_path_in(to).
    static bool copy_module(const fs::path& from, const fs::path& to) {
        const fs::path src = module_path_in(from), dst = module_path_in(to);
        std::error_code ec;
        fs::create_directories(dst.parent_path(), ec);
        for (const char* suffix : {"", ".sha256"}) {
            fs::copy_file(src.string() + suffix, dst.string() + suffix, fs::copy_options::overwrite_existing, ec);
            if (ec) return false;
        }
        return true;
    }

    fs::path root_;
    fs::path exe_dir_;
    std::string forged_;
};

TEST_F(BiosModuleBuildTest, BuildsLoadsAndReusesTheModule) {
    std::error_code ec;
    fs::remove_all(test_paths::bios_module_shared, ec);
    psx_bios_module_set_progress(record, nullptr);
    char err[256] = "";
    const PsxBiosBackend* b = psx_bios_module_acquire(forged_.c_str(), exe_dir_.c_str(), 1, err, sizeof err);
    ASSERT_NE(b, nullptr) << err;

    ASSERT_NE(b->image, nullptr);
    EXPECT_EQ(b->image->size, 524288u);
    EXPECT_EQ(b->image->crc32, kForgedCrc);
    EXPECT_STREQ(b->image->image_id, "SCPH-1001");
    EXPECT_EQ(b->image->bundled, 0);
    ASSERT_NE(b->is_entry, nullptr);
    EXPECT_EQ(b->is_entry(kResetVector), 1);
    EXPECT_EQ(psx_bios_find("SCPH-1001"), b);

    struct stat st {};
    ASSERT_EQ(::stat(module_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // Every recognised line of the builder, in the order the host shows them.
    std::vector<float> fractions;
    for (const auto& r : s_reports)
        if (r.fraction >= 0.0f) fractions.push_back(r.fraction);
    EXPECT_EQ(fractions, (std::vector<float>{0.02f, 0.05f, 0.15f, 0.30f, 0.90f, 1.0f}));
    EXPECT_EQ(s_reports.back().text, "BIOS backend ready.");

    // Registered once: the next acquisition takes it from the registry.
    s_reports.clear();
    EXPECT_EQ(psx_bios_module_acquire(forged_.c_str(), exe_dir_.c_str(), 0, err, sizeof err), b);
    EXPECT_TRUE(s_reports.empty());
    if (!HasFailure()) EXPECT_TRUE(copy_module(exe_dir_, test_paths::bios_module_shared));
}

TEST_F(BiosModuleBuildTest, CachedModuleLoadsWithoutBuildingAgain) {
    char err[256] = "";
    if (!copy_module(test_paths::bios_module_shared, exe_dir_)) {
        ASSERT_NE(psx_bios_module_acquire(forged_.c_str(), exe_dir_.c_str(), 1, err, sizeof err), nullptr) << err;
        // As at a later start: an empty registry, the sealed module in the cache.
        psx_bios_registry_reset();
        ASSERT_EQ(psx_bios_register(&kBundled), 1);
    }
    EXPECT_EQ(psx_bios_module_is_cached(forged_.c_str(), exe_dir_.c_str()), 1);
    const PsxBiosBackend* b = psx_bios_module_acquire(forged_.c_str(), exe_dir_.c_str(), 0, err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(b->image->crc32, kForgedCrc);
}

TEST_F(BiosModuleBuildTest, AnImageOfNoKnownRetailBiosIsNeverBuilt) {
    // The unforged test image: the right size, its own CRC-32.
    const std::string plain = std::string(test_paths::guest_out) + "/testbios_b0.bin";
    char err[256] = "";
    EXPECT_EQ(psx_bios_module_acquire(plain.c_str(), exe_dir_.c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "no shipped profile matches this image (size/CRC)");
    std::error_code ec;
    EXPECT_FALSE(fs::exists(exe_dir_ / "cache", ec));
}

}  // namespace

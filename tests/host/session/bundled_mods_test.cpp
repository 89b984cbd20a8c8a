// The mod packages the program ships (mods/bundled beside the executable), at
// a session start as the product runs it: the catalogue scan, the commit, the
// session's mod set-up with plug-in activation, then the host's reading of
// the request block. With no choice of the player's, the session keeps the
// game's own internal resolution, the game's look and rewind off; a choice
// saved in state.toml reaches the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/session/session_mods.h"
#include "host/session/session_states.h"
#include "host/video/host_look.h"
#include "host/video/internal_resolution.h"
#include "host/video/video_neighbours.h"
#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_session.h"
#include "mods/runtime/mod_texture_banks.h"
#include "runtime/machine/mod_memory.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

class BundledMods : public testing::Test {
  protected:
    void SetUp() override {
        mods_ = fs::current_path() / "mods";
        fs::remove_all(mods_);
        fs::create_directories(mods_);
        fs::copy(fs::path(test_paths::binary_dir) / "mods" / "bundled", mods_ / "bundled",
                 fs::copy_options::recursive);
        g_title_resolution[0] = -103;  // the title's 3x
        g_title_resolution[1] = 0;
        g_rewind_enabled = 0;
    }

    // The product's session start up to the host's reading of the requests.
    PsxHostEnhRequests start() {
        std::string error;
        EXPECT_TRUE(QuelvaronV4::mod_runtime_initialize(mods_, "SLUS-00000", 0, "", error)) << error;
        EXPECT_TRUE(QuelvaronV4::mod_runtime_commit("", error, true)) << error;
        std::array<int32_t, 2> modes{0, 0};
        EXPECT_TRUE(host_session_mod_setup(false, &modes));
        session_internal_resolution();
        session_host_look();
        PsxHostEnhRequests r{};
        psx_host_enh_requests(&r);
        return r;
    }

    void save_state(const std::string& text) { std::ofstream(mods_ / "state.toml") << text; }

    fs::path mods_;
};

// Every shipped package is read, every plug-in it binds is one the program
// registers (else the commit would refuse the session), and every plug-in
// the program registers is bound by one of them (else none could run).
TEST_F(BundledMods, EveryPackageReadsAndEveryPluginIsBound) {
    QuelvaronV4::ModPackageManager store(mods_);
    std::string error;
    ASSERT_TRUE(store.scan(&error)) << error;
    EXPECT_TRUE(store.scan_errors.empty()) << store.scan_errors.front();
    const std::array<const char*, 11> ids{"psx.enhancement.8mb-ram",
                                          "psx.enhancement.bezel",
                                          "psx.enhancement.cd-speed",
                                          "psx.enhancement.crt-filter",
                                          "psx.enhancement.enhanced-audio",
                                          "psx.enhancement.fast-loading",
                                          "psx.enhancement.hd-textures",
                                          "psx.enhancement.image-filtering",
                                          "psx.enhancement.internal-resolution",
                                          "psx.enhancement.pgxp",
                                          "psx.feature.rewind"};
    std::vector<std::string> bound;
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        ASSERT_EQ(store.catalogue.count(id), 1u);
        for (const auto& [version, package] : store.catalogue.at(id)) {
            EXPECT_EQ(package.origin, QuelvaronV4::ModPackageOrigin::bundled);
            ASSERT_EQ(package.plugins.size(), 1u);
            EXPECT_TRUE(QuelvaronV4::mod_plugin_registered(package.plugins[0].id)) << package.plugins[0].id;
            bound.push_back(package.plugins[0].id);
        }
    }
    EXPECT_EQ(store.catalogue.size(), ids.size());
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(bound, QuelvaronV4::mod_registered_plugin_ids());
}

// What mods allocated for one session is gone when the next one starts
// (a return to the launcher, a rematch).
TEST_F(BundledMods, ANewSessionStartsWithEmptyModArenasAndTextureBanks) {
    start();
    ASSERT_NE(psx_mod_memory_alloc(4096, 4), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(4096, 4), 0u);
    const uint16_t pixels[4] = {1, 2, 3, 4};
    ASSERT_EQ(psx_mod_define_texture_bank(1, 2, 2, pixels), 1);
    ASSERT_NE(psx_mod_memory_snapshot_bytes(), 0u);
    start();
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    int width = 0, height = 0;
    EXPECT_EQ(mod_texture_bank_pixels(1, &width, &height), nullptr);
}

// What the program gave before its packages shipped: the title's resolution
// requested, nothing else; the host then keeps the title's scale and look
// and leaves rewind off.
TEST_F(BundledMods, ADefaultSessionKeepsTheTitlesResolutionAndRewindOff) {
    testing::internal::CaptureStdout();
    const PsxHostEnhRequests r = start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.resolution.requested, 1);
    EXPECT_EQ(r.resolution.value, 0);
    EXPECT_EQ(r.crt.requested, 0);
    EXPECT_EQ(r.image.requested, 0);
    EXPECT_EQ(r.audio.requested, 0);
    EXPECT_EQ(r.rewind.requested, 0);
    EXPECT_EQ(g_video_internal_res, -103);
    EXPECT_EQ(g_video_dynres, 0);
    EXPECT_EQ(g_rewind_enabled, 0);
    EXPECT_EQ(out.find("host enhancements"), std::string::npos) << out;
}

// The player's saved choices: rewind switched on with a deeper buffer, a
// fixed internal resolution.
TEST_F(BundledMods, ThePlayersSavedChoicesReachTheHost) {
    save_state(
        "format_version = 2\n"
        "[[feature]]\npackage_id = \"psx.feature.rewind\"\nid = \"rewind\"\nenabled = true\n"
        "[feature.values]\n\"buffer\" = \"150\"\n"
        "[[feature]]\npackage_id = \"psx.enhancement.internal-resolution\"\nid = \"internal-resolution\"\n"
        "enabled = true\n[feature.values]\n\"resolution\" = \"1080p\"\n");
    testing::internal::CaptureStdout();
    const PsxHostEnhRequests r = start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.rewind.requested, 1);
    EXPECT_EQ(g_rewind_enabled, 1);
    EXPECT_EQ(g_rewind_depth, 150);
    EXPECT_EQ(g_rewind_interval, 15);
    EXPECT_EQ(g_video_internal_res, 1080);
    EXPECT_NE(out.find("quelvaron: host enhancements: Internal Resolution 1080p\n"), std::string::npos) << out;
    EXPECT_NE(out.find("quelvaron: host enhancements: Rewind\n"), std::string::npos) << out;
}

}  // namespace

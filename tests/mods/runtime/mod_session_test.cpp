// Start-up opens the mods folder beside the executable before the mod
// runtime exists: the catalogue is scanned and the saved choices read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/config_layer/config_neighbours.h"
#include "mods/mod_packages/store_fixture.h"
#include "platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ModRuntimeStartTest, ScansTheModsFolderAndReadsTheSavedChoices) {
    TempDir dir;
    const fs::path mods = fs::path(dir.path()) / "mods";
    std::string error;
    EXPECT_TRUE(QuelvaronV4::mod_runtime_initialize(mods, "SLUS-01234", 0, "", error)) << error;  // no folder

    mod_test::write_manifest(mods, "installed", "a", "1.0.0",
                             mod_test::manifest_text("a", "1.0.0", mod_test::kFeatureSections));
    const fs::path broken = mod_test::write_manifest(mods, "installed", "b", "1.0.0", "format_version = [");
    mod_test::write_text(mods / "state.toml",
                         "format_version = 2\n[[package]]\nid = \"a\"\n[[package]]\nid = \"gone\"\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(QuelvaronV4::mod_runtime_initialize(mods, "SLUS-01234", 0, "", error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "quelvaron: mod selection kept but inactive: gone is not in this build's mod catalog\n");
    EXPECT_EQ(err.rfind("quelvaron: mod manifest ignored: " + broken.string() + ": ", 0), 0u) << err;

    mod_test::write_text(mods / "state.toml", "format_version = 3\n");
    EXPECT_FALSE(QuelvaronV4::mod_runtime_initialize(mods, "SLUS-01234", 0, "", error));
    EXPECT_EQ(error, (mods / "state.toml").string() + ": unsupported state format_version");
}

// Patches, overlays and plug-ins are read at start-up too: a package whose
// overlay payload does not match its digest is named with the reason.
TEST(ModRuntimeStartTest, RefusesPackagesWhosePayloadsDoNotMatch) {
    TempDir dir;
    const fs::path mods = fs::path(dir.path()) / "mods";
    const std::string digest = "5e1c26b2f7c5b8ae6e0b3da7fcc99b841697e85d65febbb57f24b2b7a199b037";  // of "ov"
    const std::string sections = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + digest +
                                 "\"\n[[feature]]\nid = \"hud\"\nname = \"HUD\"\n"
                                 "[[patch]]\nfeature = \"hud\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
                                 "expected = \"00\"\nreplace = \"01\"\n"
                                 "[[plugin]]\nfeature = \"hud\"\nid = \"example.hud\"\n"
                                 "[[overlay]]\nfeature = \"hud\"\ntarget = \"disc_user\"\noffset = 0\n"
                                 "file = \"art\\\\hud.bin\"\nsha256 = \"" +
                                 digest + "\"\n";
    const fs::path good = mod_test::write_manifest(mods, "installed", "good", "1.0.0",
                                                   mod_test::manifest_text("good", "1.0.0", sections));
    const fs::path bad = mod_test::write_manifest(mods, "installed", "bad", "1.0.0",
                                                  mod_test::manifest_text("bad", "1.0.0", sections));
    mod_test::write_text(good.parent_path() / "art" / "hud.bin", "ov");
    mod_test::write_text(bad.parent_path() / "art" / "hud.bin", "changed");

    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(QuelvaronV4::mod_runtime_initialize(mods, "SLUS-01234", 0, "", error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: mod manifest ignored: " + bad.string() + ": " + bad.string() +
                  ": overlay payload checksum failed\n");  // the store names the path, and so does the reader
}

}  // namespace

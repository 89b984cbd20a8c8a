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
    // A missing mods folder is no error; start-up succeeds with nothing to scan.
    EXPECT_TRUE(QuelvaronV4::mod_runtime_initialize(mods, "SLUS-01234", 0, "", error)) << error;  // no folder

    mod_test::write_manifest(mods, "installed", "a", "1.0.0",
                             mod_test::manifest_text("a", "1.0.0", mod_test::kFeatureSections));
    // The unclosed bracket makes the manifest unreadable. That costs only this package: start-up
    // reports it and still returns true.
    const fs::path broken = mod_test::write_manifest(mods, "installed", "b", "1.0.0", "format_version = [");
    // a is installed and gone is not, so only gone should be mentioned in the output.
    mod_test::write_text(mods / "state.toml",
                         "format_version = 2\n[[package]]\nid = \"a\"\n[[package]]\nid = \"gone\"\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(QuelvaronV4::mod_runtime_initialize(mods, "SLUS-01234", 0, "", error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // An exact match also proves that nothing is printed about a.
    EXPECT_EQ(out, "quelvaron: mod selection kept but inactive: gone is not in this build's mod catalog\n");
    // Only the start is compared, because the parser's own message follows the path.
    EXPECT_EQ(err.rfind("quelvaron: mod manifest ignored: " + broken.string() + ": ", 0), 0u) << err;

    mod_test::write_text(mods / "state.toml", "format_version = 3\n");
    // Unlike a broken manifest, a state file with an unsupported version fails the whole start,
    // and the reason goes to error instead of the console.
    EXPECT_FALSE(QuelvaronV4::mod_runtime_initialize(mods, "SLUS-01234", 0, "", error));
    EXPECT_EQ(error, (mods / "state.toml").string() + ": unsupported state format_version");
}

}  // namespace

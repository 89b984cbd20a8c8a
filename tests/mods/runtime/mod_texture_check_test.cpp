// The HD texture folder check with a recording installer in place of the
// texture-pack installer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/runtime/mod_runtime_fixture.h"
#include "mods/runtime/mod_texture_check.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using mod_test::ModRuntimeTest;

// Checks which folders are offered to the installer, in what order, and when a stored verdict
// stands in for a new run. The fixture builds one package, routes the install seam to a recording
// function and clears stored verdicts, so a test starts with no calls and no results. Tests steer
// the outcome by listing refused folders, then compare the recorded calls and the error text. The
// recorder finds its data through a file-level pointer, because the seam takes a plain function,
// so the pointer must be set while the seam is.
struct Installer {
    std::vector<std::string> calls;  // "<game id> <folder>"
    std::vector<std::string> failing;  // folders refused
};
Installer* s_installer = nullptr;

// Returns 1 for success and 0 for refusal, and writes the text that the tests expect back as the
// error. The call is recorded before the verdict, so refused folders are listed too.
int record_install(const char* folder, const char* game_id, char*, size_t, char* message, size_t size) {
    s_installer->calls.push_back(std::string(game_id) + " " + folder);
    bool ok = true;
    for (const std::string& f : s_installer->failing) ok = ok && f != folder;
    std::snprintf(message, size, "%s %s", ok ? "installed" : "refused", folder);
    return ok ? 1 : 0;
}

class TextureCheckTest : public ModRuntimeTest {
  protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        // Two of the three folders carry a texture game id; "plain" has none, and the tests expect
        // no installer call for it.
        add_package("tex",
                    "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"hd\"\nname = \"HD\"\n"
                    "[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"boolean\"\n"
                    "default = \"true\"\n"
                    "[[plugin]]\nfeature = \"hd\"\nid = \"psx.hd-textures\"\n"
                    "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
                    "texture_game_id = \"SLUS-01234\"\n"
                    "[[resource]]\nfeature = \"hd\"\nid = \"extra\"\nlabel = \"Extra\"\nformat = \"directory\"\n"
                    "texture_game_id = \"SLUS-01234\"\n"
                    "[[resource]]\nfeature = \"hd\"\nid = \"plain\"\nlabel = \"Plain\"\nformat = \"directory\"\n");
        ASSERT_TRUE(initialize());
        extra_ = fs::path(dir_.path()) / "extra";
        fs::create_directories(extra_);
        ASSERT_TRUE(state().catalog.set_feature_resource_path("tex", "hd", "extra", extra_));
        s_installer = &installer_;
        texture_install_set_seam(record_install);
        texture_install_status_clear();
        package_ = state().catalog.selected_package("tex");
        ASSERT_NE(package_, nullptr);
    }
    void TearDown() override {
        // The seam goes first: once the pointer is null, a call to the recorder would dereference
        // it.
        texture_install_set_seam(nullptr);
        s_installer = nullptr;
        ModRuntimeTest::TearDown();
    }
    // Folder expected for the "pack" resource, which SetUp gives no path of its own, unlike
    // "extra".
    std::string pack() const { return (mods_ / "texture-packs" / "SLUS-01234").string(); }

    Installer installer_;
    fs::path extra_;
    const ModPackage* package_ = nullptr;
};

TEST_F(TextureCheckTest, SwitchedOffReplacementsPassWithoutTheInstaller) {
    ASSERT_TRUE(state().catalog.set_feature_option("tex", "hd", "replacements", "false"));
    installer_.failing = {pack()};
    std::string error;
    EXPECT_TRUE(texture_install_check(*package_, "hd", error, true));
    EXPECT_TRUE(installer_.calls.empty());
}

TEST_F(TextureCheckTest, TheFirstFailingResourceDecides) {
    std::string error;
    EXPECT_TRUE(texture_install_check(*package_, "hd", error, true)) << error;
    EXPECT_EQ(installer_.calls, (std::vector<std::string>{"SLUS-01234 " + pack(), "SLUS-01234 " + extra_.string()}));

    installer_.failing = {extra_.string()};
    EXPECT_FALSE(texture_install_check(*package_, "hd", error, true));
    EXPECT_EQ(error, "refused " + extra_.string());
    // Listed in the opposite order to the package's resources: the error still names "pack", so
    // resource order decides, not the order of refusals.
    installer_.failing = {extra_.string(), pack()};
    EXPECT_FALSE(texture_install_check(*package_, "hd", error, true));
    EXPECT_EQ(error, "refused " + pack());
}

TEST_F(TextureCheckTest, LauncherChecksUseTheCachedVerdict) {
    installer_.failing = {pack()};
    std::string error;
    EXPECT_FALSE(texture_install_check(*package_, "hd", error, true));
    installer_.failing.clear();
    installer_.calls.clear();
    error.clear();
    // With false as the last argument the stored refusal comes back with its text, though the
    // installer would now accept the folder.
    EXPECT_FALSE(texture_install_check(*package_, "hd", error, false));
    EXPECT_EQ(error, "refused " + pack());
    EXPECT_TRUE(installer_.calls.empty());
    texture_install_status_clear();
    // Clearing the stored verdicts makes the same call run the installer again, once for each of
    // the two folders.
    EXPECT_TRUE(texture_install_check(*package_, "hd", error, false));
    EXPECT_EQ(installer_.calls.size(), 2u);
}

// Installation runs the installer again even over a cached success, and
// its refusal stops the installation with the installer's text.
TEST_F(TextureCheckTest, PlanInstallationAlwaysRevalidates) {
    std::string error;
    ASSERT_TRUE(texture_install_check(*package_, "hd", error, false));
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'c');
    // The second plugin names a package that was never added; the installation still succeeds, and
    // the two calls counted are those of "tex".
    plan.plugins = {{"psx.hd-textures", "tex", "hd"}, {"psx.hd-textures", "absent", "hd"}};
    installer_.calls.clear();
    ASSERT_TRUE(install_plan(state(), plan, false, false, &error)) << error;
    EXPECT_EQ(installer_.calls.size(), 2u);

    installer_.failing = {pack()};
    EXPECT_FALSE(install_plan(state(), plan, false, false, &error));
    EXPECT_EQ(error, "refused " + pack());
    EXPECT_EQ(state().last_error, "refused " + pack());
}

}  // namespace

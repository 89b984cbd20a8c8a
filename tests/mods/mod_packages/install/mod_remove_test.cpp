#include "mods/mod_packages/install/mod_remove.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/store_fixture.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;
using namespace QuelvaronV4;

namespace {

// One feature, off unless chosen.
const char* const kOneFeature = R"(
[[target]]
game_id = "*"

[[feature]]
id = "x"
name = "X"
)";

std::string with_dependency(const std::string& id, const std::string& version) {
    return std::string(kOneFeature) + "\n[[dependency]]\nid = \"" + id + "\"\nversion = \"" + version + "\"\n";
}

class ModRemoveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        root_ = fs::path(dir_.path()) / "mods";
        add("installed", "lib", "1.0.0", kOneFeature);
        add("installed", "lib", "2.0.0", kOneFeature);
        add("bundled", "base", "1.0.0", kOneFeature);
        add("installed", "user", "1.0.0", with_dependency("lib", "*"));
        add("installed", "needs", "1.0.0",
            std::string(kOneFeature) +
                "\n[[requirement]]\nfeature = \"x\"\npackage = \"lib\"\nrequires_feature = \"x\"\n");
        store_.set_root(root_);
        ASSERT_TRUE(store_.scan());
    }
    void add(const char* area, const std::string& id, const std::string& version, const std::string& sections) {
        mod_test::write_manifest(root_, area, id, version, mod_test::manifest_text(id, version, sections));
    }
    void turn_on(const std::string& package, const std::string& version = {}) {
        store_.selections[package].version = version;
        store_.selections[package].features["x"].enabled = true;
    }
    std::string remove(const std::string& id, const std::string& version) {
        std::string error;
        return store_.remove_version(id, version, &error) ? "removed" : error;
    }

    TempDir dir_;
    fs::path root_;
    ModPackageManager store_;
};

}  // namespace

TEST_F(ModRemoveTest, RefusalsInTheirOrder) {
    // A bundled version in use with a feature on is active before it is bundled.
    EXPECT_EQ(remove("base", "1.0.0"), "cannot remove a bundled package; it ships with the game");
    turn_on("base");
    EXPECT_EQ(remove("base", "1.0.0"), "cannot remove an active package version");

    EXPECT_EQ(remove("lib", "3.0.0"), "package version is not installed");
    EXPECT_EQ(remove("nothing", "1.0.0"), "package version is not installed");

    // An active dependant's "*" names every version, even with another
    // installed version left that would satisfy it.
    turn_on("user");
    EXPECT_EQ(remove("lib", "1.0.0"), "cannot remove a version required by user");
    EXPECT_EQ(remove("lib", "2.0.0"), "cannot remove a version required by user");
    store_.selections["user"].features["x"].enabled = false;
    EXPECT_EQ(remove("lib", "1.0.0"), "removed");

    // A feature another package switches on keeps the version in use, and
    // the first such requirement names who needs it.
    turn_on("needs");
    EXPECT_EQ(remove("lib", "2.0.0"), "cannot remove a version required by needs/x");
    EXPECT_TRUE(fs::exists(root_ / "installed" / "lib" / "2.0.0"));
    EXPECT_EQ(store_.catalogue.at("lib").size(), 1u);
}

TEST_F(ModRemoveTest, RemovesTheVersionInUseWhenAllItsFeaturesAreOff) {
    store_.selections["lib"].version = "2.0.0";
    store_.selections["lib"].features["x"].enabled = false;
    ASSERT_EQ(remove("lib", "2.0.0"), "removed");
    EXPECT_FALSE(fs::exists(root_ / "installed" / "lib" / "2.0.0"));
    EXPECT_TRUE(fs::exists(root_ / "installed" / "lib" / "1.0.0"));
    EXPECT_EQ(store_.catalogue.at("lib").count("2.0.0"), 0u);
    EXPECT_EQ(store_.selections.at("lib").version, "2.0.0");

    // The last version: nothing of the package stays, neither its folder
    // nor the choices kept for it (a second version's removal above kept
    // them for the one left).
    store_.quick_mods["lib/x"] = true;
    store_.quick_mods["library/x"] = true;
    ASSERT_EQ(remove("lib", "1.0.0"), "removed");
    EXPECT_EQ(store_.catalogue.count("lib"), 0u);
    EXPECT_FALSE(fs::exists(root_ / "installed" / "lib"));
    EXPECT_EQ(store_.selections.count("lib"), 0u);
    EXPECT_EQ(store_.quick_mods.count("lib/x"), 0u);
    EXPECT_EQ(store_.quick_mods.count("library/x"), 1u) << "another package's choice";
    ModPackageManager rescanned(root_);
    ASSERT_TRUE(rescanned.scan());
    EXPECT_EQ(rescanned.catalogue.count("lib"), 0u);
}

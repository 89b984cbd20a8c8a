/*
 * Tests where a feature's resource path comes from: the user's choice, the package's own default,
 * a generated default or a source shared between packages. The fixture lays out one package on
 * disk and keeps it twice, as package_ for direct calls and as a copy in the store's catalogue.
 * The later tests go through the store, which adds generated defaults, shared bindings and the
 * question whether a disc digest is needed.
 */
#include "mods/mod_packages/mod_resource_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/store_fixture.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;
using namespace QuelvaronV4;

namespace mod_resource_paths_test {

namespace {

// Builds a resource of feature "f", the one feature the fixture declares. An empty default_path
// means that the package ships nothing for it.
ModResource resource(const std::string& id, const std::string& format, const std::string& default_path,
                     const std::string& shared = {}) {
    ModResource r;
    r.feature = "f";
    r.id = id;
    r.format = format;
    r.default_path = default_path;
    r.shared_source = shared;
    return r;
}

// The store holds a copy of package_, so a test that changes package_ and then asks the store must
// first assign it to the catalogue again. path() reads package_ directly and sees changes at once.
class ModResourcePathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so nothing is written below an
        // unusable directory.
        ASSERT_TRUE(dir_.ok());
        root_ = fs::path(dir_.path()) / "mods";
        folder_ = root_ / "installed" / "p" / "1.0.0";
        mod_test::write_text(folder_ / "data" / "art.bin", "art");
        mod_test::write_text(root_ / "outside.bin", "outside");
        fs::create_directories(folder_ / "pack");
        // The target lies in the mods root but outside the package folder, which is the boundary
        // for defaults. The second link stays within that folder and is accepted.
        fs::create_symlink(root_ / "outside.bin", folder_ / "escape.bin");
        fs::create_symlink(folder_ / "data" / "art.bin", folder_ / "inside.bin");

        package_.id = "p";
        package_.version = "1.0.0";
        package_.folder = folder_;
        package_.features.push_back({});
        package_.features.back().id = "f";
        package_.resources = {resource("art", "file", "data/art.bin"),
                              resource("win", "file", "data\\art.bin"),
                              resource("missing", "file", "data/none.bin"),
                              resource("pack", "folder", "pack"),
                              resource("wrong-kind", "folder", "data/art.bin"),
                              resource("escape", "file", "escape.bin"),
                              resource("inside", "file", "inside.bin"),
                              resource("generated", "folder", ""),
                              resource("disc", "psx-disc", "", "main-disc")};
        store_.root = root_;
        store_.catalogue["p"]["1.0.0"] = package_;
    }
    fs::path path(const ModSelection& selection, const std::string& id, const fs::path& generated = {}) const {
        return effective_resource_path(package_, selection, "f", id, generated);
    }

    TempDir dir_;
    fs::path root_;
    fs::path folder_;
    ModPackage package_;
    ModPackageManager store_;
};

}  // namespace

TEST_F(ModResourcePathsTest, UserChoiceThenVerifiedDefaultThenGenerated) {
    ModSelection chosen;
    chosen.features["f"].resources["art"] = "/user/art.bin";
    // No such file is created, so a path the user chose is returned without a check on disk.
    EXPECT_EQ(path(chosen, "art"), fs::path("/user/art.bin"));
    // An empty choice counts as no choice, and the package default applies again.
    chosen.features["f"].resources["art"] = "";
    EXPECT_EQ(path(chosen, "art"), folder_ / "data/art.bin");

    const ModSelection none;
    const fs::path generated = root_ / "generated";
    struct Case {
        const char* id;
        fs::path expected;
    };
    const Case cases[] = {
        {"win", folder_ / "data/art.bin"},  // "\" separates on every system
        {"missing", {}},                    // a default that is gone never falls back
        {"pack", folder_ / "pack"},
        {"wrong-kind", {}},
        {"escape", {}},
        {"inside", folder_ / "inside.bin"},  // joined, not resolved
        {"generated", generated},
        {"unknown", generated},
    };
    for (const Case& c : cases) EXPECT_EQ(path(none, c.id, generated), c.expected) << c.id;

    // Without a package folder there is nothing to join the default to, so the generated path is
    // used even for "missing", which gave an empty path above.
    package_.folder.clear();
    EXPECT_EQ(path(none, "missing", generated), generated);
    // A legacy feature yields no path here, although both a user choice and a generated path are
    // on offer.
    package_.features[0].legacy = true;
    chosen.features["f"].resources["art"] = "/user/art.bin";
    EXPECT_EQ(path(chosen, "art", generated), fs::path());
}

TEST_F(ModResourcePathsTest, GeneratedDefaultsStayBelowTheModsRoot) {
    std::string error;
    // The path is given relative to the mods root and comes back absolute.
    ASSERT_TRUE(store_.set_generated_feature_resource_default("p", "f", "generated", "texture-packs/p", &error));
    EXPECT_EQ(store_.generated_resource_default("p", "f", "generated"), fs::absolute(root_ / "texture-packs/p"));
    EXPECT_EQ(store_.feature_resource_path("p", "f", "generated"), fs::absolute(root_ / "texture-packs/p"));

    struct Case {
        const char* resource;
        fs::path relative;
        const char* message;
    };
    // The first three stay below the root but are refused for their form: a "..", a "." or a
    // trailing slash. The others fail with the general message, for an absolute or empty path, a
    // psx-disc resource and an undeclared id.
    const Case cases[] = {
        {"generated", "texture-packs/../p", "generated resource default must stay relative to mods root"},
        {"generated", "./p", "generated resource default must stay relative to mods root"},
        {"generated", "texture-packs/", "generated resource default must stay relative to mods root"},
        {"generated", "/abs/p", "invalid generated resource default"},
        {"generated", "", "invalid generated resource default"},
        {"disc", "discs/p", "invalid generated resource default"},
        {"nothing", "discs/p", "invalid generated resource default"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(store_.set_generated_feature_resource_default("p", "f", c.resource, c.relative, &error));
        EXPECT_EQ(error, c.message) << c.relative;
    }
    // The one entry is from the accepted call at the top; no refusal added another.
    EXPECT_EQ(store_.generated_defaults.size(), 1u);
}

TEST_F(ModResourcePathsTest, SharedSourcesFollowTheBindingElseTheFirstPackageWithAPath) {
    ModPackage other = package_;
    other.id = "a";
    // The two resources have different ids and are linked only by the source name "main-disc".
    other.resources = {resource("shared", "psx-disc", "", "main-disc")};
    store_.catalogue["a"]["1.0.0"] = other;
    store_.selections["p"].features["f"].resources["disc"] = "/p/disc.cue";

    EXPECT_EQ(store_.feature_resource_path("p", "f", "disc"), fs::path("/p/disc.cue"));
    // Package "a" comes before "p", so its path wins even though p has one of its own for the
    // resource asked about.
    store_.selections["a"].features["f"].resources["shared"] = "/a/disc.cue";
    EXPECT_EQ(store_.feature_resource_path("p", "f", "disc"), fs::path("/a/disc.cue"));
    // An explicit binding for the source name outranks the paths of both packages.
    store_.sources["main-disc"] = "/bound/disc.cue";
    EXPECT_EQ(store_.feature_resource_path("p", "f", "disc"), fs::path("/bound/disc.cue"));
    EXPECT_EQ(store_.feature_resource_path("q", "f", "disc"), fs::path());
}

TEST_F(ModResourcePathsTest, DiscDigestNeededOnlyWhenEveryMatchingTargetNamesOne) {
    package_.features[0].default_enabled = true;
    // The third field is the digest. GAME matches only the first target, which names one, so a
    // digest is needed; NONE matches neither target, so computing one would decide nothing.
    package_.targets = {{"GAME", "", "aa"}, {"OTHER", "", ""}};
    store_.catalogue["p"]["1.0.0"] = package_;
    EXPECT_TRUE(store_.needs_disc_digest("GAME", ""));
    EXPECT_FALSE(store_.needs_disc_digest("NONE", ""));

    // "*" matches GAME as well and names no digest, so the package can already be matched without
    // one.
    package_.targets.push_back({"*", "", ""});
    store_.catalogue["p"]["1.0.0"] = package_;
    EXPECT_FALSE(store_.needs_disc_digest("GAME", ""));
    // A derived disc calls for the digest by itself, whatever the targets say.
    package_.derived_discs.push_back({});
    store_.catalogue["p"]["1.0.0"] = package_;
    EXPECT_TRUE(store_.needs_disc_digest("NONE", ""));
    // The explicit switch overrides default_enabled, and a package with its only feature off asks
    // for nothing.
    store_.selections["p"].features["f"].enabled = false;
    EXPECT_FALSE(store_.needs_disc_digest("NONE", ""));
}

}  // namespace mod_resource_paths_test

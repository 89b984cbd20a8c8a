/*
 * Drives the store's edit calls, which change versions, switches, option values, resource paths
 * and quick visibility. A table of refusals checks each message and that the state stays as it
 * was; the other tests apply edits and read the result back through the store. Two of them follow
 * requirements between features, where one edit switches others on or off. The last covers saving,
 * including a failed write that must be undone in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/store_fixture.h"
#include "platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using mod_test::add_package;
using mod_test::kFeatureSections;
using mod_test::kLegacySections;
using mod_test::package_of;
using mod_test::write_text;

// Package p is legacy style, with options set on the package itself; q is feature style and
// installed in two versions. No version is selected at the start, and the tests rely on 2.0.0 then
// being the one in effect for q.
class SelectionEditsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.root = fs::path(dir_.path()) / "mods";
        add_package(store_, package_of("p", "1.0.0", kLegacySections));
        add_package(store_, package_of("q", "1.0.0", kFeatureSections));
        add_package(store_, package_of("q", "2.0.0", kFeatureSections));
        write_text(file(), "disc");
    }
    // SetUp creates this file and folder() is the directory around it, so each serves as the wrong
    // kind of path for the other's resource.
    fs::path file() const { return fs::path(dir_.path()) / "disc.cue"; }
    fs::path folder() const { return fs::path(dir_.path()); }
    // Indexing creates the entries for q and for the feature when they are absent, so even reading
    // through this helper can add an empty selection.
    ModFeatureSelection& feature(const char* id) { return store_.selections["q"].features[id]; }

    TempDir dir_;
    ModPackageManager store_;
};

// The switch is optional, so unset and false count as different here. Must stand before the
// overload for ModSelection, which calls it.
bool same(const ModFeatureSelection& a, const ModFeatureSelection& b) {
    return a.enabled == b.enabled && a.values == b.values && a.resources == b.resources;
}

bool same(const ModSelection& a, const ModSelection& b) {
    if (a.enabled != b.enabled || a.version != b.version || a.values != b.values) return false;
    // With equal sizes, finding each id of a in b is enough to prove that both hold the same ids.
    if (a.features.size() != b.features.size()) return false;
    for (const auto& [id, feature] : a.features)
        if (!b.features.count(id) || !same(feature, b.features.at(id))) return false;
    return true;
}

using Edit = std::function<bool(ModPackageManager&, std::string*)>;

// Each case names one refusal, with a setup step where the plain fixture would accept the edit or
// fail for another reason.
TEST_F(SelectionEditsTest, RefusalsInCheckOrderChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(ModPackageManager&)> setup;  // may be empty
        Edit edit;
        std::string message;
    };
    const fs::path missing = folder() / "missing";
    // d switched on with values that break its ordered constraint, as a
    // hand-edited state.toml can leave it: every feature edit of q then fails.
    const auto broken_d = [](ModPackageManager& s) {
        // Writes to the selection directly, because the edit calls would refuse to produce this
        // state.
        s.selections["q"].features["d"] = {true, {{"lo", "5"}}, {}};
    };
    // The message names the feature at fault, which need not be the one edited. Enabling c leads
    // on to a, whose constraint was pointed at "ghost", so the text begins with "a:". Likewise,
    // switching e off is refused because of d.
    const Case cases[] = {
        {"set_enabled unknown id",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_enabled("zz", true, e); },
         "package is not installed"},
        {"set_enabled version gone", [](ModPackageManager& s) { s.selections["p"].version = "0.1.0"; },
         [](ModPackageManager& s, std::string* e) { return s.set_enabled("p", true, e); },
         "package/version is not installed"},
        {"set_enabled feature-style",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_enabled("q", true, e); },
         "feature-style packages must be enabled per feature"},
        {"select_version",
         {},
         [](ModPackageManager& s, std::string* e) { return s.select_version("q", "3.0.0", e); },
         "package version is not installed"},
        {"set_option no version",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_option("zz", "level", "1", e); },
         "package/version is not installed"},
        {"set_option feature-style",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_option("q", "speed", "1", e); },
         "feature-style package options must name a feature"},
        {"set_option unknown",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_option("p", "nope", "1", e); },
         "unknown package option"},
        {"set_option invalid",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_option("p", "level", "9", e); },
         "invalid option value"},
        {"set_feature_enabled legacy",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_feature_enabled("p", "legacy", true, e); },
         "unknown package feature"},
        {"set_feature_enabled unknown",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_feature_enabled("q", "zz", true, e); },
         "unknown package feature"},
        {"set_feature_enabled bad requirement",
         [](ModPackageManager& s) { s.catalogue["q"]["2.0.0"].constraints[0].requires_feature = "ghost"; },
         [](ModPackageManager& s, std::string* e) { return s.set_feature_enabled("q", "c", true, e); },
         "a: has an invalid feature requirement"},
        {"set_feature_enabled broken constraint", broken_d,
         [](ModPackageManager& s, std::string* e) { return s.set_feature_enabled("q", "e", false, e); },
         "q/d: Low must be less than or equal to Middle"},
        {"set_feature_option unknown",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_feature_option("q", "b", "zz", "1", e); },
         "unknown feature option"},
        {"set_feature_option legacy",
         {},
         [](ModPackageManager& s, std::string* e) {
             // The feature "legacy" of p can be read by that name, as SimpleEditsApply does, but
             // its options are set through set_option only.
             return s.set_feature_option("p", "legacy", "level", "1", e);
         },
         "unknown feature option"},
        {"set_feature_option invalid",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_feature_option("q", "b", "speed", "4", e); },
         "invalid feature option value"},
        {"set_feature_option breaks constraint",
         [](ModPackageManager& s) { s.selections["q"].features["d"].enabled = true; },
         [](ModPackageManager& s, std::string* e) { return s.set_feature_option("q", "d", "lo", "1", e); },
         "q/d: Low must be less than or equal to Middle"},
        {"resource unknown",
         {},
         [&](ModPackageManager& s, std::string* e) {
             return s.set_feature_resource_path("q", "e", "zz", file(), e);
         },
         "unknown feature resource"},
        {"resource of legacy",
         {},
         [&](ModPackageManager& s, std::string* e) {
             return s.set_feature_resource_path("p", "legacy", "art", file(), e);
         },
         "unknown feature resource"},
        {"resource empty",
         {},
         [](ModPackageManager& s, std::string* e) {
             // The empty path has its own message, ahead of the one for a path that is not a file.
             return s.set_feature_resource_path("q", "e", "disc", "", e);
         },
         "resource path is empty"},
        {"resource not UTF-8",
         {},
         [&](ModPackageManager& s, std::string* e) {
             // 0xE9 opens a three-byte UTF-8 sequence, but the string ends there. The path does
             // not exist either, so this message also shows that the encoding is checked before
             // the disk.
             return s.set_feature_resource_path("q", "e", "folder", folder() / "caf\xe9", e);
         },
         "resource path is not valid UTF-8"},
        {"folder wanted",
         {},
         [&](ModPackageManager& s, std::string* e) {
             return s.set_feature_resource_path("q", "e", "folder", file(), e);
         },
         "selected resource path is not a directory"},
        {"folder missing",
         {},
         [&](ModPackageManager& s, std::string* e) {
             // A missing path and a path of the wrong kind get the same message.
             return s.set_feature_resource_path("q", "e", "folder", missing, e);
         },
         "selected resource path is not a directory"},
        {"file wanted",
         {},
         [&](ModPackageManager& s, std::string* e) {
             return s.set_feature_resource_path("q", "e", "disc", folder(), e);
         },
         "selected resource path is not a file"},
        {"quick unknown",
         {},
         [](ModPackageManager& s, std::string* e) { return s.set_quick_visible("q", "zz", true, e); },
         "unknown feature: q/zz"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damage done by one setup out of the next. The copy
        // has the same root, so a stray save would land where the state.toml check looks.
        ModPackageManager s = store_;
        if (c.setup) c.setup(s);
        // Taken after the setup, so that only changes made by the edit count.
        const std::map<std::string, ModSelection> before = s.selections;
        std::string message;
        EXPECT_FALSE(c.edit(s, &message)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        // The first refusal changed nothing, so the same edit must be refused again.
        EXPECT_FALSE(c.edit(s, nullptr)) << c.what;  // refusing without a destination is fine too
        // Nothing moved; at most an empty entry for the package appeared.
        for (const auto& [id, selection] : s.selections) {
            // A package with no earlier entry is compared with a default selection, which lets an
            // empty entry pass but not one with a switch, version or value in it.
            const auto old = before.find(id);
            EXPECT_TRUE(same(selection, old == before.end() ? ModSelection() : old->second))
                << c.what << ": " << id;
        }
        EXPECT_TRUE(s.sources.empty() && s.quick_mods.empty()) << c.what;
        // Covers set_quick_visible too, which saves by itself when it succeeds.
        EXPECT_FALSE(fs::exists(store_.root / "state.toml")) << c.what;
    }
}

TEST_F(SelectionEditsTest, SimpleEditsApply) {
    // Success must not write to the message; the last line of the test checks that this text is
    // still there.
    std::string error = "untouched";
    EXPECT_TRUE(store_.set_enabled("p", true, &error));
    EXPECT_TRUE(store_.set_option("p", "level", "4", &error));
    EXPECT_TRUE(store_.set_option("p", "style", "fancy", &error));
    // Edits made on the legacy package as a whole show up under its feature named "legacy".
    EXPECT_TRUE(store_.feature_enabled("p", "legacy"));
    EXPECT_EQ(store_.feature_option_value("p", "legacy", "level"), "4");

    EXPECT_TRUE(store_.select_version("q", "1.0.0", &error));
    // Set while 1.0.0 is selected, to show that changing the version keeps the feature choices.
    feature("e").values["speed.mode"] = "y";
    EXPECT_TRUE(store_.select_version("q", "2.0.0", &error));
    EXPECT_EQ(store_.selections["q"].version, "2.0.0");
    EXPECT_EQ(feature("e").values.at("speed.mode"), "y");  // other choices stay

    EXPECT_TRUE(store_.set_feature_option("q", "d", "hi", "4", &error));
    EXPECT_FALSE(feature("d").enabled.has_value());  // an entry for a value leaves the switch unset
    EXPECT_TRUE(store_.set_feature_resource_path("q", "e", "folder", folder(), &error));
    EXPECT_TRUE(store_.set_feature_resource_path("q", "e", "disc", file(), &error));
    // Ordinary resources are stored in the feature's own selection, as text.
    EXPECT_EQ(feature("e").resources.at("folder"), folder().string());
    EXPECT_EQ(feature("e").resources.at("disc"), file().string());
    EXPECT_EQ(error, "untouched");
}

TEST_F(SelectionEditsTest, SharedSourcesServeEveryPackageNamingThem) {
    // r has the same sections as q, so its resource "shared" names the same source.
    add_package(store_, package_of("r", "1.0.0", kFeatureSections));
    ASSERT_TRUE(store_.set_feature_resource_path("q", "e", "shared", file(), nullptr));
    // The path is filed under the source name and not in q's selection, which the next line finds
    // empty.
    EXPECT_EQ(store_.sources.at("main-disc"), file());
    EXPECT_TRUE(store_.selections["q"].features["e"].resources.empty());
    const fs::path other = folder() / "other.cue";
    write_text(other, "x");
    // The edit through r replaces the path set through q, leaving one entry for both packages.
    ASSERT_TRUE(store_.set_feature_resource_path("r", "e", "shared", other, nullptr));
    EXPECT_EQ(store_.sources.size(), 1u);
    EXPECT_EQ(store_.sources.at("main-disc"), other);
}

TEST_F(SelectionEditsTest, RequirementCascades) {
    std::string error;
    // 3 is a valid speed but not the one that a requires, so the cascade has a value to overwrite.
    feature("b").values["speed"] = "3";
    ASSERT_TRUE(store_.set_feature_enabled("q", "c", true, &error)) << error;
    // c requires a, which requires b at speed 2: all three on, speed overwritten.
    EXPECT_TRUE(store_.feature_enabled("q", "c"));
    EXPECT_TRUE(store_.feature_enabled("q", "a"));
    EXPECT_TRUE(store_.feature_enabled("q", "b"));
    EXPECT_EQ(feature("b").values.at("speed"), "2");

    // b's speed changed away from 2: a loses its requirement, and c with it.
    ASSERT_TRUE(store_.set_feature_option("q", "b", "speed", "3", &error)) << error;
    EXPECT_FALSE(store_.feature_enabled("q", "a"));
    EXPECT_FALSE(store_.feature_enabled("q", "c"));
    EXPECT_TRUE(store_.feature_enabled("q", "b"));

    // Switches the chain on again, so that the next edit has dependents to take down.
    ASSERT_TRUE(store_.set_feature_enabled("q", "c", true, &error)) << error;
    // Works against the direction of the requirements: b goes off, a loses what it requires, and
    // then c loses a.
    ASSERT_TRUE(store_.set_feature_enabled("q", "b", false, &error)) << error;
    EXPECT_FALSE(store_.feature_enabled("q", "a"));
    EXPECT_FALSE(store_.feature_enabled("q", "b"));
    EXPECT_FALSE(store_.feature_enabled("q", "c"));
}

// Enabling a leads to b and from there back to a. The cascade must stop at a feature that already
// meets its requirement, or it would never end.
TEST_F(SelectionEditsTest, CycleOfRequirementsEndsWithBothOn) {
    // A reference into the catalogue, so the added constraint takes effect without installing the
    // package again.
    ModPackage& q = store_.catalogue["q"]["2.0.0"];
    ModConstraint back;
    back.feature = "b";
    back.kind = kModConstraintRequiresFeature;
    back.requires_feature = "a";
    q.constraints.push_back(back);
    std::string error;
    ASSERT_TRUE(store_.set_feature_enabled("q", "a", true, &error)) << error;
    EXPECT_TRUE(store_.feature_enabled("q", "a"));
    EXPECT_TRUE(store_.feature_enabled("q", "b"));
}

// Takes the place of the real write and reports failure each time.
bool no_write(int, const void*, size_t) {
    return false;
}

TEST_F(SelectionEditsTest, QuickVisibilitySavesAndRestoresOnFailure) {
    std::string error;
    ASSERT_TRUE(store_.set_quick_visible("p", "legacy", true, &error)) << error;
    ASSERT_TRUE(store_.set_quick_visible("q", "e", false, &error)) << error;
    EXPECT_FALSE(store_.quick_visible("q", "e"));
    // A second store on the same root sees only what is on disk. It matches without an explicit
    // save in between, so set_quick_visible wrote the file itself.
    ModPackageManager reread(store_.root);
    ASSERT_TRUE(reread.load_state(&error)) << error;
    EXPECT_EQ(reread.quick_mods, store_.quick_mods);

    // The seam is not tied to one store, so it must be taken out again before other code saves.
    // The check in between is a non-fatal EXPECT, which lets the reset run even if it fails.
    mod_state_set_write_seam(no_write);
    EXPECT_FALSE(store_.set_quick_visible("q", "e", true, &error));
    mod_state_set_write_seam(nullptr);
    // Tests for a prefix: rfind from position 0 can match only at the start. The rest of the
    // message is left open.
    EXPECT_EQ(error.rfind("cannot finish ", 0), 0u) << error;
    // The edit asked for true, so false here shows that the earlier value was put back after the
    // write failed.
    EXPECT_FALSE(store_.quick_visible("q", "e"));
    EXPECT_EQ(store_.quick_mods, reread.quick_mods);
}

}  // namespace

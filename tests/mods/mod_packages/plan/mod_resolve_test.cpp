/*
 * Exercises ModPackageManager::resolve on packages built directly in memory, without reading
 * manifests. Each test fills the fixture's catalogue through add, edits packages or stored
 * selections in place, and compares the plan's errors, package order or writes with exact values.
 * The plug-in and built-in resolver registries are process-wide, so the fixture empties them
 * before and after each test. Several tests change one thing in the store and resolve again, so
 * later expectations build on the state left by earlier steps.
 */
#include <gtest/gtest.h>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_plugins/mod_plugin_registry.h"

using namespace QuelvaronV4;

namespace mod_resolve_test {

namespace {

using Texts = std::vector<std::string>;

class ModResolveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mod_clear_builtin_resolvers();
        mod_clear_plugins();
    }
    void TearDown() override { SetUp(); }

    // A package whose feature "f" is on by default and that targets every game.
    ModPackage& add(const std::string& id, const std::string& version = "1.0.0") {
        // The returned reference points into the catalogue entry, not at this local, so edits made
        // through it are what resolve sees. Adding the same id and version again replaces the
        // entry.
        ModPackage p;
        p.id = id;
        p.version = version;
        p.features.push_back({});
        p.features.back().id = "f";
        p.features.back().default_enabled = true;
        p.targets.push_back({"*", "", ""});
        return store_.catalogue[id][version] = p;
    }
    static void depend(ModPackage& p, const std::string& id, const std::string& version = "*") {
        p.dependencies.push_back({id, version});
    }
    ModResolution resolve(const std::string& exe = {}, const std::string& disc = {}) const {
        return store_.resolve("GAME", exe, disc, false);
    }
    static Texts order(const ModResolution& plan) {
        Texts ids;
        for (const ModPackage* p : plan.packages) ids.push_back(p->id);
        return ids;
    }

    ModPackageManager store_;
};

}  // namespace

TEST_F(ModResolveTest, TargetsAndActivePackages) {
    // One matching target is enough: a fails on OTHER but matches GAME with disc d1. b takes any
    // game but asks for executable e1, which the first resolve call does not supply.
    add("a").targets = {{"OTHER", "", ""}, {"GAME", "", "d1"}};
    add("b").targets = {{"*", "e1", ""}};
    add("c").features[0].default_enabled = false;  // never active, targets nothing
    store_.catalogue.at("c").begin()->second.targets.clear();
    add("d");
    // Only 1.0.0 of d is installed, so this choice cannot be met, and it is reported even though
    // the feature is switched off.
    store_.selections["d"].version = "9.0.0";
    store_.selections["d"].features["f"].enabled = false;

    ModResolution plan = resolve({}, "d1");
    EXPECT_EQ(plan.errors, (Texts{"package does not target this game/image: b",
                                  "selected package/version is not installed: d"}));
    EXPECT_FALSE(plan.ok);
    // One failing package empties the whole list: a is missing here although its own target
    // matched.
    EXPECT_TRUE(plan.packages.empty());

    // Without a stored choice d falls back to its installed version and its default-on feature.
    store_.selections.erase("d");
    plan = resolve("e1", "d1");
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    EXPECT_EQ(order(plan), (Texts{"a", "b", "d"}));
    EXPECT_EQ(plan.fingerprint.size(), 64u);
}

TEST_F(ModResolveTest, PackageChecksCollectEveryFailure) {
    depend(add("a"), "b", ">=1.3.0");
    add("b", "1.2.0").conflicts = {"a"};
    store_.catalogue.at("a").begin()->second.conflicts = {"b"};
    depend(store_.catalogue.at("a").begin()->second, "z");
    ModOption level;
    level.feature = "f";
    level.id = "level";
    level.type = kModOptionInteger;
    level.max = 3;
    level.default_value = "0";
    add("c").options = {level};
    // 9 is above the max of 3, so the stored value is refused although the default of 0 would
    // pass.
    store_.selections["c"].features["f"].values["level"] = "9";
    add("r").resolver = "builtin:nobody";

    const ModResolution plan = resolve();
    // The list is compared whole, so the order of the errors is part of the expectation. The a/b
    // conflict is declared on both sides and gives one error for each declaration.
    EXPECT_EQ(plan.errors, (Texts{"a requires b >=1.3.0", "a requires enabled package z", "a conflicts with b",
                                  "b conflicts with a", "c/f: invalid value for level",
                                  "r: built-in resolver is unavailable: nobody"}));
    EXPECT_TRUE(plan.packages.empty());

    // The same stored value on a feature that is off is not looked at.
    store_.selections["c"].features["f"].enabled = false;
    EXPECT_EQ(resolve().errors.size(), 5u);
}

TEST_F(ModResolveTest, DependencyOrderAndCycles) {
    add("a");
    add("b");
    depend(add("c"), "a");
    EXPECT_EQ(order(resolve()), (Texts{"a", "b", "c"}));
    // a now needs c while c needs a. The cycle is reported once, under a, and b leaves the plan
    // too although it is not part of the cycle.
    depend(store_.catalogue.at("a").begin()->second, "c");
    ModResolution plan = resolve();
    EXPECT_EQ(plan.errors, Texts{"dependency cycle includes a"});
    EXPECT_TRUE(plan.packages.empty());

    store_.catalogue.at("a").begin()->second.dependencies.clear();
    store_.catalogue.at("c").begin()->second.dependencies.clear();
    depend(store_.catalogue.at("a").begin()->second, "c");
    // a is reached first and pulls c in directly before itself, then b follows. Picking the
    // smallest id whose dependencies are met would give b, c, a instead.
    EXPECT_EQ(order(resolve()), (Texts{"c", "a", "b"}));
}

TEST_F(ModResolveTest, SuccessSealsAndFailureKeepsOnlyTheReport) {
    ModPackage& a = add("a");
    a.features.push_back({});
    a.features.back().id = "x";
    // While feature x of a is on, package b is needed in any version with its feature y on.
    a.requirements.push_back({"x", "b", "*", "y", {}});
    ModPatch p;
    p.feature = "f";
    p.offset = 0x80010000;
    p.expected = {1};
    p.replace = {2};
    a.patches = {p};
    ModPackage& b = add("b");
    b.features[0].id = "y";
    // y is off by default and has no stored choice, so b can enter the plan only through the
    // requirement of a.
    b.features[0].default_enabled = false;
    store_.selections["a"].features["x"].enabled = true;
    const std::map<std::string, ModSelection> stored = store_.selections;

    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    EXPECT_EQ(plan.fingerprint.size(), 64u);
    EXPECT_EQ(plan.selections.at("b").features.at("y").enabled, true);
    EXPECT_EQ(plan.implicit_features.size(), 1u);
    EXPECT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(order(plan), (Texts{"a", "b"}));
    EXPECT_EQ(resolve().fingerprint, plan.fingerprint);
    // The implied choice for b lives in the plan alone; resolving must not write it back to the
    // store.
    EXPECT_EQ(store_.selections.size(), stored.size());
    EXPECT_FALSE(store_.selections.count("b"));

    // A plug-in nobody registered fails the plan after contributions.
    ModPlugin binding;
    binding.feature = "f";
    binding.id = "psx.pgxp";
    store_.catalogue.at("a").begin()->second.plugins = {binding};
    plan = resolve();
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, Texts{"a/f: trusted plugin is unavailable: psx.pgxp"});
    EXPECT_TRUE(plan.fingerprint.empty());
    EXPECT_TRUE(plan.selections.empty());
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.writes.empty());
    // The record of the implied feature outlives the failure, unlike the selections, packages,
    // writes and fingerprint.
    EXPECT_EQ(plan.implicit_features.size(), 1u);
}

}  // namespace mod_resolve_test

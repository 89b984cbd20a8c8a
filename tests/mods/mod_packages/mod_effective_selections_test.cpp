/*
 * Checks how the store turns the user's selections into effective ones when a feature of one
 * package requires a feature of another. The fixture builds a catalogue in which a/x requires b/y;
 * tests then change the catalogue or the selections and call run(). It returns an adjusted copy of
 * the selections with three reports: features switched on implicitly, diagnostics and messages.
 * The store's own selections must stay as the user left them.
 */
#include <gtest/gtest.h>

#include "mods/mod_packages/mod_package_manager.h"

using namespace QuelvaronV4;

namespace mod_effective_selections_test {

namespace {

ModFeature feature(const std::string& id, bool on_by_default = false) {
    ModFeature f;
    f.id = id;
    f.name = id;
    f.default_enabled = on_by_default;
    return f;
}

ModPackage package(const std::string& id, const std::string& version, std::vector<ModFeature> features) {
    ModPackage p;
    p.id = id;
    p.version = version;
    p.features = std::move(features);
    return p;
}

ModFeatureRequirement requirement(const std::string& feature, const std::string& package,
                                  const std::string& required, const std::string& version = "*") {
    ModFeatureRequirement r;
    r.feature = feature;
    r.package = package;
    r.requires_feature = required;
    r.version = version;
    return r;
}

struct Outcome {
    std::map<std::string, ModSelection> result;
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> messages;
};

class EffectiveSelectionsTest : public ::testing::Test {
  protected:
    // Gives b no selection entry, so b/y can come on only through the requirement of a/x. Version
    // 1.4.0 lies within ^1.0.0, so the unchanged fixture resolves.
    void SetUp() override {
        ModPackage a = package("a", "1.0.0", {feature("x"), feature("x2")});
        a.options.push_back({});
        a.options.back().feature = "x";
        a.options.back().id = "mode";
        a.options.back().type = kModOptionChoice;
        a.options.back().default_value = "slow";
        a.requirements.push_back(requirement("x", "b", "y", "^1.0.0"));
        add(a);
        add(package("b", "1.4.0", {feature("y"), feature("w")}));
        store_.selections["a"].features["x"].enabled = true;
    }
    void add(const ModPackage& p) { store_.catalogue[p.id][p.version] = p; }
    // Returns a reference, so edits reach the catalogue itself. It takes the first version held,
    // and the id must already be there.
    ModPackage& version_of(const std::string& id) { return store_.catalogue.at(id).begin()->second; }
    Outcome run() const {
        Outcome out;
        out.result = store_.effective_selections(&out.implicit, &out.diagnostics, &out.messages);
        return out;
    }
    // A package or feature without an entry counts as off, so false does not tell a missing entry
    // from a disabled one.
    static bool on(const Outcome& out, const std::string& package, const std::string& feature) {
        const auto p = out.result.find(package);
        if (p == out.result.end()) return false;
        const auto f = p->second.features.find(feature);
        return f != p->second.features.end() && f->second.enabled == true;
    }

    ModPackageManager store_;
};

}  // namespace

TEST_F(EffectiveSelectionsTest, SwitchesTheRequiredFeatureOnInTheCopyOnly) {
    const Outcome out = run();
    EXPECT_TRUE(on(out, "b", "y"));
    ASSERT_EQ(out.implicit.size(), 1u);
    EXPECT_EQ(out.implicit[0].package, "b");
    EXPECT_EQ(out.implicit[0].feature, "y");
    EXPECT_EQ(out.implicit[0].required_by_package, "a");
    EXPECT_EQ(out.implicit[0].required_by_feature, "x");
    EXPECT_TRUE(out.diagnostics.empty());
    EXPECT_TRUE(out.messages.empty());
    // The store did not gain even an empty entry for b.
    EXPECT_EQ(store_.selections.count("b"), 0u);
    EXPECT_TRUE(store_.feature_implicitly_enabled("b", "y"));
    EXPECT_FALSE(store_.feature_implicitly_enabled("b", "w"));
}

TEST_F(EffectiveSelectionsTest, UnmetRequirementsReportTheirReason) {
    struct Case {
        const char* name;
        void (*arrange)(ModPackageManager&);
        std::string reason;
    };
    const Case cases[] = {
        {"version", [](ModPackageManager& s) {
             // The version is held twice, as the map key and inside the package, so b is taken out
             // and stored again under 2.0.0, which ^1.0.0 excludes.
             ModPackage b = s.catalogue.at("b").begin()->second;
             s.catalogue.erase("b");
             b.version = "2.0.0";
             s.catalogue["b"]["2.0.0"] = b;
         },
         "b 2.0.0 does not satisfy ^1.0.0"},
        {"absent", [](ModPackageManager& s) { s.catalogue.erase("b"); },
         "package b is not in this build's mod catalog"},
        {"chosen version gone", [](ModPackageManager& s) { s.selections["b"].version = "9.9.9"; },
         "the selected version of b is not installed"},
        {"no such feature", [](ModPackageManager& s) { s.catalogue.at("b").begin()->second.features.erase(
                                                          s.catalogue.at("b").begin()->second.features.begin()); },
         "b 1.4.0 has no feature y"},
        {"invalid requirement inside b", [](ModPackageManager& s) {
             // b/y now needs a feature that b does not have. Switching y on would break b's own
             // rules, so the requirement of a/x is reported as unmet.
             ModConstraint c;
             c.feature = "y";
             c.kind = kModConstraintRequiresFeature;
             c.requires_feature = "missing";
             s.catalogue.at("b").begin()->second.constraints.push_back(c);
         },
         "y: has an invalid feature requirement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an intact store; the framework calls SetUp() once per test, not
        // once per row.
        store_ = ModPackageManager();
        SetUp();
        c.arrange(store_);
        const Outcome out = run();
        EXPECT_FALSE(on(out, "b", "y"));
        EXPECT_TRUE(out.implicit.empty());
        ASSERT_EQ(out.diagnostics.size(), 1u);
        EXPECT_EQ(out.diagnostics[0].message, "a/x requires b/y, but " + c.reason);
        EXPECT_EQ(out.diagnostics[0].resource, "requirement:b/y");
        EXPECT_EQ(out.diagnostics[0].other_package, "b");
        EXPECT_EQ(out.messages, std::vector<std::string>{out.diagnostics[0].message});
    }
}

// With b gone, evaluating the requirement must produce a diagnostic, so an empty list proves it
// was skipped: first because x is off, then because its condition fails.
TEST_F(EffectiveSelectionsTest, InactiveRequirementsAreSkippedSilently) {
    store_.catalogue.erase("b");  // would be reported if looked at
    store_.selections["a"].features["x"].enabled = false;
    Outcome out = run();
    EXPECT_TRUE(out.diagnostics.empty());

    store_.selections["a"].features["x"].enabled = true;
    // No value is chosen for mode yet, so its default "slow" is compared with "fast" and the
    // requirement sleeps. Choosing "fast" wakes it.
    version_of("a").requirements[0].conditions["mode"] = "fast";
    out = run();
    EXPECT_TRUE(out.diagnostics.empty());
    store_.selections["a"].features["x"].values["mode"] = "fast";
    EXPECT_EQ(run().diagnostics.size(), 1u);
}

// A feature is recorded as implicit only if the requirement had to turn it on. A user's off is
// overruled in the copy, while a user's on, or a default of on, leaves nothing to record.
TEST_F(EffectiveSelectionsTest, RequirementOverridesTheUsersOffButNotTheirOn) {
    store_.selections["b"].features["y"].enabled = false;
    Outcome out = run();
    EXPECT_TRUE(on(out, "b", "y"));
    EXPECT_EQ(out.implicit.size(), 1u);
    EXPECT_TRUE(store_.feature_implicitly_enabled("b", "y"));
    EXPECT_EQ(store_.selections.at("b").features.at("y").enabled, false);

    store_.selections["b"].features["y"].enabled = true;
    out = run();
    EXPECT_TRUE(out.implicit.empty());
    EXPECT_FALSE(store_.feature_implicitly_enabled("b", "y"));

    // Without a selection for b the default decides; features[0] is y.
    store_.selections.erase("b");
    version_of("b").features[0].default_enabled = true;
    EXPECT_TRUE(run().implicit.empty());
}

TEST_F(EffectiveSelectionsTest, ChainsAcrossPackagesAndSharedTargetsRecordOnce) {
    // a/x -> b/y -> c/z, and a second feature of a on the same b/y.
    version_of("b").requirements.push_back(requirement("y", "c", "z"));
    add(package("c", "1.0.0", {feature("z")}));
    version_of("a").requirements.push_back(requirement("x2", "b", "y"));
    store_.selections["a"].features["x2"].enabled = true;
    const Outcome out = run();
    EXPECT_TRUE(on(out, "b", "y"));
    EXPECT_TRUE(on(out, "c", "z"));
    ASSERT_EQ(out.implicit.size(), 2u);
    // Records follow the chain: c/z comes after b/y and names b as its requirer, not a, where the
    // chain began.
    EXPECT_EQ(out.implicit[1].package, "c");
    EXPECT_EQ(out.implicit[1].required_by_package, "b");
    EXPECT_TRUE(out.diagnostics.empty());
}

// w comes on through b's own constraint, yet the list holds one entry: the requirement across
// packages is recorded, the step inside b is not.
TEST_F(EffectiveSelectionsTest, SwitchingOnRunsTheTargetsOwnFeatureRequirements) {
    ModConstraint c;
    c.feature = "y";
    c.kind = kModConstraintRequiresFeature;
    c.requires_feature = "w";
    version_of("b").constraints.push_back(c);
    const Outcome out = run();
    EXPECT_TRUE(on(out, "b", "y"));
    EXPECT_TRUE(on(out, "b", "w"));
    EXPECT_EQ(out.implicit.size(), 1u);
}

}  // namespace mod_effective_selections_test

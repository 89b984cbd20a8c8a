/*
 * Pins how constraints between features and options are judged against a selection, with the
 * feature and message reported on failure. The first test runs a whole package through judge() for
 * a table of selections, while the second calls runtime_constraint_satisfied on a single altered
 * constraint. Both start from the package that package_of makes from kFeatureSections, so the ids,
 * labels and required values expected here depend on that text.
 */
#include "mods/mod_packages/mod_constraints.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mods/mod_packages/store_fixture.h"

namespace {

using namespace QuelvaronV4;
using mod_test::kFeatureSections;
using mod_test::package_of;

struct Outcome {
    bool ok;
    std::string feature;
    std::string message;
};

// Both texts start as "untouched", so a passing case also proves that success writes to neither.
Outcome judge(const ModPackage& package, const ModSelection& selection) {
    Outcome out{true, "untouched", "untouched"};
    out.ok = package_constraints_satisfied(package, selection, &out.feature, &out.message);
    return out;
}

TEST(ModConstraintsTest, PackageConstraintsUnderSelections) {
    const ModPackage package = package_of("fs", "1.0.0", kFeatureSections);
    const auto on = [](ModSelection& s, const char* feature) { s.features[feature].enabled = true; };
    struct Case {
        const char* what;
        std::function<void(ModSelection&)> change;
        Outcome expected;
    };
    const Case cases[] = {
        {"nothing on", [](ModSelection&) {}, {true, "untouched", "untouched"}},
        {"ordered values under an off feature",
         [](ModSelection& s) {
             s.features["d"].values = {{"lo", "1"}, {"mid", "1"}, {"hi", "0"}};
         },
         {true, "untouched", "untouched"}},
        {"ordered values 1, 1, 0 under an on feature",
         [&](ModSelection& s) {
             on(s, "d");
             // lo and mid are equal and raise no complaint; mid = 1 against hi = 0 does, and the
             // message names that pair.
             s.features["d"].values = {{"lo", "1"}, {"mid", "1"}, {"hi", "0"}};
         },
         {false, "d", "Middle must be less than or equal to High"}},
        {"a stored value that is no integer",
         [&](ModSelection& s) {
             on(s, "d");
             s.features["d"].values["mid"] = "two";
         },
         {false, "d", "constraint references a non-integer value"}},
        {"required feature off",
         [&](ModSelection& s) { on(s, "a"); },
         {false, "a", "requires Beta to be enabled"}},
        {"required option has another value",
         [&](ModSelection& s) {
             on(s, "a");
             on(s, "b");
             s.features["b"].values["speed"] = "3";
         },
         {false, "a", "requires Beta Speed = 2"}},
        {"requirement met",
         [&](ModSelection& s) {
             on(s, "a");
             on(s, "b");
             s.features["b"].values["speed"] = "2";
         },
         {true, "untouched", "untouched"}},
        {"first failure in manifest order wins",
         [&](ModSelection& s) {
             // c is switched on before a, yet a is reported, so the order of switching does not
             // matter.
             on(s, "c");
             on(s, "a");
         },
         {false, "a", "requires Beta to be enabled"}},
    };
    for (const Case& c : cases) {
        ModSelection selection;
        c.change(selection);
        const Outcome out = judge(package, selection);
        EXPECT_EQ(out.ok, c.expected.ok) << c.what;
        EXPECT_EQ(out.feature, c.expected.feature) << c.what;
        EXPECT_EQ(out.message, c.expected.message) << c.what;
    }
}

TEST(ModConstraintsTest, NamesFallBackToIdsAndUnknownKindsFail) {
    ModPackage package = package_of("fs", "1.0.0", kFeatureSections);
    ModSelection selection;
    selection.features["a"].enabled = true;
    selection.features["b"].enabled = true;
    // A copy, so the edits below leave the package's own list alone. The selection stores no speed
    // for b, and the requirement of 2 fails.
    ModConstraint requirement = package.constraints[0];
    package.features[1].name.clear();  // b
    package.options[0].label.clear();  // b's speed
    std::string message;
    EXPECT_FALSE(runtime_constraint_satisfied(package, selection, requirement, &message));
    EXPECT_EQ(message, "requires b speed = 2");

    requirement.requires_feature = "ghost";
    EXPECT_FALSE(runtime_constraint_satisfied(package, selection, requirement, &message));
    EXPECT_EQ(message, "requires ghost to be enabled");

    // requires_feature is still the unknown ghost, but the kind is what gets reported.
    requirement.kind = 7;
    EXPECT_FALSE(runtime_constraint_satisfied(package, selection, requirement, &message));
    EXPECT_EQ(message, "unsupported constraint kind");
    // The kind is still 7, so the owning feature has to be looked up before the kind is judged.
    requirement.feature = "ghost";  // a constraint of a feature the version lacks binds nothing
    EXPECT_TRUE(runtime_constraint_satisfied(package, selection, requirement, &message));
    requirement.feature = "a";
    selection.features["a"].enabled = false;
    // The owning feature is off, which satisfies even this unknown kind, and a null message
    // pointer is accepted here.
    EXPECT_TRUE(runtime_constraint_satisfied(package, selection, requirement, nullptr));
}

}  // namespace

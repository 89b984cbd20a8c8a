/*
 * Checks how stored choices resolve against the installed packages: which version is in use,
 * whether a feature is on, what value an option has, and which conditions, resources and
 * quick-menu entries follow. The store tests fill a ModPackageManager through add_package, then
 * edit its public maps directly and query it again. The expectations in a test therefore build on
 * the edits above them, and reordering those edits changes the answers.
 */
#include "mods/mod_packages/mod_selection.h"

#include <gtest/gtest.h>

#include <string>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/store_fixture.h"

namespace {

using namespace QuelvaronV4;
using mod_test::add_package;
using mod_test::kFeatureSections;
using mod_test::kLegacySections;
using mod_test::package_of;

TEST(ModSelectionTest, RecordsDefaultAndCopyDeeply) {
    const ModFeatureSelection feature;
    EXPECT_FALSE(feature.enabled.has_value());
    ModSelection selection;
    EXPECT_FALSE(selection.enabled);
    EXPECT_TRUE(selection.version.empty());
    // operator[] creates the feature entry and its value map on first use. After the copy is set
    // to "2" and switched off, the source must still read "1" and unset, so the nested maps are
    // not shared.
    selection.features["f"].values["o"] = "1";
    ModSelection copy = selection;
    copy.features["f"].values["o"] = "2";
    copy.features["f"].enabled = false;
    EXPECT_EQ(selection.features["f"].values["o"], "1");
    EXPECT_FALSE(selection.features["f"].enabled.has_value());
}

TEST(ModSelectionTest, VersionInUse) {
    ModPackageManager store;
    // These two versions tell numeric order from text order: as text "1.9.0" is the greater,
    // because '9' sorts after '1', while as numbers 10 beats 9.
    add_package(store, package_of("p", "1.9.0", kFeatureSections));
    add_package(store, package_of("p", "1.10.0", kFeatureSections));
    add_package(store, package_of("q", "1.0.0", kFeatureSections));
    store.catalogue["empty"];  // an id without versions counts as not installed

    // No version is chosen for p yet, so the highest installed one is in use. The ASSERT ends the
    // test on null because the next line dereferences the pointer.
    ASSERT_NE(store.selected_package("p"), nullptr);
    EXPECT_EQ(store.selected_package("p")->version, "1.10.0");
    store.selections["p"].version = "1.9.0";
    EXPECT_EQ(store.selected_package("p")->version, "1.9.0");
    EXPECT_EQ(store.selected_package("empty"), nullptr);
    EXPECT_EQ(store.selected_package("missing"), nullptr);

    // A chosen version that is not installed: nothing is in use, no fallback.
    store.selections["q"].version = "2.0.0";
    // Switched on so that the false answer below comes from the missing version 2.0.0 and not from
    // an unset switch. Version 1.0.0 of q stays installed but is not used instead.
    store.selections["q"].features["e"].enabled = true;
    EXPECT_EQ(store.selected_package("q"), nullptr);
    EXPECT_EQ(store.selected_feature("q", "e"), nullptr);
    EXPECT_FALSE(store.feature_enabled("q", "e"));
    EXPECT_EQ(store.feature_option_value("q", "e", "speed.mode"), "");
    EXPECT_FALSE(store.quick_visible("q", "e"));
}

TEST(ModSelectionTest, FeatureStateAndOptionValues) {
    ModPackageManager store;
    add_package(store, package_of("leg", "1.0.0", kLegacySections));
    add_package(store, package_of("fs", "1.0.0", kFeatureSections));

    // A legacy feature follows the package switch, whatever `features` says.
    store.selections["leg"].features["legacy"].enabled = true;
    // The two switches disagree in both checks, which shows which one is read: package off with
    // feature on gives false, package on with feature off gives true.
    EXPECT_FALSE(store.feature_enabled("leg", "legacy"));
    store.selections["leg"].enabled = true;
    store.selections["leg"].features["legacy"].enabled = false;
    EXPECT_TRUE(store.feature_enabled("leg", "legacy"));
    // Options of a legacy feature are stored on the package's own selection, not below `features`.
    // Nothing is stored for style, so it answers "plain".
    store.selections["leg"].values["level"] = "3";
    EXPECT_EQ(store.feature_option_value("leg", "legacy", "level"), "3");
    EXPECT_EQ(store.feature_option_value("leg", "legacy", "style"), "plain");

    // Unset follows default_enabled; a set value wins; the package switch is ignored.
    EXPECT_TRUE(store.feature_enabled("fs", "e"));
    EXPECT_FALSE(store.feature_enabled("fs", "a"));
    store.selections["fs"].enabled = true;
    // Storing an option value creates the entry for e but leaves its switch unset, so e must still
    // follow its default.
    store.selections["fs"].features["e"].values["speed.mode"] = "y";
    EXPECT_TRUE(store.feature_enabled("fs", "e"));
    EXPECT_FALSE(store.feature_enabled("fs", "a"));
    store.selections["fs"].features["e"].enabled = false;
    EXPECT_FALSE(store.feature_enabled("fs", "e"));
    // An unknown feature id is simply off, not an error.
    EXPECT_FALSE(store.feature_enabled("fs", "nope"));

    EXPECT_EQ(store.feature_option_value("fs", "e", "speed.mode"), "y");
    EXPECT_EQ(store.feature_option_value("fs", "b", "speed"), "1");  // the manifest default
    EXPECT_EQ(store.feature_option_value("fs", "b", "undeclared"), "");
    store.selections["fs"].features["b"].values["speed"] = "7";  // stored values are not judged again
    EXPECT_EQ(store.feature_option_value("fs", "b", "speed"), "7");
    // e is explicitly off and b has only a value, so no feature is on although the package switch
    // is true. Switching on d alone is enough to change the answer.
    EXPECT_FALSE(has_enabled_feature(*store.selected_package("fs"), store.selections["fs"]));
    store.selections["fs"].features["d"].enabled = true;
    EXPECT_TRUE(has_enabled_feature(*store.selected_package("fs"), store.selections["fs"]));
}

TEST(ModSelectionTest, ConditionsQuickMenuAndDormantSelections) {
    ModPackageManager store;
    add_package(store, package_of("fs", "1.0.0", kFeatureSections));
    const ModPackage& fs = *store.selected_package("fs");

    // conditions_match works on the selection passed to it. This one stays empty, so speed.mode
    // answers its default "x", and an empty condition list matches as well.
    ModSelection selection;
    EXPECT_TRUE(conditions_match(fs, selection, "e", {}));
    EXPECT_TRUE(conditions_match(fs, selection, "e", {{"speed.mode", "x"}}));
    // An undeclared option's value is the empty text.
    EXPECT_TRUE(conditions_match(fs, selection, "e", {{"speed.mode", "x"}, {"zzz", ""}}));
    EXPECT_FALSE(conditions_match(fs, selection, "e", {{"speed.mode", "y"}}));
    // fancy depends on the stored option: it is inactive at first and becomes active once
    // speed.mode is "y" below. folder is active from the start, and an unknown resource id is
    // inactive.
    EXPECT_FALSE(store.feature_resource_active("fs", "e", "fancy"));
    EXPECT_TRUE(store.feature_resource_active("fs", "e", "folder"));
    EXPECT_FALSE(store.feature_resource_active("fs", "e", "missing"));
    store.selections["fs"].features["e"].values["speed.mode"] = "y";
    EXPECT_TRUE(store.feature_resource_active("fs", "e", "fancy"));

    EXPECT_TRUE(store.quick_visible("fs", "e"));  // the manifest's quick flag
    EXPECT_FALSE(store.quick_visible("fs", "a"));
    // An entry keyed "package/feature" overrides the manifest flag: false hides e, which was
    // visible a moment ago.
    store.quick_mods["fs/e"] = false;
    store.quick_mods["fs/gone"] = true;  // answers even for a feature that no longer exists
    EXPECT_FALSE(store.quick_visible("fs", "e"));
    EXPECT_TRUE(store.quick_visible("fs", "gone"));

    // operator[] is used for its side effect of inserting an empty entry. hollow is in the
    // catalogue without versions, so it is dormant just like the two ids the catalogue does not
    // have.
    store.selections["zeta"];
    store.selections["alpha"];
    store.catalogue["hollow"];
    store.selections["hollow"];
    EXPECT_EQ(store.dormant_selections(), (std::vector<std::string>{"alpha", "hollow", "zeta"}));
    EXPECT_EQ(store.selections.size(), 4u);  // fs, plus the three dormant ones, all kept
}

}  // namespace

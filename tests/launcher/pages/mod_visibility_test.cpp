// Which mod features and packages are listed while the provider hides
// hidden features or not, and the listed count skipping failed fetches.
#include "launcher/pages/mods/mod_visibility.h"

#include <gtest/gtest.h>

#include "fake_mod_provider.h"

namespace {

// A hidden feature is concealed exactly while the provider hides, whether enabled or not. Without
// hiding it is listed only if enabled, so the last case is neither listed nor concealed: the two
// answers are not opposites.
TEST(ModVisibility, HiddenFeaturesFollowTheProvidersHiding) {
    struct Case {
        bool hidden, enabled, hiding, listed, concealed;
    } cases[] = {
        {false, false, true, true, false}, {true, true, true, false, true},   {true, false, true, false, true},
        {true, true, false, true, false},  {true, false, false, false, false},
    };
    for (const Case& c : cases) {
        FakeModProvider p;
        p.slots().hide_hidden_features = c.hiding;
        DorvikLauncherCModFeature f{};
        f.hidden = c.hidden;
        f.enabled = c.enabled;
        EXPECT_EQ(launcher_mod_feature_listed(p.table(), &f), c.listed) << c.hidden << c.enabled << c.hiding;
        EXPECT_EQ(launcher_mod_feature_concealed(p.table(), &f), c.concealed) << c.hidden << c.enabled << c.hiding;
    }
    EXPECT_FALSE(launcher_mod_feature_listed(nullptr, nullptr));
}

// One listed feature is enough to list its package, so "mixed" stays through its feature b while
// "all.hidden" drops out.
TEST(ModVisibility, PackagesAndTheListedCount) {
    FakeModProvider p;
    p.slots().hide_hidden_features = 1;
    p.add("all.hidden", "a").feature.hidden = 1;
    p.add("all.hidden", "b").feature.hidden = 1;
    p.add("mixed", "a").feature.hidden = 1;
    p.add("mixed", "b");
    p.add("plain", "a");
    EXPECT_FALSE(launcher_mod_package_listed(p.table(), "all.hidden"));
    EXPECT_TRUE(launcher_mod_package_listed(p.table(), "mixed"));
    EXPECT_TRUE(launcher_mod_package_listed(p.table(), "no.features")) << "a package without features is listed";
    // The two are b of "mixed" and a of "plain".
    EXPECT_EQ(launcher_mod_listed_feature_count(p.table()), 2);
    // Features are indexed in the order added, so 4 is the one of "plain", and only b of "mixed"
    // is left to count.
    p.unfetchable = {4};
    EXPECT_EQ(launcher_mod_listed_feature_count(p.table()), 1) << "a failed fetch is not counted";
    p.slots().hide_hidden_features = 0;
    EXPECT_TRUE(launcher_mod_package_listed(p.table(), "all.hidden"));
}

}  // namespace

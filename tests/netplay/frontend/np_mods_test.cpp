/*
 * Checks how the launcher's mod catalogue becomes what the lobby exchanges: the plan of enabled
 * mods, the offer of installed ones, and the verdict on whether a room's package can be used here.
 * A fake catalogue in a global is served through a provider table of C callbacks, and the code
 * under test sees nothing else of it. Tests fill the catalogue, choose which callbacks the table
 * has, then call the front end and read the capability record, the offer or the error text.
 * Provider, title profile, offer and capabilities are process-wide, so the fixture undoes them
 * after each test.
 */
#include "netplay/frontend/np_mods.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/host_defaults.h"
#include "mods/mod_netplay_profile.h"
#include "mods/runtime/mod_netplay.h"
#include "netplay/frontend/np_caps.h"

namespace {

// A small mod catalogue behind a launcher provider table.
struct FakeFeature {
    // Tests fill this by position, as in {"alpha", "hud", true}, so the order of the members
    // matters.
    std::string package, id;
    bool enabled;
};
// Options are found by feature id alone, so two packages with a feature of the same id would share
// one option list.
struct FakeCatalogue {
    std::vector<DorvikLauncherCModPackage> packages;
    std::vector<FakeFeature> features;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> options;  // by feature id
    std::map<std::string, std::vector<DorvikLauncherCModVersion>> versions;          // by package id
};
// Global because the callbacks are lambdas without captures, as a plain function pointer requires,
// and they ignore their context argument.
FakeCatalogue g_cat;

// The size comes from the array type, so this takes real arrays and not pointers. Text that is too
// long is cut to N - 1 characters and still ends in a null.
template <size_t N>
void put(char (&dst)[N], const std::string& s) {
    std::snprintf(dst, N, "%s", s.c_str());
}

// The tests expect builtin to be the opposite of removable: gamma, added as removable, shows up in
// the plan with builtin 0.
void add_package(const std::string& id, const std::string& version, bool removable = false) {
    DorvikLauncherCModPackage p{};
    put(p.id, id);
    put(p.version, version);
    put(p.name, id + " name");
    p.removable = removable ? 1 : 0;
    g_cat.packages.push_back(p);
}

DorvikLauncherCModVersion version(const std::string& text, bool removable) {
    DorvikLauncherCModVersion v{};
    put(v.version, text);
    v.removable = removable ? 1 : 0;
    return v;
}

// A false argument leaves that group of callbacks null, which is how a provider without features
// or versions is played.
DorvikLauncherCModProvider fake_table(bool features, bool versions) {
    DorvikLauncherCModProvider t{};
    t.package_count = [](void*) { return int32_t(g_cat.packages.size()); };
    t.package_get = [](void*, int32_t i, DorvikLauncherCModPackage* out) {
        if (i < 0 || size_t(i) >= g_cat.packages.size()) return 0;
        *out = g_cat.packages[i];
        return 1;
    };
    if (features) {
        t.feature_count = [](void*) { return int32_t(g_cat.features.size()); };
        // Writes just these four fields, so whatever else the caller's record holds stays as it
        // was.
        t.feature_get = [](void*, int32_t i, DorvikLauncherCModFeature* out) {
            if (i < 0 || size_t(i) >= g_cat.features.size()) return 0;
            const FakeFeature& f = g_cat.features[i];
            put(out->package_id, f.package);
            put(out->id, f.id);
            out->enabled = f.enabled;
            // Indexing the map adds an empty list for an unknown feature, which gives a count of
            // 0.
            out->option_count = int32_t(g_cat.options[f.id].size());
            return 1;
        };
        t.feature_option_get = [](void*, const char*, const char* feature, int32_t i, DorvikLauncherCModOption* out) {
            const auto& list = g_cat.options[feature];
            if (i < 0 || size_t(i) >= list.size()) return 0;
            put(out->id, list[i].first);
            put(out->value, list[i].second);
            return 1;
        };
    }
    if (versions) {
        t.version_count = [](void*, const char* package) { return int32_t(g_cat.versions[package].size()); };
        t.version_get = [](void*, const char* package, int32_t i, DorvikLauncherCModVersion* out) {
            const auto& list = g_cat.versions[package];
            if (i < 0 || size_t(i) >= list.size()) return 0;
            *out = list[i];
            return 1;
        };
    }
    return t;
}

class MatchMods : public testing::Test {
  protected:
    void SetUp() override {
        g_cat = FakeCatalogue{};
        use(true, true);
        // The flag belongs to the whole process, so its earlier value is kept and put back in
        // TearDown.
        saved_negotiation_ = g_netplay_content_negotiation;
        g_netplay_content_negotiation = 1;
    }
    void TearDown() override {
        // The table is a member of this fixture and goes away with it, so the provider is unset
        // while the table still exists.
        ae_np_mods_use_provider(nullptr);
        // A title profile left registered would make later plans ask for its settings package.
        QuelvaronV4::netplay_profile_forget_for_tests();
        psx_lobby_set_mod_offer(nullptr);
        psx_lobby_match_caps_reset(psx_lobby_match_caps());
        g_netplay_content_negotiation = saved_negotiation_;
        g_lnch_mod_plan_error.clear();
    }
    // Refills the same table in place and installs it again, so a test can change the provider's
    // abilities halfway through.
    void use(bool features, bool versions) {
        table_ = fake_table(features, versions);
        ae_np_mods_use_provider(&table_);
    }
    DorvikLauncherCModProvider table_{};
    int32_t saved_negotiation_ = 0;
};

// A feature's options are listed whole or not at all: the text stays below
// 384 bytes.
TEST_F(MatchMods, FeatureOptions) {
    // The long rows are counted to the byte: 95 for the id, 1 for the equals sign, 129 for the
    // first option, 130 for the second with its plus sign and 28 for the third make 383, which
    // fits 384 with the closing null. One more character in the last value does not fit, and the
    // id alone remains.
    const std::string big(95, 'F');
    struct Case {
        const char* name;
        std::string feature;
        std::vector<std::pair<std::string, std::string>> options;
        std::string want;
    } cases[] = {
        {"no options", "fast", {}, "fast"},
        {"two options", "fast", {{"speed", "2"}, {"mode", "turbo"}}, "fast=speed~2+mode~turbo"},
        {"empty id skipped", "fast", {{"", "x"}, {"mode", "on"}}, "fast=mode~on"},
        {"383 bytes fit", big, {{"a", std::string(127, 'v')}, {"b", std::string(127, 'w')}, {"c", std::string(25, 'x')}},
         big + "=a~" + std::string(127, 'v') + "+b~" + std::string(127, 'w') + "+c~" + std::string(25, 'x')},
        {"384 bytes cut to the id", big,
         {{"a", std::string(127, 'v')}, {"b", std::string(127, 'w')}, {"c", std::string(26, 'x')}}, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_cat.options.clear();
        g_cat.options[c.feature] = c.options;
        DorvikLauncherCModFeature f{};
        put(f.id, c.feature);
        put(f.package_id, "pkg");
        // The record is built by hand here and not by feature_get, so the count has to be set to
        // match the list.
        f.option_count = int32_t(c.options.size());
        char text[384];
        // The buffer must already hold the feature id: options are added behind it, and the id is
        // what stays when they do not fit.
        put(text, c.feature);
        ae_append_feature_options(text, &table_, &f);
        EXPECT_EQ(std::string(text), c.want);
        EXPECT_LT(std::strlen(text), 384u);
    }
}

// Enabled features are grouped by package; disabled features and packages
// that are not installed stay out. Without an initialised mod runtime the
// plan has no portable fingerprint, which refuses it.
TEST_F(MatchMods, GenericPlan) {
    add_package("alpha", "1.0");
    add_package("gamma", "2.0", true);
    // beta is not installed and off is disabled, so both drop out. hud and fast end up together
    // under alpha although another package's feature stands between them.
    g_cat.features = {{"alpha", "hud", true},     {"beta", "lost", true}, {"alpha", "off", false},
                      {"gamma", "music", true}, {"alpha", "fast", true}};
    g_cat.options["hud"] = {{"size", "3"}};
    PsxLobbyMatchCaps caps{};
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(g_lnch_mod_plan_error, "enabled mods did not produce a portable netplay fingerprint");
    // A refused plan is still filled in, so the grouping can be checked even though the call
    // returned 0.
    ASSERT_EQ(caps.mod_count, 2);
    EXPECT_STREQ(caps.mods[0].id, "alpha");
    EXPECT_STREQ(caps.mods[0].ver, "1.0");
    EXPECT_STREQ(caps.mods[0].feats, "hud=size~3,fast");
    EXPECT_EQ(caps.mods[0].builtin, 1);
    EXPECT_STREQ(caps.mods[1].id, "gamma");
    EXPECT_STREQ(caps.mods[1].feats, "music");
    EXPECT_EQ(caps.mods[1].builtin, 0);

    // Nothing enabled: an empty plan is built.
    for (FakeFeature& f : g_cat.features) f.enabled = false;
    // The same record is passed again, so a count of 0 shows that the two earlier entries were
    // dropped, and the old error text must go as well.
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 1);
    EXPECT_EQ(caps.mod_count, 0);
    EXPECT_TRUE(g_lnch_mod_plan_error.empty());
}

// Twelve packages fill the plan; another feature of a listed package is
// still appended, a thirteenth package refuses the plan.
TEST_F(MatchMods, TwelvePackageLimit) {
    for (int i = 0; i < 13; ++i) {
        add_package("p" + std::to_string(i), "1");
        g_cat.features.push_back({"p" + std::to_string(i), "f" + std::to_string(i), true});
    }
    // Position 12 puts this after f11 and before f12. The plan is then already full with p0 to
    // p11, so late joins p0's entry, and the refusal comes only with p12.
    g_cat.features.insert(g_cat.features.begin() + 12, FakeFeature{"p0", "late", true});
    PsxLobbyMatchCaps caps{};
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(g_lnch_mod_plan_error, "too many enabled mods for lobby caps");
    EXPECT_EQ(caps.mod_count, 12);
    EXPECT_STREQ(caps.mods[0].feats, "f0,late");
}

// A title that decides a settings feature needs that package and feature.
TEST_F(MatchMods, TitleSettingsRefusals) {
    PSXModNetplayProfile profile{};
    profile.plugin_id = "title.sim";
    profile.version = "1";
    profile.settings_package = "rules";
    profile.settings_feature = "match";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    PsxLobbyMatchCaps caps{};
    // The catalogue is empty, so the package lookup fails first. Once rules is installed the
    // feature lookup is reached, and an enabled feature of another name does not stand in for
    // match.
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(g_lnch_mod_plan_error, "Title netplay settings package is unavailable");
    add_package("rules", "1");
    g_cat.features = {{"rules", "other", true}};
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(g_lnch_mod_plan_error, "Title netplay settings feature is unavailable");
}

// Whether a plan package is usable here, and why not.
TEST_F(MatchMods, InstalledCheck) {
    add_package("alpha", "2.0");
    // The package itself reports 2.0, so 1.0 can only be found through the version list. That is
    // why the same request for 1.0 passes with version callbacks and is a mismatch without them.
    // An empty version accepts whatever is installed.
    g_cat.versions["alpha"] = {version("1.0", false), version("2.0", false)};
    struct Case {
        const char* id;
        const char* ver;
        bool versions;
        int32_t want;
        const char* status;
    } cases[] = {
        {"", "1.0", true, 0, ""},
        {"beta", "", true, 0, "not installed"},
        {"alpha", "", true, 1, ""},
        {"alpha", "2.0", true, 1, ""},
        {"alpha", "1.0", true, 1, ""},
        {"alpha", "3.0", true, 0, "version mismatch"},
        {"alpha", "1.0", false, 0, "version mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.ver);
        use(true, c.versions);
        PsxLobbyModPkg e{};
        put(e.id, c.id);
        put(e.ver, c.ver);
        // The old text shows that the status is written on success too, where it must become
        // empty.
        char status[96] = "stale";
        EXPECT_EQ(ae_mod_pkg_installed(&e, status, sizeof status), c.want);
        EXPECT_STREQ(status, c.status);
        // The verdict must not depend on the caller wanting a reason: no buffer and size 0 give
        // the same answer.
        EXPECT_EQ(ae_mod_pkg_installed(&e, nullptr, 0), c.want);
    }
    PsxLobbyModPkg e{};
    put(e.id, "beta");
    // Five bytes hold four characters and the closing null, so "not installed" is cut to "not ".
    char small[5];
    EXPECT_EQ(ae_mod_pkg_installed(&e, small, sizeof small), 0);
    EXPECT_STREQ(small, "not ");
}

// The launcher reads the room's plan with this side's verdict per package.
TEST_F(MatchMods, RoomPlanForLauncher) {
    add_package("alpha", "1.0");
    PsxLobbyMatchCaps caps{};
    caps.present = 1;
    caps.mod_count = 2;
    put(caps.mods[0].id, "alpha");
    put(caps.mods[0].ver, "1.0");
    put(caps.mods[0].name, "Alpha");
    // Longer than the launcher's record can hold: 191 of the 300 characters arrive there.
    put(caps.mods[0].feats, std::string(300, 'f'));
    caps.mods[0].builtin = 1;
    put(caps.mods[1].id, "beta");
    caps.mods[1].size = 77;
    DorvikLauncherCNetplayLobbyMod m{};
    // The plan above is still a local record, so the launcher sees no mods until it is set as the
    // local capabilities.
    EXPECT_EQ(ae_np_lobby_mods_count(nullptr), 0);
    EXPECT_EQ(ae_np_lobby_mods_get(nullptr, 0, &m), 0);
    psx_lobby_set_local_match_caps(&caps);
    EXPECT_EQ(ae_np_lobby_mods_count(nullptr), 2);
    // Only beta is counted, since alpha is installed in the version the plan names.
    EXPECT_EQ(ae_np_lobby_mods_missing(nullptr), 1);
    ASSERT_EQ(ae_np_lobby_mods_get(nullptr, 0, &m), 1);
    EXPECT_STREQ(m.name, "Alpha");
    EXPECT_EQ(m.installed, 1);
    EXPECT_EQ(m.builtin, 1);
    EXPECT_EQ(std::strlen(m.features), 191u);
    ASSERT_EQ(ae_np_lobby_mods_get(nullptr, 1, &m), 1);
    EXPECT_EQ(m.installed, 0);
    EXPECT_STREQ(m.status, "not installed");
    EXPECT_EQ(m.size, 77u);
    EXPECT_EQ(ae_np_lobby_mods_get(nullptr, 2, &m), 0);
    EXPECT_EQ(ae_np_lobby_mods_get(nullptr, -1, &m), 0);
    EXPECT_EQ(ae_np_lobby_mods_get(nullptr, 0, nullptr), 0);
}

// The offer lists every installed version when the provider knows versions,
// else each package once.
TEST_F(MatchMods, ModOffer) {
    add_package("alpha", "2.0", true);
    add_package("", "1.0");
    add_package("beta", "1.0");
    // The blank version is skipped, as is the package without an id, which leaves alpha 1.0, alpha
    // 2.0 and beta 1.0. Each entry takes builtin from its version: alpha 1.0 is builtin although
    // the package is marked removable.
    g_cat.versions["alpha"] = {version("1.0", false), version("", false), version("2.0", true)};
    g_cat.versions["beta"] = {version("1.0", false)};
    ae_np_refresh_mod_offer();
    // Fetched once and read again after later refreshes, so the test relies on the offer being
    // updated in place.
    const PsxLobbyModOffer* offer = psx_lobby_mod_offer();
    EXPECT_EQ(offer->present, 1);
    ASSERT_EQ(offer->count, 3);
    EXPECT_STREQ(offer->pkgs[0].ver, "1.0");
    EXPECT_EQ(offer->pkgs[0].builtin, 1);
    EXPECT_STREQ(offer->pkgs[1].id, "alpha");
    EXPECT_STREQ(offer->pkgs[1].ver, "2.0");
    EXPECT_EQ(offer->pkgs[1].builtin, 0);
    EXPECT_STREQ(offer->pkgs[2].name, "beta name");

    use(true, false);
    ae_np_refresh_mod_offer();
    ASSERT_EQ(offer->count, 2);
    // Without version callbacks the package record supplies both values: its own version 2.0 and,
    // being removable, builtin 0.
    EXPECT_STREQ(offer->pkgs[0].ver, "2.0");
    EXPECT_EQ(offer->pkgs[0].builtin, 0);
    EXPECT_STREQ(offer->pkgs[1].id, "beta");
    EXPECT_EQ(offer->pkgs[1].builtin, 1);

    // Without the package callbacks the offer is cleared.
    DorvikLauncherCModProvider empty{};
    ae_np_mods_use_provider(&empty);
    ae_np_refresh_mod_offer();
    EXPECT_EQ(offer->present, 0);
    EXPECT_EQ(offer->count, 0);
}

}  // namespace

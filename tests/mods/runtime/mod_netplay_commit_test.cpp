// The netplay commits: the own-view plan, the lobby's negotiated plan with
// its token lists, direct play, the title profile's trusted plan, the
// launcher slot and the end of netplay.
#include "mods/runtime/mod_netplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/mods/fake_lobby_caps.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_runtime_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;

// look/hud: a view plug-in with options; look/music: a plug-in without a
// netplay role; look/fix: a view plug-in that also patches the executable;
// host/cam: a host-only plug-in.
const char* const kLookSections = R"(
[[target]]
game_id = "*"
[[feature]]
id = "hud"
name = "HUD"
[[feature]]
id = "music"
name = "Music"
[[feature]]
id = "fix"
name = "Fix"
[[option]]
feature = "hud"
id = "scale"
label = "Scale"
type = "integer"
min = 1
max = 3
default = 1
[[option]]
feature = "hud"
id = "font"
label = "Font"
type = "choice"
default = "small"
choice = [{ value = "small", label = "Small" }, { value = "big", label = "Big" }]
[[plugin]]
feature = "hud"
id = "look.hud"
netplay = "local_view"
[[plugin]]
feature = "music"
id = "look.music"
[[plugin]]
feature = "fix"
id = "look.fix"
netplay = "local_view"
[[patch]]
feature = "fix"
target = "main_exe"
address = 0x80010000
expected = "00"
replace = "01"
)";

// The role is the difference that matters: host/cam survives in a room without mods, where
// look/hud with its local_view role does not. No offer in these tests names this package.
const char* const kHostSections = R"(
[[target]]
game_id = "*"
[[feature]]
id = "cam"
name = "Camera"
[[plugin]]
feature = "cam"
id = "host.cam"
netplay = "host_only"
)";

// Works on the runtime's global state(): the tests change the player's catalogue there, run a
// commit and then look at the plan, the session fingerprint and the backup. The plug-ins are
// registered with empty callbacks, because only their presence in a plan is checked, not what they
// do.
class NetplayCommitTest : public mod_test::ModRuntimeTest {
  protected:
    // Leaves the runtime uninitialised, so a test can add packages or register a profile first and
    // then call initialize() or enable_all().
    void SetUp() override {
        ModRuntimeTest::SetUp();
        netplay_profile_forget_for_tests();
        mod_test::reset_lobby_caps();
        for (const char* id : {"look.hud", "look.music", "look.fix", "host.cam", "title.sim", "title.view",
                               "title.loader"})
            mod_register_activation_plugin(id, [] {});
        add_package("look", kLookSections);
        add_package("host", kHostSections);
        mod_runtime_set_netplay_content_negotiation(true);
    }
    // Netplay ends before the base class tears down, because a commit may have swapped the
    // catalogue and its backup lives in global state that the next test would inherit.
    void TearDown() override {
        mod_runtime_end_netplay();
        netplay_profile_forget_for_tests();
        mod_test::reset_lobby_caps();
        mod_runtime_set_netplay_content_negotiation(false);
        ModRuntimeTest::TearDown();
    }
    // A failed ASSERT leaves only this helper; the calling test carries on.
    void enable(const char* package, const char* feature) {
        std::string error;
        ASSERT_TRUE(state().catalog.set_feature_enabled(package, feature, true, &error)) << error;
    }
    // Includes the two features that the own-view plan has to drop: music, which has no netplay
    // role, and fix, which patches the executable.
    void enable_all() {
        ASSERT_TRUE(initialize());
        enable("look", "hud");
        enable("look", "music");
        enable("look", "fix");
        enable("host", "cam");
    }
    // state.toml as the choices stand now.
    std::string saved_choices() {
        // Saving first brings changes made only in memory into the text, so comparing two results
        // shows whether a commit altered the choices.
        EXPECT_TRUE(state().catalog.save_state());
        return mod_test::read_text(mods_ / "state.toml");
    }
    // Keeps the order of the plan, so comparisons check the order of the plug-ins too.
    std::vector<std::string> plan_plugins() {
        std::vector<std::string> ids;
        for (const ModResolution::Plugin& p : state().plan.plugins) ids.push_back(p.plugin);
        return ids;
    }
    // The fingerprint the host publishes for the same offer.
    std::string host_fingerprint(const std::vector<std::pair<const char*, bool>>& features) {
        // A copy, so that working out the host's plan does not touch the player's own choices.
        ModPackageManager copy = state().catalog;
        for (const auto& [feature, on] : features) copy.set_feature_enabled("look", feature, on);
        // Fixed at 3, so an offer that is to match this fingerprint must carry scale~3.
        copy.set_feature_option("look", "hud", "scale", "3");
        std::string digest;
        EXPECT_TRUE(disc_content_sha256(disc_, digest, nullptr));
        return copy.resolve(state().game_id, state().startup_disc_sha256, digest, false).fingerprint;
    }
};

// A feature counts as view-only when each of its plug-ins has the role and the plan has no
// executable write or derived disc for it. Here a/one drops out for its write, a/two for its
// second plug-in without the role, and c/x for the derived disc of package c, which leaves b/hud
// and d/y.
TEST_F(NetplayCommitTest, ViewFeaturesAreThoseOnlyPluginsWithRolesMake) {
    ModResolution plan;
    auto plugin = [](const char* package, const char* feature, bool role) {
        ModResolution::Plugin p;
        p.package = package;
        p.feature = feature;
        p.local_view = role;
        return p;
    };
    plan.plugins = {plugin("b", "hud", true), plugin("a", "one", true), plugin("a", "two", true),
                    plugin("a", "two", false), plugin("c", "x", true), plugin("d", "y", true)};
    plan.writes.resize(1);
    plan.writes[0].package = "a";
    plan.writes[0].feature = "one";
    plan.derived_discs.resize(1);
    plan.derived_discs[0].package = "c";
    EXPECT_EQ(mod_runtime_netplay_view_features(plan), (std::vector<std::string>{"b/hud", "d/y"}));
}

// Negotiation off: vanilla plus this player's view features; the feature
// that also patches the game goes, and the saved choices stay.
TEST_F(NetplayCommitTest, OwnViewKeepsOnlyViewFeatures) {
    enable_all();
    const std::string before = saved_choices();
    // Preset to show that a successful commit clears the message.
    std::string error = "stale";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_netplay_view(disc_, error));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "");
    // rfind with position 0 only matches at the start, so this line must be printed first.
    EXPECT_EQ(out.rfind("quelvaron: mods cleared for netplay (vanilla session)\n", 0), 0u) << out;
    // Searched for as one string, so the two lines must follow each other directly and in this
    // order.
    EXPECT_NE(out.find("quelvaron: netplay keeps host/cam for this player's own view only\n"
                       "quelvaron: netplay keeps look/hud for this player's own view only\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("look/fix"), std::string::npos);
    EXPECT_EQ(plan_plugins(), (std::vector<std::string>{"host.cam", "look.hud"}));
    EXPECT_TRUE(state().plan.writes.empty());
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    // The commit changes the plan, not the catalogue, so look/fix and look/music are still
    // switched on in the player's choices.
    EXPECT_EQ(saved_choices(), before);
}

// A room without mods: vanilla, with only the host-only view features.
TEST_F(NetplayCommitTest, ARoomWithoutModsKeepsOnlyHostOnlyViewFeatures) {
    enable_all();
    // Left over from an earlier session; the commit must clear it.
    mod_runtime_set_session_plan_fp(std::string(64, 'a'));
    // An empty fingerprint with nothing offered means no mods. With a package on offer, the same
    // empty fingerprint is an error, as the failure cases below show.
    mod_test::lobby_room("");
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_for_netplay(disc_, error)) << error;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_EQ(plan_plugins(), (std::vector<std::string>{"host.cam"}));
}

// Token lists read one package's features and options.
TEST_F(NetplayCommitTest, TokenListsSelectFeaturesAndSetOptions) {
    // A list separates features with commas. After "=" come the feature's options, joined by "+",
    // each as id~value. hud and music say whether the list asks for those features, scale and font
    // are the option values afterwards, and an empty error means success.
    struct Case {
        const char* list;
        bool hud, music;
        const char* scale;
        const char* font;
        const char* error;
    };
    // An option without "~" or without an id is malformed, but a trailing "+" is accepted. When
    // hud appears twice, the options of the second token still apply. An empty list asks for every
    // feature and leaves the options at their defaults.
    const Case cases[] = {
        {"hud=scale~2+font~big,music", true, true, "2", "big", ""},
        {"hud=scale", true, false, "1", "small", "look/hud: malformed option in netplay mod plan"},
        {"hud=~2", true, false, "1", "small", "look/hud: malformed option in netplay mod plan"},
        {"hud=scale~2+", true, false, "2", "small", ""},
        {"hud,hud=scale~2", true, false, "2", "small", ""},
        {"hud=volume~2", true, false, "1", "small", ""},  // the store's own text
        {"", true, true, "1", "small", ""},
    };
    ASSERT_TRUE(initialize());
    for (const Case& c : cases) {
        // A fresh copy for each case, so options set by one list do not carry over into the next.
        ModPackageManager copy = state().catalog;
        std::string error;
        const bool ok = feat_csv_apply_options(copy, "look", "hud", c.list, &error);
        EXPECT_EQ(feat_csv_wants(c.list, "hud"), c.hud) << c.list;
        EXPECT_EQ(feat_csv_wants(c.list, "music"), c.music) << c.list;
        EXPECT_EQ(copy.feature_option_value("look", "hud", "scale"), c.scale) << c.list;
        EXPECT_EQ(copy.feature_option_value("look", "hud", "font"), c.font) << c.list;
        // The message comes from the option store, so the test only asks that there is one.
        if (std::string(c.list) == "hud=volume~2") {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_EQ(ok, c.error[0] == 0) << c.list;
            EXPECT_EQ(error, c.error) << c.list;
        }
    }
    std::string id, options;
    // The split is at the first "=" only; a later one stays in the option text.
    feat_token_split("hud=scale~a=b", id, options);
    EXPECT_EQ(id, "hud");
    EXPECT_EQ(options, "scale~a=b");
}

// Every failure leaves one message and the player's choices, the session
// fingerprint and the (unengaged) backup as they were.
TEST_F(NetplayCommitTest, AFailedLobbyCommitRestoresEverything) {
    enable_all();
    struct Case {
        const char* fingerprint;
        const char* id;
        const char* version;
        const char* feats;
        std::string message;
    };
    // The first case has a package on offer but no fingerprint; "fp" gets the others past that
    // check. In "hud,,music" the empty token counts as a feature without a name, so its message
    // ends in a space.
    const Case cases[] = {
        {"", "look", "1.0.0", "hud", "Netplay mod plan is missing its fingerprint."},
        {"fp", "look", "1.0.0", "hud,,music", "look: unknown netplay feature "},
        {"fp", "look", "1.0.0", "hud,zoom", "look: unknown netplay feature zoom"},
        {"fp", "look", "1.0.0", "hud=scale", "look/hud: malformed option in netplay mod plan"},
        {"fp", "gone", "", "hud", "gone is not installed"},
    };
    for (const Case& c : cases) {
        const std::string before = saved_choices();
        // Set again for each case; a commit that fails must not clear or replace it.
        mod_runtime_set_session_plan_fp("previous");
        mod_test::lobby_room(c.fingerprint);
        mod_test::offer_package(c.id, c.version, c.feats);
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(mod_runtime_commit_for_netplay(disc_, error)) << c.feats;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(saved_choices(), before) << c.feats;
        EXPECT_EQ(mod_runtime_session_plan_fp(), "previous");
        // Besides restoring the choices, a failed commit must not leave the backup engaged, or the
        // next commit would take it for a session already running.
        EXPECT_FALSE(offline_manager_before_netplay().valid);
    }
}

// The host's offer is applied (host-only features untouched), the first
// backup is kept over a rematch, and the end of netplay restores it.
TEST_F(NetplayCommitTest, LobbyCommitRunsTheHostsPlanUntilNetplayEnds) {
    enable_all();
    const std::string before = saved_choices();
    // Worked out before the commit and with the same choices as the offer below: hud at scale 3
    // and music on, fix off because the offer does not list it.
    const std::string fingerprint = host_fingerprint({{"hud", true}, {"music", true}, {"fix", false}});
    mod_test::lobby_room(fingerprint.c_str());
    mod_test::offer_package("look", "1.0.0", "hud=scale~3,music");
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_for_netplay(disc_, error)) << error;
    EXPECT_TRUE(offline_manager_before_netplay().valid);
    // The catalogue already holds the host's choices here. A new backup would save those, and the
    // end of netplay would then give them back instead of the player's own.
    EXPECT_TRUE(mod_runtime_commit_for_netplay(disc_, error)) << error;  // a rematch
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(state().plan.fingerprint, fingerprint);
    EXPECT_EQ(mod_runtime_session_plan_fp(), fingerprint);
    EXPECT_FALSE(state().catalog.feature_enabled("look", "fix"));
    EXPECT_EQ(state().catalog.feature_option_value("look", "hud", "scale"), "3");
    // The offer says nothing about this package, and its host-only feature stays on.
    EXPECT_TRUE(state().catalog.feature_enabled("host", "cam"));

    // Drops the backup and the session fingerprint along with the host's choices, so the next
    // session starts from the player's catalogue.
    mod_runtime_end_netplay();
    EXPECT_FALSE(offline_manager_before_netplay().valid);
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_EQ(saved_choices(), before);
    EXPECT_TRUE(state().offered_plan.ok);
}

// Direct play accepts only a plan whose content is verified.
TEST_F(NetplayCommitTest, DirectPlayNeedsAVerifiedFingerprint) {
    // A feature whose only content is a resource file. It is the one that the second half of the
    // test turns on to make the plan unverifiable.
    add_package("art", "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"skin\"\nname = \"Skin\"\n"
                       "[[resource]]\nfeature = \"skin\"\nid = \"pic\"\nlabel = \"Picture\"\ndefault = \"pic.bin\"\n");
    mod_test::write_text(mods_ / "installed" / "art" / "1.0.0" / "pic.bin", "picture");
    ASSERT_TRUE(initialize());
    enable("look", "hud");
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_for_direct_netplay(disc_, error)) << error;
    testing::internal::GetCapturedStdout();
    // The session is bound to the fingerprint of the player's own plan, as direct play has no room
    // to take one from.
    EXPECT_EQ(mod_runtime_session_plan_fp(), state().plan.fingerprint);
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    // Puts the player's catalogue back, so the second half starts without a session fingerprint or
    // a backup.
    mod_runtime_end_netplay();

    // look/hud is still on and was accepted above, so the refusal is due to this feature.
    enable("art", "skin");
    const std::string before = saved_choices();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay(disc_, error));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "LAN mods did not produce a verified content fingerprint.");
    EXPECT_EQ(saved_choices(), before);
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_FALSE(offline_manager_before_netplay().valid);
}

// ---- The title profile ------------------------------------------------------

const char* const kTitleRulesSections = R"(
[[target]]
game_id = "*"
[[feature]]
id = "match"
name = "Match"
[[option]]
feature = "match"
id = "wide"
label = "Wide"
type = "boolean"
default = "false"
)";

// resident only brings the loading plug-in, while patched changes the executable. A loading
// profile accepts the first alone: an offer that adds patched is refused, and a commit switches
// patched off for the match.
const char* const kAssetsSections = R"(
[[target]]
game_id = "*"
[[feature]]
id = "resident"
name = "Resident"
[[plugin]]
feature = "resident"
id = "title.loader"
[[feature]]
id = "patched"
name = "Patched"
[[patch]]
feature = "patched"
target = "main_exe"
address = 0x80010000
expected = "00"
replace = "01"
)";

// Selects which package fields of the profile are filled in: none, the settings pair, or the
// loading pair with its plug-in.
enum class Kind { plain, settings, loading };

TEST_F(NetplayCommitTest, TitleCommitsRefuseWhatTheProfileDoesNotAccept) {
    add_package("rules", kTitleRulesSections);
    add_package("assets", kAssetsSections);
    // One refused commit: how the profile is filled in, what the room offers, and the message
    // expected.
    struct Case {
        Kind kind;
        const char* sim;
        int32_t aspect;           // asked of a mask of 3
        const char* renderer;     // null: none declared
        int offers;               // packages in the room, -1: no room
        const char* offer_id;
        const char* feats;
        const char* fingerprint;
        bool other_loader;        // the profile names another loading plug-in
        std::string message;
    };
    // Has the length of a real fingerprint but matches no plan. The cases keep a pointer into it,
    // so it must outlive them.
    const std::string any_fp(64, 'e');
    // Each case breaks one requirement. SetUp does not register title.unknown or title.missing.
    // The two offers in the second case are the same package twice, which is refused although
    // resident alone is accepted. The renderer case is the only one that asks for an aspect other
    // than 0.
    const Case cases[] = {
        {Kind::plain, "title.unknown", 0, nullptr, -1, "", "", "", false,
         "Title netplay simulation plugin is not registered"},
        {Kind::loading, "title.sim", 0, nullptr, 2, "assets", "resident", "", false,
         "Unsupported mod in the title netplay loading plan"},
        {Kind::loading, "title.sim", 0, nullptr, 1, "assets", "resident,patched", "", false,
         "Unsupported mod in the title netplay loading plan"},
        {Kind::loading, "title.sim", 0, nullptr, -1, "", "", "", true,
         "Title loading option must resolve to its native plugin"},
        {Kind::loading, "title.sim", 0, nullptr, 1, "assets", "resident", any_fp.c_str(), false,
         "Title loading option differs from the host's verified plan"},
        {Kind::settings, "title.sim", 0, nullptr, 1, "rules", "match", any_fp.c_str(), false,
         "Title netplay settings fingerprint does not match the host offer"},
        {Kind::plain, "title.sim", 1, "title.missing", -1, "", "", "", false,
         "Title netplay renderer plugin is not registered"},
        {Kind::plain, "title.sim", 0, nullptr, 1, "look", "hud", any_fp.c_str(), false,
         "Title netplay profile does not accept package mod plans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        netplay_profile_forget_for_tests();
        mod_test::reset_lobby_caps();
        // Static, so the registered address stays valid until TearDown. For the same reason it
        // must be reset in each round, or the package names of an earlier case would carry over.
        static PSXModNetplayProfile profile;
        profile = PSXModNetplayProfile{};
        profile.plugin_id = c.sim;
        profile.version = "1.2";
        profile.aspect_mask = 3;
        profile.renderer_plugin_id = c.renderer;
        if (c.kind == Kind::settings) {
            profile.settings_package = "rules";
            profile.settings_feature = "match";
        } else if (c.kind == Kind::loading) {
            profile.loading_package = "assets";
            profile.loading_feature = "resident";
            // title.view is registered, so the case fails because the resident feature resolves to
            // title.loader and not because the plug-in is unknown.
            profile.loading_plugin_id = c.other_loader ? "title.view" : "title.loader";
        }
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
        // The mask of 3 has bits 0 and 1 set, so aspects 0 and 1 are both accepted. The profile
        // must be registered first, as it carries the mask.
        ASSERT_EQ(psx_mod_netplay_set_aspect(c.aspect), 1);
        ASSERT_TRUE(initialize());
        // This case has no room, so the player's own choice decides and resident must be on for
        // the plug-in check to be reached.
        if (c.other_loader) enable("assets", "resident");
        // A count of -1 leaves the lobby without a room, which is not the same as a room with no
        // offers.
        if (c.offers >= 0) mod_test::lobby_room(c.fingerprint);
        for (int i = 0; i < c.offers; ++i) mod_test::offer_package(c.offer_id, "1.0.0", c.feats);
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(mod_runtime_commit_netplay(disc_, error));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, c.message);
        // A refused commit leaves neither an active profile nor plug-ins in the plan.
        EXPECT_EQ(psx_mod_netplay_is_active(), 0);
        EXPECT_TRUE(state().plan.plugins.empty());
    }
}

// The settings path: the host's own offer matches, the plan carries the
// simulation plug-in (and the renderer when its option is on), and the
// session is bound to the profile's content identity.
TEST_F(NetplayCommitTest, TitleSettingsCommitActivatesTheProfile) {
    add_package("rules", kTitleRulesSections);
    static PSXModNetplayProfile profile{};
    profile.plugin_id = "title.sim";
    profile.version = "1.2";
    profile.renderer_plugin_id = "title.view";
    profile.settings_package = "rules";
    profile.settings_feature = "match";
    // The renderer plug-in joins the plan when this option has the value below. "wide" is off by
    // default, so the test turns it on both in the player's choices and in the offer.
    profile.renderer_option = "wide";
    profile.renderer_option_value = "true";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    ASSERT_TRUE(initialize());
    std::string error;
    ASSERT_TRUE(state().catalog.set_feature_option("rules", "match", "wide", "true", &error)) << error;
    // Kept as a reference, because the fingerprint can only be filled in once the offer is in the
    // room.
    PsxLobbyMatchCaps& caps = mod_test::lobby_room();
    mod_test::offer_package("rules", "1.0.0", "match=wide~true");
    std::string fingerprint;
    // Computed from the room's own offer, as a host would, and then stored in that same room for
    // the commit to compare.
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&caps, fingerprint, &error)) << error;
    std::strncpy(caps.mod_plan_fp, fingerprint.c_str(), sizeof caps.mod_plan_fp - 1);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay(disc_, error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron: title netplay profile 1.2 (title.sim)\n"), std::string::npos) << out;
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    EXPECT_EQ(plan_plugins(), (std::vector<std::string>{"title.sim", "title.view"}));
    // Room for 64 characters and the terminator.
    char identity[65];
    ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
    EXPECT_EQ(state().plan.fingerprint, identity);
    // The settings path leaves the session fingerprint empty and binds the session through the
    // plan's fingerprint; the loading path below sets both.
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");

    mod_runtime_end_netplay();
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

// The loading path: the player's loading choice alone decides, the session
// is bound to the loading plan and the catalogue comes back at the end.
TEST_F(NetplayCommitTest, TitleLoadingCommitSwitchesTheCatalogueForTheMatch) {
    add_package("assets", kAssetsSections);
    static PSXModNetplayProfile profile{};
    profile.plugin_id = "title.sim";
    profile.version = "2.0";
    profile.loading_package = "assets";
    profile.loading_feature = "resident";
    profile.loading_plugin_id = "title.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    ASSERT_TRUE(initialize());
    enable("assets", "resident");
    // This feature and look/hud are switched on only to show that the commit turns them off for
    // the match.
    enable("assets", "patched");
    enable("look", "hud");
    const std::string before = saved_choices();
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay(disc_, error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron: title netplay loading = resident assets\n"), std::string::npos) << out;
    EXPECT_EQ(psx_mod_netplay_loading(), 1);
    // Set from the loading plan, whereas the fingerprint in state().plan is the profile's content
    // identity, checked below.
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    EXPECT_FALSE(state().catalog.feature_enabled("look", "hud"));
    EXPECT_FALSE(state().catalog.feature_enabled("assets", "patched"));
    // The commit changed the catalogue itself, so a backup must be held until netplay ends.
    EXPECT_TRUE(offline_manager_before_netplay().valid);
    char identity[65];
    ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
    EXPECT_EQ(state().plan.fingerprint, identity);

    mod_runtime_end_netplay();
    // The features switched off for the match are back on, just as the player had saved them.
    EXPECT_EQ(saved_choices(), before);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

// The launcher's netplay slot without negotiation and without a profile
// only checks the disc, also when the mod session never opened.
TEST_F(NetplayCommitTest, LauncherSlotWithoutNegotiationOnlyChecksTheDisc) {
    mod_runtime_set_netplay_content_negotiation(false);
    // With this state file the initialisation fails, which gives the case of a mod session that
    // never opened.
    mod_test::write_text(mods_ / "state.toml", "format_version = 3\n");
    std::string error;
    EXPECT_FALSE(mod_runtime_initialize(mods_, "SLUS-01234", 0, disc_, error));
    EXPECT_FALSE(state().initialized);
    // Returns 1 although the runtime is not initialised: with negotiation off and no profile there
    // is no mod plan to commit, and no required hash is set yet.
    EXPECT_EQ(provider_commit_netplay(nullptr, disc_.string().c_str()), 1);
    EXPECT_EQ(state().last_error, "");
    // A hash the test disc does not have, so the same call now fails and leaves a message.
    required_disc_sha256() = {std::string(64, '0')};
    EXPECT_EQ(provider_commit_netplay(nullptr, disc_.string().c_str()), 0);
    EXPECT_FALSE(state().last_error.empty());
    // The list is global and the fixture does not clear it. The checks above are EXPECTs, which do
    // not end the test, so this line is reached even when one fails.
    required_disc_sha256().clear();
}

}  // namespace

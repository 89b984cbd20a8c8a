// The launcher's mod table: empty catalogues, the records the getters fill,
// the change pattern with its saved choices and error text, texture pack
// checks and resource states, and the lobby view of a title profile.
#include "mods/runtime/mod_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes/mods/fake_lobby_caps.h"
#include "mods/runtime/mod_netplay.h"
#include "mods/runtime/mod_runtime_fixture.h"
#include "mods/runtime/mod_texture_check.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;

// Steers fake_texture_installer: while it is empty the fake accepts, and any other text makes it
// refuse and hand that text back as the message. SetUp clears it, so a test starts with an
// accepting installer.
std::string g_texture_message;
// Counts calls of the fake, which lets a test tell a check that was skipped from one that ran and
// passed.
int g_texture_checks = 0;

// The texture pack installer: refuses every folder with the set message,
// or accepts it and names "<folder>/pack" as the folder to record.
int fake_texture_installer(const char* folder, const char*, char* target, size_t target_size, char* message,
                           size_t message_size) {
    ++g_texture_checks;
    const bool ok = g_texture_message.empty();
    // Target and message are filled before the verdict is returned, on a refusal too, so a caller
    // has to go by the return value and not by a filled target.
    std::snprintf(target, target_size, "%s/pack", folder);
    std::snprintf(message, message_size, "%s", ok ? "pack ok" : g_texture_message.c_str());
    return ok ? 1 : 0;
}

// Builds n link tables numbered from zero: author_links(2) gives site0 and site1, with addresses
// ending in 0 and 1. The number shows which links survive when a record holds fewer than the
// manifest lists.
std::string author_links(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "[[author_link]]\nname = \"site" + std::to_string(i) + "\"\nurl = \"https://example.org/" +
                std::to_string(i) + "\"\n";
    return text;
}

// The tests rely on this shape. hd comes first, with an option that defaults to true and a
// resource with a texture_game_id, which brings in the texture check. music comes second, with no
// option, one visible resource without a format and one hidden resource.
const char* const kArtSections = R"(
[[target]]
game_id = "*"
[[feature]]
id = "hd"
name = "HD"
[[option]]
feature = "hd"
id = "replacements"
label = "Replacements"
type = "boolean"
default = "true"
[[resource]]
feature = "hd"
id = "pack"
label = "Pack"
format = "directory"
texture_game_id = "SLUS-01234"
[[feature]]
id = "music"
name = "Music"
[[resource]]
feature = "music"
id = "track"
label = "Track"
[[resource]]
feature = "music"
id = "secret"
label = "Secret"
hidden = true
)";

// Calls the provider through its function table, on top of the base fixture's temporary mods
// folder. The installer seam, the netplay profile and the lobby view are process-wide, so they are
// reset around a test; tests write their packages first and call initialize() afterwards.
class ModProviderTest : public mod_test::ModRuntimeTest {
  protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        texture_install_set_seam(fake_texture_installer);
        // Cleared at both ends of a test, so that a verdict recorded by one test cannot show up as
        // a resource's status in another.
        texture_install_status_clear();
        g_texture_message.clear();
        g_texture_checks = 0;
        netplay_profile_forget_for_tests();
        // Fetched before a test calls initialize(), and used unchanged after it. The table has to
        // stay valid across initialisation.
        p_ = mod_runtime_launcher_provider();
    }
    void TearDown() override {
        texture_install_set_seam(nullptr);
        texture_install_status_clear();
        // Put back here and not in the test that switches it on, because a failed ASSERT leaves
        // the test body early and the filtered list would carry over.
        mod_runtime_set_netplay_lobby_view(false);
        netplay_profile_forget_for_tests();
        // Runs last, in reverse of SetUp: it initialises the runtime again on a folder that does
        // not exist, while the temporary folder is still there.
        ModRuntimeTest::TearDown();
    }
    const DorvikLauncherCModProvider* p_ = nullptr;
};

// SetUp creates no mods folder and the test adds no package, so this covers a start with nothing
// installed.
TEST_F(ModProviderTest, AnEmptyCatalogueListsNothing) {
    ASSERT_TRUE(initialize());
    EXPECT_EQ(p_->package_count(nullptr), 0);
    EXPECT_EQ(p_->feature_count(nullptr), 0);
    EXPECT_EQ(p_->version_count(nullptr, "any"), 0);
    EXPECT_EQ(p_->diagnostic_count(nullptr, "any", "f"), 0);
    EXPECT_EQ(p_->feature_resource_count(nullptr, "any", "f"), 0);
    DorvikLauncherCModPackage package;
    DorvikLauncherCModFeature feature;
    DorvikLauncherCModOption option;
    DorvikLauncherCModChoice choice;
    DorvikLauncherCModVersion version;
    DorvikLauncherCModResource resource;
    DorvikLauncherCModDiagnostic diagnostic;
    // In an empty list index 0 is already past the end, and the ids used below match no package.
    // The getters must answer 0 in both situations.
    EXPECT_EQ(p_->package_get(nullptr, 0, &package), 0);
    EXPECT_EQ(p_->feature_get(nullptr, 0, &feature), 0);
    EXPECT_EQ(p_->option_get(nullptr, "any", 0, &option), 0);
    EXPECT_EQ(p_->choice_get(nullptr, "any", "o", 0, &choice), 0);
    EXPECT_EQ(p_->version_get(nullptr, "any", 0, &version), 0);
    EXPECT_EQ(p_->feature_option_get(nullptr, "any", "f", 0, &option), 0);
    EXPECT_EQ(p_->feature_choice_get(nullptr, "any", "f", "o", 0, &choice), 0);
    EXPECT_EQ(p_->feature_resource_get(nullptr, "any", "f", 0, &resource), 0);
    EXPECT_EQ(p_->diagnostic_get(nullptr, "any", "f", 0, &diagnostic), 0);
    EXPECT_STREQ(p_->error(nullptr), "");
    // Compared by address and not called: the table has to carry the netplay commit itself, which
    // measures the disc where a launcher commit may skip it.
    EXPECT_EQ(p_->commit_netplay, provider_commit_netplay);
    // The flag is read through the pointer taken in SetUp, so the setter must change that same
    // table and not a fresh one.
    mod_runtime_set_hide_hidden_features(true);
    EXPECT_EQ(p_->hide_hidden_features, 1);
    mod_runtime_set_hide_hidden_features(false);
    EXPECT_EQ(p_->hide_hidden_features, 0);
    EXPECT_NE(p_->feature_set_quick, nullptr);
}

// Getters clear the whole record, cut texts at their field with a NUL and
// keep at most 8 author links.
TEST_F(ModProviderTest, RecordsAreClearedCutAndCounted) {
    const std::string long_name(300, 'N');
    mod_test::write_manifest(mods_, "installed", "art", "1.0.0",
                             mod_test::manifest_text("art", "1.0.0", author_links(10) + kArtSections));
    mod_test::write_manifest(mods_, "installed", "art", "0.9.0",
                             mod_test::manifest_text("art", "0.9.0", kArtSections));
    ASSERT_TRUE(initialize());
    // Two versions are installed, so the selection is made explicit; package_get and the feature
    // list describe the selected version.
    ASSERT_TRUE(state().catalog.select_version("art", "1.0.0"));
    // Changed in the loaded catalogue and not in the manifest, so the manifest reader has no say
    // in the name's length. It has to follow initialize(), which loads the catalogue.
    state().catalog.catalogue["art"]["1.0.0"].name = long_name;

    DorvikLauncherCModPackage package;
    // Non-zero filler: without it, a record the getter left untouched could pass the check for a
    // cleared id by chance.
    std::memset(&package, 0x7F, sizeof package);
    EXPECT_EQ(p_->package_get(nullptr, -1, &package), 0);
    EXPECT_EQ(package.id[0], 0);  // cleared even when refused
    ASSERT_EQ(p_->package_get(nullptr, 0, &package), 1);
    EXPECT_STREQ(package.id, "art");
    EXPECT_STREQ(package.version, "1.0.0");
    EXPECT_EQ(package.author_link_count, 8);
    // Index 7 holding site7 shows that the first eight links stay in manifest order, while site8
    // and site9 are dropped.
    EXPECT_STREQ(package.author_links[7].label, "site7");
    // The expected text follows the field's own size: one character fewer than the array holds,
    // with the last byte left for the NUL.
    EXPECT_EQ(std::string(package.name), long_name.substr(0, sizeof package.name - 1));
    EXPECT_EQ(package.license[0], 0);
    EXPECT_EQ(package.removable, 1u);

    DorvikLauncherCModVersion version;
    ASSERT_EQ(p_->version_count(nullptr, "art"), 2);
    ASSERT_EQ(p_->version_get(nullptr, "art", 0, &version), 1);
    // 0.9.0 was written after 1.0.0 and still comes first, so the list does not follow the order
    // of installation.
    EXPECT_STREQ(version.version, "0.9.0");
    EXPECT_EQ(version.selected, 0u);
    ASSERT_EQ(p_->version_get(nullptr, "art", 1, &version), 1);
    EXPECT_EQ(version.selected, 1u);

    DorvikLauncherCModFeature feature;
    // Two and not four: the features of the version that is not selected are left out.
    ASSERT_EQ(p_->feature_count(nullptr), 2);
    ASSERT_EQ(p_->feature_get(nullptr, 1, &feature), 1);
    EXPECT_STREQ(feature.id, "music");
    EXPECT_STREQ(feature.package_id, "art");
    EXPECT_EQ(feature.author_link_count, 8);
    DorvikLauncherCModOption option;
    ASSERT_EQ(p_->feature_option_get(nullptr, "art", "hd", 0, &option), 1);
    // No value was set for this option, so the record shows the manifest's default.
    EXPECT_STREQ(option.value, "true");
    EXPECT_EQ(p_->feature_option_get(nullptr, "art", "music", 0, &option), 0);
}

// A refused change keeps state.toml and names the reason; the next change
// that succeeds clears it.
TEST_F(ModProviderTest, FailedChangesKeepTheSavedChoicesAndTheirMessage) {
    mod_test::write_manifest(mods_, "installed", "art", "1.0.0", mod_test::manifest_text("art", "1.0.0", kArtSections));
    ASSERT_TRUE(initialize());
    // A first change has to succeed, so that state.toml exists and the refused change has
    // something to leave alone.
    ASSERT_EQ(p_->feature_enable(nullptr, "art", "music", 1), 1);
    const std::string saved = mod_test::read_text(mods_ / "state.toml");
    EXPECT_EQ(p_->select(nullptr, "art", "9.9.9"), 0);
    EXPECT_STRNE(p_->error(nullptr), "");
    EXPECT_EQ(mod_test::read_text(mods_ / "state.toml"), saved);
    // Turning the feature off differs from the saved choice, so the file must change. That also
    // shows the earlier comparison could have noticed a write.
    EXPECT_EQ(p_->feature_enable(nullptr, "art", "music", 0), 1);
    EXPECT_STREQ(p_->error(nullptr), "");
    EXPECT_NE(mod_test::read_text(mods_ / "state.toml"), saved);
}

// Texture packs are checked before a feature goes on and when a pack
// folder is picked, unless replacements are off.
TEST_F(ModProviderTest, TexturePackChecksGuardEnableAndPathChanges) {
    mod_test::write_manifest(mods_, "installed", "art", "1.0.0", mod_test::manifest_text("art", "1.0.0", kArtSections));
    ASSERT_TRUE(initialize());
    g_texture_message = "no hash-named textures in this folder";
    // replacements defaults to true, so enabling hd runs the check and the fake's refusal stops
    // it. The feature must then be off in the catalogue as well, not just reported as failed.
    EXPECT_EQ(p_->feature_enable(nullptr, "art", "hd", 1), 0);
    EXPECT_STREQ(p_->error(nullptr), "no hash-named textures in this folder");
    EXPECT_FALSE(state().catalog.feature_enabled("art", "hd"));

    const std::string folder = (mods_ / "pick").string();
    // Creates both pick and pick/pack, because the test records first the one and later the other
    // as the resource's path.
    fs::create_directories(mods_ / "pick" / "pack");
    EXPECT_EQ(p_->feature_resource_set_path(nullptr, "art", "hd", "pack", folder.c_str()), 0);
    // Switching replacements off goes through although the fake still refuses: a pack that is not
    // used needs no check.
    ASSERT_EQ(p_->feature_set_option(nullptr, "art", "hd", "replacements", "false"), 1);
    // Reset right before the call, so the zero below proves that the check was skipped for this
    // path change.
    g_texture_checks = 0;
    ASSERT_EQ(p_->feature_resource_set_path(nullptr, "art", "hd", "pack", folder.c_str()), 1) << p_->error(nullptr);
    EXPECT_EQ(g_texture_checks, 0);
    // Without a check the folder is recorded as it was picked. Once the check runs again, the same
    // pick is recorded as the installer's target, pick/pack.
    EXPECT_EQ(state().catalog.feature_resource_path("art", "hd", "pack"), fs::path(folder));
    EXPECT_EQ(p_->feature_set_option(nullptr, "art", "hd", "replacements", "true"), 0);  // the pack is checked

    g_texture_message.clear();
    ASSERT_EQ(p_->feature_set_option(nullptr, "art", "hd", "replacements", "true"), 1);
    ASSERT_EQ(p_->feature_resource_set_path(nullptr, "art", "hd", "pack", folder.c_str()), 1) << p_->error(nullptr);
    EXPECT_EQ(state().catalog.feature_resource_path("art", "hd", "pack"), fs::path(folder + "/pack"));
}

// The status is worked out on a get and not remembered from the time the path was set, so deleting
// the file shows up without another initialize().
TEST_F(ModProviderTest, ResourcesReportWhetherTheirPathIsThere) {
    mod_test::write_manifest(mods_, "installed", "art", "1.0.0", mod_test::manifest_text("art", "1.0.0", kArtSections));
    ASSERT_TRUE(initialize());
    ASSERT_EQ(p_->feature_resource_count(nullptr, "art", "music"), 1);  // the hidden one is left out
    DorvikLauncherCModResource r;
    // Joins text and flag, so that one comparison covers both: "Selected ok" means the flag is
    // set, and a status without the ending means it is not.
    auto status = [&] {
        EXPECT_EQ(p_->feature_resource_get(nullptr, "art", "music", 0, &r), 1);
        return std::string(r.status) + (r.ok ? " ok" : "");
    };
    EXPECT_EQ(status(), "Not selected");
    const fs::path file = mods_ / "track.bin";
    mod_test::write_text(file, "pcm");
    ASSERT_EQ(p_->feature_resource_set_path(nullptr, "art", "music", "track", file.string().c_str()), 1);
    EXPECT_EQ(status(), "Selected ok");
    // The manifest gives this resource no format, so "file" is the default.
    EXPECT_STREQ(r.format, "file");
    fs::remove(file);
    EXPECT_EQ(status(), "Selected path is missing");

    DorvikLauncherCModResource pack;
    // No folder was picked for this pack, yet it does not read "Not selected": for a resource with
    // a texture_game_id the installer's message becomes the status.
    ASSERT_EQ(p_->feature_resource_get(nullptr, "art", "hd", 0, &pack), 1);
    EXPECT_STREQ(pack.status, "pack ok");  // the texture check's verdict
}

TEST_F(ModProviderTest, ALobbyViewOfALoadingTitleListsItsLoadingFeature) {
    mod_test::write_manifest(mods_, "installed", "art", "1.0.0", mod_test::manifest_text("art", "1.0.0", kArtSections));
    ASSERT_TRUE(initialize());
    // Static, so that the address given to the registration is still valid after the test body
    // ends; the profile is forgotten later, in TearDown.
    static PSXModNetplayProfile profile{};
    profile.plugin_id = "title.sim";
    profile.version = "1";
    profile.loading_package = "art";
    profile.loading_feature = "music";
    profile.loading_plugin_id = "title.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    // Registering a profile does not narrow the list by itself. The count drops from 2 to 1 when
    // the lobby view is switched on.
    EXPECT_EQ(p_->feature_count(nullptr), 2);
    mod_runtime_set_netplay_lobby_view(true);
    ASSERT_EQ(p_->feature_count(nullptr), 1);
    DorvikLauncherCModFeature feature;
    // The index counts within the narrowed list: music is at 1 in the full list and at 0 here.
    ASSERT_EQ(p_->feature_get(nullptr, 0, &feature), 1);
    EXPECT_STREQ(feature.id, "music");
}

}  // namespace

// An installation's refusal names the player's archive, not the folder the
// installation used, and says what to change in the archive.
TEST(ModInstallRefusal, NamesTheArchiveAndTheFix) {
    // This prefix is cut from a message together with the staging folder below it, so
    // ".staging/install-7/manifest.toml: ..." is shown as "manifest.toml: ...". The third message
    // holds no path and keeps its text.
    const fs::path root = "/home/p/game/mods";
    const struct {
        std::string message, shown;
    } cases[] = {
        {"/home/p/game/mods/.staging/install-368125061/manifest.toml: derived_disc is a legacy conversion "
         "artifact "
         "and may not be used by feature-style packages",
         "pack.psxmod: manifest.toml: derived_disc is a legacy conversion artifact and may not be used by "
         "feature-style packages. A package with [[feature]] tables cannot carry a [[derived_disc]]: put the "
         "derived disc in a package of its own, without [[feature]] tables."},
        {"/home/p/game/mods/.staging/install-7/manifest.toml: plugins require format_version 5",
         "pack.psxmod: manifest.toml: plugins require format_version 5. Set format_version in manifest.toml "
         "to "
         "the version the message names (1 to 11)."},
        {"archive root does not contain manifest.toml",
         "pack.psxmod: archive root does not contain manifest.toml. Put manifest.toml at the top of the "
         "archive, "
         "not in a folder."},
        {"/home/p/game/mods/.staging/install-7/manifest.toml: [toml] syntax error at line 3",
         "pack.psxmod: manifest.toml: [toml] syntax error at line 3. docs/mods.md describes an archive's "
         "layout "
         "and its manifest's keys."},
    };
    // The archive's folder is dropped and its file name leads the text. The first three messages
    // get advice of their own, while the syntax error gets the general pointer to the
    // documentation.
    for (const auto& c : cases)
        EXPECT_EQ(mod_install_refusal("/home/p/Downloads/pack.psxmod", root, c.message), c.shown);
}

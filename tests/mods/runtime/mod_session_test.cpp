// The mod session: initialisation for a game, launcher and netplay commits
// with their disc measurements and progress, and the portable plan
// fingerprint two machines compare.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mods/runtime/mod_runtime_fixture.h"
#include "runtime/machine/dispatch_watch.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using mod_test::ModRuntimeTest;

// Start-up tolerates a missing folder, a broken manifest and a saved choice whose package is gone.
// The last two are reported, on different streams, and the session still counts as initialised.
TEST_F(ModRuntimeTest, ScansTheModsFolderAndReadsTheSavedChoices) {
    std::string error;
    EXPECT_TRUE(mod_runtime_initialize(mods_, "SLUS-01234", 0, "", error)) << error;  // no folder

    add_package("a", mod_test::kFeatureSections);
    // Unfinished TOML: the reader must skip this one package and not fail the start.
    const fs::path broken = mod_test::write_manifest(mods_, "installed", "b", "1.0.0", "format_version = [");
    // "a" is installed and "gone" is not, so just the second is reported as inactive.
    mod_test::write_text(mods_ / "state.toml",
                         "format_version = 2\n[[package]]\nid = \"a\"\n[[package]]\nid = \"gone\"\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mod_runtime_initialize(mods_, "SLUS-01234", 0, "", error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "quelvaron: mod selection kept but inactive: gone is not in this build's mod catalog\n");
    // rfind with position 0 is a test for the beginning of the text. What follows the prefix is
    // the parser's own wording, which the test leaves open.
    EXPECT_EQ(err.rfind("quelvaron: mod manifest ignored: " + broken.string() + ": ", 0), 0u) << err;
    EXPECT_TRUE(state().initialized);
    // Until the executable writes are decided, every dispatch reaches them.
    EXPECT_EQ(g_mod_runtime_dispatch_armed, 1);
    // The watch word is shared by several flags, so the test looks at the mod bit alone.
    EXPECT_NE(g_dispatch_watch & kDispatchWatchMod, 0u);
}

// Patches, overlays and plug-ins are read at start-up too: a package whose
// overlay payload does not match its digest is named with the reason.
TEST_F(ModRuntimeTest, RefusesPackagesWhosePayloadsDoNotMatch) {
    // It doubles as the target's disc digest, because an overlay needs a target that names one.
    const std::string digest = "5e1c26b2f7c5b8ae6e0b3da7fcc99b841697e85d65febbb57f24b2b7a199b037";  // of "ov"
    // After C++ and TOML escaping the file name reads art\hud.bin, while the payload is written to
    // art/hud.bin. The good package loads without a message, so the backslash must count as a
    // folder separator.
    const std::string sections = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + digest +
                                 "\"\n[[feature]]\nid = \"hud\"\nname = \"HUD\"\n"
                                 "[[patch]]\nfeature = \"hud\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
                                 "expected = \"00\"\nreplace = \"01\"\n"
                                 "[[plugin]]\nfeature = \"hud\"\nid = \"example.hud\"\n"
                                 "[[overlay]]\nfeature = \"hud\"\ntarget = \"disc_user\"\noffset = 0\n"
                                 "file = \"art\\\\hud.bin\"\nsha256 = \"" +
                                 digest + "\"\n";
    const fs::path good = add_package("good", sections);
    const fs::path bad = add_package("bad", sections);
    // add_package returns the manifest's path, so its parent is the package folder that payload
    // names are relative to.
    mod_test::write_text(good.parent_path() / "art" / "hud.bin", "ov");
    // Apart from their ids, the two packages differ just in this content, so the digest is what
    // separates them.
    mod_test::write_text(bad.parent_path() / "art" / "hud.bin", "changed");

    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mod_runtime_initialize(mods_, "SLUS-01234", 0, "", error)) << error;
    // The whole output is compared, so a line about the good package would fail the test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: mod manifest ignored: " + bad.string() + ": " + bad.string() +
                  ": overlay payload checksum failed\n");  // the store names the path, and so does the reader
}

// A package running the HD-texture plug-in gets a pack folder named after
// the game, with its two working folders.
TEST_F(ModRuntimeTest, TexturePackFoldersAreNamedAfterTheGame) {
    add_package("tex",
                "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"hd\"\nname = \"HD\"\n"
                "[[plugin]]\nfeature = \"hd\"\nid = \"psx.hd-textures\"\n"
                "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n");
    // A space and a slash become underscores, which keeps the name a single folder; an empty id
    // falls back to "game"; letters, digits, hyphens and underscores stay.
    const std::pair<std::string, std::string> cases[] = {{"A B/C", "A_B_C"}, {"", "game"}, {"SLUS-012_34", "SLUS-012_34"}};
    for (const auto& [game, folder] : cases) {
        // The rounds share one mods folder, so the path has to follow the new game and must not
        // stick to the folder of the round before.
        ASSERT_TRUE(initialize(game));
        const fs::path pack = mods_ / "texture-packs" / folder;
        EXPECT_EQ(state().catalog.feature_resource_path("tex", "hd", "pack"), pack) << game;
        EXPECT_TRUE(fs::is_directory(pack / "replacements")) << game;
        EXPECT_TRUE(fs::is_directory(pack / "dumps")) << game;
    }
}

// A disc that cannot be read at start-up does not stop the session. The digest stays empty and the
// commit is left to deal with the disc.
TEST_F(ModRuntimeTest, StartupDigestIsTheDiscsOrEmptyWithoutError) {
    ASSERT_TRUE(initialize());
    EXPECT_EQ(state().startup_disc_sha256.size(), 64u);
    std::string error;
    // Starts again over a session that already holds a 64-digit digest, so the old value must be
    // dropped and not kept for the new disc.
    ASSERT_TRUE(mod_runtime_initialize(mods_, "SLUS-01234", 0, mods_ / "missing.bin", error)) << error;
    EXPECT_EQ(state().startup_disc_sha256, "");
    EXPECT_EQ(state().last_error, "");
}

// A session that failed to open commits without installing anything, once
// the disc passes the game's required-disc lists.
TEST_F(ModRuntimeTest, FailedInitialisationLeavesOnlyTheDiscCheck) {
    // Version 2 is accepted in the first test, 3 is not. Unlike a broken manifest, which is
    // skipped, a state file that cannot be used fails the whole start.
    mod_test::write_text(mods_ / "state.toml", "format_version = 3\n");
    std::string error;
    EXPECT_FALSE(mod_runtime_initialize(mods_, "SLUS-01234", 0, disc_, error));
    EXPECT_EQ(error, (mods_ / "state.toml").string() + ": unsupported state format_version");
    EXPECT_FALSE(state().initialized);
    EXPECT_EQ(g_dispatch_watch & kDispatchWatchMod, 0u);

    error.clear();
    // Returns true although there is no session: the commit has nothing to install and the disc
    // passes. plan_committed stays false, which tells this success from a real commit.
    EXPECT_TRUE(mod_runtime_commit(disc_, error, true)) << error;
    EXPECT_FALSE(state().plan_committed);

    // A single listed digest that is not the stock file's makes the disc check fail. The list is
    // process-wide; the fixture's SetUp empties it for the next test.
    required_disc_sha256() = {std::string(64, '0')};
    EXPECT_FALSE(mod_runtime_commit(disc_, error, true));
    EXPECT_NE(error.find("SHA-256"), std::string::npos) << error;
}

// A launcher commit measures the disc only when a selected package needs its
// digest, and only once for the same disc; a netplay commit always does.
TEST_F(ModRuntimeTest, LauncherCommitsMeasureTheDiscOnlyWhenNeeded) {
    // Enabled by default, so no saved choice is needed, and its target names no disc digest, so a
    // launcher commit can resolve it without reading the disc.
    add_package("exe",
                "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"fix\"\nname = \"Fix\"\ndefault_enabled = true\n"
                "[[patch]]\nfeature = \"fix\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
                "expected = \"00\"\nreplace = \"01\"\n");
    ASSERT_TRUE(initialize());
    std::string error;
    {
        // Created after initialize(), so that a measurement made at start-up is not counted as the
        // commit's.
        const mod_test::DiscHashCounter hashes;
        ASSERT_TRUE(mod_runtime_commit(disc_, error, true)) << error;
        EXPECT_EQ(hashes.count(), 0);
        EXPECT_TRUE(state().plan.ok);
        EXPECT_EQ(state().plan.writes.size(), 1u);
        EXPECT_EQ(state().stock_disc_path, disc_);
        EXPECT_EQ(state().stock_disc_sha256, "");
    }

    // Overlays need a target naming the disc's digest.
    const fs::path ov = add_package(
        "ov", "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + state().startup_disc_sha256 +
                  "\"\n[[feature]]\nid = \"art\"\nname = \"Art\"\ndefault_enabled = true\n"
              "[[overlay]]\nfeature = \"art\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"art.bin\"\n"
              "sha256 = \"5e1c26b2f7c5b8ae6e0b3da7fcc99b841697e85d65febbb57f24b2b7a199b037\"\n");
    // Has to exist before initialize(), because start-up compares overlay payloads with their
    // digest and would leave the package out.
    mod_test::write_text(ov.parent_path() / "art.bin", "ov");
    // Scans the folder again to pick up the new package. Its target names the digest taken at
    // start-up, so it matches this disc.
    ASSERT_TRUE(initialize());
    const mod_test::DiscHashCounter hashes;
    ASSERT_TRUE(mod_runtime_commit(disc_, error, true)) << error;
    EXPECT_EQ(hashes.count(), 1);
    EXPECT_EQ(state().stock_disc_sha256.size(), 64u);
    EXPECT_EQ(state().plan.overlays.size(), 1u);
    ASSERT_TRUE(mod_runtime_commit(disc_, error, true)) << error;
    EXPECT_EQ(hashes.count(), 1);  // the same disc: the digest stands
    // The false makes this a netplay commit, which measures again although the digest for this
    // disc is already held: the count goes from 1 to 2.
    ASSERT_TRUE(mod_runtime_commit(disc_, error, false)) << error;
    EXPECT_EQ(hashes.count(), 2);
}

// The observer's return value steers the preparation: true carries on, false ends it with an
// error.
TEST_F(ModRuntimeTest, ProgressReachesTheObserverAndAFalseAnswerCancels) {
    ASSERT_TRUE(initialize());
    std::vector<std::pair<float, std::string>> seen;
    const ModPrepareProgress record = [&](float f, const std::string& m) {
        seen.emplace_back(f, m);
        return true;
    };
    std::string error;
    ASSERT_TRUE(mod_runtime_prepare_for_launcher(disc_, error, record)) << error;
    // A fraction of -1 marks a step whose progress is not known, and 1 marks the end. The
    // comparison fixes texts and order, so a changed or added step has to be entered here.
    const std::vector<std::pair<float, std::string>> expected{{-1.0f, "Checking selected content"},
                                                              {-1.0f, "Verifying prepared content"},
                                                              {1.0f, "Content ready"}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(state().plan_committed);

    // The first and the last message: a cancel counts before the work starts and also when the
    // content is already reported as ready.
    for (const char* cancel_at : {"Checking selected content", "Content ready"}) {
        // The text is compared by content, as the left side is a std::string, so the observer
        // answers false just at the chosen message.
        const ModPrepareProgress cancel = [&](float, const std::string& m) { return m != cancel_at; };
        // Emptied, so that the second round cannot pass on the text left by the first.
        error.clear();
        EXPECT_FALSE(mod_runtime_prepare_for_launcher(disc_, error, cancel)) << cancel_at;
        EXPECT_EQ(error, "Preparation canceled.");
        EXPECT_EQ(state().last_error, "Preparation canceled.");
    }
}

TEST_F(ModRuntimeTest, LauncherObserverIsPutBackAlsoWhenTheCommitThrows) {
    ASSERT_TRUE(initialize());
    const ModPrepareProgress outer = [](float, const std::string&) { return true; };
    // Makes outer the active observer, which the preparation replaces with its own for the length
    // of the call. An exception must undo that replacement too.
    const ModProgressScope outer_scope(&outer);
    // The return type is spelled out because a lambda that just throws would be deduced as void,
    // which does not fit an observer that answers with a bool.
    const ModPrepareProgress throwing = [](float, const std::string&) -> bool { throw std::runtime_error("gone"); };
    std::string error;
    EXPECT_THROW(mod_runtime_prepare_for_launcher(disc_, error, throwing), std::runtime_error);
    // Compares addresses: the same outer object must be active again, not a copy and not null.
    EXPECT_EQ(active_prepare_progress(), &outer);
}

// provider_commit answers with 0 or 1 and takes no error argument, so the reason has to be read
// from last_error. A later success empties it again.
TEST_F(ModRuntimeTest, ProviderCommitKeepsItsFailureInTheLastError) {
    ASSERT_TRUE(initialize());
    required_disc_sha256() = {std::string(64, '0')};
    EXPECT_EQ(provider_commit(nullptr, disc_.c_str()), 0);
    EXPECT_NE(state().last_error.find("SHA-256"), std::string::npos) << state().last_error;
    required_disc_sha256().clear();
    EXPECT_EQ(provider_commit(nullptr, disc_.c_str()), 1);
    EXPECT_EQ(state().last_error, "");
}

TEST_F(ModRuntimeTest, SessionPlanCheckNamesBothFingerprintsWhenItHasOne) {
    std::string error;
    // With no fingerprint from a host there is nothing to compare, so the check passes even before
    // initialisation.
    EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error));  // no session fingerprint
    // 16 distinct digits and 48 fill digits make the full length of 64. The message shows the
    // distinct part, so a wrong cut would be noticed.
    const std::string host = "0123456789abcdef" + std::string(48, 'e');
    mod_runtime_set_session_plan_fp(host);
    EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&error));  // not initialised: no local fingerprint
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host");

    ASSERT_TRUE(initialize());
    // Set again, so the test does not depend on whether initialize() keeps the value set before
    // it.
    mod_runtime_set_session_plan_fp(host);
    const std::string local = mod_runtime_plan_fingerprint_portable();
    ASSERT_EQ(local.size(), 64u);
    EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&error));
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host 0123456789abcdef, here " +
                         local.substr(0, 16) + ")");
    mod_runtime_set_session_plan_fp(local);
    EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error));
    // The session fingerprint is process-wide and the fixture does not reset it by name, so the
    // test takes its own value away.
    mod_runtime_set_session_plan_fp("");
}

// A resource without a verified size and digest makes the plan unportable.
TEST_F(ModRuntimeTest, PortableFingerprintNeedsVerifiedResources) {
    add_package("res", "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                       "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n");
    ASSERT_TRUE(initialize());
    // The resource has no path yet, so there is no file to verify and a fingerprint can still be
    // made.
    const std::string without = mod_runtime_plan_fingerprint_portable();
    EXPECT_EQ(without.size(), 64u);
    // Sets the path directly in the catalogue. The file exists, but no size or digest has been
    // verified for it, and that alone turns the 64-digit result into an empty one.
    ASSERT_TRUE(state().catalog.set_feature_resource_path("res", "f", "r", disc_));
    EXPECT_EQ(mod_runtime_plan_fingerprint_portable(), "");
}

}  // namespace

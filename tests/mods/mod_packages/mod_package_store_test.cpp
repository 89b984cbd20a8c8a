/*
 * Builds package folders in a temporary directory, scans them with ModPackageManager and checks
 * the catalogue, the error list and the files left on disk. Packages lie under area, id and
 * version, where the area is "bundled", "installed" or the legacy "packages", which a scan moves
 * into "installed". A problem with a single package becomes an entry in scan_errors while the scan
 * still succeeds; only a folder that cannot be listed makes the scan itself fail. The migration
 * tests swap the rename and copy steps for failing ones, and the last test covers copying a
 * manager and changing its root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/store_fixture.h"
#include "platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using mod_test::kFeatureSections;
using mod_test::manifest_text;
using mod_test::write_manifest;
using mod_test::write_text;

class PackageStoreTest : public ::testing::Test {
  protected:
    // This only computes the path; folders appear when a test writes something below it.
    fs::path root() const { return fs::path(dir_.path()) / "mods"; }
    // Folder names and manifest text are built from the same id and version, so they agree by
    // construction; tests that need a mismatch call write_manifest themselves. The result is the
    // path of the manifest file, so its parent is the package folder.
    fs::path add(const std::string& area, const std::string& id, const std::string& version,
                 const std::string& sections = kFeatureSections) {
        return write_manifest(root(), area, id, version, manifest_text(id, version, sections));
    }
    // Scans with a new manager each time, so nothing carries over from an earlier scan except what
    // is on disk. The error text is kept in error_ for tests that expect the scan to fail.
    ModPackageManager scanned(bool expect_ok = true) {
        ModPackageManager store(root());
        std::string error;
        EXPECT_EQ(store.scan(&error), expect_ok) << error;
        error_ = error;
        return store;
    }

    TempDir dir_;
    std::string error_;
};

TEST_F(PackageStoreTest, RootWithoutFoldersOrManifestsScansEmpty) {
    // Nothing has been written below the root yet, and that must count as an empty store, not as a
    // failure.
    ModPackageManager empty = scanned();
    EXPECT_TRUE(empty.catalogue.empty());
    EXPECT_TRUE(empty.scan_errors.empty());

    // A version folder without a manifest and loose files at every level
    // are not packages and not errors.
    fs::create_directories(root() / "installed" / "a" / "1.0.0");
    write_text(root() / "installed" / "notes.txt", "x");
    write_text(root() / "installed" / "a" / "readme", "x");
    write_text(root() / "stray", "x");
    ModPackageManager store = scanned();
    EXPECT_TRUE(store.catalogue.empty());
    EXPECT_TRUE(store.scan_errors.empty());
}

TEST_F(PackageStoreTest, BadManifestsBecomeScanErrorsAndTheRestIsRead) {
    // The folder says "a" but the manifest says "b". The text itself is valid, so only the
    // comparison with the path can reject it.
    const fs::path mismatched =
        write_manifest(root(), "installed", "a", "1.0.0", manifest_text("b", "1.0.0", kFeatureSections));
    const fs::path broken = write_manifest(root(), "installed", "c", "1.0.0", "format_version = [");
    add("installed", "d", "2.0.0");

    ModPackageManager store = scanned();
    ASSERT_EQ(store.scan_errors.size(), 2u);
    EXPECT_EQ(store.scan_errors[0],
              mismatched.string() + ": package path does not match manifest id/version");
    // The path is expected twice because the scan puts it in front of a message that already
    // starts with it. Calling rfind with position 0 tests for a prefix, which leaves the TOML
    // reader's own wording unchecked.
    EXPECT_EQ(store.scan_errors[1].rfind(broken.string() + ": " + broken.string() + ": ", 0), 0u)
        << store.scan_errors[1];
    ASSERT_EQ(store.catalogue.size(), 1u);
    EXPECT_EQ(store.catalogue.at("d").at("2.0.0").folder, root() / "installed" / "d" / "2.0.0");
}

TEST_F(PackageStoreTest, UnlistableInstalledFolderFailsAndKeepsBundledPackages) {
    add("bundled", "a", "1.0.0");
    // A plain file takes the place of the folder, so listing it fails with not_a_directory.
    write_text(root() / "installed", "not a folder");
    ModPackageManager store = scanned(false);
    EXPECT_EQ(error_, "cannot scan packages: " + std::make_error_code(std::errc::not_a_directory).message());
    // The bundled package must survive the failure, so that a damaged installed folder does not
    // hide the packages that were bundled.
    ASSERT_EQ(store.catalogue.count("a"), 1u);
    EXPECT_EQ(store.catalogue.at("a").at("1.0.0").origin, ModPackageOrigin::bundled);
}

TEST_F(PackageStoreTest, CatalogueRules) {
    add("bundled", "same", "1.0.0");
    add("installed", "same", "1.0.0");
    add("bundled", "other", "1.0.0");
    add("installed", "other", "1.1.0");
    add("installed", "solo", "1.0.0");
    add("installed", "two", "1.9.0");
    add("installed", "two", "1.10.0");
    add("installed", "skipped", "1.0.0");

    ModPackageManager store(root());
    // Exclusions take effect while scanning, so they have to be set before the call.
    store.excluded_ids = {"skipped"};
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_TRUE(store.scan_errors.empty());

    const auto& same = store.catalogue.at("same");
    // The same id and version in both areas gives one entry: the installed copy replaces the
    // bundled one and is marked as having a bundled version.
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same.at("1.0.0").origin, ModPackageOrigin::installed);
    EXPECT_TRUE(same.at("1.0.0").has_bundled_version);
    // The mark goes by id, not by version: installed 1.1.0 gets it although only 1.0.0 is bundled,
    // and that bundled version keeps its own entry.
    EXPECT_TRUE(store.catalogue.at("other").at("1.1.0").has_bundled_version);
    EXPECT_EQ(store.catalogue.at("other").at("1.0.0").origin, ModPackageOrigin::bundled);
    EXPECT_FALSE(store.catalogue.at("solo").at("1.0.0").has_bundled_version);
    ASSERT_EQ(store.catalogue.at("two").size(), 2u);
    // Versions are ordered numerically with the newest first. Compared as text, "1.9.0" would come
    // before "1.10.0" in descending order.
    EXPECT_EQ(store.catalogue.at("two").begin()->first, "1.10.0");
    EXPECT_EQ(store.catalogue.count("skipped"), 0u);
}

// Feature "main" is stable, "dev" developer; each owns an option, a
// resource, a patch, an overlay and a plug-in, and main's constraint names dev.
const char* const kDeveloperSections = R"(
[[target]]
game_id = "*"
disc_sha256 = "5e1c26b2f7c5b8ae6e0b3da7fcc99b841697e85d65febbb57f24b2b7a199b037"

[[feature]]
id = "main"
name = "Main"

[[feature]]
id = "dev"
name = "Dev"
channel = "developer"

[[option]]
feature = "main"
id = "m"
label = "M"
type = "boolean"

[[option]]
feature = "dev"
id = "d"
label = "D"
type = "boolean"

[[constraint]]
feature = "main"
kind = "requires_feature"
requires_feature = "dev"

[[constraint]]
feature = "dev"
kind = "requires_feature"
requires_feature = "main"

[[resource]]
feature = "main"
id = "rm"
label = "RM"

[[resource]]
feature = "dev"
id = "rd"
label = "RD"

[[requirement]]
feature = "dev"
package = "other"
requires_feature = "x"

[[patch]]
feature = "dev"
target = "disc"
offset = 0
expected = "00"
replace = "01"

[[patch]]
feature = "main"
target = "disc"
offset = 1
expected = "00"
replace = "01"

[[overlay]]
feature = "main"
target = "disc_raw"
offset = 0
file = "ov.bin"
sha256 = "5e1c26b2f7c5b8ae6e0b3da7fcc99b841697e85d65febbb57f24b2b7a199b037"

[[overlay]]
feature = "dev"
target = "disc_raw"
offset = 0
file = "ov.bin"
sha256 = "5e1c26b2f7c5b8ae6e0b3da7fcc99b841697e85d65febbb57f24b2b7a199b037"

[[plugin]]
feature = "dev"
id = "dev.view"

[[plugin]]
feature = "main"
id = "main.view"
)";

// With developer features off, filtering goes by the feature that owns an entry. Every list has to
// be filtered, since an entry left behind would refer to a feature that is no longer in the
// package.
TEST_F(PackageStoreTest, DeveloperFeaturesAreDroppedWithWhatTheyOwn) {
    // Both overlays name ov.bin, so the file is placed beside the manifest.
    write_text(add("installed", "mixed", "1.0.0", kDeveloperSections).parent_path() / "ov.bin", "ov");
    // The channel goes in front of the first table header, which makes it a key of the whole
    // package. Such a package is left out entirely and without a scan error.
    add("installed", "devonly", "1.0.0",
        std::string("channel = \"developer\"\n") + mod_test::kFeatureSections);

    ModPackageManager store = scanned();
    EXPECT_TRUE(store.scan_errors.empty());
    EXPECT_EQ(store.catalogue.count("devonly"), 0u);
    const ModPackage& mixed = store.catalogue.at("mixed").at("1.0.0");
    ASSERT_EQ(mixed.features.size(), 1u);
    EXPECT_EQ(mixed.features[0].id, "main");
    ASSERT_EQ(mixed.options.size(), 1u);
    EXPECT_EQ(mixed.options[0].id, "m");
    ASSERT_EQ(mixed.resources.size(), 1u);
    EXPECT_EQ(mixed.resources[0].id, "rm");
    EXPECT_TRUE(mixed.requirements.empty());
    ASSERT_EQ(mixed.patches.size(), 1u);
    EXPECT_EQ(mixed.patches[0].feature, "main");
    ASSERT_EQ(mixed.overlays.size(), 1u);
    EXPECT_EQ(mixed.overlays[0].feature, "main");
    ASSERT_EQ(mixed.plugins.size(), 1u);
    EXPECT_EQ(mixed.plugins[0].id, "main.view");
    ASSERT_EQ(mixed.constraints.size(), 1u);  // main's, though it names the removed feature
    EXPECT_EQ(mixed.constraints[0].requires_feature, "dev");

    // The same files scanned with the flag on show that filtering changes only the records in
    // memory. The flag must be set before the scan, as it is applied while the catalogue is built.
    ModPackageManager developer(root());
    developer.developer_features = true;
    ASSERT_TRUE(developer.scan(nullptr));
    EXPECT_EQ(developer.catalogue.at("mixed").at("1.0.0").features.size(), 2u);
    EXPECT_EQ(developer.catalogue.at("mixed").at("1.0.0").constraints.size(), 2u);
    EXPECT_EQ(developer.catalogue.at("mixed").at("1.0.0").plugins.size(), 2u);
    EXPECT_EQ(developer.catalogue.count("devonly"), 1u);
}

TEST_F(PackageStoreTest, LegacyLayoutMovesIntoInstalled) {
    // Package "a" exists only in the legacy area and must be moved with its nested data; "b" also
    // has a bundled copy of the same version and must not be moved.
    add("packages", "a", "1.0.0");
    write_text(root() / "packages" / "a" / "1.0.0" / "data" / "file.bin", "payload");
    add("packages", "b", "1.0.0");
    add("bundled", "b", "1.0.0");
    write_text(root() / "packages" / "b" / "1.0.0" / "marker", "legacy copy");

    ModPackageManager store = scanned();
    EXPECT_TRUE(store.scan_errors.empty());
    // The legacy folder goes away once every version in it has been either moved or dropped.
    EXPECT_FALSE(fs::exists(root() / "packages"));
    EXPECT_EQ(mod_test::read_text(root() / "installed" / "a" / "1.0.0" / "data" / "file.bin"), "payload");
    EXPECT_EQ(store.catalogue.at("a").at("1.0.0").origin, ModPackageOrigin::installed);
    // The bundled copy wins; the legacy one is deleted, not installed.
    EXPECT_FALSE(fs::exists(root() / "installed" / "b"));
    EXPECT_EQ(store.catalogue.at("b").at("1.0.0").origin, ModPackageOrigin::bundled);
}

TEST_F(PackageStoreTest, MigrationThatCannotCreateTheTargetLeavesTheLegacyFolder) {
    add("packages", "a", "1.0.0");
    // A file named like the id folder keeps the directory from being created, so the version has
    // nowhere to go.
    write_text(root() / "installed" / "a", "a file where the id folder belongs");
    // A failed migration is reported through scan_errors; the scan itself still returns true.
    ModPackageManager store = scanned();
    ASSERT_EQ(store.scan_errors.size(), 1u);
    EXPECT_EQ(store.scan_errors[0],
              (root() / "packages").string() + ": could not migrate 1 package version(s) to " +
                  (root() / "installed").string() + "; the old catalog was left in place");
    EXPECT_TRUE(fs::exists(root() / "packages" / "a" / "1.0.0" / "manifest.toml"));
}

// Makes every rename fail, as a move between filesystems would, so that the migration has to fall
// back to copying.
bool refuse_rename(const fs::path&, const fs::path&) {
    return false;
}

int s_copies = 0;
// The first call really copies and every later one fails without touching the disk. A package of
// two files is thus interrupted with one file already written.
bool copy_then_fail(const fs::path& from, const fs::path& to) {
    if (++s_copies > 1) return false;
    return fs::copy_file(from, to);
}

// The replaced functions and the counter are global state. Passing null for both restores the
// normal behaviour; without that, later tests in the same process would still run with failing
// renames.
class MigrationCopyTest : public PackageStoreTest {
  protected:
    void SetUp() override { s_copies = 0; }
    void TearDown() override { mod_migration_set_seams(nullptr, nullptr); }
};

TEST_F(MigrationCopyTest, CopyAcrossFilesystemsIsPublishedWhole) {
    // Null for the second function keeps the real copy in place, so only the rename fails.
    mod_migration_set_seams(refuse_rename, nullptr);
    add("packages", "a", "1.0.0");
    write_text(root() / "packages" / "a" / "1.0.0" / "sub" / "x.bin", "x");
    ModPackageManager store = scanned();
    EXPECT_TRUE(store.scan_errors.empty());
    EXPECT_EQ(mod_test::read_text(root() / "installed" / "a" / "1.0.0" / "sub" / "x.bin"), "x");
    EXPECT_FALSE(fs::exists(root() / "packages"));
}

TEST_F(MigrationCopyTest, CopyFailingHalfWayLeavesNoPartialTarget) {
    mod_migration_set_seams(refuse_rename, copy_then_fail);
    add("packages", "a", "1.0.0");
    // Together with the manifest this makes two files, the least that can fail half way.
    write_text(root() / "packages" / "a" / "1.0.0" / "second", "2");

    ModPackageManager store = scanned();
    EXPECT_EQ(s_copies, 2);
    ASSERT_EQ(store.scan_errors.size(), 1u);
    EXPECT_NE(store.scan_errors[0].find(": could not migrate 1 package version(s) to "), std::string::npos);
    // is_empty throws for a path that does not exist, so this also shows that the id folder was
    // created and then left with nothing in it.
    EXPECT_TRUE(fs::is_empty(root() / "installed" / "a"));  // no target, no partial copy
    EXPECT_EQ(mod_test::read_text(root() / "packages" / "a" / "1.0.0" / "second"), "2");
    // The legacy copy is intact but is not catalogued from its old place; the package stays
    // unavailable until a migration succeeds.
    EXPECT_TRUE(store.catalogue.empty());

    // The next start, with a working copy, migrates the complete legacy copy.
    mod_migration_set_seams(refuse_rename, nullptr);
    ModPackageManager again = scanned();
    EXPECT_TRUE(again.scan_errors.empty());
    EXPECT_EQ(mod_test::read_text(root() / "installed" / "a" / "1.0.0" / "second"), "2");
    EXPECT_EQ(again.catalogue.count("a"), 1u);
}

TEST_F(PackageStoreTest, SetRootAndCopiesKeepWhatTheyShould) {
    add("installed", "a", "1.0.0");
    ModPackageManager store = scanned();
    // Every member is filled by hand so that a later empty one proves it was cleared and not
    // simply unused.
    store.scan_errors = {"kept error"};
    store.excluded_ids = {"x"};
    store.quick_mods["a/e"] = false;
    store.selections["a"].version = "1.0.0";
    store.sources["main-disc"] = "/disc.cue";
    store.generated_defaults[{"a", "e", "folder"}] = "/generated";

    // Copies must be independent down to nested maps: a feature enabled or a name changed in the
    // copy must not show in the original.
    ModPackageManager copy = store;
    copy.selections["a"].features["e"].enabled = true;
    copy.catalogue.at("a").at("1.0.0").name = "Changed";
    EXPECT_TRUE(store.selections.at("a").features.empty());
    EXPECT_EQ(store.catalogue.at("a").at("1.0.0").name, "Demo");

    // Changing the root drops what belongs to the old one, namely the catalogue, selections,
    // sources and generated defaults. Scan errors, excluded ids and quick_mods stay, so a caller
    // that wants a clean error list has to see to that separately.
    store.set_root(root() / "elsewhere");
    EXPECT_EQ(store.root, root() / "elsewhere");
    EXPECT_EQ(store.installed_root(), root() / "elsewhere" / "installed");
    EXPECT_TRUE(store.catalogue.empty());
    EXPECT_TRUE(store.selections.empty());
    EXPECT_TRUE(store.sources.empty());
    EXPECT_TRUE(store.generated_defaults.empty());
    EXPECT_EQ(store.scan_errors, std::vector<std::string>{"kept error"});
    EXPECT_EQ(store.excluded_ids, std::vector<std::string>{"x"});
    EXPECT_EQ(store.quick_mods.size(), 1u);
}

}  // namespace

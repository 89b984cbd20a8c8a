/*
 * Installs small ZIP archives into a temporary package store and checks what reaches the disk and
 * the catalogue. A ZipBuilder makes most archives in memory, the fixture writes them beside the
 * store root, and install turns the outcome into one string to compare. Entries are unpacked in a
 * folder under .staging and end up in a version folder under installed, so the tests look at both
 * places. Failures are provoked with bad entries, with files, folders and a lock in the way, and
 * through replaceable write and close functions.
 */
#include "mods/mod_packages/install/mod_install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "mods/mod_packages/install/zip_fixture.h"
#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/store_fixture.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using namespace zip_test;

namespace {

const char* const kDeveloperOnlySections = R"(
[[target]]
game_id = "*"

[[feature]]
id = "tools"
name = "Tools"
channel = "developer"
)";

// The id and the default version have to match destination(), which spells them out again.
std::string package_manifest(const std::string& version = "1.2.0", const std::string& sections = mod_test::kFeatureSections) {
    return mod_test::manifest_text("demo.mod", version, sections);
}

// Path -> content ("<dir>" for folders, "<link>" for links) of everything
// below a folder.
std::map<std::string, std::string> installed_tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(root).string();
        // symlink_status looks at the entry itself, so a link is reported as one instead of being
        // read through. Folders get an entry too, so even an empty folder left behind makes two
        // trees differ.
        const fs::file_status status = it->symlink_status();
        tree[name] = fs::is_symlink(status) ? "<link>"
                     : fs::is_directory(status) ? "<dir>"
                                                : mod_test::read_text(it->path());
    }
    return tree;
}

bool failing_entry_write(int, const void*, size_t) {
    return false;
}
// Closes the descriptor for real, so the simulated failure doesn't leak it.
bool failing_entry_close(int fd) {
    ::close(fd);
    return false;
}

// Gives each test its own temporary folder, with the store root in its subfolder mods. Archives
// from write_archive lie outside the root, so they don't appear in installed_tree(root_), and a
// path that climbs one level out of the root still lands where a test can look for it.
class ModInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        root_ = fs::path(dir_.path()) / "mods";
        fs::create_directories(root_);
        store_.set_root(root_);
    }
    void TearDown() override {
        // The write and close functions are set through a free function, not on store_, so they
        // could stay in place for the next test if an assertion ended this one early.
        mod_install_set_file_seams(nullptr, nullptr);
    }

    fs::path write_archive(const Bytes& archive, const std::string& name = "pkg.zip") {
        const fs::path path = fs::path(dir_.path()) / name;
        mod_test::write_text(path, std::string(archive.begin(), archive.end()));
        return path;
    }
    // The message, or "ok <id> <version>".
    std::string install(const Bytes& archive) {
        std::string id, version, error;
        if (!store_.install_archive(write_archive(archive), &id, &version, &error)) return error;
        return "ok " + id + " " + version;
    }
    // The staging folder is named after the CRC of the whole archive, so the same bytes lead to
    // the same folder; tests use this to put something there beforehand and to predict error
    // messages.
    fs::path staging_of(const Bytes& archive) const {
        return root_ / ".staging" / ("install-" + std::to_string(crc_of(archive)));
    }
    fs::path destination() const {
        return root_ / "installed" / "demo.mod" / "1.2.0";
    }

    TempDir dir_;
    fs::path root_;
    ModPackageManager store_;
};

// The manifest is members[0], which the refusal cases rely on when they replace it; other entries
// follow it. Method 8 is DEFLATE.
ZipBuilder package_zip(const std::string& manifest_text = package_manifest()) {
    ZipBuilder zip;
    zip.add("manifest.toml", manifest_text, 8);
    return zip;
}

}  // namespace

TEST_F(ModInstallTest, InstallsEveryEntryAsAPlainFileInsideTheVersionFolder) {
    ZipBuilder zip = package_zip();
    zip.add("tex\\a.png", "png bytes", 8);
    zip.add("a/../b.txt", "normalised");
    zip.add("empty/");
    zip.add("link", "/etc/passwd").external_attributes = 0120777u << 16;  // a Unix symlink
    // The upper 16 bits hold the Unix mode, here a regular file with execute permission; the
    // installed copy must have none of the execute bits.
    zip.add("run.sh", "#!/bin/sh\n").external_attributes = 0100755u << 16;
    zip.add("zero.bin", "");
    zip.add("dup.txt", "first");
    zip.add("dup.txt", "second", 8);
    const Bytes archive = zip.build();
    // An unrelated selection, to show that installing neither changes the selections nor saves a
    // state.toml.
    store_.selections["other"] = ModSelection();

    ASSERT_EQ(install(archive), "ok demo.mod 1.2.0");
    const fs::path dest = destination();
    EXPECT_EQ(mod_test::read_text(dest / "tex" / "a.png"), "png bytes");
    EXPECT_EQ(mod_test::read_text(dest / "b.txt"), "normalised");
    EXPECT_FALSE(fs::exists(dest / "a"));
    EXPECT_TRUE(fs::is_directory(dest / "empty"));
    EXPECT_EQ(mod_test::read_text(dest / "dup.txt"), "second");
    EXPECT_EQ(fs::file_size(dest / "zero.bin"), 0u);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dest / "link")));
    EXPECT_EQ(mod_test::read_text(dest / "link"), "/etc/passwd");
    for (const char* name : {"link", "run.sh", "manifest.toml"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dest / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 0111, 0u) << name;
    }

    const ModPackage& stored = store_.catalogue.at("demo.mod").at("1.2.0");
    EXPECT_EQ(stored.origin, ModPackageOrigin::installed);
    EXPECT_EQ(stored.folder, dest);
    EXPECT_EQ(store_.selections.size(), 1u);
    EXPECT_FALSE(fs::exists(root_ / "state.toml"));
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));

    // The same archive again: refused at the destination, nothing staged left.
    EXPECT_EQ(install(archive), "package version is already installed");
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
    EXPECT_EQ(mod_test::read_text(dest / "dup.txt"), "second");
}

TEST_F(ModInstallTest, ReadsWhatPythonZipfileWrites) {
    const fs::path script = fs::path(dir_.path()) / "make.py";
    const fs::path out = fs::path(dir_.path()) / "py.zip";
    mod_test::write_text(fs::path(dir_.path()) / "manifest.toml", package_manifest());
    // The archive comment follows the ZIP end record, so the reader can't expect that record to be
    // the last bytes of the file. The large entry repeats 256 byte values 4000 times, which is
    // 1,024,000 bytes once unpacked.
    mod_test::write_text(script,
                         "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    z.write(sys.argv[2], 'manifest.toml', zipfile.ZIP_DEFLATED)\n"
                         "    z.writestr('data/big.bin', bytes(range(256)) * 4000, zipfile.ZIP_DEFLATED, 9)\n"
                         "    z.writestr('data/raw.txt', 'stored', zipfile.ZIP_STORED)\n"
                         "    z.comment = b'made by python'\n");
    const std::string command = "python3 '" + script.string() + "' '" + out.string() + "' '" +
                                (fs::path(dir_.path()) / "manifest.toml").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string id, version, error;
    ASSERT_TRUE(store_.install_archive(out, &id, &version, &error)) << error;
    EXPECT_EQ(fs::file_size(destination() / "data" / "big.bin"), 256u * 4000u);
    EXPECT_EQ(mod_test::read_text(destination() / "data" / "raw.txt"), "stored");
}

TEST_F(ModInstallTest, RefusedArchivesLeaveNothingBehind) {
    mod_test::write_manifest(root_, "installed", "keep.mod", "1.0.0",
                             mod_test::manifest_text("keep.mod", "1.0.0", mod_test::kFeatureSections));
    // change alters a package_zip that would install as it is. expected is the full error text, or
    // a marker for cases where the manifest reader words the message and the test checks just its
    // prefix.
    struct Case {
        const char* what;
        std::function<void(ZipBuilder&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"unsafe name", [](ZipBuilder& z) { z.add("..\\evil.dll", "x"); }, "unsafe ZIP path: ../evil.dll"},
        {"encrypted entry after good ones", [](ZipBuilder& z) { z.add("z", "x").flags = 1; },
         "encrypted ZIP entries are not supported"},
        {"checksum", [](ZipBuilder& z) { z.add("c.bin", "data", 8).crc = 7; }, "ZIP entry checksum failed: c.bin"},
        {"stream cut", [](ZipBuilder& z) { z.add("d.bin", std::string(5000, 'd'), 8).payload = Bytes{0x04}; },
         "cannot inflate ZIP entry: d.bin"},
        {"file then folder of the same name",
         [](ZipBuilder& z) {
             z.add("a", "file");
             z.add("a/b", "below a file");
         },
         "cannot create archive parent directory: Not a directory"},
        {"folder entry over a file", [](ZipBuilder& z) {
             z.add("a", "file");
             z.add("a/");
         },
         "cannot create archive directory: File exists"},
        {"file entry over a folder", [](ZipBuilder& z) {
             z.add("a/");
             z.add("a", "file");
         },
         "cannot extract archive entry: a"},
        {"bad manifest", [](ZipBuilder& z) { z.members[0].data = bytes_of("id = "); z.members[0].method = 0; }, "<reader>"},
        {"unsafe version", [](ZipBuilder& z) {
             // From installed/demo.mod/1.0.0-x the four steps up lead to demo.mod, installed, mods
             // and then the temporary folder, so following this version as a path would end at
             // elsewhere, beside the store root.
             z.members[0].data = bytes_of(package_manifest("1.0.0-x/../../../../elsewhere"));
         },
         "<reader>"},
        {"developer features only",
         [](ZipBuilder& z) { z.members[0].data = bytes_of(package_manifest("1.2.0", kDeveloperOnlySections)); },
         "this package contains only developer-channel features, which are not available in this build"},
    };
    const ModCatalogue before = store_.catalogue;
    // An install leaves an empty .staging behind, so the folder has to exist before the snapshot,
    // or the comparison would report it as a change.
    fs::create_directories(root_ / ".staging");
    const auto tree = installed_tree(root_);
    for (const Case& c : cases) {
        ZipBuilder zip = package_zip();
        c.change(zip);
        const std::string outcome = install(zip.build());
        if (c.expected == "<reader>") {
            // The message starts with the path of the staged manifest. Building the archive again
            // must give the same bytes, since the folder name comes from their CRC.
            const std::string prefix = (staging_of(zip.build()) / "manifest.toml").string() + ": ";
            EXPECT_EQ(outcome.compare(0, prefix.size(), prefix), 0) << c.what << ": " << outcome;
        } else {
            EXPECT_EQ(outcome, c.expected) << c.what;
        }
        EXPECT_EQ(installed_tree(root_), tree) << c.what;
        EXPECT_EQ(store_.catalogue.size(), before.size()) << c.what;
    }
    EXPECT_FALSE(fs::exists(fs::path(dir_.path()) / "elsewhere"));
}

TEST_F(ModInstallTest, FoldersInTheWay) {
    const Bytes archive = package_zip().build();
    std::string error;

    // While another installation holds the staging root, a staging folder
    // of this archive is that installation's: it is kept and this one
    // refused. Left by an installation that was killed (nobody holds the
    // root), it is removed with any other, and the archive installs.
    fs::create_directories(staging_of(archive) / "old");
    // A leftover with a name other than this archive's, to tell a general clean-up from one of its
    // own folder.
    fs::create_directories(root_ / ".staging" / "install-7");
    {
        // flock ties the lock to this open file, so it can stand in for another installation even
        // within one process. A shared lock conflicts with exclusive requests only, and it lasts
        // until the close below.
        const int fd = ::open((root_ / ".staging").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        EXPECT_EQ(install(archive),
                  "install staging path already exists; remove " + staging_of(archive).string());
        EXPECT_TRUE(fs::exists(staging_of(archive) / "old"));
        EXPECT_TRUE(fs::exists(root_ / ".staging" / "install-7"));
        ::close(fd);
    }
    EXPECT_EQ(install(archive), "ok demo.mod 1.2.0");
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
    fs::remove_all(root_ / ".staging");
    fs::remove_all(root_ / "installed");
    // The catalogue has to be emptied along with the folders, as the checks below expect no trace
    // of the first install.
    store_.catalogue.clear();

    mod_test::write_text(root_ / ".staging", "a file");
    EXPECT_EQ(install(archive).rfind("cannot create install staging root: ", 0), 0u);
    fs::remove(root_ / ".staging");

    mod_test::write_text(root_ / "installed" / "demo.mod", "a file");
    EXPECT_EQ(install(archive).rfind("cannot create package directory: ", 0), 0u);
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
    fs::remove(root_ / "installed" / "demo.mod");

    // An empty folder at the destination is an installed version, never replaced.
    fs::create_directories(destination());
    // An empty folder is the harder case: POSIX rename puts a folder over an empty one without an
    // error, while a filled one makes it fail.
    EXPECT_EQ(install(archive), "package version is already installed");
    EXPECT_TRUE(fs::is_empty(destination()));
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
    EXPECT_TRUE(store_.catalogue.empty());

    EXPECT_FALSE(store_.install_archive(root_ / "missing.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "cannot open " + (root_ / "missing.zip").string());
}

TEST_F(ModInstallTest, FailedWritesAndClosesAreReported) {
    ZipBuilder zip = package_zip();
    zip.add("data.bin", "some data");
    const Bytes archive = zip.build();
    // Round 0 fails the write and round 1 the close, each with the other function left at its
    // default. A close can be the first call to report a failed write, so it has to fail the entry
    // just as a write does.
    for (int which = 0; which < 2; ++which) {
        mod_install_set_file_seams(which == 0 ? failing_entry_write : nullptr, which == 1 ? failing_entry_close : nullptr);
        EXPECT_EQ(install(archive), "cannot extract archive entry: manifest.toml") << which;
        EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
        EXPECT_FALSE(fs::exists(destination()));
        EXPECT_TRUE(store_.catalogue.empty());
    }
    mod_install_set_file_seams(nullptr, nullptr);
    EXPECT_EQ(install(archive), "ok demo.mod 1.2.0");
}

TEST_F(ModInstallTest, InstalledCopyOfABundledVersionKeepsTheBundledMark) {
    mod_test::write_manifest(root_, "bundled", "demo.mod", "1.0.0", package_manifest("1.0.0"));
    // The bundled package was written straight to disk, so the store learns of it from this scan,
    // which has to come before the install.
    ASSERT_TRUE(store_.scan());
    ASSERT_EQ(install(package_zip().build()), "ok demo.mod 1.2.0");
    const ModPackage& installed = store_.catalogue.at("demo.mod").at("1.2.0");
    EXPECT_TRUE(installed.has_bundled_version);
    EXPECT_EQ(store_.catalogue.at("demo.mod").at("1.0.0").origin, ModPackageOrigin::bundled);
    // What a scan would find is what the install stored.
    ModPackageManager rescanned(root_);
    // A second store reads the same root from disk, so a match shows that the folder and the
    // bundled mark don't depend on state kept in the first store's memory.
    ASSERT_TRUE(rescanned.scan());
    EXPECT_EQ(rescanned.catalogue.at("demo.mod").at("1.2.0").folder, installed.folder);
    EXPECT_EQ(rescanned.catalogue.at("demo.mod").at("1.2.0").has_bundled_version, true);
}

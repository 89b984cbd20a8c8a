/*
 * Runs the regional launcher against a throwaway package on disk: two executables, a catalogue
 * that ties disc digests to executables, and one small disc image. Tests write a catalogue and
 * then either call the launcher's load and identify functions or go through start(), which runs
 * its startup in this process and captures the output. As the cases below use it, -1 means carry
 * on with a normal start, 0 means the work ended here and 1 means an error. The argument recorder
 * takes the other executable's place, so a hand-off can be read back from a file. A selection
 * record in the package root carries the chosen disc from one start to the next.
 */
#include "host/regional/regional_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "runtime/devices/digest.h"
#include "runtime/devices/disc/disc_identity.h"
#include "support/test_paths.h"
#include "tools/disckit/disc_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace regional = QuelvaronV4::regional;
using disc_fixtures::TempDir;

// Gives 64 lower-case digits, the form the catalogue has to use. Each snprintf writes two digits
// and a terminator that the next one overwrites; the last terminator lands in hex[64], hence 65
// bytes.
std::string sha256_hex(const fs::path& file) {
    uint8_t raw[32];
    EXPECT_EQ(psx_sha256_file(file, raw), PsxFileHashOk);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", raw[i]);
    return hex;
}

// Binary mode and stream iterators keep the NUL bytes that separate recorded arguments. A file
// that cannot be opened reads as an empty string, so the caller's comparison fails instead of
// throwing.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A package: two executables ("eu/quelvaron" is us, "us/quelvaron" the
// other release) and a cooked disc image that belongs to `disc_owner`.
class Regional : public ::testing::Test {
  protected:
    // The root is made canonical first because later tests compare paths as plain strings with
    // what the launcher reports. The file at self_ is only text: startup_for gets its path and
    // runs in the test process. The disc must be written before its serial, digest and size are
    // taken.
    void SetUp() override {
        root_ = fs::canonical(dir_.path());
        fs::create_directories(root_ / "eu");
        fs::create_directories(root_ / "us");
        self_ = root_ / "eu" / "quelvaron";
        std::ofstream(self_) << "self";
        fs::copy_file(test_paths::argv_recorder, root_ / "us" / "quelvaron");
        disc_ = root_ / "discs" / "game.iso";
        fs::create_directories(disc_.parent_path());
        disc_fixtures::write_file(disc_, disc_fixtures::build_iso_user_data(disc_fixtures::standard_iso_layout()));
        serial_ = QuelvaronV4::identify_disc(disc_, "", 0, false, false, nullptr).serial;
        sha_ = sha256_hex(disc_);
        size_ = static_cast<int64_t>(fs::file_size(disc_));
    }

    // An empty `sha` means the fixture disc's own digest. The size is the disc's in either case,
    // so an entry given a foreign digest differs from the disc by digest, not by size.
    std::string profile(const std::string& id, const std::string& backend, const std::string& sha = "") const {
        return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + (sha.empty() ? sha_ : sha) +
               "\"\nsize = " + std::to_string(size_) + "\nbackend = \"" + backend + "\"\n";
    }
    // This executable declared for another serial, the disc's owner for the disc.
    void write_catalog(const std::string& disc_owner, const std::string& extra = "") const {
        // The 64 'e' digits are a well-formed digest that the disc does not have. This executable
        // is therefore declared, as the launcher demands, while the disc itself leads to
        // `disc_owner`.
        disc_fixtures::write_text(root_ / "regional-launch.toml",
                                  profile("SLES-99999", "eu/quelvaron", std::string(64, 'e')) +
                                      profile(serial_, disc_owner) + extra);
    }
    // Takes the arguments by value because argv needs writable strings. The pointers are collected
    // only after the insert, which may move the strings. out_ and err_ hold the output of the
    // latest call alone.
    int start(std::vector<std::string> args) {
        args.insert(args.begin(), self_.string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int rc = regional::startup_for(self_, static_cast<int>(argv.size()), argv.data());
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }

    TempDir dir_;
    fs::path root_, self_, disc_;
    std::string serial_, sha_, out_, err_;
    int64_t size_ = 0;
};

TEST_F(Regional, CatalogueIsFoundInTheExecutablesFolderOrThreeAbove) {
    // The executable sits four folders below the root. Its own folder a/b/c/d and the three above
    // it (a/b/c, a/b and a) are searched; the root is the fourth above and must not be.
    const fs::path deep = root_ / "a" / "b" / "c" / "d";
    fs::create_directories(deep);
    struct Case {
        fs::path folder;
        bool found;
    } cases[] = {{deep, true}, {deep / "..", true}, {deep / "../..", true}, {deep / "../../..", true}, {root_, false}};
    for (const Case& c : cases) {
        fs::remove(root_ / "regional-launch.toml");
        // A catalogue left by the previous case would be found in place of the one under test.
        for (const fs::path& f : {deep, root_ / "a/b/c", root_ / "a/b", root_ / "a"}) fs::remove(f / "regional-launch.toml");
        const fs::path folder = fs::weakly_canonical(c.folder);
        // A catalogue that declares nothing: found means the start fails.
        disc_fixtures::write_text(folder / "regional-launch.toml", profile("X", "nothing"));
        std::string error;
        // With no catalogue in reach, load_for succeeds and leaves the error empty, so an absent
        // catalogue is not a failure.
        EXPECT_EQ(regional::load_for(deep / "quelvaron", &error), !c.found) << folder;
        EXPECT_EQ(error, c.found ? "Executable not declared in regional catalog" : "") << folder;
    }
}

TEST_F(Regional, NoCatalogueMeansANormalStart) {
    EXPECT_EQ(start({"--disc", disc_.string()}), -1);
    EXPECT_EQ(out_ + err_, "");
}

TEST_F(Regional, BadCataloguesEndTheStart) {
    // Valid by itself, so the last two cases fail only on the clash. The first repeats the id with
    // another digest and backend; the second has a new id and digest, but us/../us/quelvaron
    // resolves to the same backend.
    const std::string us = profile("SLUS-00001", "us/quelvaron", std::string(64, 'a'));
    struct Case {
        std::string catalog;
        const char* message;
    } cases[] = {
        {profile("A", "us/quelvaron"), "Executable not declared in regional catalog"},
        {profile("A", (root_ / "eu/quelvaron").string()), "Profile backend must be relative"},
        {profile("A", ""), "Profile backend must be relative"},
        {profile("A", "../x"), "Profile backend escapes package"},
        {profile("A", "eu/../../x"), "Profile backend escapes package"},
        {profile("", "eu/quelvaron"), "Invalid regional identity"},
        {profile("A", "eu/quelvaron", "abc"), "Invalid regional identity"},
        {us + profile("SLUS-00001", "eu/quelvaron"), "Duplicate regional profile"},
        {us + profile("B", "us/../us/quelvaron"), "Duplicate regional profile"},
    };
    for (const Case& c : cases) {
        disc_fixtures::write_text(root_ / "regional-launch.toml", c.catalog);
        // No disc is passed: a bad catalogue ends the start before any disc matters.
        EXPECT_EQ(start({}), 1) << c.catalog;
        EXPECT_EQ(err_, std::string("regional launcher: ") + c.message + "\n") << c.catalog;
    }
}

TEST_F(Regional, CatalogueOrBackendWritableByOthersIsRefused) {
    write_catalog("us/quelvaron");
    fs::permissions(root_ / "regional-launch.toml", fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(start({}), 1);
    EXPECT_EQ(err_, "regional launcher: Regional catalog is writable by other users\n");
    // The catalogue's bit has to be cleared first, or its refusal would hide the one for the
    // backend. The backend is checked even though no disc has selected it.
    fs::permissions(root_ / "regional-launch.toml", fs::perms::others_write, fs::perm_options::remove);
    fs::permissions(root_ / "us/quelvaron", fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(start({}), 1);
    EXPECT_EQ(err_, "regional launcher: Regional backend is writable by other users\n");
}

TEST_F(Regional, DigestMustMatchInLowerCase) {
    std::string upper = sha_;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Guards the test itself: a digest without letters would be the same in both cases and prove
    // nothing.
    ASSERT_NE(upper, sha_);
    disc_fixtures::write_text(root_ / "regional-launch.toml", profile(serial_, "eu/quelvaron", upper));
    std::string error;
    // An upper-case digest still loads; it just never matches the disc, so identify returns null.
    ASSERT_TRUE(regional::load_for(self_, &error)) << error;
    EXPECT_EQ(regional::identify(disc_, false), nullptr);
    disc_fixtures::write_text(root_ / "regional-launch.toml", profile(serial_, "eu/quelvaron"));
    ASSERT_TRUE(regional::load_for(self_, &error)) << error;
    EXPECT_NE(regional::identify(disc_, false), nullptr);
}

TEST_F(Regional, OwnDiscIsPlayedAndRemembered) {
    disc_fixtures::write_text(root_ / "regional-launch.toml", profile(serial_, "eu/quelvaron"));
    // The detour through discs/.. must be resolved before the path is stored, since selected_disc
    // and the record are compared with the plain path.
    EXPECT_EQ(start({"--disc", (root_ / "discs/../discs/game.iso").string()}), -1) << err_;
    EXPECT_EQ(regional::selected_disc, disc_.string());
    const std::string record = read_all(root_ / "europe-selection.toml");
    EXPECT_NE(record.find("disc = \"" + disc_.string() + "\""), std::string::npos) << record;
    EXPECT_FALSE(fs::exists(root_ / ("europe-selection-" + std::to_string(getpid()) + ".tmp")));

    // The remembered disc is the one played when none is given.
    regional::selected_disc.clear();
    EXPECT_EQ(start({}), -1);
    EXPECT_EQ(regional::selected_disc, disc_.string());
}

TEST_F(Regional, ProbeAndSelectOnlyReportTheProfile) {
    write_catalog("us/quelvaron");
    EXPECT_EQ(start({"--regional-probe", "--disc", disc_.string()}), 0);
    // The backend is shown by its last path component, so us/quelvaron prints as quelvaron. Both
    // options return 0 without a hand-off; they differ in that only select-only writes the record.
    EXPECT_EQ(out_, "regional profile=" + serial_ + " backend=quelvaron\n");
    EXPECT_FALSE(fs::exists(root_ / "europe-selection.toml"));
    EXPECT_EQ(start({"--regional-select-only", "--disc", disc_.string()}), 0);
    EXPECT_EQ(out_, "regional profile=" + serial_ + " backend=quelvaron\n");
    EXPECT_TRUE(fs::exists(root_ / "europe-selection.toml"));
    EXPECT_EQ(start({"--regional-probe"}), 0);  // the remembered disc
    fs::remove(root_ / "europe-selection.toml");
    EXPECT_EQ(start({"--regional-probe"}), 1);  // no disc at all
}

TEST_F(Regional, DeletedRememberedDiscStartsNormallyButAnExplicitOneFails) {
    write_catalog("us/quelvaron");
    disc_fixtures::write_text(root_ / "europe-selection.toml",
                              "profile = \"" + serial_ + "\"\ndisc = \"" + (root_ / "gone.iso").string() + "\"\n");
    // The same missing file has two outcomes: a remembered disc gives a message and a normal
    // start, a disc named on the command line gives an error.
    EXPECT_EQ(start({}), -1);
    EXPECT_EQ(err_, "Unsupported European disc or missing backend\n");
    EXPECT_EQ(start({"--disc", (root_ / "gone.iso").string()}), 1);
    EXPECT_EQ(err_, "Unsupported European disc or missing backend\n");

    // The array is never closed, so the record does not parse; it is reported and passed over.
    disc_fixtures::write_text(root_ / "europe-selection.toml", "disc = [");
    EXPECT_EQ(start({}), -1);
    EXPECT_EQ(err_, "Ignoring unreadable European selection record\n");
}

TEST_F(Regional, AnotherRegionsDiscStartsItsExecutableWithTheArgumentsUnchanged) {
    write_catalog("us/quelvaron");
    const fs::path record = root_ / "argv.bin";
    // The started executable inherits this variable, so it must be set before start() and can be
    // removed once start() returns.
    setenv("QV_ARGV_RECORD", record.c_str(), 1);
    EXPECT_EQ(start({"--fullscreen", "--game", "x/game.toml", "say \"hi\"", "C:\\dir\\\\", "--disc", disc_.string(),
                     "--disc"}),
                    0)
        << err_;
    unsetenv("QV_ARGV_RECORD");
    // start() does not wait for the other executable, so the file is polled for up to 500 x 10 ms,
    // or 5 seconds. The recorder renames its finished file into place, so once the name exists the
    // contents are complete.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string got = read_all(record);
    // The disc pair moves to the front, --game and its value are dropped, and the rest keeps its
    // order. Quotes and backslashes arrive untouched, as does the last --disc, which has no value.
    // Each '\0' is added as a single char, since a NUL within a literal would cut it short.
    const std::string want = (root_ / "us/quelvaron").string() + '\0' + "--disc" + '\0' + disc_.string() + '\0' +
                             "--fullscreen" + '\0' + "say \"hi\"" + '\0' + "C:\\dir\\\\" + '\0' + "--disc" + '\0';
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fs::exists(root_ / "europe-selection.toml"));
}

TEST_F(Regional, FailedRememberAfterAHandOffStillSucceeds) {
    write_catalog("us/quelvaron");
    fs::create_directory(root_ / "europe-selection.toml");  // the rename cannot replace a folder
    std::ofstream(root_ / "europe-selection.toml" / "keep") << "x";
    setenv("QV_ARGV_RECORD", (root_ / "argv.bin").c_str(), 1);
    // The hand-off counts as done, so a record that cannot be written yields a message and still
    // returns 0.
    EXPECT_EQ(start({"--disc", disc_.string()}), 0);
    unsetenv("QV_ARGV_RECORD");
    EXPECT_EQ(err_, "regional launcher: Cannot commit regional selection\n");
}

}  // namespace

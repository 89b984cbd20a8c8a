/*
 * Checks how resolve_disc_path turns a chosen path into the path to mount, the data file behind
 * it, three flags and a message. Each test lays out sheets and images in a temporary folder,
 * resolves paths there and compares the results. The cases run from a track file that leads to its
 * sheet, through paths kept as chosen, to sheets that fall back to a lone image or just explain
 * their failure. The image files hold a byte or two, so the outcomes rest on names, sheet text and
 * file types, not on disc contents.
 */
#include "runtime/devices/disc/disc_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tools/disckit/disc_fixtures.h"

using namespace disc_fixtures;
using QuelvaronV4::resolve_disc_path;

namespace {

class DiscPathTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so the folder scan cannot meet sheets
    // left behind by another test.
    TempDir dir;
    // The bin names are fixed and the sheet's name varies, so a caller decides whether the sheet
    // shares the GAME prefix or can be matched just by its FILE lines.
    void two_track_cue(const std::string& cue_name) {
        write_file(dir / "GAME (Track 1).bin", {0, 1});
        write_file(dir / "GAME (Track 2).bin", {2, 3});
        write_text(dir / cue_name,
                   "FILE \"GAME (Track 1).bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                   "FILE \"GAME (Track 2).bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    }
};

TEST_F(DiscPathTest, ChosenTrackFileIsRedirectedToItsCueSheet) {
    two_track_cue("GAME.cue");
    auto r = resolve_disc_path(dir / "GAME (Track 2).bin");
    EXPECT_EQ(r.mount_path, dir / "GAME.cue");
    // The data path is the sheet's first file although the second was chosen, because the whole
    // disc is mounted and not the chosen track.
    EXPECT_EQ(r.data_path, dir / "GAME (Track 1).bin");
    EXPECT_TRUE(r.via_cue);
    EXPECT_TRUE(r.redirected_to_cue);
    EXPECT_FALSE(r.cue_fallback);
    EXPECT_EQ(
        r.message,
        "Mounting \"GAME.cue\" instead of \"GAME (Track 2).bin\" so the disc's 2 tracks (including CD audio) "
        "are available.");
}

TEST_F(DiscPathTest, OwnerWithAnotherNameIsFoundByTheFolderScan) {
    two_track_cue("Other Name.cue");
    // A decoy that names another file: a scan that took whichever sheet it met first could pick it
    // and fail here.
    write_text(dir / "unrelated.cue", "FILE \"x.bin\" BINARY\n");
    auto r = resolve_disc_path(dir / "GAME (Track 1).bin");
    EXPECT_EQ(r.mount_path, dir / "Other Name.cue");
    EXPECT_TRUE(r.redirected_to_cue);
}

TEST_F(DiscPathTest, SingleTrackOwnerRedirectsSilently) {
    write_file(dir / "ONE.bin", {1});
    write_text(dir / "ONE.cue", "FILE \"ONE.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    auto r = resolve_disc_path(dir / "ONE.bin");
    EXPECT_EQ(r.mount_path, dir / "ONE.cue");
    EXPECT_TRUE(r.redirected_to_cue);
    // The flag still records the redirect; with one track there are no further tracks to announce,
    // so the message stays empty.
    EXPECT_EQ(r.message, "");
}

TEST_F(DiscPathTest, PathsThatStayAsChosen) {
    write_file(dir / "lonely.iso", {1});
    write_file(dir / "game.CHD", {1});
    // notes.txt is never written, and game.chd is absent too where file names are case-sensitive,
    // so a path without a file must also come back unchanged and without a message.
    for (const char* name : {"lonely.iso", "game.chd", "game.CHD", "notes.txt"}) {
        SCOPED_TRACE(name);
        auto r = resolve_disc_path(dir / name);
        EXPECT_EQ(r.mount_path, dir / name);
        EXPECT_EQ(r.data_path, dir / name);
        EXPECT_FALSE(r.via_cue || r.redirected_to_cue || r.cue_fallback);
        EXPECT_EQ(r.message, "");
    }
    // An empty path stays empty; making it absolute like other relative paths could turn it into
    // the working folder.
    auto empty = resolve_disc_path("");
    EXPECT_TRUE(empty.mount_path.empty());
    EXPECT_EQ(empty.message, "");
}

TEST_F(DiscPathTest, UsableCueIsMountedWithItsDataFile) {
    two_track_cue("GAME.cue");
    auto r = resolve_disc_path(dir / "GAME.cue");
    EXPECT_EQ(r.mount_path, dir / "GAME.cue");
    EXPECT_EQ(r.data_path, dir / "GAME (Track 1).bin");
    EXPECT_TRUE(r.via_cue);
    EXPECT_FALSE(r.redirected_to_cue);
    EXPECT_EQ(r.message, "");
}

TEST_F(DiscPathTest, UnusableCueFallsBackToASingleImage) {
    write_file(dir / "data.bin", {1});
    // The first entry is usable by itself, but the WAVE entry spoils the whole sheet, so data.bin
    // is mounted alone and track 2 is lost.
    write_text(dir / "WAVE.cue",
               "FILE \"data.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"song.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    auto r = resolve_disc_path(dir / "WAVE.cue");
    EXPECT_EQ(r.mount_path, dir / "data.bin");
    EXPECT_EQ(r.data_path, dir / "data.bin");
    EXPECT_TRUE(r.cue_fallback);
    EXPECT_FALSE(r.via_cue);
    EXPECT_EQ(
        r.message,
        "The cue sheet \"WAVE.cue\" does not resolve to a usable BINARY payload; falling back to "
        "\"data.bin\". "
        "CD audio tracks described by the cue will not be available. The cue sheet \"WAVE.cue\" references "
        "a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be mounted.");

    // A .cue beside the image that is no sheet at all: the fall-back says what is wrong with it.
    write_file(dir / "JUNK.bin", {1});
    write_file(dir / "JUNK.cue", {0xFF, 0x00, 0x17});
    write_file(dir / "PIPE.bin", {1});
    // Opening a FIFO for reading normally blocks until a writer appears, so the resolver has to
    // look at the file type first or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "PIPE.cue").c_str(), 0600), 0);
    write_file(dir / "DIR.bin", {1});
    fs::create_directory(dir / "DIR.cue");
    const struct {
        const char* cue;
        const char* reason;
    } junk[] = {
        {"JUNK.cue", "The cue sheet \"JUNK.cue\" names no FILE."},
        {"PIPE.cue", "The cue sheet \"PIPE.cue\" could not be read (not a regular file)."},
        {"DIR.cue", "The cue sheet \"DIR.cue\" could not be read (it is a folder)."},
    };
    for (const auto& c : junk) {
        SCOPED_TRACE(c.cue);
        auto fallback = resolve_disc_path(dir / c.cue);
        EXPECT_TRUE(fallback.cue_fallback);
        EXPECT_NE(fallback.message.find("; falling back to "), std::string::npos) << fallback.message;
        EXPECT_EQ(fallback.message.substr(fallback.message.size() - std::strlen(c.reason)), c.reason);
    }

    // GAME.bin is named by the sheet but absent, so the fallback has to find the image that shares
    // the sheet's stem under another extension.
    write_file(dir / "GAME.img", {1});
    write_text(dir / "GAME.cue", "FILE \"GAME.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    auto sibling = resolve_disc_path(dir / "GAME.cue");
    EXPECT_EQ(sibling.mount_path, dir / "GAME.img");
    EXPECT_TRUE(sibling.cue_fallback);
}

TEST_F(DiscPathTest, UnusableCueWithoutFallbackExplainsWhy) {
    write_text(dir / "MISS.cue",
               "FILE \"A.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"B.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    // song.wav is not written either, yet the expected message speaks of the format and not of a
    // missing file.
    write_text(dir / "SONG.cue", "FILE \"song.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    write_text(dir / "NONE.cue", "REM empty\n");
    struct Case {
        const char* cue;
        const char* message;
    } cases[] = {
        {"MISS.cue",
         "The cue sheet \"MISS.cue\" references files that are not next to it: \"A.bin\", \"B.bin\"."},
        {"SONG.cue",
         "The cue sheet \"SONG.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed "
         "sector "
         "geometry and cannot be mounted."},
        {"NONE.cue", "The cue sheet \"NONE.cue\" names no FILE."},
        {"ABSENT.cue", "The cue sheet \"ABSENT.cue\" could not be read (No such file or directory)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue);
        auto r = resolve_disc_path(dir / c.cue);
        // The chosen sheet remains the mount path even on failure; with the three flags false, the
        // message is what tells the caller that something went wrong.
        EXPECT_EQ(r.mount_path, dir / c.cue);
        EXPECT_FALSE(r.via_cue || r.cue_fallback || r.redirected_to_cue);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(DiscPathTest, RelativePathsBecomeAbsoluteAndNetworkPathsStay) {
    write_file(dir / "rel.iso", {1});
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is restored straight after the call,
    // before an expectation can fail and before the temporary folder goes away.
    fs::current_path(dir.path());
    auto r = resolve_disc_path("rel.iso");
    fs::current_path(before);
    EXPECT_EQ(r.requested, dir / "rel.iso");
    EXPECT_EQ(r.mount_path, dir / "rel.iso");
    EXPECT_EQ(resolve_disc_path("//server/share/x.cue").requested, fs::path("//server/share/x.cue"));
}

}  // namespace

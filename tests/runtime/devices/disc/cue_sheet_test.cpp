/*
 * Checks how cue sheet text becomes files and tracks, and how the names in it are matched to files
 * on disk. Most tests write a sheet into a temporary folder, parse it and compare the resulting
 * fields. Files that should be found must be written before the parse, which records whether they
 * exist. Several sheets are deliberately malformed: bad lines are expected to be dropped while the
 * rest still parses.
 */
#include "runtime/devices/disc/cue_sheet.h"

#include <gtest/gtest.h>

#include "tools/disckit/disc_fixtures.h"

using namespace disc_fixtures;
using QuelvaronV4::CueSheet;
using QuelvaronV4::parse_cue_sheet;

namespace {

class CueSheetTest : public ::testing::Test {
  protected:
    // Reuses the name t.cue for each sheet, so the track files named in the text resolve against
    // the same folder.
    CueSheet parse(const std::string& text) {
        write_text(dir / "t.cue", text);
        return parse_cue_sheet(dir / "t.cue");
    }
    TempDir dir;
};

TEST_F(CueSheetTest, FileLinesKeepNamesAndJudgeTheirType) {
    write_file(dir / "A (B) c.bin", {1, 2, 3});
    write_file(dir / "plain.bin", {1});
    CueSheet s = parse(
        "   file \"A (B) c.bin\" binary\n"
        "FILE \"song.wav\" WAVE\n"
        "FILE plain.bin BINARY\n"
        "FILE \"\" BINARY\n"
        "FILE \"unterminated.bin BINARY\n"
        "FILE\n");
    // The empty name, the unterminated quote and the bare FILE add no entry. The keyword and the
    // BINARY type match in lower case too, and song.wav keeps its entry although it makes the
    // sheet unusable.
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files[0].name, "A (B) c.bin");
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(s.files[0].path, dir / "A (B) c.bin");
    EXPECT_EQ(s.files[1].name, "song.wav");
    EXPECT_FALSE(s.files[1].binary);
    EXPECT_FALSE(s.files[1].exists);
    EXPECT_EQ(s.files[2].name, "plain.bin");
    EXPECT_TRUE(s.files[2].binary);
    EXPECT_TRUE(s.has_non_binary_file());
    EXPECT_FALSE(s.usable());
}

// FILE counts only as the first word: REM and CDTEXTFILE lines must not add typeless
// files that would make a valid sheet unmountable and drop its CD audio.
TEST_F(CueSheetTest, FileKeywordCountsOnlyAsTheFirstWord) {
    write_file(dir / "game.bin", {1});
    CueSheet s = parse(
        "REM this FILE is a dump\n"
        "CDTEXTFILE \"game.cdt\"\n"
        "FILE \"game.bin\" BINARY\n"
        "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_FALSE(s.has_non_binary_file());
    // Needs game.bin on disk as well, since a missing track file alone makes a sheet unusable.
    EXPECT_TRUE(s.usable());
}

TEST_F(CueSheetTest, TracksTakeIndexesGapsAndSectorSizes) {
    CueSheet s = parse(
        "FILE \"a.bin\" BINARY\r\n"
        "  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n    POSTGAP 00:02:00\r\n"
        "  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    INDEX 00 00:10:00\r\n    INDEX 01 00:12:00\r\n"
        "  TRACK 03 MODE1/2048\n    INDEX 01 01:00:00\n"
        "  TRACK 04 CDG\n    INDEX 01 02:00:00\n"
        "  TRACK 05 MODE2/2336\n    INDEX 01 03:00:00\n");
    // Times are minutes:seconds:frames at 75 frames a second, so 00:02:00 is 150, 00:10:00 is 750
    // and 01:00:00 is 4500. a.bin is not created here; the tracks are parsed without it.
    ASSERT_EQ(s.tracks.size(), 5u);
    const auto& t1 = s.tracks[0];
    EXPECT_EQ(t1.number, 1);
    EXPECT_FALSE(t1.audio);
    EXPECT_EQ(t1.file_index, 0u);
    EXPECT_EQ(t1.index1, 0);
    EXPECT_FALSE(t1.has_index0);
    EXPECT_EQ(t1.postgap, 150);
    EXPECT_EQ(t1.sector_size, 2352);
    const auto& t2 = s.tracks[1];
    EXPECT_TRUE(t2.audio);
    EXPECT_TRUE(t2.has_index0);
    EXPECT_EQ(t2.index0, 750);
    EXPECT_EQ(t2.index1, 900);
    EXPECT_EQ(t2.pregap, 150);
    EXPECT_EQ(t2.sector_size, 2352);
    EXPECT_EQ(s.tracks[2].sector_size, 2048);
    EXPECT_EQ(s.tracks[2].index1, 4500);
    // CDG gets sector size 0, yet the track stays in the list.
    EXPECT_EQ(s.tracks[3].sector_size, 0);
    EXPECT_EQ(s.tracks[4].sector_size, 2336);
}

TEST_F(CueSheetTest, TracksExistOnlyOnceTheirIndexOneIsRead) {
    CueSheet s = parse(
        "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"  // before any FILE
        "FILE \"a.bin\" BINARY\n"
        "  TRACK 00 AUDIO\n    INDEX 01 00:00:00\n"  // number 0 never counts
        "  TRACK 02 AUDIO\n"
        "FILE \"b.bin\" BINARY\n"  // discards pending track 2
        "    INDEX 01 00:00:00\n"
        "  TRACK 03 AUDIO\n    INDEX 01 00:00:05\n    INDEX 00 00:00:01\n    PREGAP 00:00:09\n"
        "    INDEX 01 00:00:07\n    INDEX 02 00:00:09\n"
        "  TRACK 04 AUDIO\n    POSTGAP 00:00:02\n    INDEX 01 00:00:10\n"
        "  garbage line\n");
    // INDEX 01 commits the pending track, which needs a FILE before it and a number above 0. Once
    // committed at frame 5, track 3 ignores the later INDEX 00, PREGAP and second INDEX 01.
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[0].number, 3);
    EXPECT_EQ(s.tracks[0].file_index, 1u);
    EXPECT_EQ(s.tracks[0].index1, 5);
    EXPECT_FALSE(s.tracks[0].has_index0);
    EXPECT_EQ(s.tracks[0].pregap, 0);
    EXPECT_EQ(s.tracks[1].number, 4);
    // This POSTGAP came before INDEX 01 and is dropped; in the test above it followed INDEX 01 and
    // counted.
    EXPECT_EQ(s.tracks[1].postgap, 0);
}

TEST_F(CueSheetTest, DataFileIndexAndUsability) {
    write_file(dir / "a.bin", {1});
    CueSheet s = parse(
        "FILE \"audio.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
        "FILE \"data.bin\" BINARY\n TRACK 02 MODE2/2352\n INDEX 01 00:00:00\n");
    EXPECT_EQ(s.data_file_index(), 1u);
    // A sheet without any track falls back to file 0.
    EXPECT_EQ(parse("FILE \"a.bin\" BINARY\n").data_file_index(), 0u);

    CueSheet missing = parse("FILE \"gone.bin\" BINARY\n");
    // readable speaks of the sheet itself, while usable also depends on the files it names.
    EXPECT_TRUE(missing.readable);
    EXPECT_FALSE(missing.usable());
    EXPECT_FALSE(missing.has_non_binary_file());

    CueSheet unreadable = parse_cue_sheet(dir / "absent.cue");
    EXPECT_FALSE(unreadable.readable);
    EXPECT_TRUE(unreadable.files.empty());
    EXPECT_FALSE(unreadable.usable());
    // A folder with a cue name must count as unreadable; on some systems opening a directory as a
    // stream succeeds.
    fs::create_directory(dir / "folder.cue");
    EXPECT_FALSE(parse_cue_sheet(dir / "folder.cue").readable);
}

TEST_F(CueSheetTest, FileNamesResolveOnDisk) {
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "Game.BIN", {1});
    fs::create_directory(dir / "folder.bin");
    CueSheet s = parse(
        "FILE \"GAME.bin\" BINARY\n"       // case differs from the disk
        "FILE \"sub\\game.bin\" BINARY\n"  // backslash separator
        "FILE \"folder.bin\" BINARY\n");   // a folder is not a track file
    ASSERT_EQ(s.files.size(), 3u);
    // Subfolders are not searched: Game.BIN lies in sub, so it does not satisfy GAME.bin here.
    EXPECT_FALSE(s.files[0].exists);
    EXPECT_EQ(s.files[1].path, dir / "sub" / "Game.BIN");
    EXPECT_TRUE(s.files[1].exists);
    EXPECT_FALSE(s.files[2].exists);

    write_file(dir / "Track.Bin", {1});
    EXPECT_EQ(QuelvaronV4::resolve_cue_relative_file(dir.path(), "TRACK.BIN"), dir / "Track.Bin");
    // Absolute and network paths come back as given; a relative name without a match is joined to
    // the folder unchanged.
    EXPECT_EQ(QuelvaronV4::resolve_cue_relative_file(dir.path(), "//server/share/x.bin"),
              fs::path("//server/share/x.bin"));
    EXPECT_EQ(QuelvaronV4::resolve_cue_relative_file(dir.path(), "/abs/x.bin"), fs::path("/abs/x.bin"));
    EXPECT_EQ(QuelvaronV4::resolve_cue_relative_file(dir.path(), "nothing.bin"), dir / "nothing.bin");
}

TEST(PathHasExtension, ComparesTheLastExtensionWithoutCase) {
    using QuelvaronV4::path_has_extension_ci;
    EXPECT_TRUE(path_has_extension_ci("/x/X.CUE", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("game.Cue", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("X.cue.bak", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("cue", ".cue"));
    // As in std::filesystem, a leading dot begins the file name and is not an extension.
    EXPECT_FALSE(path_has_extension_ci(".cue", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game.chd", ".cue"));
}

}  // namespace

/*
 * Opens generated images through PS1::ISOReader and checks the sector address space it builds from
 * them. The reader turns cue tracks, gaps and files into spans of consecutive LBAs; the tests
 * compare span bounds, track starts, sector counts and the bytes read back. The sector size comes
 * from the declared track type for a cue and from the sync pattern for a lone bin. It decides both
 * the sector count and whether raw reads work at all.
 */
#include "runtime/devices/disc/disc_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/devices/disc/chd_writer.h"
#include "tools/disckit/disc_fixtures.h"

using namespace disc_fixtures;

namespace {

// The 0xCD fill makes bytes the reader leaves untouched show up as a mismatch. A failed read is
// reported, but the buffer is still returned.
std::vector<uint8_t> read_cooked(PS1::ISOReader& r, uint32_t lba) {
    std::vector<uint8_t> out(kCooked, 0xCD);
    EXPECT_TRUE(r.ReadSector(lba, out.data())) << "lba " << lba;
    return out;
}

// size is only the stride between sectors; the result is kCooked bytes long in any case.
// slice(raw, 20, 2352, 24) starts at byte 20 * 2352 + 24 = 47064.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t sector, size_t size, size_t offset = 0) {
    return std::vector<uint8_t>(bytes.begin() + long(sector * size + offset),
                                bytes.begin() + long(sector * size + offset + kCooked));
}

// `at` is the file sector of the span's first LBA, not of lba itself, and file is -1 for gap
// sectors that no file backs.
void expect_span(const PS1::ISOReader& r, uint32_t lba, uint32_t first, uint32_t count, int32_t file,
                 uint32_t at) {
    auto span = r.SpanForLBA(lba);
    // Leaves the helper before an empty optional is dereferenced; the calling test goes on.
    ASSERT_TRUE(span.has_value()) << "lba " << lba;
    EXPECT_EQ(span->first_lba, first);
    EXPECT_EQ(span->count, count);
    EXPECT_EQ(span->file_index, file);
    EXPECT_EQ(span->file_sector, at);
}

class DiscImageTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::vector<uint8_t> cooked = build_iso_user_data(standard_iso_layout());
    // Computed from cooked, so it must stay declared after it: members are initialised in
    // declaration order.
    uint32_t sectors = uint32_t(cooked.size() / kCooked);
};

TEST_F(DiscImageTest, EveryImageKindOfTheKitOpensAndReadsTheSameData) {
    const auto raw = raw_from_cooked(cooked, 0);
    write_file(dir / "game.bin", raw);
    write_file(dir / "game.car", raw);
    write_file(dir / "game.iso", cooked);
    const auto disc = write_multi_file_cue(dir.path(), "GAME", standard_tracks(20));
    write_chd(dir / "cht2.chd", {ChdTrack{"MODE2_RAW", raw}});
    ChdOptions chtr;
    chtr.cht2 = false;
    write_chd(dir / "chtr.chd", {ChdTrack{"MODE2_RAW", raw}}, chtr);

    // LBA 16 holds the volume descriptor, and sectors - 1 is the end of the data track even in the
    // cue, where an audio track follows.
    for (const char* name : {"game.bin", "game.car", "game.iso", "GAME.cue", "cht2.chd", "chtr.chd"}) {
        SCOPED_TRACE(name);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((dir / name).string()));
        EXPECT_EQ(r.GetVolumeID(), "MYVOL");
        EXPECT_EQ(read_cooked(r, 16), slice(cooked, 16, kCooked));
        EXPECT_EQ(read_cooked(r, sectors - 1), slice(cooked, sectors - 1, kCooked));
        EXPECT_EQ(r.TrackStartLBA(1), 0u);
    }
}

TEST_F(DiscImageTest, CarFileBehavesExactlyLikeTheBin) {
    const auto raw = raw_from_cooked(cooked, 0);
    write_file(dir / "a.bin", raw);
    write_file(dir / "a.car", raw);
    PS1::ISOReader bin, car;
    ASSERT_TRUE(bin.Open((dir / "a.bin").string()));
    ASSERT_TRUE(car.Open((dir / "a.car").string()));
    EXPECT_EQ(bin.GetSectorCount(), car.GetSectorCount());
    EXPECT_EQ(bin.TrackCount(), car.TrackCount());
    std::vector<uint8_t> a(kRaw), b(kRaw);
    for (uint32_t lba = 0; lba < bin.GetSectorCount(); ++lba) {
        ASSERT_TRUE(bin.ReadRawSector(lba, a.data()));
        ASSERT_TRUE(car.ReadRawSector(lba, b.data()));
        ASSERT_EQ(a, b);
    }
}

TEST_F(DiscImageTest, SingleFileSectorSizeIsJudgedByTheSyncPattern) {
    // Audio without sync opens cooked, size / 2048 sectors.
    write_file(dir / "audio.bin", audio_sectors(0, 10));
    // Sync at byte 0 means raw even with a partial last sector.
    auto raw = raw_from_cooked(cooked, 0);
    raw.resize(raw.size() - 1000);
    write_file(dir / "partial.bin", raw);
    // Shorter than the 12-byte pattern, and than any sector: no disc at all.
    write_file(dir / "tiny.bin", std::vector<uint8_t>(5, 0));

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "audio.bin").string()));
    // 10 * 2352 = 23520 bytes hold 11 whole sectors of 2048; the remainder is dropped.
    EXPECT_EQ(r.GetSectorCount(), 10u * kRaw / kCooked);
    std::vector<uint8_t> buf(kRaw);
    EXPECT_FALSE(r.ReadRawSector(0, buf.data()));
    ASSERT_TRUE(r.Open((dir / "partial.bin").string()));
    // Losing 1000 bytes costs the whole last sector, so the last readable LBA is sectors - 2.
    EXPECT_EQ(r.GetSectorCount(), sectors - 1);
    EXPECT_TRUE(r.ReadRawSector(sectors - 2, buf.data()));
    EXPECT_FALSE(r.ReadRawSector(sectors - 1, buf.data()));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(r.Open((dir / "tiny.bin").string()));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("tiny.bin: the disc image holds no whole sector"),
              std::string::npos);
    // The failed open also cleared the count left by partial.bin on the same reader.
    EXPECT_EQ(r.GetSectorCount(), 0u);
}

TEST_F(DiscImageTest, CookedIsoReadsUserDataOnlyAndHasOneDataTrack) {
    write_file(dir / "game.iso", cooked);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "game.iso").string()));
    ASSERT_EQ(r.GetSectorCount(), sectors);
    std::vector<uint8_t> buf(kRaw);
    for (uint32_t lba = 0; lba < sectors; ++lba) {
        ASSERT_TRUE(r.ReadSector(lba, buf.data()));
        // A cooked image has no sector headers to return, so raw reads are refused at each LBA.
        ASSERT_FALSE(r.ReadRawSector(lba, buf.data()));
    }
    EXPECT_FALSE(r.ReadSector(sectors, buf.data()));
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.TrackPregapLBA(1), 0u);
    // Track lookups go by number.
    EXPECT_EQ(r.TrackStartLBA(0), 0u);
    // Track numbers outside the list give 0 or false, so the result alone does not reveal a bad
    // number.
    EXPECT_EQ(r.TrackPregapLBA(7), 0u);
    EXPECT_FALSE(r.TrackIsAudio(-1));
}

TEST_F(DiscImageTest, DeclaredTrackTypesDecideTheSectorSize) {
    // Starts with the sync pattern, so only a declaration can make it cooked.
    write_file(dir / "raw.bin", raw_from_cooked(cooked, 0));
    // Declared as 2048, the 64 raw sectors count as 150528 / 2048 = 73 whole ones. The last two
    // rows must fail: one file cannot mix 2352 and 2048, and 2336 is refused.
    struct Case {
        const char* tracks;
        bool opens;
        uint32_t count;
    } cases[] = {
        {"TRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", true, uint32_t(sectors * kRaw / kCooked)},
        {"TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", true, sectors},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", true, sectors},
        {"TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:10\n", false, 0},
        {"TRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracks);
        write_text(dir / "t.cue", std::string("FILE \"raw.bin\" BINARY\n") + c.tracks);
        PS1::ISOReader r;
        EXPECT_EQ(r.Open((dir / "t.cue").string()), c.opens);
        EXPECT_EQ(r.IsOpen(), c.opens);
        EXPECT_EQ(r.GetSectorCount(), c.count);
    }
}

TEST_F(DiscImageTest, TwoFilesMakeOneContinuousLbaSpace) {
    write_file(dir / "a.iso", patterned_cooked(1000));
    write_file(dir / "b.iso", patterned_cooked(500));
    write_text(dir / "two.cue",
               "FILE \"a.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
               "FILE \"b.iso\" BINARY\n TRACK 02 MODE1/2048\n  INDEX 01 00:00:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "two.cue").string()));
    // a.iso covers LBAs 0 to 999 and b.iso 1000 to 1499, each counting its file sectors from 0.
    expect_span(r, 0, 0, 1000, 0, 0);
    expect_span(r, 1499, 1000, 500, 1, 0);
    EXPECT_FALSE(r.SpanForLBA(1500).has_value());
    EXPECT_EQ(r.TrackStartLBA(2), 1000u);
    EXPECT_EQ(r.GetSectorCount(), 1500u);
    EXPECT_EQ(r.GetBinPath(), (dir / "a.iso").string());
    // LBA 1000 is the second file's sector 0.
    auto s = read_cooked(r, 1000);
    EXPECT_EQ(s[5], cooked_pattern_byte(0, 5));
}

TEST_F(DiscImageTest, IndexZeroMarksThePregapInsideOneDataSpan) {
    write_file(dir / "one.iso", patterned_cooked(400));
    write_text(dir / "one.cue",
               "FILE \"one.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
               " TRACK 02 MODE1/2048\n  INDEX 00 00:01:25\n  INDEX 01 00:03:25\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "one.cue").string()));
    // 00:01:25 is 75 + 25 = 100 and 00:03:25 is 225 + 25 = 250. The span breaks at INDEX 00, not
    // at INDEX 01, so sectors 100 to 399 form one run of 300.
    EXPECT_EQ(r.TrackPregapLBA(2), 100u);
    EXPECT_EQ(r.TrackStartLBA(2), 250u);
    expect_span(r, 100, 100, 300, 0, 100);
    expect_span(r, 249, 100, 300, 0, 100);
    EXPECT_EQ(r.GetSectorCount(), 400u);
}

TEST_F(DiscImageTest, PregapInsertsZeroSectorsAndShiftsLaterLbas) {
    write_file(dir / "a.bin", raw_from_cooked(patterned_cooked(1000), 0));
    write_file(dir / "b.bin", audio_sectors(0, 100));
    write_text(dir / "gap.cue",
               "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "gap.cue").string()));
    // PREGAP 00:02:00 adds 150 sectors that b.bin does not contain: the gap takes LBAs 1000 to
    // 1149, audio starts at 1150 and the total is 1000 + 150 + 100.
    EXPECT_EQ(r.TrackPregapLBA(2), 1000u);
    EXPECT_EQ(r.TrackStartLBA(2), 1150u);
    EXPECT_EQ(r.GetSectorCount(), 1250u);
    // Filled with 0x55 so that the zeros must come from the reader.
    std::vector<uint8_t> raw(kRaw, 0x55), user(kCooked, 0x55);
    for (uint32_t lba : {1000u, 1149u}) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw.data()));
        ASSERT_TRUE(r.ReadSector(lba, user.data()));
        EXPECT_EQ(raw, std::vector<uint8_t>(kRaw, 0));
        EXPECT_EQ(user, std::vector<uint8_t>(kCooked, 0));
    }
    ASSERT_TRUE(r.ReadRawSector(1150, raw.data()));
    EXPECT_EQ(raw, audio_sectors(0, 1));
}

TEST_F(DiscImageTest, PostgapAppendsZeroSectorsAfterTheTrackData) {
    write_file(dir / "a.iso", patterned_cooked(100));
    write_text(dir / "post.cue",
               "FILE \"a.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n  POSTGAP 00:00:10\n"
               " TRACK 02 MODE1/2048\n  INDEX 01 00:00:60\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "post.cue").string()));
    // Track 1 ends at file sector 60, where track 2 has its INDEX 01. The 10 gap sectors follow,
    // so track 2 sits at LBA 70 but reads from file sector 60, and the total is 100 + 10.
    expect_span(r, 0, 0, 60, 0, 0);
    expect_span(r, 60, 60, 10, -1, 0);
    EXPECT_EQ(r.TrackStartLBA(2), 70u);
    expect_span(r, 70, 70, 40, 0, 60);
    EXPECT_EQ(r.GetSectorCount(), 110u);
}

TEST_F(DiscImageTest, IndexBeyondTheEndOfItsFileIsClamped) {
    write_file(dir / "short.iso", patterned_cooked(10));
    write_text(dir / "clamp.cue",
               "FILE \"short.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
               " TRACK 02 MODE1/2048\n  INDEX 01 00:01:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "clamp.cue").string()));
    // INDEX 01 at 00:01:00 means sector 75 of a 10-sector file. The count and the pregap position
    // stop at 10, while the track start keeps the 75 and a read there fails.
    EXPECT_EQ(r.GetSectorCount(), 10u);
    EXPECT_EQ(r.TrackPregapLBA(2), 10u);
    EXPECT_EQ(r.TrackStartLBA(2), 75u);
    std::vector<uint8_t> buf(kCooked);
    EXPECT_FALSE(r.ReadSector(75, buf.data()));
}

TEST_F(DiscImageTest, ReadSectorTakesBytes24To2071WhateverTheDeclaredMode) {
    auto raw = raw_from_cooked(cooked, 0, /*mode1=*/true);
    write_file(dir / "m1.bin", raw);
    write_text(dir / "m1.cue", "FILE \"m1.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "m1.cue").string()));
    // The expected bytes are cut from the raw sector, not taken from cooked: Mode 1 user data
    // starts at byte 16, but the read offset of 24 does not follow the mode.
    EXPECT_EQ(read_cooked(r, 20), slice(raw, 20, kRaw, 24));
}

TEST_F(DiscImageTest, FailedOpenLeavesThePreviouslyOpenReaderClosed) {
    write_file(dir / "game.iso", cooked);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "game.iso").string()));
    // A failed Open does not fall back to the image opened before: its path, tracks and sectors
    // are all gone.
    EXPECT_FALSE(r.Open((dir / "missing.bin").string()));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_EQ(r.TrackCount(), 0u);
    EXPECT_EQ(r.GetBinPath(), "");
    std::vector<uint8_t> buf(kRaw);
    EXPECT_FALSE(r.ReadSector(0, buf.data()));
    // Close may be called on a closed reader, and repeatedly.
    r.Close();
    r.Close();
}

TEST_F(DiscImageTest, RefusesWhatIsNotARegularFileOrNotBinary) {
    fs::create_directory(dir / "folder.bin");
    fs::create_directory(dir / "folder.iso");
    write_text(dir / "dirfile.cue",
               "FILE \"folder.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n");
    write_file(dir / "empty.bin", {});
    write_file(dir / "a.bin", audio_sectors(0, 4));
    write_text(dir / "wave.cue", "FILE \"a.bin\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    write_text(dir / "nofile.cue", "REM nothing\n");
    write_text(dir / "missing.cue", "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    // Gaps this large would wrap the 32-bit LBA space.
    write_text(dir / "huge.cue",
               "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  PREGAP 999999:00:00\n  INDEX 01 00:00:00\n"
               " TRACK 02 AUDIO\n  PREGAP 999999:00:00\n  INDEX 01 00:00:01\n");
    // Each name fails for its own reason, from a folder in place of a file to a sheet without
    // FILE. In huge.cue one gap is already 999999 * 4500 = 4499995500 sectors, above the 32-bit
    // limit of 4294967295.
    for (const char* name : {"folder.bin", "dirfile.cue", "empty.bin", "wave.cue", "nofile.cue",
                             "missing.cue", "huge.cue", "absent.iso", ""}) {
        SCOPED_TRACE(name);
        PS1::ISOReader r;
        // The empty entry is passed as an empty path; joined to dir it would name the temporary
        // folder instead.
        EXPECT_FALSE(r.Open(*name ? (dir / name).string() : std::string()));
        EXPECT_FALSE(r.IsOpen());
    }
}

TEST_F(DiscImageTest, FirstFileIsRawWithoutOpeningAReader) {
    write_file(dir / "raw.bin", raw_from_cooked(cooked, 0));
    write_file(dir / "game.iso", cooked);
    write_text(dir / "declared.cue", "FILE \"raw.bin\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n");
    write_text(dir / "mixed.cue",
               "FILE \"raw.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               " TRACK 02 MODE1/2048\n  INDEX 01 00:00:10\n");
    write_text(dir / "m2336.cue", "FILE \"raw.bin\" BINARY\n TRACK 01 MODE2/2336\n  INDEX 01 00:00:00\n");
    // declared.cue comes out cooked although raw.bin starts with the sync pattern, because the
    // declaration wins. Sheets with mixed or 2336-byte sectors fail here just as they do in Open.
    struct Case {
        const char* name;
        bool ok;
        bool raw;
    } cases[] = {{"raw.bin", true, true},     {"game.iso", true, false},   {"declared.cue", true, false},
                 {"mixed.cue", false, false}, {"m2336.cue", false, false}, {"absent.bin", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so the call has to write it.
        bool raw = !c.raw;
        EXPECT_EQ(PS1::ISOReader::FirstFileIsRaw((dir / c.name).string(), &raw), c.ok);
        if (c.ok) {
            EXPECT_EQ(raw, c.raw);
        }
    }
    // raw.bin succeeds above, so the null output pointer is the only reason for false here.
    EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw((dir / "raw.bin").string(), nullptr));
}

}  // namespace

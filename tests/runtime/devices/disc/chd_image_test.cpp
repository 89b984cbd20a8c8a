/*
 * Writes small CHD images to a temporary directory and reads them back through PS1::ISOReader. The
 * tests cover how disc addresses map to CHD frames, pregaps, audio byte order, user data per track
 * mode, the hunk cache and the images that must be refused. A fake in the CHD read path counts
 * hunk reads and can make them fail; its state is shared, so the fixture resets it before each
 * test, and a test that counts reads may reset it again after opening. The last test calls the
 * metadata parser directly.
 */
#include "runtime/devices/disc/chd_image.h"

#include <gtest/gtest.h>

#include "fakes/devices/fake_chd_read.h"
#include "runtime/devices/disc/chd_writer.h"
#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/disc/disc_image.h"

using namespace disc_fixtures;

namespace {

// The bytes must hold at least s + 1 whole sectors, as the range is not checked.
std::vector<uint8_t> sector_of(const std::vector<uint8_t>& raw, uint32_t s) {
    return std::vector<uint8_t>(raw.begin() + long(s) * kRaw, raw.begin() + long(s + 1) * kRaw);
}

// The same count gives the same bytes on every call, so tests can build the expected data again
// instead of keeping it.
std::vector<uint8_t> data_sectors(uint32_t count) {
    return raw_from_cooked(patterned_cooked(count), 0);
}

class ChdImageTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_chd_read_reset(); }
    // The 0x55 fill exposes a read that reports success without writing, which matters where zeros
    // are expected. EXPECT is used because ASSERT cannot return from a function that has a result.
    std::vector<uint8_t> raw_at(PS1::ISOReader& r, uint32_t lba) {
        std::vector<uint8_t> out(kRaw, 0x55);
        EXPECT_TRUE(r.ReadRawSector(lba, out.data())) << "lba " << lba;
        return out;
    }
    TempDir dir;
};

TEST_F(ChdImageTest, SequentialReadsDecompressEachHunkOnce) {
    // 19584 bytes are 8 frames of 2448, so LBA 0 to 7 lie in hunk 0 and LBA 8 begins hunk 1.
    write_chd(dir / "d.chd", {ChdTrack{"MODE2_RAW", data_sectors(20)}}, ChdOptions{19584});
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "d.chd").string()));
    EXPECT_EQ(r.GetSectorCount(), 20u);
    fake_chd_read_reset();  // Open read the volume descriptor at LBA 16 (hunk 2)
    // The cache holds hunk 2 at this point, so LBA 0 costs one decompression and LBA 1 to 7 are
    // served from its result.
    for (uint32_t lba = 0; lba < 8; ++lba) raw_at(r, lba);
    EXPECT_EQ(fake_chd_read_calls(), 1);
    raw_at(r, 8);
    EXPECT_EQ(fake_chd_read_calls(), 2);
}

TEST_F(ChdImageTest, TracksStartOnWholeFourFrameGroups) {
    // 1000 is a multiple of four and needs no padding; 1001 is padded with three frames to 1004.
    // Disc addresses skip that padding, so track 2 starts at LBA 1001 in the second case.
    for (uint32_t first_frames : {1000u, 1001u}) {
        SCOPED_TRACE(first_frames);
        const auto data = data_sectors(first_frames);
        const auto audio = audio_sectors(0, 500);
        write_chd(dir / "t.chd", {ChdTrack{"MODE2_RAW", data}, ChdTrack{"AUDIO", audio}});
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((dir / "t.chd").string()));
        EXPECT_EQ(r.TrackStartLBA(2), first_frames);
        EXPECT_TRUE(r.TrackIsAudio(2));
        EXPECT_EQ(r.GetSectorCount(), first_frames + 500);
        // The frames between the tracks are padding: LBA first_frames is the first audio frame,
        // CHD frame 1004 when track 1 has 1001 frames.
        EXPECT_EQ(raw_at(r, first_frames), sector_of(audio, 0));
        // The last frames of both tracks are read too, so an offset applied to the wrong side of
        // the boundary would show.
        EXPECT_EQ(raw_at(r, first_frames + 499), sector_of(audio, 499));
        EXPECT_EQ(raw_at(r, first_frames - 1), sector_of(data, first_frames - 1));
    }
}

TEST_F(ChdImageTest, StoredPregapIsReadFromTheChdAndOtherPregapsAreZeros) {
    const auto data = data_sectors(100);
    const auto audio = audio_sectors(0, 250);  // 150 stored pregap frames + 100 track frames
    // The V in VAUDIO marks a pregap whose frames are in the CHD and counted in the track's 250.
    // The next track has no V, so its 30 frames are all track data and its 150 pregap sectors
    // exist only as disc addresses.
    ChdTrack stored{"AUDIO", audio, 150, "VAUDIO"};
    ChdTrack unstored{"MODE2_RAW", data_sectors(30), 150, "MODE1"};
    write_chd(dir / "p.chd", {ChdTrack{"MODE2_RAW", data}, stored, unstored});
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "p.chd").string()));
    // The disc runs: track 1 at 0 to 99, track 2's pregap at 100 to 249 and body at 250 to 349,
    // track 3's pregap at 350 to 499 and body at 500 to 529.
    EXPECT_EQ(r.TrackPregapLBA(2), 100u);
    EXPECT_EQ(r.TrackStartLBA(2), 250u);
    EXPECT_EQ(raw_at(r, 100), sector_of(audio, 0));
    EXPECT_EQ(raw_at(r, 250), sector_of(audio, 150));
    EXPECT_EQ(r.TrackPregapLBA(3), 350u);
    EXPECT_EQ(r.TrackStartLBA(3), 500u);
    EXPECT_EQ(r.GetSectorCount(), 530u);
    // The first and last sectors of the pregap without stored frames must read as zeros, not as
    // neighbouring track data.
    EXPECT_EQ(raw_at(r, 350), std::vector<uint8_t>(kRaw, 0));
    EXPECT_EQ(raw_at(r, 499), std::vector<uint8_t>(kRaw, 0));
    std::vector<uint8_t> user(kCooked, 0x55);
    ASSERT_TRUE(r.ReadSector(499, user.data()));
    EXPECT_EQ(user, std::vector<uint8_t>(kCooked, 0));
    EXPECT_EQ(raw_at(r, 500), sector_of(data_sectors(30), 0));
}

TEST_F(ChdImageTest, AudioEqualsTheLittleEndianSamplesOfTheBin) {
    const auto tracks = standard_tracks(40);
    const auto disc = write_multi_file_cue(dir.path(), "GAME", tracks);
    // Both images are made from the same track bytes. CHD keeps 16-bit audio samples high byte
    // first, so the reader has to swap them to match the bin.
    write_chd(dir / "game.chd", {ChdTrack{"MODE2_RAW", tracks[0].raw}, ChdTrack{"AUDIO", tracks[1].raw}});
    PS1::ISOReader cue, chd;
    ASSERT_TRUE(cue.Open(disc.cue.string()));
    ASSERT_TRUE(chd.Open((dir / "game.chd").string()));
    // Equal counts are required first, so the loop covers every sector of both images.
    ASSERT_EQ(cue.GetSectorCount(), chd.GetSectorCount());
    for (uint32_t lba = 0; lba < cue.GetSectorCount(); ++lba)
        ASSERT_EQ(raw_at(cue, lba), raw_at(chd, lba)) << lba;
}

TEST_F(ChdImageTest, ReadSectorTakesUserDataByTrackMode) {
    const auto cooked = patterned_cooked(4);
    // User data begins 16 bytes into a raw Mode 1 sector and 24 bytes into a Mode 2 one, after the
    // subheader, so a wrong mode would shift the result by 8 bytes.
    struct Case {
        const char* type;
        bool mode1;
    } cases[] = {{"MODE1", true},
                 {"MODE1_RAW", true},
                 {"MODE2_FORM1", false},
                 {"MODE2_RAW", false},
                 {"MODE2_FORM_MIX", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        write_chd(dir / "m.chd", {ChdTrack{c.type, raw_from_cooked(cooked, 0, c.mode1)}});
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((dir / "m.chd").string()));
        std::vector<uint8_t> user(kCooked);
        // Sector 3 is the last of four, so the expected bytes run to the end of the cooked data.
        ASSERT_TRUE(r.ReadSector(3, user.data()));
        EXPECT_EQ(user, std::vector<uint8_t>(cooked.begin() + 3 * kCooked, cooked.end()));
    }
}

TEST_F(ChdImageTest, FailedHunkReadForgetsTheCacheAndTheNextReadRetries) {
    // The image ends at LBA 15, so opening it has no LBA 16 to read, and the first counted read is
    // that of LBA 0.
    write_chd(dir / "d.chd", {ChdTrack{"MODE2_RAW", data_sectors(16)}});
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "d.chd").string()));
    raw_at(r, 0);
    // Only the next hunk read fails. The attempt still counts, which brings the total to 2.
    fake_chd_read_fail_next(1);
    std::vector<uint8_t> buf(kRaw);
    EXPECT_FALSE(r.ReadRawSector(8, buf.data()));
    EXPECT_EQ(fake_chd_read_calls(), 2);
    // Hunk 0 was evicted by the failed attempt, so it is decompressed again.
    EXPECT_EQ(raw_at(r, 0), sector_of(data_sectors(16), 0));
    EXPECT_EQ(fake_chd_read_calls(), 3);
    EXPECT_EQ(raw_at(r, 8), sector_of(data_sectors(16), 8));
}

TEST_F(ChdImageTest, OldStyleChtrMetadataOpensWithoutPregaps) {
    ChdOptions chtr;
    // The older entries have no pregap items, so a track's pregap address equals its start. Track
    // 1's 10 frames are padded to 12 in the CHD, yet track 2 still starts at LBA 10.
    chtr.cht2 = false;
    write_chd(dir / "o.chd",
              {ChdTrack{"MODE2_RAW", data_sectors(10)}, ChdTrack{"AUDIO", audio_sectors(0, 5)}}, chtr);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "o.chd").string()));
    EXPECT_EQ(r.TrackCount(), 2u);
    EXPECT_EQ(r.TrackPregapLBA(2), r.TrackStartLBA(2));
    EXPECT_EQ(r.TrackStartLBA(2), 10u);
}

TEST_F(ChdImageTest, MetadataTrackListRules) {
    // Builds the metadata text by hand, so that track lists can be tested without writing any
    // sectors.
    auto meta = [](int track, const char* type, int frames) {
        return ChdMetadataEntry{true, "TRACK:" + std::to_string(track) + " TYPE:" + type +
                                          " SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
                                          " PREGAP:0 PGTYPE:MODE1 PGSUB:RW POSTGAP:0"};
    };
    ChdOptions hundred;
    // With one frame per track, track n starts at LBA n - 1. The hundredth entry is dropped
    // without refusing the image, which leaves 99 tracks, the last at LBA 98.
    for (int t = 1; t <= 100; ++t) hundred.metadata.push_back(meta(t, "AUDIO", 1));
    write_chd(dir / "hundred.chd", {}, hundred);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "hundred.chd").string()));
    EXPECT_EQ(r.TrackCount(), 99u);
    EXPECT_EQ(r.TrackStartLBA(99), 98u);

    // Each list breaks one rule. The lower-case type shows that names are matched by case, and the
    // malformed entry ends before its frame count.
    struct Case {
        const char* name;
        std::vector<ChdMetadataEntry> metadata;
    } refused[] = {
        {"gap in numbering", {meta(1, "MODE1", 4), meta(3, "AUDIO", 4)}},
        {"zero frames", {meta(1, "MODE1", 0)}},
        {"unknown type", {meta(1, "mode1", 4)}},
        {"malformed", {ChdMetadataEntry{true, "TRACK:1 TYPE:MODE1"}}},
        {"no tracks", {}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ChdOptions o;
        o.metadata = c.metadata;
        write_chd(dir / "bad.chd", {}, o);
        PS1::ISOReader bad;
        EXPECT_FALSE(bad.Open((dir / "bad.chd").string()));
        // A refused image must also leave the reader closed, not half open.
        EXPECT_FALSE(bad.IsOpen());
    }
}

TEST_F(ChdImageTest, RefusesHunkSizesThatAreNotWholeFramesOrAbsurdlyLarge) {
    // 4096 is not a multiple of 2448. 429 frames are a whole number but make 1050192 bytes, just
    // over 1 MiB, so this size is refused for being too large.
    for (uint32_t hunk : {4096u, 2448u * 429u}) {
        SCOPED_TRACE(hunk);
        write_chd(dir / "h.chd", {ChdTrack{"MODE2_RAW", data_sectors(4)}}, ChdOptions{hunk});
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open((dir / "h.chd").string()));
    }
    // Here the file is not a CHD at all, so there is no valid header to open.
    write_file(dir / "junk.chd", std::vector<uint8_t>(4096, 0x11));
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open((dir / "junk.chd").string()));
}

TEST(ChdMetadataParse, ConvertsAllItemsOrRefuses) {
    PS1::CHDTrackMetadata md;
    ASSERT_TRUE(PS1::chd_parse_track_metadata(
        "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:300 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW POSTGAP:0", true, &md));
    EXPECT_EQ(md.track, 2);
    EXPECT_EQ(md.type, "AUDIO");
    EXPECT_EQ(md.frames, 300);
    EXPECT_EQ(md.pregap, 150);
    EXPECT_EQ(md.pgtype, "VAUDIO");
    // The flag selects the long form, which must have all eight items; this text has only the
    // first four.
    EXPECT_FALSE(PS1::chd_parse_track_metadata("TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:300", true, &md));
    // The same text is complete in the short form. The structure still holds the 150 from the
    // first parse, so the check for 0 shows that the pregap is cleared, not just left unset.
    ASSERT_TRUE(PS1::chd_parse_track_metadata("TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:300", false, &md));
    EXPECT_EQ(md.pregap, 0);
}

}  // namespace

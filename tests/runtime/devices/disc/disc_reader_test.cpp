/*
 * Checks the iso_ functions that read a disc through a handle: track tables, cooked and raw
 * sectors, CD audio, subchannel Q and the source path. The fixture opens a two-track disc, and
 * tests then fill the fake mod runtime's extent, cdda or patches to see how the answers change. An
 * extent adds a track to the data view, while a cdda layout replaces the audio view and leaves the
 * data view alone. The fakes are global state, so they are reset around the tests. The final test
 * reads back a disc made by the fixtures' own writer.
 */
#include "runtime/devices/disc/disc_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "fakes/devices/fake_host_span.h"
#include "fakes/devices/fake_mod_runtime.h"
#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/disc/subq.h"

using namespace disc_fixtures;
using Record = std::array<uint8_t, 12>;

namespace {

class DiscReaderTest : public ::testing::Test {
  protected:
    // The fakes outlive each fixture object, so leftovers from an earlier test would change track
    // counts and reads. If the open fails, the fatal assertion skips the test body but TearDown
    // still runs, which is fine because iso_close accepts null.
    void SetUp() override {
        fake_mod_runtime_reset();
        fake_host_spans_reset();
        // 64 data sectors followed by 36 audio sectors give the 100 below, which is why track 2
        // starts at LBA 64 throughout these tests.
        tracks = standard_tracks(36);
        disc = write_multi_file_cue(dir.path(), "GAME", tracks);
        handle = iso_open(disc.cue.string().c_str());
        ASSERT_NE(handle, nullptr);
        image_sectors = uint32_t((tracks[0].raw.size() + tracks[1].raw.size()) / kRaw);  // 100
    }
    void TearDown() override {
        iso_close(handle);
        fake_mod_runtime_reset();
    }
    TempDir dir;
    std::vector<TrackImage> tracks;
    MultiFileDisc disc;
    PS1::ISOReader* handle = nullptr;
    uint32_t image_sectors = 0;
};

TEST(DiscReaderNull, NullHandleAnswersNeutralValues) {
    // Needed even without a handle: the CD audio track count comes from the mod layout when one is
    // set, so a leftover layout would make it differ from 1.
    fake_mod_runtime_reset();
    uint8_t buf[2352];
    Record rec{};
    int32_t valid = 0;
    // Both track counts answer 1 for a null handle, whereas sector counts, positions and reads
    // answer 0.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
    EXPECT_EQ(iso_read_cdda_sector(nullptr, 0, buf, 2352), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, rec.data(), 12, &valid), 0);
    EXPECT_EQ(iso_source_bin_path(nullptr, reinterpret_cast<char*>(buf), 100), 0);
    EXPECT_EQ(iso_open("/nonexistent/disc.cue"), nullptr);
    iso_close(nullptr);
}

TEST_F(DiscReaderTest, ImageTablePassesThroughWithoutModRuntime) {
    EXPECT_EQ(iso_track_count(handle), 2);
    EXPECT_EQ(iso_sector_count(handle), image_sectors);
    EXPECT_EQ(iso_track_start_lba(handle, 2), 64u);
    EXPECT_EQ(iso_track_is_audio(handle, 2), 1);
    // Track 3 is beyond the table. The answer 0 is also a valid LBA, so a caller has to compare
    // with the track count to tell the two apart.
    EXPECT_EQ(iso_track_start_lba(handle, 3), 0u);
    EXPECT_EQ(iso_cdda_track_count(handle), 2);
    EXPECT_EQ(iso_cdda_track_start_lba(handle, 2), 64u);
    EXPECT_EQ(iso_cdda_track_pregap_lba(handle, 2), 64u);
    EXPECT_EQ(iso_cdda_track_is_audio(handle, 2), 1);
    EXPECT_EQ(iso_cdda_sector_count(handle), image_sectors);
}

TEST_F(DiscReaderTest, ModExtentAppendsOneDataTrack) {
    const uint32_t e = 200;
    // The two pieces adjoin, 200 to 209 and 210 to 214, and form one track numbered after the
    // image's last. The sector count becomes the end of the last piece, 200 + 15 = 215, and not
    // 100 + 15, so the gap after the image counts too.
    fake_mod_runtime().extent = {{e, 10}, {e + 10, 5}};
    EXPECT_EQ(iso_track_count(handle), 3);
    EXPECT_EQ(iso_track_start_lba(handle, 3), e);
    EXPECT_EQ(iso_track_pregap_lba(handle, 3), e);
    EXPECT_EQ(iso_track_is_audio(handle, 3), 0);
    EXPECT_EQ(iso_sector_count(handle), e + 15);
    EXPECT_EQ(iso_track_start_lba(handle, 2), 64u);
}

TEST_F(DiscReaderTest, ReadsCheckTheBufferLengthBeforeReading) {
    // The memory is large enough for each read, so the failures come from the length passed in,
    // one byte short of a sector, or from the null pointer.
    std::vector<uint8_t> buf(4096, 0x5A);
    EXPECT_EQ(iso_read_sector(handle, 16, buf.data(), 2047), 0);
    EXPECT_EQ(iso_read_raw_sector(handle, 16, buf.data(), 2351), 0);
    EXPECT_EQ(iso_read_cdda_sector(handle, 70, buf.data(), 2351), 0);
    EXPECT_EQ(iso_read_sector(handle, 16, nullptr, 2048), 0);
    // An untouched buffer, no span and no patch call together show that the length is checked
    // before any work starts.
    EXPECT_EQ(buf, std::vector<uint8_t>(4096, 0x5A));
    EXPECT_TRUE(fake_host_spans().empty());
    EXPECT_EQ(fake_mod_runtime().patch_calls, 0);
}

TEST_F(DiscReaderTest, DataReadsRecordDiscReadSpansAndApplyPatches) {
    // Each patch is an LBA, an offset into the 2048 user bytes and a value, here for the first and
    // last byte. In a raw Mode 2 sector the user data follows 12 sync, 4 header and 8 subheader
    // bytes, so offset 0 lands at raw byte 24.
    fake_mod_runtime().patches = {{16, 0, 0xAB}, {16, 2047, 0xCD}};
    std::vector<uint8_t> user(2048), raw(2352);
    ASSERT_EQ(iso_read_sector(handle, 16, user.data(), 2048), 1);
    EXPECT_EQ(user[0], 0xAB);
    EXPECT_EQ(user[1], 'C');  // rest of "CD001" untouched
    EXPECT_EQ(user[2047], 0xCD);
    ASSERT_EQ(iso_read_raw_sector(handle, 16, raw.data(), 2352), 1);
    EXPECT_EQ(raw[24], 0xAB);  // patched in the user data of the raw sector
    EXPECT_EQ(raw[0], 0x00);
    // The span records the attempt, so this read past the image's end still adds the third one,
    // with the requested LBA as its argument.
    EXPECT_EQ(iso_read_sector(handle, 5000, user.data(), 2048), 0);
    ASSERT_EQ(fake_host_spans().size(), 3u);
    for (const auto& span : fake_host_spans()) EXPECT_EQ(span.kind, 16);
    EXPECT_EQ(fake_host_spans()[0].argument, 16);
    EXPECT_EQ(fake_host_spans()[2].argument, 5000);
    EXPECT_EQ(fake_mod_runtime().patch_calls, 2);  // not for the failed read
}

TEST_F(DiscReaderTest, ExtentSectorsAreServedEvenWhereTheImageHasNoRawSectors) {
    write_file(dir / "game.iso", build_iso_user_data(standard_iso_layout()));
    PS1::ISOReader* iso = iso_open((dir / "game.iso").string().c_str());
    ASSERT_NE(iso, nullptr);
    // A .iso stores just the 2048 user bytes of a sector, so the raw read of sector 10 fails. The
    // extent covers 100 to 103 and supplies full raw sectors itself, so 101 succeeds on the same
    // handle.
    fake_mod_runtime().extent = {{100, 4}};
    std::vector<uint8_t> raw(2352), user(2048);
    EXPECT_EQ(iso_read_raw_sector(iso, 10, raw.data(), 2352), 0);
    ASSERT_EQ(iso_read_raw_sector(iso, 101, raw.data(), 2352), 1);
    EXPECT_EQ(raw[1], 0xFF);
    EXPECT_EQ(raw[15], 2);
    EXPECT_EQ(raw[16], fake_extent_body_byte(101, 0));
    ASSERT_EQ(iso_read_sector(iso, 101, user.data(), 2048), 1);
    // The extent body starts at raw byte 16 with the 8-byte subheader, so the first user byte is
    // body byte 8.
    EXPECT_EQ(user[0], fake_extent_body_byte(101, 8));
    ASSERT_EQ(iso_read_sector(iso, 16, user.data(), 2048), 1);
    EXPECT_EQ(user[1], 'C');
    iso_close(iso);
}

TEST_F(DiscReaderTest, ModCdAudioLayoutReplacesTheCddaView) {
    // N = 3: track 2 held in memory, track 3 mapped onto the image's audio track.
    fake_mod_runtime().cdda = {{300, 20, 1, 0}, {320, 10, 2, 64}};
    // The count is the data track plus the layout's entries, 1 + 2 = 3, and does not need a
    // handle. The sector count is the end of the last entry, 320 + 10 = 330.
    EXPECT_EQ(iso_cdda_track_count(handle), 3);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 3);
    // Indexed by track number; 0 and 4 lie outside the table and must answer as not audio.
    const int audio[] = {0, 0, 1, 1, 0};
    for (int t = 0; t <= 4; ++t) {
        EXPECT_EQ(iso_cdda_track_is_audio(handle, t), audio[t]) << t;
        EXPECT_EQ(iso_cdda_track_pregap_lba(handle, t), iso_cdda_track_start_lba(handle, t)) << t;
    }
    EXPECT_EQ(iso_cdda_track_start_lba(handle, 3), 320u);
    EXPECT_EQ(iso_cdda_sector_count(handle), 330u);
    EXPECT_EQ(iso_track_count(handle), 2);  // the data view keeps the image's tracks

    // One patch sits on the in-memory sector 305 and one on image sector 66, the source of sector
    // 322: 64 + (322 - 320) = 66. Neither may show up, as reads through the layout skip patches.
    fake_mod_runtime().patches = {{66, 0, 0x99}, {305, 0, 0x99}};
    std::vector<uint8_t> buf(2352);
    ASSERT_EQ(iso_read_cdda_sector(handle, 305, buf.data(), 2352), 1);
    EXPECT_EQ(buf[0], fake_cdda_byte(305, 0));
    ASSERT_EQ(iso_read_cdda_sector(handle, 322, buf.data(), 2352), 1);
    // Image sector 66 is the third sector of the track that starts at 64, hence the bytes from 2 *
    // kRaw to 3 * kRaw.
    EXPECT_EQ(buf, std::vector<uint8_t>(tracks[1].raw.begin() + 2 * kRaw, tracks[1].raw.begin() + 3 * kRaw));
    // Sector 10 exists in the image but in no layout entry, and the read does not fall back to the
    // image.
    EXPECT_EQ(iso_read_cdda_sector(handle, 10, buf.data(), 2352), 0);
    EXPECT_TRUE(fake_host_spans().empty());
    EXPECT_EQ(fake_mod_runtime().patch_calls, 0);
}

TEST_F(DiscReaderTest, CddaReadWithoutLayoutIsTheRawRead) {
    std::vector<uint8_t> a(2352), b(2352);
    ASSERT_EQ(iso_read_cdda_sector(handle, 70, a.data(), 2352), 1);
    ASSERT_EQ(iso_read_raw_sector(handle, 70, b.data(), 2352), 1);
    EXPECT_EQ(a, b);
    // Both reads leave a span, so without a layout the audio call behaves as a disc read; reads
    // served by a layout leave none.
    EXPECT_EQ(fake_host_spans().size(), 2u);
}

TEST_F(DiscReaderTest, SubqOfTheExtentTrackAndOfTheLayout) {
    const uint32_t e = 200;
    fake_mod_runtime().extent = {{e, 10}};
    Record rec{};
    int32_t valid = 0;
    ASSERT_EQ(iso_read_subq(handle, e, rec.data(), 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    Record expected{};
    PS1::subq_fill_record(expected.data(), 0x41, 3, 1, 0, e);
    EXPECT_EQ(rec, expected);
    EXPECT_EQ(rec[1], 0x03);
    // The absolute time is in BCD and counts the 150 sectors before LBA 0: 200 + 150 = 350
    // sectors, which at 75 a second is 4 seconds and 50 frames, or 00:04:50.
    EXPECT_EQ((std::array<uint8_t, 3>{rec[7], rec[8], rec[9]}), (std::array<uint8_t, 3>{0x00, 0x04, 0x50}));

    fake_mod_runtime().cdda = {{300, 20, 1, 0}};
    // Sector 70 is audio in the image, but the layout's first audio track starts at 300, so the
    // audio view reports everything before it as data track 1.
    ASSERT_EQ(iso_read_cdda_subq(handle, 70, rec.data(), 12, &valid), 1);
    EXPECT_EQ(rec[0], 0x41);
    EXPECT_EQ(rec[1], 0x01);
    ASSERT_EQ(iso_read_cdda_subq(handle, 301, rec.data(), 12, &valid), 1);
    EXPECT_EQ(rec[0], 0x01);
    EXPECT_EQ(rec[1], 0x02);
    // Relative time in frames: 301 - 300 = 1.
    EXPECT_EQ(rec[5], 0x01);
    ASSERT_EQ(iso_read_subq(handle, 70, rec.data(), 12, &valid), 1);
    EXPECT_EQ(rec[0], 0x01);  // the image's own audio track 2
    EXPECT_EQ(rec[1], 0x02);

    Record untouched{};
    // A record length of 11 or a null valid pointer must fail without writing to the record or the
    // flag.
    untouched.fill(0x77);
    valid = 0;
    EXPECT_EQ(iso_read_subq(handle, 0, untouched.data(), 11, &valid), 0);
    EXPECT_EQ(iso_read_cdda_subq(handle, 0, untouched.data(), 11, &valid), 0);
    EXPECT_EQ(iso_read_subq(handle, 0, untouched.data(), 12, nullptr), 0);
    EXPECT_EQ(untouched[0], 0x77);
    EXPECT_EQ(valid, 0);
}

TEST_F(DiscReaderTest, SourceBinPathNeedsRoomForTheTerminator) {
    const std::string path = (dir.path() / "GAME (Track 1).bin").string();
    std::vector<char> buf(path.size() + 1, '#');
    // The length equals the path's without its terminator, so the call fails and leaves the buffer
    // alone instead of writing a shortened path.
    EXPECT_EQ(iso_source_bin_path(handle, buf.data(), uint32_t(path.size())), 0);
    EXPECT_EQ(buf, std::vector<char>(path.size() + 1, '#'));
    ASSERT_EQ(iso_source_bin_path(handle, buf.data(), uint32_t(buf.size())), 1);
    EXPECT_EQ(std::string(buf.data()), path);
    EXPECT_EQ(iso_source_bin_path(handle, buf.data(), 0), 0);
}

}  // namespace

// The disc writer's own layout (as the demo disc is written): an XA file's
// Form 2 sectors where its directory record points, with their subheaders,
// and an audio track after a two-second pregap in the same .bin.
TEST(DiscWriter, Form2FileAndAudioTrackReadBackWhereTheDirectorySaysTheyAre) {
    fake_mod_runtime_reset();
    TempDir dir;
    IsoLayout layout;
    std::vector<uint8_t> bodies(2 * kForm2Body, 0);
    for (uint32_t k = 0; k < 2; ++k) {
        // XA sectors carry the 4-byte subheader twice. Its second byte is k, and the first data
        // byte is 0xA0 + k, so swapped or repeated sectors would be noticed.
        const uint8_t sub[4] = {1, uint8_t(k), 0x64, 0};
        std::memcpy(&bodies[k * kForm2Body], sub, 4);
        std::memcpy(&bodies[k * kForm2Body + 4], sub, 4);
        bodies[k * kForm2Body + 8] = uint8_t(0xA0 + k);
    }
    layout.files.push_back({"", "DATA.BIN", std::vector<uint8_t>(3000, 0x42)});
    layout.files.push_back({"", "MUSIC.XA", bodies, true});
    const std::vector<uint8_t> pcm = audio_sectors(0, 3);
    // Leaving off the last 100 bytes makes the audio end inside its third sector, which the writer
    // has to fill up.
    const fs::path cue =
        write_bin_cue(dir.path(), "DISC", layout, std::vector<uint8_t>(pcm.begin(), pcm.end() - 100));

    PS1::ISOReader* handle = iso_open(cue.string().c_str());
    ASSERT_NE(handle, nullptr);
    // Root directory: "." and ".." (34 bytes each), DATA.BIN;1 (44), MUSIC.XA;1 (44).
    uint8_t sector[2352];
    ASSERT_EQ(iso_read_sector(handle, 18, sector, 2048), 1);
    // A record is 33 bytes plus the identifier, padded to an even length: DATA.BIN;1 has 10
    // characters, so 43 becomes 44, and MUSIC.XA starts at 34 + 34 + 44 = 112.
    const uint8_t* xa = sector + 34 + 34 + 44;
    ASSERT_EQ(std::memcmp(xa + 33, "MUSIC.XA;1", 10), 0);
    uint32_t lba = 0, size = 0;
    std::memcpy(&lba, xa + 2, 4);
    std::memcpy(&size, xa + 10, 4);
    // The directory counts 2048 bytes for each sector even though a Form 2 body is longer, so two
    // sectors are recorded as 4096.
    EXPECT_EQ(size, 2u * kCooked);
    for (uint32_t k = 0; k < 2; ++k) {
        ASSERT_EQ(iso_read_raw_sector(handle, lba + k, sector, 2352), 1);
        // Compared from raw byte 15: the mode byte, the subheader twice, then the first data byte
        // at 24.
        const uint8_t want[] = {2, 1, uint8_t(k), 0x64, 0, 1, uint8_t(k), 0x64, 0, uint8_t(0xA0 + k)};
        EXPECT_EQ(std::memcmp(sector + 15, want, sizeof want), 0) << "sector " << k;
    }
    ASSERT_EQ(iso_track_count(handle), 2);
    EXPECT_EQ(iso_track_is_audio(handle, 2), 1);
    const uint32_t audio = iso_track_start_lba(handle, 2);
    // The two data sectors end at lba + 2, and two seconds of pregap at 75 sectors a second add
    // 150.
    EXPECT_EQ(audio, lba + 2 + 150) << "the pregap follows the last data sector";
    ASSERT_EQ(iso_read_cdda_sector(handle, audio + 2, sector, 2352), 1);
    EXPECT_EQ(std::memcmp(sector, &pcm[2 * kRaw], kRaw - 100), 0);
    EXPECT_EQ(sector[kRaw - 1], 0) << "the last sector is padded with silence";
    iso_close(handle);
}

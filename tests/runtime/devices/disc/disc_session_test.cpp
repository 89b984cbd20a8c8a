#include "runtime/devices/disc/disc_session.h"

#include <gtest/gtest.h>

#include "runtime/devices/disc/chd_writer.h"
#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/disc/disc_reader.h"
#include "tools/disckit/disc_fixtures.h"

using namespace disc_fixtures;
using namespace QuelvaronV4;

namespace {

class DiscSessionTest : public ::testing::Test {
  protected:
    void TearDown() override { disc_session_end(); }
    TempDir dir;
};

IsoLayout serial_layout() {
    IsoLayout layout = standard_iso_layout();
    const std::string cnf = "BOOT = cdrom:\\ABCD_123.45;1\r\n";
    layout.files[0].data.assign(cnf.begin(), cnf.end());
    return layout;
}

DiscIdentity identify_fresh(const fs::path& image) {
    return identify_disc(image, "ABCD-12345", 0, false, true, nullptr);
}

DiscIdentity identify_held(const fs::path& image) {
    return disc_session_identify(image, "ABCD-12345", 0, false, true, nullptr);
}

void expect_same(const DiscIdentity& a, const DiscIdentity& b) {
    EXPECT_EQ(a.opened, b.opened);
    EXPECT_EQ(a.toc_mounted, b.toc_mounted);
    EXPECT_EQ(a.has_iso9660, b.has_iso9660);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.expected_serial_found, b.expected_serial_found);
    EXPECT_EQ(a.volume_label, b.volume_label);
    EXPECT_EQ(a.crc_computed, b.crc_computed);
    EXPECT_EQ(a.crc32, b.crc32);
    EXPECT_EQ(a.via_cue, b.via_cue);
    EXPECT_EQ(a.cue_fallback, b.cue_fallback);
    EXPECT_EQ(a.redirected_to_cue, b.redirected_to_cue);
    EXPECT_EQ(a.is_chd, b.is_chd);
    EXPECT_EQ(a.track_count, b.track_count);
    EXPECT_EQ(a.lead_out, b.lead_out);
    EXPECT_EQ(a.toc_fingerprint, b.toc_fingerprint);
    EXPECT_EQ(a.error, b.error);
}

void remove_all_files(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
}

// The start's open image and sheet serve every later ask: with the files gone from disk, the
// start still resolves, identifies and mounts the disc it opened, and the drive keeps it past
// the end; outside a start nothing is held.
TEST_F(DiscSessionTest, OneStartOpensTheDiscOnceAndTheDriveKeepsIt) {
    const fs::path cue = write_bin_cue(dir.path(), "GAME", serial_layout(), {});
    const DiscIdentity fresh = identify_fresh(cue);
    ASSERT_EQ(fresh.serial, "ABCD-12345");
    EXPECT_EQ(disc_session_reader(cue.string()), nullptr);
    EXPECT_EQ(disc_session_lend(cue.string()), nullptr);

    disc_session_begin();
    const DiscPathResolution resolved = disc_session_resolve(cue);
    EXPECT_TRUE(resolved.via_cue);
    expect_same(identify_held(cue), fresh);
    PS1::ISOReader* held = disc_session_reader(resolved.mount_path.string());
    ASSERT_NE(held, nullptr);
    remove_all_files(dir.path());

    expect_same(identify_held(cue), fresh);
    EXPECT_EQ(disc_session_resolve(cue).data_path, resolved.data_path);
    EXPECT_EQ(disc_session_reader(cue.string()), held);
    PS1::ISOReader* drive = iso_open(cue.string().c_str());
    EXPECT_EQ(drive, held);
    EXPECT_EQ(disc_session_lend(cue.string()), nullptr);  // one drive holds it at a time
    iso_close(drive);                                     // given back, not closed
    drive = iso_open(cue.string().c_str());
    ASSERT_EQ(drive, held);
    disc_session_end();

    uint8_t sector[PS1::kCookedSectorBytes];
    EXPECT_EQ(iso_read_sector(drive, 16, sector, sizeof sector), 1);  // still open in the drive
    iso_close(drive);
    EXPECT_EQ(disc_session_reader(cue.string()), nullptr);
    EXPECT_FALSE(identify_held(cue).toc_mounted);  // afresh again: the files are gone
}

// A reader for a one-off look: the start's open image when there is one, else the caller's own
// reader opened at the path; null when neither opens.
TEST_F(DiscSessionTest, ReaderOrOpenPrefersTheStartsImage) {
    const fs::path cue = write_bin_cue(dir.path(), "GAME", serial_layout(), {});
    const std::string path = cue.string();
    PS1::ISOReader own;
    EXPECT_EQ(disc_session_reader_or_open(path, own), &own);

    disc_session_begin();
    PS1::ISOReader fresh;
    PS1::ISOReader* held = disc_session_reader_or_open(path, fresh);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, &fresh);
    EXPECT_EQ(held, disc_session_reader(path));
    disc_session_end();

    remove_all_files(dir.path());
    PS1::ISOReader gone;
    EXPECT_EQ(disc_session_reader_or_open(path, gone), nullptr);
    EXPECT_EQ(disc_session_reader_or_open("", gone), nullptr);
}

// What the start hands out is what a fresh look finds, for each way a disc is chosen.
TEST_F(DiscSessionTest, HeldIdentityMatchesAFreshOne) {
    const fs::path cue = write_bin_cue(dir.path(), "GAME", serial_layout(), {});
    const fs::path bin = fs::path(cue).replace_extension(".bin");
    write_text(dir / "BROKEN.cue", "FILE \"NONE.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    write_file(dir / "BROKEN.bin", file_bytes(bin));
    const std::vector<TrackImage> tracks = standard_tracks(20);
    write_chd(dir / "GAME.chd", {ChdTrack{"MODE2_RAW", tracks[0].raw}, ChdTrack{"AUDIO", tracks[1].raw}});
    for (const fs::path& image : {cue, bin, dir / "BROKEN.cue", dir / "GAME.chd", dir / "ABSENT.cue"}) {
        SCOPED_TRACE(image.string());
        const DiscIdentity fresh = identify_fresh(image);
        disc_session_begin();
        expect_same(identify_held(image), fresh);
        expect_same(identify_held(image), fresh);
        EXPECT_EQ(disc_session_resolve(image).message, resolve_disc_path(image).message);
        disc_session_end();
    }
}

}  // namespace

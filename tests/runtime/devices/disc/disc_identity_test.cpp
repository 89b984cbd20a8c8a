/*
 * Runs disc identification on small generated images and checks the reported serial, region,
 * label, CRC, table of contents and netplay verdict. The same tracks are written as different
 * containers, so a cue and a CHD of one disc can be compared by fingerprint. Serial scanning and
 * the region table are also tested alone on plain strings. Failure cases check the exact error
 * sentence, so rewording a message means changing it here too.
 */
#include "runtime/devices/disc/disc_identity.h"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/devices/digest.h"
#include "runtime/devices/disc/chd_writer.h"
#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/disc/disc_image.h"

using namespace disc_fixtures;
using namespace QuelvaronV4;

namespace {

// Passes crc twice: identify_disc takes one flag for an expected CRC being given and one for
// computing it. With crc true and the default expected_crc, the disc is compared against 0.
DiscIdentity identify(const fs::path& p, const std::string& serial = "", bool crc = false,
                      const NetplayDiscExpect* expect = nullptr, uint32_t expected_crc = 0) {
    return identify_disc(p, serial, expected_crc, crc, crc, expect);
}

// Relies on the first file of the standard layout being the one that holds the BOOT line.
IsoLayout layout_with_cnf(const std::string& cnf) {
    IsoLayout layout = standard_iso_layout();
    layout.files[0].data.assign(cnf.begin(), cnf.end());
    return layout;
}

TEST(BootSerial, VariantsOfTheBootLine) {
    // ABCD_123.45 becomes ABCD-12345: the underscore turns into a hyphen and the dot goes. Prefix
    // case, slash style and folders do not matter, and of five letters the first four are kept. A
    // boot file without a serial, such as MAIN.EXE, lets the scan go on to the next cdrom: path.
    struct Case {
        const char* text;
        const char* serial;
    } cases[] = {
        {"BOOT = cdrom:\\ABCD_123.45;1\r\n", "ABCD-12345"},
        {"BOOT = CDROM:\\ABCD_123.45;1\r\n", "ABCD-12345"},
        {"BOOT = cdrom:/ABCD_123.45;1\r\n", "ABCD-12345"},
        {"BOOT = cdrom:\\DIR\\ABCD_123.45;1\r\n", "ABCD-12345"},
        {"BOOT=cdrom:ABCD_123.45;1", "ABCD-12345"},
        {"BOOT = cdrom:\\ABCDE_123.45;1", "ABCD-12345"},
        {"BOOT = cdrom:\\MAIN.EXE;1\r\nX cdrom:\\SLES_987.65;1\r\n", "SLES-98765"},
        {"BOOT = cdrom:\\MAIN.EXE;1\r\n", ""},
        {"cdrom:", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan_boot_serial(c.text), c.serial);
    }
}

TEST(BootSerial, RegionTable) {
    struct Case {
        const char* serial;
        const char* region;
    } cases[] = {{"SCUS-94163", "NTSC-U"},
                 {"slus-00001", "NTSC-U"},
                 {"LSP9-00001", "NTSC-U"},
                 {"SCES-00001", "PAL"},
                 {"SLES-00001", "PAL"},
                 {"SCED-00001", "PAL"},
                 {"SLED-00001", "PAL"},
                 {"SCPS-00001", "NTSC-J"},
                 {"SLPS-00001", "NTSC-J"},
                 {"SCPM-00001", "NTSC-J"},
                 {"SLPM-00001", "NTSC-J"},
                 {"ESPM-00001", "NTSC-J"},
                 {"ABCD-12345", ""},
                 {"SLU", ""},
                 {"", ""}};
    // The prefix is matched without regard to case. Unknown prefixes and strings too short for
    // one, such as SLU, give an empty region.
    for (const Case& c : cases) EXPECT_EQ(region_from_serial(c.serial), c.region) << c.serial;
    EXPECT_STREQ(licence_of_region("PAL"), "SCEE");
    EXPECT_STREQ(licence_of_region("NTSC-J"), "SCEI");
    EXPECT_STREQ(licence_of_region("NTSC-U"), "SCEA");
    // An unknown region gives a null pointer, not an empty string, so callers must test it before
    // use.
    EXPECT_EQ(licence_of_region(""), nullptr);
}

class DiscIdentityTest : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(DiscIdentityTest, RawBinIdentifiedWithSerialLabelCrcAndFingerprint) {
    const auto raw = raw_from_cooked(build_iso_user_data(standard_iso_layout()), 0);
    write_file(dir / "game.bin", raw);
    // The expected CRC covers the whole raw file, not just the user data.
    auto id = identify(dir / "game.bin", "SLUS-12345", true, nullptr, crc32_compute(raw.data(), raw.size()));
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.has_iso9660);
    EXPECT_EQ(id.volume_label, "MY VOL");
    EXPECT_EQ(id.serial, "SLUS-12345");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.expected_serial_found);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_TRUE(id.crc_matches);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_EQ(id.track_count, 1u);
    // 64 is the sector count of the standard layout; the 64 in the next line is the length of a
    // SHA-256 in hex.
    EXPECT_EQ(id.lead_out, 64u);
    EXPECT_EQ(id.toc_fingerprint.size(), 64u);
    EXPECT_EQ(id.error, "");
}

TEST_F(DiscIdentityTest, RawScanFindsTheSerialWhenTheReaderCannot) {
    // Declared MODE1/2048, the raw file shows the reader no descriptor at sector 16;
    // the data file still holds one at the raw probe offset.
    auto layout = layout_with_cnf("BOOT = cdrom:\\ABCD_123.45;1\r\n");
    // The reader looks for sector 16 at 16 * 2048 = 32768, while the raw file has that sector's
    // user data at 16 * 2352 + 24 = 37656.
    write_file(dir / "g.bin", raw_from_cooked(build_iso_user_data(layout), 0));
    write_text(dir / "g.cue", "FILE \"g.bin\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n");
    auto id = identify(dir / "g.cue", "abcd-12345");
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_TRUE(id.has_iso9660);
    EXPECT_EQ(id.serial, "ABCD-12345");
    EXPECT_TRUE(id.expected_serial_found);  // only its boot-file spelling ABCD_123.45 is on the disc
    EXPECT_EQ(id.region, "");
    auto other = identify(dir / "g.cue", "SLES-55555");
    EXPECT_FALSE(other.expected_serial_found);
    EXPECT_EQ(other.region, "");  // the boot serial wins over the expected one
}

TEST_F(DiscIdentityTest, CookedProbeNeedsTheWholeDescriptor) {
    auto cooked = build_iso_user_data(standard_iso_layout());
    // The descriptor in sector 16 occupies bytes 32768 to 34815, so 36000 bytes hold all of it
    // even though the file ends inside a sector.
    cooked.resize(36000);
    write_file(dir / "ok.iso", cooked);
    auto ok = identify(dir / "ok.iso", "", true);
    EXPECT_TRUE(ok.has_iso9660);
    EXPECT_TRUE(ok.crc_computed);
    EXPECT_EQ(ok.crc32, crc32_compute(cooked.data(), cooked.size()));

    // One byte short of the descriptor's end. The probe fails, and the CRC is then skipped
    // although it was asked for.
    cooked.resize(34815);
    write_file(dir / "short.iso", cooked);
    auto bad = identify(dir / "short.iso", "SCES-00001", true);
    EXPECT_TRUE(bad.opened);
    EXPECT_FALSE(bad.has_iso9660);
    EXPECT_EQ(bad.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    EXPECT_FALSE(bad.crc_computed);
    // With no boot serial found, the region comes from the expected serial.
    EXPECT_EQ(bad.region, "PAL");
}

TEST_F(DiscIdentityTest, CueCrcCoversTheDataBinOnlyAndMatchesTheChdFingerprint) {
    const auto tracks = standard_tracks(30);
    const auto disc = write_multi_file_cue(dir.path(), "GAME", tracks);
    auto cue = identify(disc.cue, "", true);
    EXPECT_TRUE(cue.via_cue);
    EXPECT_EQ(cue.track_count, 2u);
    EXPECT_EQ(cue.crc32, crc32_compute(tracks[0].raw.data(), tracks[0].raw.size()));

    // The CHD stores the audio byte-swapped and pads its 30 frames to 32. Neither may show in the
    // results: the lead-out stays at 64 + 30 = 94 and the CRC is that of the little-endian
    // samples.
    write_chd(dir / "game.chd", {ChdTrack{"MODE2_RAW", tracks[0].raw}, ChdTrack{"AUDIO", tracks[1].raw}});
    auto chd = identify(dir / "game.chd", "SLUS-12345", true);
    EXPECT_TRUE(chd.is_chd);
    EXPECT_TRUE(chd.has_iso9660);
    EXPECT_EQ(chd.serial, "SLUS-12345");
    EXPECT_TRUE(chd.expected_serial_found);
    EXPECT_EQ(chd.toc_fingerprint, cue.toc_fingerprint);
    EXPECT_EQ(chd.lead_out, 94u);
    // Unlike the cue case, the CRC of a CHD runs over the data and audio sectors in track order.
    std::vector<uint8_t> all = tracks[0].raw;
    all.insert(all.end(), tracks[1].raw.begin(), tracks[1].raw.end());
    EXPECT_EQ(chd.crc32, crc32_compute(all.data(), all.size()));
}

TEST_F(DiscIdentityTest, FingerprintTextOfOneTrack) {
    write_file(dir / "g.iso", build_iso_user_data(standard_iso_layout()));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.iso").string()));
    const std::string text = disc_toc_fingerprint_text(r);
    // The fingerprint is the SHA-256 of this text in lowercase hex, so changing even a newline in
    // the format makes every stored fingerprint stop matching.
    EXPECT_EQ(text, "quelvaron-toc-v1\ntracks=1\nleadout=64\nt=1,a=0,start=0,pregap=0\n");
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    char hex[65];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[64].
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_EQ(disc_toc_fingerprint(r), hex);
    // A reader that was never opened still gives one track line, with lead-out 0.
    PS1::ISOReader closed;
    EXPECT_EQ(disc_toc_fingerprint_text(closed),
              "quelvaron-toc-v1\ntracks=1\nleadout=0\nt=1,a=0,start=0,pregap=0\n");
}

TEST_F(DiscIdentityTest, FailuresLeaveTheirSentenceInError) {
    auto absent = identify(dir / "ABSENT.cue");
    EXPECT_FALSE(absent.toc_mounted);
    EXPECT_FALSE(absent.opened);
    EXPECT_EQ(absent.error, "The cue sheet \"ABSENT.cue\" could not be read (No such file or directory).");

    write_text(dir / "MISS.cue", "FILE \"A.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    auto missing = identify(dir / "MISS.cue");
    EXPECT_FALSE(missing.toc_mounted);
    // The sheet itself can be opened, so opened is true although A.bin is missing and no tracks
    // mount.
    EXPECT_TRUE(missing.opened);
    EXPECT_EQ(missing.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");

    write_file(dir / "junk.chd", std::vector<uint8_t>(5000, 1));
    auto chd = identify(dir / "junk.chd");
    EXPECT_EQ(chd.error, "Could not open or decode the CHD disc image.");
    EXPECT_EQ(chd.track_count, 0u);

    // A CHD that decodes but has no data track gets a different sentence from junk.chd.
    write_chd(dir / "audio.chd", {ChdTrack{"AUDIO", audio_sectors(0, 20)}});
    EXPECT_EQ(identify(dir / "audio.chd").error, "No ISO9660 CD001 header was found in the CHD data track.");

    write_file(dir / "g.iso", build_iso_user_data(standard_iso_layout()));
    auto no_compute = identify_disc(dir / "g.iso", "", 0, true, false, nullptr);
    EXPECT_TRUE(no_compute.crc_expected_given);
    EXPECT_FALSE(no_compute.crc_computed);
    EXPECT_FALSE(no_compute.crc_matches);
}

TEST_F(DiscIdentityTest, NetplayExpectationsInOrder) {
    const auto tracks = standard_tracks(30);
    const auto disc = write_multi_file_cue(dir.path(), "GAME", tracks);
    write_file(dir / "bare.bin", tracks[0].raw);
    NetplayDiscExpect any;
    NetplayDiscExpect full;
    full.require_full_cue = true;
    EXPECT_TRUE(identify(disc.cue, "", false, &full).netplay_ok);
    EXPECT_TRUE(identify(dir / "bare.bin", "", false, &any).netplay_ok);

    DiscIdentity cue = identify(disc.cue);
    // Must outlive cases, because the last row holds a string_view into it.
    const std::string fp = cue.toc_fingerprint;
    // Each failing row trips one requirement and meets or switches off the others. A track count
    // of 0 is not checked: the fingerprint row gets past that step with a two-track disc.
    struct Case {
        const char* name;
        fs::path path;
        NetplayDiscExpect expect;
        const char* message;
    } cases[] = {
        {"unmounted", dir / "nothing.bin", any, "Disc TOC could not be opened for netplay."},
        {"bare bin", dir / "bare.bin", full,
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"tracks", disc.cue, NetplayDiscExpect{false, 3, false, 0, {}},
         "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
        {"lead-out", disc.cue, NetplayDiscExpect{false, 2, true, 95, {}},
         "Disc lead-out LBA 94 != required 95."},
        {"fingerprint", disc.cue, NetplayDiscExpect{false, 0, true, 94, std::string_view("00")},
         "Disc TOC fingerprint does not match this build's required dump."},
        {"all good", disc.cue, NetplayDiscExpect{true, 2, true, 94, std::string_view(fp)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = identify(c.path, "", false, &c.expect);
        EXPECT_EQ(id.netplay_ok, std::string(c.message).empty());
        EXPECT_EQ(id.netplay_message, c.message);
    }
}

}  // namespace

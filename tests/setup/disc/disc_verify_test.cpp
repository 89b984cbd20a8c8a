/*
 * Drives ae_disc_verify, which examines one image and fills a plain C struct for the launcher.
 * Verdict 1 is good, 2 a warning and 3 a refusal, while the return value only tells whether there
 * was anything to verify. Besides the struct, a call updates the session's disc fingerprint and
 * netplay flag and usually leaves a status line in g_fake_disc.notes. The expected serial, CRC,
 * netplay switch and roster are globals that must be set before the call.
 */
#include "setup/disc/disc_verify.h"

#include <cstring>

#include "disc_test_support.h"
#include "runtime/devices/digest.h"
#include "setup/disc/disc_content.h"
#include "setup/disc/disc_neighbours.h"
#include "setup/disc/disc_roster.h"

using namespace disc_test;

namespace {

// Provides one image with the expected serial, one with a foreign serial and one with none. The
// struct is shared by the calls of a test, so a second verify must overwrite what the first one
// left.
class DiscVerify : public DiscTest {
  protected:
    fs::path good, other, unnamed;
    DorvikLauncherCDiscVerify r;
    void SetUp() override {
        DiscTest::SetUp();
        good = write_game(dir / "discs", "Velk", "SLUS_012.34");
        other = write_game(dir / "x", "Other", "SLUS_099.99");
        unnamed = write_game(dir / "y", "NoSerial", "");
        g_lnch_expected_serial = "SLUS-01234";
        std::memset(&r, 0x7F, sizeof r);  // every field must be written
    }
    // Returns only the call's own result; the findings are in r. A refused disc still returns 1,
    // so tests look at r.verdict as well.
    int verify(const fs::path& image) { return ae_disc_verify(image.c_str(), &r); }
    // The latest status text. The placeholder for an empty list keeps back() from being called on
    // an empty vector, which would be undefined.
    std::string status() const {
        return g_fake_disc.notes.empty() ? std::string("(none)") : g_fake_disc.notes.back().second;
    }
};

TEST_F(DiscVerify, NothingToVerify) {
    EXPECT_EQ(ae_disc_verify(nullptr, &r), 0);
    EXPECT_EQ(ae_disc_verify("", &r), 0);
    EXPECT_EQ(ae_disc_verify(good.c_str(), nullptr), 0);
    // Four bytes of 0x7F read as one integer, which shows the early return wrote nothing to the
    // struct.
    EXPECT_EQ(r.verdict, 0x7F7F7F7F);  // untouched
    EXPECT_TRUE(g_launcher_disc_path.empty());
}

TEST_F(DiscVerify, GoodDiscWithoutNetplay) {
    // Left over from an earlier disc; verifying without netplay has to empty it.
    g_session_disc_fp = "stale";
    ASSERT_EQ(verify(good), 1);
    EXPECT_STREQ(r.serial, "SLUS-01234");
    EXPECT_STREQ(r.region, "NTSC-U");
    EXPECT_EQ(r.iso, 1);
    EXPECT_EQ(r.verdict, 1);
    // Without netplay on offer this field does not hold the disc back, while the session flag
    // checked below stays false. Code that asks whether the disc is fit for netplay gets different
    // answers from the two.
    EXPECT_EQ(r.netplay_ok, 1);
    // The struct's track count and fingerprint are filled in only when netplay is offered. The
    // status line still reports tracks=1 from the identification.
    EXPECT_EQ(r.tracks, 0);
    EXPECT_STREQ(r.toc_fingerprint, "");
    EXPECT_STREQ(r.note, "");
    // 1 means the expected serial was found and 2 that it is missing. An image that cannot be
    // opened gives 0.
    EXPECT_EQ(r.serial_state, 1);
    EXPECT_STREQ(r.expected, "SLUS-01234");
    EXPECT_EQ(g_launcher_disc_path, good);
    EXPECT_EQ(g_session_disc_fp, "");
    EXPECT_FALSE(g_session_netplay_disc_ok);
    EXPECT_EQ(g_fake_disc.notes.back().first, "disc");
    EXPECT_EQ(status(), "verdict=ok serial=SLUS-01234 expected=SLUS-01234 tracks=1");
}

TEST_F(DiscVerify, WrongCrcAloneIsAWarning) {
    // The checksum covers the bytes of the .bin, although verify is handed the cue sheet.
    const std::vector<uint8_t> bin = file_bytes(dir / "discs" / "Velk.bin");
    g_lnch_has_crc = true;
    // Flipping the lowest bit guarantees a mismatch whatever the real value is. Flipping it again
    // below restores the match and the verdict goes back to 1.
    g_lnch_expected_crc = crc32_compute(bin.data(), bin.size()) ^ 1u;
    ASSERT_EQ(verify(good), 1);
    EXPECT_EQ(r.verdict, 2);
    EXPECT_EQ(status(), "verdict=warning serial=SLUS-01234 expected=SLUS-01234 tracks=1");
    g_lnch_expected_crc ^= 1u;
    verify(good);
    EXPECT_EQ(r.verdict, 1);
}

// A .bin chosen without its cue sheet plays without CD audio: the check is
// a warning that says so before Play, not a plain "verified".
TEST_F(DiscVerify, BinWithoutItsCueIsAWarningThatNamesTheAudio) {
    const fs::path lone = dir / "lone";
    fs::create_directories(lone);
    // Only the .bin is copied into the new folder, so no cue sheet can be found beside it.
    fs::copy_file(dir / "discs" / "Velk.bin", lone / "Velk.bin");
    ASSERT_EQ(verify(lone / "Velk.bin"), 1);
    EXPECT_EQ(r.verdict, 2);
    EXPECT_STREQ(
        r.note,
        "\"Velk.bin\" has no cue sheet beside it, so its audio tracks are unknown and the disc plays "
        "without CD audio.");
    ASSERT_EQ(verify(good), 1);
    EXPECT_EQ(r.verdict, 1) << "with its cue";
    EXPECT_STREQ(r.note, "");
}

TEST_F(DiscVerify, ExpectedSerialMissing) {
    ASSERT_EQ(verify(unnamed), 1);
    EXPECT_STREQ(r.serial, "");
    EXPECT_EQ(r.serial_state, 2);
    EXPECT_EQ(r.verdict, 3);
    // The expected serial is filled in on a refusal too, so the launcher can show what was wanted.
    EXPECT_STREQ(r.expected, "SLUS-01234");
    EXPECT_EQ(
        status(),
        "verdict=refused serial= expected=SLUS-01234 tracks=1; the disc does not carry the expected serial");
    // A foreign serial leads to the same verdict as a missing one, but it is shown in the struct.
    verify(other);
    EXPECT_STREQ(r.serial, "SLUS-09999");
    EXPECT_EQ(r.verdict, 3);
}

TEST_F(DiscVerify, SetSerialListJudgesImagesOutsideTheSet) {
    // These paths are never written in this test; the list judges other images all the same.
    g_disc_metadata_roster = {dir / "set" / "Disc 1.cue", dir / "set" / "Disc 2.cue"};
    g_route_disc_serials = {"SLUS-01234", "slus_012.35"};
    // Carries the second serial of the set and not g_lnch_expected_serial, so it can pass only
    // through the list.
    const fs::path copy = write_game(dir / "copy", "Mine", "SLUS_012.35");
    ASSERT_EQ(verify(copy), 1);
    EXPECT_EQ(r.serial_state, 1);
    EXPECT_EQ(r.verdict, 1);
    EXPECT_STREQ(r.serial, "SLUS-01235");
    EXPECT_STREQ(r.expected, "SLUS-01234, SLUS-01235");
    verify(other);
    EXPECT_EQ(r.serial_state, 2);
    EXPECT_EQ(r.verdict, 3);
    EXPECT_EQ(
        status(),
        "verdict=refused serial=SLUS-09999 expected=SLUS-01234, SLUS-01235 tracks=1; the disc does not carry "
        "the expected serial");
}

// In the second slot a disc that names only the first disc's serial (in its
// early metadata, without a boot serial) shows that serial, not none.
TEST_F(DiscVerify, ASecondSlotShowsTheSerialTheDiscNames) {
    IsoLayout layout = game_layout("BOOT = cdrom:\\MAIN.EXE;1\r\n", "MAIN.EXE", {});
    const std::string tag = "SLUS_012.34";
    layout.files.push_back({"", "README.TXT", std::vector<uint8_t>(tag.begin(), tag.end())});
    write_file(dir / "meta.iso", build_iso_user_data(layout));
    // The image sits in the second position and needs SLUS-01235. It names SLUS-01234, which is
    // also the launcher's expected serial, and is refused even so.
    g_disc_metadata_roster = {good, dir / "meta.iso"};
    g_route_disc_serials = {"SLUS-01234", "SLUS-01235"};
    ASSERT_EQ(verify(dir / "meta.iso"), 1);
    EXPECT_EQ(r.verdict, 3);
    EXPECT_STREQ(r.serial, "SLUS-01234");
    EXPECT_STREQ(r.expected, "SLUS-01235");
}

TEST_F(DiscVerify, UnreadableImagesAreRefusedWithTheReason) {
    // The call returns 1 even for a file that does not exist: the failure is a verdict, with its
    // reason in the status line.
    ASSERT_EQ(verify(dir / "gone.iso"), 1);
    EXPECT_EQ(r.verdict, 3);
    EXPECT_EQ(r.serial_state, 0);
    EXPECT_STREQ(r.serial, "");  // the expected serial was not found on it
    EXPECT_EQ(status(),
              "verdict=refused serial= expected=SLUS-01234 tracks=0; Could not open the disc image or its "
              "CUE-referenced BIN file.");
    // Stricter than validate_disc_for_launch, which lets a blank image through with a warning.
    verify(write_blank(dir.path(), "blank.bin"));
    EXPECT_EQ(r.verdict, 3);
    EXPECT_EQ(r.iso, 0);
}

TEST_F(DiscVerify, RegionalCatalogueAnswersFirstUntilTheGameRuns) {
    // The catalogue's yes stands in for the whole check: a disc with a foreign serial gets verdict
    // 1, is not identified and leaves no status line.
    g_fake_disc.picked = 1;
    ASSERT_EQ(verify(other), 1);
    EXPECT_EQ(r.verdict, 1);
    EXPECT_EQ(r.handoff, 1);
    EXPECT_STREQ(r.serial, "");  // not identified
    EXPECT_TRUE(g_fake_disc.notes.empty());
    // A no from the catalogue refuses even the disc that carries the expected serial.
    g_fake_disc.picked = -1;
    verify(good);
    EXPECT_EQ(r.verdict, 3);
    EXPECT_EQ(r.handoff, 0);
    EXPECT_EQ(g_fake_disc.picked_calls, 2);

    // Once the game has started the catalogue is not asked, so the call count stays at 2 and the
    // -1 still set above has no effect.
    g_fake_disc.game_started = 1;
    verify(good);
    EXPECT_EQ(g_fake_disc.picked_calls, 2);
    EXPECT_EQ(r.verdict, 1);
    EXPECT_EQ(r.handoff, 0);
}

TEST_F(DiscVerify, NetplayFactsWhenNetplayIsOffered) {
    g_lnch_netplay_available = true;
    ASSERT_EQ(verify(good), 1);
    // Taken from a separate identification, so the test holds no fixed fingerprint that would
    // change with the generated image.
    const std::string fp = QuelvaronV4::identify_disc(good, "", 0, false, false, nullptr).toc_fingerprint;
    EXPECT_EQ(r.tracks, 1);
    EXPECT_EQ(r.netplay_ok, 1);
    EXPECT_EQ(r.toc_fingerprint, fp);
    EXPECT_EQ(g_session_disc_fp, fp);
    EXPECT_EQ(g_fake_disc.lobby_fp, fp);
    EXPECT_TRUE(g_session_netplay_disc_ok);
    EXPECT_EQ(r.verdict, 1);

    // The image has one track, so demanding two fails it for netplay only. The verdict falls to a
    // warning, not a refusal, because the serial is still right.
    g_fake_disc.netplay_expect.track_count = 2;
    verify(good);
    EXPECT_EQ(r.netplay_ok, 0);
    EXPECT_EQ(r.verdict, 2);
    EXPECT_STREQ(r.note,
                 "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump).");
    // The first call set this to true, so the second must actively take it back.
    EXPECT_FALSE(g_session_netplay_disc_ok);
    EXPECT_EQ(status(),
              std::string("verdict=warning serial=SLUS-01234 expected=SLUS-01234 tracks=1; ") + r.note);
}

TEST_F(DiscVerify, RequiredDumpMismatchOverridesTheVerdictAndTheNoteIsCut) {
    g_lnch_netplay_available = true;
    // Serial and tracks are in order here, so the refusal comes from the required digest alone.
    QuelvaronV4::required_disc_sha256() = {std::string(64, 'a')};
    ASSERT_EQ(verify(good), 1);
    std::string digest;
    ASSERT_TRUE(QuelvaronV4::disc_content_sha256(good, digest));
    const std::string text =
        "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " +
        digest;
    EXPECT_EQ(r.verdict, 3);
    EXPECT_EQ(r.netplay_ok, 0);
    EXPECT_FALSE(g_session_netplay_disc_ok);
    // The sentence has 98 characters before the digest and 64 hex digits after it, 162 in all. The
    // field holds 159 and a NUL, so the last three digits are lost; the status line keeps the full
    // text.
    EXPECT_EQ(std::string(r.note), text.substr(0, sizeof r.note - 1));  // 160 bytes with its NUL
    EXPECT_EQ(status(), "verdict=refused serial=SLUS-01234 expected=SLUS-01234 tracks=1; " + text);
}

TEST_F(DiscVerify, TextFieldsAreCutAndTerminated) {
    // A serial list longer than the expected field, and an expected name longer than the serial field.
    g_disc_metadata_roster.clear();
    g_route_disc_serials.clear();
    // Twelve serials of ten characters, joined by a comma and a space, make 12 * 10 + 11 * 2 = 142
    // characters.
    for (int i = 0; i < 12; ++i) {
        g_disc_metadata_roster.push_back(dir / "set" / ("Disc " + std::to_string(i) + ".cue"));
        g_route_disc_serials.push_back("SLUS-0" + std::to_string(1000 + i));
    }
    g_lnch_expected_serial.clear();
    ASSERT_EQ(verify(other), 1);
    const std::string list = QuelvaronV4::disc_roster_serial_list(g_route_disc_serials);
    // Without this the comparison below would also pass on a list that fits whole, and would say
    // nothing about cutting.
    ASSERT_GT(list.size(), sizeof r.expected);
    EXPECT_EQ(std::string(r.expected), list.substr(0, sizeof r.expected - 1));

    IsoLayout layout = game_layout("BOOT = cdrom:\\MAIN.EXE;1\r\n", "MAIN.EXE", {});
    const std::string tag = "QUELVARON-SPECIAL-EDITION";
    layout.files.push_back({"", "TAG.TXT", std::vector<uint8_t>(tag.begin(), tag.end())});
    write_file(dir / "tagged.iso", build_iso_user_data(layout));
    // An emptied roster and list leave g_lnch_expected_serial as the only thing to judge by.
    g_disc_metadata_roster.clear();
    g_route_disc_serials.clear();
    g_lnch_expected_serial = tag;
    // The expected name need not look like a serial: finding it in the early sectors is enough,
    // and it is then shown as the disc's serial, cut to the field.
    verify(dir / "tagged.iso");
    EXPECT_EQ(r.verdict, 1);
    EXPECT_EQ(std::string(r.serial), tag.substr(0, sizeof r.serial - 1));
}

}  // namespace

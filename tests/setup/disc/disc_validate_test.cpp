/*
 * Writes small disc images to a test folder and checks which of them validate_disc_image accepts,
 * along with the exact sentence a refusal gives. The verdict depends on globals as well as on the
 * arguments: the roster of images, the serials paired with it by position, and the list of discs
 * that belong to another program. Tests set these before they call. The launch tests go through
 * validate_disc_for_launch instead, and read the remembered sentence, the captured error output
 * and the refusals and warnings that g_fake_disc recorded.
 */
#include "setup/disc/disc_validate.h"

#include "disc_test_support.h"
#include "setup/disc/disc_content.h"
#include "setup/disc/disc_roster.h"

using namespace disc_test;

namespace {

// Holds a two-disc set whose images carry SLUS-01234 and SLUS-01235. They are only files until
// two_disc_set, or a test itself, puts them on the roster.
class DiscValidate : public DiscTest {
  protected:
    fs::path set1, set2;
    void SetUp() override {
        DiscTest::SetUp();
        set1 = write_game(dir / "set", "Disc 1", "SLUS_012.34");
        set2 = write_game(dir / "set", "Disc 2", "SLUS_012.35");
    }
    // Pairs serials with images by position, so serials[0] belongs to set1 and serials[1] to set2.
    // The list may be shorter than the roster or hold empty entries, which some tests do on
    // purpose. Both globals are replaced, so it can be called again inside a loop.
    void two_disc_set(std::vector<std::string> serials) {
        g_disc_metadata_roster = {set1, set2};
        g_route_disc_serials = std::move(serials);
    }
};

// The first argument is the serial found and the second what the build needs. With both empty
// there is nothing to refuse and the sentence is empty.
TEST(DiscRefusalReason, SentenceTable) {
    EXPECT_EQ(disc_refusal_reason("", ""), "");
    EXPECT_EQ(disc_refusal_reason("", "SLUS-01234, SLUS-01235"),
              "No serial was found on this disc. This build needs SLUS-01234, SLUS-01235.");
    EXPECT_EQ(disc_refusal_reason("SLUS-09999", ""),
              "This disc is SLUS-09999. This build is made for another disc.");
    EXPECT_EQ(disc_refusal_reason("SLUS-09999", "SLUS-01234"),
              "This disc is SLUS-09999. This build needs SLUS-01234.");
    // The hint about a disc of your own follows the sentence for a disc on which no serial was
    // found.
    EXPECT_EQ(
        disc_refusal_reason("", "KITGAME01", own_disc_id_hint("KITDISC")),
        "No serial was found on this disc. This build needs KITGAME01. For a disc of your own, set [game] "
        "id in game.toml to a name its first sectors hold, such as its volume name \"KITDISC\" or its boot "
        "file's name.");
    // With a serial found and a hint built from an empty name, the sentence ends without any hint.
    EXPECT_EQ(disc_refusal_reason("SLUS-09999", "KITGAME01", own_disc_id_hint("")),
              "This disc is SLUS-09999. This build needs KITGAME01.");
}

TEST_F(DiscValidate, ExpectedSerialDecides) {
    const fs::path other = write_game(dir / "x", "Other", "SLUS_099.99");
    // The expected serial is given in lower case and the disc writes its own as SLUS_099.99. The
    // sentences show both in one form, SLUS-01234 and SLUS-09999.
    DiscValidation v = validate_disc_image(other, "slus-01234");
    // Opening the image and finding its header are reported apart from the verdict, so a refused
    // disc can still have both set.
    EXPECT_TRUE(v.opened);
    EXPECT_TRUE(v.has_iso_header);
    EXPECT_FALSE(v.accepted);
    EXPECT_EQ(v.reason, "This disc is SLUS-09999. This build needs SLUS-01234.");
    EXPECT_EQ(
        v.detail,
        "The disc header is readable, but it does not contain the expected game ID SLUS-01234 in the early "
        "disc metadata.");
    v = validate_disc_image(set1, "SLUS-01234");
    EXPECT_TRUE(v.accepted);
    EXPECT_EQ(v.reason, "");
    // Neither an expected serial nor a serial list: any disc with a file system passes.
    EXPECT_TRUE(validate_disc_image(other, "").accepted);
}

// The list judges an image outside the roster only when it is complete, with a non-empty serial
// for each disc of the set. An incomplete list switches the serial check off, as the last two
// cases show.
TEST_F(DiscValidate, OutsideTheSetTheCompleteSerialListJudges) {
    const fs::path copy = write_game(dir / "copy", "Renamed", "SLUS_012.35");
    const fs::path stranger = write_game(dir / "x", "Other", "SLUS_099.99");
    // An image without any serial gets its own wording, unlike one that carries a foreign serial.
    const fs::path unnamed = write_game(dir / "y", "NoSerial", "");
    struct Case {
        const char* what;
        std::vector<std::string> serials;
        fs::path image;
        bool accepted;
        const char* reason;
    } cases[] = {
        {"a listed serial, keyed", {"slus 01234", "SLUS_012.35"}, copy, true, ""},
        {"another disc",
         {"SLUS-01234", "SLUS-01235"},
         stranger,
         false,
         "This disc is SLUS-09999. This build needs SLUS-01234, SLUS-01235."},
        {"no serial on the disc",
         {"SLUS-01234", "SLUS-01235"},
         unnamed,
         false,
         "No serial was found on this disc. This build needs SLUS-01234, SLUS-01235."},
        {"list shorter than the set", {"SLUS-01234"}, stranger, true, ""},
        {"list with an empty entry", {"SLUS-01234", ""}, stranger, true, ""},
    };
    for (const Case& c : cases) {
        // Set anew for each case, because validate_disc_image reads the globals at the time of the
        // call.
        two_disc_set(c.serials);
        // None of the images carries SLUS-00001, so an accepted case shows that the expected
        // serial was not what decided.
        const DiscValidation v = validate_disc_image(c.image, "SLUS-00001");
        EXPECT_EQ(v.accepted, c.accepted) << c.what;
        EXPECT_EQ(v.reason, c.reason) << c.what;
    }
}

TEST_F(DiscValidate, SerialFoundOnlyInEarlyMetadataCountsForTheList) {
    // No boot line, but the disc's early sectors name a listed serial.
    IsoLayout layout = game_layout("BOOT = cdrom:\\MAIN.EXE;1\r\n", "MAIN.EXE", {});
    // The serial stands in the middle of other text, so it has to be searched for within the
    // sectors.
    const std::string tag = "disc of SLUS_012.35 set";
    layout.files.push_back({"", "README.TXT", std::vector<uint8_t>(tag.begin(), tag.end())});
    write_file(dir / "meta.iso", build_iso_user_data(layout));
    two_disc_set({"SLUS-01234", "SLUS-01235"});
    // Identification goes by the boot file, here MAIN.EXE, and so yields no serial.
    // serial_for_list_judgement then takes the listed serial that the early sectors name.
    const auto id = QuelvaronV4::identify_disc(dir / "meta.iso", "", 0, false, false, nullptr);
    EXPECT_EQ(id.serial, "");
    EXPECT_EQ(serial_for_list_judgement(dir / "meta.iso", id), "SLUS-01235");
    EXPECT_TRUE(validate_disc_image(dir / "meta.iso", "").accepted);
}

// Checked as disc 2, a disc whose only serial is the first disc's (in its
// early metadata, no boot serial) is refused naming that serial.
TEST_F(DiscValidate, TheSecondDiscCheckNamesTheSerialTheDiscHolds) {
    IsoLayout layout = game_layout("BOOT = cdrom:\\MAIN.EXE;1\r\n", "MAIN.EXE", {});
    const std::string tag = "SLUS_012.34";
    layout.files.push_back({"", "README.TXT", std::vector<uint8_t>(tag.begin(), tag.end())});
    write_file(dir / "meta.iso", build_iso_user_data(layout));
    // The image takes the second position, so SLUS-01235 becomes the serial it must carry.
    g_disc_metadata_roster = {set1, dir / "meta.iso"};
    g_route_disc_serials = {"SLUS-01234", "SLUS-01235"};
    // The disc does hold the expected serial passed here, yet it is refused: the serial of its own
    // position on the roster outranks the argument.
    EXPECT_TRUE(validate_disc_image(dir / "meta.iso", "SLUS-01234").accepted == false);
    EXPECT_EQ(validate_disc_image(dir / "meta.iso", "SLUS-01234").reason,
              "This disc is SLUS-01234. This build needs SLUS-01235.");
    // A disc naming none of them still says it found none.
    const fs::path unnamed = write_game(dir / "y", "NoSerial", "");
    // Only the second image changes. The serial list stays as it was, so SLUS-01235 is still what
    // this position needs.
    g_disc_metadata_roster = {set1, unnamed};
    EXPECT_EQ(validate_disc_image(unnamed, "SLUS-01234").reason,
              "No serial was found on this disc. This build needs SLUS-01235.");
}

TEST_F(DiscValidate, DiscsOfTheSet) {
    two_disc_set({"SLUS-01234", ""});
    // Its own per-disc serial, whatever the game's default is.
    EXPECT_TRUE(validate_disc_image(set1, "SLUS-00001").accepted);
    // An empty per-disc serial: no serial check.
    EXPECT_TRUE(validate_disc_image(set2, "SLUS-00001").accepted);
    // Another program's disc is judged against the game's own serial.
    g_route_disc_serials = {"SLUS-01234", "SLUS-01235"};
    // Positions count from zero, so 1 marks set2. Its own per-disc serial, SLUS-01235, would have
    // passed; the refusal comes from comparing it with the argument instead.
    g_program_discs = {1};
    const DiscValidation v = validate_disc_image(set2, "SLUS-01234");
    EXPECT_FALSE(v.accepted);
    EXPECT_EQ(v.reason, "This disc is SLUS-01235. This build needs SLUS-01234.");
}

TEST_F(DiscValidate, LaunchRefusalIsReportedAndRemembered) {
    const fs::path other = write_game(dir / "x", "Other", "SLUS_099.99");
    // The expectation sits inside the lambda because captured_stderr returns the text and not the
    // result of the call.
    const std::string err =
        captured_stderr([&] { EXPECT_FALSE(validate_disc_for_launch(other, "SLUS-01234")); });
    const std::string reason = "This disc is SLUS-09999. This build needs SLUS-01234.";
    EXPECT_EQ(err, "Disc verification failed: " + reason + "\n");
    EXPECT_EQ(s_wrong_disc_sentence, reason);
    // Asserted rather than expected, since the next lines index the first element.
    ASSERT_EQ(g_fake_disc.refusals.size(), 1u);
    EXPECT_EQ(g_fake_disc.refusals[0].first, "Disc verification failed");
    EXPECT_EQ(g_fake_disc.refusals[0].second, reason);
    EXPECT_TRUE(g_fake_disc.warnings.empty());
    // The next call starts afresh.
    EXPECT_TRUE(validate_disc_for_launch(set1, "SLUS-01234"));
    // An accepted launch has to clear the sentence, or the refusal of the earlier disc would still
    // be shown.
    EXPECT_EQ(s_wrong_disc_sentence, "");
}

TEST_F(DiscValidate, LaunchWarnsAboutMissingAndHeaderlessImages) {
    // A missing file stops the launch with a warning, while a file without a disc header only
    // warns and goes on. Neither counts as a refusal.
    EXPECT_FALSE(validate_disc_for_launch(dir / "gone.cue", "SLUS-01234"));
    ASSERT_EQ(g_fake_disc.warnings.size(), 1u);
    EXPECT_EQ(g_fake_disc.warnings[0].first, "Disc Image Not Found");
    // Only the end of the message, which names the chosen path, is checked.
    EXPECT_NE(g_fake_disc.warnings[0].second.find("\n\nSelected path:\n" + (dir / "gone.cue").string()),
              std::string::npos);

    const fs::path blank = write_blank(dir.path(), "blank.bin");
    // The launch goes ahead although an expected serial was given and the image cannot show one.
    EXPECT_TRUE(validate_disc_for_launch(blank, "SLUS-01234"));
    // Warnings add up over the two calls, so the second one is at index 1.
    ASSERT_EQ(g_fake_disc.warnings.size(), 2u);
    EXPECT_EQ(g_fake_disc.warnings[1].first, "Disc Image Warning");
    EXPECT_EQ(
        g_fake_disc.warnings[1].second,
        "No ISO9660 CD001 header was found at the standard PS1 disc locations.\n\nThis may be the wrong game "
        "or a corrupt image. The runtime will try to run it anyway.");
    EXPECT_TRUE(g_fake_disc.refusals.empty());
}

// The image would fail the serial check too. That no refusal is recorded and only the layout
// message is printed shows that the required dump is checked first.
TEST_F(DiscValidate, RequiredDumpRefusesBeforeAnySerialJudgement) {
    const fs::path other = write_game(dir / "x", "Other", "SLUS_099.99");
    // Filled beforehand so that the empty string at the end proves the sentence is cleared on this
    // early way out as well.
    s_wrong_disc_sentence = "from an earlier disc";
    QuelvaronV4::required_disc_fps() = {std::string(64, '0')};
    const std::string err =
        captured_stderr([&] { EXPECT_FALSE(validate_disc_for_launch(other, "SLUS-01234")); });
    EXPECT_EQ(
        err,
        "quelvaron: Unsupported disc layout. Use the original disc and track layout; apply changes through "
        "Mods.\n");
    EXPECT_EQ(s_wrong_disc_sentence, "");
    EXPECT_TRUE(g_fake_disc.refusals.empty());
    EXPECT_TRUE(g_fake_disc.warnings.empty());
}

}  // namespace

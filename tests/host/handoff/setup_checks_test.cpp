/*
 * Drives the launcher's setup functions from the options in o_ and checks what they print or
 * publish. The disc check reports through its return code and one line on stdout, which the
 * fixture captures. host_launcher_prepare() instead fills the records that host_launcher_records()
 * hands out, so those tests set o_, prepare, then read the records, and prepare again after
 * changing an option or a file. Discs are small images built in the temporary folder.
 */
#include "host/handoff/setup_checks.h"

#include "handoff_fixture.h"
#include "host/handoff/handoff_neighbours.h"
#include "launcher_fakes.h"
#include "setup/disc/disc_roster.h"
#include "support/test_paths.h"
#include "tools/disckit/disc_fixtures.h"

namespace {

class SetupChecks : public ProgramFolder {
  protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        // The scripted launcher is reached through a global accessor, so its answers are reset
        // before each test.
        scripted_launcher_reset();
        o_.config.game_id = "SLUS-00001";
    }
    struct Check {
        int rc;
        std::string line;
    };
    Check disc_check() {
        // Text still buffered in stdout would otherwise be flushed into the capture and break the
        // exact comparison of the line.
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        const int rc = host_launcher_disc_check(&o_);
        return {rc, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(SetupChecks, RegionLabels) {
    // Letter case and punctuation do not matter ("scus_941.63"), and an unknown or too short
    // prefix gives an empty label, not an error.
    const std::pair<const char*, const char*> cases[] = {{"SLUS-00001", "(USA)"},   {"scus_941.63", "(USA)"},
                                                          {"LSP-12345", "(USA)"},    {"SLES-01234", "(Europe)"},
                                                          {"SLPM-86000", "(Japan)"}, {"SCPS-10001", "(Japan)"},
                                                          {"ABCD-1", ""},            {"SL", ""}};
    for (const auto& [serial, label] : cases) EXPECT_EQ(region_label_from_serial(serial), label) << serial;
    // The serial from SetUp, SLUS-00001, would give "(USA)", so "(Asia)" can only come from the
    // configuration.
    o_.config.region = "(Asia)";
    EXPECT_EQ(host_launcher_region(o_), "(Asia)") << "the title's own label wins";
}

// The disc check mode: one line, and 0 only for a verified ISO disc that
// stays with this program; a .bin without its cue sheet is verified with a
// warning (no CD audio), so 1.
TEST_F(SetupChecks, DiscCheckMode) {
    namespace df = disc_fixtures;
    const std::filesystem::path bare = dir_ / "bare.bin";
    df::write_file(bare, df::raw_from_cooked(df::build_iso_user_data(df::standard_iso_layout()), 0));
    const std::filesystem::path cue = df::write_bin_cue(dir_, "game", df::standard_iso_layout(), {});
    // disc_path is a plain pointer, so the string behind it has to stay alive through the checks
    // below.
    const std::string image = cue.string();
    o_.config.game_id = "SLUS-12345";
    o_.config.game_config = "/games/x/game.toml";
    o_.disc_path = image.c_str();
    Check c = disc_check();
    EXPECT_EQ(c.rc, 0) << c.line;
    EXPECT_EQ(c.line,
              "launcher-disc-check expected=SLUS-12345 serial=SLUS-12345 verdict=1 iso=1 handoff=0 "
              "crc_required=0 config=/games/x/game.toml\n");
    // The same disc data without a cue sheet: the serial still matches, but the verdict moves from
    // 1 to 2 and the return code from 0 to 1.
    o_.disc_path = bare.c_str();
    c = disc_check();
    EXPECT_EQ(c.rc, 1) << c.line;
    EXPECT_EQ(c.line,
              "launcher-disc-check expected=SLUS-12345 serial=SLUS-12345 verdict=2 iso=1 handoff=0 "
              "crc_required=0 config=/games/x/game.toml\n");
    o_.disc_path = image.c_str();

    // The regional catalogue hands this disc to another executable.
    scripted_launcher().regional_picked = 1;
    c = disc_check();
    EXPECT_EQ(c.rc, 1) << c.line;
    EXPECT_EQ(c.line,
              "launcher-disc-check expected=SLUS-12345 serial= verdict=1 iso=0 handoff=1 crc_required=0 "
              "config=/games/x/game.toml\n");
    // Cleared again so that the next failure is due to the game id and not to the handoff.
    scripted_launcher().regional_picked = 0;

    o_.config.game_id = "SLES-99999";  // another game's disc
    c = disc_check();
    EXPECT_EQ(c.rc, 1) << c.line;

    // No disc at all, and no game.toml.
    o_.disc_path = nullptr;
    // Shows up as crc_required=1 even with no disc to check; the emptied game_config leaves
    // nothing after "config=".
    o_.config.has_disc_crc = true;
    o_.config.game_config.clear();
    c = disc_check();
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(c.line,
              "launcher-disc-check expected=SLES-99999 serial= verdict=0 iso=0 handoff=0 crc_required=1 config=\n");
}

TEST_F(SetupChecks, DiscListOnlyForASet) {
    // A single disc is not a set: the count stays 0 and the list null. None of these cue files
    // exists, so the list is built from the configured paths alone.
    o_.config.launcher_discs = {dir_ / "one.cue"};
    host_launcher_prepare(&o_);
    EXPECT_EQ(host_launcher_records().info.disc_count, 0);
    EXPECT_EQ(host_launcher_records().info.discs, nullptr);

    o_.config.launcher_discs = {dir_ / "a.cue", dir_ / "b.cue", dir_ / "c.cue"};
    host_launcher_prepare(&o_);
    const DorvikLauncherCGameInfo& info = host_launcher_records().info;
    // Stops the test before the loop could index a list shorter than three.
    ASSERT_EQ(info.disc_count, 3);
    for (int i = 0; i < 3; ++i) {
        // Numbers count from 1 in configured order: a.cue at index 0 is disc 1, c.cue at index 2
        // is disc 3.
        EXPECT_EQ(info.discs[i].number, i + 1);
        EXPECT_EQ(info.discs[i].label, nullptr);
        EXPECT_EQ(std::string(info.discs[i].default_path), o_.config.launcher_discs[size_t(i)].string());
    }
}

TEST_F(SetupChecks, DiscPreparationOfferedWhenTheScriptIsFoundAbove) {
    host_launcher_prepare(&o_);
    EXPECT_EQ(host_launcher_records().info.prepare_disc, nullptr);
    EXPECT_EQ(host_launcher_records().info.prepare_disc_label, nullptr);

    // An empty file will do, as the offer depends on the script being found and not on its
    // contents.
    write_file(dir_ / "tools" / "prepare_disc.py", "");
    // The program now sits two levels below the folder that holds tools, so the search has to
    // climb from build/release through build to reach it.
    o_.config.exe_dir = dir_ / "build" / "release";
    std::filesystem::create_directories(o_.config.exe_dir);
    host_launcher_prepare(&o_);
    const DorvikLauncherCGameInfo& info = host_launcher_records().info;
    EXPECT_NE(info.prepare_disc, nullptr);
    EXPECT_STREQ(info.prepare_disc_label, "Convert 2448-byte dump…");
    EXPECT_NE(std::string(info.prepare_disc_hint).find("tools/prepare_disc.py"), std::string::npos);
}

TEST_F(SetupChecks, SetupPageWhenBiosOrDiscIsMissing) {
    // The arguments are two readiness flags, and the page is skipped only when both are true.
    EXPECT_EQ(host_launcher_setup_needed(true, true), 0);
    EXPECT_EQ(host_launcher_setup_needed(false, true), 1);
    EXPECT_EQ(host_launcher_setup_needed(true, false), 1);
    EXPECT_EQ(host_launcher_setup_needed(false, false), 1);

    // A remembered disc that was deleted: no disc shown, the setup page opens.
    o_.remembered_disc = (dir_ / "deleted.cue").string();
    o_.sdl_started = true;
    host_launcher_prepare(&o_);
    // The path that no longer exists is dropped rather than shown, which leaves the disc side
    // unready.
    EXPECT_EQ(host_launcher_records().current_disc, "");
    EXPECT_EQ(host_launcher_records().info.setup_required, 1);

    // A disc of this game present, and the bundled BIOS chosen and ready.
    namespace df = disc_fixtures;
    // The serial carried by the standard fixture disc; with the id from SetUp the image would
    // belong to another game.
    o_.config.game_id = "SLUS-12345";
    o_.remembered_disc = (dir_ / "game.bin").string();
    df::write_file(o_.remembered_disc, df::raw_from_cooked(df::build_iso_user_data(df::standard_iso_layout()), 0));
    const std::string bundled_bios = std::string(test_paths::binary_dir) + "/bios/openbios.bin";
    o_.bios_path = bundled_bios.c_str();
    o_.bios_chosen = true;
    host_launcher_prepare(&o_);
    EXPECT_EQ(host_launcher_records().current_disc, o_.remembered_disc);
    // A .bin without a cue sheet, which the disc check only passes with a warning, is still enough
    // to keep the setup page closed.
    EXPECT_EQ(host_launcher_records().info.setup_required, 0);
}

// Back from the game the launcher shows the disc just played, also one
// picked in the launcher after a start that remembered none or another.
TEST_F(SetupChecks, AReturnFromTheGameKeepsTheDiscItPlayed) {
    namespace df = disc_fixtures;
    o_.config.game_id = "SLUS-12345";
    const std::string played = (dir_ / "picked.bin").string();
    df::write_file(played, df::raw_from_cooked(df::build_iso_user_data(df::standard_iso_layout()), 0));
    const std::string named = (dir_ / "named.bin").string();
    // Both images hold identical data, so only the order of preference between the options can
    // decide which is shown.
    df::write_file(named, df::raw_from_cooked(df::build_iso_user_data(df::standard_iso_layout()), 0));
    o_.disc_path = named.c_str();
    o_.session_disc = played;
    host_launcher_prepare(&o_);
    EXPECT_EQ(host_launcher_records().current_disc, played);
    // Preparing also writes the played disc back into the options, replacing what was remembered
    // at start.
    EXPECT_EQ(o_.remembered_disc, played);

    // A played disc that is gone since falls back to the one named at start.
    std::filesystem::remove(played);
    // By now remembered_disc names the deleted file too, so the launcher has to get past both to
    // reach disc_path.
    host_launcher_prepare(&o_);
    EXPECT_EQ(host_launcher_records().current_disc, named);
}

}  // namespace

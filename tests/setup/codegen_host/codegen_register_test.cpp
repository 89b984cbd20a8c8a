/*
 * Tests what the host enters into the launcher's game info when a program registers, and the disc
 * check it wraps around the launcher's own. apply() passes a fresh info, with inner_check as its
 * verify_disc, through quelvaron_codegen_host_apply; the tests then read the flags, texts and
 * callbacks. Files in the project, such as the marker, the generated back end, bios.cfg and the
 * stamp, decide the outcome, so each test lays them out before it registers. The refused disc and
 * the inner check are globals, which are cleared before and after every test.
 */
#include "setup/codegen_host/codegen_register.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "fakes/setup/fake_codegen_launcher.h"
#include "platform/plat_env.h"
#include "setup/codegen_host/codegen_generate.h"
#include "setup/codegen_host/codegen_rebuild.h"
#include "setup/codegen_host/project_paths.h"
#include "setup/setup_host_fixture.h"

using setup_host_test::CwdScope;
using setup_host_test::SetupHostTest;
using setup_host_test::write_text;
namespace fs = std::filesystem;

namespace {

// Counts how often the host passes a check on. It is not reset between tests; the refused-disc
// test is the one that calls the check.
int s_inner_calls = 0;
// Gives verdict 1 for any path, so a verdict of 3 must have been put there by the host. The
// serials and the track count are fixed because they reappear in the note text.
int inner_check(const char*, DorvikLauncherCDiscVerify* result) {
    ++s_inner_calls;
    std::memset(result, 0, sizeof *result);
    std::snprintf(result->serial, sizeof result->serial, "SLUS_000.01");
    std::snprintf(result->expected, sizeof result->expected, "SLUS_000.02");
    result->verdict = 1;
    result->tracks = 2;
    return 1;
}

class Registration : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        project_ = make_project(root_ / "proj");
        // Leads the registration to the project, since apply() runs with root_, not the project,
        // as working folder.
        setenv("QUELVARON_PROJECT_ROOT", project_.c_str(), 1);
        fake_codegen_launcher() = FakeCodegenLauncher{};
        g_inner_disc_verify = nullptr;
        g_refused_disc[0] = '\0';
    }
    void TearDown() override {
        g_inner_disc_verify = nullptr;
        g_refused_disc[0] = '\0';
        SetupHostTest::TearDown();
    }
    DorvikLauncherCGameInfo apply() {
        DorvikLauncherCGameInfo info{};
        // Must be set before the registration, which replaces it with host_disc_verify and keeps
        // the old one to call.
        info.verify_disc = inner_check;
        CwdScope cwd(root_);
        quelvaron_codegen_host_apply(&info, &kCodegenConfig);
        return info;
    }
    // The game's marker and, for a retail BIOS, its generated back end.
    void write_sources(bool backend) {
        // An empty file will do: the marker counts by its presence, whereas the dispatch file of a
        // retail back end is searched for a name.
        write_text(project_ / "generated" / "PSX.EXE_dispatch.c", "");
        if (!backend) return;
        write_text(project_ / "quelvaron/generated/SCPH1001_full.c", "");
        write_text(project_ / "quelvaron/generated/SCPH1001_dispatch.c", "x\nconst X SCPH1001_psx_bios_backend = {};\n");
    }
    void choose_retail_bios() {
        // No real BIOS image is needed; a bios.cfg that names this file is enough to make the host
        // ask for a generated back end.
        write_text(root_ / "bios.bin", "image");
        write_text(project_ / "bios.cfg", (root_ / "bios.bin").string() + "\n");
    }
    fs::path project_;
};

}  // namespace

TEST_F(Registration, ForcedSetupInstallsEverythingAndOpensAWizardThatCanBeLeft) {
    // With the game's code there, a forced setup is no first run: the
    // wizard opens, but nothing (the toolchain step, Generate) holds it open.
    write_sources(false);
    // Only "1" forces the setup; "0" and an empty value behave like no request. The callbacks and
    // labels are the same in all three rounds.
    for (const char* value : {"1", "0", ""}) {
        setenv("QUELVARON_FORCE_SETUP", value, 1);
        const DorvikLauncherCGameInfo info = apply();
        const bool forced = value[0] == '1';
        EXPECT_EQ(info.offers_setup, 1);
        EXPECT_EQ(info.setup_required, forced ? 1 : 0) << value;
        EXPECT_EQ(info.toolchain_offered, 0) << value;
        EXPECT_EQ(info.prepare_generate, host_prepare_generate);
        EXPECT_EQ(info.rebuild_game, host_rebuild_game);
        EXPECT_EQ(info.pgo_optimize, host_pgo_optimize);
        EXPECT_EQ(info.persist_setup, host_persist_setup);
        EXPECT_EQ(info.verify_disc, host_disc_verify);
        EXPECT_EQ(info.toolchain_required, 1);
        EXPECT_NE(info.ensure_toolchain, nullptr);
        EXPECT_EQ(info.rebuild_offered, 1);
        EXPECT_EQ(info.rebuild_relaunches, 1);
        EXPECT_STREQ(info.generate_label, "Generate & rebuild…");
        EXPECT_STREQ(info.generate_title, "Generate BIOS + game C & rebuild");
        EXPECT_EQ(g_ready, 1);
    }
}

TEST_F(Registration, WithoutAProjectTheWizardOnlySaysHowToGetOne) {
    // A folder without the code generator's script is no project.
    write_sources(false);
    // The folder keeps its game.toml and a quelvaron folder with another script in it, so it is
    // the absence of quelvaron_cli.py that disqualifies it.
    fs::remove(project_ / "quelvaron" / "quelvaron_cli.py");
    unsetenv("QUELVARON_PROJECT_ROOT");
    write_text(project_ / "quelvaron" / "other.py", "");
    // Even from inside the folder, without the variable, no project may be found.
    CwdScope cwd(project_);
    DorvikLauncherCGameInfo info{};
    quelvaron_codegen_host_apply(&info, &kCodegenConfig);
    EXPECT_EQ(info.offers_setup, 1);
    // The callbacks stay null, so the wizard has nothing to start.
    EXPECT_EQ(info.prepare_generate, nullptr);
    EXPECT_EQ(info.rebuild_game, nullptr);
    EXPECT_EQ(info.setup_required, 1);
    EXPECT_STREQ(info.setup_notice_title, "No game project found");
    // Guards against a null text, from which no std::string may be built.
    const std::string text = info.setup_notice_text ? info.setup_notice_text : "";
    EXPECT_NE(text.find("set QUELVARON_PROJECT_ROOT to that folder"), std::string::npos) << text;
    EXPECT_NE(text.find("copy CMakeLists.txt, quelvaron/, toolchain/ and recompiler/seeds/"), std::string::npos)
        << text;
    // It names no control the notice does not show.
    EXPECT_EQ(text.find("Generate"), std::string::npos) << text;
}

TEST_F(Registration, SourcesMissingRules) {
    // The game's marker is needed in every case. A retail BIOS also needs the full file and a
    // dispatch file that contains SCPH1001_psx_bios_backend, so "SCPH1001_other" counts as
    // missing. With the bundled back end the marker alone decides.
    const struct {
        const char* what;
        bool marker;
        bool full;
        const char* dispatch;  // null: no file
        bool retail;
        bool missing;
    } cases[] = {
        {"nothing generated", false, false, nullptr, true, true},
        {"retail back end complete", true, true, "SCPH1001_psx_bios_backend\n", true, false},
        {"dispatch lacks the back-end name", true, true, "SCPH1001_other\n", true, true},
        {"no full file", true, false, "SCPH1001_psx_bios_backend\n", true, true},
        {"bundled back end: the game sources suffice", true, false, nullptr, false, false},
        {"bundled back end without the marker", false, false, nullptr, false, true},
    };
    for (const auto& c : cases) {
        // Files from an earlier row would otherwise satisfy a later one.
        fs::remove_all(project_ / "generated");
        fs::remove_all(project_ / "quelvaron" / "generated");
        fs::remove(project_ / "bios.cfg");
        if (c.marker) write_text(project_ / "generated" / "PSX.EXE_dispatch.c", "");
        if (c.full) write_text(project_ / "quelvaron/generated/SCPH1001_full.c", "");
        if (c.dispatch) write_text(project_ / "quelvaron/generated/SCPH1001_dispatch.c", c.dispatch);
        if (c.retail) choose_retail_bios();
        // Forgets the project found by the row before, so the check has to locate it itself,
        // without a registration ahead of it.
        g_project_root[0] = '\0';
        EXPECT_EQ(quelvaron_codegen_host_sources_missing(&kCodegenConfig), c.missing ? 1 : 0) << c.what;
        const DorvikLauncherCGameInfo info = apply();
        // The registration must agree with the check: the toolchain step is offered exactly when
        // sources are missing.
        EXPECT_EQ(info.toolchain_offered, c.missing ? 1 : 0) << c.what;
    }
}

TEST_F(Registration, OneDiscNoRosterTwoDiscsRoster) {
    // A single disc is no set, so there is neither a roster nor a callback to save one. game.toml
    // is rewritten between the two registrations and read again each time.
    write_text(project_ / "game.toml", "[game]\nname = \"T\"\ndiscs = [\"a.cue\"]\n");
    DorvikLauncherCGameInfo info = apply();
    EXPECT_EQ(info.persist_setup_discs, nullptr);
    EXPECT_EQ(info.disc_count, 0);
    write_text(project_ / "game.toml", "[game]\nname = \"T\"\ndiscs = [\"a.cue\", \"b.cue\"]\n");
    info = apply();
    EXPECT_EQ(info.persist_setup_discs, host_persist_setup_discs);
    EXPECT_EQ(info.disc_count, 2);
    EXPECT_EQ(info.discs, g_disc_roster);
}

TEST_F(Registration, PresentSourcesDeleteTheStampAndMissingOnesShowTheLoopBreaker) {
    const std::string now = std::to_string(static_cast<long long>(std::time(nullptr))) + "\n";
    // A fresh stamp without the generated code means that a Generate finished but did not help.
    // The tooltip then warns of a loop, and the stamp stays for the next start.
    write_text(project_ / ".quelvaron_last_generate", now);
    DorvikLauncherCGameInfo info = apply();
    EXPECT_EQ(info.toolchain_offered, 1);
    EXPECT_EQ(std::string(info.generate_tooltip).rfind("A Generate completed here recently", 0), 0u);
    EXPECT_TRUE(fs::exists(project_ / ".quelvaron_last_generate"));
    // Once the marker is there the stamp has done its work, and the registration deletes it.
    write_sources(false);
    info = apply();
    EXPECT_EQ(info.toolchain_offered, 0);
    EXPECT_FALSE(fs::exists(project_ / ".quelvaron_last_generate"));
}

TEST_F(Registration, ARefusedDiscIsMarkedUntilAnotherDiscIsChecked) {
    apply();
    // Differs from the path checked next in case and slash direction, and must still count as the
    // same disc.
    std::snprintf(g_refused_disc, sizeof g_refused_disc, "/Games/Disc.CUE");
    DorvikLauncherCDiscVerify v{};
    EXPECT_EQ(host_disc_verify("\\games\\disc.cue", &v), 1);
    EXPECT_EQ(v.verdict, 3);
    // One check leaves one note, which carries the serials and track count of the inner check with
    // the host's own verdict.
    ASSERT_EQ(fake_codegen_launcher().notes.size(), 1u);
    EXPECT_EQ(fake_codegen_launcher().notes[0].first, "disc");
    EXPECT_EQ(fake_codegen_launcher().notes[0].second,
              "verdict=refused serial=SLUS_000.01 expected=SLUS_000.02 tracks=2; setup refused the selected disc");
    // Checking another disc clears the memory, so the disc refused before gets the inner verdict 1
    // again afterwards.
    EXPECT_EQ(host_disc_verify("/games/other.cue", &v), 1);
    EXPECT_EQ(v.verdict, 1);
    EXPECT_STREQ(g_refused_disc, "");
    EXPECT_EQ(host_disc_verify("/games/disc.cue", &v), 1);
    EXPECT_EQ(v.verdict, 1);
    // The inner check ran all three times, also for the refused disc.
    EXPECT_EQ(s_inner_calls, 3);
    g_inner_disc_verify = nullptr;
    // With no inner check to call, the host returns 0.
    EXPECT_EQ(host_disc_verify("/games/disc.cue", &v), 0);
}

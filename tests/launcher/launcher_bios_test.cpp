// The BIOS choice against a scripted host check: status texts, picked files
// taken at once, after a confirmation or tentatively in the wizard, the
// rollback after a failed job, and the regeneration blocker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "launcher/model/launcher_model.h"

namespace fs = std::filesystem;

namespace {

// The host's answer per BIOS path ("" is the probe of no BIOS).
std::map<std::string, DorvikLauncherCBiosVerify> s_answers;

// A null path is looked up like the empty one. A path without a scripted answer returns 0, leaving
// `r` untouched.
int check(const char* path, DorvikLauncherCBiosVerify* r) {
    auto it = s_answers.find(path ? path : "");
    if (it == s_answers.end()) return 0;
    *r = it->second;
    return 1;
}

// The other fields stay zero, so the host supplies no text of its own and the tests see the
// launcher's default wording.
DorvikLauncherCBiosVerify answer(int usable, int needs_prepare) {
    DorvikLauncherCBiosVerify r{};
    r.usable = usable;
    r.needs_preparation = needs_prepare;
    return r;
}

// Fails at once with an empty output path; the text put in `err` is what the rollback test expects
// in status_line.
int failing_prepare(const char*, char* out, size_t, char* err, size_t err_size, DorvikLauncherProgressFn, void*) {
    out[0] = '\0';
    std::snprintf(err, err_size, "no SDK");
    return 0;
}

int accept_disc(const char*, DorvikLauncherCDiscVerify* r) {
    r->verdict = 1;
    return 1;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `info` is declared before `m`, so it outlives the model, which still reads it after init: the
// blocker test changes callbacks on a live model and expects the answers to follow.
class Bios : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/quelvaron-bios-XXXXXX";
        root = mkdtemp(pattern);
        // Sends bios.cfg into the temporary directory, where the tests read it back.
        lm_set_executable_dir(root.c_str());
        // Assigning the whole map drops the answers of the previous test, as the map outlives the
        // fixture.
        s_answers = {{"", answer(1, 0)}};
        info.system_name = "PLAYSTATION";
        info.offers_bios_choice = 1;
        info.verify_bios = check;
        info.verify_disc = accept_disc;
        old_bios = (root / "old.bin").string();
        retail = (root / "SCPH1001.BIN").string();
    }
    void TearDown() override {
        // The job is finished before its directory is deleted. `m` is null when a test never
        // called model().
        if (m) launcher_model_finish_job(m.get());
        lm_set_executable_dir(nullptr);
        fs::remove_all(root);
    }
    // Settings that init reads have to be in `info` before this call, since each call builds a new
    // model from it.
    LauncherModel& model(const char* media = nullptr) {
        m.reset(new LauncherModel());
        launcher_model_init(m.get(), nullptr, &info, media);
        return *m;
    }
    fs::path root;
    std::string old_bios, retail;
    DorvikLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m;
};

TEST_F(Bios, StatusWithoutAnyCheck) {
    // With no host check, the built-in BIOS counts as usable and a path is refused when its file
    // is missing.
    info.verify_bios = nullptr;
    LauncherModel& lm = model();
    EXPECT_EQ(lm.bios_usable, 1);
    EXPECT_STREQ(lm.bios_status_text, "Using OpenBIOS.");
    // Written straight into the settings, past the request function, so the status has to be
    // refreshed by hand.
    std::strcpy(lm.settings.BiosPath, "/missing/bios.bin");
    launcher_model_refresh_bios_status(&lm);
    EXPECT_EQ(lm.bios_usable, 0);
    EXPECT_STREQ(lm.bios_status_text, "BIOS file not found.");
}

TEST_F(Bios, PickedFiles) {
    // One path for each outcome: usable as it is, usable only after preparation, and neither.
    s_answers[old_bios] = answer(1, 0);
    s_answers[retail] = answer(0, 1);
    s_answers["/junk.bin"] = answer(0, 0);
    LauncherModel& lm = model();
    EXPECT_STREQ(lm.bios_status_text, "Using OpenBIOS.");

    // Usable at once: stored and bios.cfg written.
    launcher_model_request_bios_path(&lm, old_bios.c_str());
    EXPECT_STREQ(lm.settings.BiosPath, old_bios.c_str());
    EXPECT_EQ(read_text(root / "bios.cfg"), old_bios + "\n");

    // The same path again does nothing; a path in other capitals names
    // another file here and is checked and taken like any other.
    lm.bios_status_text[0] = '\0';
    launcher_model_request_bios_path(&lm, old_bios.c_str());
    EXPECT_STREQ(lm.bios_status_text, "") << "not checked again";
    std::string upper = old_bios;
    // "old.bin" is seven characters long, so only the file name changes and the directory keeps
    // its case.
    upper.replace(upper.size() - 7, 7, "OLD.BIN");
    s_answers[upper] = answer(1, 0);
    launcher_model_request_bios_path(&lm, upper.c_str());
    EXPECT_STREQ(lm.settings.BiosPath, upper.c_str());
    launcher_model_request_bios_path(&lm, old_bios.c_str());
    EXPECT_STREQ(lm.settings.BiosPath, old_bios.c_str());

    // Refused: kept, with the default text.
    launcher_model_request_bios_path(&lm, "/junk.bin");
    EXPECT_EQ(lm.bios_refused, 1);
    EXPECT_STREQ(lm.bios_status_text, "That file is not a usable BIOS.");
    EXPECT_STREQ(lm.settings.BiosPath, old_bios.c_str());

    // Needs preparing outside the wizard: waits; cancel keeps the old one.
    launcher_model_request_bios_path(&lm, retail.c_str());
    // wizard_open is 0 here, so the pick only opens the confirmation and the stored path does not
    // move yet.
    EXPECT_EQ(lm.bios_confirm_open, 1);
    EXPECT_STREQ(lm.settings.BiosPath, old_bios.c_str());
    launcher_model_bios_confirm_cancel(&lm);
    EXPECT_EQ(lm.bios_confirm_open, 0);
    EXPECT_STREQ(lm.settings.BiosPath, old_bios.c_str());

    // The empty pick is the built-in OpenBIOS: bios.cfg goes away.
    launcher_model_request_bios_path(&lm, "");
    EXPECT_STREQ(lm.settings.BiosPath, "");
    EXPECT_FALSE(fs::exists(root / "bios.cfg"));
}

TEST_F(Bios, TentativeChangeRolledBackByAFailedDiscPrepare) {
    const std::string disc = (root / "game.cue").string();
    // The disc has to exist as a file, but its content does not matter because accept_disc
    // approves whatever it is given.
    std::ofstream(disc) << "x";
    const std::string second = (root / "SCPH5501.BIN").string();
    s_answers[old_bios] = answer(1, 0);
    s_answers[retail] = answer(0, 1);
    s_answers[second] = answer(0, 1);
    info.bios_prepare_offered = 1;
    info.prepare_generate = failing_prepare;
    LauncherModel& lm = model(disc.c_str());
    // Sets the settled choice that the rollback must return to.
    launcher_model_set_bios_path(&lm, old_bios.c_str());
    // With the wizard open, a BIOS that needs preparing is stored tentatively instead of asking
    // for confirmation.
    lm.wizard_open = 1;
    launcher_model_request_bios_path(&lm, retail.c_str());
    launcher_model_request_bios_path(&lm, second.c_str());
    EXPECT_EQ(lm.bios_pending, 1);
    EXPECT_STREQ(lm.settings.BiosPath, second.c_str());
    // After two tentative picks the remembered path is still the one from before the first.
    // Remembering the first pick instead would roll back to a BIOS that was never prepared.
    EXPECT_STREQ(lm.bios_previous_path, old_bios.c_str());
    EXPECT_EQ(launcher_model_setup_needs_bios_regen(&lm), 1);
    // A null blocker means that regeneration may start.
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(&lm), nullptr);
    launcher_model_setup_start_bios_regen(&lm);
    ASSERT_EQ(launcher_model_job_running(&lm), 1);
    // The job's outcome is applied here, so the checks on the rollback have to follow this call.
    launcher_model_finish_job(&lm);
    EXPECT_STREQ(lm.status_line, "no SDK");
    EXPECT_STREQ(lm.settings.BiosPath, old_bios.c_str());
    EXPECT_EQ(lm.bios_pending, 0);
    EXPECT_EQ(read_text(root / "bios.cfg"), old_bios + "\n");
    EXPECT_EQ(lm.wizard_open, 1);  // reopened for another try
}

// The obstacles are removed one at a time, and each check expects the next reason, so the order of
// these steps follows the order in which the launcher reports them.
TEST_F(Bios, RegenerationBlocker) {
    s_answers[retail] = answer(0, 1);
    info.bios_prepare_offered = 1;
    LauncherModel& lm = model();
    launcher_model_set_bios_path(&lm, retail.c_str());
    ASSERT_EQ(launcher_model_setup_needs_bios_regen(&lm), 1);
    auto blocker = [&] {
        const char* b = launcher_model_setup_bios_regen_blocker(&lm);
        // Null stands for no blocker and must be replaced first, because a std::string cannot be
        // built from a null pointer.
        return std::string(b ? b : "(none)");
    };
    EXPECT_EQ(blocker(), "Generate is unavailable (project/SDK not found)");
    info.prepare_generate = failing_prepare;
    EXPECT_EQ(blocker(), "Select a disc image first");
    const std::string one = (root / "one.cue").string(), two = (root / "two.cue").string();
    std::ofstream(one) << "x";
    // The array borrows the character data of `one` and `two`, which live until the test ends. The
    // second file does not exist yet, so the set is incomplete.
    DorvikLauncherCDisc discs[2] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
    lm.discs = discs;
    lm.disc_slot_count = 2;
    launcher_model_set_rom(&lm, one.c_str());
    EXPECT_EQ(blocker(), "Locate every disc of the set first");
    std::ofstream(two) << "x";
    // The status is set by hand to reach the refusal, since accept_disc would never give one.
    lm.disc_status = 3;
    EXPECT_EQ(blocker(), "Disc image not accepted");
    lm.disc_status = 1;
    EXPECT_EQ(blocker(), "(none)");
    // Only the flag is set and no job runs; it goes back to 0 before the next check.
    lm.job_running = 1;
    EXPECT_EQ(blocker(), "Wait for the current job to finish");
    lm.job_running = 0;
    // With a BIOS-prepare callback no disc is needed.
    info.bios_prepare = [](const char*, char*, size_t, void (*)(void*, float, const char*), void*) { return 1; };
    // Without the callback set above, an empty path would bring back "Select a disc image first".
    launcher_model_set_rom(&lm, "");
    EXPECT_EQ(blocker(), "(none)");
    EXPECT_EQ(launcher_model_bios_blocks_play(&lm), 0);  // no media
}

}  // namespace

// The setup and Play gates over the state the other setup parts keep, and
// the launch state machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "launcher/model/launcher_model.h"

namespace fs = std::filesystem;

namespace {

// Checks which model fields open or close the setup, Play, mods and netplay gates, and steps the
// launch state through repeated calls. model() builds a new model from the shared info with
// one.cue as its media, and accept_disc passes any path with verdict 1, so a test fills in info
// before it calls model(). The tests then change fields directly and ask the gate again. A
// temporary folder made for each test also serves as the executable folder.
int accept_disc(const char*, DorvikLauncherCDiscVerify* r) {
    r->verdict = 1;
    return 1;
}

class Gates : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be a modifiable array and not
        // a string literal.
        char pattern[] = "/tmp/quelvaron-gates-XXXXXX";
        root = mkdtemp(pattern);
        lm_set_executable_dir(root.c_str());
        one = (root / "one.cue").string();
        two = (root / "two.cue").string();
        // Only the first disc exists at the start; FinishSetup creates two.cue itself. The
        // temporary stream closes at the end of the statement, so the file is complete on disk.
        std::ofstream(one) << "x";
        info.system_name = "PLAYSTATION";
        info.verify_disc = accept_disc;
    }
    void TearDown() override {
        // The folder setting outlives the fixture, so it is reset before the folder it names is
        // deleted.
        lm_set_executable_dir(nullptr);
        fs::remove_all(root);
    }
    LauncherModel& model() {
        m.reset(new LauncherModel());
        launcher_model_init(m.get(), nullptr, &info, one.c_str());
        return *m;
    }
    fs::path root;
    std::string one, two;
    DorvikLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m;
};

TEST_F(Gates, FinishSetup) {
    DorvikLauncherCDisc discs[2] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
    info.discs = discs;
    info.disc_count = 2;
    LauncherModel& lm = model();
    ASSERT_EQ(lm.disc_status, 1);
    EXPECT_EQ(launcher_model_can_finish_setup(&lm), 0);  // disc 2 not located
    // Nothing tells the model about the new file, so the gate must look at the disk when asked.
    std::ofstream(two) << "x";
    EXPECT_EQ(launcher_model_can_finish_setup(&lm), 1);

    // With netplay a disc without a known fingerprint cannot finish.
    lm.netplay_available = 1;
    EXPECT_EQ(launcher_model_can_finish_setup(&lm), 0);
    lm.disc_fp_ok = 1;
    EXPECT_EQ(launcher_model_can_finish_setup(&lm), 1);
    lm.job_running = 1;
    EXPECT_EQ(launcher_model_can_finish_setup(&lm), 0);
    lm.job_running = 0;
    lm.wizard_open = 1;
    // Filled beforehand so that the empty line after finishing proves it was cleared.
    std::strcpy(lm.status_line, "x");
    launcher_model_finish_setup(&lm);
    EXPECT_EQ(lm.wizard_open, 0);
    EXPECT_STREQ(lm.status_line, "");
    EXPECT_TRUE(fs::exists(root / "disc.cfg"));
}

TEST_F(Gates, Play) {
    LauncherModel& lm = model();
    EXPECT_EQ(launcher_model_can_launch(&lm), 1);
    lm.offers_bios_choice = 1;
    lm.bios_usable = 0;
    EXPECT_EQ(launcher_model_can_launch(&lm), 0);
    lm.bios_usable = 1;
    EXPECT_EQ(launcher_model_can_launch(&lm), 1);
    // Accepted earlier, unreadable now.
    std::strcpy(lm.media_size_text, "--");
    EXPECT_EQ(launcher_model_can_launch(&lm), 0);
    // The unreadable size closes Play but not the mods, which follow disc_status.
    EXPECT_EQ(launcher_model_can_open_mods(&lm), 1);
    lm.disc_status = 2;
    EXPECT_EQ(launcher_model_can_open_mods(&lm), 0);
    lm.netplay_available = 1;
    lm.disc_status = 1;
    lm.disc_fp_ok = 1;
    EXPECT_EQ(launcher_model_netplay_disc_ok(&lm), 0);  // no fingerprint text
    std::strcpy(lm.disc_fp, "abc");
    EXPECT_EQ(launcher_model_netplay_disc_ok(&lm), 1);
}

TEST_F(Gates, LaunchSequence) {
    LauncherModel& lm = model();
    launcher_model_launch_request(&lm);
    std::vector<int32_t> due;
    for (int i = 0; i < 3; ++i) {
        // The first call only lets the announcement stand, the second reports the launch as due,
        // and the third shows that it is due once.
        due.push_back(launcher_model_launch_due(&lm));
        launcher_model_launch_request(&lm);  // ignored once requested
    }
    EXPECT_EQ(due, (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(lm.launch_state, 3);
    // Finishing ends the announcement and lets the next request be accepted.
    launcher_model_launch_finish(&lm, 0);
    EXPECT_EQ(launcher_model_launch_announced(&lm), 0);
    // A pending exit request keeps the launch announced, never due.
    lm.exit_request = 2;
    launcher_model_launch_request(&lm);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(launcher_model_launch_due(&lm), 0);
    EXPECT_EQ(lm.launch_state, 2);
}

}  // namespace

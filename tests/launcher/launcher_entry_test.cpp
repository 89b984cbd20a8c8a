// The launcher's entry point with the window and frame loop scripted: result
// codes, what is written back, the window-size file and the relaunch path.
#include "launcher/shell/launcher_entry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "fakes/launcher/launcher_window_fake.h"
#include "launcher/dorvik_launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/cover_job.h"

namespace fs = std::filesystem;

// Runs the launcher entry against a shared script: its frame callback edits the model as a player
// would, its closing callback runs as the window goes away, and its fields record what the entry
// asked for. The tests set the script, call run(), then compare the return code, settings_, out_,
// the files and the environment. A scripted frame result of 1 returns 0, 2 returns 1 and 3 returns
// 3; a window that does not open returns 2, and a hand-off returns 4. Script and environment
// outlive a single run, so SetUp resets them before each fixture test. Two mutex-guarded gates
// hold background jobs at known points.
extern "C" int dorvik_launcher_c11_settings_size(void);

namespace {

// The frame of a window in which the player chose the save state of slot 3.
void choose_slot3(LauncherModel* m) {
    // Value-initialising the entry leaves the fields not set here at zero. The selected index 0 is
    // the position in the list just set, not the slot number; tests see the choice as
    // PSX_LOAD_SLOT holding "3".
    LauncherStartEntry e{};
    e.kind = 1;
    e.slot = 3;
    launcher_model_set_start_entries(m, &e, 1, nullptr);
    launcher_model_select_start(m, 0);
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    // A missing variable gets a visible marker, because building a std::string from a null pointer
    // is undefined and an empty value must stay distinguishable from an unset one.
    return v ? v : "(unset)";
}

std::string read_file(const fs::path& p) {
    // Binary mode keeps line endings as written, so callers compare exact bytes. A file that
    // cannot be opened yields an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
    // The temporary stream truncates any earlier content and closes at the end of this statement,
    // so the text is on disk before the next run reads it.
    std::ofstream(p, std::ios::binary) << text;
}

// info_ keeps raw pointers into settings_path_ and keybinds_path_. Reassigning either string after
// SetUp can leave those pointers dangling.
class LauncherEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        launcher_window_script_reset();
        unsetenv("DORVIK_NETPLAY_LAUNCH");
        unsetenv("PSX_LOAD_SLOT");
        unsetenv("PSX_REPLAY_FILE");
        dir_ = fs::current_path() / "game";
        fs::create_directories(dir_);
        settings_path_ = (dir_ / "config.ini").string();
        keybinds_path_ = (dir_ / "keybinds.ini").string();
        info_.system_name = "PLAYSTATION";
        info_.system_id = "psx";
        info_.settings_file_path = settings_path_.c_str();
        info_.keybinds_path = keybinds_path_.c_str();
        info_.launcher_binds = 1;
        info_.offers_start_from = 1;
        // A non-zero baseline, different from the 5 and 6 that frames choose, lets a test tell
        // written-back settings from untouched ones.
        settings_.WindowScale = 3;
    }
    int32_t run(const char* media = "disc.cue", int32_t out_size = sizeof(out_)) {
        // Filling the buffer with non-zero bytes means an expected string can only match if the
        // run wrote its own terminator.
        std::memset(out_, 'x', sizeof out_);
        return dorvik_launcher_run_window("Title", &settings_, &info_, nullptr, media, out_, out_size);
    }
    // The capacity is fixed at 512, so a caller's buffer must hold at least that many bytes.
    int32_t relaunch(char* buffer) { return dorvik_launcher_relaunch_exe(buffer, 512); }

    fs::path dir_;
    std::string settings_path_, keybinds_path_;
    DorvikLauncherCGameInfo info_{};
    DorvikLauncherCSettings settings_{};
    char out_[1024];
};

TEST(DorvikLauncherHeader, CompilesAsC11WithTheSameLayout) {
    EXPECT_EQ(dorvik_launcher_c11_settings_size(), static_cast<int>(sizeof(DorvikLauncherCSettings)));
}

TEST(LauncherWindowDimension, AcceptsOnlyADecimalInRangeFollowedByBlanks) {
    struct Case {
        const char* text;
        // Zero means rejected. Both ends of the range 200 to 16384 are accepted, while 199 and
        // 16385 are not; the twenty-digit number must be refused rather than wrap into range.
        int32_t want;
    } cases[] = {{"1300", 1300}, {" 1300 \r\n", 1300}, {"1300\t", 1300}, {"1300px", 0}, {"199", 0},
                 {"16385", 0},   {"200", 200},        {"16384", 16384}, {"", 0},         {"abc", 0},
                 {"+640", 640},  {"99999999999999999999", 0}};
    for (const Case& c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.want) << '"' << c.text << '"';
}

TEST(LauncherWindowSize, PathIsBesideTheSettingsFileAndMustFit) {
    char out[1024];
    // The cut is at the last separator of either kind. Here the final slash follows a backslash,
    // and the next case swaps them, so searching for one kind first would fail one of the two.
    ASSERT_TRUE(launcher_window_size_path("a/b\\c/config.ini", out, sizeof out));
    EXPECT_STREQ(out, "a/b\\c/launcher-window.ini");
    ASSERT_TRUE(launcher_window_size_path("a\\b/c\\config.ini", out, sizeof out));
    EXPECT_STREQ(out, "a\\b/c\\launcher-window.ini");
    ASSERT_TRUE(launcher_window_size_path("config.ini", out, sizeof out));
    EXPECT_STREQ(out, "launcher-window.ini");
    // Folder and name with the NUL: exactly 1,024 bytes fit, 1,025 do not.
    const size_t name = std::strlen("launcher-window.ini");
    // The name has 19 characters, so the folder gets 1024 - 19 - 1 - 1 = 1003. Adding the slash,
    // the name and the NUL gives exactly 1024; one more 'd' makes 1025.
    std::string folder(1024 - name - 1 - 1, 'd');
    EXPECT_TRUE(launcher_window_size_path((folder + "/x").c_str(), out, sizeof out));
    folder += 'd';
    EXPECT_FALSE(launcher_window_size_path((folder + "/x").c_str(), out, sizeof out));
}

TEST_F(LauncherEntryTest, ReadsTheSizeFileAndFallsBackWhenEitherValueIsBad) {
    struct Case {
        const char* file;
        // A bad value discards both dimensions, giving 1100 by 880, but a missing key only
        // defaults itself: width 1300 alone gives 1300 by 880. When a key repeats, the later line
        // wins, so 800 gives way to 1300.
        int32_t w, h;
    } cases[] = {
        {"logical_width=1300\nlogical_height=900\n", 1300, 900},
        {"# c\nlogical_width=800\nother=1\nlogical_width= 1300 \r\nlogical_height=700\r\n", 1300, 700},
        {"logical_width=1300\nlogical_height=tall\n", 1100, 880},
        {"logical_width=1300\n", 1300, 880},
        {"logical_width=199\nlogical_height=900\n", 1100, 880},
    };
    // The requested size is recorded even though opening fails, so each case can be checked
    // without running any frame.
    launcher_window_script().opens = false;
    for (const Case& c : cases) {
        write_file(dir_ / "launcher-window.ini", c.file);
        EXPECT_EQ(run(), 2);
        EXPECT_EQ(launcher_window_script().opened_width, c.w) << c.file;
        EXPECT_EQ(launcher_window_script().opened_height, c.h) << c.file;
    }
    fs::remove(dir_ / "launcher-window.ini");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(launcher_window_script().opened_width, 1100);
    EXPECT_EQ(launcher_window_script().opened_title, "Title");
}

TEST_F(LauncherEntryTest, WritesTheSizeFileOnlyForSizesInRange) {
    launcher_window_script().logical_width = 1280;
    launcher_window_script().logical_height = 720;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_file(dir_ / "launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=720\n");
    for (int32_t w : {199, 16385}) {
        launcher_window_script().logical_width = w;
        EXPECT_EQ(run(), 0);
        // The 1280 from the first run must still be there: an out-of-range width leaves the old
        // file in place instead of replacing or clamping it.
        EXPECT_NE(read_file(dir_ / "launcher-window.ini").find("logical_width=1280\n"), std::string::npos) << w;
    }
}

TEST_F(LauncherEntryTest, PlayHandsBackTheEffectivePathCutToTheBuffer) {
    write_file(dir_ / "disc.cue", "FILE");
    const std::string disc = (dir_ / "disc.cue").string();
    launcher_window_script().frame = [](LauncherModel* m) {
        m->settings.WindowScale = 5;
        choose_slot3(m);
    };
    EXPECT_EQ(run(disc.c_str()), 0);
    EXPECT_EQ(std::string(out_), disc);
    EXPECT_EQ(settings_.WindowScale, 5) << "written back";
    EXPECT_EQ(env("PSX_LOAD_SLOT"), "3");
    // Without a frame callback the following runs choose nothing, so out_ depends on the media
    // argument alone.
    launcher_window_script().frame = nullptr;
    // A media path that does not open and no sidecar: the proposed path.
    EXPECT_EQ(run("missing.cue"), 0);
    EXPECT_STREQ(out_, "missing.cue");
    EXPECT_EQ(run(nullptr, 5), 0);
    EXPECT_STREQ(out_, "");
    // Eight characters meet a five-byte buffer: four are kept and the fifth byte is the
    // terminator, giving "abcd".
    launcher_window_script().frame = [](LauncherModel* m) { std::strcpy(m->media_path, "abcdefgh"); };
    EXPECT_EQ(run(nullptr, 5), 0);
    EXPECT_STREQ(out_, "abcd");
}

TEST_F(LauncherEntryTest, PlayWithAMatchWithdrawsTheStartFromChoice) {
    launcher_window_script().frame = [](LauncherModel* m) {
        choose_slot3(m);
        m->settings.NetplayLaunch.valid = 1;
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(settings_.NetplayLaunch.valid, 1) << "the host reads the match";
    // The caller's copy and the saved copy must differ here: the match goes back to the host, but
    // is cleared in what is stored.
    EXPECT_EQ(launcher_window_script().saved.NetplayLaunch.valid, 0) << "the settings file never keeps it";
    EXPECT_EQ(env("PSX_LOAD_SLOT"), "(unset)");
}

TEST_F(LauncherEntryTest, CloseWritesBackClearsTheMatchAndWithdrawsStartFrom) {
    launcher_window_script().result = 2;
    launcher_window_script().frame = [](LauncherModel* m) {
        m->settings.WindowScale = 6;
        m->settings.NetplayLaunch.valid = 1;
        m->settings.NetplayLaunch.session_id = 77;
        choose_slot3(m);
    };
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(settings_.WindowScale, 6);
    const DorvikLauncherCNetplayLaunch zero{};
    // Comparing the whole structure also covers session_id, so clearing only the valid flag would
    // not pass.
    EXPECT_EQ(std::memcmp(&settings_.NetplayLaunch, &zero, sizeof zero), 0);
    EXPECT_EQ(launcher_window_script().settings_saves, 1);
    EXPECT_EQ(env("PSX_LOAD_SLOT"), "(unset)");
    EXPECT_EQ(launcher_window_script().settings_loads, 1) << "the host does not manage the settings";
}

TEST_F(LauncherEntryTest, HandOffLeavesTheSettingsAndTheSettingsFileAlone) {
    info_.host_managed = 1;
    launcher_window_script().frame = [](LauncherModel* m) {
        m->settings.WindowScale = 6;
        // The script's frame result still means play; the hand-off flag overrides it and turns the
        // return code into 4.
        m->handoff = 1;
    };
    const DorvikLauncherCSettings before = settings_;
    EXPECT_EQ(run(), 4);
    EXPECT_EQ(std::memcmp(&settings_, &before, sizeof before), 0);
    EXPECT_EQ(launcher_window_script().settings_saves, 0);
    EXPECT_EQ(launcher_window_script().settings_loads, 0);
}

TEST_F(LauncherEntryTest, NoWindowAndThePickerSelfTestAnswerTwoWithNothingWritten) {
    launcher_window_script().picker_selftest = true;
    setenv("DORVIK_NETPLAY_LAUNCH", "never-read.json", 1);
    EXPECT_EQ(run(), 2);
    EXPECT_STREQ(std::getenv("DORVIK_NETPLAY_LAUNCH"), "never-read.json") << "the self-test comes first";
    EXPECT_TRUE(launcher_window_script().opened_title.empty());
    unsetenv("DORVIK_NETPLAY_LAUNCH");
    // The reset drops the picker self-test flag, so the second half reaches the window opening and
    // fails there instead.
    launcher_window_script_reset();
    launcher_window_script().opens = false;
    settings_.WindowScale = 3;
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(settings_.WindowScale, 3);
    EXPECT_EQ(launcher_window_script().settings_saves, 0);
}

TEST_F(LauncherEntryTest, RelaunchPathIsRecordedOnlyByARelaunchThatHasOne) {
    char path[512];
    launcher_window_script().result = 3;
    launcher_window_script().frame = [](LauncherModel* m) {
        std::strcpy(m->relaunch_path, "/opt/game/quelvaron");
        choose_slot3(m);
    };
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(env("PSX_LOAD_SLOT"), "(unset)");
    // The marker text shows whether the call wrote to the buffer; the checks after the loop's runs
    // rely on it staying unchanged.
    std::strcpy(path, "untouched");
    ASSERT_EQ(relaunch(path), 1);
    EXPECT_STREQ(path, "/opt/game/quelvaron");
    char small[5];
    // A short buffer still counts as success: five bytes receive "/opt" and the terminator. A null
    // buffer returns 0 even though a path is recorded.
    ASSERT_EQ(dorvik_launcher_relaunch_exe(small, sizeof small), 1);
    EXPECT_STREQ(small, "/opt");
    EXPECT_EQ(dorvik_launcher_relaunch_exe(nullptr, 10), 0);

    struct Case {
        int32_t frame_result;
        bool opens;
        bool handoff;
        int32_t want;
    } cases[] = {{1, true, false, 0}, {2, true, false, 1}, {1, false, false, 2}, {1, true, true, 4}, {3, true, false, 3}};
    for (const Case& c : cases) {
        // A run that records a path first, then the run under test.
        launcher_window_script_reset();
        launcher_window_script().result = 3;
        launcher_window_script().frame = [](LauncherModel* m) { std::strcpy(m->relaunch_path, "/x"); };
        ASSERT_EQ(run(), 3);
        launcher_window_script_reset();
        launcher_window_script().result = c.frame_result;
        launcher_window_script().opens = c.opens;
        const bool handoff = c.handoff;
        launcher_window_script().frame = [handoff](LauncherModel* m) { m->handoff = handoff; };
        ASSERT_EQ(run(), c.want);
        std::strcpy(path, "untouched");
        EXPECT_EQ(relaunch(path), 0) << "after a run that returned " << c.want;
        EXPECT_STREQ(path, "untouched");
    }
}

TEST_F(LauncherEntryTest, RunsWithoutGameInfoOrSettings) {
    launcher_window_script().result = 1;
    EXPECT_EQ(dorvik_launcher_run_window(nullptr, nullptr, nullptr, nullptr, nullptr, out_, sizeof out_), 0);
    // A null title falls back to "Launcher", and without game info no settings are loaded.
    EXPECT_EQ(launcher_window_script().opened_title, "Launcher");
    EXPECT_STREQ(out_, "");
    EXPECT_EQ(launcher_window_script().settings_loads, 0);
}

// A rematch runs the launcher again in the same process: each run hands
// over its own choice, and takes back only what an earlier run set.
TEST_F(LauncherEntryTest, StartChoiceAcrossTwoRunsInOneProcess) {
    launcher_window_script().frame = choose_slot3;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(env("PSX_LOAD_SLOT"), "3");
    EXPECT_EQ(env("PSX_REPLAY_FILE"), "(unset)");
    launcher_window_script().frame = nullptr;
    launcher_window_script().result = 2;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(env("PSX_LOAD_SLOT"), "(unset)");
    // The player's own value survives a run that chose nothing.
    setenv("PSX_LOAD_SLOT", "5", 1);
    // The previous run already withdrew its own "3", so this one finds nothing of its own to take
    // back and must leave the "5" alone.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(env("PSX_LOAD_SLOT"), "5");
}

// A cover download the player started is still running when Play is
// pressed and the window closes: the entry waits for it before it sets the
// game's environment, which the download's worker would otherwise race.
struct CoverGate {
    // The mutex guards both open and slot_seen, which the download's worker and the test's thread
    // share.
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    std::string slot_seen;
};
CoverGate s_cover_gate;

int32_t gated_cover_fetch(void*, const char*, const char*) {
    std::unique_lock<std::mutex> hold(s_cover_gate.lock);
    // Waiting releases the mutex, so the closing callback can open the gate. The environment is
    // read only afterwards, while the entry should still be waiting for this worker.
    s_cover_gate.cv.wait(hold, [] { return s_cover_gate.open; });
    s_cover_gate.slot_seen = env("PSX_LOAD_SLOT");
    return LAUNCHER_COVER_FETCH_NOT_FOUND;
}

TEST_F(LauncherEntryTest, PlayWaitsForTheCoverDownload) {
    launcher_window_script().frame = [](LauncherModel* m) {
        const char* serials[] = {"SLUS-00001"};
        // A failed ASSERT returns from this lambda only; the run itself would carry on without the
        // slot being chosen.
        ASSERT_EQ(launcher_cover_job_start(serials, 1, "launcher-cover.jpg", gated_cover_fetch, nullptr), 1);
        choose_slot3(m);
    };
    launcher_window_script().closing = [] {
        // Polling before opening the gate makes the running state certain, since the worker cannot
        // finish until open is set.
        EXPECT_EQ(launcher_cover_job_poll(nullptr), LAUNCHER_COVER_RUNNING);
        std::lock_guard<std::mutex> hold(s_cover_gate.lock);
        s_cover_gate.open = true;
        s_cover_gate.cv.notify_all();
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(launcher_cover_job_poll(nullptr), LAUNCHER_COVER_NOT_AT_SOURCE);
    EXPECT_EQ(s_cover_gate.slot_seen, "(unset)");
    EXPECT_EQ(env("PSX_LOAD_SLOT"), "3");
}

// A Generate callback that waits until the test lets it finish.
struct PrepGate {
    // One mutex guards all four flags. They turn true in the order entered and frame_done (either
    // first), then open, then returned.
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false;
    bool frame_done = false;
    bool open = false;
    bool returned = false;
};
PrepGate s_prep_gate;

int gated_generate(const char*, char* out, size_t out_size, char*, size_t, DorvikLauncherProgressFn, void*) {
    std::unique_lock<std::mutex> hold(s_prep_gate.lock);
    s_prep_gate.entered = true;
    s_prep_gate.cv.notify_all();
    s_prep_gate.cv.wait(hold, [] { return s_prep_gate.open; });
    std::snprintf(out, out_size, "prepared.cue");
    // Set while the mutex is still held, so the closing callback, which takes the same mutex, sees
    // a settled value.
    s_prep_gate.returned = true;
    return 1;
}

// Quitting while the host's callback still works: the window closes, and the
// entry returns, only after the callback returned and its result was taken.
TEST_F(LauncherEntryTest, QuitDuringPreparationWaitsForTheJob) {
    lm_set_executable_dir(dir_.c_str());  // the job's sidecars stay in the test's folder
    info_.bios_prepare_offered = 1;
    info_.prepare_generate = gated_generate;
    // Declared outside the callback because the thread outlives that frame; it is joined after the
    // run.
    std::thread opener;
    launcher_window_script().frame = [&opener](LauncherModel* m) {
        launcher_model_start_prepare_disc(m, "disc.cue");
        ASSERT_EQ(launcher_model_job_running(m), 1);
        // The gate opens once the player has quit (the frame loop returned).
        opener = std::thread([] {
            std::unique_lock<std::mutex> hold(s_prep_gate.lock);
            s_prep_gate.cv.wait(hold, [] { return s_prep_gate.entered && s_prep_gate.frame_done; });
            s_prep_gate.open = true;
            s_prep_gate.cv.notify_all();
        });
        // The guard lasts until the callback ends, so the opener cannot pass its wait before the
        // frame work is finished.
        std::lock_guard<std::mutex> hold(s_prep_gate.lock);
        s_prep_gate.frame_done = true;
        s_prep_gate.cv.notify_all();
    };
    launcher_window_script().result = 2;  // quit
    launcher_window_script().closing = [] {
        std::lock_guard<std::mutex> hold(s_prep_gate.lock);
        EXPECT_TRUE(s_prep_gate.returned);
    };
    EXPECT_EQ(run(), 1);
    // Joining is required: destroying a std::thread that is still joinable terminates the process.
    opener.join();
    lm_set_executable_dir(nullptr);
}

}  // namespace

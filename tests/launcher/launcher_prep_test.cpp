// The preparation job on its real worker thread with fake host callbacks
// that report progress and then wait on a gate the test opens.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/model/launcher_model.h"

namespace {

// The fake host: what each callback answers, and a gate it waits on.
struct FakeHost {
    // Guards waiting, open and passed, which the worker and the test thread both change.
    std::mutex lock;
    std::condition_variable changed;
    bool waiting = false;  // a callback reached the gate
    // Open from the start, so tests that don't care about timing let their jobs run straight
    // through.
    bool open = true;
    // A count and not a flag, so release_one can tell a new passage from an earlier one.
    int passed = 0;  // callbacks that went through the gate
    int calls = 0;
    int result = 1;
    std::string output;
    std::string error;
    // A negative fraction is ignored by the model, so by default a job reports no measurable
    // progress.
    float fraction = -1.0f;
    const char* text = nullptr;
    // Starts at a value no test expects, so a callback that never ran cannot pass for mode 0.
    int32_t toolchain_mode = -1;
};
// The job callbacks get no pointer to the fixture, since their user argument belongs to the
// progress function. They find the fake here, so it must stay set until the worker has finished.
FakeHost* s_fake = nullptr;

// Runs on the worker thread. It announces its arrival, sleeps until the gate is open, and counts
// itself through while still holding the lock. The second notification wakes release_one before
// the callback has returned, so a released callback is not yet a finished job.
void pass_gate() {
    std::unique_lock<std::mutex> hold(s_fake->lock);
    s_fake->waiting = true;
    s_fake->changed.notify_all();
    s_fake->changed.wait(hold, [] { return s_fake->open; });
    s_fake->waiting = false;
    ++s_fake->passed;
    s_fake->changed.notify_all();
}

int job(const char*, char* out, size_t out_size, char* err, size_t err_size, DorvikLauncherProgressFn progress,
        void* user) {
    ++s_fake->calls;
    // Progress is reported before the gate, so once wait_at_gate returns, the next poll can
    // already see it.
    if (progress) progress(user, s_fake->fraction, s_fake->text);
    pass_gate();
    // Output and error are both filled whatever the result is; the model has to decide from the
    // result which one counts.
    std::snprintf(out, out_size, "%s", s_fake->output.c_str());
    std::snprintf(err, err_size, "%s", s_fake->error.c_str());
    return s_fake->result;
}

// Records the requested mode and leaves the rest to job. This callback has no output parameter, so
// job writes into a small local buffer; snprintf cuts longer text to fit its 8 bytes.
int toolchain(int32_t mode, const char*, char* err, size_t err_size, DorvikLauncherProgressFn progress, void* user) {
    s_fake->toolchain_mode = mode;
    char out[8];
    return job(nullptr, out, sizeof out, err, err_size, progress, user);
}

class PrepJob : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/quelvaron-prep-XXXXXX";
        exe_dir = mkdtemp(pattern);
        lm_set_executable_dir(exe_dir.c_str());
        s_fake = &fake;
        info.system_name = "PLAYSTATION";
        info.bios_prepare_offered = 1;
        // One fake stands behind three callbacks; tests tell the jobs apart by the titles and
        // texts the model shows.
        info.prepare_generate = job;
        info.rebuild_game = job;
        info.pgo_optimize = job;
    }
    // The order matters. A test may end with a worker still held at the gate, so the gate opens
    // first, or finishing the job would wait forever. The fake is unhooked only after the worker
    // is done with it.
    void TearDown() override {
        open_gate();
        if (m) launcher_model_finish_job(m.get());
        s_fake = nullptr;
        lm_set_executable_dir(nullptr);
        std::filesystem::remove_all(exe_dir);
    }
    // The model is initialised from info, so a test must set its offers and callbacks before
    // calling this. The disc path is filled in afterwards because a rebuild is refused without
    // one.
    LauncherModel& model() {
        m.reset(new LauncherModel());
        launcher_model_init(m.get(), nullptr, &info, nullptr);
        std::strcpy(m->media_path, "/discs/game.cue");
        return *m;
    }
    void close_gate() {
        std::lock_guard<std::mutex> hold(fake.lock);
        fake.open = false;
        // Clears an older arrival, so wait_at_gate waits for the next callback.
        fake.waiting = false;
    }
    void open_gate() {
        std::lock_guard<std::mutex> hold(fake.lock);
        fake.open = true;
        fake.changed.notify_all();
    }
    // Lets the waiting callback through and closes the gate behind it.
    void release_one() {
        std::unique_lock<std::mutex> hold(fake.lock);
        const int before = fake.passed;
        fake.open = true;
        fake.changed.notify_all();
        // The gate may close only after the count has grown. Closing it right after the
        // notification could let the worker wake, find the gate shut again and go on sleeping.
        fake.changed.wait(hold, [&] { return fake.passed > before; });
        fake.open = false;
    }
    void wait_at_gate() {
        std::unique_lock<std::mutex> hold(fake.lock);
        // The condition is checked before sleeping, so a callback that arrived before this call is
        // not missed.
        fake.changed.wait(hold, [this] { return fake.waiting; });
    }
    // Polls until the job of the model ended (the worker is joined first,
    // so one poll takes its result).
    void finish() { launcher_model_finish_job(m.get()); }

    std::string exe_dir;
    FakeHost fake;
    DorvikLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m;
};

TEST_F(PrepJob, PreparedDiscOutcomes) {
    // Empty output with success is a failure.
    LauncherModel& lm = model();
    // The fake's defaults are result 1 and an empty output, which is exactly the case wanted here.
    launcher_model_start_prepare_disc(&lm, "/discs/game.cue");
    EXPECT_EQ(launcher_model_job_running(&lm), 1);
    EXPECT_STREQ(lm.job_text, "Preparing disc image…");
    finish();
    EXPECT_STREQ(lm.status_line, "Disc prepare failed.");
    EXPECT_STREQ(lm.job_text, "");

    // Without a rebuild offer: "Disc ready" with where it went, and the
    // prepared image selected.
    fake.output = "/cache/game.prepared.cue";
    launcher_model_start_prepare_disc(&lm, "/discs/game.cue");
    finish();
    EXPECT_STREQ(lm.job_text, "Disc ready: /cache/game.prepared.cue");
    EXPECT_STREQ(lm.media_path, "/cache/game.prepared.cue");
    EXPECT_EQ(lm.sources_ready, 1);
}

TEST_F(PrepJob, PreparedDiscChainsIntoTheRebuildInTheSamePoll) {
    info.rebuild_offered = 1;
    info.rebuild_relaunches = 1;
    fake.output = "/nonexistent-build/quelvaron";
    LauncherModel& lm = model();
    // The gate has to be shut before the job starts, or the worker could run through before the
    // test gets to wait for it.
    close_gate();
    launcher_model_start_prepare_disc(&lm, "/discs/game.cue");
    wait_at_gate();
    // The serial changes when another job starts, which is how the loop below notices the switch
    // from preparing to rebuilding.
    const uint64_t prepare = lm.job_serial;
    // Lets only the preparation through; the rebuild then stops at the closed gate, which keeps
    // its running state and text in place for the checks.
    release_one();
    // The poll that takes the prepared disc starts the rebuild itself.
    while (lm.job_serial == prepare) {
        launcher_model_poll_prepare_disc(&lm);
        // rfind with position 0 matches only at the start of the text, so this asserts that "Disc
        // ready" is never shown between the two jobs.
        ASSERT_EQ(std::string(lm.job_text).rfind("Disc ready", 0), std::string::npos);
    }
    EXPECT_EQ(launcher_model_job_running(&lm), 1);
    EXPECT_STREQ(lm.job_text, "Building game…");
    open_gate();
    finish();
    // The relaunch comes from rebuild_relaunches set above; the next test leaves it off and gets
    // "Build complete." with an exit request of 0.
    EXPECT_EQ(lm.exit_request, 3);
    EXPECT_STREQ(lm.relaunch_path, "/nonexistent-build/quelvaron");
    EXPECT_STREQ(lm.job_text, "Build complete — restarting…");
}

TEST_F(PrepJob, RebuildWithoutRelaunchAndFailures) {
    fake.output = "/nonexistent-build/quelvaron";
    LauncherModel& lm = model();
    launcher_model_start_rebuild(&lm);
    finish();
    EXPECT_STREQ(lm.job_text, "Build complete.");
    EXPECT_EQ(lm.exit_request, 0);

    // A failed job shows the host's error text in the status line. When that text is empty, as in
    // the optimize step below, a message belonging to the kind of job takes its place.
    fake.result = 0;
    fake.error = "cmake failed";
    launcher_model_start_rebuild(&lm);
    finish();
    EXPECT_STREQ(lm.status_line, "cmake failed");
    fake.error = "";
    // The request only opens the confirmation; the job starts when it is accepted.
    launcher_model_request_pgo_optimize(&lm);
    EXPECT_EQ(lm.pgo_confirm_open, 1);
    launcher_model_pgo_confirm_accept(&lm);
    EXPECT_STREQ(lm.job_title, "Optimize FMV Playback");
    finish();
    EXPECT_STREQ(lm.status_line, "FMV optimize failed.");

    // An empty disc path is refused up front, with a message and without a job.
    lm.media_path[0] = '\0';
    launcher_model_start_rebuild(&lm);
    EXPECT_STREQ(lm.status_line, "Select a ROM before rebuilding.");
    EXPECT_EQ(launcher_model_job_running(&lm), 0);
}

TEST_F(PrepJob, MissingCallbackAndThreadFailure) {
    LauncherModel& lm = model();
    // SetUp offers BIOS preparation but sets no callback for it, so the job ends with this
    // message.
    lm_start_bios_prepare(&lm, "/bios/x.bin");
    finish();
    EXPECT_STREQ(lm.status_line, "No BIOS prepare callback.");

    // Makes the next thread start fail. The model must fall back to idle and drop the job text it
    // had prepared, and the call count shows that no callback ran.
    lm_prep_fail_next_thread_start();
    launcher_model_start_rebuild(&lm);
    EXPECT_EQ(launcher_model_job_running(&lm), 0);
    EXPECT_STREQ(lm.status_line, "Failed to start prepare thread.");
    EXPECT_STREQ(lm.job_text, "");
    EXPECT_EQ(fake.calls, 0);
}

TEST_F(PrepJob, ProgressAndStartsDuringAJob) {
    LauncherModel& lm = model();
    fake.fraction = 0.25f;
    fake.text = "";
    close_gate();
    launcher_model_start_rebuild(&lm);
    wait_at_gate();
    launcher_model_poll_prepare_disc(&lm);
    EXPECT_FLOAT_EQ(lm.job_progress, 0.25f);
    EXPECT_STREQ(lm.job_text, "Building game…");  // an empty text changes only the fraction

    // Every start routine refuses while the job runs.
    const std::string text = lm.job_text;
    // A refused start must leave no trace: the text, the selected disc and the confirmation all
    // stay as they were.
    launcher_model_start_prepare_disc(&lm, "/other.cue");
    launcher_model_start_rebuild(&lm);
    launcher_model_request_pgo_optimize(&lm);
    launcher_model_start_ensure_toolchain(&lm);
    EXPECT_EQ(lm.job_text, text);
    EXPECT_STREQ(lm.media_path, "/discs/game.cue");
    EXPECT_EQ(lm.pgo_confirm_open, 0);
    open_gate();
    finish();

    fake.fraction = -1.0f;
    fake.text = "Linking";
    close_gate();
    launcher_model_start_rebuild(&lm);
    wait_at_gate();
    // Set by hand so that the reported -1 has a visible value to leave alone, while the text sent
    // along with it is still taken.
    lm.job_progress = 0.5f;
    launcher_model_poll_prepare_disc(&lm);
    EXPECT_FLOAT_EQ(lm.job_progress, 0.5f);  // a negative fraction is ignored
    EXPECT_STREQ(lm.job_text, "Linking");
}

TEST_F(PrepJob, Toolchain) {
    info.toolchain_required = 1;
    info.ensure_toolchain = toolchain;
    LauncherModel& lm = model();
    lm.toolchain_present = 0;
    // The step can go on with either a permitted download or a chosen zip. With the download off
    // and no zip, starting only gives the message below.
    EXPECT_EQ(launcher_model_can_advance_toolchain(&lm), 1);  // download allowed
    lm.toolchain_download = 0;
    EXPECT_EQ(launcher_model_can_advance_toolchain(&lm), 0);
    launcher_model_start_ensure_toolchain(&lm);
    EXPECT_STREQ(lm.status_line, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    std::strcpy(lm.toolchain_zip, "/dl/tools.zip");
    launcher_model_start_ensure_toolchain(&lm);
    EXPECT_STREQ(lm.job_title, "Installing build tools…");
    EXPECT_STREQ(lm.job_text, "Installing toolchain from zip…");
    finish();
    // A zip install reaches the host as mode 0, and success moves the wizard on to step 1.
    EXPECT_EQ(fake.toolchain_mode, 0);
    EXPECT_STREQ(lm.job_text, "Build tools ready — continue with BIOS and disc.");
    EXPECT_EQ(lm.wizard_step, 1);

    // An update is pending: download mode 2, or keep the current pack.
    lm.toolchain_queried = 1;
    lm.toolchain_download = 1;
    launcher_model_start_ensure_toolchain(&lm);
    EXPECT_STREQ(lm.job_text, "Downloading toolchain update…");
    finish();
    EXPECT_EQ(fake.toolchain_mode, 2);
    lm.toolchain_queried = 1;
    launcher_model_skip_toolchain_update(&lm);
    EXPECT_STREQ(lm.job_text, "Keeping current toolchain — continue with BIOS and disc.");
    // After the update is skipped, another start keeps the installed pack and does not offer the
    // download again.
    launcher_model_start_ensure_toolchain(&lm);
    EXPECT_STREQ(lm.job_text, "Using the build tools found.");
}

// What the host's update check answers at start decides whether the
// toolchain step keeps the installed pack or offers the update.
struct UpdateCheck {
    const char* installed;
    const char* available;
    int newer;
};
// The update check receives only its output buffers, so its answer is kept here.
UpdateCheck s_update;

int update_check(char* installed, size_t installed_size, char* available, size_t available_size) {
    std::snprintf(installed, installed_size, "%s", s_update.installed);
    std::snprintf(available, available_size, "%s", s_update.available);
    // The decision travels in the return value; the two version strings are only reported.
    return s_update.newer;
}

int ready() {
    return 1;
}

TEST_F(PrepJob, ToolchainStepNamesWhatTheHostFound) {
    info.toolchain_required = 1;
    info.toolchain_offered = 1;
    info.ensure_toolchain = toolchain;
    info.toolchain_is_ready = ready;
    info.toolchain_found_note = "Found on this machine: cmake at /usr/bin/cmake, cc at /usr/bin/cc.";
    LauncherModel& lm = model();
    // The tools are ready and no update is known, so no job starts: the step shows the host's note
    // and moves on at once. Without a note the text is "Using the build tools found."
    launcher_model_start_ensure_toolchain(&lm);
    EXPECT_EQ(launcher_model_job_running(&lm), 0);
    EXPECT_STREQ(lm.job_text, "Found on this machine: cmake at /usr/bin/cmake, cc at /usr/bin/cc.");
    EXPECT_EQ(lm.wizard_step, 1);
}

TEST_F(PrepJob, ToolchainUpdateOnlyWhenTheHostReportsANewerPack) {
    info.toolchain_required = 1;
    info.toolchain_offered = 1;
    info.ensure_toolchain = toolchain;
    info.toolchain_is_ready = ready;
    info.toolchain_update_available = update_check;
    const struct {
        UpdateCheck check;
        bool offered;
    } cases[] = {
        {{"1.2", "1.2", 0}, false},  // up to date
        {{"1.2", "", 0}, false},     // no release answer
        {{"1.2", "1.3", 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.check.installed) + " -> " + c.check.available);
        // Has to be set before model(), because initialising the model already runs the update
        // check, as the next expectation shows.
        s_update = c.check;
        LauncherModel& lm = model();
        EXPECT_STREQ(lm.toolchain_installed, c.check.installed);
        launcher_model_start_ensure_toolchain(&lm);
        if (c.offered) {
            EXPECT_STREQ(lm.job_text, "Downloading toolchain update…");
            finish();
            EXPECT_EQ(fake.toolchain_mode, 2);
        } else {
            EXPECT_EQ(launcher_model_job_running(&lm), 0);
            EXPECT_STREQ(lm.job_text, "Using the build tools found.");
        }
    }
}

// A model re-created at the same address never takes the older job.
TEST_F(PrepJob, RecreatedModelIgnoresTheOldJob) {
    fake.output = "/nonexistent-build/old";
    LauncherModel& lm = model();
    close_gate();
    launcher_model_start_rebuild(&lm);
    wait_at_gate();
    LauncherModel* same = m.get();
    // Initialises the model again in place while the old worker is still held at the gate, so the
    // address alone cannot tell whose job it is.
    launcher_model_init(same, nullptr, &info, nullptr);
    open_gate();
    launcher_model_finish_job(same);
    // Extra polls give a late result the chance to show up; the old output must not reach
    // relaunch_path.
    for (int i = 0; i < 3; ++i) launcher_model_poll_prepare_disc(same);
    EXPECT_STREQ(same->relaunch_path, "");
    EXPECT_EQ(launcher_model_job_running(same), 0);
    // A new job of the new model still runs and is taken.
    fake.output = "/nonexistent-build/new";
    // Initialising directly bypasses model(), which normally fills in the disc, and a rebuild
    // needs one.
    std::strcpy(same->media_path, "/discs/game.cue");
    launcher_model_start_rebuild(same);
    finish();
    EXPECT_STREQ(same->relaunch_path, "/nonexistent-build/new");
}

}  // namespace

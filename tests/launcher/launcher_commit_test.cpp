// The run's mod commit job against a fake provider that prepares in the
// background: progress, outcomes and their texts, cancellation, refusals
// and the observed preparation.
#include "launcher/shell/launcher_commit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher/dorvik_launcher.h"

namespace {

// What the fake provider does: how many polls before it is ready, what
// its poll and commit answer.
struct Fake {
    // Atomic because the worker thread counts while the test thread may read.
    std::atomic<int> polls{0};
    // With 2, the first poll answers 0 for "working" and the second gives poll_answer.
    int polls_to_ready = 2;
    int32_t poll_answer = 1;  // after polls_to_ready
    int32_t commit_answer = 1;
    int throw_kind = 0;  // 1 std::runtime_error, 2 an int, 3 an int from the preparation
    std::atomic<bool> hold{false};  // poll keeps answering "working"
    // Plain strings written by the worker; the tests read them only after the job was collected or
    // the worker joined.
    std::string begun, committed;
    const char* error = nullptr;
};
// The fake callbacks ignore their context argument and find the current test's Fake here.
Fake* s_fake = nullptr;

int32_t fake_begin(void*, const char* path) {
    s_fake->begun = path;
    return 1;
}
// The count goes up before anything else, so a poll that throws is counted too. The first poll
// reports the fraction 1.5, which is out of range, and later ones report 0.25.
int32_t fake_poll(void*, float* fraction, char* message, size_t size) {
    const int n = ++s_fake->polls;
    if (s_fake->throw_kind == 3) throw 9;
    *fraction = n == 1 ? 1.5f : 0.25f;
    std::snprintf(message, size, "step %d", n);
    if (s_fake->hold.load() || n < s_fake->polls_to_ready) return 0;
    return s_fake->poll_answer;
}
// The path is recorded before a throw, so an empty string means that the commit was never called.
int32_t fake_commit(void*, const char* path) {
    s_fake->committed = path;
    if (s_fake->throw_kind == 1) throw std::runtime_error("disk full");
    if (s_fake->throw_kind == 2) throw 7;
    return s_fake->commit_answer;
}
const char* fake_error(void*) {
    return s_fake->error;
}

class CommitJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fake = &fake;
        // Any value but 0, together with the prepare callbacks, makes the provider one that
        // prepares in the background.
        provider.prepare_token = 5;
        provider.prepare_begin = fake_begin;
        provider.prepare_poll = fake_poll;
        provider.commit = fake_commit;
        provider.error = fake_error;
        launcher_commit_open();
    }
    void TearDown() override {
        // Has to come before s_fake is cleared: closing joins the worker, which may still be
        // calling the fake.
        launcher_commit_close();
        s_fake = nullptr;
    }
    // Starts a job for `path` and waits until the worker finished.
    LauncherCommitResult run(const char* path, bool play) {
        EXPECT_TRUE(launcher_commit_request(&provider, path, play));
        // The job counts as running from the request on, before the worker is started, and until
        // its result is collected.
        EXPECT_TRUE(launcher_commit_running());
        EXPECT_TRUE(launcher_commit_start_pending());
        LauncherCommitResult r{};
        while (!launcher_commit_collect(&r)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(launcher_commit_running());
        return r;
    }
    Fake fake;
    DorvikLauncherCModProvider provider{};
};

}  // namespace

TEST_F(CommitJobTest, PreparesThenCommitsForTheMedia) {
    ASSERT_TRUE(launcher_commit_provider_prepares(&provider));
    const LauncherCommitResult r = run("/discs/game.cue", true);
    EXPECT_TRUE(r.succeeded);
    EXPECT_TRUE(r.play);
    EXPECT_FALSE(r.canceled);
    EXPECT_EQ(fake.begun, "/discs/game.cue");
    EXPECT_EQ(fake.committed, "/discs/game.cue");
    // Ready on the second poll, and no polling after that.
    EXPECT_EQ(fake.polls.load(), 2);
}

// A null or empty provider text gives the default message. An exception's own text is used when it
// is a standard exception; other thrown values get a fixed text that depends on whether the commit
// or the preparation threw.
TEST_F(CommitJobTest, FailuresCarryTheProviderTextOrTheDefault) {
    const struct {
        int32_t poll_answer, commit_answer;
        int throw_kind;
        const char* provider_error;
        const char* want;
    } cases[] = {
        {1, 0, 0, nullptr, "The mod operation failed."},
        {1, 0, 0, "", "The mod operation failed."},
        {1, 0, 0, "Texture pack is missing", "Texture pack is missing"},
        {-1, 1, 0, nullptr, "step 2"},  // a failed preparation says why in its message
        {1, 1, 1, nullptr, "disk full"},
        {1, 1, 2, nullptr, "The mod operation raised an exception."},
        {1, 1, 3, nullptr, "The mod preparation callback raised an exception."},
    };
    for (const auto& c : cases) {
        // The message contains the count. Without the reset the fourth case would begin at poll 7
        // and report "step 7" instead of "step 2".
        fake.polls = 0;
        fake.poll_answer = c.poll_answer;
        fake.commit_answer = c.commit_answer;
        fake.throw_kind = c.throw_kind;
        fake.error = c.provider_error;
        const LauncherCommitResult r = run("/d.cue", false);
        EXPECT_FALSE(r.succeeded) << c.want;
        EXPECT_STREQ(r.error, c.want);
    }
}

TEST_F(CommitJobTest, CancelStopsThePreparationBeforeTheCommit) {
    // Set before the request, so the preparation cannot finish and the job ends only through the
    // cancel.
    fake.hold = true;
    ASSERT_TRUE(launcher_commit_request(&provider, "/d.cue", true));
    ASSERT_TRUE(launcher_commit_start_pending());
    // The poll count moves before the worker publishes what the poll said:
    // wait for the published text of the second poll or a later one.
    LauncherCommitProgress p = launcher_commit_progress();
    // Waits past "step 1" because that poll's fraction was out of range; from "step 2" on the
    // published fraction is 0.25.
    while (std::string(p.message).rfind("step ", 0) != 0 || std::string(p.message) == "step 1") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        p = launcher_commit_progress();
    }
    EXPECT_TRUE(p.can_cancel);
    EXPECT_FALSE(p.cancel_requested);
    EXPECT_FLOAT_EQ(p.fraction, 0.25f) << "out-of-range fractions read as unknown, later ones pass";
    EXPECT_EQ(std::string(p.message).rfind("step ", 0), 0u);
    EXPECT_FALSE(launcher_commit_request(&provider, "/other.cue", true)) << "one job at a time";
    // Only asks the worker to stop. The job is over when collect below returns a result.
    launcher_commit_cancel();
    EXPECT_TRUE(launcher_commit_progress().cancel_requested);
    LauncherCommitResult r{};
    while (!launcher_commit_collect(&r)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(r.canceled);
    EXPECT_FALSE(r.succeeded);
    EXPECT_STREQ(r.error, "Preparation canceled.");
    EXPECT_TRUE(fake.committed.empty());
}

TEST_F(CommitJobTest, CloseJoinsAWorkerThatStillRuns) {
    fake.hold = true;
    ASSERT_TRUE(launcher_commit_request(&provider, "/d.cue", false));
    ASSERT_TRUE(launcher_commit_start_pending());
    // No collect is needed before closing, even though the fake would answer "working" forever.
    launcher_commit_close();  // cancels and joins; the test ends without a live thread
    EXPECT_FALSE(launcher_commit_available());
    EXPECT_FALSE(launcher_commit_request(&provider, "/d.cue", false)) << "no requests outside a run";
    EXPECT_TRUE(fake.committed.empty());
    // Opens again so that the close in TearDown has an open run to end.
    launcher_commit_open();
}

// Observing answers true when the token or the path differs from the last observed pair, and false
// when both are the same.
TEST_F(CommitJobTest, ObservesTokenAndPathChanges) {
    EXPECT_TRUE(launcher_commit_observe(&provider, "/a.cue"));
    EXPECT_FALSE(launcher_commit_observe(&provider, "/a.cue"));
    EXPECT_TRUE(launcher_commit_observe(&provider, "/b.cue"));
    provider.prepare_token = 6;
    EXPECT_TRUE(launcher_commit_observe(&provider, "/b.cue"));
    EXPECT_FALSE(launcher_commit_observe(&provider, "/b.cue"));
    // A copy, so the fixture's provider keeps its token and callbacks.
    DorvikLauncherCModProvider sync = provider;
    sync.prepare_token = 0;
    EXPECT_FALSE(launcher_commit_provider_prepares(&sync)) << "token 0: Play commits synchronously";
    sync.prepare_token = 1;
    sync.prepare_poll = nullptr;
    EXPECT_FALSE(launcher_commit_provider_prepares(&sync));
    EXPECT_FALSE(launcher_commit_provider_prepares(nullptr));
}

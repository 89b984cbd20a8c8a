// Play: the synchronous commit and its failure texts, the BIOS recheck, the
// resume path, the hand-over to the run's background commit job, and
// provider exceptions that never leave the launcher's functions.
#include "launcher/pages/play.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "launcher/launcher_neighbours.h"
#include "launcher/shell/launcher_commit.h"
#include "pages_fixture.h"

namespace {

// State behind the fake mod provider's callbacks. A set throw_kind takes effect before answer is
// looked at, so the answer of 1 in the throwing cases is not reached.
struct Provider {
    int commits = 0;
    int32_t answer = 1;
    int throw_kind = 0;  // 1 std::runtime_error, 2 an int
    const char* error = nullptr;
};
Provider s_p;

int32_t commit(void*, const char*) {
    // Counted before any throw, so commits is the number of attempts and not of successes.
    ++s_p.commits;
    if (s_p.throw_kind == 1) throw std::runtime_error("disk full");
    if (s_p.throw_kind == 2) throw 7;
    return s_p.answer;
}
const char* error(void*) {
    return s_p.error;
}
int32_t begin(void*, const char*) {
    return 1;
}
// Full progress and 1 at the first poll report the preparation as finished, so the background job
// has nothing to wait for.
int32_t poll_ready(void*, float* fraction, char*, size_t) {
    *fraction = 1.0f;
    return 1;
}

// The verdict that bios_check copies out; a test sets it before each launch.
DorvikLauncherCBiosVerify s_bios{};
int bios_check(const char*, DorvikLauncherCBiosVerify* out) {
    *out = s_bios;
    return 1;
}

class Play : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // The prepare callbacks stay null unless a test fills them in, which leaves Play on the
        // synchronous commit.
        s_p = Provider{};
        provider.commit = commit;
        provider.error = error;
    }
    void TearDown() override {
        // The commit job is closed first, because it may still use provider, a member of this
        // fixture.
        launcher_commit_close();
        PagesTest::TearDown();
    }
    LauncherModel& with_provider() {
        // The provider has to be in info before model() builds the model from it.
        info.mods = &provider;
        return model(file("game.cue").c_str());
    }
    DorvikLauncherCModProvider provider{};
};

TEST_F(Play, WithoutAProviderPlayStartsAtOnce) {
    // The order matters: launcher_commit_open stays in effect afterwards, so the round without it
    // has to come first.
    for (const bool window : {false, true}) {
        if (window) launcher_commit_open();
        LauncherModel& lm = model(file("game.cue").c_str());
        EXPECT_EQ(launch_play_now(&lm), 1);
        EXPECT_EQ(lm.exit_request, 1) << window;
    }
}

TEST_F(Play, AFailedCommitLandsOnTheModsViewWithItsText) {
    launcher_commit_open();
    // A refusal shows the provider's text, or the default when that is null or empty. A
    // std::exception shows its what() text, and any other thrown value gets a fixed sentence.
    struct Case {
        int32_t answer;
        int throw_kind;
        const char* error;
        const char* want;
    } cases[] = {
        {0, 0, "", "The mod operation failed."},
        {0, 0, nullptr, "The mod operation failed."},
        {0, 0, "Texture pack is missing", "Texture pack is missing"},
        {1, 1, nullptr, "disk full"},
        {1, 2, nullptr, "The mod operation raised an exception."},
    };
    for (const Case& c : cases) {
        LauncherModel& lm = with_provider();
        s_p.answer = c.answer;
        s_p.throw_kind = c.throw_kind;
        s_p.error = c.error;
        launcher_model_launch_request(&lm);
        // The request is only noted at first and may fall due at the first or the second query;
        // the || stops asking once it is due.
        ASSERT_TRUE(launcher_model_launch_due(&lm) || launcher_model_launch_due(&lm));
        // Finishing with the 0 of a failed launch withdraws the announcement, which makes Play
        // usable again.
        launcher_model_launch_finish(&lm, launch_play_now(&lm));
        EXPECT_STREQ(lm.mod_status, c.want);
        EXPECT_EQ(lm.view, LAUNCHER_VIEW_MODS);
        EXPECT_EQ(lm.exit_request, 0);
        EXPECT_FALSE(launcher_model_launch_announced(&lm)) << "Play is offered again";
    }
}

TEST_F(Play, ModCommitRechecksTheBios) {
    info.offers_bios_choice = 1;
    info.verify_bios = bios_check;
    s_bios = DorvikLauncherCBiosVerify{1, 0, "", 0, 0};
    LauncherModel& lm = with_provider();
    EXPECT_EQ(mod_commit_launch(&lm, lm.media_path), 1);
    s_bios = DorvikLauncherCBiosVerify{0, 0, "That file is not a usable BIOS.", 0, 0};
    EXPECT_EQ(mod_commit_launch(&lm, lm.media_path), 0);
    EXPECT_STREQ(lm.mod_status, "That file is not a usable BIOS.");
    // Two commits for two launches: the second was refused for its BIOS although its commit ran.
    EXPECT_EQ(s_p.commits, 2);
}

TEST_F(Play, ABackgroundProviderCommitsOnTheJobExceptWhenResuming) {
    // With a token and the prepare callbacks the provider can work in the background, which moves
    // the commit from Play into the job.
    provider.prepare_token = 3;
    provider.prepare_begin = begin;
    provider.prepare_poll = poll_ready;
    launcher_commit_open();
    // This makes the launch a resume, which commits inside the call even though the provider could
    // use the job.
    info.host_managed = 1;
    LauncherModel& resumed = with_provider();
    EXPECT_EQ(launch_play_now(&resumed), 1);
    EXPECT_EQ(resumed.exit_request, 1);
    EXPECT_EQ(s_p.commits, 1) << "resuming commits at once";
    EXPECT_FALSE(launcher_commit_running());

    info.host_managed = 0;
    LauncherModel& lm = with_provider();
    EXPECT_EQ(launch_play_now(&lm), 1) << "the launch continues in the job";
    EXPECT_EQ(lm.exit_request, 0);
    EXPECT_TRUE(launcher_commit_running());
    // The second press neither fails nor queues another job: the final count of 2 is one commit
    // from the resume and one from the job.
    EXPECT_EQ(launch_play_now(&lm), 1) << "a second Play while it runs";
    // Play only leaves the job pending. It has to be started here before the loop below can
    // collect a result.
    ASSERT_TRUE(launcher_commit_start_pending());
    LauncherCommitResult r{};
    while (!launcher_commit_collect(&r)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(r.succeeded && r.play);
    EXPECT_EQ(s_p.commits, 2);
}

TEST_F(Play, NoteErrorUsesTheProviderTextOrTheDefault) {
    LauncherModel& lm = with_provider();
    s_p.error = "Conflicting mods";
    mod_note_error(&lm);
    EXPECT_STREQ(lm.mod_status, "Conflicting mods");
    // An empty text after a real one has to bring the default and not leave the earlier message
    // standing.
    s_p.error = "";
    mod_note_error(&lm);
    EXPECT_STREQ(lm.mod_status, "The mod operation failed.");
}

}  // namespace

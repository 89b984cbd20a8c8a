// The window-less netplay hand-off through the entry point: a fake netplay
// table and mod provider of C function pointers with configurable answers,
// launch records in the test's own folder.
#include "launcher/shell/netplay_handoff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/launcher/launcher_window_fake.h"

namespace fs = std::filesystem;

namespace {

// Runs the launcher's entry point with an environment variable naming a launch record, then checks
// the return code, the line on stderr, the status file beside the record and the caller's
// settings. The plain C callbacks ignore their context pointer, so they take their answers from
// the global g_answers and note their calls there; SetUp resets it for each test. A refusal by
// ingest, fill or commit ends the run with 1 and a reason. Tests change one answer or table entry
// between runs and put it back before trying the next.
struct Answers {
    // Here 0 means accepted and other values refuse the record, while for `fill`, `valid` and
    // `commit` below it is 1 that means success.
    int32_t ingest = 0;
    std::string ingest_message;
    int32_t fill = 1;
    int32_t valid = 1;
    const char* last_error = nullptr;
    int32_t commit = 1;
    int ingests = 0, clears = 0;
    size_t ingested_bytes = 0;
    std::string committed_media;
} g_answers;

int32_t ingest(void*, const char* text, char* message, size_t size) {
    ++g_answers.ingests;
    // Keeping the length is enough to show that a record of the largest size arrives whole.
    g_answers.ingested_bytes = std::strlen(text);
    // Always writes a terminated text, so with no message set the launcher sees an empty string
    // and not whatever its buffer held.
    std::snprintf(message, size, "%s", g_answers.ingest_message.c_str());
    return g_answers.ingest;
}

int32_t fill(void*, DorvikLauncherCNetplayLaunch* launch) {
    launch->valid = g_answers.valid;
    launch->local_slot = 1;
    launch->session_id = 4242;
    std::strcpy(launch->peer, "10.0.0.2:7777");
    return g_answers.fill;
}

const char* last_error(void*) {
    return g_answers.last_error;
}

void clear_pending(void*) {
    ++g_answers.clears;
}

int32_t commit_netplay(void*, const char* media) {
    // Copied into a string, so that the check after the run does not depend on the launcher's
    // pointer still being valid.
    g_answers.committed_media = media;
    return g_answers.commit;
}

// Reads the bytes unchanged. A file that does not exist gives an empty string, so a missing status
// file shows up as a failed comparison.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class NetplayHandoffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_answers = Answers{};
        launcher_window_script_reset();
        table_.ingest_launch = ingest;
        table_.fill_launch = fill;
        table_.last_error = last_error;
        table_.clear_launch_pending = clear_pending;
        mods_.commit_netplay = commit_netplay;
        info_.netplay = &table_;
        info_.mods = &mods_;
        record_ = (fs::current_path() / "launch.json").string();
        write_record(std::string("{\"handoff_launch\":{}}"));
        // A marker value: the hand-off must leave it at 2 whether it succeeds or fails.
        settings_.WindowScale = 2;
    }
    void write_record(const std::string& text) { std::ofstream(record_, std::ios::binary) << text; }
    int32_t run() {
        // Set anew for each run, because the launcher empties the variable once it has taken the
        // record.
        setenv("DORVIK_NETPLAY_LAUNCH", record_.c_str(), 1);
        testing::internal::CaptureStderr();
        const int32_t rc = dorvik_launcher_run_window("T", &settings_, &info_, nullptr, "disc.cue", out_, sizeof out_);
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string status() { return read_file(record_ + ".status"); }
    // Does the run itself and then checks all the places a failure shows. It expects
    // NetplayLaunch.valid to be 0, and nothing resets the settings between runs, so within a test
    // it has to come before the first successful run.
    void expect_failure(const std::string& why) {
        EXPECT_EQ(run(), 1) << why;
        EXPECT_EQ(err_, "netplay handoff: " + why + "\n");
        EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
        EXPECT_EQ(settings_.WindowScale, 2);
        EXPECT_EQ(settings_.NetplayLaunch.valid, 0) << "settings untouched";
        EXPECT_TRUE(launcher_window_script().opened_title.empty()) << "no window";
    }

    DorvikLauncherCNetplayCallbacks table_{};
    DorvikLauncherCModProvider mods_{};
    DorvikLauncherCGameInfo info_{};
    DorvikLauncherCSettings settings_{};
    std::string record_, err_;
    char out_[64] = "";
};

TEST_F(NetplayHandoffTest, SuccessCopiesTheMatchAndAnswersOk) {
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(err_, "netplay handoff: " + record_ + " -> session 4242, slot 1\n");
    EXPECT_EQ(status(), "{\"ok\":true}\n");
    // Eleven characters of JSON and the line end, so nothing else follows in the file.
    EXPECT_EQ(status().size(), 12u);
    EXPECT_EQ(settings_.NetplayLaunch.valid, 1);
    EXPECT_EQ(settings_.NetplayLaunch.session_id, 4242u);
    EXPECT_STREQ(settings_.NetplayLaunch.peer, "10.0.0.2:7777");
    EXPECT_EQ(settings_.WindowScale, 2) << "nothing else written back";
    EXPECT_STREQ(out_, "disc.cue");
    EXPECT_EQ(g_answers.committed_media, "disc.cue");
    EXPECT_EQ(g_answers.clears, 1);
    // The variable is left set but empty. If it had been removed, getenv would return null, which
    // does not match "".
    EXPECT_STREQ(std::getenv("DORVIK_NETPLAY_LAUNCH"), "") << "consumed";
    EXPECT_TRUE(launcher_window_script().opened_title.empty()) << "no window";
    // The next showing is an ordinary one.
    launcher_window_script().opens = false;
    // Called directly, since run() would name the record again. The scripted window refuses to
    // open, and the 2 shows that this call did go on to the window; the ingest count staying at 1
    // shows that the record was not read twice.
    EXPECT_EQ(dorvik_launcher_run_window("T", &settings_, &info_, nullptr, nullptr, nullptr, 0), 2);
    EXPECT_EQ(g_answers.ingests, 1);
}

TEST_F(NetplayHandoffTest, RecordSizeLimits) {
    write_record("");
    expect_failure("the launch record " + record_ + " is empty or too large");
    write_record(std::string(kNetplayRecordMaxBytes + 1, ' '));
    expect_failure("the launch record " + record_ + " is empty or too large");
    fs::remove(record_);
    expect_failure("cannot read the launch record " + record_);
    // The limit itself is still allowed and one byte more is not. This successful run stands last
    // because it fills the match settings.
    write_record(std::string(kNetplayRecordMaxBytes, ' '));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_answers.ingested_bytes, static_cast<size_t>(kNetplayRecordMaxBytes));
}

TEST_F(NetplayHandoffTest, HostRefusalsEndInTheirMessages) {
    const std::string cannot =
        "this build of the game cannot start a match it did not negotiate itself; update the game";
    // A host without the table, without fill or without ingest gets the same answer. Each is put
    // back before the next is taken away, so one thing is missing at a time.
    info_.netplay = nullptr;
    expect_failure(cannot);
    info_.netplay = &table_;
    table_.fill_launch = nullptr;
    expect_failure(cannot);
    table_.fill_launch = fill;
    table_.ingest_launch = nullptr;
    expect_failure(cannot);
    table_.ingest_launch = ingest;

    // Without a text from the host the launcher uses its own sentence; with one, the host's text
    // is passed on as it is.
    g_answers.ingest = 1;
    expect_failure("the game refused the launch record");
    g_answers.ingest_message = "the launch record has no launch";
    expect_failure("the launch record has no launch");
    g_answers.ingest = 0;

    // The host's last error follows after a colon. An empty text, or a table without last_error,
    // leaves the sentence without the colon.
    g_answers.fill = 0;
    g_answers.last_error = "x";
    expect_failure("the game could not settle the match: x");
    g_answers.last_error = "";
    expect_failure("the game could not settle the match");
    g_answers.fill = 1;
    // A fill that reports success but leaves the match invalid counts as a failure too.
    g_answers.valid = 0;
    table_.last_error = nullptr;
    expect_failure("the game could not settle the match");
    g_answers.valid = 1;

    g_answers.commit = 0;
    expect_failure("the game's mods could not be cleared for the match");
    // The counter has been running since SetUp, so none of the refusals above cleared the pending
    // launch either.
    EXPECT_EQ(g_answers.clears, 0);
}

TEST_F(NetplayHandoffTest, StatusEscapesTheMessage) {
    g_answers.ingest = 1;
    // Quotes and backslashes are escaped, while the line break and the tab each become a space,
    // which keeps the status on one line.
    g_answers.ingest_message = "bad \"room\"\nat C:\\x\tend";
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"bad \\\"room\\\" at C:\\\\x end\"}\n");
}

TEST_F(NetplayHandoffTest, NeverPrintsTheRecord) {
    write_record("{\"handoff_launch\":{\"key\":\"SECRETKEY\"}}");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(err_.find("SECRETKEY"), std::string::npos);
    // Covers the refused record as well, where a reason is written to stderr and to the status
    // file and could carry part of the record along.
    g_answers.ingest = 1;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(err_.find("SECRETKEY"), std::string::npos);
    EXPECT_EQ(status().find("SECRETKEY"), std::string::npos);
}

}  // namespace

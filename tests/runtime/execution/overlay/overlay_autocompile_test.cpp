/*
 * Drives the overlay compile runner through its public calls, with a fake compiler script as the
 * child process and recording fakes behind shard prepare, commit and rescan. A typical case writes
 * the text the fake is to print, configures its argv, starts a run with autocompile_request, and
 * polls from the test's own thread until the runner is idle. The outcome is then read from the
 * status and report JSON, the fakes' records and the captured log. The runner's state belongs to
 * the process, so the fixture resets it around each test, and table-driven cases reset it again
 * per entry. Other cases need no run at all: command splitting, the codegen hash check, the
 * compiler probe and configuration errors.
 */
#include "runtime/execution/overlay/overlay_autocompile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "runtime/execution/overlay/autocompile_test_support.h"

namespace {

using actest::EnvGuard;
using actest::ScratchDir;

// A run counts as a success when such a line is seen with failed=0 and the child exits with 0;
// skipped=1 does no harm. The line feed is part of the constant because a result without one is
// not accepted.
const std::string kGoodResult = "PSX_SHARD_RESULT ok=2 failed=0 skipped=1\n";

// Shared setup for the cases that touch the runner's process-wide state: a Python interpreter, a
// scratch folder and guarded environment variables.
class AutocompileTest : public ::testing::Test {
  protected:
    // The assertion on the interpreter is fatal, so without Python the test body is not entered
    // and no case tries to start an empty program name.
    void SetUp() override {
        autocompile_reset_for_tests();
        autocompile_fakes_reset();
        autocompile_set_clock_for_tests(nullptr);
        python = actest::python();
        ASSERT_FALSE(python.empty());
    }
    // Runs before the members are destroyed, so the runner is reset while the scratch folder and
    // the environment guard still exist. The clock is put back because a case may have installed
    // its own.
    void TearDown() override {
        autocompile_reset_for_tests();
        autocompile_set_clock_for_tests(nullptr);
    }
    // The fake compiler started as an argv, printing `output`.
    void configure_fake(const std::string& output, int exit_code = 0) {
        // The fake gets the path of the text, not the text itself, so a case can rewrite emit.txt
        // between two runs and get different output without configuring again.
        env.set("FAKE_COMPILER_EMIT", dir.path("emit.txt"));
        env.set("FAKE_COMPILER_EXIT", std::to_string(exit_code));
        actest::write_file(dir.path("emit.txt"), output);
        const char* argv[] = {python.c_str(), actest::kFakeCompiler.c_str()};
        autocompile_configure_argv(argv, 2, dir.root.c_str());
    }
    std::string python;
    ScratchDir dir;
    EnvGuard env;
};

// Quotes group and may sit inside a word, so a"b c"d is the one argument "ab cd", and a bare "" is
// an empty argument. A backslash escapes a quote or another backslash and is otherwise kept, as in
// plain\n. Single quotes, $, ; and | are ordinary characters.
TEST(AutocompileSplit, CommandStringsSplitByTheDocumentedRule) {
    struct Case {
        const char* text;
        std::vector<std::string> argv;
    } cases[] = {
        {"python3 a.py --x 1", {"python3", "a.py", "--x", "1"}},
        {"  py\t\"dir with space/a.py\"  ", {"py", "dir with space/a.py"}},
        {"a\"b c\"d", {"ab cd"}},
        {"say \\\"hi\\\" \"in \\\"q\\\"\"", {"say", "\"hi\"", "in \"q\""}},
        {"back\\\\slash plain\\n", {"back\\slash", "plain\\n"}},
        {"x \"\" y", {"x", "", "y"}},
        {"$(touch pwned); rm 'a b' | *", {"$(touch", "pwned);", "rm", "'a", "b'", "|", "*"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv;
        std::string error;
        EXPECT_TRUE(autocompile_split_command(c.text, &argv, &error)) << c.text;
        EXPECT_EQ(argv, c.argv) << c.text;
    }
    // An open quote at the end is the failing case: the split returns false and has to fill in the
    // error text. An empty command, by contrast, is a success with no arguments.
    std::vector<std::string> argv;
    std::string error;
    EXPECT_FALSE(autocompile_split_command("python3 \"unterminated", &argv, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(AutocompileTest, CommandLengthLimit) {
    // The filler makes the total exact: the interpreter path, one blank and the rest in x
    // characters add up to AUTOCOMPILE_CMD_MAX, 8191. That length is still accepted; the one
    // character added further down makes 8192, which is refused.
    std::string cmd = python + " " + std::string(AUTOCOMPILE_CMD_MAX - python.size() - 1, 'x');
    ASSERT_EQ(cmd.size(), 8191u);
    autocompile_configure(cmd.c_str(), nullptr);
    EXPECT_EQ(autocompile_configured(), 1);

    autocompile_reset_for_tests();
    cmd += "y";
    testing::internal::CaptureStderr();
    autocompile_configure(cmd.c_str(), "/somewhere");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_NE(err.find("command is 8192 chars, over the 8191-char limit; autocompile DISABLED"),
              std::string::npos);
    // A refused command leaves the runner unconfigured, so a request starts nothing and the run
    // count stays 0.
    EXPECT_EQ(autocompile_request(), 0);
    autocompile_poll_main();  // the lock was never set up: nothing happens
    EXPECT_EQ(actest::status()["runs"], 0);
}

// Each case is one compile run of the fake compiler printing `output`.
TEST_F(AutocompileTest, OutputLinesDecideTheRun) {
    // One character over the longest accepted path. The 767-character case drops the first
    // character with substr(1), so the two cases sit on either side of the limit.
    const std::string long_path(768, 'p');
    struct Case {
        const char* name;
        std::string output;
        int exit_code;
        bool result_line_seen;  // by the line reader, before the tail fallback
        bool success;
        // How many shard paths reach the prepare fake. An announcement that is empty or does not
        // start in column one gives 0 and leaves the run a success, while an overlong path or an
        // overlong line makes the run fail even though a good result line follows.
        uint32_t prepared;
    } cases[] = {
        {"plain result", kGoodResult, 0, true, true, 0},
        {"one more name=digits field", "PSX_SHARD_RESULT ok=2 failed=0 skipped=1 units_2=7\n", 0, true, true,
         0},
        {"other text after the fields", "PSX_SHARD_RESULT ok=2 failed=0 skipped=1 done\n", 0, false, false,
         0},
        // Not a result line, but the end-of-run search of the tail finds it.
        {"blank before the result", " " + kGoodResult, 0, false, true, 0},
        {"last line without line feed", kGoodResult.substr(0, kGoodResult.size() - 1), 0, false, false, 0},
        {"carriage returns ignored", "PSX_SHARD_RESULT ok=2 failed=0 skipped=1\r\n", 0, true, true, 0},
        {"failed units", "PSX_SHARD_RESULT ok=2 failed=1 skipped=0\n", 0, true, false, 0},
        {"non-zero exit", kGoodResult, 3, true, false, 0},
        {"no result at all", "hello\n", 0, false, false, 0},
        {"1023-character line", std::string(1023, 'x') + "\n" + kGoodResult, 0, true, true, 0},
        {"1024-character line", std::string(1024, 'x') + "\n" + kGoodResult, 0, true, false, 0},
        {"767-character shard path", "PSX_SHARD_PUBLISHED " + long_path.substr(1) + "\n" + kGoodResult, 0,
         true, true, 1},
        {"768-character shard path", "PSX_SHARD_PUBLISHED " + long_path + "\n" + kGoodResult, 0, true, false,
         0},
        {"announcement without a path", "PSX_SHARD_PUBLISHED \n" + kGoodResult, 0, true, true, 0},
        {"announcement not in column one", " PSX_SHARD_PUBLISHED /x.so\n" + kGoodResult, 0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        autocompile_reset_for_tests();
        autocompile_fakes_reset();
        configure_fake(c.output, c.exit_code);
        ASSERT_EQ(autocompile_request(), 1);
        // Read before any poll, because polling ends the run and that is where the tail search
        // happens. With a blank before the result, the flag is still 0 here and the run succeeds
        // afterwards. Cases that publish a shard skip this check and go straight to polling.
        if (c.prepared == 0) {
            actest::wait_for_done();
            EXPECT_EQ(actest::status()["shard_result_seen"], c.result_line_seen ? 1 : 0);
        }
        actest::poll_until_idle();
        nlohmann::json s = actest::status();
        EXPECT_EQ(s["state"], "idle");
        EXPECT_EQ(s["last_exit"], c.exit_code);
        EXPECT_EQ(s["consecutive_fails"], c.success ? 0 : 1);
        EXPECT_EQ(s["fails"], c.success ? 0 : 1);
        EXPECT_EQ(autocompile_fakes().prepared.size(), c.prepared);
        // The shard folder is rescanned once at the end of a run, whether it failed or not.
        EXPECT_EQ(autocompile_fakes().rescans, 1u);
    }
}

TEST_F(AutocompileTest, FailureClassesAndCompileErrors) {
    // Mixes well-formed failure lines, leading blanks and tabs, two malformed class names, and
    // compiler errors placed before the failure they belong to. load-delay, unknown-opcode and
    // class3 to class8 fill the eight class slots, so ninth and tenth find no room.
    std::string out =
        "COMPILE ERROR: first.c:1: bad\n"
        "  SHARD FAIL [load-delay] fn 80100000\n"
        "SHARD FAIL [load-delay] again\n"
        "TCC COMPILE ERROR\n"
        "note: in function\n"
        "x.c:3: error: boom\n"
        "\tSHARD FAIL [unknown-opcode] f\n"
        "SHARD FAIL [] no name\n"
        "SHARD FAIL [no closing bracket\n";
    for (int i = 3; i <= 8; ++i) out += "SHARD FAIL [class" + std::to_string(i) + "] unit\n";
    out += "SHARD FAIL [ninth] unit\nSHARD FAIL [tenth] unit\n";
    out += "PSX_SHARD_RESULT ok=0 failed=11 skipped=0\n";
    configure_fake(out);
    testing::internal::CaptureStderr();
    ASSERT_EQ(autocompile_request(), 1);
    actest::poll_until_idle();
    // A second run with yet another class: the overflow message stays single.
    actest::write_file(dir.path("emit.txt"), "SHARD FAIL [eleventh] unit\n" + kGoodResult);
    // The first run failed, so a retry delay is in force. The replacement clock is far beyond its
    // end; without it this second request could be turned down as too early.
    autocompile_set_clock_for_tests([]() -> uint64_t { return 1ull << 40; });
    ASSERT_EQ(autocompile_request(), 1);
    actest::poll_until_idle();
    std::string err = testing::internal::GetCapturedStderr();

    nlohmann::json r = actest::report();
    ASSERT_EQ(r["failure_classes"].size(), 8u);
    EXPECT_EQ(r["failure_classes"][0]["class"], "load-delay");
    EXPECT_EQ(r["failure_classes"][0]["count"], 2);
    EXPECT_EQ(r["failure_classes"][0]["first"], "SHARD FAIL [load-delay] fn 80100000");
    // An error line is attached to the failure that follows it: "first.c:1: bad" to load-delay and
    // the boom line to unknown-opcode. class3 has no error of its own and gets an empty string,
    // not the one of an earlier unit.
    EXPECT_EQ(r["failure_classes"][0]["first_error"], "first.c:1: bad");
    EXPECT_EQ(r["failure_classes"][1]["class"], "unknown-opcode");
    EXPECT_EQ(r["failure_classes"][1]["first_error"], "x.c:3: error: boom");
    EXPECT_EQ(r["failure_classes"][2]["first_error"], "");
    // The first run gives 2 load-delay, 1 unknown-opcode, 6 for class3 to class8 and 2 for ninth
    // and tenth, which is 11; the second adds eleventh, making 12. The empty and the unclosed
    // class names are not counted. Ninth, tenth and eleventh are the 3 lines without a slot.
    EXPECT_EQ(r["fail_lines"], 12);
    EXPECT_EQ(r["fail_lines_in_unnamed_classes"], 3);
    // Taken from the result lines (11 and then 0), not from counting the failure lines.
    EXPECT_EQ(r["units_failed"], 11);
    EXPECT_EQ(r["runs"], 2);
    EXPECT_EQ(r["runs_with_result"], 2);
    size_t first = err.find("more than 8 failure classes");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(err.find("more than 8 failure classes", first + 1), std::string::npos);
    EXPECT_NE(
        err.find("a unit failed and runs interpreted: SHARD FAIL [load-delay] fn 80100000 | first.c:1: bad"),
        std::string::npos);
}

// Polls by hand instead of using poll_until_idle, so the number of commits can be compared after
// every single poll.
TEST_F(AutocompileTest, PublishedShardsAreCommittedOnePerPoll) {
    std::string out;
    // The file names contain a blank, so the path has to be read up to the end of the line and not
    // up to the first space.
    for (int i = 0; i < 3; ++i)
        out += "PSX_SHARD_PUBLISHED " + dir.path("shard " + std::to_string(i) + ".so") + "\n";
    configure_fake(out + kGoodResult);
    ASSERT_EQ(autocompile_request(), 1);
    EXPECT_EQ(autocompile_request(), 0);  // one run at a time, and no failure counted for asking
    size_t committed = 0;
    int polls = 0;
    while (autocompile_busy() && polls++ < 200000) {
        autocompile_poll_main();
        size_t now = autocompile_fakes().committed.size();
        // The list of commits never shrinks during the run, so the unsigned difference cannot
        // wrap. Committing one shard per poll bounds the work done in one call on the main thread.
        EXPECT_LE(now - committed, 1u);
        committed = now;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    AutocompileFakes& f = autocompile_fakes();
    std::vector<std::string> expected = {dir.path("shard 0.so"), dir.path("shard 1.so"),
                                         dir.path("shard 2.so")};
    EXPECT_EQ(f.committed, expected);
    // No prepared record is left over: each was released after its commit.
    EXPECT_EQ(f.live_records, 0u);
    EXPECT_EQ(f.rescans, 1u);
    nlohmann::json s = actest::status();
    EXPECT_EQ(s["fails"], 0);
    EXPECT_EQ(s["rescans"], 4);  // three commits and the end of the run
    // At most one prepared shard was waiting for its commit at a time, although three were
    // announced together.
    EXPECT_EQ(s["publish_ready_highwater"], 1);
    EXPECT_EQ(s["publish_prepare_count"], 3);
}

// A shard gets three prepare attempts in all, that is the first and two retries. Two refusals
// therefore cost 2 retries and still succeed, while a third refusal counts as one give-up and
// fails the run. A commit that returns 0 also fails the run, despite the good result line.
TEST_F(AutocompileTest, PrepareAndCommitFailures) {
    struct Case {
        const char* name;
        int failures_left;
        bool refuse_all;
        int commit_result;
        bool success;
        // committed counts calls to the commit fake, so it is 1 even where the commit registers
        // nothing.
        uint32_t retries, giveups, committed;
    } cases[] = {
        {"two refusals, then accepted", 2, false, 1, true, 2, 0, 1},
        {"refused three times", 0, true, 1, false, 2, 1, 0},
        {"commit registers nothing", 0, false, 0, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        autocompile_reset_for_tests();
        autocompile_fakes_reset();
        autocompile_fakes().prepare_failures_left = c.failures_left;
        autocompile_fakes().prepare_refuse_all = c.refuse_all;
        autocompile_fakes().commit_result = c.commit_result;
        configure_fake("PSX_SHARD_PUBLISHED /cache/a.so\n" + kGoodResult);
        ASSERT_EQ(autocompile_request(), 1);
        actest::poll_until_idle();
        nlohmann::json s = actest::status();
        EXPECT_EQ(s["fails"], c.success ? 0 : 1);
        EXPECT_EQ(s["publish_prepare_retry"], c.retries);
        EXPECT_EQ(s["publish_prepare_giveup"], c.giveups);
        EXPECT_EQ(autocompile_fakes().committed.size(), c.committed);
        EXPECT_EQ(autocompile_fakes().live_records, 0u);
    }
}

// Kept at namespace scope so that the captureless clock function below can read it while the test
// moves it forward by hand.
uint64_t s_fake_now = 0;
uint64_t fake_now() {
    return s_fake_now;
}

TEST_F(AutocompileTest, FailedStartsBackOffExponentially) {
    autocompile_set_clock_for_tests(fake_now);
    s_fake_now = 1000;
    // The interpreter exists, but its working folder does not: every start fails.
    const char* argv[] = {python.c_str(), "-c", "pass"};
    autocompile_configure_argv(argv, 3, dir.path("missing folder").c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // 33 rounds go past both caps. The consecutive count stops at 31 while the total goes on to
    // 33.
    for (uint32_t c = 0; c < 33; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(autocompile_request(), 0);
        // The delay doubles from 1000 ms: 256000 at c = 8, and at c = 9 the 512000 it would reach
        // is cut to 300000.
        uint64_t delay = c >= 9 ? 300000 : 1000ull << c;
        nlohmann::json s = actest::status();
        EXPECT_EQ(s["retry_ms"], delay);
        EXPECT_EQ(s["consecutive_fails"], c < 31 ? c + 1 : 31);
        EXPECT_EQ(s["fails"], c + 1);
        // Stops one millisecond short of the delay, where a request is refused without counting as
        // a failure. After the last millisecond the next round's request is a real attempt again:
        // after the first failure at 1000, 1999 is too early and 2000 is due.
        s_fake_now += delay - 1;
        EXPECT_EQ(autocompile_request(), 0);  // still too early: not a failure
        EXPECT_EQ(actest::status()["fails"], c + 1);
        s_fake_now += 1;
    }
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(
        std::string(autocompile_degraded_reason()).find("overlay autocompile failed 3 consecutive runs"),
        std::string::npos);
    size_t warn = out.find("WARNING: overlay autocompile has failed 3 consecutive runs");
    ASSERT_NE(warn, std::string::npos);
    EXPECT_NE(out.find("(no output captured)"), std::string::npos);
    // The search starts past the 58 characters matched above, so it would find a second warning.
    // The 30 later failures must not print one.
    EXPECT_EQ(out.find("consecutive runs", warn + 60), std::string::npos);
}

TEST_F(AutocompileTest, ChildSeesItsArgvEnvironmentAndFolderUntouched) {
    env.set("TEMP", "/elsewhere");
    // The lower-case name is set as well because the child must not receive it: only the
    // upper-case names are pointed at the cache's own tmp folder.
    env.set("tmp", "/lower");
    env.set("TMPDIR", "/third");
    env.set("PSX_OVERLAY_CAPTURES", "/old/captures.json");
    env.set("FAKE_COMPILER_DUMP", dir.path("dump.json"));
    std::string cache = dir.path("shard cache");
    autocompile_set_cache_paths(cache.c_str(), dir.path("caps \"x\".json").c_str());
    std::string work = dir.path("work dir");
    std::filesystem::create_directories(work);
    std::vector<std::string> args = {
        python, actest::kFakeCompiler, "arg with space", "quote\"in", "it's", "back\\slash",
        "",     "$(touch pwned)",      "a;b|c*"};
    std::vector<const char*> argv;
    // These pointers refer into the strings of args, so args must not be changed until the runner
    // has been configured.
    for (const auto& a : args) argv.push_back(a.c_str());
    autocompile_configure_argv(argv.data(), static_cast<uint32_t>(argv.size()), work.c_str());
    ASSERT_EQ(autocompile_request(), 1);
    actest::poll_until_idle();

    nlohmann::json dump = nlohmann::json::parse(actest::read_file(dir.path("dump.json")));
    std::vector<std::string> got = dump["argv"];
    // The first dumped entry stands for the script, which is the second entry of args after the
    // interpreter. Hence the offsets 1 and 2, leaving the seven real arguments to compare.
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()),
              std::vector<std::string>(args.begin() + 2, args.end()));
    // Both sides are made canonical because the scratch path may contain symbolic links, which a
    // process's current folder shows resolved.
    EXPECT_EQ(std::filesystem::canonical(dump["cwd"].get<std::string>()), std::filesystem::canonical(work));
    // Had a shell read the arguments, its command substitution would have created this file in the
    // child's working folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(work) / "pwned"));
    const nlohmann::json& e = dump["env"];
    std::string tmp = cache + "/tmp";
    EXPECT_EQ(e["TEMP"], tmp);
    EXPECT_EQ(e["TMP"], tmp);
    EXPECT_EQ(e["TMPDIR"], tmp);
    EXPECT_FALSE(e.contains("tmp"));
    EXPECT_EQ(e["PSX_OVERLAY_CACHE_DIR"], cache);
    EXPECT_EQ(e["PSX_OVERLAY_CAPTURES"], dir.path("caps \"x\".json"));
    EXPECT_EQ(e["PSX_OVERLAY_LIVE_AUTOCOMPILE"], "1");
    EXPECT_EQ(e["PSX_OVERLAY_FLAVOR"], "0");
    EXPECT_EQ(e["PSX_OVERLAY_ARCH_ABI"], "linux-x64");
    struct stat st;
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    // The temporary folder is created for its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_STREQ(getenv("TEMP"), "/elsewhere");  // our own environment is left alone

    // The same through a configured command string: split, never a shell.
    autocompile_reset_for_tests();
    std::string cmd = python + " \"" + actest::kFakeCompiler + "\" \"two words\" $(touch pwned2) \\\"q\\\"";
    autocompile_configure(cmd.c_str(), work.c_str());
    ASSERT_EQ(autocompile_request(), 1);
    actest::poll_until_idle();
    dump = nlohmann::json::parse(actest::read_file(dir.path("dump.json")));
    got = dump["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()),
              (std::vector<std::string>{"two words", "$(touch", "pwned2)", "\"q\""}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(work) / "pwned2)"));
}

// The pid file tells the test that the child is really running before shutdown is called. The wait
// gives up after 200000 steps of half a millisecond, about 100 seconds plus overhead.
TEST_F(AutocompileTest, ShutdownEndsARunningChild) {
    env.set("FAKE_COMPILER_PID", dir.path("pid"));
    configure_fake("PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n");
    ASSERT_EQ(autocompile_request(), 1);
    for (int i = 0; i < 200000 && !std::filesystem::exists(dir.path("pid")); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    int pid = std::stoi(actest::read_file(dir.path("pid")));
    EXPECT_EQ(autocompile_request(), 0);
    EXPECT_EQ(autocompile_busy(), 1);
    autocompile_shutdown();
    EXPECT_EQ(autocompile_busy(), 0);
    EXPECT_FALSE(plat_process_alive(pid));
    nlohmann::json r = actest::report();
    EXPECT_EQ(r["runs_stopped_at_quit"], 1);
    EXPECT_EQ(r["runs_with_result"], 1);  // the result it had printed still counts
    EXPECT_EQ(r["units_compiled"], 1);
    // A run stopped at quit is not a failure, so it adds nothing to the count that drives the
    // retry delay.
    EXPECT_EQ(actest::status()["fails"], 0);
}

// The compiler's own children (cc1, as) are not ours: when the product is
// killed they used to run on for seconds. They end with it now.
TEST_F(AutocompileTest, TheCompilersChildrenEndWhenTheProductIsKilled) {
    env.set("FAKE_COMPILER_CHILD", dir.path("child"));
    configure_fake("");
    const pid_t product = fork();
    ASSERT_GE(product, 0);
    // The forked process plays the product: it starts the run and then sleeps forever, so it never
    // returns into the test framework and ends only by the signal below.
    if (product == 0) {
        autocompile_request();
        for (;;) pause();
    }
    for (int i = 0; i < 120000 && !std::filesystem::exists(dir.path("child")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(std::filesystem::exists(dir.path("child"))) << "the compiler never started its child";
    const int child = std::stoi(actest::read_file(dir.path("child")));
    ASSERT_EQ(kill(product, SIGKILL), 0);
    // SIGKILL cannot be caught, so no shutdown code of the product had a chance to run. Reaping it
    // here also keeps it from remaining as a zombie.
    ASSERT_EQ(waitpid(product, nullptr, 0), product);
    // Its end is waited for, not timed: a child left running fails the case
    // only after a minute.
    bool ended = false;
    for (int i = 0; i < 60000 && !ended; ++i) {
        ended = !plat_process_alive(child);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Clears up a child that did outlive the product, so a failing case leaves no process behind.
    if (!ended) kill(child, SIGKILL);
    EXPECT_TRUE(ended) << "the compiler's child " << child << " outlived the product";
}

// Only a number that can be read and differs makes the toolchain unusable. A missing header, a
// missing name, a value that is not a number, or an expected hash of 0 all pass. The number
// follows C notation: 0x976CEF21, 2540498721 and 022733167441 are the same value.
TEST_F(AutocompileTest, ToolchainHashCheck) {
    struct Case {
        const char* name;
        const char* header;  // null: no header file
        uint32_t hash;
        int usable;
    } cases[] = {
        {"no header", nullptr, 0x976CEF21u, 1},
        {"hash 0 skips", "#define PSX_OVERLAY_CODEGEN_HASH 0x1u\n", 0, 1},
        {"same hex", "#pragma once\n#define PSX_OVERLAY_CODEGEN_HASH 0x976CEF21u\n", 0x976CEF21u, 1},
        {"same decimal", "#define PSX_OVERLAY_CODEGEN_HASH 2540498721\n", 0x976CEF21u, 1},
        {"same octal", "#define PSX_OVERLAY_CODEGEN_HASH 022733167441\n", 0x976CEF21u, 1},
        {"name without number", "#define PSX_OVERLAY_CODEGEN_HASH (x)\n", 0x976CEF21u, 1},
        {"name missing", "#define OTHER 1\n", 0x976CEF21u, 1},
        {"different", "#define PSX_OVERLAY_CODEGEN_HASH 0x12345678u\n", 0x976CEF21u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        autocompile_reset_for_tests();
        // A folder per case keeps the header of an earlier case from being found by one that
        // writes none.
        std::string inc = dir.path(std::string("inc ") + c.name);
        std::filesystem::create_directories(inc);
        if (c.header) actest::write_file(inc + "/overlay_codegen_hash.h", c.header);
        EXPECT_EQ(autocompile_check_toolchain_hash(inc.c_str(), c.hash), c.usable);
        EXPECT_EQ(autocompile_degraded_reason() != nullptr, c.usable == 0);
    }
    // Relies on the mismatch being the last table entry, since nothing resets the runner after the
    // loop.
    std::string reason = autocompile_degraded_reason();
    EXPECT_NE(reason.find("names codegen hash 0x12345678 but this runtime was built with 0x976cef21"),
              std::string::npos);
    EXPECT_EQ(autocompile_check_toolchain_hash("", 0x976CEF21u), 1);
}

TEST_F(AutocompileTest, CompilerOnPathProbe) {
    std::string with = dir.path("bin with cc");
    std::filesystem::create_directories(with);
    actest::write_file(with + "/cc", "");
    std::filesystem::permissions(with + "/cc", std::filesystem::perms::owner_all);
    std::string long_entry = "/" + std::string(479, 'z');
    // The usable folder comes last, behind a 480-character entry, an empty entry and a folder that
    // does not exist. None of these may end the search early.
    env.set("PATH", long_entry + "::" + dir.path("empty") + ":" + with);
    EXPECT_EQ(autocompile_toolchain_available(), 1);
    env.set("PATH", dir.path("empty"));
    EXPECT_EQ(autocompile_toolchain_available(), 1);  // answered once per process
    // The reset also forgets the remembered answer, so the probe looks at the new PATH.
    autocompile_reset_for_tests();
    EXPECT_EQ(autocompile_toolchain_available(), 0);

    // Names that are no compiler: a FIFO (opening it would wait for a writer
    // forever), a file nobody may run, a folder.
    std::string decoys = dir.path("decoys");
    std::filesystem::create_directories(decoys + "/clang");
    ASSERT_EQ(mkfifo((decoys + "/gcc").c_str(), 0755), 0);
    actest::write_file(decoys + "/cc", "");
    std::filesystem::permissions(decoys + "/cc", std::filesystem::perms::owner_read);
    env.set("PATH", decoys);
    autocompile_reset_for_tests();
    EXPECT_EQ(autocompile_toolchain_available(), 0);
}

// A configuration problem is reported at once as the degraded reason, but does not unconfigure the
// runner. The third case has no reason although x.py was never written, so a missing script is not
// among the things reported; it also covers the --name="value" form.
TEST_F(AutocompileTest, ConfigurationReportsWhatCannotWork) {
    struct Case {
        std::string command;
        const char* reason;  // null: no degraded reason
    } cases[] = {
        {"no-such-interpreter-qv script.py",
         "interpreter \"no-such-interpreter-qv\" does not resolve on PATH"},
        {python + " x.py --runtime-include \"missing inc\"",
         "cannot start: --runtime-include \"missing inc\" does not exist (resolved to \""},
        {python + " x.py --recompiler=\"" + actest::kFakeCompiler + "\"", nullptr},
        {python + " \"unterminated", "cannot be split into arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        autocompile_reset_for_tests();
        testing::internal::CaptureStdout();
        autocompile_configure(c.command.c_str(), dir.root.c_str());
        // The captured text is thrown away; this keeps the warnings out of the test log.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(autocompile_configured(), 1);  // runs are still attempted
        const char* reason = autocompile_degraded_reason();
        if (!c.reason) {
            EXPECT_EQ(reason, nullptr);
            continue;
        }
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
    }
}

TEST_F(AutocompileTest, StatusAndReportAreValidJson) {
    configure_fake(std::string("say \"hi\"\tthere\r\n\xC3\xA9\x01\\\n") + kGoodResult);
    ASSERT_EQ(autocompile_request(), 1);
    actest::poll_until_idle();
    nlohmann::json s = actest::status();
    std::string tail = s["output_tail"];
    // The carriage return is dropped, and the quote, tab, control byte and backslash survive the
    // JSON round trip. Bytes above 0x7F are carried over one by one, so the two UTF-8 bytes C3 A9
    // come back as the two characters U+00C3 and U+00A9.
    EXPECT_NE(tail.find("say \"hi\"\tthere\n\u00C3\u00A9\x01\\\n"), std::string::npos);
    EXPECT_EQ(s["configured"], 1);
    EXPECT_EQ(s["degraded"], 0);
    nlohmann::json r = actest::report();
    EXPECT_EQ(r["consistent"], 1);
    // Attempted units are the compiled and the failed ones, 2 + 0 here; the skipped unit is left
    // out.
    EXPECT_EQ(r["units_attempted"], 2);
    char small[3];
    // Three bytes hold just "{}" and its terminator. A report that does not fit is replaced by
    // this empty object, so the caller still gets valid JSON.
    EXPECT_EQ(autocompile_report_json(small, 3), 2);
    EXPECT_STREQ(small, "{}");
    EXPECT_EQ(autocompile_report_json(nullptr, 100), 0);
    char tiny[16];
    // The status call differs from the report: when the buffer is too small it returns at least
    // the buffer's size. A caller must compare the two before using the result as the length of
    // the text.
    EXPECT_GE(autocompile_status_json(tiny, sizeof tiny), static_cast<int>(sizeof tiny));
}

}  // namespace

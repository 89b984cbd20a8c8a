/*
 * Tests the Generate step of the setup host at three levels. Plain tests feed single output lines
 * to the parsers of the generator's JSON events. The Generate fixture runs host_prepare_generate
 * against a shell script posing as Python, then checks the argv, working folder, error text and
 * files left behind. The RealGenerator fixture runs the true code generator on a small disc image.
 * The host keeps its state in globals such as g_ready, g_cli_path and g_wizard_bios, so a test
 * sets them before the call it checks.
 */
#include "setup/codegen_host/codegen_generate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/plat_process.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/codegen_register.h"
#include "setup/codegen_host/host_state.h"
#include "setup/codegen_host/project_paths.h"
#include "setup/setup_host_fixture.h"
#include "support/test_paths.h"
#include "tools/standins/forged_bios.h"

using setup_host_test::read_text;
using setup_host_test::SetupHostTest;
using setup_host_test::write_script;
using setup_host_test::write_text;
namespace fs = std::filesystem;

namespace {

struct Call {
    float fraction;
    std::string text;
};

// `user` must point to a std::vector<Call>. A null text is stored as "<null>", since a std::string
// cannot be built from a null pointer and the tests must tell it from an empty text.
void record(void* user, float fraction, const char* text) {
    static_cast<std::vector<Call>*>(user)->push_back({fraction, text ? text : "<null>"});
}

// Keeps empty lines but drops whatever follows the last newline: "a\n\nb" gives "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

// The code generator's test double for the paths the real tool cannot be
// made to take: it stands in for the interpreter, notes its argv and working
// folder, prints the lines of GEN_DOUBLE_OUT and exits with GEN_DOUBLE_EXIT.
class Generate : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        project_ = make_project(root_ / "proj");
        use_project(project_);
        std::snprintf(g_cli_path, sizeof g_cli_path, "%s", (project_ / "quelvaron/quelvaron_cli.py").c_str());
        std::snprintf(g_game_toml, sizeof g_game_toml, "%s", (project_ / "game.toml").c_str());
        // Set by hand because no registration runs here; with 0, host_prepare_generate stops at
        // its first check.
        g_ready = 1;
        double_ = root_ / "double" / "python-double";
        // $1 is the script the host wants run, so each script gets a log of its own and recording
        // the disc set does not overwrite the argv of the generate call. The log holds one
        // argument per line with the working folder last, and a new run of the same script
        // replaces it.
        write_script(double_,
                     "log=\"$GEN_DOUBLE_LOG.$(basename \"$1\")\"\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$log\"\n"
                     "pwd >> \"$log\"\n"
                     "[ -f \"$GEN_DOUBLE_OUT\" ] && cat \"$GEN_DOUBLE_OUT\"\n"
                     "exit \"${GEN_DOUBLE_EXIT:-0}\"\n");
        setenv("MORWEND_PYTHON", double_.c_str(), 1);
        setenv("GEN_DOUBLE_LOG", (root_ / "argv.log").c_str(), 1);
        setenv("GEN_DOUBLE_OUT", (root_ / "out.txt").c_str(), 1);
        disc_ = (root_ / "discs" / "game.cue").string();
        write_text(disc_, "FILE \"game.bin\" BINARY\n");
    }
    void TearDown() override {
        // SetUp sets the other three double variables anew but not this one, so a failure code
        // must not stay behind for the next test.
        unsetenv("GEN_DOUBLE_EXIT");
        g_refused_disc[0] = '\0';
        SetupHostTest::TearDown();
    }

    // Without `calls` the host gets a null callback, so most tests also cover a run that nobody
    // watches. Both buffers are emptied first, so a message found afterwards comes from this run.
    int run(std::vector<Call>* calls = nullptr) {
        err_[0] = out_[0] = '\0';
        return host_prepare_generate(disc_.c_str(), out_, sizeof out_, err_, sizeof err_, calls ? record : nullptr,
                                     calls);
    }
    // Stays in force for later runs until it is called again. The text is passed on byte for byte,
    // so a last line without a newline reaches the host that way.
    void output(const std::string& text, int code) {
        write_text(root_ / "out.txt", text);
        setenv("GEN_DOUBLE_EXIT", std::to_string(code).c_str(), 1);
    }
    // The argv of the latest run of `script`, with the script path at index 0 and the child's
    // working folder as an extra last entry. A plain generate therefore gives 12 entries: 11
    // arguments and the folder.
    std::vector<std::string> child_argv(const char* script = "quelvaron_cli.py") {
        return lines_of(read_text(root_ / ("argv.log." + std::string(script))));
    }
    void forge(const fs::path& p, uint32_t crc) {
        fs::create_directories(p.parent_path());
        standins::write_forged_bios(p.string(), crc);
    }

    fs::path project_, double_;
    std::string disc_;
    char out_[1100];
    char err_[1024];
};

}  // namespace

TEST(JsonGetString, DecodesTheCompactValue) {
    const struct {
        const char* line;
        int result;
        std::string want;
    } cases[] = {
        {R"({"message":"caf\u00e9"})", 1, "caf\xC3\xA9"},
        {R"({"message":"\ud83d\ude00!"})", 1, "\xF0\x9F\x98\x80!"},
        {R"({"message":"a\ud83db"})", 1, "a?b"},
        {R"({"message":"a\ude00b"})", 1, "a?b"},
        {R"({"message":"x\u00zzy"})", 1, "xu00zzy"},
        {R"({"message":"t\tn\nq\"s\\/"})", 1, "t n q\"s\\/"},
        {R"({"message":"\u0007bell"})", 1, " bell"},
        {R"({"message":""})", 0, ""},
        {R"({"message": "spaced"})", 0, "untouched"},
        {R"({"other":"x"})", 0, "untouched"},
        {R"({"message":"unterminated)", 1, "unterminated"},
    };
    for (const auto& c : cases) {
        // The preset text separates two ways of returning 0: an empty value clears the buffer,
        // while an absent key leaves it as it was.
        char out[64] = "untouched";
        EXPECT_EQ(json_get_string(c.line, "message", out, sizeof out), c.result) << c.line;
        EXPECT_EQ(std::string(out), c.want) << c.line;
    }
    // A character that does not fit whole ends the copy; the result is still 1.
    char small[5];
    // Five bytes hold "ab", the two bytes of the first é and the terminator; the second é finds no
    // room.
    EXPECT_EQ(json_get_string(R"({"message":"ab\u00e9\u00e9"})", "message", small, sizeof small), 1);
    EXPECT_EQ(std::string(small), "ab\xC3\xA9");
}

TEST(ProgressEvents, BecomeLauncherProgress) {
    // An empty `want` means the line must cause no call. A phase shows its message, or its phase
    // name if it has none, or a null text if it has neither. A pct that is absent or no number
    // becomes -1, and 1.5 is passed on unclamped. A log with an empty message is dropped.
    const struct {
        const char* line;
        std::vector<std::pair<float, std::string>> want;
    } cases[] = {
        {R"({"event":"phase","phase":"decode","pct": 0.25})", {{0.25f, "decode"}}},
        {R"({"event":"phase","phase":"decode"})", {{-1.0f, "decode"}}},
        {R"({"event":"phase","phase":"decode","message":"Decoding","pct":1.5})", {{1.5f, "Decoding"}}},
        {R"({"event":"phase","pct":"x"})", {{-1.0f, "<null>"}}},
        {R"({"event":"log", "message":"spaced pairs"})", {{-1.0f, "spaced pairs"}}},
        {R"({"event": "log","message":"space after the colon"})", {}},
        {R"({"event":"error","message":"bad"})", {{-1.0f, "bad"}}},
        {R"({"event":"log","message":""})", {}},
        {R"({"event":"result","functions":3})", {}},
        {"plain output line", {}},
    };
    for (const auto& c : cases) {
        std::vector<Call> calls;
        handle_progress_line(c.line, record, &calls);
        // Fatal on a mismatch, because the loop below indexes c.want by the number of calls.
        ASSERT_EQ(calls.size(), c.want.size()) << c.line;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_FLOAT_EQ(calls[i].fraction, c.want[i].first) << c.line;
            EXPECT_EQ(calls[i].text, c.want[i].second) << c.line;
        }
    }
}

TEST_F(Generate, ResultToolchainBinIsTakenWithoutAProgressCallback) {
    const fs::path bin = root_ / "pack" / "bin";
    // The folder has to exist: the second half of the test shows that a bin path which does not
    // exist is ignored. What the children get is the parent of bin, here "pack".
    fs::create_directories(bin);
    handle_progress_line((R"({"event":"result","toolchain_bin":")" + bin.string() + "\"}").c_str(), nullptr, nullptr);
    EXPECT_EQ(fs::path(g_cli_toolchain_bin), bin);
    EXPECT_EQ(host_env_text("QUELVARON_TOOLCHAIN_DIR"), (root_ / "pack").string());
    EXPECT_EQ(getenv("QUELVARON_TOOLCHAIN_DIR"), nullptr);  // only the children's environment

    // Emptied so that the check below can tell an ignored path from the one taken above.
    g_cli_toolchain_bin[0] = '\0';
    handle_progress_line(R"({"event":"result","toolchain_bin":"/no/such/bin"})", nullptr, nullptr);
    EXPECT_STREQ(g_cli_toolchain_bin, "");
}

TEST(TailNote, KeepsTheLastMessageAndTheLastErrorLikeLine) {
    // The tail is carried from line to line, so it must start zeroed. "ValueIs: 3" becomes the
    // last message but does not count as an error, so the Traceback line stays the last error.
    CliTailNote tail{};
    for (const char* line : {"Traceback (most recent call last):", "  File \"x.py\", line 1", "", "ValueIs: 3"})
        cli_tail_note(&tail, line);
    EXPECT_STREQ(tail.last_error, "Traceback (most recent call last):");
    EXPECT_STREQ(tail.last_message, "ValueIs: 3");
    EXPECT_EQ(tail.refused, 0);

    // An error event sets last_error and, through refused_given_disc, the refused flag. The log
    // event after it replaces last_message alone; the flag stays set.
    cli_tail_note(&tail, R"({"event":"error","message":"wrong disc","refused_given_disc":true})");
    cli_tail_note(&tail, R"({"event":"log","message":"after"})");
    EXPECT_STREQ(tail.last_error, "wrong disc");
    EXPECT_STREQ(tail.last_message, "after");
    EXPECT_EQ(tail.refused, 1);
}

TEST_F(Generate, EntryChecksFailWithTheirMessage) {
    // Each step clears one obstacle and meets the next: tools not ready, no disc, then a project
    // in a temporary folder.
    g_ready = 0;
    EXPECT_EQ(run(), 0);
    EXPECT_STREQ(err_, "Local codegen tools are not available.");
    g_ready = 1;
    EXPECT_EQ(host_prepare_generate("", out_, sizeof out_, err_, sizeof err_, nullptr, nullptr), 0);
    EXPECT_STREQ(err_, "No disc selected.");
    // The "tmp" folder in this path is what counts as temporary; the fixture's own project under
    // the same root_ passes this check in the other tests.
    const fs::path temp = make_project(root_ / "tmp" / "Game");
    use_project(temp);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::string(err_).rfind("This game is running from a temporary folder (", 0), 0u) << err_;
    // The double writes this log whenever it runs, so its absence shows that no check let the
    // generator start.
    EXPECT_FALSE(fs::exists(root_ / "argv.log.quelvaron_cli.py"));
}

TEST_F(Generate, WithoutPythonAfterTheEnsureStepFails) {
    unsetenv("MORWEND_PYTHON");
    // Copied into a string before PATH changes, since setenv may invalidate the pointer that
    // getenv returned.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (root_ / "empty").c_str(), 1);
    // No pack: the ensure step may not download, and its own message stands.
    EXPECT_EQ(run(), 0);
    // The wording belongs to the ensure step, so the test asks just for some message other than
    // the generic one checked below.
    EXPECT_NE(std::string(err_), "");
    EXPECT_NE(std::string(err_), kNoPythonMessage);
    // A pack without a Python of its own, and none on PATH.
    setup_host_test::make_pack(root_ / "pack");
    setenv("MORWEND_TOOLCHAIN_DIR", (root_ / "pack").c_str(), 1);
    EXPECT_EQ(run(), 0);
    EXPECT_STREQ(err_,
                 "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
                 "MORWEND_PYTHON.");
    // The checks above are EXPECTs, which do not leave the test early, so PATH is put back even
    // when one of them fails.
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(fs::exists(root_ / "argv.log.quelvaron_cli.py"));
}

TEST_F(Generate, RunsTheGeneratorWithItsArgvAndStampsSuccess) {
    // Ends in \r\n to show that a carriage return does not spoil the event.
    output("{\"event\":\"phase\",\"phase\":\"disc\",\"message\":\"Reading\",\"pct\":0.15}\r\n", 0);
    std::vector<Call> calls;
    // Taken before the run, so the stamp can be bounded from both sides without a fixed clock.
    const long long before = std::time(nullptr);
    ASSERT_EQ(run(&calls), 1) << err_;
    EXPECT_EQ(std::string(out_), disc_);
    // The order is part of the check. The marker is handed over as a bare file name, and the last
    // entry is the folder the child ran in, the project root.
    const std::vector<std::string> want = {(project_ / "quelvaron/quelvaron_cli.py").string(),
                                           "generate",
                                           "--project-root",
                                           project_.string(),
                                           "--config",
                                           (project_ / "game.toml").string(),
                                           "--disc",
                                           disc_,
                                           "--gen-marker",
                                           "PSX.EXE_dispatch.c",
                                           "--json-progress",
                                           project_.string()};
    EXPECT_EQ(child_argv(), want);
    // The start, the phase event and the completion make three calls; the checks below index into
    // them.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_FLOAT_EQ(calls.front().fraction, 0.02f);
    EXPECT_EQ(calls.front().text, "Starting quelvaron generate…");
    EXPECT_EQ(calls[1].text, "Reading");
    EXPECT_FLOAT_EQ(calls.back().fraction, 1.0f);
    EXPECT_EQ(calls.back().text, "Generate complete");
    const long long stamp = std::stoll(read_text(project_ / ".quelvaron_last_generate"));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, std::time(nullptr));
    EXPECT_EQ(g_cli_last_exit_code, 0);
}

TEST_F(Generate, FailuresAreWordedFromTheOutputTail) {
    // Exit code 3 is worded as a failed disc verification, other codes as a failed generate with
    // their number. The detail is the last error-like line, else the last line of output, else
    // nothing: the traceback row reports its first line although "x = table[key]" came last. The
    // disc is remembered only if the error event carries refused_given_disc; code 3 alone is not
    // enough.
    const struct {
        std::string output;
        int code;
        std::string message;
        bool remembered;
    } cases[] = {
        {"{\"event\":\"error\",\"message\":\"the disc boots X\",\"refused_given_disc\":true}\n", 3,
         "Disc verification failed: the disc boots X", true},
        {"{\"event\":\"error\",\"message\":\"the disc boots X\"}\n", 3, "Disc verification failed: the disc boots X",
         false},
        {"", 3, "Disc verification failed (wrong dump).", false},
        {"Traceback (most recent call last):\n  File \"cli.py\"\n    x = table[key]\n", 1,
         "quelvaron generate failed (exit 1): Traceback (most recent call last):", false},
        {"just a line\nlast plain line", 2, "quelvaron generate failed (exit 2): last plain line", false},
        {"", 1, "quelvaron generate failed (exit 1).", false},
    };
    for (const auto& c : cases) {
        // Without this, the disc remembered by the first row would still be there in the rows that
        // expect none.
        g_refused_disc[0] = '\0';
        output(c.output, c.code);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(std::string(err_), c.message);
        EXPECT_EQ(std::string(g_refused_disc), c.remembered ? disc_ : "") << c.message;
        EXPECT_EQ(g_cli_last_exit_code, c.code);
        // The first row sets this flag and the second expects 0, so each run has to start it
        // afresh.
        EXPECT_EQ(g_cli_refused_given_disc, c.remembered ? 1 : 0);
    }
    EXPECT_FALSE(fs::exists(project_ / ".quelvaron_last_generate"));
}

TEST_F(Generate, ChoosesTheBios) {
    // A staged BIOS that is gone.
    std::snprintf(g_wizard_bios, sizeof g_wizard_bios, "%s", "/no/such/bios.bin");
    // A staged path that does not exist ends the run; the host does not fall back to a search.
    EXPECT_EQ(run(), 0);
    EXPECT_STREQ(err_, "Staged BIOS not found: /no/such/bios.bin");

    // OpenBIOS chosen explicitly: no BIOS handed over, and no search.
    forge(root_ / "bios" / "scph1001.bin", kBiosCrc);
    // An empty path together with the explicit flag means OpenBIOS. The forged image lies where a
    // search would find it, so 12 entries instead of 16 prove that none took place.
    g_wizard_bios[0] = '\0';
    g_wizard_bios_explicit = 1;
    ASSERT_EQ(run(), 1) << err_;
    EXPECT_EQ(child_argv().size(), 12u);
    EXPECT_FALSE(fs::exists(project_ / "bios.cfg"));

    // An empty bios.cfg under the root: no BIOS and no search either.
    g_wizard_bios_explicit = 0;
    // A bios.cfg with nothing but a newline still counts as a choice, which is what holds off the
    // search. Removing the file below is enough to get the same image adopted.
    write_text(project_ / "bios.cfg", "\n");
    ASSERT_EQ(run(), 1) << err_;
    EXPECT_EQ(child_argv().size(), 12u);

    // No bios.cfg anywhere: the forged image in the parent's "bios" folder is
    // adopted and handed over with the fixed stem.
    fs::remove(project_ / "bios.cfg");
    g_wizard_bios_explicit = 0;
    ASSERT_EQ(run(), 1) << err_;
    const std::vector<std::string> argv = child_argv();
    // The 12 entries of a plain run plus --bios, its path, --bios-stem and the stem, which go in
    // after the disc at index 7.
    ASSERT_EQ(argv.size(), 16u);
    EXPECT_EQ(argv[8], "--bios");
    EXPECT_EQ(argv[9], (root_ / "bios" / "scph1001.bin").string());
    EXPECT_EQ(argv[10], "--bios-stem");
    EXPECT_EQ(argv[11], "SCPH1001");
    EXPECT_EQ(read_text(project_ / "bios.cfg"), (root_ / "bios" / "scph1001.bin").string() + "\n");
}

TEST_F(Generate, AWrongChecksumIsNotAdopted) {
    // Same name and folder as the adopted image, with another CRC: the name alone does not qualify
    // a file. The run still succeeds, without a BIOS.
    forge(root_ / "bios" / "scph1001.bin", 0x12345678u);
    ASSERT_EQ(run(), 1) << err_;
    EXPECT_EQ(child_argv().size(), 12u);
    EXPECT_FALSE(fs::exists(project_ / "bios.cfg"));
}

TEST_F(Generate, RecordsTheDiscSetUnlessAnEntryIsEmpty) {
    const fs::path tools = project_ / "quelvaron" / "tools" / "new_project_layout";
    write_script(tools / "update_disc_set.py", "");  // run by the double, which notes its argv
    std::snprintf(g_wizard_discs[0], kHostDiscPathSize, "%s", "/d/one.cue");
    // One empty entry drops the whole recording, not just that disc, and the generation goes on
    // regardless.
    g_wizard_disc_count = 2;  // the second entry is empty
    std::vector<Call> calls;
    ASSERT_EQ(run(&calls), 1) << err_;
    for (const Call& c : calls) EXPECT_NE(c.text, "Recording the disc set…");
    EXPECT_EQ(child_argv()[1], "generate");

    // The space, quote and $(x) must arrive as one unchanged argument, which shows that no shell
    // expands the path on its way.
    std::snprintf(g_wizard_discs[1], kHostDiscPathSize, "%s", "/d/two's $(x).cue");
    // The double returns this code for both scripts, so the 0 from run() comes from the
    // generation. The recording's own failure is merely reported.
    setenv("GEN_DOUBLE_EXIT", "1", 1);  // fails the recording (and the generation after it)
    calls.clear();
    EXPECT_EQ(run(&calls), 0);
    // The last entry is the test's own working folder: unlike the generator, this script is not
    // started in the project root.
    const std::vector<std::string> want = {(tools / "update_disc_set.py").string(),
                                           "--game-toml",
                                           (project_ / "game.toml").string(),
                                           "/d/one.cue",
                                           "/d/two's $(x).cue",
                                           fs::current_path().string()};
    EXPECT_EQ(child_argv("update_disc_set.py"), want);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].text, "Recording the disc set…");
    EXPECT_EQ(calls[2].text, "Could not record every disc — continuing with the boot disc.");
}

TEST_F(Generate, LoopBreakerWithinSixHoursOfAStamp) {
    const long long now = std::time(nullptr);
    // Six hours are 21600 seconds and the limit itself still counts. An age of -100 is a stamp 100
    // seconds in the future, which gives no note.
    const struct {
        long long age;
        bool note;
    } cases[] = {{21600, true}, {21601, false}, {-100, false}};
    for (const auto& c : cases) {
        write_text(project_ / ".quelvaron_last_generate", std::to_string(now - c.age) + "\n");
        EXPECT_EQ(host_loop_breaker_note() != nullptr, c.note) << c.age;
    }
    // The marker missing names it and asks for a report.
    write_text(project_ / ".quelvaron_last_generate", std::to_string(now) + "\n");
    // A dispatch file with another name gives the note something to list beside the marker it
    // looked for.
    write_text(project_ / "generated" / "OTHER.EXE_dispatch.c", "");
    const std::string marker_missing = host_loop_breaker_note();
    EXPECT_EQ(marker_missing,
              "A Generate completed here recently, yet the launcher still cannot find " +
                  (project_ / "generated/PSX.EXE_dispatch.c").string() +
                  " and the BIOS backends under quelvaron/generated/. generated/ contains: OTHER.EXE_dispatch.c. "
                  "Running Generate again will very likely loop — please report this to the port maintainer: the "
                  "project's boot-EXE names disagree.");
    // Only the back end missing asks for the BIOS dump.
    write_text(project_ / "generated" / "PSX.EXE_dispatch.c", "");
    fs::remove(project_ / "generated" / "OTHER.EXE_dispatch.c");
    EXPECT_EQ(std::string(host_loop_breaker_note()),
              "A Generate completed here recently, yet the launcher still cannot find the BIOS backends under "
              "quelvaron/generated/. generated/ contains: PSX.EXE_dispatch.c. Running Generate again will very "
              "likely loop — Generate produced the game code but no BIOS backend, which normally means it had no "
              "retail BIOS to work from. Select the PlayStation BIOS dump this port requires (named in the README; "
              "it must be exactly 512 KB) in the launcher, then run Generate again.");
    // The BIOS back end is still absent here, so it is the stamp alone that decides whether there
    // is a note.
    host_clear_generate_stamp();
    EXPECT_EQ(host_loop_breaker_note(), nullptr);
}

namespace {

// Generation through the real code generator on a small disc built from the
// guest test program, with the CRC-forged test BIOS found near the project.
class RealGenerator : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        const fs::path guest = test_paths::guest_out;
        project_ = root_ / "proj";
        write_text(project_ / "game.toml",
                   "[game]\nname = \"Test\"\nid = \"test\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n");
        write_text(project_ / "seeds.txt", "# entry\n0x80010000\n");
        const fs::path tools = fs::path(test_paths::source_dir) / "tools";
        // With python -c, sys.argv[0] is "-c", so the tools folder, the output folder and the
        // guest program are argv[1] to argv[3]. The tools folder must be on sys.path before the
        // import, and dont_write_bytecode keeps the import from leaving cache files in the source
        // tree.
        const std::string script =
            "import sys; sys.path.insert(0, sys.argv[1]); sys.dont_write_bytecode = True\n"
            "from codegen.tests.test_disc_iso import write_disc, SYSTEM_CNF\n"
            "write_disc(sys.argv[2], {'SYSTEM.CNF': SYSTEM_CNF, 'GPUTEST.EXE': open(sys.argv[3], 'rb').read()}, "
            "'cue')\n";
        fs::create_directories(root_ / "discs");
        plat_process proc;
        std::string why;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its disc.
        ASSERT_TRUE(plat_spawn({"python3", "-c", script, tools.string(), (root_ / "discs").string(),
                                (guest / "testbios_payload.exe").string()},
                               nullptr, "", {}, &proc, &why));
        int32_t code = -1;
        std::string line;
        // Reads all output before waiting, since a child blocked on a full pipe would never exit.
        while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) {
        }
        ASSERT_TRUE(plat_process_wait(&proc, &code, &why));
        plat_process_close(&proc);
        ASSERT_EQ(code, 0);
        // The "bios" folder beside the project is one the BIOS search covers, so no test has to
        // stage an image.
        fs::create_directories(root_ / "bios");
        fs::copy_file(guest / "testbios_b0_crcforged.bin", root_ / "bios" / "SCPH1001.BIN");
        use_project(project_);
        std::snprintf(g_cli_path, sizeof g_cli_path, "%s", (tools / "codegen" / "quelvaron_cli.py").c_str());
        std::snprintf(g_game_toml, sizeof g_game_toml, "%s", (project_ / "game.toml").c_str());
        setenv("MORWEND_PYTHON", "/usr/bin/python3", 1);
        g_ready = 1;
        disc_ = (root_ / "discs" / "test.cue").string();
    }
    fs::path project_;
    std::string disc_;
};

}  // namespace

TEST_F(RealGenerator, GeneratesTheGameAndTheAdoptedBiosBackEnd) {
    CodegenHostConfig cfg = kCodegenConfig;
    // Must name the boot program on the disc, GPUTEST.EXE; with the default configuration the
    // generator refuses the disc, as the next test shows.
    cfg.dispatch_marker = "generated/GPUTEST.EXE_dispatch.c";
    g_cfg = &cfg;
    char out[1100], err[1024];
    std::vector<Call> calls;
    ASSERT_EQ(host_prepare_generate(disc_.c_str(), out, sizeof out, err, sizeof err, record, &calls), 1) << err;
    EXPECT_TRUE(fs::exists(project_ / "generated" / "GPUTEST.EXE_dispatch.c"));
    EXPECT_TRUE(fs::exists(project_ / "quelvaron/generated/SCPH1001_dispatch.c"));
    EXPECT_EQ(read_text(project_ / "bios.cfg"), (root_ / "bios" / "SCPH1001.BIN").string() + "\n");
    EXPECT_EQ(codegen_sources_missing(), 0);
    bool phase_seen = false;
    // Strictly between the opening 0.02 and the closing 1.0, so neither the host's own two calls
    // nor a message with -1 can satisfy it.
    for (const Call& c : calls) phase_seen |= c.fraction > 0.02f && c.fraction < 1.0f;
    EXPECT_TRUE(phase_seen);
}

TEST_F(RealGenerator, ARefusedDiscIsRememberedForTheDiscCheck) {
    // The project's marker names another boot program than the disc's.
    char out[1100], err[1024];
    EXPECT_EQ(host_prepare_generate(disc_.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(err).rfind("Disc verification failed: the disc boots GPUTEST.EXE", 0), 0u) << err;
    EXPECT_EQ(g_cli_last_exit_code, 3);
    EXPECT_EQ(std::string(g_refused_disc), disc_);
    // The unary plus turns the lambda into a plain function pointer, which can then be stored as
    // void*. Its verdict is 1, so the 3 expected below can only come from the host's memory of the
    // refused disc.
    g_inner_disc_verify = reinterpret_cast<void*>(+[](const char*, DorvikLauncherCDiscVerify* r) {
        r->verdict = 1;
        return 1;
    });
    DorvikLauncherCDiscVerify v{};
    EXPECT_EQ(host_disc_verify(disc_.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    // Cleared so that the pointer does not carry over into later tests.
    g_inner_disc_verify = nullptr;
}

TEST_F(RealGenerator, RecordsATwoDiscSetWithTheProjectKitsScript) {
    // The code generator as the project kit lays it out, with the disc-set
    // script beside it, and a set of two discs staged by the launcher.
    const fs::path kit = fs::path(test_paths::binary_dir) / "demo" / "project";
    fs::copy(kit / "quelvaron", project_ / "quelvaron", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The demo's game.toml, which the kit's product check takes.
    fs::copy_file(kit / "game.toml", project_ / "game.toml", fs::copy_options::overwrite_existing);
    // SetUp pointed at the generator in the source tree; this one lies in the project, where the
    // disc-set script is beside it.
    std::snprintf(g_cli_path, sizeof g_cli_path, "%s", (project_ / "quelvaron" / "quelvaron_cli.py").c_str());
    const std::string second = (root_ / "discs" / "test disc 2.cue").string();
    fs::copy_file(disc_, second);
    CodegenHostConfig cfg = kCodegenConfig;
    cfg.dispatch_marker = "generated/GPUTEST.EXE_dispatch.c";
    g_cfg = &cfg;
    const char* discs[] = {disc_.c_str(), second.c_str()};
    host_persist_setup_discs(nullptr, discs, 2, "");
    char out[1100], err[1024];
    std::vector<Call> calls;
    ASSERT_EQ(host_prepare_generate(disc_.c_str(), out, sizeof out, err, sizeof err, record, &calls), 1) << err;
    bool recorded = false;
    // A failed recording does not fail the generation, so the result 1 above proves nothing about
    // it; the progress texts have to be checked.
    for (const Call& c : calls) {
        recorded |= c.text == "Recording the disc set…";
        EXPECT_NE(c.text, "Could not record every disc — continuing with the boot disc.");
    }
    EXPECT_TRUE(recorded);
    const std::string toml = read_text(project_ / "game.toml");
    // Both paths, in the order they were staged, on one line of game.toml.
    EXPECT_NE(toml.find("discs = [\"" + disc_ + "\", \"" + second + "\"]"), std::string::npos) << toml;
    // The launcher's roster reads the set back.
    load_game_toml_disc_roster();
    ASSERT_EQ(g_num_discs, 2);
    EXPECT_STREQ(g_disc_roster[1].default_path, second.c_str());
}

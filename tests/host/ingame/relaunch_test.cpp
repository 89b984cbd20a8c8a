/*
 * Checks the quoting of Windows command lines and the relaunching of a program in place. The
 * quoting functions are called directly. A relaunch replaces the process that asks for it, so it
 * is tried in a separate probe program: run_probe starts it, collects its output and exit code and
 * reads the file its second run writes, and with_prefix picks single values out of that file.
 */
#include "host/ingame/relaunch.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plat_process.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string kProbe = std::string(test_paths::binary_dir) + "/tests/host/quelvaron_relaunch_probe";

// Uses the two-step call: a null buffer asks for the length, which leaves out the terminator, and
// the second call fills a buffer one byte larger. Both calls must return the same length.
std::string quoted(const char* arg) {
    const size_t n = psx_win_cmdline_quote(arg, nullptr, 0);
    std::string out(n + 1, '\0');
    EXPECT_EQ(psx_win_cmdline_quote(arg, out.data(), out.size()), n);
    out.resize(n);
    return out;
}

TEST(CmdlineQuote, Table) {
    struct Case {
        const char* arg;
        const char* want;
    };
    // A null argument is treated like an empty one. Both become a pair of quotes, since without
    // them the argument would vanish from the command line.
    const Case cases[] = {
        {"", "\"\""},
        {nullptr, "\"\""},
        {"plain", "plain"},
        {"a b", "\"a b\""},
        {"C:\\games\\disc.cue", "C:\\games\\disc.cue"},                // no quoting needed: unchanged
        {"say \\\"hi", "\"say \\\\\\\"hi\""},                         // \" -> \\\"
        {"dir name\\\\", "\"dir name\\\\\\\\\""},                      // two trailing -> four
        {"C:\\my games\\disc.cue", "\"C:\\my games\\disc.cue\""},       // middle backslashes stay single
        {"tab\there", "\"tab\there\""},
        {"q\"x", "\"q\\\"x\""},
        {"caf\xc3\xa9 au lait", "\"caf\xc3\xa9 au lait\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted(c.arg), c.want) << (c.arg ? c.arg : "(null)");
    EXPECT_EQ(psx_win_cmdline_quote("", nullptr, 0), 2u);
    // Three characters and two quotes make 5; the terminator is not counted.
    EXPECT_EQ(psx_win_cmdline_quote("a b", nullptr, 0), 5u);
}

TEST(CmdlineQuote, CutOffStaysTerminated) {
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    // The full length 5 is returned although the buffer holds 4. What fits is the opening quote,
    // "a", the space and the terminator, and the byte after them keeps its X.
    EXPECT_EQ(psx_win_cmdline_quote("a b", buf, 4), 5u);
    EXPECT_EQ(std::string(buf, 4), std::string("\"a \0", 4));
    EXPECT_EQ(buf[4], 'X');
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(psx_win_cmdline_quote("a b", buf, 1), 5u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(psx_win_cmdline_quote("a b", buf, 0), 5u);
}

TEST(CmdlineJoin, QuotesOnlyWhatNeedsIt) {
    const char* args[] = {"game", "--disc", "/discs/my game.cue"};
    char* joined = psx_win_cmdline_join(3, args);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "game --disc \"/discs/my game.cue\"");
    std::free(joined);
    // No arguments give an allocated empty string, not null, and the caller frees it like any
    // other result.
    char* empty = psx_win_cmdline_join(0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
}

struct ProbeRun {
    // Stays -1 if the probe never starts, which differs from every code the probe returns itself.
    int32_t exit_code = -1;
    std::string err;
    std::vector<std::string> lines;
    int pid = 0;
};

ProbeRun run_probe(const std::vector<std::string>& args, bool with_saves) {
    ProbeRun r;
    const fs::path out = fs::temp_directory_path() / ("relaunch_probe_" + std::to_string(getpid()) + ".txt");
    // A file left by an earlier run would be read as this run's result, above all in the failing
    // case, where the probe writes none.
    fs::remove(out);
    std::vector<std::string> env = {"RELAUNCH_PROBE_OUT=" + out.string(), "PATH=/usr/bin:/bin"};
    if (with_saves) {
        env.push_back("PSX_LOAD_SLOT=3");
        env.push_back("PSX_REPLAY_FILE=run.rpl");
    }
    std::vector<std::string> argv = {kProbe};
    argv.insert(argv.end(), args.begin(), args.end());
    plat_process proc;
    std::string err;
    if (!plat_spawn(argv, &env, "", plat_spawn_options{}, &proc, &err)) {
        // The function returns a value, so a fatal ASSERT cannot be used here. The failure is
        // recorded and the unfilled result returned.
        ADD_FAILURE() << err;
        return r;
    }
    r.pid = proc.pid;
    std::string line;
    while (plat_process_read_line(&proc, &line, 5000) == PLAT_READ_LINE) r.err += line + "\n";
    // The output is read before waiting, so the probe cannot get stuck writing to a full pipe.
    plat_process_wait(&proc, &r.exit_code, &err);
    plat_process_close(&proc);
    std::ifstream in(out);
    // If the probe wrote no file, the stream fails at once and lines stays empty.
    for (std::string l; std::getline(in, l);) r.lines.push_back(l);
    fs::remove(out);
    return r;
}

std::vector<std::string> with_prefix(const ProbeRun& r, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : r.lines) {
        // rfind with position 0 matches at the start of the line and nowhere else.
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    }
    return out;
}

TEST(Relaunch, QuickRestartKeepsArgumentsImageAndSaves) {
    const ProbeRun r = run_probe({"quick", "/discs/my game.cue"}, true);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The original arguments come first and the extras follow, so the disc path appears twice. Its
    // space does not split it.
    EXPECT_EQ(with_prefix(r, "arg="), (std::vector<std::string>{kProbe, "quick", "/discs/my game.cue",
                                                               "--no-launcher", "--disc", "/discs/my game.cue"}));
    EXPECT_EQ(with_prefix(r, "image="), std::vector<std::string>{fs::canonical(kProbe).string()});
    EXPECT_EQ(with_prefix(r, "pid="), std::vector<std::string>{std::to_string(r.pid)});  // the same process
    EXPECT_EQ(with_prefix(r, "slot="), std::vector<std::string>{"3"});
    EXPECT_EQ(with_prefix(r, "replay="), std::vector<std::string>{"run.rpl"});
}

TEST(Relaunch, ColdRestartEmptiesTheSaveVariablesAndNoDiscAddsOnlyNoLauncher) {
    const ProbeRun r = run_probe({"cold"}, true);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(with_prefix(r, "arg="), (std::vector<std::string>{kProbe, "cold", "--no-launcher"}));
    // The probe prints "(unset)" for a missing variable, so an empty value shows that the variable
    // is still there but has been emptied.
    EXPECT_EQ(with_prefix(r, "slot="), std::vector<std::string>{""});
    EXPECT_EQ(with_prefix(r, "replay="), std::vector<std::string>{""});
}

TEST(Relaunch, FailureReturnsWithoutStartingAnything) {
    const ProbeRun r = run_probe({"fail"}, false);
    // The code 1 comes from the first run, which goes on after the relaunch call returns. Only a
    // second run writes the file, so there are no lines.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.lines.empty());
}

}  // namespace

/*
 * Starts a helper program that exits, halts, crashes or is stopped by a signal, then checks its
 * exit code, its output and the files it left. run_child gives each child a working folder and
 * collects the results once the child has ended; expect_report_shape then checks the order of the
 * report's members. A separate process is needed because most of these endings would take the test
 * program down too. The last test needs no child: it passes a made-up stack straight to the native
 * stack scanner.
 */
#include "debug/crash_trace.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "debug/report_text.h"
#include "platform/plat_crash.h"
#include "platform/plat_process.h"
#include "support/test_paths.h"

namespace crash_trace_cases {

namespace fs = std::filesystem;

// What is left of one finished child. The folder is kept so that a test can look for further files
// in it or run a second child over the first one's report.
struct ChildRun {
    int32_t exit_code = -1;
    std::string out;     // stdout and stderr
    std::string report;  // psx_last_run_report.json, "" when missing
    fs::path dir;
};

// Runs the crash child in a folder of its own (or in `dir`); with stop_signal
// set it waits for the child's "ready" line and then sends the signal (and
// then_signal behind it when set).
ChildRun run_child(const std::vector<std::string>& args, int stop_signal = 0, const fs::path& dir = {},
                   int then_signal = 0) {
    // Numbers the folders, so children of one test program don't overwrite each other's reports.
    static int s_runs = 0;
    ChildRun run;
    run.dir = dir.empty() ? fs::current_path() / ("child" + std::to_string(s_runs++)) : dir;
    fs::create_directories(run.dir);
    std::vector<std::string> argv{test_paths::crash_child};
    argv.insert(argv.end(), args.begin(), args.end());
    plat_spawn_options options;
    options.merge_stderr = true;
    options.stdin_null = true;
    plat_process proc;
    std::string err;
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(plat_spawn(argv, nullptr, run.dir.string(), options, &proc, &err)) << err;
    std::string line;
    // Reads the output to its end before waiting for the exit code; a child that fills the pipe
    // would otherwise block and never exit.
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) {
        run.out += line + "\n";
        // The child prints "ready" only after its handlers are installed, so the signal can't meet
        // the default action.
        if (stop_signal && line == "ready") ::kill(proc.pid, stop_signal);
        if (then_signal && line == "ready") ::kill(proc.pid, then_signal);
    }
    EXPECT_TRUE(plat_process_wait(&proc, &run.exit_code, &err)) << err;
    plat_process_close(&proc);
    // Read only after the child has ended, when the report is final. A missing file leaves the
    // stream failed and the text empty.
    std::ifstream in(run.dir / "psx_last_run_report.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    run.report = text.str();
    return run;
}

// The report's top-level member names in document order, through Python's
// JSON reader (a parse failure gives "").
std::string top_level_members(const fs::path& file) {
    plat_process proc;
    std::string err, line, out;
    plat_spawn_options options;
    options.stdin_null = true;
    // Joining a Python dict yields its keys in the order they were read, so the output is the
    // comma-separated member list.
    bool ok = plat_spawn({"python3", "-c",
                          "import json,sys\nprint(','.join(json.load(open(sys.argv[1], encoding='utf-8'))))",
                          file.string()},
                         nullptr, "", options, &proc, &err);
    EXPECT_TRUE(ok) << err;
    while (ok && plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) out += line;
    int32_t code = -1;
    plat_process_wait(&proc, &code, &err);
    plat_process_close(&proc);
    return code == 0 ? out : "";
}

// Checks that the document parses and that its members keep the report's order.
void expect_report_shape(const ChildRun& run, bool with_fault) {
    std::string members = top_level_members(run.dir / "psx_last_run_report.json");
    ASSERT_FALSE(members.empty()) << run.report;
    // A required order, not a complete list: members that are not named here may stand between
    // these without failing the check.
    std::vector<std::string> order{"reason", "exit_origin", "autocompile_degraded", "autocompile_degraded_reason",
                                   "build", "timestamp", "frame", "dispatch_depth", "last_func_addr",
                                   "last_store_pc", "interp_unsupported", "start_refused", "launcher_status",
                                   "disc_warning", "changethread_in_handler", "interp_detail",
                                   "overlay_capture_queue", "settings", "kbless", "break_guest_vector"};
    // The fault block has a fixed place, after break_guest_vector and before cpu, so it must be
    // added between the two lists.
    if (with_fault) order.push_back("seh");
    for (const char* m : {"cpu", "ram_peeks", "low_ram_at_entry", "cdrom", "rewind", "overlay_loader",
                          "recursion_func", "recent_fn", "native_stack", "dispatch_tail",
                          "unknown_dispatch_tail", "segment_misses", "dirty_block_tail"})
        order.push_back(m);
    // The commas at both ends let each name be searched with its separators, so "frame" can't
    // match inside a longer name.
    std::string list = "," + members + ",";
    size_t at = 0;
    for (const std::string& m : order) {
        size_t found = list.find("," + m + ",", at);
        ASSERT_NE(found, std::string::npos) << m << " missing or out of order in " << members;
        // Steps past the leading comma only. The comma behind this name is also the one in front
        // of the next: in ",reason,exit_origin," the first match is at 0 and the second at 7.
        at = found + 1;
    }
    // Also catches a fault block in a report that should have none.
    EXPECT_EQ(list.find(",seh,") != std::string::npos, with_fault);
}

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// The freeze dumps a child left, by name, with the first one's text.
std::vector<std::string> freeze_dumps(const ChildRun& run, std::string* first_text) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(run.dir)) {
        std::string name = entry.path().filename().string();
        // With start position 0, rfind can match only at the beginning, which makes this a prefix
        // test.
        if (name.rfind("psx_freeze_dump_", 0) != 0) continue;
        names.push_back(name);
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        *first_text = text.str();
    }
    return names;
}

TEST(CrashTraceTest, StopSignalsEndWithAnExitReport) {
    struct Case {
        int sig;
        const char* origin;
    } cases[] = {{SIGINT, "signal_sigint"}, {SIGTERM, "signal_sigterm"}, {SIGHUP, "console_close"}};
    for (const Case& c : cases) {
        // In this mode the child polls for the stop request every 10 ms and leaves in an orderly
        // way. That is why the code is 0 and the reason "atexit"; only exit_origin tells the
        // signals apart.
        ChildRun run = run_child({"frames"}, c.sig);
        EXPECT_EQ(run.exit_code, 0) << c.origin << "\n" << run.out;
        EXPECT_TRUE(has(run.report, "  \"reason\": \"atexit\",\n")) << c.origin;
        EXPECT_TRUE(has(run.report, std::string("  \"exit_origin\": \"") + c.origin + "\",\n")) << run.report;
        expect_report_shape(run, false);
    }
}

// A program that has not taken the first stop request ends at the second
// signal from the signal thread, with the report but without the exit-time
// handlers and destructors, which would run on under its main thread.
TEST(CrashTraceTest, SecondStopSignalEndsAtOnceWithoutExitHandlers) {
    // The child's main thread sits in pause() and never takes the request. Two different signals
    // are sent because a standard signal that is already pending is not queued again, so a second
    // SIGTERM could merge with the first.
    ChildRun run = run_child({"wait"}, SIGTERM, {}, SIGINT);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_FALSE(has(run.out, "exit handlers ran")) << run.out;
    EXPECT_TRUE(has(run.report, "  \"reason\": \"atexit\",\n")) << run.report.substr(0, 200);
    expect_report_shape(run, false);
}

TEST(CrashTraceTest, ReportThatCannotBeWrittenWholeKeepsThePreviousOne) {
    const ChildRun first = run_child({"exit"});
    // The second child may write at most 4096 bytes to a file. A smaller report would fit and the
    // test would prove nothing.
    ASSERT_GT(first.report.size(), 4096u);
    // Runs in the first child's folder. The child ignores SIGXFSZ, so passing the limit makes the
    // write fail instead of killing the process.
    const ChildRun full = run_child({"full-disk"}, 0, first.dir);
    EXPECT_EQ(full.exit_code, 0) << full.out;
    EXPECT_EQ(full.report, first.report);
    // A failed attempt must not leave its partial temporary file behind either.
    EXPECT_FALSE(fs::exists(first.dir / "psx_last_run_report.json.tmp"));
}

TEST(CrashTraceTest, NormalExitWithoutCpuPeeksFromZero) {
    ChildRun run = run_child({"exit"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(has(run.report, "\"exit_origin\": \"unknown\""));
    EXPECT_TRUE(has(run.report, "  \"cpu\": null,\n"));
    // With no CPU record the registers count as 0. The window, which otherwise starts 0x20 below
    // ra, starts at 0 here and does not wrap below it. No JAL is found there, so jal_target is
    // empty.
    EXPECT_TRUE(has(run.report, "\"ra\": {\"addr\": \"0x00000000\", \"len\": 64, \"hex\": \"0000"));
    EXPECT_TRUE(has(run.report, "\"jal_target\": {\"addr\": \"0x00000000\", \"len\": 0, \"hex\": \"\"}"));
    EXPECT_TRUE(has(run.report, "\"interp_detail\": {\n    \"text_guard\""));
    EXPECT_TRUE(has(run.report, "  \"settings\": {\"file_format\": 0, \"current_format\": 0"));
    expect_report_shape(run, false);
}

TEST(CrashTraceTest, FatalHaltWritesOneReportAndExitsWithOne) {
    ChildRun run = run_child({"fatal"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(has(run.out, "FATAL: GPU GP0 unknown command 0x02 (word 0x02000000)"));
    // The exit-time handler wrote nothing over it.
    EXPECT_TRUE(has(run.report, "  \"reason\": \"GPU GP0 unknown command 0x02 (word 0x02000000)\",\n"))
        << run.report.substr(0, 200);
    expect_report_shape(run, false);
    std::string dump;
    std::vector<std::string> dumps = freeze_dumps(run, &dump);
    // One halt leaves a single freeze dump, whose name ends in "_0.json".
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].rfind("psx_freeze_dump_psx-runtime_", 0), 0u);
    EXPECT_EQ(dumps[0].substr(dumps[0].size() - 7), "_0.json");
    EXPECT_TRUE(has(dump, "  \"wedge_kind\": 4,\n  \"wedge_kind_name\": \"fatal\",\n"));

    // A halt without a message still needs a reason, so a fixed text takes its place.
    run = run_child({"fatal-null"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(has(run.report, "  \"reason\": \"(fatal)\",\n"));
}

TEST(CrashTraceTest, AbortIsReportedAndStillEndsTheProcessBySignal) {
    ChildRun run = run_child({"abort"});
    // Signal deaths show up as 128 plus the signal number, here 128 + 6 = 134. The handler has to
    // write its report and still let the abort take effect.
    EXPECT_EQ(run.exit_code, 128 + SIGABRT);
    EXPECT_TRUE(has(run.report, "  \"reason\": \"signal_6\",\n"));
    expect_report_shape(run, false);
    std::string dump;
    EXPECT_EQ(freeze_dumps(run, &dump).size(), 1u);
    EXPECT_TRUE(has(dump, "\"wedge_kind_name\": \"fatal\""));
}

TEST(CrashTraceTest, WriteFaultNamesTheAddressRegistersAndModule) {
    // The child parses the argument as hexadecimal and writes to 0x1238, an address in the
    // unmapped low pages; the same value must come back as fault_addr.
    ChildRun run = run_child({"write-fault", "1238"});
    EXPECT_EQ(run.exit_code, 128 + SIGSEGV);
    EXPECT_TRUE(has(run.report, "  \"reason\": \"seh\",\n"));
    EXPECT_TRUE(has(run.report, "    \"access\": \"write\",\n"));
    EXPECT_TRUE(has(run.report, "    \"fault_addr\": \"0x1238\",\n"));
    EXPECT_TRUE(has(run.report, "    \"rip\": \"0x"));
    EXPECT_TRUE(has(run.report, "    \"registers\": {\"rax\": \"0x"));
    EXPECT_TRUE(has(run.report, "quelvaron_crash_child\",\n    \"module_base\""));
    size_t scan = run.report.find("\"stack_scan\": [");
    ASSERT_NE(scan, std::string::npos);
    // Cut at the first closing bracket, so only entries of stack_scan are counted and not those of
    // later lists.
    std::string list = run.report.substr(scan, run.report.find(']', scan) - scan);
    size_t entries = 0;
    for (size_t at = list.find("{\"module\""); at != std::string::npos; at = list.find("{\"module\"", at + 1)) entries++;
    EXPECT_GE(entries, 1u);
    EXPECT_LE(entries, 24u);
    expect_report_shape(run, true);
}

TEST(CrashTraceTest, StackOverflowOnTheMainThreadStillLeavesAReport) {
    // The fault comes when the main stack is used up, so a report can exist only if the handler
    // runs on a stack of its own.
    ChildRun run = run_child({"recurse"});
    EXPECT_EQ(run.exit_code, 128 + SIGSEGV);
    EXPECT_TRUE(has(run.report, "  \"reason\": \"seh\",\n")) << run.report.substr(0, 300);
    expect_report_shape(run, true);
}

TEST(CrashTraceTest, PeeksFollowTheCpuRecord) {
    ChildRun run = run_child({"peeks"});
    EXPECT_EQ(run.exit_code, 0);
    // The peek starts at 0x1F8003F0 and the 1024-byte scratchpad ends at 0x1F800400, so 16 of the
    // 64 bytes are readable. The I/O address yields none.
    EXPECT_TRUE(has(run.out, "peek_scratch_end=16 peek_io=0"));
    EXPECT_TRUE(has(run.report, "\"pc\": \"0x80012345\""));
    // The child sets cop0[12] to 0x401: bit 0 gives iec and bit 10 gives im2.
    EXPECT_TRUE(has(run.report, "    \"iec\": 1,\n    \"im2\": 1,\n"));
    // 0x80012008 - 0x20 = 0x80011FE8, so the window also covers the JAL at ra - 8, from which
    // jal_target is decoded.
    EXPECT_TRUE(has(run.report, "\"ra\": {\"addr\": \"0x80011FE8\", \"len\": 64, \"hex\": \""));
    // s0 holds 0x8001000F, which is not aligned. 0x10 less is 0x8000FFFF, and rounding down to a
    // word gives 0x8000FFFC.
    EXPECT_TRUE(has(run.report, "\"s0\": {\"addr\": \"0x8000FFFC\", \"len\": 48, "));
    EXPECT_TRUE(has(run.report, "\"jal_target\": {\"addr\": \"0x80034560\", \"len\": 64, \"hex\": \"a0a1a2a3"));
    EXPECT_TRUE(has(run.report, "\"scratchpad\": {\"addr\": \"0x1F800000\", \"len\": 1024, \"hex\": \"00010203"));
    EXPECT_TRUE(has(run.report, "\"total\": 1,\n    \"count\": 1,\n    \"entries\": [\n      {\"seq\": 0, \"addr\": "
                                "\"0x80045678\", \"phys\": \"0x00045678\", \"ra\": \"0x80012008\", \"a0\": \"0x00000001\""));
    // Of 130 dispatches the tail keeps 128. The oldest left is number 2 at 0x80050000 + 2 * 4 =
    // 0x80050008, the newest number 129 at 0x80050204.
    EXPECT_TRUE(has(run.report, "\"dispatch_tail\": {\n    \"total\": 130,\n    \"count\": 128,\n    \"addrs\": "
                                "[\"0x80050008\",\"0x8005000C\","));
    EXPECT_TRUE(has(run.report, "\"0x80050204\"]\n  },"));
    expect_report_shape(run, false);
}

// Return addresses of distinct call sites in this program's text.
__attribute__((noinline)) uint64_t return_address(void) {
    return (uint64_t)(uintptr_t)__builtin_return_address(0);
}

// One call site per instantiation: the asm keeps the bodies distinct and
// the call from being a tail call.
template <int N>
__attribute__((noinline)) uint64_t site_return(void) {
    uint64_t v = return_address();
    asm volatile("" : "+r"(v) : "i"(N));
    return v;
}

template <int... N>
std::vector<uint64_t> sites_of(std::integer_sequence<int, N...>) {
    return {site_return<N>()...};
}

std::vector<uint64_t> call_sites(void) {
    // 30 sites are more than the 24 entries the histogram keeps, so its limit is reached.
    return sites_of(std::make_integer_sequence<int, 30>{});
}

TEST(CrashTraceTest, NativeStackScanCapsRunsAndHistogram) {
    // Taken before the main module is looked up, whose base and text range the scan needs.
    plat_crash_modules_snapshot();
    const plat_crash_module* self = plat_crash_main_module();
    ASSERT_NE(self, nullptr);
    std::vector<uint64_t> sites = call_sites();
    ASSERT_EQ(sites.size(), 30u);
    std::vector<uint64_t> stack;
    // Two addresses take turns, so no neighbours are equal and nothing folds into a longer run.
    for (int i = 0; i < 300; i++) stack.push_back(sites[i % 2]);  // 300 runs of one
    for (uint64_t v : sites) stack.push_back(v);                    // 30 distinct return addresses
    stack.push_back(0x1234);                                        // not an address in the text
    static char buf[1 << 16];
    ReportText t;
    report_text_init(&t, buf, sizeof buf);
    crash_scan_native_stack(&t, stack.data(), stack.data() + stack.size(), self->base, self->text_lo, self->text_hi);
    std::string text(buf, t.pos);
    // 300 + 30 words count as frames and 0x1234 does not. All 330 are runs of one, but only 256
    // are written out.
    EXPECT_TRUE(has(text, "\"total_frames\": 330,\n    \"runs_emitted\": 256,\n")) << text.substr(text.size() - std::min<size_t>(text.size(), 400));
    size_t hist = text.find("\"histogram\": [");
    ASSERT_NE(hist, std::string::npos);
    size_t kept = 0;
    for (size_t at = text.find("{\"rva\"", hist); at != std::string::npos; at = text.find("{\"rva\"", at + 1)) kept++;
    EXPECT_EQ(kept, 24u);
    char first[64];
    // sites[0] occurs 150 times in the alternating part and once more among the 30. That last one
    // is the 301st word, beyond the 256 runs written, so the histogram must count all frames.
    std::snprintf(first, sizeof first, "{\"rva\":\"0x%X\",\"n\":151}", (unsigned)(sites[0] - self->base));
    EXPECT_TRUE(has(text.substr(hist), first)) << text.substr(hist, 200);
}

}  // namespace crash_trace_cases

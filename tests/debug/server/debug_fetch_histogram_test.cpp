// The instruction fetch histogram: its settings, the per-frame windows and
// the files each window leaves in the observation folder.
#include "tests/debug/server/debug_route_test_support.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

extern "C" {
// Called once per fetch with the fetched address. The pointer below stays null unless a range of
// frames was accepted.
typedef void (*PsxInstructionHistogramCallback)(uint32_t pc);
extern PsxInstructionHistogramCallback g_input_instruction_histogram_callback;
extern int g_input_instruction_histogram_active;
// While nonzero, fetches reach the callback but are left out of the counts.
extern uint32_t g_ls_replay_active;
extern uint64_t psx_cycle_count;
// Instruction cache tags, indexed by address bits 2 to 11.
extern uint32_t g_psx_icache_tv[1024];
}

namespace {

using namespace route_test;

// Drives the histogram without an interpreter: the tests set the options, call the fetch callback
// themselves, move the frame boundary by hand and then read the files in the output folder.
class FetchHistogram : public RouteTest {
protected:
    // A null argument means that the setting is absent. Both variables are removed after the call,
    // so no later configure sees them.
    static int configure(const char* range, const char* sites) {
        if (range) setenv("PSX_INPUT_HISTOGRAM_RANGE", range, 1);
        if (sites) setenv("PSX_INPUT_HISTOGRAM_SITES", sites, 1);
        const int r = input_instruction_histogram_configure();
        unsetenv("PSX_INPUT_HISTOGRAM_RANGE");
        unsetenv("PSX_INPUT_HISTOGRAM_SITES");
        return r;
    }
    // Calls the callback without a null check, so a range must have been accepted before. The
    // clock moves by 2 after each fetch, which puts fetch n of a run at the starting cycle + 2 *
    // n.
    static void fetch(uint32_t pc, int times = 1) {
        for (int i = 0; i < times; ++i) {
            g_input_instruction_histogram_callback(pc);
            psx_cycle_count += 2;
        }
    }
};

TEST_F(FetchHistogram, SettingsAreCheckedWhole) {
    std::string sixteen, seventeen;
    for (int i = 0; i < 17; ++i) {
        char site[10];
        std::snprintf(site, sizeof site, "%08X", 0x80010000u + 4u * uint32_t(i));
        if (i < 16) sixteen += (i ? "," : "") + std::string(site);
        seventeen += (i ? "," : "") + std::string(site);
    }
    struct Case {
        const char* range;
        const char* sites;
        int accepted;
    } cases[] = {
        {"10,17", nullptr, 1},       {"10,18", nullptr, 0},           {"60000,60000", nullptr, 1},
        {"59995,60001", nullptr, 0}, {"17,10", nullptr, 0},           {"10,17 ", nullptr, 0},
        {"10", nullptr, 0},          {",17", nullptr, 0},             {nullptr, nullptr, 1},
        {nullptr, "80010000", 0},    {"10,17", "80010000,80010000", 0}, {"10,17", "8001000", 0},
        {"10,17", "80010002", 0},    {"10,17", "80010000,", 0},       {"10,17", "80010000,8001abcC", 1},
        {"10,17", sixteen.c_str(), 1}, {"10,17", seventeen.c_str(), 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a cleared state, so an earlier accepted range cannot affect it.
        reset_route();
        EXPECT_EQ(configure(c.range, c.sites), c.accepted) << (c.range ? c.range : "-") << " " << (c.sites ? c.sites : "-");
        EXPECT_EQ(g_input_instruction_histogram_active, 0);
        EXPECT_EQ(g_input_instruction_histogram_callback != nullptr, c.accepted && c.range != nullptr);
    }
    reset_route();
    EXPECT_EQ(configure("0,1", nullptr), 1);
    EXPECT_EQ(g_input_instruction_histogram_active, 1);  // frame 0's window opens at once
}

TEST_F(FetchHistogram, OneWindowCountsFirstFetchesAndChosenSites) {
    ASSERT_EQ(configure("3,4", "80010008"), 1);
    psx_cycle_count = 1000;
    // Address 0x80010000 falls on tag slot 0. Filling it beforehand makes the first-fetch row end
    // in that tag and 1.
    g_psx_icache_tv[(0x80010000u >> 2) & 0x3FF] = 0x80010000u;
    input_instruction_histogram_boundary(2);
    EXPECT_EQ(g_input_instruction_histogram_active, 0);
    input_instruction_histogram_boundary(3);
    ASSERT_EQ(g_input_instruction_histogram_active, 1);
    // Five fetches take cycles 1000 to 1008, so the first fetch of 80010008 is number 5 at cycle
    // 1010 and the second is number 6 at 1012.
    fetch(0x80010000u, 5);
    fetch(0x80010008u, 2);
    g_ls_replay_active = 1;
    fetch(0x80010000u, 3);  // the load/store shadow replay is not counted
    g_ls_replay_active = 0;
    // Set before the boundary, because closing the window writes the current cycle as end_cycle.
    psx_cycle_count = 2000;
    // The boundary of frame 4 is skipped: a jump past the end of the range still closes the
    // window, and its files carry the number of the frame that opened it, 3.
    input_instruction_histogram_boundary(5);
    EXPECT_EQ(g_input_instruction_histogram_active, 0);

    const std::string counts = read_text(path("instructions-000003.tsv"));
    EXPECT_EQ(counts.rfind("# retained=7 dropped=0 start_cycle=1000 end_cycle=2000\npc\tcount\n", 0), 0u) << counts;
    EXPECT_NE(counts.find("80010000\t5\n"), std::string::npos);
    EXPECT_NE(counts.find("80010008\t2\n"), std::string::npos);
    // Two header lines and one row for each of the two addresses; the replayed fetches add
    // nothing.
    EXPECT_EQ(count_of(counts, "\n"), 4);
    const std::string first = read_text(path("instruction-first-000003.tsv"));
    EXPECT_NE(first.find("80010000\t0\t1000\t1000\t80010000\t1\n"), std::string::npos) << first;
    EXPECT_NE(first.find("80010008\t5\t1010\t1010\t"), std::string::npos) << first;
    const std::string sites = read_text(path("instruction-sites-000003.tsv"));
    EXPECT_NE(sites.find("# selected cache-fetch sites; retained=2 dropped=0;"), std::string::npos);
    EXPECT_NE(sites.find("80010008\t5\t1010\t1010\t"), std::string::npos) << sites;
    EXPECT_NE(sites.find("80010008\t6\t1012\t1012\t"), std::string::npos) << sites;
    EXPECT_EQ(count_of(read_text(path("instruction-context-000003.tsv")), "80010008\t"), 2);
    EXPECT_EQ(read_text(path("dma-at-000003.json")), "{\"dma\":128}");
    EXPECT_EQ(read_text(path("sio-at-000003.json")), "[]");
}

TEST_F(FetchHistogram, FullTablesDropFetchesWithoutEndingTheRun) {
    ASSERT_EQ(configure("0,0", nullptr), 1);
    // One address more than the table has rows, so the last is dropped. With 16384 rows and a cap
    // of 1000000, the next loop adds 983616 counted fetches and 16384 dropped ones, which makes
    // 16385 dropped in all.
    for (uint32_t i = 0; i <= kHistogramRows; ++i) fetch(0x80000000u + 4 * i);
    for (uint32_t i = 0; i < kHistogramFetchCap; ++i) g_input_instruction_histogram_callback(0x80000000u);
    input_instruction_histogram_boundary(1);
    const std::string counts = read_text(path("instructions-000000.tsv"));
    EXPECT_EQ(counts.rfind("# retained=1000000 dropped=16385 ", 0), 0u) << counts.substr(0, 80);
}

TEST_F(FetchHistogram, AWindowOpenAtExitIsWrittenPartial) {
    ASSERT_EQ(configure("0,7", nullptr), 1);
    fetch(0x80010000u);
    // The exit path gives its files the "partial-" prefix, so an unfinished window cannot be taken
    // for a complete one.
    input_instruction_histogram_exit();
    EXPECT_EQ(g_input_instruction_histogram_active, 0);
    EXPECT_NE(read_text(path("partial-instructions-000000.tsv")).find("80010000\t1\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(path("partial-sio-at-000000.json")));
    EXPECT_FALSE(std::filesystem::exists(path("instructions-000000.tsv")));
}

// At exit the process is already ending: a refused output leaves through
// _exit with its code instead of calling exit() again from an exit handler.
TEST_F(FetchHistogram, ARefusalAtExitEndsTheProcessOnce) {
    // The statement runs in a child process, but the file it writes stays on disk for the check
    // afterwards. Frame 0's window is open from configure on, so exit(0) has to write it, meets
    // the existing file, and code 3 replaces the 0.
    EXPECT_EXIT(
        {
            configure("0,0", nullptr);
            write_text("partial-instructions-000000.tsv", "earlier run");
            std::exit(0);
        },
        testing::ExitedWithCode(3), "output partial-instructions-000000.tsv: File exists");
    EXPECT_EQ(read_text(path("partial-instructions-000000.tsv")), "earlier run");
}

// A window whose file cannot be written whole ends the run with code 4,
// here while the run goes on and again from the exit handler.
TEST_F(FetchHistogram, AFailedCloseEndsTheRunWithCodeFour) {
    // Files may grow to 48 bytes: room for the message, but the counts file's
    // header alone is longer.
    const auto open_a_window_with_little_room = [] {
        configure("0,0", nullptr);
        fetch(0x80010000u);
        // Ignoring the signal turns a write past the limit into an ordinary error; by default it
        // would kill the process before the histogram could report anything.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny{};
        tiny.rlim_cur = tiny.rlim_max = 48;
        // The limit lasts for the rest of the process, so this lambda may run only inside the
        // child of EXPECT_EXIT.
        setrlimit(RLIMIT_FSIZE, &tiny);
    };
    for (const bool at_exit : {false, true}) {
        EXPECT_EXIT(
            {
                open_a_window_with_little_room();
                if (at_exit) std::exit(0);
                input_instruction_histogram_boundary(1);
            },
            testing::ExitedWithCode(4), "instruction histogram close failed");
        // The child's files remain on disk, and an existing output is refused with code 3, so
        // leftovers are cleared before the next round. Removing a file that does not exist is not
        // an error.
        std::filesystem::remove(path("instructions-000000.tsv"));
        std::filesystem::remove(path("partial-instructions-000000.tsv"));
    }
}

}  // namespace

/*
 * Checks how interpreter hits are sorted by physical address, summed, formatted and printed as one
 * line about the BIOS phase. The first tests call the place, count and format functions directly.
 * The last two install the reporter in a forked child, because its line may come only at process
 * exit and its globals must not leak into other tests.
 */
#include "debug/bios_phase_report.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// What the product's interpreter, frame loop and dispatch latch provide.
extern "C" {
DirtyPcEntry g_dirty_ram_pc_table[kDirtyPcTableSize];
uint64_t s_frame_count = 0;
void (*g_fntrace_game_entry_hook)(void) = nullptr;
static int s_game_started = 0;
int fntrace_is_game_started(void) {
    return s_game_started;
}
}

namespace {

TEST(BiosPhaseReport, PlacesByPhysicalAddress) {
    // Places index the count arrays: 0 is kernel, 1 shell, 2 shell_tail and 3 other. The addresses
    // sit on both sides of each border, so 0x5AFFF is still shell and 0x5B000 is already
    // shell_tail.
    struct Case {
        unsigned p;
        int place;
    } cases[] = {
        {0x00000, 0}, {0x0FFFF, 0}, {0x10000, 3}, {0x2FFFF, 3}, {0x30000, 1}, {0x5AFFF, 1},
        {0x5B000, 2}, {0x97FEF, 2}, {0x97FF0, 3}, {0x1FC00000, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(bios_phase_place(c.p), c.place) << std::hex << c.p;
}

TEST(BiosPhaseReport, CountsOnlyLiveEntriesAndMasksSegments) {
    DirtyPcEntry table[6] = {};
    table[0] = {0x80000500u, 10};
    table[1] = {0x80031000u, 3};
    table[2] = {0xA0030100u, 4};   // uncached alias of the shell
    table[3] = {0x80012000u, 0};   // no hits: ignored
    table[4] = {0, 99};            // free slot: ignored
    table[5] = {0x80060000u, 7};
    BiosPhaseCounts c;
    bios_phase_count_table(table, 6, &c);
    // 0x80031000 and 0xA0030100 both land in the shell once the segment bits are masked off,
    // giving 3 + 4 = 7 hits from two entries.
    EXPECT_EQ(c.hits[0], 10u);
    EXPECT_EQ(c.hits[1], 7u);
    EXPECT_EQ(c.entries[1], 2);
    EXPECT_EQ(c.lowest[1], 0x30100u);
    EXPECT_EQ(c.highest[1], 0x31000u);
    EXPECT_EQ(c.hits[2], 7u);
    EXPECT_EQ(c.entries[3], 0);

    // c still holds the counts from above, so this also shows that a null table clears the result.
    bios_phase_count_table(nullptr, 5, &c);
    EXPECT_EQ(c.hits[0] + c.hits[1] + c.hits[2] + c.hits[3], 0u);
}

TEST(BiosPhaseReport, FormatsFullShortAndOverlongLines) {
    BiosPhaseCounts c = {};
    c.hits[0] = 5;
    c.hits[1] = 6;
    c.entries[1] = 2;
    c.lowest[1] = 0x30000;
    c.highest[1] = 0x30010;
    c.hits[3] = 1;
    char buf[384];
    ASSERT_GT(bios_phase_format(buf, sizeof buf, "game_entry", 61, &c), 0);
    // disp_interp is the sum of all places, 5 + 6 + 0 + 1 = 12. The shell's RAM addresses are
    // printed as ROM addresses, 0x1FBE8000 higher: 0x30010 becomes 0x1FC18010.
    EXPECT_STREQ(buf,
                 "quelvaron: bios phase: end=game_entry frame=61 disp_interp=12 kernel=5 shell=6 shell_tail=0 "
                 "other=1 shell_pcs=2 shell_rom=0x1FC18000-0x1FC18010");

    BiosPhaseCounts none = {};
    bios_phase_format(buf, sizeof buf, "exit_no_game_entry", 0, &none);
    EXPECT_NE(std::strstr(buf, "shell_pcs=0 shell_rom=none"), nullptr);

    int n = bios_phase_format(buf, sizeof buf, nullptr, 3, nullptr);
    EXPECT_EQ(n, (int)std::strlen(buf));
    EXPECT_STREQ(buf, "quelvaron: bios phase: end=? frame=3");

    // 400 characters cannot fit into 384 bytes; the result is -1 and an empty string, not a cut
    // line.
    std::string long_end(400, 'x');
    EXPECT_EQ(bios_phase_format(buf, sizeof buf, long_end.c_str(), 0, nullptr), -1);
    EXPECT_STREQ(buf, "");
}

// Runs `body` in a child process with standard output captured.
template <typename Body>
std::string child_output(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // Text still buffered here would be copied by fork and written a second time by the child.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        body();
        // Runs the exit handlers and flushes stdio, which the exit line depends on.
        std::exit(0);
    }
    // While the parent holds a write end, read never reports the end of the output.
    close(fds[1]);
    std::string out;
    char chunk[512];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(BiosPhaseReport, OneLineAtGameEntryAndNoneAtExit) {
    std::string out = child_output([] {
        g_dirty_ram_pc_table[0] = {0xBFC00000u, 1};
        g_dirty_ram_pc_table[1] = {0x80000500u, 2};
        s_frame_count = 42;
        bios_phase_report_install();
        // Neither a second install nor a second hook call may add a line.
        bios_phase_report_install();
        g_fntrace_game_entry_hook();
        s_game_started = 1;
        g_fntrace_game_entry_hook();
    });
    EXPECT_EQ(out,
              "quelvaron: bios phase: end=game_entry frame=42 disp_interp=3 kernel=2 shell=0 shell_tail=0 other=1 "
              "shell_pcs=0 shell_rom=none\n");
}

TEST(BiosPhaseReport, ExitLineNamesWhyTheGameWasNotReached) {
    std::string before = child_output([] { bios_phase_report_install(); });
    EXPECT_EQ(before.rfind("quelvaron: bios phase: end=exit_no_game_entry frame=0 disp_interp=", 0), 0u) << before;
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 1);

    std::string restored = child_output([] {
        bios_phase_report_install();
        // The game counts as started although the hook never ran, so the line gives another reason
        // and no counts.
        s_game_started = 1;
    });
    EXPECT_EQ(restored, "quelvaron: bios phase: end=latch_without_entry frame=0\n");
}

}  // namespace

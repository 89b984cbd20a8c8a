#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/machine/fatal.h"

// A hold as the debug server installs one: not listening unless a case
// starts it. Its serve step stands for a command served while the halt
// waits: the first one halts again, the second ends the process.
namespace {
bool s_server_running = false;
int s_polls = 0;

void note_report(const char* reason) {
    std::fprintf(stderr, "reported:%s\n", reason);
}

int hold_listening(int* port) {
    *port = 4370;
    return s_server_running ? 1 : 0;
}
void hold_serve(void) {
    if (++s_polls == 1) psx_fatal_halt("second");
    std::fflush(stderr);
    std::_Exit(3);
}
const PsxFatalHold kHold{hold_listening, hold_serve};
}  // namespace

TEST(FatalHaltDeathTest, ReportsOnceAndExitsWithOne) {
    psx_fatal_set_hold(&kHold);
    psx_fatal_set_reporter(note_report);
    EXPECT_EXIT(
        psx_fatal_halt("GPU GP0 unknown command 0xF5 (word 0xF5000000)"), testing::ExitedWithCode(1),
        "reported:GPU GP0 unknown command 0xF5 \\(word 0xF5000000\\)\nFATAL: GPU GP0 unknown command 0xF5");
    EXPECT_EXIT(psx_fatal_halt(nullptr), testing::ExitedWithCode(1),
                "reported:\\(fatal\\)\nFATAL: \\(fatal\\)");
    psx_fatal_set_reporter(nullptr);
    EXPECT_EXIT(psx_fatal_halt("no reporter"), testing::ExitedWithCode(1), "^FATAL: no reporter\n$");
}

TEST(FatalHaltDeathTest, WaitsForTheDebugServerAndReportsOnlyTheFirstHalt) {
    psx_fatal_set_hold(&kHold);
    s_server_running = true;
    psx_fatal_set_reporter(note_report);
    EXPECT_EXIT(
        psx_fatal_halt("first"), testing::ExitedWithCode(3),
        "^reported:first\nFATAL: first .* emulation halted; TCP debug server stays live on port 4370 for "
        "post-mortem ring queries.\nFATAL: first .* emulation halted; [^\n]*\n$");
    s_server_running = false;
    psx_fatal_set_reporter(nullptr);
}

/*
 * Stops emulation for good: the first halt stores its reason and tells the reporter, then the call
 * either exits with status 1 or serves the hold callbacks forever, so psx_fatal_halt never
 * returns.
 */
#include "runtime/machine/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" {

const char* g_psx_fatal_reason = nullptr;

}  // extern "C"

namespace {

int s_halted = 0;
PsxFatalReporter s_reporter = nullptr;
PsxFatalHold s_hold{};

}  // namespace

extern "C" {

void psx_fatal_set_reporter(PsxFatalReporter reporter) {
    s_reporter = reporter;
}

void psx_fatal_set_hold(const PsxFatalHold* hold) {
    s_hold = hold ? *hold : PsxFatalHold{};
}

void psx_fatal_halt(const char* message) {
    if (!s_halted) {
        // Set before the reporter runs, so a halt raised inside it skips this block and the first
        // reason stands.
        s_halted = 1;
        const char* reason = message ? message : "(fatal)";
        // The pointer is kept, not the text, so the message must stay valid while the hold is
        // serving.
        g_psx_fatal_reason = reason;
        if (s_reporter) s_reporter(reason);
    }
    int port = 0;
    const int held = s_hold.listening && s_hold.serve && s_hold.listening(&port);
    const char* reason = g_psx_fatal_reason && *g_psx_fatal_reason ? g_psx_fatal_reason : "(fatal)";
    if (!held) {
        std::fprintf(stderr, "FATAL: %s\n", reason);
        std::fflush(nullptr);
        std::exit(1);
    }
    std::fprintf(
        stderr,
        "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
        "ring queries.\n",
        reason, port);
    std::fflush(stderr);
    for (;;) {
        s_hold.serve();
        usleep(1000);
    }
}

}  // extern "C"

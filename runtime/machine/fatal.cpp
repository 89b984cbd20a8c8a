#include "debug/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" {

const char* g_psx_fatal_reason = nullptr;

}  // extern "C"

namespace {

int s_halted = 0;
PsxFatalReporter s_reporter = nullptr;

}  // namespace

extern "C" {

void psx_fatal_set_reporter(PsxFatalReporter reporter) {
    s_reporter = reporter;
}

void psx_fatal_halt(const char* message) {
    if (!s_halted) {
        s_halted = 1;
        const char* reason = message ? message : "(fatal)";
        g_psx_fatal_reason = reason;
        if (s_reporter) s_reporter(reason);
    }
    PsxDebugServerStatus status{};
    debug_server_get_status(&status);
    const char* reason = g_psx_fatal_reason && *g_psx_fatal_reason ? g_psx_fatal_reason : "(fatal)";
    if (!status.running) {
        std::fprintf(stderr, "FATAL: %s\n", reason);
        std::fflush(nullptr);
        std::exit(1);
    }
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
                 "ring queries.\n",
                 reason, status.port);
    std::fflush(stderr);
    for (;;) {
        debug_server_poll();
        usleep(1000);
    }
}

}  // extern "C"

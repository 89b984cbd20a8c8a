/*
 * Prints the reason, flushes all output streams, then exits with status 1.
 */
#include "debug/fatal.h"

#include <cstdio>
#include <cstdlib>

extern "C" void psx_fatal_halt(const char* message) {
    std::fprintf(stderr, "FATAL: %s\n", message && *message ? message : "(fatal)");
    std::fflush(nullptr);
    std::exit(1);
}

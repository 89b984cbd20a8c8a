// The exit line of the native share, apart from the counting so that a
// program can put its own in place (the host's tests record the call).
#include <stdio.h>
#include <stdlib.h>

#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/native_share.h"

namespace {

bool s_installed = false;

void print_at_exit(void) {
    if (!fntrace_is_game_started()) return;
    NativeShareCounts c;
    native_share_counts(&c);
    char line[256];
    if (native_share_format(line, sizeof line, &c) > 0) {
        fprintf(stderr, "%s\n", line);
        fflush(stderr);
    }
}

}  // namespace

extern "C" void native_share_report_install(void) {
    if (s_installed) return;
    s_installed = true;
    atexit(print_at_exit);
}

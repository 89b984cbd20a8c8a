#include "host/host_startup.h"
#include "platform/plat_crash.h"

namespace {

// Runs before every library's start-up code: a stop signal from the
// program's first moment on ends it as one that comes later does (the
// start-up's stop handling takes it over), not by the signal.
void take_early_stop_signals(int, char**, char**) {
    plat_crash_early_stop_signals();
}

}  // namespace

__attribute__((section(".preinit_array"),
               used)) void (*const g_take_early_stop_signals)(int, char**, char**) = take_early_stop_signals;

int main(int argc, char** argv) {
    return host_main(argc, argv);
}

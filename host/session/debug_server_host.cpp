// The shipped program's answer: the session starts no debug server (it still
// registers its CPU record with it, for the run report, the freeze dumps, the
// cycle profile and the replay digests). Weak, so the test program's starting
// definition takes its place.
#include "host/session/debug_server_host.h"

extern "C" __attribute__((weak)) void host_debug_server_start(void) {}
extern "C" __attribute__((weak)) int host_debug_route_player(void) {
    return 0;
}
extern "C" __attribute__((weak)) int host_debug_route_preload(const char*) {
    return 0;
}
extern "C" __attribute__((weak)) int32_t host_debug_pad_word(void) {
    return -1;
}
extern "C" __attribute__((weak)) int host_debug_pad_apply(int32_t) {
    return 0;
}

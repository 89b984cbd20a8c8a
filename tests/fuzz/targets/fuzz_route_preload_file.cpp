// The debug server's route preload over an outside route file: a refused
// file leaves no route; an accepted one plays a word at the next poll.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug/server/debug_fetch_histogram.h"
#include "debug/server/debug_pad_input.h"
#include "debug/server/debug_route_preload.h"
#include "debug/server/debug_update_replay.h"
#include "tests/fakes/debug/fake_debug_reply.h"
#include "tests/fakes/debug/fake_route_observer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_route_preload." + std::to_string(::getpid());
    }();
    // Standard error stays: libFuzzer reports there.
    static std::FILE* quiet_out = std::freopen("/dev/null", "w", stdout);
    (void)quiet_out;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
    handle_input_route_clear(0, "{\"id\":0}");
    fake_debug_reply_take();
    fake_route_observer_reset();
    input_instruction_histogram_reset_for_tests();
    debug_update_replay_reset_for_tests();
    const int started = debug_server_preload_input_route(path.c_str());
    if (started == debug_pad_route_idle()) __builtin_trap();  // started exactly when a route is left
    if (started) {
        const int word = debug_server_get_input_override();
        if (word < 0 || word > 0xFFFF) __builtin_trap();
    }
    ::unlink(path.c_str());
    return 0;
}

// Input-route admission over an outside file: all or nothing. A refused file leaves no
// route armed; an admitted one plays exactly its frame count, then neutral.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/replay/input_route_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_input_route." + std::to_string(::getpid());
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
    input_route_session_reset_for_tests();
    if (!input_route_session_admit(path.c_str())) {
        if (input_route_session_release_override() != -1 || input_route_session_armed()) __builtin_trap();
    } else {
        // Every record plays once (at most 4,000,000), then the pad stays neutral.
        for (;;) {
            const uint32_t before = debug_server_input_route_consumed();
            const int32_t word = input_route_session_release_override();
            if (debug_server_input_route_consumed() == before) {
                if (word != 0xFFFF) __builtin_trap();
                break;
            }
            if (before >= 4000000u) __builtin_trap();
        }
    }
    input_route_session_reset_for_tests();
    ::unlink(path.c_str());
    return 0;
}

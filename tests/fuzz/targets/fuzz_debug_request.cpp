// Request lines of the debug server come over a socket from anyone who can
// reach the port: the framing reads one (here from a socket pair holding the
// input), the token check and the JSON readers take it apart, and the
// dispatcher looks up the command it names. With FUZZ_DEBUG_RUN the command
// then runs as the emulation thread's poll would run it (after the token
// check), against the debug suites' stand-ins; only `quit`, which ends the
// process, is not run, and files the commands write go to a scratch folder.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const std::filesystem::path folder = fuzz_scratch_file("placeholder", nullptr, 0).parent_path();
        setenv("PSX_DEBUG_OUT_DIR", folder.c_str(), 1);
        return true;
    }();
    (void)ready;
    if (size > 4 * kDebugServerRequestMax) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    ::send(fds[1], data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fds[1], SHUT_WR);
    char line[kDebugServerRequestMax + 2];
    const int read = debug_server_read_line(fds[0], line);
    ::close(fds[0]);
    ::close(fds[1]);
    if (read != 0 || !line[0]) return 0;
    debug_server_token_ok(line);
#ifdef FUZZ_DEBUG_RUN
    debug_server_run_line(line);
#else
    // What every command reads of a line.
    char text[1024];
    for (const char* key : {"cmd", "token", "path", "name", "addr", "op"}) json_get_str(line, key, text, sizeof text);
    for (const char* key : {"id", "len", "enabled", "n", "lo", "hi"}) json_get_int(line, key, 0);
    debug_server_command_for(line);
#endif
    return 0;
}

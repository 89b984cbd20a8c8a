// The fake lobby as a program, for trying a client by hand and for the
// products' end-to-end runs:
//   fake_lobby_server [--tls DIR]
// prints "port N" (and "ca FILE" with --tls) and serves until stdin closes.
// A line "launch JSON" on stdin adds the object's members to every later
// launch message (as `set_launch_extra` for every client); a line "rooms"
// prints "rooms JSON", the rooms as they stand (`rooms_summary`).
#include "netplay/fake_lobby/fake_lobby.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    FakeHttpTls tls;
    const bool use_tls = argc >= 3 && std::strcmp(argv[1], "--tls") == 0;
    FakeLobby lobby(use_tls ? &tls : nullptr, use_tls ? argv[2] : "/tmp");
    if (!lobby.ok()) return 1;
    std::printf("port %u\n", static_cast<unsigned>(lobby.port()));
    if (use_tls) std::printf("ca %s\n", lobby.ca_file().c_str());
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "rooms", 5) == 0) {
            std::printf("rooms %s\n", lobby.rooms_summary().dump().c_str());
            std::fflush(stdout);
            continue;
        }
        if (std::strncmp(line, "launch ", 7) != 0) continue;
        const nlohmann::json members = nlohmann::json::parse(line + 7, nullptr, false);
        if (members.is_object()) lobby.set_launch_extra(-1, members);
    }
    return 0;
}

// What the LAN datagrams (lan_proto.cpp) and the room file (lan_state.cpp)
// read alike: a cursor over the lines of a text, and the game-name match a
// JOIN and a room file must pass.
#pragma once

#include <string>

// A cursor over the lines of a received text.
struct LanLines {
    const char* p;
    // The next line into `out` (without "\n"); false when the text has
    // ended. `ended_by_newline` tells a complete line from the unterminated
    // end of the datagram.
    bool next(std::string* out, bool* ended_by_newline = nullptr);
    // The next line, which must end with "\n".
    bool need(std::string* out);
};

// 1 when both names, trimmed, are the same and not empty.
int netplay_lan_game_ok(const char* mine, const char* theirs);

// A lobby room that several harness processes share through one JSON file
// (locked while read and rewritten): the host creates it, guests find it in
// the lobby list and join, seats, moves, chat, match settings and the start
// go through the file. The host's launch record names the local seat and
// the session the file holds.
#pragma once

#include <string>

#include "launcher/dorvik_launcher.h"

// Replaces the room slots of `table` (whose other slots stay): `file` is
// the shared room, `host` whether this process creates it, `name` the
// player's name, `seats` the room's player seats.
void harness_room_install(DorvikLauncherCNetplayCallbacks& table, const std::string& file, bool host,
                          const std::string& name, int seats);

// Mounting the disc a save state belongs to: only an image of this game's
// disc set whose boot serial is the one expected for that disc (the image
// mounted for it earlier in the session first, then the configured path),
// never a path taken from the state file.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

int psx_frontend_savestate_mount_disc(int disc, char* message, size_t size);
void psx_frontend_savestate_mount_result(int disc, int ok);

}  // extern "C"

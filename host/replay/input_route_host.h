// The host side of input routes: what the session start hands the route player (the
// product's identity, the game's discs, the console-event executor) and the executor that
// opens and closes the tray and changes the disc when a route says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// Performs one console event of a route: 2 tray open, 3 tray close, 4 roster disc `disc` at
// `path`. 1 on success, else 0 with the reason in `reason`. Every event leaves a receipt.
int input_route_apply_event(uint8_t kind, uint8_t disc, const char* path, char* reason, size_t size);
}

// Before admission: product identity, disc roster (the game's discs with the chosen image at
// its place; the chosen image alone for a game without a list) and the executor. False when
// the roster is refused.
bool input_route_host_prepare(const char* serial, const std::string& disc, const char* bios,
                              const std::vector<std::string>& discs, int32_t selected);

// The Genesis profile's store: settings.ini sections [input.p1]..[input.p4],
// twelve keys ("key.Up = 82") and twelve gamepad bindings ("pad.A =
// button:1", "axis:2:-", "none") per player. A change rewrites the player's
// section and keeps every other line.
#pragma once

#include <cstdint>

extern "C" {

void dui_genesis_binds_init(const char* path);
// Players 0..3, inputs 0..11 (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode).
int32_t dui_genesis_binds_get_key(const char* path, int player, int input);
// kind 0 none, 1 gamepad button, 2 gamepad axis; returns the sign.
int32_t dui_genesis_binds_get_pad(const char* path, int player, int input, int32_t* kind, int32_t* index,
                                  int32_t* sign);
int dui_genesis_binds_set_key(const char* path, int player, int input, int32_t scancode);
void dui_genesis_binds_set_pad(const char* path, int player, int input, int32_t kind, int32_t index,
                               int32_t direction);
int dui_genesis_binds_reset(const char* path, int player);

}  // extern "C"

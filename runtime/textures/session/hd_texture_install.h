// The texture-pack installer: checks that a folder the user picked holds a
// hash-named texture pack for the current game, validates every replacement
// image and reports the pack folder to record. It copies nothing and keeps
// no state between calls; any thread may call it.
#pragma once

#include <cstddef>

extern "C" {
// 1 with the pack folder's absolute path in target; 0 otherwise. message
// (cut to its capacity) gets the outcome either way.
int gpu_hd_textures_validate_install(const char* selected_folder, const char* game_id, char* target,
                                     size_t target_capacity, char* message, size_t message_capacity);
}

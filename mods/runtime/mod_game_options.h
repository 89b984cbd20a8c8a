// The game's own options kept from run to run: up to 32 guest variables
// (game_options.toml) whose values are saved at exit into a small key=value
// file and restored when the game initialises them. The file is untrusted:
// unknown keys, values out of range and other format versions are ignored.
// Everything runs on the main thread.
#pragma once

#include <stdint.h>

extern "C" {

// Arms the fields and reads the file at `path` (declared for the host in
// host/config_layer/config_neighbours.h).
void game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                            const char* const* names, const int32_t* minimums, const int32_t* maximums,
                            int32_t count);
// The saved value for the field at `address` when the file supplied one,
// else `value` (the game's own default it is about to store).
uint32_t psx_game_option_store(uint32_t address, uint32_t value);

// The fields' initial store sites (game_options.toml init_store_pc; at most
// 32, any segment): generated code asks psx_game_option_store at them, and
// the interpreter asks psx_game_option_store_at for every store while
// g_psx_game_option_sites, their count, is not 0.
void game_options_set_store_sites(const uint32_t* pcs, int32_t count);
extern uint32_t g_psx_game_option_sites;
// psx_game_option_store for a store at a site, else `value` unchanged.
uint32_t psx_game_option_store_at(uint32_t pc, uint32_t address, uint32_t value);
// Writes the fields' current values (atomically); registered at exit.
void game_options_save_now(void);
// The status document for the debug server; returns the formatted length + 2.
int32_t game_options_debug_json(char* buffer, int32_t size);

}  // extern "C"

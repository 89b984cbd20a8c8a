// The Start-from list: the save states and replays a game run may start
// from, found by reading only their headers, and the hand-over of the
// chosen one to the runtime through PSX_LOAD_SLOT / PSX_REPLAY_FILE.
#pragma once

#include <cstdint>

#include "launcher/model/launcher_model.h"

// One variable for the runtime: its name and the wanted value ("" none).
struct StartFromVar {
    const char* name;
    char value[512];
};

extern "C" {

// Scans `saves_dir` (null: base_dir/saves) and installs the list in the
// model; nothing unless the game offers the list.
void psx_start_from_load(LauncherModel* model, const char* base_dir, const char* saves_dir);
// Entries written to `out` (0..max); `stats` may be null.
int32_t psx_start_scan(const char* saves_dir, const char* game_dir, LauncherStartEntry* out, int32_t max,
                       LauncherStartStats* stats);
// 1 and the hash when overlay_codegen_hash.h in `dir` names one.
int32_t psx_start_codegen_hash(const char* dir, uint32_t* hash);
// Sets the variables for the chosen entry, or (`clear`) removes only what
// an earlier call of this process set.
void psx_start_from_apply(LauncherModel* model, int32_t clear);
void psx_start_from_vars(const LauncherModel* model, int32_t clear, StartFromVar out[2]);

// Tests: bytes read from state, thumbnail and replay files since the last
// call (reset to 0).
uint64_t psx_start_scan_bytes_read(void);

}  // extern "C"

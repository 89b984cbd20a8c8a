// Read-only status the local debug server asks the host for.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Movie-skipping settings and the active game.toml path ("(null)" when none).
// Every out-parameter may be null.
void debug_get_fmv_config(uint32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, uint32_t* no_xa_hold,
                          const char** config_path);
// Debug key toggles are not offered in this build: the key is ignored and
// `message` (when given) explains why. Always 0.
int32_t psx_debug_toggle_key(int32_t key, char* message, size_t size);
}

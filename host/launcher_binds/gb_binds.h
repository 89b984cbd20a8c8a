// The Game Boy profiles' store: eight actions with two keys each, kept as
// flat "keyboard.<action>.<slot>=key:<scancode>" lines of runtime_prefs.ini
// among the runtime's own options. A key is held by one slot only.
#pragma once

#include <cstdint>

extern "C" {

// `path` may be null: defaults only, nothing read or written.
void dui_gb_binds_init(const char* path);
// Actions 0..7 (up, down, left, right, a, b, start, select), slots 0..1.
int32_t dui_gb_binds_get_slot(const char* path, int action, int slot);
int32_t dui_gb_binds_get(const char* path, int action);
// Scancodes 0..511; a non-zero key leaves every other slot that held it.
void dui_gb_binds_set_slot(const char* path, int action, int slot, int32_t scancode);
void dui_gb_binds_set(const char* path, int action, int32_t scancode);
void dui_gb_binds_reset(const char* path);

}  // extern "C"

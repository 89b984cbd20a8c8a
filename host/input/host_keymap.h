// The runtime's host hotkeys: 18 actions, each up to four key combinations,
// read from the [KeyMap] section of config.ini with built-in defaults.
#pragma once

#include <cstddef>
#include <cstdint>

enum HostKeymapAction : int {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO,
    HOST_KEY_VOLUME_UP,
    HOST_KEY_VOLUME_DOWN,
    HOST_KEY_DISPLAY_PERF,
    HOST_KEY_REWIND,
    HOST_KEY_SAVE_STATE_MENU,
    HOST_KEY_SCANLINES,
    HOST_KEY_TURBO_TOGGLE,
    HOST_KEY_CAPTURE_MARK,
    HOST_KEY_OPEN_LAUNCHER,
    HOST_KEY_MOUSE_CAPTURE,
    HOST_KEY_REPLAY_RECORD,
    HOST_KEY_RUNTIME_MENU,
    HOST_KEY_SWAP_CONTROLLER_PORTS,
    HOST_KEY_ANALOG_MODE,
    HOST_KEY_QUICK_SAVE,
    HOST_KEY_QUICK_LOAD,
    HOST_KEY_ACTION_COUNT,
};

extern "C" {

// Empties the table, reads [KeyMap] from `path` when given and readable, then
// gives every action without a line its defaults.
void host_keymap_load(const char* path);
int host_keymap_match_event(int action, uint32_t key, int32_t scancode, uint32_t mods);
int host_keymap_match(int action, uint32_t key, uint32_t mods);
// Held in SDL's keyboard state with exactly the combination's modifiers.
int host_keymap_down(int action, const bool* keys, uint32_t mods);
// The first combination as the upper-case on-screen font can draw it.
const char* host_keymap_label(int action, char* buf, size_t size);

}  // extern "C"

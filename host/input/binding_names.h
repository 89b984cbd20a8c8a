// The one place that names bindings. Keyboard-side binding codes (keybinds.ini
// and the launcher's key rows) and SDL gamepad button and axis names (input.ini
// sources, the game's direct-shortcut button) are turned into text and back
// only here, so every file and every reader agree on the spelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A binding code: 0 unbound, 1..511 an SDL scancode, 513..517 mouse buttons
// 1..5 (left, middle, right, side 1, side 2). 512 and anything above 517 never
// name a control.
enum : int32_t {
    PSX_BIND_UNBOUND = 0,
    PSX_BIND_SCANCODE_LAST = 511,
    PSX_BIND_MOUSE_FIRST = 513,
    PSX_BIND_MOUSE_LAST = 517,
    PSX_BIND_CODE_LIMIT = 518,
};

// Which words a file accepts beside SDL's scancode names: the runtime reads
// the long mouse spellings ("mouse left"), the launcher only the short ones,
// and the family's generic keyboard file no mouse or Alt words at all.
enum PsxBindingVocabulary : int32_t {
    PSX_BIND_VOCAB_RUNTIME = 0,
    PSX_BIND_VOCAB_LAUNCHER = 1,
    PSX_BIND_VOCAB_SCANCODES = 2,
};

extern "C" {

// SDL's scancode name lookup first, then the vocabulary's extra words
// (compared in lower case, first 31 characters); 0 for anything else.
int32_t psx_binding_code_from_name(const char* text, int32_t vocabulary);

// The name a binding file stores: "Mouse1".."Mouse5", SDL's scancode name,
// or "None" for 0 and for codes SDL has no name for.
const char* psx_binding_code_file_name(int32_t code);

// The name the launcher's rows show: as above but "(unbound)" in place of
// "None", at most 31 characters (and at most size - 1).
void launcher_binding_code_name(int32_t code, char* out, size_t size);

// SDL gamepad button and axis names ("back", "leftshoulder", "lefty"):
// number from name (-1 when SDL does not know it) and name from number
// (null when SDL has none).
int32_t psx_pad_button_from_name(const char* name);
int32_t psx_pad_axis_from_name(const char* name);
const char* psx_pad_button_name(int32_t button);
const char* psx_pad_axis_name(int32_t axis);

}  // extern "C"

// Key combinations ("Ctrl+Alt+Shift+F5"): SDL's modifier bits folded into the
// three groups a combination can name, written in that order.
inline constexpr uint32_t kHotkeyModCtrl = 0x00C0;
inline constexpr uint32_t kHotkeyModAlt = 0x0300;
inline constexpr uint32_t kHotkeyModShift = 0x0003;

namespace psx {

// Consumes a run of "Ctrl+", "Alt+", "Shift+" (any case, any order, repeats
// harmless) from the front of `text` and returns the groups it named.
uint32_t take_hotkey_modifiers(std::string_view* text);
// "Ctrl+", "Alt+", "Shift+" for the groups present in `mods`.
std::string hotkey_modifier_prefix(uint32_t mods);

}  // namespace psx

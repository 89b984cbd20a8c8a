/*
 * Translates between binding codes and their text, and takes key-combination prefixes apart and
 * puts them back together. Names are looked up in SDL first and then in a table of extra words,
 * where a bit mask per word says which vocabularies accept it. In the other direction, one helper
 * finds the name or null, and its two callers differ in the text they substitute for null. The
 * gamepad functions are thin wrappers over SDL that turn its invalid values into -1.
 */
#include "host/input/binding_names.h"

#include <SDL3/SDL.h>

#include <string>
#include <string_view>

#include "host/input/binding_file.h"

namespace {

// One bit per vocabulary, shifted by its enum value: runtime 1, launcher 2, scancodes 4. That
// makes kMouse 3, which shuts out the scancode vocabulary.
enum : uint8_t {
    kRuntime = 1u << PSX_BIND_VOCAB_RUNTIME,
    kLauncher = 1u << PSX_BIND_VOCAB_LAUNCHER,
    kScancodes = 1u << PSX_BIND_VOCAB_SCANCODES,
    kAll = kRuntime | kLauncher | kScancodes,
    kMouse = kRuntime | kLauncher,
};

struct FallbackName {
    const char* text;
    int32_t code;
    uint8_t vocabularies;
};

// Words people write that SDL's scancode table does not know.
constexpr FallbackName kFallbackNames[] = {
    {"enter", SDL_SCANCODE_RETURN, kAll},
    {"return", SDL_SCANCODE_RETURN, kAll},
    {"tab", SDL_SCANCODE_TAB, kAll},
    {"space", SDL_SCANCODE_SPACE, kAll},
    {"lshift", SDL_SCANCODE_LSHIFT, kAll},
    {"rshift", SDL_SCANCODE_RSHIFT, kAll},
    {"lctrl", SDL_SCANCODE_LCTRL, kAll},
    {"rctrl", SDL_SCANCODE_RCTRL, kAll},
    {"lalt", SDL_SCANCODE_LALT, kMouse},
    {"ralt", SDL_SCANCODE_RALT, kMouse},
    {"backslash", SDL_SCANCODE_BACKSLASH, kAll},
    {"escape", SDL_SCANCODE_ESCAPE, kAll},
    {"esc", SDL_SCANCODE_ESCAPE, kAll},
    {"backspace", SDL_SCANCODE_BACKSPACE, kAll},
    {"mouse1", PSX_BIND_MOUSE_FIRST, kMouse},
    {"mouse2", PSX_BIND_MOUSE_FIRST + 1, kMouse},
    {"mouse3", PSX_BIND_MOUSE_FIRST + 2, kMouse},
    {"mouse4", PSX_BIND_MOUSE_FIRST + 3, kMouse},
    {"mouse5", PSX_BIND_MOUSE_FIRST + 4, kMouse},
    {"lmb", PSX_BIND_MOUSE_FIRST, kMouse},
    {"mmb", PSX_BIND_MOUSE_FIRST + 1, kMouse},
    {"rmb", PSX_BIND_MOUSE_FIRST + 2, kMouse},
    {"mouse left", PSX_BIND_MOUSE_FIRST, kRuntime},
    {"mouse middle", PSX_BIND_MOUSE_FIRST + 1, kRuntime},
    {"mouse right", PSX_BIND_MOUSE_FIRST + 2, kRuntime},
    {"mouse x1", PSX_BIND_MOUSE_FIRST + 3, kRuntime},
    {"mouse x2", PSX_BIND_MOUSE_FIRST + 4, kRuntime},
};

// Indexed by code minus PSX_BIND_MOUSE_FIRST, so the order must follow the codes. In lower case
// these are also words of the fallback table, which lets a stored mouse name be read back by the
// runtime and launcher vocabularies.
constexpr const char* kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

const char* scancode_name_or_null(int32_t code) {
    if (code >= PSX_BIND_MOUSE_FIRST && code <= PSX_BIND_MOUSE_LAST)
        return kMouseNames[code - PSX_BIND_MOUSE_FIRST];
    // Code 512 lies between the two ranges and ends here, as do 0, negative codes and those above
    // 517.
    if (code <= 0 || code > PSX_BIND_SCANCODE_LAST) return nullptr;
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    // SDL answers with an empty string for a scancode without a name; that counts as no name.
    return name && *name ? name : nullptr;
}

}  // namespace

extern "C" {

int32_t psx_binding_code_from_name(const char* text, int32_t vocabulary) {
    if (!text || !*text) return PSX_BIND_UNBOUND;
    const SDL_Scancode sc = SDL_GetScancodeFromName(text);
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    // Checked after SDL's lookup, so SDL's own names work with any vocabulary value. It also keeps
    // the shift below within 0 to 2.
    if (vocabulary < PSX_BIND_VOCAB_RUNTIME || vocabulary > PSX_BIND_VOCAB_SCANCODES) return PSX_BIND_UNBOUND;
    const std::string lower = psx::binding_file::lower_ascii(std::string_view(text).substr(0, 31));
    const uint8_t bit = static_cast<uint8_t>(1u << vocabulary);
    for (const FallbackName& f : kFallbackNames) {
        // "rmb" for the launcher tests 3 & 2 and gives 513 + 2 = 515; for the scancode vocabulary
        // 3 & 4 is 0, so the word stays unbound.
        if ((f.vocabularies & bit) && lower == f.text) return f.code;
    }
    return PSX_BIND_UNBOUND;
}

const char* psx_binding_code_file_name(int32_t code) {
    const char* name = scancode_name_or_null(code);
    return name ? name : "None";
}

void launcher_binding_code_name(int32_t code, char* out, size_t size) {
    const char* name = scancode_name_or_null(code);
    // Caps the text at 31 characters even when the caller's buffer is larger.
    if (size > 32) size = 32;
    psx::binding_file::copy_cut(out, size, name ? name : "(unbound)");
}

int32_t psx_pad_button_from_name(const char* name) {
    if (!name) return -1;
    const SDL_GamepadButton b = SDL_GetGamepadButtonFromString(name);
    // 0 is a real button number, so a miss has to be negative; the axis lookup follows the same
    // rule.
    return b == SDL_GAMEPAD_BUTTON_INVALID ? -1 : static_cast<int32_t>(b);
}

int32_t psx_pad_axis_from_name(const char* name) {
    if (!name) return -1;
    const SDL_GamepadAxis a = SDL_GetGamepadAxisFromString(name);
    return a == SDL_GAMEPAD_AXIS_INVALID ? -1 : static_cast<int32_t>(a);
}

const char* psx_pad_button_name(int32_t button) {
    return SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
}

const char* psx_pad_axis_name(int32_t axis) {
    return SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(axis));
}

}  // extern "C"

namespace psx {

uint32_t take_hotkey_modifiers(std::string_view* text) {
    struct Prefix {
        std::string_view text;
        uint32_t group;
    };
    constexpr Prefix kPrefixes[] = {
        {"ctrl+", kHotkeyModCtrl}, {"alt+", kHotkeyModAlt}, {"shift+", kHotkeyModShift}};
    uint32_t mods = 0;
    // Starts over after each pass that removed something, which is what allows any order.
    // "Shift+ctrl+F5" loses "Shift+" in the first pass and "ctrl+" in the second; the third finds
    // nothing, leaving "F5" and the mask 0x00C3.
    for (bool found = true; found;) {
        found = false;
        for (const Prefix& p : kPrefixes) {
            if (!binding_file::istarts_with(*text, p.text)) continue;
            mods |= p.group;
            text->remove_prefix(p.text.size());
            found = true;
        }
    }
    return mods;
}

std::string hotkey_modifier_prefix(uint32_t mods) {
    std::string prefix;
    // One bit of a group is enough, so the left or the right key alone yields the prefix.
    if (mods & kHotkeyModCtrl) prefix += "Ctrl+";
    if (mods & kHotkeyModAlt) prefix += "Alt+";
    if (mods & kHotkeyModShift) prefix += "Shift+";
    return prefix;
}

}  // namespace psx

// The two labels of a gamepad binding code.
#include "launcher/pages/controller/pad_labels.h"

#include <SDL3/SDL_gamepad.h>

#include <cstdio>
#include <cstring>

extern "C" {

// SDL gives null for a button outside its list, so such a number still gets the plain word
// "button".
const char* settings_pad_button_label(int32_t button) {
    const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
    if (!name || !*name) return "button";
    static const char* const kRenamed[][2] = {{"back", "select"},        {"leftstick", "l3"}, {"rightstick", "r3"},
                                              {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& r : kRenamed)
        if (std::strcmp(name, r[0]) == 0) return r[1];
    return name;
}

void settings_pad_label(int32_t code, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    char text[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        // Two codes share each axis: 100 and 101 both give axis 0, the even one as "-" and the odd
        // one as "+", and 103 gives axis 1 as "+".
        const char* axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code / 2 - 50));
        std::snprintf(text, sizeof text, "%s%s", axis && *axis ? axis : "axis", code % 2 ? "+" : "-");
    } else if (code >= 1000) {
        // Code 1005 leaves mask 5, so the names of buttons 0 and 2 are joined with " + ".
        const uint32_t mask = static_cast<uint32_t>(code - 1000);
        size_t used = 0;
        for (int32_t bit = 0; bit < 31 && used < sizeof text; ++bit) {
            if (!(mask & (1u << bit))) continue;
            const int n = std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "",
                                        settings_pad_button_label(bit));
            // snprintf returns the length it wanted, so a cut chord takes `used` to 96 or more and
            // the loop ends before the remaining size could wrap.
            used += n > 0 ? static_cast<size_t>(n) : 0;
        }
        if (used == 0) std::snprintf(text, sizeof text, "%s", "(unbound)");
    }
    std::snprintf(buffer, size, "%s", text);
}

}  // extern "C"

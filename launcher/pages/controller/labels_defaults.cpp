// Stand-ins for the pad labels of the controller page, which owns them;
// the capture hook, the binding card and the assist pages use them until
// that page is built. Weak.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/pages/controller/pad_labels.h"

// An ordinary definition of the same function wins over a weak one at link time, so the two do not
// clash as duplicates.
#define CONTROLLER_DEFAULT __attribute__((weak))

extern "C" {

CONTROLLER_DEFAULT const char* settings_pad_button_label(int32_t button) {
    static const struct {
        const char* sdl;
        const char* shown;
    } kRenames[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
    if (!name || !*name) return "button";
    for (const auto& r : kRenames)
        if (std::strcmp(name, r.sdl) == 0) return r.shown;
    return name;
}

// The range of the code picks its meaning. 1 to 99 is a button index plus one. 100 to 999 is an
// axis with its direction in the lowest bit: 103 is axis 1, positive, shown as "lefty+". From 1000
// up the rest is a button bit mask: 1003 is "a + b", and 1000 itself has no bits and reads as
// unbound.
CONTROLLER_DEFAULT void settings_pad_label(int32_t code, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    char text[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        const char* axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code / 2 - 50));
        std::snprintf(text, sizeof text, "%s%s", axis && *axis ? axis : "axis", code % 2 ? "+" : "-");
    } else if (code >= 1000) {
        const uint32_t mask = static_cast<uint32_t>(code - 1000);
        size_t used = 0;
        for (int32_t b = 0; b < 32 && used < sizeof text; ++b) {
            if (!(mask & (1u << b))) continue;
            const int n = std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "",
                                        settings_pad_button_label(b));
            if (n < 0) break;
            // snprintf returns the length it wanted, so a cut label pushes used past the buffer
            // and the loop condition ends the list.
            used += static_cast<size_t>(n);
        }
        if (used == 0) std::snprintf(text, sizeof text, "%s", "(unbound)");
    }
    std::snprintf(buffer, size, "%s", text);
}

}  // extern "C"

/*
 * Turns shortcut and button names into pad hotkey codes and replaces a stored code that fails the
 * check with a fallback. pad_hotkey_validated consults the title's globals only after that check
 * fails, so the fallback follows the direct shortcut and the Select switch as they stand at the
 * time of the call.
 */
#include "host/config_layer/pad_hotkeys.h"

#include <cstring>

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/input/binding_names.h"
#include "host/input/device_assignment.h"

const char* const kDirectShortcutNames[kPadHotkeyCount] = {"rewind", "save_state_menu", "fast_forward",
                                                           "fast_forward_toggle"};

namespace {

// Taking this off a chord code leaves the button mask: 1272 leaves 272, which is bits 8 and 4.
constexpr uint32_t kChordBase = 1000;
// The settings file keeps chords of 21 buttons (codes up to 2098151).
constexpr int32_t kChordButtons = 21;
// Back with the right stick, the right shoulder and the left shoulder.
constexpr uint32_t kDefaultCodes[kPadHotkeyCount] = {1272, 2040, 1528, 0};

}  // namespace

int32_t pad_hotkey_index(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < kPadHotkeyCount; ++i) {
        if (std::strcmp(name, kDirectShortcutNames[i]) == 0) return i;
    }
    return -1;
}

int32_t pad_hotkey_button(const char* name) {
    if (!name || !*name) return -1;
    const int32_t button = psx_pad_button_from_name(name);
    return button >= 0 && button < kChordButtons ? button : -1;
}

uint32_t pad_hotkey_button_code(int32_t button) {
    return kChordBase + (1u << button);
}

bool pad_hotkey_code_valid(int64_t code) {
    if (code == 0) return true;
    if (code >= 1 && code <= 26) return true;
    if (code >= 100 && code <= 111) return true;
    // Refuses negative codes, 27 to 99 and 112 to 1000; 1000 itself would be a chord of no
    // buttons.
    return code > kChordBase;
}

uint32_t pad_hotkey_fallback(int32_t hotkey) {
    if (hotkey < 0 || hotkey >= kPadHotkeyFastForwardToggle) return 0;
    if (g_title_direct_shortcut == hotkey && g_title_direct_button >= 0) {
        return pad_hotkey_button_code(g_title_direct_button);
    }
    return g_title_select_shortcuts ? kDefaultCodes[hotkey] : 0;
}

uint32_t pad_hotkey_validated(int32_t hotkey, int64_t code) {
    return pad_hotkey_code_valid(code) ? static_cast<uint32_t>(code) : pad_hotkey_fallback(hotkey);
}

// The capture hook: which pending capture an event answers, and where the
// answer is stored.
#include "launcher/pages/controller/capture.h"

#include <SDL3/SDL.h>

#include <bit>
#include <cstring>

#include "host/input/launcher_hotkeys.h"
#include "host/launcher_binds/console_rows.h"
#include "host/launcher_binds/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/controller/pad_labels.h"
#include "launcher/platform/launcher_gamepads.h"

namespace {

// Turns input events into stored bindings while a capture is pending. Each event first passes the
// gate at the end of the file, which ignores it when no capture waits; keys, mouse buttons and pad
// input then go to their own handlers. A handler works out a code, writes it to the settings
// record or the binding files depending on the profile, and ends the capture or moves Map All to
// its next input. The pending capture lives in the model, set up by the pages; the file itself
// keeps just a count of Escape presses.
constexpr int32_t kPsxDpadFirst = SDL_GAMEPAD_BUTTON_DPAD_UP;  // 11..14: up, down, left, right
constexpr int32_t kPsxStickInputs = 16;                         // inputs 16..23 are the sticks
constexpr int32_t kFirstTriggerAxis = SDL_GAMEPAD_AXIS_LEFT_TRIGGER;

bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile_id && std::strcmp(m->profile_id, id) == 0;
}

bool is_psx(const LauncherModel* m) {
    return profile_is(m, "psx");
}

// Bindings of this profile live in the settings record, not the files.
bool to_model(const LauncherModel* m) {
    return m->settings_binds && !is_psx(m);
}

// At least 1, also without a profile. More than 1 selects the slot-aware store calls and allows
// mouse buttons.
int32_t key_slots(const LauncherModel* m) {
    return m->profile && m->profile->key_slots > 1 ? m->profile->key_slots : 1;
}

// The player number from 1 to 8 that launcher_binds expects, clamped so that an index of -1 gives
// 1 and 9 gives 8. Code that indexes the model's arrays has to subtract 1 again.
int32_t player(const LauncherModel* m) {
    return (m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player) + 1;
}

// Call it after the answer is stored: under Map All it moves the capture on to another input, so
// capture_button may no longer name the one just answered.
void finish(LauncherModel* m) {
    if (m->map_all_active) {
        launcher_model_map_all_advance(m);
        return;
    }
    launcher_model_cancel_capture(m);
    m->capture_wait_release = 0;
}

bool key_capture(const LauncherModel* m) {
    return m->capture_active && !m->capture_pad;
}

// Only ever raised; readers compare it with the value they saw last, so several of them can notice
// the same press.
uint32_t s_escapes = 0;

// Clears the slot a binding capture is for (Backspace).
void unbind(LauncherModel* m) {
    const int32_t p = player(m), input = m->capture_button, slot = m->capture_second_slot;
    if (m->capture_pad) {
        // Shortcuts and host-kept bindings go through the model, where code 0 clears. The
        // file-based call clears with kind 0 instead.
        if (to_model(m) || m->assist_capture) launcher_model_set_captured_pad(m, 0);
        else launcher_binds_set_pad_button(m, p, input, 0, 0, 0);
    } else if (to_model(m) || m->assist_capture) {
        launcher_model_set_captured_key(m, 0);
    } else if (key_slots(m) > 1) {
        if (is_psx(m)) launcher_binds_set_button_slot(m, p, input, slot, 0);
        else launcher_binds_set_field(m, p, input, slot, 0, -1);
    } else {
        launcher_binds_set_button(m, p, input, 0);
    }
    finish(m);
}

// The order of the tests matters: shortcuts and host-kept bindings come first, and n64 has to be
// tested before the general two-slot case, which would otherwise take it.
void store_key(LauncherModel* m, int32_t code) {
    const int32_t p = player(m), input = m->capture_button, slot = m->capture_second_slot;
    if (to_model(m) || m->assist_capture) launcher_model_set_captured_key(m, code);
    else if (key_slots(m) > 1 && profile_is(m, "n64")) launcher_binds_set_field(m, p, input, slot, 1, code);
    else if (key_slots(m) > 1) launcher_binds_set_button_slot(m, p, input, slot, code);
    else launcher_binds_set_button(m, p, input, code);
    finish(m);
}

// Escape cancels every kind of capture and is not stored. After that a camera capture has
// priority, and a hotkey capture gets the key just when no binding capture is pending.
void key_down(LauncherModel* m, const SDL_KeyboardEvent& k) {
    if (k.key == SDLK_ESCAPE) {
        ++s_escapes;
        launcher_model_cancel_capture(m);
        m->capture_wait_release = 0;
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (k.key == SDLK_BACKSPACE && !k.repeat) {
        if (m->camera_capture) {
            launcher_binds_set_camera(m, m->camera_action, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->hotkey_capture && !m->capture_active) {
            launcher_binds_set_hotkey_slot(m, m->hotkey_action, m->hotkey_slot, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (m->capture_active) {
            unbind(m);
        }
        return;
    }
    if (m->camera_capture) {
        launcher_binds_set_camera(m, m->camera_action, k.scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture && !m->capture_active) {
        // A modifier alone doesn't answer a hotkey capture. It waits for the main key, whose event
        // carries the held modifiers, so Ctrl followed by F5 is stored as one hotkey.
        if (k.scancode >= SDL_SCANCODE_LCTRL && k.scancode <= SDL_SCANCODE_RGUI) return;
        // Hotkeys store the keycode, which follows the keyboard layout; bindings and the camera
        // store the scancode, which names the physical key.
        launcher_binds_set_hotkey_slot(m, m->hotkey_action, m->hotkey_slot, k.key, k.mod);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!key_capture(m)) return;  // a gamepad capture takes no keys
    // Under Map All the next input is already waiting when a held key starts to repeat; without
    // this test one long press would fill several inputs.
    if (k.repeat && m->map_all_active) return;
    store_key(m, k.scancode);
}

// Mouse buttons 1..5 bind as codes 513..517 where a profile keeps two key
// slots; an Assist Tools shortcut holds only keys.
void mouse_down(LauncherModel* m, const SDL_MouseButtonEvent& b) {
    if (!key_capture(m) || m->assist_capture || key_slots(m) < 2 || !m->capture_mouse_ok) return;
    if (b.button < 1 || b.button > 5) return;
    launcher_binds_set_button_slot(m, player(m), m->capture_button, m->capture_second_slot, 512 + b.button);
    finish(m);
}

// A known axis moved beyond the threshold either way.
bool axis_answer(const SDL_GamepadAxisEvent& a) {
    return a.axis < SDL_GAMEPAD_AXIS_COUNT && (a.value < -kCaptureAxisThreshold || a.value > kCaptureAxisThreshold);
}

// An Assist Tools shortcut: two or more buttons held make a chord; Select
// alone is the modifier single-button shortcuts fire with, never one.
void assist_pad(LauncherModel* m, const SDL_Event& e) {
    int32_t code = 0;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        const int32_t button = e.gbutton.button;
        if (button < 0 || button >= SDL_GAMEPAD_BUTTON_COUNT) return;
        // The pressed button is added by hand, so the mask is right whether or not the pad state
        // already includes it. Buttons 4 and 9 held together give 16 + 512 = 528, stored as 1528.
        const uint32_t mask = launcher_input_gamepad_button_mask(e.gbutton.which) | (1u << button);
        if (std::popcount(mask) >= 2) {
            code = 1000 + static_cast<int32_t>(mask);
        } else {
            if (std::strcmp(settings_pad_button_label(button), "select") == 0) return;
            code = launcher_model_assist_pad_button_capture_binding(m, m->capture_button, button);
        }
    } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        if (!axis_answer(e.gaxis)) return;
        // Two codes per axis, the odd one for the positive direction: axis 4 pushed positive gives
        // 109, axis 0 pushed negative gives 100.
        code = 100 + 2 * e.gaxis.axis + (e.gaxis.value > 0 ? 1 : 0);
    } else {
        return;
    }
    launcher_model_set_captured_pad(m, code);
    // Cancels directly and not through finish(), so a shortcut capture ends after one answer and
    // doesn't advance Map All.
    launcher_model_cancel_capture(m);
}

uint32_t event_pad(const SDL_Event& e) {
    if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) return e.gaxis.which;
    return e.gbutton.which;
}

bool gamepad_event(const SDL_Event& e) {
    return e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP ||
           e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION;
}

// The PlayStation rules: the d-pad inputs take only their own d-pad
// button and no other input takes one; the face and shoulder inputs take
// only the triggers of the axes.
bool psx_button_fits(int32_t input, int32_t button) {
    const bool dpad = button >= kPsxDpadFirst && button < kPsxDpadFirst + 4;
    // Inputs 0 to 3 follow SDL's d-pad order, so input 2 takes button 13 and nothing else.
    if (input >= 0 && input < 4) return button == kPsxDpadFirst + input;
    return !dpad;
}

bool psx_axis_fits(int32_t input, int32_t axis) {
    return input >= kPsxStickInputs || axis >= kFirstTriggerAxis;
}

// Listens to the configured player's pad alone. When none is found, PlayStation and n64 captures
// ignore the event, and other profiles take the answer from whichever pad sent it.
void binding_pad(LauncherModel* m, const SDL_Event& e) {
    uint32_t pad = capture_player_pad(m);
    if (pad == 0) {
        if (is_psx(m) || profile_is(m, "n64")) return;
        pad = event_pad(e);
    }
    if (event_pad(e) != pad) return;
    // While waiting for release the event is used just to check whether the pad has come to rest.
    // The event that ends the wait is not taken as an answer either; the next press is.
    if (m->capture_wait_release || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP) {
        if (launcher_input_gamepad_at_rest(pad)) m->capture_wait_release = 0;
        return;
    }
    const int32_t p = player(m), input = m->capture_button;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        const int32_t button = e.gbutton.button;
        if (button >= SDL_GAMEPAD_BUTTON_COUNT || (is_psx(m) && !psx_button_fits(input, button))) return;
        // The settings record stores button + 1, so that button 0 differs from the cleared value
        // 0; axes use the same codes from 100 up as shortcuts. The files take kind 1 for a button,
        // or kind 2 for an axis with a direction of 1 or -1.
        if (to_model(m)) launcher_model_set_captured_pad(m, button + 1);
        else launcher_binds_set_pad_button(m, p, input, 1, button, 0);
    } else {
        const int32_t axis = e.gaxis.axis, v = e.gaxis.value;
        if (!axis_answer(e.gaxis) || (is_psx(m) && !psx_axis_fits(input, axis))) return;
        if (to_model(m)) launcher_model_set_captured_pad(m, 100 + 2 * axis + (v > 0 ? 1 : 0));
        else launcher_binds_set_pad_button(m, p, input, 2, axis, v > 0 ? 1 : -1);
    }
    finish(m);
}

// Input a capture answers or swallows; window, display and device events
// always reach the shell.
bool input_event(uint32_t type) {
    switch (type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_TEXT_EDITING:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
    case SDL_EVENT_JOYSTICK_BALL_MOTION:
        return true;
    default:
        return false;
    }
}

}  // namespace

// A device id set for the player wins. Otherwise the configured GUID is looked up among the
// connected pads, and the first match is used when two pads share it. 0 means the player has no
// usable pad.
uint32_t capture_player_pad(const LauncherModel* m) {
    const int32_t p = player(m) - 1;
    if (m->player[p].pad_device_id > 0) return static_cast<uint32_t>(m->player[p].pad_device_id);
    const char* guid = m->settings.GuidP[p];
    if (m->settings.SourceP[p] != LAUNCHER_SOURCE_GAMEPAD || !guid[0]) return 0;
    const LauncherGamepadInfo* pads = nullptr;
    const int32_t n = launcher_input_connected(&pads);
    for (int32_t i = 0; i < n; ++i)
        if (std::strcmp(pads[i].guid, guid) == 0) return pads[i].id;
    return 0;
}

uint32_t capture_escape_count(void) {
    return s_escapes;
}

// Returns 1 when the event belongs to the capture, even if it didn't fit and nothing was stored,
// and 0 when the caller should handle it as usual. A mouse click or key release during a pad
// capture therefore also counts as taken.
extern "C" int32_t try_capture(LauncherModel* m, const SDL_Event* event) {
    if (!m || !event) return 0;
    if (!m->capture_active && !m->hotkey_capture && !m->camera_capture) return 0;
    const SDL_Event& e = *event;
    if (!input_event(e.type)) return 0;
    if (e.type == SDL_EVENT_KEY_DOWN) {
        key_down(m, e.key);
        return 1;
    }
    if (!m->capture_active) return 1;  // a camera or hotkey capture waits for a key
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
        mouse_down(m, e.button);
    } else if (m->capture_pad && gamepad_event(e)) {
        if (m->assist_capture) assist_pad(m, e);
        else binding_pad(m, e);
    }
    return 1;
}

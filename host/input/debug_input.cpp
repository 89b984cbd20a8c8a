/*
 * Turns debug requests into SDL events and queues them, so they pass through the program's
 * ordinary event handling. Each entry point resolves its name or position, fills in one or more
 * events and sends them through a shared helper that stamps the time. Nothing here waits for an
 * event to be handled.
 */
#include "host/input/debug_input.h"

#include <SDL3/SDL.h>

#include "host/frame/frame_neighbours.h"
#include "host/input/input_config.h"

namespace {

SDL_WindowID main_window_id() {
    SDL_Window* w = host_frontend_window();
    // Window ID 0 stands for no window, so events can still be queued before one exists.
    return w ? SDL_GetWindowID(w) : 0;
}

bool push(SDL_Event* e) {
    e->common.timestamp = SDL_GetTicksNS();
    // SDL copies the event into its queue, which is why callers may pass a local variable.
    return SDL_PushEvent(e);
}

bool push_button(SDL_EventType type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = main_window_id();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return push(&e);
}

}  // namespace

extern "C" {

int psx_debug_push_host_key(const char* name, int down, uint32_t modifiers) {
    // A null name becomes an empty one, which SDL resolves to no scancode, so the result is 0.
    const SDL_Scancode sc = SDL_GetScancodeFromName(name ? name : "");
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = main_window_id();
    e.key.scancode = sc;
    e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    // Only sets the event's modifier field; no separate key events are queued for the modifiers,
    // and a release needs its own call with down = 0.
    e.key.mod = static_cast<SDL_Keymod>(modifiers & 0xFFFF);
    e.key.down = down != 0;
    return push(&e) ? 1 : 0;
}

int psx_debug_push_host_button(const char* name, int down) {
    const SDL_GamepadButton b = SDL_GetGamepadButtonFromString(name ? name : "");
    if (b < 0 || b == SDL_GAMEPAD_BUTTON_INVALID) return 0;
    SDL_Event e{};
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = static_cast<SDL_JoystickID>(g_players[0].instance);
    e.gbutton.button = static_cast<Uint8>(b);
    e.gbutton.down = down != 0;
    return push(&e) ? 1 : 0;
}

int psx_debug_push_host_mouse(float x, float y, int32_t wheel) {
    SDL_Event m{};
    m.type = SDL_EVENT_MOUSE_MOTION;
    m.motion.windowID = main_window_id();
    m.motion.x = x;
    m.motion.y = y;
    // Without the motion, the wheel or click would act at the wrong place, so a refused motion
    // ends the call.
    if (!push(&m)) return 0;
    if (wheel != 0) {
        SDL_Event w{};
        w.type = SDL_EVENT_MOUSE_WHEEL;
        w.wheel.windowID = main_window_id();
        w.wheel.y = static_cast<float>(wheel);
        w.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        w.wheel.mouse_x = x;
        w.wheel.mouse_y = y;
        return push(&w) ? 1 : 0;
    }
    const bool pressed = push_button(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y);
    // Kept apart from the final test so that the release is queued even when the press was
    // refused.
    const bool released = push_button(SDL_EVENT_MOUSE_BUTTON_UP, x, y);
    return pressed && released ? 1 : 0;
}

}  // extern "C"

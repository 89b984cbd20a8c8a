// An SDL virtual joystick of the gamepad type with every gamepad axis and
// button, and one attached, opened and driven for a test.
#pragma once

#include <SDL3/SDL.h>

inline SDL_JoystickID attach_virtual_pad(const char* name) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    return SDL_AttachVirtualJoystick(&desc);
}

// A virtual gamepad attached and opened for one test.
class VirtualPad {
public:
    explicit VirtualPad(const char* name) {
        id_ = attach_virtual_pad(name);
        joy_ = SDL_OpenJoystick(id_);
        pad_ = SDL_OpenGamepad(id_);
    }
    ~VirtualPad() {
        if (pad_) SDL_CloseGamepad(pad_);
        if (joy_) SDL_CloseJoystick(joy_);
        SDL_DetachVirtualJoystick(id_);
    }
    void axis(SDL_GamepadAxis a, int16_t v) {
        SDL_SetJoystickVirtualAxis(joy_, a, v);
        SDL_UpdateJoysticks();
        SDL_UpdateGamepads();
    }
    void button(SDL_GamepadButton b, bool down) {
        SDL_SetJoystickVirtualButton(joy_, b, down);
        SDL_UpdateJoysticks();
        SDL_UpdateGamepads();
    }
    SDL_Gamepad* gamepad() const { return pad_; }
    SDL_JoystickID id() const { return id_; }

private:
    SDL_JoystickID id_ = 0;
    SDL_Joystick* joy_ = nullptr;
    SDL_Gamepad* pad_ = nullptr;
};

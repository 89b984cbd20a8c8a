// What the controller pages' tests share: the pages fixture with SDL's
// keyboard and gamepad parts started (dummy video, so key names resolve),
// the binding store over temporary keybinds.ini, input.ini and config.ini,
// SDL virtual gamepads, and SDL events built the way SDL delivers them.
#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "host/launcher_binds/launcher_binds.h"
#include "launcher/platform/launcher_gamepads.h"
#include "pages_fixture.h"
#include "tests/host/input/virtual_pad.h"

class BindingsTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
        config = (root / "config.ini").string();
        keybinds = (root / "keybinds.ini").string();
    }
    void TearDown() override {
        launcher_input_shutdown();
        for (SDL_Joystick* j : handles) SDL_CloseJoystick(j);
        for (SDL_JoystickID id : pads) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
        g_launcher_config_path = nullptr;
        g_launcher_keybinds_path = nullptr;
        PagesTest::TearDown();
    }
    // The PlayStation model with its binding files loaded.
    LauncherModel& psx_model() {
        LauncherModel& mm = model();
        launcher_binds_load(&mm, config.c_str(), keybinds.c_str());
        return mm;
    }
    // A virtual gamepad, opened by the launcher's poll.
    SDL_JoystickID attach(const char* name = "Test Pad") {
        const SDL_JoystickID id = attach_virtual_pad(name);
        EXPECT_NE(id, 0u) << SDL_GetError();
        pads.push_back(id);
        handles.push_back(SDL_OpenJoystick(id));
        poll();
        return id;
    }
    void poll() {
        LauncherGamepadInfo info[8];
        launcher_input_poll(info, 8, 0);
    }
    std::string guid_of(SDL_JoystickID id) {
        char text[40];
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
        return text;
    }
    // Player index `p` plays on the virtual pad `id`.
    void seat_on(LauncherModel& mm, int p, SDL_JoystickID id) {
        launcher_model_set_source(&mm, p, LAUNCHER_SOURCE_GAMEPAD, static_cast<int32_t>(id), "Test Pad",
                                  guid_of(id).c_str());
    }
    void hold(size_t pad, int button, bool down) {
        SDL_SetJoystickVirtualButton(handles[pad], button, down);
        SDL_UpdateJoysticks();
    }

    static SDL_Event key(SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = k;
        e.key.scancode = SDL_GetScancodeFromKey(k, nullptr);
        e.key.mod = mod;
        e.key.repeat = repeat;
        e.key.down = true;
        return e;
    }
    static SDL_Event mouse(uint8_t button) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.button = button;
        e.button.down = true;
        return e;
    }
    static SDL_Event pad_button(SDL_JoystickID which, int button, bool down = true) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
        e.gbutton.which = which;
        e.gbutton.button = static_cast<uint8_t>(button);
        e.gbutton.down = down;
        return e;
    }
    static SDL_Event pad_axis(SDL_JoystickID which, int axis, int value) {
        SDL_Event e{};
        e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
        e.gaxis.which = which;
        e.gaxis.axis = static_cast<uint8_t>(axis);
        e.gaxis.value = static_cast<int16_t>(value);
        return e;
    }

    std::string config, keybinds;
    std::vector<SDL_JoystickID> pads;
    std::vector<SDL_Joystick*> handles;
};

// The launcher's gamepad table against SDL3 virtual gamepads with a
// gyroscope, the frame loop's D-pad capture fallback on such a pad, and
// what arms gamepad navigation.
#include "launcher/platform/launcher_gamepads.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_frame.h"

namespace {

// Attaches virtual pads through SDL, drives their axes and buttons, and checks what the launcher's
// poll, rest, button-mask and gyro queries answer afterwards. Each fixture test attaches its pads
// first and then polls, because the poll fills the info records whose id and guid the later calls
// use. The ids and handles vectors grow together in attach, so the pad number given to set_axis
// and set_button is the order of attachment, not an SDL instance id. The navigation test stands
// apart: it needs no device and feeds hand-made events to launcher_frame_note_event.
class Gamepads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError();
    }
    void TearDown() override {
        // The launcher shuts down while the devices still exist; then the test's own handles are
        // closed and the devices detached. SDL_Quit comes last because the calls before it need
        // the joystick subsystem.
        launcher_input_shutdown();
        for (SDL_Joystick* j : handles) SDL_CloseJoystick(j);
        for (SDL_JoystickID id : ids) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }
    SDL_JoystickID attach(const char* name) {
        // SDL copies the description with its name and sensor list during the attach call, so this
        // local and a caller's temporary string need to live only until that call returns.
        SDL_VirtualJoystickSensorDesc gyro{SDL_SENSOR_GYRO, 100.0f};
        SDL_VirtualJoystickDesc d;
        // Clears the structure and records its version, which SDL checks on attach. It has to come
        // before the fields are set, or it would wipe them.
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.nsensors = 1;
        d.sensors = &gyro;
        d.name = name;
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
        // A non-fatal check, since gtest's ASSERT macros can't be used in a function that returns
        // a value.
        EXPECT_NE(id, 0u) << SDL_GetError();
        ids.push_back(id);
        // The virtual setters take an open handle, not an id. Holding one here lets a test move a
        // pad that the launcher itself has closed.
        handles.push_back(SDL_OpenJoystick(id));
        return id;
    }
    void set_axis(size_t pad, int axis, int16_t v) {
        SDL_SetJoystickVirtualAxis(handles[pad], axis, v);
        // A virtual axis or button value reaches the joystick's state only on an update; without
        // this the next query would still see the old one.
        SDL_UpdateJoysticks();
    }
    void set_button(size_t pad, int button, bool down) {
        SDL_SetJoystickVirtualButton(handles[pad], button, down);
        SDL_UpdateJoysticks();
    }
    std::vector<SDL_JoystickID> ids;
    std::vector<SDL_Joystick*> handles;
};

}  // namespace

TEST_F(Gamepads, NinePadsGiveEightRecordsAndTheNinthStaysClosed) {
    for (int i = 0; i < 9; ++i) attach(("Pad " + std::to_string(i)).c_str());
    // There is room for all nine, so the result of 8 comes from the launcher's limit and not from
    // the size of the array.
    LauncherGamepadInfo info[9];
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_input_poll(info, 9, 0), 8);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t opened = 0;
    for (size_t at = err.find("[launcher] gamepad opened: id="); at != std::string::npos;
         at = err.find("[launcher] gamepad opened: id=", at + 1))
        ++opened;
    EXPECT_EQ(opened, 8u) << err;
    EXPECT_NE(err.find("name=\"Pad 0\" guid="), std::string::npos) << err;
    EXPECT_EQ(std::string(info[0].name), "Pad 0");
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
    EXPECT_EQ(launcher_input_poll(info, 0, 0), 0);
    // Only four asked for: the other four open pads are closed again.
    EXPECT_EQ(launcher_input_poll(info, 4, 0), 4);
    // The button is held so that an open pad would answer with a nonzero mask; 0 therefore can't
    // be mistaken for an idle pad.
    set_button(5, SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[5]), 0u) << "closed pads answer as unknown";
}

TEST_F(Gamepads, RestAndButtonsByInstanceId) {
    attach("Pad");
    LauncherGamepadInfo info[8];
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(info, 8, 0), 1);
    testing::internal::GetCapturedStderr();
    const uint32_t id = info[0].id;
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    // Rest ends at a deflection of 8000: 7999 in either direction still counts as rest, and one
    // step more on a single axis doesn't.
    set_axis(0, SDL_GAMEPAD_AXIS_LEFTX, 7999);
    set_axis(0, SDL_GAMEPAD_AXIS_RIGHTY, -7999);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    set_axis(0, SDL_GAMEPAD_AXIS_LEFTX, 8000);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    // The stick goes back to the centre so that the button alone has to break the rest.
    set_axis(0, SDL_GAMEPAD_AXIS_LEFTX, 0);
    set_button(0, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u << SDL_GAMEPAD_BUTTON_DPAD_UP);
    // An id that belongs to no pad answers as a resting pad with nothing pressed.
    EXPECT_EQ(launcher_input_gamepad_at_rest(id + 1000), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id + 1000), 0u);
}

TEST_F(Gamepads, GyroFollowsTheRequest) {
    attach("Gyro pad");
    LauncherGamepadInfo info[8];
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(info, 8, 0), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_input_gyro_count(), 0);
    // The last argument asks for the gyroscope, and each poll applies it anew: the count goes 0,
    // 1, 0 with the requests 0, 1, 0.
    launcher_input_poll(info, 8, 1);
    EXPECT_EQ(launcher_input_gyro_count(), 1);
    launcher_input_poll(info, 8, 0);
    EXPECT_EQ(launcher_input_gyro_count(), 0);
    EXPECT_EQ(info[0].gyro_valid, 0);
}

// While Up, Down, Left or Right of player 1 waits for a gamepad binding,
// the pad's D-pad button read from its mask (SDL buttons 11..14) is stored
// and ends the capture; the next capture waits until the pad is at rest.
TEST_F(Gamepads, DpadCaptureFallbackStoresButtonsElevenToFourteen) {
    attach("Pad");
    LauncherGamepadInfo info[8];
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(info, 8, 0), 1);
    testing::internal::GetCapturedStderr();
    DorvikLauncherCGameInfo game{};
    game.system_name = "PLAYSTATION";
    game.system_id = "psx";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    ASSERT_STREQ(m->profile_id, "psx");
    // The pad sync keeps the live pad's instance id + 1 (never 0 + 1), not
    // its place in the poll's list.
    ASSERT_NE(info[0].id, 0u);
    m->settings.GamepadIndexP[0] = static_cast<int32_t>(info[0].id) + 1;
    m->settings.SourceP[0] = LAUNCHER_SOURCE_GAMEPAD;
    std::snprintf(m->settings.GuidP[0], sizeof m->settings.GuidP[0], "%s", info[0].guid);
    // Carried from call to call: set when a press is stored, cleared once the pad is seen at rest.
    bool wait = false;
    std::string rows[4];
    for (int input = 0; input < 4; ++input) {
        // SDL numbers the D-pad up, down, left, right, so input 2 (Left) gives button 13, which is
        // bit 13 of the mask.
        const int button = SDL_GAMEPAD_BUTTON_DPAD_UP + input;
        ASSERT_EQ(button, 11 + input);
        m->capture_active = 1;
        m->capture_pad = 1;
        m->capture_button = input;
        launcher_frame_dpad_fallback(m.get(), info, 1, &wait);
        EXPECT_TRUE(m->capture_active) << "nothing pressed yet";
        set_button(0, button, true);
        launcher_frame_dpad_fallback(m.get(), info, 1, &wait);
        EXPECT_FALSE(m->capture_active) << input;
        EXPECT_TRUE(wait);
        rows[input] = m->player[0].pad_row[input];
        EXPECT_FALSE(rows[input].empty()) << input;
        // Still held: the next capture takes nothing until the pad rests.
        m->capture_active = 1;
        m->capture_pad = 1;
        launcher_frame_dpad_fallback(m.get(), info, 1, &wait);
        EXPECT_TRUE(m->capture_active);
        set_button(0, button, false);
        // The capture is still active here, but with the button released the call only clears wait
        // and stores nothing.
        launcher_frame_dpad_fallback(m.get(), info, 1, &wait);
        EXPECT_FALSE(wait);
        m->capture_active = 0;
    }
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_NE(rows[2], rows[3]);
    // Other inputs and other profiles are left to the capture's own path.
    m->capture_active = 1;
    m->capture_pad = 1;
    // Inputs 0 to 3 are the directions, so 4 is the first one outside the fallback. wait is false
    // by now, so a capture that stays active isn't just waiting for rest.
    m->capture_button = 4;
    set_button(0, SDL_GAMEPAD_BUTTON_SOUTH, true);
    launcher_frame_dpad_fallback(m.get(), info, 1, &wait);
    EXPECT_TRUE(m->capture_active);
    std::filesystem::remove("input.ini");
}

TEST(GamepadNavigation, ArmedByAPadButtonOnly) {
    const struct {
        SDL_EventType type;
        bool arms;
    } cases[] = {
        {SDL_EVENT_GAMEPAD_BUTTON_DOWN, true}, {SDL_EVENT_JOYSTICK_BUTTON_DOWN, true},
        {SDL_EVENT_GAMEPAD_BUTTON_UP, false},  {SDL_EVENT_GAMEPAD_AXIS_MOTION, false},
        {SDL_EVENT_KEY_DOWN, false},           {SDL_EVENT_MOUSE_BUTTON_DOWN, false},
    };
    for (const auto& c : cases) {
        SDL_Event e{};
        e.type = c.type;
        bool armed = false;
        launcher_frame_note_event(&e, &armed);
        EXPECT_EQ(armed, c.arms) << c.type;
        // Starting from true shows that no event in the table, not even a button release, clears
        // the flag.
        armed = true;
        launcher_frame_note_event(&e, &armed);
        EXPECT_TRUE(armed) << "once armed it stays";
    }
}

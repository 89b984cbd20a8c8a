// Stick conversion, mapping evaluation on SDL virtual gamepads, and the
// frame's sampling into the real serial port.
#include <SDL3/SDL.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "host/input/input_config.h"
#include "host/input/pad_mapping.h"
#include "host/input/pad_sampling.h"
#include "host/input/stick_convert.h"
#include "platform/temp_dir.h"
#include "virtual_pad.h"
#include "runtime/devices/sio/sio_pad.h"

extern "C" {
void sample_pad_into_sio(int32_t route_word);
void env_pad_hold_apply(void);
}
extern int32_t g_offline_pad_count;

namespace {

TEST(StickConvert, TableOfDeflections) {
    struct Case {
        int32_t x, y, dz, anti;
        uint8_t bx, by;
    } const cases[] = {
        {0, 0, 3277, 0, 0x80, 0x80},        {32767, 0, 32767, 0, 0x80, 0x80}, {32767, 0, 3277, 0, 255, 128},
        {-32768, 0, 3277, 0, 0, 128},       {0, 3277, 3277, 0, 0x80, 0x80},   {0, -32768, 0, 0, 128, 0},
        {20000, 20000, 3277, 0, 204, 204},
    };
    for (const Case& c : cases) {
        uint8_t bx = 0, by = 0;
        psx_stick_to_dualshock(c.x, c.y, c.dz, c.anti, &bx, &by);
        EXPECT_EQ(bx, c.bx) << c.x << "," << c.y;
        EXPECT_EQ(by, c.by) << c.x << "," << c.y;
    }
    // Just outside the deadzone the anti-deadzone gives about a quarter.
    uint8_t bx = 0, by = 0;
    psx_stick_to_dualshock(3300, 0, 3277, 8000, &bx, &by);
    EXPECT_NEAR(bx, 128 + 8000 / 256, 1);
    EXPECT_EQ(by, 0x80);
    // A diagonal moves both bytes the same.
    psx_stick_to_dualshock(15000, 15000, 3277, 0, &bx, &by);
    EXPECT_EQ(bx, by);
    EXPECT_GT(bx, 0x80);
    EXPECT_EQ(psx_stick_axis_to_byte(-32768, 3277, 0), 0);
    EXPECT_EQ(psx_stick_axis_to_byte(1000, 3277, 0), 0x80);
}

TEST(NegconTrigger, ScalesToAByte) {
    EXPECT_EQ(negcon_trigger_byte(0), 0);
    EXPECT_EQ(negcon_trigger_byte(-5), 0);
    EXPECT_EQ(negcon_trigger_byte(16384), 128);
    EXPECT_EQ(negcon_trigger_byte(32767), 255);
}

// A virtual gamepad attached for one test.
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

private:
    SDL_JoystickID id_ = 0;
    SDL_Joystick* joy_ = nullptr;
    SDL_Gamepad* pad_ = nullptr;
};

class PadInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_VIDEO)) << SDL_GetError();
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        load_input_config_file(dir_.file("input.ini"));
        for (PlayerInput& p : g_players) p = PlayerInput{};
        g_p1_claimed_buttons = 0;
        g_offline_pad_count = 2;
        sio_connect_pad(0);
        sio_connect_pad(1);
    }
    void TearDown() override {
        for (PlayerInput& p : g_players) p = PlayerInput{};
        controller_maps_by_guid.clear();
        SDL_Quit();
    }
    void give_pad(int player, VirtualPad& pad, int32_t mode) {
        g_players[player].kind = 2;
        g_players[player].gamepad = pad.gamepad();
        g_players[player].pad_mode = mode;
        g_players[player].deadzone = 0;
    }
    TempDir dir_;
};

TEST_F(PadInput, AxisThresholdIsStrictAndStickOnlyPressesTheDpadInDigital) {
    VirtualPad pad("Pad");
    give_pad(0, pad, 2);
    controller_deadzone = 3277;
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -3277);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, false) & 0xFFFF, 0xFFFFu);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -3278);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, false) & 0xFFFF, 0xFFEFu);
    // Analog mode reports the stick as bytes, not as Up.
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true) & 0xFFFF, 0xFFFFu);
    uint8_t s[4];
    pad_sticks_for(g_players[0], 1, s, false);
    EXPECT_LT(s[1], 0x80);
    EXPECT_EQ(s[0], 0x80);
}

TEST_F(PadInput, ClaimedButtonsMaskOnlyPlayerOne) {
    VirtualPad pad("Pad");
    give_pad(0, pad, 1);
    pad.button(SDL_GAMEPAD_BUTTON_BACK, true);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true) & 0xFFFF, 0xFBFEu);
    g_p1_claimed_buttons = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true) & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(pad_buttons_for(g_players[0], 2, true) & 0xFFFF, 0xFBFEu);
}

TEST_F(PadInput, RemappedLeftStickUsesTheRemappedPath) {
    apply_sources_to_map("ls_up", "y");
    VirtualPad pad("Pad");
    give_pad(0, pad, 1);
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    uint8_t s[4];
    pad_sticks_for(g_players[0], 1, s, false);
    EXPECT_EQ(s[0], 0x80);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true) & 0xFFFF, 0xEFFFu);  // Triangle
}

TEST_F(PadInput, UnknownGuidUsesTheDefaultMapping) {
    std::snprintf(g_players[0].guid, sizeof g_players[0].guid, "%s", "0300abcd");
    EXPECT_EQ(&controller_map_for(g_players[0]), &controller_map);
}

TEST_F(PadInput, SamplingWritesTheGamepadIntoThePort) {
    VirtualPad pad("Pad");
    give_pad(0, pad, 1);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
    uint8_t s[4];
    sio_get_pad_sticks(0, s);
    EXPECT_EQ(s[2], 255);
}

TEST_F(PadInput, OverrideWordMirrorsTheDpadOntoTheLeftStick) {
    g_players[0].kind = 2;
    g_players[0].pad_mode = 1;
    struct Case {
        int32_t word;
        uint8_t lx, ly;
    } const cases[] = {
        {0xFFFE, 0x80, 0x80}, {0xFFDE, 255, 0x80}, {0xFF5F, 255, 0x80}, {0xFFAF, 0x80, 255},
    };
    for (const Case& c : cases) {
        sample_pad_into_sio(c.word);
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.word);
        uint8_t s[4];
        sio_get_pad_sticks(0, s);
        EXPECT_EQ(s[0], c.lx) << std::hex << c.word;
        EXPECT_EQ(s[1], c.ly) << std::hex << c.word;
        EXPECT_EQ(s[2], 0x80);
    }
}

TEST_F(PadInput, OnePadCountNeverSamplesPortTwo) {
    VirtualPad pad("Pad");
    give_pad(1, pad, 2);
    pad.button(SDL_GAMEPAD_BUTTON_START, true);
    sio_set_pad_state_slot(1, 0x1234);
    g_offline_pad_count = 1;
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0x1234);
    g_offline_pad_count = 2;
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFF7);
}

TEST_F(PadInput, HoldPadsFromTheEnvironment) {
    testing::internal::CaptureStdout();
    setenv("PSX_HOLD_PADS", "fffe", 1);
    env_pad_hold_reset();
    env_pad_hold_apply();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quelvaron: PSX_HOLD_PADS 1 port(s)\n");
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
    sio_set_pad_connected(1, 0);
    setenv("PSX_HOLD_PADS", "ffff,fffe", 1);
    env_pad_hold_reset();
    testing::internal::CaptureStdout();
    env_pad_hold_apply();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFE);
    unsetenv("PSX_HOLD_PADS");
    env_pad_hold_reset();
}

}  // namespace

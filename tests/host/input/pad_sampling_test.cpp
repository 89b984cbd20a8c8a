// Stick conversion, mapping evaluation on SDL virtual gamepads, and the
// frame's sampling into the real serial port.
#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/config_layer/host_config_state.h"
#include "host/counting_new.h"
#include "host/frame/software_present.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/input/pad_ext/mod_controller_policy.h"
#include "host/input/pad_mapping.h"
#include "host/input/pad_sampling.h"
#include "host/input/pointer_devices.h"
#include "host/input/stick_convert.h"
#include "input_switches.h"
#include "platform/temp_dir.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "virtual_pad.h"

extern "C" {
// A route_word of -1 samples the players' own devices. The other words passed here are button
// words that override port 1.
void sample_pad_into_sio(int32_t route_word);
void env_pad_hold_apply(void);
}

namespace {

// Inputs are raw SDL axis values, and dz and anti use the same scale. The cases cover rest, full
// deflection both ways, a diagonal and the deadzone's edge: a stick at exactly 3277 with a
// deadzone of 3277 still reads centred. A deadzone of 32767 leaves no travel and must give 0x80
// even at full deflection.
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
    // 3300 is just past the 3277 deadzone, so the result starts near the anti-deadzone: 128 + 8000
    // / 256 = 159, give or take 1.
    psx_stick_to_dualshock(3300, 0, 3277, 8000, &bx, &by);
    EXPECT_NEAR(bx, 128 + 8000 / 256, 1);
    EXPECT_EQ(by, 0x80);
    // A diagonal moves both bytes the same.
    psx_stick_to_dualshock(15000, 15000, 3277, 0, &bx, &by);
    EXPECT_EQ(bx, by);
    EXPECT_GT(bx, 0x80);
    // The single-axis form has the same ends: full negative gives 0, and 1000 lies inside the
    // deadzone and reads centred.
    EXPECT_EQ(psx_stick_axis_to_byte(-32768, 3277, 0), 0);
    EXPECT_EQ(psx_stick_axis_to_byte(1000, 3277, 0), 0x80);
}

// Maps 0..32767 to 0..255. A negative reading is held at 0 and does not wrap round to a large
// byte.
TEST(NegconTrigger, ScalesToAByte) {
    EXPECT_EQ(negcon_trigger_byte(0), 0);
    EXPECT_EQ(negcon_trigger_byte(-5), 0);
    EXPECT_EQ(negcon_trigger_byte(16384), 128);
    EXPECT_EQ(negcon_trigger_byte(32767), 255);
}

// Runs the mapping and the sampling on SDL gamepads with both ports connected. Players, switches
// and GUID mappings are globals, so they are reset around each test.
class PadInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_VIDEO)) << SDL_GetError();
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        load_input_config_file(dir_.file("input.ini"));
        for (PlayerInput& p : g_players) p = PlayerInput{};
        g_p1_claimed_buttons = 0;
        // With two pads both ports are sampled. With one, port 2 is left alone.
        g_offline_pad_count = 2;
        sio_connect_pad(0);
        sio_connect_pad(1);
        input_switches_reset();
    }
    void TearDown() override {
        input_switches_reset();
        for (PlayerInput& p : g_players) p = PlayerInput{};
        // Mappings a test adds for a GUID would otherwise be found by later tests.
        controller_maps_by_guid.clear();
        SDL_Quit();
    }
    // Keeps only a pointer to the gamepad, so the VirtualPad must outlive its use here. Modes 1, 2
    // and 3 stand for analog, digital and NeGcon in these tests.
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
    // The player's own deadzone is 0 from give_pad, and the test expects this shared value to set
    // the threshold instead.
    controller_deadzone = 3277;
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -3277);
    // The mask keeps the 16-bit pad word, as the function returns a wider value. At exactly -3277
    // nothing is pressed; at -3278 Up (0x0010) clears and gives 0xFFEF.
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, false) & 0xFFFF, 0xFFFFu);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -3278);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, false) & 0xFFFF, 0xFFEFu);
    // Analog mode reports the stick as bytes, not as Up.
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true) & 0xFFFF, 0xFFFFu);
    uint8_t s[4];
    pad_sticks_for(g_players[0], 1, s, false);
    // Up is the low end of the byte, so the vertical value falls below 0x80 while the horizontal
    // one stays centred.
    EXPECT_LT(s[1], 0x80);
    EXPECT_EQ(s[0], 0x80);
}

TEST_F(PadInput, ClaimedButtonsMaskOnlyPlayerOne) {
    VirtualPad pad("Pad");
    give_pad(0, pad, 1);
    pad.button(SDL_GAMEPAD_BUTTON_BACK, true);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true) & 0xFFFF, 0xFBFEu);
    // The claim mask is indexed by SDL button number, not by pad bit. It hides Select (0x0001) and
    // L1 (0x0400), so 0xFBFE becomes 0xFFFF. The same PlayerInput read as player 2 keeps both.
    g_p1_claimed_buttons = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true) & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(pad_buttons_for(g_players[0], 2, true) & 0xFFFF, 0xFBFEu);
}

TEST_F(PadInput, RemappedLeftStickUsesTheRemappedPath) {
    // A button bound to ls_up pushes the stick fully up, byte 0. The binding is added to the
    // button's own role, so North still reports Triangle as well.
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
    // Compares addresses: an unlisted GUID must yield the shared default map itself and not a copy
    // of it.
    EXPECT_EQ(&controller_map_for(g_players[0]), &controller_map);
}

TEST_F(PadInput, SamplingWritesTheGamepadIntoThePort) {
    VirtualPad pad("Pad");
    give_pad(0, pad, 1);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    // A live DualShock powers on digital: the sticks stay centred until the
    // pad is switched to analog, and the switch is the pad's own.
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
    uint8_t s[4];
    sio_get_pad_sticks(0, s);
    EXPECT_EQ(s[2], 0x80);
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadDigital);
    sio_set_pad_type(0, kSioPadAnalog, 0x80, 0x80, 0x80, 0x80);
    // The second sample must leave the analog type in place and now pass the stick on, so 32767
    // arrives as 255.
    sample_pad_into_sio(-1);
    sio_get_pad_sticks(0, s);
    EXPECT_EQ(s[2], 255);
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadAnalog);
}

// Where opposite directions are both held, Right and Down win. 0xFF5F clears Left and Right
// (0x00A0) and gives lx 255; 0xFFAF clears Up and Down (0x0050) and gives ly 255. The right stick
// stays centred.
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
    // A marker value no device here produces, so an unwanted write to port 2 would show. Once the
    // count is 2, Start (0x0008) gives 0xFFF7.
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
    // The reset must come between setenv and the apply, so that the new value is read. Words are
    // hex without a prefix, separated by commas in port order.
    env_pad_hold_reset();
    env_pad_hold_apply();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quelvaron: PSX_HOLD_PADS 1 port(s)\n");
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
    // Port 2 is unplugged first, to show that holding a word on a port also connects it.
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

// While a replay owns port 1, its recorded word goes there and port 2 is released, although its
// gamepad holds Start and a full stick. Live input would otherwise mix into the replay.
TEST_F(PadInput, ReplayReleasesPortTwo) {
    VirtualPad pad("Pad");
    give_pad(1, pad, 1);
    pad.button(SDL_GAMEPAD_BUTTON_START, true);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    g_input_switches.replay_owns_p1 = 1;
    g_replay_p1_buttons = 0xFFFE;
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    uint8_t s[4];
    sio_get_pad_sticks(1, s);
    EXPECT_EQ(s[0], 0x80);
    // This word is a global of its own, put back to released for the tests that follow.
    g_replay_p1_buttons = 0xFFFF;
}

// The guest's poll of port 1 through the serial port's registers.
std::vector<uint8_t> poll_port1(size_t bytes = 5) {
    constexpr uint32_t kData = 0x1F801040, kCtrl = 0x1F80104A;
    constexpr uint16_t kSelected = 0x0001 | 0x0002 | 0x1000, kAcknowledge = 0x0010;
    sio_write(kCtrl, kSelected);
    std::vector<uint8_t> rx;
    // The bytes after the first two are zero. The array holds nine, so a poll must not ask for
    // more.
    const uint8_t command[9] = {0x01, 0x42};
    for (size_t i = 0; i < bytes; ++i) {
        sio_write(kData, command[i]);
        // Time has to pass between the write and the read, or the reply byte would not have
        // arrived yet.
        sio_advance(1600);
        rx.push_back(static_cast<uint8_t>(sio_read(kData)));
        // Acknowledges the byte while keeping the select bits set. Dropping them here would end
        // the exchange halfway.
        sio_write(kCtrl, kSelected | kAcknowledge);
    }
    sio_write(kCtrl, 0);
    return rx;
}

TEST_F(PadInput, GuestPollReadsTheSampledButtons) {
    sio_init();
    sio_connect_pad(0);
    VirtualPad pad("Pad");
    give_pad(0, pad, 2);
    pad.button(SDL_GAMEPAD_BUTTON_START, true);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    // Start and Cross clear 0x4008, which makes the word 0xBFF7. It is sent as 0xF7, then 0xBF.
    sample_pad_into_sio(-1);
    // Digital pad: id 0x41, 0x5A, then the word low byte first (Start 0x0008, Cross 0x4000).
    EXPECT_EQ(poll_port1(), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xF7, 0xBF}));
}

TEST_F(PadInput, NegconTriggerReachesTheGuest) {
    sio_init();
    sio_connect_pad(0);
    sio_set_port_device(0, kSioDeviceNegcon);
    VirtualPad pad("Pad");
    give_pad(0, pad, 3);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1);  // the trigger's scale: (1 + 32768) / 2 = 16,384
    ASSERT_EQ(SDL_GetGamepadAxis(pad.gamepad(), SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 16384);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    sample_pad_into_sio(-1);
    // Id 0x23, 0x5A, buttons, twist, I, II, L: L1 reaches the guest only as
    // the analog L, the NeGcon having no L1 bit.
    EXPECT_EQ(poll_port1(9), (std::vector<uint8_t>{0xFF, 0x23, 0x5A, 0xFF, 0xFF, 0x80, 128, 0, 255}));
    // Gives the port its default device back, since the choice lives in global serial port state.
    sio_set_port_device(0, kSioDeviceNone);
}

// Two pads are open and just one is moved. The pad at rest must not overwrite the moved one with
// its centred values.
TEST_F(PadInput, DevelopmentSticksComeFromTheDeflectedPad) {
    VirtualPad first("Pad A");
    VirtualPad second("Pad B");
    first.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    uint8_t s[4] = {0x80, 0x80, 0x80, 0x80};
    dev_any_controller_sticks(s);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[1], 0x80);
    dev_any_controllers_close();
}

TEST(GunconAim, PictureHitsAndMisses) {
    const GunconTiming ntsc{600, 3160, 16, 256, false};
    // Zero timings select the defaults. On PAL the left edge is round(624 * 8 / 53.203425) - 11 =
    // 83.
    const GunconTiming unset_pal{0, 0, 0, 0, true};
    struct Case {
        double mx, my;
        int32_t w, h;
        GunconTiming t;
        bool offscreen;
        int32_t x, y;
    } const cases[] = {
        {0, 0, 640, 480, ntsc, false, 78, 16},           // round(600 * 8 / 53.693175) - 11
        {640, 480, 640, 480, ntsc, false, 460, 255},     // right edge: round(3160 * 8 / 53.693175) - 11
        {0, 0, 640, 480, unset_pal, false, 83, 20},      // PAL defaults 624..3184, first line 20
        {40, 240, 800, 480, ntsc, false, 1, 10},         // left of the pillarboxed picture
        {80, 240, 800, 480, ntsc, false, 78, 136},       // its left edge
        {320, 240, 640, 480, ntsc, true, 1, 10},         // no light
        {320, 240, 0, 0, ntsc, false, 1, 10},            // no picture
    };
    for (const Case& c : cases) {
        // The picture is 4:3 inside the window: at 800x480 it is 640 wide and starts at x 80.
        // Halfway down gives 16 + 240 / 2 = 136. The bottom edge gives 255, the last line inside
        // 16..256. Misses all report 1, 10.
        const GunconAim a = guncon_aim(c.mx, c.my, c.w, c.h, 4, 3, c.t, c.offscreen);
        EXPECT_EQ(a.x, c.x) << c.mx << "," << c.my << " in " << c.w << "x" << c.h;
        EXPECT_EQ(a.y, c.y) << c.mx << "," << c.my << " in " << c.w << "x" << c.h;
    }
}

TEST_F(PadInput, GunconOffscreenShotPullsTheTrigger) {
    bool keys[SDL_SCANCODE_COUNT] = {};
    const int32_t code = psx_keybinds_guncon_get(4, 0);
    // The bound code is used as an index into keys, so it must lie inside the array. The array is
    // the test's own, so the real keyboard plays no part.
    ASSERT_GT(code, 0);
    ASSERT_LT(code, SDL_SCANCODE_COUNT);
    keys[code] = true;
    bool offscreen = false;
    // One key does two things: it sets the offscreen flag and clears the trigger bit 0x2000.
    EXPECT_EQ(guncon_buttons(keys, &offscreen), 0xDFFF);
    EXPECT_TRUE(offscreen);
}

TEST_F(PadInput, SamplingBothPortsAllocatesNothing) {
    VirtualPad a("Pad A");
    VirtualPad b("Pad B");
    give_pad(0, a, 1);
    give_pad(1, b, 2);
    a.axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    b.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    // Player 2's pad has a mapping of its own, looked up by its GUID text.
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(b.id()), g_players[1].guid, sizeof g_players[1].guid);
    controller_maps_by_guid[g_players[1].guid] = controller_map;
    // A first sample outside the count, so that one-time set-up is not charged to the steady
    // state.
    sample_pad_into_sio(-1);
    g_allocations = 0;
    g_count_allocations = true;
    // GUID text is 32 characters, so a lookup that built a std::string from it would normally
    // allocate and show up here.
    for (int i = 0; i < 60; ++i) sample_pad_into_sio(-1);
    g_count_allocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

// 9 is neither of the two expected answers, so it shows if the policy was never called.
uint32_t s_dpad_seen = 9;
int32_t record_dpad(const PSXModControllerPolicyInput* in) {
    s_dpad_seen = in->dpad_active;
    return 1;
}

TEST_F(PadInput, KeyboardCountsOnlyWithWindowFocus) {
    g_players[0].kind = 1;
    int up_slot = -1;
    for (int i = 0; i < psx_keybinds_button_count(); ++i) {
        if (std::string(psx_keybinds_button_name(i)) == "up") up_slot = i;
    }
    ASSERT_GE(up_slot, 0);
    psx_keybinds_set_button(1, up_slot, SDL_SCANCODE_UP);
    // Written directly into SDL's key array, without an event. It has to be cleared by hand at the
    // end.
    const_cast<bool*>(SDL_GetKeyboardState(nullptr))[SDL_SCANCODE_UP] = true;
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, record_dpad, 1, 0), 1);
    const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
    const PadSources keyboard{0, 1, 0};
    EXPECT_EQ(pad_from_keyboard(1) & 0xFFFF, 0xFFEFu);  // no window: the keyboard counts
    controller_policy_resolve_mode(0, 1, 1, keyboard, g_players[0], 0xFFFF, centred);
    EXPECT_EQ(s_dpad_seen, 1u);

    // A hidden window has no keyboard focus. The host's global points to it, so the same held key
    // must stop counting for buttons, stick and policy alike.
    sdl_window = SDL_CreateWindow("unfocused", 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdl_window, nullptr);
    // Without focus all 32 bits read released, so no mask is needed here.
    EXPECT_EQ(pad_from_keyboard(1), 0xFFFFFFFFu);
    uint8_t s[4] = {};
    pad_sticks_for(g_players[0], 1, s, false);
    EXPECT_EQ(s[1], 0x80);
    controller_policy_resolve_mode(0, 1, 1, keyboard, g_players[0], 0xFFFF, centred);
    EXPECT_EQ(s_dpad_seen, 0u);

    SDL_DestroyWindow(sdl_window);
    // The global must not keep pointing to the destroyed window, as later keyboard reads check its
    // focus.
    sdl_window = nullptr;
    const_cast<bool*>(SDL_GetKeyboardState(nullptr))[SDL_SCANCODE_UP] = false;
    mod_input_services_reset();
}

}  // namespace

// Vibration sent to a real SDL gamepad (a virtual joystick with a rumble
// callback), mod requests, refusals and the JogCon force through a recorder
// of the haptic back end. The pads' motor values are the test's.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/input/controller_rumble.h"
#include "host/input/input_config.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

int s_small = 0, s_large = 0, s_jog_cmd = 0, s_jog_strength = 0, s_pad_type = 1;
struct Sent {
    Uint16 low, high;
    Uint32 ms;
    // Lets the tests compare whole lists of requests with one EXPECT_EQ.
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> s_rumbles;  // every request the host makes
bool s_refuse = false;
std::vector<PsxJogconFfb> s_effects;

// Plays the device side of the virtual pad. SDL_SetError returns false, so a refusal also sets the
// text that the host later prints.
bool SDLCALL record_rumble(void*, Uint16 low, Uint16 high) {
    (void)low;
    (void)high;
    return s_refuse ? SDL_SetError("motor unplugged") : true;
}

}  // namespace

extern "C" {
// SDL drops a repeat of an unchanged request before the device sees it, so
// the host's own calls are recorded on their way in.
bool __real_SDL_RumbleGamepad(SDL_Gamepad* pad, Uint16 low, Uint16 high, Uint32 ms);
// Records first and then passes the call on, so a refusal from the device still reaches the host.
bool __wrap_SDL_RumbleGamepad(SDL_Gamepad* pad, Uint16 low, Uint16 high, Uint32 ms) {
    s_rumbles.push_back(Sent{low, high, ms});
    return __real_SDL_RumbleGamepad(pad, low, high, ms);
}
// Port 0 alone gets the test's values; other ports report idle motors and so add no requests of
// their own.
int __wrap_sio_get_pad_rumble(int port, int* small_motor, int* large_motor) {
    *small_motor = port == 0 ? s_small : 0;
    *large_motor = port == 0 ? s_large : 0;
    return *large_motor;
}
int __wrap_sio_get_pad_jogcon_motor(int port, int* command, int* strength) {
    *command = port == 0 ? s_jog_cmd : 0;
    *strength = port == 0 ? s_jog_strength : 0;
    return *strength;
}
int __wrap_sio_get_pad_analog(int port) {
    return port == 0 ? s_pad_type : 1;
}
// The spring id of -1 marks that effect as missing, which the host reports as "spring no".
int __wrap_psx_jogcon_haptic_open(PsxJogconHaptic* record, SDL_Joystick*) {
    record->constant_id = 0;  // constant force only
    record->spring_id = -1;
    return 1;
}
// The captureless lambdas serve as plain function pointers. The effect is copied, because its
// pointer need not stay valid after the call.
PsxFfbBackend* __wrap_psx_jogcon_haptic_backend(PsxFfbBackend* backend, PsxJogconHaptic* record) {
    *backend = PsxFfbBackend{record, [](void*, const PsxJogconFfb* effect, uint32_t) { s_effects.push_back(*effect); },
                             [](void*) {}};
    return backend;
}
}

namespace {

class Rumble : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = "virtual pad";
        desc.Rumble = record_rumble;
        id_ = SDL_AttachVirtualJoystick(&desc);
        ASSERT_NE(id_, 0u) << SDL_GetError();
        pad_ = SDL_OpenGamepad(id_);
        ASSERT_NE(pad_, nullptr) << SDL_GetError();
        // Some tests count messages and stops that happen once, so what the code remembers from an
        // earlier test must be forgotten here.
        controller_rumble_reset_for_test();
        g_players[0] = PlayerInput{};
        g_players[1] = PlayerInput{};
        g_players[0].gamepad = pad_;
        s_small = s_large = s_jog_cmd = s_jog_strength = 0;
        s_pad_type = 1;
        s_refuse = false;
        s_rumbles.clear();
        s_effects.clear();
        g_jogcon_ffb = 0;
        g_jogcon_ffb_invert = 0;
    }
    // Runs even when SetUp stopped early, hence the checks on pad_ and id_. The player entry is
    // cleared before the pad is closed, so that it never points to a closed pad.
    void TearDown() override {
        g_players[0] = PlayerInput{};
        if (pad_) SDL_CloseGamepad(pad_);
        if (id_) SDL_DetachVirtualJoystick(id_);
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    }
    SDL_JoystickID id_ = 0;
    SDL_Gamepad* pad_ = nullptr;
};

TEST_F(Rumble, LargeMotorRefreshesEveryVblankThenStopsOnce) {
    update_controller_rumble();
    EXPECT_TRUE(s_rumbles.empty()) << "idle motors send nothing";
    // A motor byte is spread over 16 bits by multiplying it by 257: 128 becomes 32896, and 255
    // would become 65535.
    s_large = 128;
    for (int i = 0; i < 3; ++i) update_controller_rumble();
    s_large = 0;
    update_controller_rumble();
    // The second update with idle motors adds nothing, so the list ends with a single stop
    // request.
    update_controller_rumble();
    const std::vector<Sent> want = {{32896, 0, 100}, {32896, 0, 100}, {32896, 0, 100}, {0, 0, 0}};
    EXPECT_EQ(s_rumbles, want);
    // The small motor is simply on or off: 1 gives the full 0xFFFF, sent as the high value.
    s_small = 1;
    update_controller_rumble();
    EXPECT_EQ(s_rumbles.back(), (Sent{0, 0xFFFF, 100}));
}

TEST_F(Rumble, AModRequestOverridesForSevenVblanksAfterItsStamp) {
    update_controller_rumble();  // vblank 1
    // The request carries strength 200 and the current vblank as its stamp. The loop runs vblanks
    // 2 to 11, so seven updates send 200 * 257 and the last three fall back to the game's 50 *
    // 257.
    g_mod_rumble[0] = PsxModRumble{0, 200, 1, g_rumble_vblank};
    s_large = 50;
    int overridden = 0;
    for (int i = 0; i < 10; ++i) {
        update_controller_rumble();
        if (s_rumbles.back().low == 200 * 257)
            ++overridden;
        else
            EXPECT_EQ(s_rumbles.back().low, 50 * 257);
    }
    EXPECT_EQ(overridden, 7) << "stamped at vblank 1, overriding vblanks 2..8";
}

TEST_F(Rumble, ARefusedRumbleIsReportedOncePerSlot) {
    s_refuse = true;
    // All four updates are refused, yet one line is expected. It ends with the error text set by
    // the recorder and counts slots from 1, so player entry 0 is slot 1.
    s_large = 255;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) update_controller_rumble();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "quelvaron runtime: controller for slot 1 rejected rumble: motor unplugged\n";
    EXPECT_EQ(err, line);
}

TEST_F(Rumble, JogconCommandTwoAtFullStrengthPushesFullLeft) {
    g_jogcon_ffb = 1;
    s_pad_type = kSioPadJogcon;
    s_jog_cmd = 2;
    // Strength 15 is the full force of 32767. Command 2 pushes left, which is negative, until the
    // invert setting turns the sign around.
    s_jog_strength = 15;
    testing::internal::CaptureStderr();
    update_controller_rumble();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron runtime: EXPERIMENTAL JogCon force feedback on slot 1 (constant yes, spring no)\n");
    ASSERT_EQ(s_effects.size(), 1u);
    EXPECT_EQ(s_effects[0].constant, -32767);
    g_jogcon_ffb_invert = 1;
    update_controller_rumble();
    EXPECT_EQ(s_effects.back().constant, 32767);
    // Command 3 asks for a spring instead of a push. Strength 5 of 15 gives 32767 * 5 / 15, cut to
    // 10922, and the invert setting, still on, does not change its sign.
    s_jog_cmd = 3;
    s_jog_strength = 5;
    update_controller_rumble();
    EXPECT_EQ(s_effects.back().spring, 10922);
    s_jog_strength = 0;
    update_controller_rumble();
    update_controller_rumble();
    // The four effects are the left push, the inverted push, the spring and one stop; the second
    // update at zero strength adds none.
    EXPECT_EQ(s_effects.size(), 4u) << "a zero strength stops the effect once";
    EXPECT_EQ(s_effects.back().constant, 0);
    EXPECT_TRUE(s_rumbles.empty()) << "a JogCon slot sends no pad rumble";
}

}  // namespace

// What mods may say about controller input: policy and override
// registration, the policy's answers and facts, rumble requests and pad
// shortcuts.
#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "host/input/controller_rumble.h"
#include "host/input/input_config.h"
#include "host/input/pad_ext/mod_controller_policy.h"
#include "host/input/pad_ext/pad_capture.h"
#include "host/input/pad_mapping.h"
#include "host/frame/vblank_routine.h"
#include "host/session/session_mods.h"
#include "input_switches.h"
#include "platform/temp_dir.h"
#include "runtime/devices/sio/sio_pad.h"
#include "virtual_pad.h"

// Set to 1 by tests that need netplay rules. TearDown puts it back to 0, as it outlives the
// fixture.
extern int g_test_netplay;
extern "C" void apply_input_override_to_sio(int32_t word);

namespace {

// A copy of the last input, so its fields can be checked after the call that passed it has
// returned.
PSXModControllerPolicyInput s_seen;
// The mode the policy answers with. Values outside the valid modes are used on purpose to provoke
// a refusal.
int32_t s_answer = 1;

int32_t policy(const PSXModControllerPolicyInput* in) {
    s_seen = *in;
    return s_answer;
}

class ModInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The hint has to come before SDL_Init, which picks the video driver; it lets the tests
        // run without a display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(dir_.ok());
        testing::internal::CaptureStdout();
        load_input_config_file(dir_.file("input.ini"));
        testing::internal::GetCapturedStdout();
        // Players, mod services and switches are process-wide. Without these resets a test could
        // see an earlier test's gamepad pointer, policy or override.
        for (PlayerInput& p : g_players) p = PlayerInput{};
        mod_input_services_reset();
        input_switches_reset();
        s_seen = PSXModControllerPolicyInput{};
        s_answer = 1;
    }
    void TearDown() override {
        mod_input_services_reset();
        g_test_netplay = 0;
        SDL_Quit();
    }
    TempDir dir_;
};

TEST_F(ModInput, InvalidRegistrationsAreRefusedWithTheirLines) {
    testing::internal::CaptureStderr();
    // The first two calls fail on the initial mode, 0 and 3, the third on the player and the
    // fourth on the missing callback. The message is the same for all and does not tell the cause.
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 0, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, policy, 3, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(2, policy, 1, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: mod rejected controller-presentation policy (player 0, initial mode 0)\n"
              "quelvaron: mod rejected controller-presentation policy (player 1, initial mode 3)\n"
              "quelvaron: mod rejected controller-presentation policy (player 2, initial mode 1)\n"
              "quelvaron: mod rejected controller-presentation policy (player 0, initial mode 1)\n"
              "quelvaron: mod rejected controller-mode override (player 0, mode 3)\n");
    EXPECT_EQ(mod_controller_policy_installed(0), 0);
    // -1 stands for no override, so the refused mode 3 was not stored.
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
    EXPECT_EQ(g_mod_controller_mode_override[1], 2);
}

TEST_F(ModInput, InvalidAnswerKeepsTheCurrentMode) {
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 2, 1), 1);
    const uint8_t sticks[4] = {1, 2, 3, 4};
    const PadSources none{0, 0, 0};
    // Mode 7 is invalid, so the result stays at 2, the initial mode given above. This message
    // numbers players from 1, while the registration messages count from 0.
    s_answer = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 2, none, g_players[0], 0xFFEF, sticks), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: mod controller policy returned invalid mode 7 (player 1)\n");
    EXPECT_EQ(s_seen.struct_size, 48u);
    EXPECT_EQ(s_seen.requested_mode, 2u);
    // Button words are active low and reach the policy unchanged: 0xFFEF has only bit 4 pressed.
    EXPECT_EQ(s_seen.buttons, 0xFFEFu);
    EXPECT_EQ(s_seen.ry, 4u);
    s_answer = 1;
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 2, none, g_players[0], 0xFFFF, sticks), 1);
    // Player 2 has no policy: its mode passes through unasked.
    EXPECT_EQ(controller_policy_resolve_mode(1, 2, 2, none, g_players[1], 0xFFFF, sticks), 2);
}

TEST_F(ModInput, DevelopmentInputSeesAnyDeflectedStick) {
    VirtualPad pad("Pad");
    // The pad belongs to no player, so its stick can reach the policy only through development
    // input.
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 30000);
    setenv("PSX_DEV_INPUT", "1", 1);
    dev_any_input_reset_for_test();
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 1, 0), 1);
    PsxNetPad p{};
    ASSERT_EQ(capture_pad_slot_view(0, &p, 0, 0), 1);
    EXPECT_EQ(s_seen.stick_active, 1u);
    EXPECT_EQ(s_seen.dpad_active, 0u);
    // The environment is shared by the whole process, so the variable is removed and the state
    // reset before another test runs. The controllers are closed here while SDL is still up, as
    // TearDown quits it.
    unsetenv("PSX_DEV_INPUT");
    dev_any_input_reset_for_test();
    dev_any_controllers_close();
}

TEST_F(ModInput, OverrideWordAsksThePolicy) {
    g_players[0].kind = 2;
    g_players[0].pad_mode = 1;
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 1, 0), 1);
    s_answer = 2;
    // The word is active low, so 0xFFDF clears bit 5 and presses Right alone.
    apply_input_override_to_sio(0xFFDF);  // Right
    EXPECT_EQ(s_seen.dpad_active, 1u);
    uint8_t s[4];
    sio_get_pad_sticks(0, s);
    EXPECT_EQ(s[0], 0x80);  // digital: no mirrored stick
    s_answer = 1;
    // The same word with answer 1 mirrors Right onto the left stick, moving x from the centre 0x80
    // to 255.
    apply_input_override_to_sio(0xFFDF);
    sio_get_pad_sticks(0, s);
    EXPECT_EQ(s[0], 255);
}

TEST_F(ModInput, RumbleRequests) {
    g_rumble_vblank = 42;
    EXPECT_EQ(psx_mod_set_host_rumble(2, 1, 10), 0);
    // The strength 1000 is clamped to 255 and the request still succeeds. The current vblank
    // count, 42, is stored with it.
    EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 1000), 1);
    EXPECT_EQ(g_mod_rumble[1].large, 255);
    EXPECT_EQ(g_mod_rumble[1].small_on, 1);
    EXPECT_EQ(g_mod_rumble[1].active, 1);
    EXPECT_EQ(g_mod_rumble[1].vblank, 42u);
    // In netplay the remote port's request is accepted and dropped (no local port here).
    mod_input_services_reset();
    g_test_netplay = 1;
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 100), 1);
    EXPECT_EQ(g_mod_rumble[0].active, 0);
    EXPECT_EQ(g_mod_rumble[1].active, 0);
}

TEST_F(ModInput, LocalSticksAndShortcuts) {
    // The values start off centre, so the 0x80 below proves that a refused read still writes a
    // neutral position.
    uint8_t out[4] = {1, 1, 1, 1};
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, out), 0);  // no device, no development input
    EXPECT_EQ(out[0], 0x80);
    VirtualPad pad("Pad");
    g_players[1].kind = 2;
    g_players[1].gamepad = pad.gamepad();
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTY, 32767);
    EXPECT_EQ(psx_mod_read_local_pad_sticks(1, out), 1);
    EXPECT_EQ(out[3], 255);
    // The stick is still fully deflected, but netplay refuses the local read and returns the
    // centre, so a caller that ignores the result gets no movement.
    g_test_netplay = 1;
    EXPECT_EQ(psx_mod_read_local_pad_sticks(1, out), 0);
    EXPECT_EQ(out[3], 0x80);
    // The argument is a bit index: 4 is refused, and 2 sets 1 << 2 = 4 in the mask. Netplay is
    // still on here and does not block the shortcut.
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(2), 1);
    EXPECT_EQ(g_direct_shortcut_allowed, 4u);
}

}  // namespace

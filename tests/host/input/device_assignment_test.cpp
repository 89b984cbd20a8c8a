// Players bound to SDL virtual gamepads: the device text, which pad each
// player gets across hot-plug, wheels as a JogCon, and the port profile.
#include <SDL3/SDL.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/on_screen_display.h"
#include "host/input/device_assignment.h"
#include "host/input/pad_sampling.h"
#include "input_switches.h"
#include "runtime/devices/sio/sio_pad.h"
#include "virtual_pad.h"

// Defined in event_drain_test.cpp, so both files share one flag and must link into one test
// program. The DeviceAssignment fixture does not reset it: a test that sets it puts it back to 0.
extern int g_test_netplay;
// The __wrap_ name belongs to the GNU linker's --wrap option: with it, calls to psx_netplay_active
// from other object files arrive here, and a test switches netplay by setting a variable. C
// linkage keeps the name unmangled, since the linker matches its exact spelling.
extern "C" int __wrap_psx_netplay_active(void) {
    return g_test_netplay;
}

namespace {

// Device names match with surrounding blanks trimmed and case ignored, and empty text counts as
// "none". Text that is no known name is kept, case unchanged, as the GUID of the wanted pad, with
// the gamepad's kind 2.
TEST(PlayerDevice, TextGivesKindAndWantedPad) {
    struct Case {
        const char* text;
        int32_t kind;
        const char* guid;
    } const cases[] = {
        {" GamePad ", 2, ""}, {"", 0, ""},      {"NONE", 0, ""},     {"keyboard", 1, ""},
        {"mouse", 3, ""},     {"GunCon", 4, ""}, {"auto", 2, ""},     {"03000000AbC", 2, "03000000AbC"},
    };
    for (const Case& c : cases) {
        PlayerInput p;
        // The stale GUID makes an expected empty string mean that set_player_device cleared the
        // field, not that it started out empty.
        std::snprintf(p.guid, sizeof p.guid, "old");
        set_player_device(&p, c.text, 2);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        EXPECT_STREQ(p.guid, c.guid) << c.text;
        EXPECT_EQ(p.pad_mode, 2);
    }
    PlayerInput p;
    set_player_device(&p, std::string(50, 'a').c_str(), 1);
    EXPECT_EQ(std::string(p.guid), std::string(39, 'a'));
}

SDL_JoystickID attach(const char* name) {
    return attach_virtual_pad(name);
}

// g_players and the port swap are globals that outlive a test, so SetUp rebuilds them: every
// player wants any gamepad in pad mode 1 and the ports are straight. Tests attach virtual pads and
// call refresh_player_devices by hand, in place of the frame's drain.
class DeviceAssignment : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        for (PlayerInput& p : g_players) {
            p = PlayerInput{};
            set_player_device(&p, "gamepad", 1);
        }
        sio_set_pads_swapped(0);
    }
    void TearDown() override {
        // Close before SDL_Quit: quitting frees SDL's gamepads, and closing a handle after that
        // would use a dead pointer.
        close_player(&g_players[0]);
        close_player(&g_players[1]);
        SDL_Quit();
    }
};

TEST_F(DeviceAssignment, PadsStayWithTheirPlayersAcrossHotPlug) {
    const SDL_JoystickID a = attach("Pad A");
    const SDL_JoystickID b = attach("Pad B");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].instance, static_cast<int32_t>(a));
    EXPECT_EQ(g_players[1].instance, static_cast<int32_t>(b));
    EXPECT_EQ(sio_get_pad_connected(0), 1);

    // Player 1's pad goes away: player 1 is left without one, player 2 keeps its own.
    SDL_DetachVirtualJoystick(a);
    SDL_UpdateGamepads();
    refresh_player_devices();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[1].instance, static_cast<int32_t>(b));
    // SDL gives a pad that comes back a new instance id, so player 1 cannot be matched by the old
    // one. It gets the pad because its place is empty and player 2 still holds pad B.
    const SDL_JoystickID a2 = attach("Pad A");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].instance, static_cast<int32_t>(a2));
    EXPECT_EQ(g_players[1].instance, static_cast<int32_t>(b));
    SDL_DetachVirtualJoystick(a2);
    SDL_DetachVirtualJoystick(b);
}

TEST_F(DeviceAssignment, SameGuidForPlayerTwoTakesTheNextFreePad) {
    const SDL_JoystickID a = attach("Pad A");
    const SDL_JoystickID b = attach("Pad B");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    // Player 2 now asks for the GUID player 1 carries, but pad A is already open for player 1. The
    // refresh has to pass it over and settle for pad B, not share pad A or leave player 2 without
    // one.
    std::snprintf(g_players[1].guid, sizeof g_players[1].guid, "%s", g_players[0].guid);
    close_player(&g_players[1]);
    // Without this, pad B could be found again through the remembered instance, and the search for
    // a free pad would go untested.
    g_players[1].preferred_instance = -1;
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].instance, static_cast<int32_t>(a));
    EXPECT_EQ(g_players[1].instance, static_cast<int32_t>(b));
    SDL_DetachVirtualJoystick(a);
    SDL_DetachVirtualJoystick(b);
}

TEST_F(DeviceAssignment, WheelIsPresentedAsAJogcon) {
    g_players[1].kind = 0;
    const SDL_JoystickID w = attach("Logitech G29 Driving Force Racing Wheel");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron runtime: steering wheel detected for slot 1; using JogCon SIO input\n"),
              std::string::npos);
    EXPECT_EQ(g_players[0].wheel, 1);
    // SetUp asked for pad mode 1, which an ordinary pad reports here; the wheel overrides it with
    // 0.
    EXPECT_EQ(live_pad_mode(0), 0);
    EXPECT_EQ(sio_get_pad_config_capable(0), 1);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    SDL_DetachVirtualJoystick(w);
}

TEST_F(DeviceAssignment, LiveAnalogChoiceSurvivesARefresh) {
    const SDL_JoystickID a = attach("Pad A");
    const SDL_JoystickID b = attach("Pad B");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    ASSERT_EQ(live_pad_mode(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadDigital);  // a live DualShock powers on digital
    sio_set_pad_type(0, kSioPadAnalog, 0x80, 0x80, 0x80, 0x80);  // the player's switch
    // Player 2's pad goes away: the drain closes both players and refreshes.
    SDL_DetachVirtualJoystick(b);
    // Player 1 is closed too although its pad never left. The refresh opens the same instance
    // again and must keep the analog state found in the port; setting the port up afresh would put
    // it back to digital.
    close_player(&g_players[0]);
    close_player(&g_players[1]);
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].instance, static_cast<int32_t>(a));
    EXPECT_EQ(sio_get_pad_analog(0), kSioPadAnalog);
    SDL_DetachVirtualJoystick(a);
}

TEST_F(DeviceAssignment, NetplayAndReplaysLeaveThePortProfiles) {
    g_controller_mode_locked = 1;  // not live: every refresh asserts the profile
    g_players[0].kind = 3;
    refresh_player_devices();
    EXPECT_EQ(sio_get_port_device(0), kSioDeviceMouse);
    // Kind 1 calls for kSioDeviceNone, so a port that still reads mouse after the next two
    // refreshes shows that neither applied the profile: one ran under netplay, the other under a
    // replay. The last refresh, with both flags cleared, does apply it.
    g_players[0].kind = 1;
    g_test_netplay = 1;
    refresh_player_devices();
    g_test_netplay = 0;
    g_input_switches.replay_state = 4;
    refresh_player_devices();
    g_input_switches.replay_state = 0;
    EXPECT_EQ(sio_get_port_device(0), kSioDeviceMouse);
    refresh_player_devices();
    EXPECT_EQ(sio_get_port_device(0), kSioDeviceNone);
    g_controller_mode_locked = 0;
}

// Two pads of one model share their GUID: only the launcher's choice (the
// live pad's instance + 1) tells them apart at the session's start.
TEST_F(DeviceAssignment, TheLauncherChoiceTakesOneOfTwoPadsOfAModel) {
    const SDL_JoystickID first = attach("Twin Pad");
    const SDL_JoystickID second = attach("Twin Pad");
    char g1[40], g2[40];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(first), g1, sizeof g1);
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(second), g2, sizeof g2);
    ASSERT_STREQ(g1, g2);
    std::array<HostPlayerPad, 2> pads;
    pads[0].device = g1;  // the launcher hands the pad's GUID as its device
    pads[1].device = "none";
    const struct {
        int32_t choice;
        SDL_JoystickID opened;
    } cases[] = {{static_cast<int32_t>(second) + 1, second}, {0, first}};
    // If the second pad's id were 7, its choice would be 8; the offset leaves 0 to mean no choice,
    // and then the first pad with the GUID is taken.
    for (const auto& c : cases) {
        // A player keeps a pad that is still open, so it is closed to make the refresh choose
        // again.
        close_player(&g_players[0]);
        pads[0].gamepad_index = c.choice;
        session_players_begin(pads.data(), false, false);
        testing::internal::CaptureStdout();
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_players[0].instance, static_cast<int32_t>(c.opened)) << c.choice;
        EXPECT_EQ(live_pad_mode(0), 1);
    }
    // An input route or a replay at the start holds the pads' modes.
    session_players_begin(pads.data(), false, true);
    EXPECT_EQ(g_controller_route_input, 1);
    EXPECT_EQ(live_pad_mode(0), 0);
    session_players_begin(pads.data(), false, false);
    EXPECT_EQ(g_controller_route_input, 0);
    SDL_DetachVirtualJoystick(first);
    SDL_DetachVirtualJoystick(second);
}

TEST(WheelNames, Tokens) {
    EXPECT_TRUE(psx_controller_name_is_wheel("Thrustmaster T300RS"));
    EXPECT_TRUE(psx_controller_name_is_wheel("MOZA R5"));
    EXPECT_FALSE(psx_controller_name_is_wheel("Xbox Controller"));
    EXPECT_FALSE(psx_controller_name_is_wheel(""));
    EXPECT_FALSE(psx_controller_name_is_wheel(nullptr));
}

// Armed at 1000, the guard holds up to 1089 and ends at 1090. Armed at 0xFFFFFFF0, the same 90 ms
// end past the 32-bit wrap at 0x4A, so 0x30 is still inside although it is the smaller number.
// Times have to be compared by their difference, not by size.
TEST(InputGuard, WrapSafeWindow) {
    struct Case {
        uint32_t armed, now;
        int active;
    } const cases[] = {
        {1000, 1000, 1}, {1000, 1089, 1}, {1000, 1090, 0}, {1000, 1700, 0},
        {0xFFFFFFF0u, 0xFFFFFFF0u, 1}, {0xFFFFFFF0u, 0x30, 1}, {0xFFFFFFF0u, 0x2B4, 0},
    };
    for (const Case& c : cases) {
        input_guard_arm(c.armed);
        EXPECT_EQ(input_guard_active(c.now), c.active) << c.armed << " " << c.now;
    }
    input_guard_arm(0xFFFFFFF0u);
    EXPECT_EQ(g_savestate_input_guard_min_until, static_cast<int32_t>(0xFFFFFFF0u + 90u));
    EXPECT_EQ(g_savestate_input_guard_max_until, static_cast<int32_t>(0xFFFFFFF0u + 700u));
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
}

TEST_F(DeviceAssignment, SwapAndLiveToggle) {
    g_players[0].kind = 1;
    sio_connect_pad(0);
    refresh_player_devices();
    host_osd_reset_for_tests();
    g_test_netplay = 1;
    // The refusal must leave both copies of the swap state alone, the host's flag and the SIO's;
    // changing only one would make them disagree.
    controller_port_swap_toggle();
    g_test_netplay = 0;
    EXPECT_STREQ(host_osd_toast(), "Port swap is unavailable during netplay");
    EXPECT_EQ(g_controller_ports_swapped, 0);
    EXPECT_EQ(sio_get_pads_swapped(), 0);

    controller_port_swap_toggle();
    EXPECT_STREQ(host_osd_toast(), "Controller 1 is in console port 2");
    EXPECT_EQ(sio_get_pads_swapped(), 1);
    // Within the guard the toggle does nothing. The swap armed it on the
    // clock; armed again a minute ahead it holds however long a loaded
    // machine takes to come here.
    input_guard_arm(static_cast<uint32_t>(SDL_GetTicks()) + 60000u);
    toggle_live_pad_mode(0);
    EXPECT_STREQ(host_osd_toast(), "Controller 1 is in console port 2");
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    toggle_live_pad_mode(0);
    EXPECT_STREQ(host_osd_toast(), "Analog mode requested");
    // Swaps back to straight ports, which arms the guard again; hence the second disarming after
    // it.
    controller_port_swap_toggle();
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
}

// A button becomes a one-button chord code, 1000 + (1 << button): 0 gives 1001, 4 gives 1000 + 16
// = 1016 and 10 gives 1000 + 1024 = 2024. Button -1 means none and gives 0.
TEST(TitlePadDefault, TheTitlesButtonAlone) {
    const int32_t saved = g_title_direct_button;
    const struct {
        int32_t button;
        uint32_t code;
    } cases[] = {{-1, 0}, {0, 1001}, {4, 1016}, {10, 2024}};
    for (const auto& c : cases) {
        g_title_direct_button = c.button;
        EXPECT_EQ(title_pad_default(0), c.code) << c.button;
    }
    g_title_direct_button = saved;
}

}  // namespace

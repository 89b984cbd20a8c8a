// The wheel's force-feedback back end against a recorder of SDL's haptic
// calls (virtual joysticks have no haptic device), and the player setting.
#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/input/input_config.h"
#include "host/input/jogcon_haptic.h"

namespace {

// What the fake device claims to support. SetUp does not reset it, so a test sets it before
// opening a device.
Uint32 s_features = 0;
int s_next_id = 0;
// The calls in the order they were made. Tests compare the whole list, so an extra or missing call
// fails as well.
std::vector<std::string> s_haptic_calls;
// Only has to be non-null and recognisable: the wrappers ignore the handle they are passed and
// never read through it.
SDL_Haptic* const kDevice = reinterpret_cast<SDL_Haptic*>(0x10);

}  // namespace

extern "C" {
SDL_Haptic* __wrap_SDL_OpenHapticFromJoystick(SDL_Joystick*) {
    return kDevice;
}
Uint32 __wrap_SDL_GetHapticFeatures(SDL_Haptic*) {
    return s_features;
}
// Hands out ids 0, 1, 2 and so on in order of creation, which is how the expected "update 0" and
// "run 0" are known.
int __wrap_SDL_CreateHapticEffect(SDL_Haptic*, const SDL_HapticEffect* e) {
    s_haptic_calls.push_back(e->type == SDL_HAPTIC_SPRING ? "create spring" : "create constant");
    return s_next_id++;
}
void __wrap_SDL_CloseHaptic(SDL_Haptic*) {
    s_haptic_calls.push_back("close");
}
// Logs one number per update: the first axis's right coefficient for a spring, the level for a
// constant force.
bool __wrap_SDL_UpdateHapticEffect(SDL_Haptic*, int id, const SDL_HapticEffect* e) {
    const int32_t v = e->type == SDL_HAPTIC_SPRING ? e->condition.right_coeff[0] : e->constant.level;
    s_haptic_calls.push_back("update " + std::to_string(id) + " " + std::to_string(v));
    return true;
}
bool __wrap_SDL_RunHapticEffect(SDL_Haptic*, int id, Uint32 iterations) {
    s_haptic_calls.push_back("run " + std::to_string(id) + " x" + std::to_string(iterations));
    return true;
}
bool __wrap_SDL_StopHapticEffect(SDL_Haptic*, int id) {
    s_haptic_calls.push_back("stop " + std::to_string(id));
    return true;
}
bool __wrap_SDL_StopHapticEffects(SDL_Haptic*) {
    s_haptic_calls.push_back("stop all");
    return true;
}
}

namespace {

class JogconHaptic : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SDL_InitSubSystem(SDL_INIT_HAPTIC)) GTEST_SKIP() << SDL_GetError();
        s_haptic_calls.clear();
        s_next_id = 0;
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_HAPTIC); }
    SDL_Joystick* const joystick_ = reinterpret_cast<SDL_Joystick*>(0x20);
};

TEST_F(JogconHaptic, OpensWithEitherEffectAndClosesWithNeither) {
    PsxJogconHaptic r;
    // A null joystick is refused before any haptic call; the full list compared further down has
    // no entry from it.
    EXPECT_EQ(psx_jogcon_haptic_open(&r, nullptr), 0);
    s_features = SDL_HAPTIC_SPRING;
    ASSERT_EQ(psx_jogcon_haptic_open(&r, joystick_), 1);
    EXPECT_EQ(r.constant_id, -1);
    EXPECT_EQ(r.spring_id, 0);
    PsxFfbBackend b;
    psx_jogcon_haptic_backend(&b, &r);
    const PsxJogconFfb push{1000, 500};
    // Only a spring exists on this device, so just the 500 reaches it and the 1000 leaves no trace
    // in the log.
    b.play(b.context, &push, 120);
    const PsxJogconFfb still{0, 0};
    // Zero force stops the running effect rather than updating it to 0.
    b.play(b.context, &still, 120);
    EXPECT_EQ(s_haptic_calls, (std::vector<std::string>{"create spring", "update 0 500", "run 0 x1", "stop 0"}));
    psx_jogcon_haptic_close(&r);
    EXPECT_EQ(r.device, nullptr);
    EXPECT_EQ(r.spring_id, -1);

    s_haptic_calls.clear();
    // Sine alone offers neither usable effect, so the device that was just opened is closed again
    // and the open reports 0.
    s_features = SDL_HAPTIC_SINE;
    EXPECT_EQ(psx_jogcon_haptic_open(&r, joystick_), 0);
    EXPECT_EQ(s_haptic_calls, (std::vector<std::string>{"close"}));
    EXPECT_EQ(r.device, nullptr);
}

TEST_F(JogconHaptic, PlayerSettingStopsRunningEffects) {
    s_features = SDL_HAPTIC_CONSTANT;
    ASSERT_EQ(psx_jogcon_haptic_open(&g_players[0].haptic, joystick_), 1);
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(1);
    // Any non-zero value counts as on, so 5 after 1 is no change.
    psx_jogcon_ffb_set_player_enabled(5);  // unchanged: no line
    // Sets the player up as if an effect were playing, so that switching off has state to clear.
    g_players[0].ffb_playing = 1;
    g_players[0].ffb_constant = 99;
    s_haptic_calls.clear();
    psx_jogcon_ffb_set_player_enabled(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n"
              "quelvaron: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
    EXPECT_EQ(s_haptic_calls, (std::vector<std::string>{"stop all"}));
    EXPECT_EQ(g_players[0].ffb_playing, 0);
    EXPECT_EQ(g_players[0].ffb_constant, 0);
    EXPECT_EQ(psx_jogcon_ffb_player_enabled(), 0);
    // g_players outlives the test, so its fake handle must not stay behind.
    psx_jogcon_haptic_close(&g_players[0].haptic);
}

}  // namespace

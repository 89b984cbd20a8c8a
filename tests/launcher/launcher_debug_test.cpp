// The launcher's script driver without a window: command parsing, the
// order of steps, synthetic events in SDL's queue and the model commands.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_debug.h"

namespace {

// Feeds scripts through the environment variable and runs them one step at a time. SDL runs with
// events only, so pushed input stays in the queue until events() takes it.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
        // Drops whatever SDL queued while starting, so that the tests see only what the script
        // pushed.
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        info.system_name = "PLAYSTATION";
        info.system_id = "psx";
        model.reset(new LauncherModel());
        launcher_model_init(model.get(), nullptr, &info, nullptr);
    }
    void TearDown() override {
        // The environment outlives a test; a variable left set would reach the tests that follow
        // in the same process.
        unsetenv("RUV_SCRIPT");
        unsetenv("RO1V482_SETTINGS_ACTIONS_TRACE");
        SDL_Quit();
    }
    // Sets the script before initialising, since that is when it is read, and returns what was
    // printed to stderr.
    std::string init(const char* script) {
        setenv("RUV_SCRIPT", script, 1);
        testing::internal::CaptureStderr();
        launcher_debug_init();
        return testing::internal::GetCapturedStderr();
    }
    std::string step() {
        testing::internal::CaptureStderr();
        launcher_debug_step(&platform, model.get());
        return testing::internal::GetCapturedStderr();
    }
    // Empties the queue and returns only key, gamepad and text events; other kinds are dropped so
    // that they cannot disturb the counts.
    std::vector<SDL_Event> events() {
        std::vector<SDL_Event> out;
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1)
            if (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP || e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN ||
                e.type == SDL_EVENT_GAMEPAD_BUTTON_UP || e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION ||
                e.type == SDL_EVENT_TEXT_INPUT)
                out.push_back(e);
        return out;
    }
    DorvikLauncherCGameInfo info{};
    LauncherPlatform platform{};
    std::unique_ptr<LauncherModel> model;
};

}  // namespace

TEST_F(ScriptTest, KeepsSixtyFourCommandsAndSkipsBlanks) {
    std::string script;
    // Each round adds one command with a leading blank plus an empty one. Of the 70 commands 64
    // are kept, and the empty ones are not counted.
    for (int i = 0; i < 70; ++i) script += " wait:0;;";
    EXPECT_EQ(init(script.c_str()), "[dbg] script: 64 commands\n");
    EXPECT_EQ(launcher_debug_command_count(), 64);
    EXPECT_TRUE(launcher_debug_active());
    EXPECT_EQ(init(""), "");
    EXPECT_FALSE(launcher_debug_active());
}

// Four steps in all: key down, key up, the view command, and then the request to exit because the
// script has run out.
TEST_F(ScriptTest, KeyIsReleasedAtTheNextStepAndTheNextCommandWaits) {
    init("key:return;view:settings");
    step();
    std::vector<SDL_Event> e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, SDL_EVENT_KEY_DOWN);
    EXPECT_EQ(e[0].key.key, SDLK_RETURN);
    EXPECT_EQ(e[0].key.scancode, SDL_SCANCODE_RETURN);
    step();
    e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, SDL_EVENT_KEY_UP);
    EXPECT_EQ(model->view, LAUNCHER_VIEW_DASHBOARD) << "the release used the step";
    step();
    EXPECT_EQ(model->view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(model->exit_request, 0);
    step();
    EXPECT_EQ(model->exit_request, 2) << "no command left ends the launcher";
}

// Each command takes one step whether it is valid or not. Nine commands use nine steps, so no exit
// is requested yet at the end.
TEST_F(ScriptTest, BadCommandsAreReportedOrIgnoredAndNeverStopTheScript) {
    init("bogus;key:nosuchkey;padbutton:32;padaxis:6,0;padaxis:0,40000;padbutton:3;view:nowhere;wait:x;player:12");
    EXPECT_EQ(step(), "[dbg] unknown command: bogus\n");
    EXPECT_EQ(step(), "[dbg] unknown key: nosuchkey\n");
    // Button 32, axis 6 and the value 40000, which does not fit a signed 16-bit axis, are dropped
    // without a message or an event.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step(), "");
    EXPECT_TRUE(events().empty());
    step();
    const std::vector<SDL_Event> pad = events();
    // Unlike a key, a pad button is pressed and released within the same step.
    ASSERT_EQ(pad.size(), 2u);
    EXPECT_EQ(pad[0].type, SDL_EVENT_GAMEPAD_BUTTON_DOWN);
    EXPECT_EQ(pad[0].gbutton.which, 42u);
    EXPECT_EQ(pad[1].type, SDL_EVENT_GAMEPAD_BUTTON_UP);
    step();
    EXPECT_EQ(model->view, LAUNCHER_VIEW_DASHBOARD);
    step();  // wait:x waits 0 frames
    step();
    // Player 12 is limited to 7.
    EXPECT_EQ(model->config_player, 7);
    EXPECT_EQ(model->exit_request, 0);
}

TEST_F(ScriptTest, TracesPushedKeys) {
    setenv("RO1V482_SETTINGS_ACTIONS_TRACE", "1", 1);
    init("key:escape");
    const std::string err = step();
    EXPECT_EQ(err, "[ro1v482-trace] push key=" + std::to_string(SDLK_ESCAPE) +
                       " scancode=" + std::to_string(SDL_SCANCODE_ESCAPE) + " down=1 window=0 result=1\n");
}

// Without a model the start command stays at the head of the script and the call returns 0. Once
// step() has run it with a model, quit is next, and that one needs no model.
TEST_F(ScriptTest, StepsWithoutAModelLeaveModelCommandsInPlace) {
    init("start:1;quit");
    EXPECT_EQ(launcher_debug_step_pending(&platform), 0);
    EXPECT_EQ(launcher_debug_step_pending(&platform), 0) << "start: waits for the model";
    step();
    EXPECT_EQ(launcher_debug_step_pending(&platform), 1) << "quit";
}

// Shared by the launcher binding tests: a PlayStation launcher model over a
// temporary folder with keybinds.ini and input.ini, connected-pad lists as
// plain arrays, and a count of the binding files' whole-file writes.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/input/input_test_support.h"
#include "launcher/model/launcher_model.h"
#include "host/launcher_binds/launcher_binds.h"

namespace launcher_binds_test {

// Two pads' SDL GUID texts.
inline constexpr const char* kGuidA = "03000000de280000ff11000001000000";
inline constexpr const char* kGuidB = "030000005e0400008e02000010010000";

// Whole-file writes of every binding file since the test started.
extern int g_writes;

inline LauncherConnectedPad pad(int32_t id, const char* name, const char* guid) {
    LauncherConnectedPad p{};
    p.instance_id = id;
    std::strncpy(p.name, name, sizeof p.name - 1);
    std::strncpy(p.guid, guid, sizeof p.guid - 1);
    return p;
}

class LauncherBindsTest : public input_test::BindingFileTest {
  protected:
    void SetUp() override {
        input_test::BindingFileTest::SetUp();
        new_model();
        config_ = file("config.ini");
        keybinds_ = file("keybinds.ini");
        pads_file_ = file("input.ini");
    }
    // A fresh two-player PlayStation model, every player on the keyboard.
    void new_model() {
        model_ = std::make_unique<LauncherModel>();
        DorvikLauncherCGameInfo game{};
        game.system_name = "PLAYSTATION";
        game.player_count = 2;
        game.launcher_binds = 1;
        DorvikLauncherCSettings stored{};
        for (int p = 0; p < kLauncherPlayers; ++p) {
            stored.SourceP[p] = LAUNCHER_SOURCE_KEYBOARD;
            stored.Deadzone[p] = 10;
        }
        stored.ZapperMouse = stored.ZapperCrosshair = -1;
        launcher_model_init(model_.get(), &stored, &game, nullptr);
    }
    void load() {
        launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
        g_writes = 0;
    }
    LauncherSeat settings(int index) { return launcher_seat(model_->settings, index); }
    LauncherPlayerView& view(int index) { return model_->player[index]; }
    void gamepad(int index, int32_t id, const char* name, const char* guid) {
        launcher_model_set_source(model_.get(), index, LAUNCHER_SOURCE_GAMEPAD, id, name, guid);
    }
    // A Gamepad player with no pad bound yet.
    void unbound_gamepad(int index) {
        launcher_model_set_source(model_.get(), index, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
        settings(index).source = LAUNCHER_SOURCE_GAMEPAD;
    }

    std::unique_ptr<LauncherModel> model_;
    std::string config_, keybinds_, pads_file_;
};

}  // namespace launcher_binds_test

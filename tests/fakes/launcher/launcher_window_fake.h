// The launcher window and its frame loop, scripted: the tests choose whether
// the window opens, what the frame loop does to the model and what it
// answers, and read back what the entry point handed the settings file and
// the start-from list. Stands in for the window and frame-loop work
// (B3-p06-6); the settings file's calls and writes are counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_neighbours.h"
#include "launcher/platform/file_picker.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_frame.h"

struct LauncherWindowScript {
    bool opens = true;
    bool picker_selftest = false;
    int32_t result = 1;                           // what the frame loop answers
    std::function<void(LauncherModel*)> frame;    // what the user did meanwhile
    std::function<void()> closing;                // when the window closes
    int32_t logical_width = 1300, logical_height = 900;
    // Recorded.
    int32_t opened_width = 0, opened_height = 0;
    std::string opened_title;
    int settings_loads = 0, settings_saves = 0;
    int ini_writes = 0;  // config.ini keys written
    DorvikLauncherCSettings saved{};
};

LauncherWindowScript& launcher_window_script();
void launcher_window_script_reset();

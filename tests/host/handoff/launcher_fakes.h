// A scripted launcher window and the netplay front-end's answers, for the
// hand-off tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"

struct ScriptedLauncher {
    int code = 0;
    std::string path_out;  // written into the launcher's path buffer
    std::function<void(DorvikLauncherCSettings*)> edit;
    // Records.
    int runs = 0;
    std::string title;
    DorvikLauncherCSettings seen{};
    std::string relaunched;  // the relaunch path, "<none>" when not called
    int query_result = 5;
    bool session_bios_found = false;
    int regional_picked = 0;
    // What the runtime settings provider was handed: the baseline's arguments
    // as one line, and the settings.toml path.
    std::string baseline_args;
    std::string configured_path;  // the regional catalogue's answer: 0 none, 1 this disc is handed off
};
ScriptedLauncher& scripted_launcher();
void scripted_launcher_reset();

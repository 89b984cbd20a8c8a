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
    int regional_picked = 0;  // the regional catalogue's answer: 0 none, 1 this disc is handed off
    // The mod runtime's launcher table (null: none).
    const DorvikLauncherCModProvider* mods = nullptr;
    // The in-game menu's restart rule: the video settings it was asked about
    // last (fullscreen, frame generation, renderer, render and present
    // thread) and its answer.
    int32_t wanted[5] = {-1, -1, -1, -1, -1};
    int32_t restart_bits = 0;
};
ScriptedLauncher& scripted_launcher();
void scripted_launcher_reset();

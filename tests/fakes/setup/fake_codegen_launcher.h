// The launcher and start-status neighbours of the setup host, for its tests:
// the relaunch path the launcher would have recorded, and the start notes.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct FakeCodegenLauncher {
    std::string relaunch_path;                                  // dorvik_launcher_relaunch_exe
    std::vector<std::pair<std::string, std::string>> notes;     // psx_start_note_launcher
};

FakeCodegenLauncher& fake_codegen_launcher();

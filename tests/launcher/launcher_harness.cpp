// Runs the launcher window once for a PlayStation title, as the host does,
// with the settings files in the working folder; exits with the entry
// point's result (0 Play, 1 closed, 2 window failed). The launcher's own
// environment variables (RUV_SCRIPT, RUV_SMOKE_FRAMES, ...) drive it.
#include <cstdio>
#include <cstdlib>

#include "launcher/dorvik_launcher.h"

int main(int argc, char** argv) {
    DorvikLauncherCGameInfo info{};
    info.title = "Quelvaron Test";
    info.system_name = "PLAYSTATION";
    info.system_id = "psx";
    info.settings_file_path = "config.ini";
    info.keybinds_path = "keybinds.ini";
    if (argc > 1 && argv[1][0]) info.credits_text = argv[1];
    static DorvikLauncherCSettings settings{};
    char out[1024] = "";
    const int32_t result = dorvik_launcher_run_window("Quelvaron", &settings, &info, nullptr, "", out, sizeof out);
    std::fprintf(stderr, "[harness] result=%d\n", result);
    return result;
}

// The binding files beside the executable, each read as a session start
// reads it: input.ini (the gamepad mappings), keybinds.ini (the keyboard
// bindings) and config.ini: its [KeyMap] (the host's hotkeys) and the keys
// the launcher reads for a cartridge profile that keeps its settings there.
// FUZZ_BINDING_FILE names the one this target reads.
#include <cstdint>
#include <string>

#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "launcher/model/launcher_settings_file.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_scratch_file(FUZZ_BINDING_FILE, data, size);
    const std::string file = FUZZ_BINDING_FILE;
    if (file == "input.ini") {
        // Reads keybinds.ini beside it too (made once, when missing).
        load_input_config_file(path.string());
    } else if (file == "keybinds.ini") {
        psx_keybinds_init((path.parent_path().string() + "/").c_str());
    } else {
        host_keymap_load(path.c_str());
        DorvikLauncherCGameInfo info{};
        info.system_name = "SUPER NINTENDO";
        info.settings_file_path = path.c_str();
        info.offers_shader = info.offers_vsync = info.offers_renderer = info.offers_rewind = 1;
        DorvikLauncherCSettings settings{};
        launcher_settings_load(&settings, &info);
    }
    return 0;
}

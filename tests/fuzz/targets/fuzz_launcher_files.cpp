// Files the launcher reads from its folders, which any program of the user
// (or a copied installation) may have written: a console's settings file
// (INI), the sidecars naming the last disc or cartridge (first line), the
// netplay network settings and the chat moderation list. The first byte
// picks the file; the rest is its content.
#include <cstdint>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings_file.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_pages.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f = fuzz_scratch_file("placeholder", nullptr, 0).parent_path();
        std::filesystem::create_directories(f / "saves" / "netplay");
        lm_set_executable_dir(f.c_str());
        return f;
    }();
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    static auto model = std::make_unique<LauncherModel>();
    switch (data[0] % 4) {
        case 0: {
            const std::string path = fuzz_scratch_file("config.ini", body, length).string();
            DorvikLauncherCGameInfo game{};
            game.system_name = "SUPER NINTENDO";
            game.settings_file_path = path.c_str();
            DorvikLauncherCSettings settings{};
            launcher_settings_load(&settings, &game);
            break;
        }
        case 1: {
            fuzz_scratch_file("disc.cfg", body, length);
            char name[1024];
            lm_try_cached_rom_name((folder / "disc.cfg").c_str(), name);
            break;
        }
        case 2: {
            fuzz_scratch_file("saves/netplay/network settings", body, length);
            *model = LauncherModel{};
            np_load_network_settings(model.get());
            break;
        }
        default:
            fuzz_scratch_file("moderation.ini", body, length);
            dorvik_moderation_load(folder.c_str());
            break;
    }
    return 0;
}

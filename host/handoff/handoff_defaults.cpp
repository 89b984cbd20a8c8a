// Stand-ins for what the launcher's preparation and hand-off call where the
// owner is not built yet (the runtime settings provider,
// host input's device texts, the setup host's generate and relaunch steps,
// the netplay front-end). Each is weak and does the least that is right; the
// owner replaces it.
#include <cstdio>

#include "host/config_layer/config_neighbours.h"
#include "host/handoff/handoff_neighbours.h"

#define HANDOFF_DEFAULT __attribute__((weak))

extern "C" {

// Runtime settings: the title's profile as the launcher shows it.
HANDOFF_DEFAULT void ae_dui_set_sidecar_paths(const char*) {}
HANDOFF_DEFAULT void ae_fill_psx_launcher_game_info(DorvikLauncherCGameInfo* info, const char* name,
                                                    const char* region, int32_t players, int32_t offer_vulkan,
                                                    int32_t lock_mode, int32_t lock_device, int32_t title_pad_mode,
                                                    const char* const* language_names, int32_t language_count,
                                                    int32_t) {
    static const char* const kRenderers[3] = {"Software", "OpenGL", "Vulkan"};
    static const char* const kRendererIds[3] = {"software", "opengl", "vulkan"};
    info->title = name;
    info->region_text = region;
    info->player_count = players;
    info->system_name = "PLAYSTATION";
    info->system_id = "psx";
    info->media_noun = "Disc";
    info->offers_pad_modes = 1;
    info->offers_analog = lock_mode ? 0 : 1;
    info->default_pad_mode = title_pad_mode;
    info->hide_player_tabs = lock_device ? 1 : 0;
    info->aspect_offers = 7;
    info->renderer_labels = kRenderers;
    info->renderer_ids = kRendererIds;
    info->renderer_label_count = info->renderer_id_count = offer_vulkan ? 3 : 2;
    info->languages = language_names;
    info->language_count = language_count;
    info->launcher_binds = 1;
    info->fast_forward_min = 10;
    info->fast_forward_max = 50;
    info->fast_forward_scale = 10;
    info->offers_record_replay = 1;
    info->offers_render_pipeline_children = 1;
}

// The product offers no setup and has nothing to relaunch; the setup
// executable links the setup host's own entry points over these.
HANDOFF_DEFAULT void psx_game_codegen_setup_apply(DorvikLauncherCGameInfo*) {}
HANDOFF_DEFAULT void psx_game_codegen_relaunch_or_exit(const char*) {}

// Netplay front-end: no query to answer.
HANDOFF_DEFAULT int ae_np_answer_query(const char*, DorvikLauncherCSettings*, const char*) {
    return 1;
}
HANDOFF_DEFAULT void ae_np_set_session_bios_token(const char*, uint32_t) {}

}  // extern "C"

HANDOFF_DEFAULT bool resolve_match_session_bios_path(uint32_t, const std::filesystem::path&, std::filesystem::path&,
                                                     std::string&) {
    return false;
}

// Runtime settings: no provider yet, so no extra player settings and no
// baseline to show.
HANDOFF_DEFAULT void player_settings_merge(QuelvaronV4::UserSettings&) {}
HANDOFF_DEFAULT std::map<std::string, std::string> player_settings_baseline(bool, bool, bool, int32_t,
                                                                            const std::filesystem::path&) {
    return {};
}
HANDOFF_DEFAULT void player_settings_configure(const std::filesystem::path&,
                                               const std::map<std::string, std::string>&) {}

namespace QuelvaronV4 {
// Runtime settings: the launcher's kinds 0 none, 1 keyboard, 2 gamepad,
// 3 mouse, 4 GunCon; any other device text is a gamepad.
HANDOFF_DEFAULT int32_t launcher_source_from_device(const std::string& device, bool allow_mouse, bool allow_guncon) {
    if (device.empty() || device == "none") return 0;
    if (device == "keyboard") return 1;
    if (device == "mouse" && allow_mouse) return 3;
    if (device == "guncon" && allow_guncon) return 4;
    return 2;
}
HANDOFF_DEFAULT std::string launcher_device_from_source(int32_t kind, const std::string& current, bool, bool) {
    switch (kind) {
        case 0: return "none";
        case 1: return "keyboard";
        case 3: return "mouse";
        case 4: return "guncon";
        default: return current;
    }
}
}  // namespace QuelvaronV4

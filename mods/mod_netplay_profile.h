// A title's netplay profile: registered by the game's own native code, kept
// by the mod runtime as a pointer for the whole run.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXModNetplayProfile {
    const char* plugin_id;  // trusted simulation plug-in that runs the title in netplay
    const char* version;    // peers must match it
    uint32_t rollback_supported;
    uint32_t savestates_supported;
    uint32_t netplay_bios_lle;
    uint32_t aspect_mask;  // bit 0 4:3, bit 1 16:9, bit 2 21:9
    const char* renderer_plugin_id;
    uint32_t (*state_digest)(void);
    uint32_t requires_retained_textures;
    const char* settings_package;  // set: the host decides the settings feature for everyone
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_option_value;
    const char* loading_package;
    const char* loading_feature;
    const char* loading_plugin_id;
} PSXModNetplayProfile;

#ifdef __cplusplus
}
#endif

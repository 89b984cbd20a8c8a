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

struct CPUState;
typedef void (*PSXGameNetplayEntryFn)(struct CPUState* cpu, uint32_t address);
// Nonzero: the hook handled the guest function, which then returns at once.
typedef int (*PSXGameNetplayFilterFn)(struct CPUState* cpu, uint32_t address);

// 1 when accepted (again 1 for the same record), 0 for a broken record or
// a second one. The record must stay valid for the whole run.
int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile);
const PSXModNetplayProfile* psx_mod_netplay_profile(void);
const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
int psx_mod_netplay_set_active(int flag);
int psx_mod_netplay_is_active(void);
uint32_t psx_mod_netplay_session_id(uint32_t base);
// Empty, or 64 hexadecimal digits (stored lower-case).
int psx_mod_netplay_set_options_identity(const char* text);
// `out` holds at least 65 bytes; `base` is empty/null or 64 hexadecimal digits.
int psx_mod_netplay_content_identity(const char* base, char* out);
// Aspect codes: 0 4:3, 1 16:9, 2 21:9.
int psx_mod_netplay_set_aspect(int32_t choice);
int32_t psx_mod_netplay_aspect(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
// `renderer` 1 is the OpenGL renderer.
int psx_mod_netplay_renderer_allowed(int32_t renderer);
int psx_mod_netplay_loading_feature(const char* package, const char* feature);
void psx_mod_netplay_set_loading(int flag);
int psx_mod_netplay_loading(void);
// Guest-function hooks that run only in netplay (or with
// PSX_GAME_FILTER_OFFLINE_PROBE=1); never removed.
int psx_game_register_netplay_function_entry(uint32_t address, PSXGameNetplayEntryFn fn);
int psx_game_register_netplay_function_filter(uint32_t address, PSXGameNetplayFilterFn fn);

#ifdef __cplusplus
}
#endif

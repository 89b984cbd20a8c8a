// Mod options as plug-ins read them (the installed plan's frozen values
// with the player's live changes on top), the running plug-in's resources,
// live option changes through the plug-ins' option-changed callbacks, the
// pause menu's selection save and the once-per-feature vsync warning.
// Everything runs on the main thread; nothing is locked.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

extern "C" {

typedef int (*PsxModOptionChangedFn)(const char* option, const char* value);

// 1 with the value (NUL-terminated) when it is non-empty and fits with its
// NUL; else 0. The buffer's first byte is cleared whenever one is given.
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                         uint32_t size);
// The same for the running plug-in's package and feature; 0 when none runs.
int psx_mod_current_option_value(const char* option, char* buffer, uint32_t size);
int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size);
int psx_mod_current_resource_bytes(const char* name, const uint8_t** data, uint64_t* size);

int psx_mod_register_option_changed_plugin(const char* id, PsxModOptionChangedFn callback);
int psx_mod_option_live_capable(const char* package, const char* feature);
int psx_mod_option_live_host_only(const char* package, const char* feature);
// 1 applied, 0 refused or applied by no plug-in (the old value stays), -1
// during netplay for a feature that is not host-only.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
// 1 when the player's mod choices were saved to state.toml.
int psx_mod_save_selection(void);
void mod_runtime_note_vsync_forced_off(void);
}

namespace QuelvaronV4 {
// Package, 0x1F, feature, 0x1F, option.
std::string live_option_key(const std::string& package, const std::string& feature, const std::string& option);
void reset_live_option_overrides();
// "package/feature" texts for which the vsync warning was given.
const std::map<std::string, bool>& vsync_forced_features();
}  // namespace QuelvaronV4

// The match's mod plan and the player's mod offer, read from the mod
// provider's launcher table: the packages and feature lists a host sends
// with its match settings, and how the room's plan looks from this side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"
#include "netplay/lobby/lobby_caps.h"

extern "C" {

// Appends "=opt~value+opt~value..." to `text` (384 bytes, holding the feature
// id); all of the feature's options or none of them.
void ae_append_feature_options(char* text, const DorvikLauncherCModProvider* provider,
                               const DorvikLauncherCModFeature* feature);
// Clears `out` and fills it from `pkg`; returns the builtin flag written.
int32_t ae_fill_lobby_mod_pkg_from_package(PsxLobbyModPkg* out, const DorvikLauncherCModPackage* pkg);
// 1 with the installed package of that id copied to `out`, else 0.
int32_t ae_mod_package_get_by_id(const char* id, DorvikLauncherCModPackage* out);
// 1 when the package is installed in the entry's version; else 0 with the
// reason in `status` (at most 95 characters; `status` may be null).
int32_t ae_mod_pkg_installed(const PsxLobbyModPkg* entry, char* status, size_t size);

// The room's mod plan for the launcher (callback slots 57-59).
int32_t ae_np_lobby_mods_count(void* ctx);
int32_t ae_np_lobby_mods_get(void* ctx, int32_t index, DorvikLauncherCNetplayLobbyMod* out);
int32_t ae_np_lobby_mods_missing(void* ctx);

// Test seam: the table read instead of the mod runtime's (null restores it).
void ae_np_mods_use_provider(const DorvikLauncherCModProvider* provider);

}  // extern "C"

// Shader presets of the video page: the .glsl/.glslp files under the
// launcher's assets/shaders folder, matched to the stored shader path by
// file identity, and the row that chooses one, browses for any shader,
// opens the folder or clears the choice. Launcher main thread only.
#pragma once

#include <string>
#include <vector>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

struct ShaderPresetEntry {
    std::string name;  // display name
    std::string path;  // full path, "/" separators
};

extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rebuilds g_shader_presets from the files under assets/shaders.
void refresh_shader_presets();
// The same as refresh_shader_presets over another folder (tests, benches).
void shader_presets_scan(const std::string& root, std::vector<ShaderPresetEntry>* out);
// The display name of a path relative to the scan root ("crt/royale_fast.glslp"
// gives "Crt Royale Fast").
std::string shader_preset_name(const std::string& relative);
// Whether a stored shader path names the same file as a preset.
bool shader_path_matches(const std::string& preset_path, const char* stored_path);
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme);
// Tests: the folder assets are taken from instead of the executable's
// (null restores it); forgets the scan root and the folder line.
void shader_presets_set_base_for_test(const char* base);

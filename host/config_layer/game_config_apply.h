// game.toml into host state: which file is read, and how the loaded record
// becomes the title's defaults and the neighbours' configuration. The record
// itself does not outlive this step.
#pragma once

#include <cstdint>
#include <filesystem>

#include "config/game_config.h"

struct HostStartupOptions;

// The reader the guest-cycle-scale RAM gates test guest RAM with: `size`
// bytes at `address` (mirrored into RAM), little-endian; 0 without RAM.
extern "C" uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size);

// The game.toml to use: the --game path, the regional release's own file,
// "<executable>.game.toml" or "game.toml" found from the executable's
// folder; empty when there is none. -1 to go on, or the exit code (the
// regional release's game.toml is missing).
int host_choose_game_config(const HostStartupOptions& options, std::filesystem::path* path);

// The [video] title defaults, in the order the renderers expect them.
void host_title_video_defaults(const QuelvaronV4::GameConfig& config);
// The widescreen, draw-distance and immediate-value site tables handed to
// their engines.
void host_title_widescreen_handover(const QuelvaronV4::GameConfig& config);
// The [controller] title defaults and the title's direct pad shortcut.
void host_title_controller_defaults(const QuelvaronV4::GameConfig& config, HostStartupOptions* options);

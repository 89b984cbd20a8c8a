// The Saves page: the two memory cards with their block strips, Browse and
// New; the battery-save and password rows of cartridge games and their ROM
// PATCH card. The game page writes the desktop icon files from a cover or a
// save.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// The shell's memory card picture (loaded by the frame loop, freed with the
// pages' textures).
extern LauncherTexture g_memcard;

void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);
void memcard_browse_new(LauncherModel* model, const LauncherTheme& theme, int slot, float width, float height);
void memcard_block_strip(const LauncherTheme& theme, uint16_t mask);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
// Used blocks of a mask (bits 0..14).
int32_t memcard_used_blocks(uint16_t mask);
// "Memory Card 2" for an empty path or one ending in a separator, else the file name.
void memcard_card_name(const char* path, int slot, char* out, size_t size);
// The memory card slots the grid shows (1 or 2).
int32_t memcard_slot_count(const LauncherModel* model);
// Grid columns for `tiles` tiles of 300 (or fewer) units in `width`.
int32_t memcard_grid_columns(float width, float small_gap, int32_t tiles, float* tile_width);

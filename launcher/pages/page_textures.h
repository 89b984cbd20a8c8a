// How the launcher's pages load and free their textures (covers, artwork,
// start-from thumbnails): through GL unless a test stands in. The game page
// holds the loaders.
#pragma once

#include <cstdint>

#include "launcher/platform/launcher_platform.h"

// Tests stand in for GL texture loading; null restores it.
typedef LauncherTexture (*LauncherTextureLoadFn)(const char* path);
typedef LauncherTexture (*LauncherTextureFromRgbaFn)(const uint8_t* rgba, int32_t width, int32_t height);
typedef void (*LauncherTextureFreeFn)(LauncherTexture* texture);
void launcher_pages_set_texture_loaders(LauncherTextureLoadFn load, LauncherTextureFromRgbaFn from_rgba,
                                        LauncherTextureFreeFn free_texture);
LauncherTexture launcher_pages_texture_load(const char* path);
LauncherTexture launcher_pages_texture_from_rgba(const uint8_t* rgba, int32_t width, int32_t height);
void launcher_pages_texture_free(LauncherTexture* texture);

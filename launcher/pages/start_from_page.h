// The start-from list beside the game page with its thumbnails, and the
// cover helpers the game page draws with: the box art or its placeholder and
// the serials a cover is looked up by. Launcher main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;
struct LauncherStartEntry;

void draw_start_from(LauncherModel* model, const LauncherTheme& theme, float width, float height);
bool start_row(const char* id, bool selected, bool with_thumbnail, const LauncherTexture* thumbnail, const char* title,
               const char* subtitle, const char* tag, const LauncherTheme& theme, float width);
void hero_boxart_centered(const LauncherTexture& art, float max_height, float width);
int32_t cover_serials(LauncherModel* model, char serials[2][16]);
// Start-from titles: "name · Disc 2" and "time · 1:02 · from power-on".
void start_from_title(const LauncherStartEntry& entry, char* out, size_t size);
void start_from_subtitle(const LauncherStartEntry& entry, char* out, size_t size);
// The entry's thumbnail through the cache ("path@offset"; a failed read is
// kept as id 0 and not read again); null when it has none.
const LauncherTexture* start_from_thumbnail(const LauncherStartEntry& entry);
void start_from_thumbnails_clear(void);
// Thumbnail pixels in the file (blue, green, red, ignored) as RGBA, alpha 255.
bool start_from_read_thumbnail(const char* path, uint32_t offset, int32_t width, int32_t height,
                               std::vector<uint8_t>* rgba);

// The dashboard's game page: the disc verdict with its checklist and note,
// the disc choice of a set, the cover gallery from local artwork, the cover
// download and the desktop icon, the file choice and what else Play needs;
// and the start-from list with its thumbnails beside it. Drawn by the
// shell each frame; launcher main thread only. Textures are freed by
// launcher_pages_close when the window closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/pages/page_textures.h"
#include "launcher/pages/start_from_page.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// The cover gallery of the current disc serial.
struct LauncherArtworkCache {
    std::string key;
    std::vector<std::filesystem::path> files;
    size_t index = 0;
    bool open = false;
    std::vector<LauncherTexture> textures;
};

extern LauncherArtworkCache g_artwork;
extern LauncherTexture g_boxart;
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
extern int32_t g_cover_tool;  // -1 not asked, 0 no curl, 1 curl
extern char g_cover_line[200];
extern double g_cover_line_until;  // UI clock seconds
extern char g_cover_path[1024];
extern int32_t g_icon_save_card;  // 0 none, else the card whose save icon was found
extern uint8_t g_icon_save_px[1024];
extern bool g_disc_note_reveal;
extern float g_disc_note_top, g_disc_note_bottom;

void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill_height);
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width, bool show_disc_choice,
                        bool reveal_note);
// The height the page keeps for what follows the cover.
float game_page_cover_reserve(const LauncherModel* model);
// The cover status line for 8 s of the UI clock.
void game_page_set_cover_line(const char* text);
// Rebuilds the gallery when the disc serial changed; scans counted for tests.
void game_page_artwork_refresh(const LauncherModel* model);
int32_t game_page_artwork_scans(void);

// The desktop icon files in the game folder (the .ico reported on the cover line).
void icon_write(const LauncherModel* model, const unsigned char* rgba, int width, int height, bool pixel_art);

// Frees the pages' textures and caches (window close).
void launcher_pages_close(void);

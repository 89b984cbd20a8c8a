// The Mods view's "Installed packages" page: the searchable package list,
// the selected package's details, versions (rollback), removal and, for a
// provider without per-feature slots, the package's switch and options;
// the author line with its links, the install button both Mods pages
// share, and the Quick Mods tile. Launcher main thread only.
#pragma once

#include <cstdint>

#include "launcher/dorvik_launcher.h"

struct LauncherModel;
struct LauncherTheme;

// True for an empty query, else when the lowered query occurs in the
// package's name, id, author and description.
bool mod_text_matches(const char* query, const DorvikLauncherCModPackage& package);
// "by: " and the author text with each link's label drawn as its link;
// a refused link is reported on `model`'s status line when given.
void draw_linkified_mod_author(const char* author, const DorvikLauncherCModAuthorLink* links, int32_t count,
                               const LauncherTheme& theme, LauncherModel* model = nullptr);
// A link from a mod manifest: opens only web addresses through the
// launcher's opener; the address shows on hover, and a refused one on
// the status line.
void draw_mod_link(LauncherModel* model, const char* label, const char* url, const LauncherTheme& theme);
// "Install .psxmod" (the provider's extension): the picker, then the
// provider's installer.
void draw_mod_install_button(LauncherModel* model);

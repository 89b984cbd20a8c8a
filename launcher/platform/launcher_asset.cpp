/*
 * Builds an asset's full path purely from strings, without checking that the file exists.
 */
#include "launcher/platform/launcher_asset.h"

#include <SDL3/SDL.h>

#include <cctype>

std::string asset(const char* path, const char* base) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    const bool absolute = !p.empty() && p[0] == '/';
    const bool drive = p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '/';
    if (absolute || drive) return p;
    std::string root = base ? base : "";
    if (!base) {
        const char* sdl = SDL_GetBasePath();
        // If SDL knows no base path, the relative path is returned and resolves against the
        // working directory.
        if (!sdl) return p;
        root = sdl;
    }
    for (char& c : root)
        if (c == '\\') c = '/';
    if (!root.empty() && root.back() != '/') root += '/';
    return root + p;
}

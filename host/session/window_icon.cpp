#include "host/session/window_icon.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/host_paths.h"
#include "platform/plat_file.h"
#include "runtime/textures/texture_image.h"

namespace fs = std::filesystem;

namespace {

// The executable's folder (or the AppImage's, or argv0's), then SDL's base
// path, then ".".
fs::path icon_base(const char* argv0) {
    fs::path base = exe_dir_from_argv(argv0);
    if (!base.empty() && base != fs::path(".")) return base;
    const char* sdl_base = SDL_GetBasePath();
    if (sdl_base && *sdl_base) return fs::path(sdl_base);
    return fs::path(".");
}

// An icon is a small picture: a larger file, a FIFO or a folder is not read.
constexpr uint64_t kIconFileMaxBytes = 16 * 1024 * 1024;

bool read_whole(const std::string& path, std::vector<uint8_t>* out) {
    std::string text;
    if (!plat_read_regular_file(path, kIconFileMaxBytes, &text, nullptr) || text.empty()) return false;
    out->assign(text.begin(), text.end());
    return true;
}

}  // namespace

std::string window_icon_find(const fs::path& base) {
    const fs::path candidates[] = {base / "assets" / "quelvaron.png", base / "quelvaron.png",
                                   base / ".." / "assets" / "quelvaron.png"};
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    return std::string();
}

extern "C" const char* psx_window_icon_path(const char* argv0) {
    static bool resolved = false;
    static std::string path;
    if (!resolved) {
        path = window_icon_find(icon_base(argv0));
        resolved = true;
    }
    return path.c_str();
}

extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    const char* path = psx_window_icon_path(argv0);
    if (!*path) return;
    std::vector<uint8_t> bytes;
    if (!read_whole(path, &bytes)) return;
    DecodedTextureImage image;
    std::string error;
    if (!texture_image_decode(bytes.data(), bytes.size(), kTextureImageMaxBytes, image, error)) return;
    SDL_Surface* s = SDL_CreateSurfaceFrom(int(image.width), int(image.height), SDL_PIXELFORMAT_ABGR8888,
                                           image.rgba.data(), int(image.width) * 4);
    if (s) {
        SDL_SetWindowIcon(window, s);
        SDL_DestroySurface(s);
    }
}

/*
 * Turns a panel canvas into RGBA bytes, then either stores it as the golden PNG or compares it
 * with the stored one and returns the problem as text.
 */
#include "host/savestate/panel_golden.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "support/test_paths.h"

namespace {

// Shifts pick out the channels, so the result does not depend on the host's byte order: 0xFF112233
// becomes 11 22 33 FF.
std::vector<uint8_t> rgba(const uint32_t* argb, int n) {
    std::vector<uint8_t> out(static_cast<size_t>(n) * 4);
    for (int i = 0; i < n; ++i) {
        out[i * 4 + 0] = static_cast<uint8_t>(argb[i] >> 16);
        out[i * 4 + 1] = static_cast<uint8_t>(argb[i] >> 8);
        out[i * 4 + 2] = static_cast<uint8_t>(argb[i]);
        out[i * 4 + 3] = static_cast<uint8_t>(argb[i] >> 24);
    }
    return out;
}

}  // namespace

std::string panel_golden_check(const std::string& name, const uint32_t* argb, int width, int height) {
    const std::string path = std::string(test_paths::savestate_golden) + "/" + name + ".png";
    const std::vector<uint8_t> actual = rgba(argb, width * height);
    const char* update = std::getenv("QUELVARON_UPDATE_GOLDENS");
    if (update && std::strcmp(update, "1") == 0) {
        return stbi_write_png(path.c_str(), width, height, 4, actual.data(), width * 4) ? "" : "cannot write " + path;
    }
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels gives RGBA whatever the PNG holds. With equal dimensions both buffers
    // then have the same length, which the loop below relies on.
    uint8_t* golden = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!golden) return "no golden " + path;
    std::string problem;
    if (w != width || h != height) {
        problem = "size differs";
    } else {
        int bad = 0;
        // Counts channels, not pixels: a difference of 2 passes, 3 counts.
        for (size_t i = 0; i < actual.size(); ++i) bad += std::abs(int(actual[i]) - int(golden[i])) > 2;
        if (bad) problem = std::to_string(bad) + " channel values differ";
    }
    stbi_image_free(golden);
    if (!problem.empty()) stbi_write_png((name + ".actual.png").c_str(), width, height, 4, actual.data(), width * 4);
    return problem;
}

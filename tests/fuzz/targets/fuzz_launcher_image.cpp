// The launcher's pictures come from outside: downloaded covers (their size
// is checked from the header before anything else), the user's artwork and
// a game's box art. The first byte picks the reader: the cover check of a
// file, or the picture decoder (PNG, JPEG, WebP, TGA, BMP) with a small pixel
// limit, so that hostile sizes are refused before pixels are read.
#include <cstdint>
#include <string>

#include "launcher/platform/cover_job.h"
#include "launcher/platform/launcher_image.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4 * 1024 * 1024) return 0;
    if (data[0] & 1) {
        const std::string path = fuzz_scratch_file("cover.png", data + 1, size - 1).string();
        int32_t w = 0, h = 0;
        launcher_cover_check_file(path.c_str(), &w, &h);
        return 0;
    }
    LauncherImageInfo info{};
    std::string error;
    launcher_image_probe_memory(data + 1, size - 1, 1 << 20, &info, &error);
    int32_t w = 0, h = 0;
    launcher_image_free(launcher_image_decode_memory(data + 1, size - 1, 1 << 20, &w, &h, &error));
    return 0;
}

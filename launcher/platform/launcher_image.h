// The pictures the launcher shows: downloaded covers, the user's artwork,
// the game's box art and the launcher's own images. PNG, JPEG and WebP go
// through the product's image decoder (libpng, libjpeg-turbo, libwebp), TGA
// through the reader here, BMP through SDL. Every format's size is read from
// its header and checked before any pixel memory is taken. No state: any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Encoded files above this are refused without being read.
inline constexpr uint64_t kLauncherImageMaxBytes = 67108864;
// The most pixels any launcher picture may have (64 MiB of RGBA).
inline constexpr int64_t kLauncherImageMaxPixels = 16777216;

enum LauncherImageFormat : uint8_t {
    LAUNCHER_IMAGE_PNG = 0,
    LAUNCHER_IMAGE_JPEG = 1,
    LAUNCHER_IMAGE_WEBP = 2,
    LAUNCHER_IMAGE_TGA = 3,
    LAUNCHER_IMAGE_BMP = 4,
};

struct LauncherImageInfo {
    int32_t width;
    int32_t height;
    uint8_t format;
};

// The format and size from the header; false with one line in `error` for
// an unknown format, a malformed header or more than `max_pixels`.
bool launcher_image_probe_memory(const uint8_t* data, size_t size, int64_t max_pixels, LauncherImageInfo* info,
                                 std::string* error);
// 8-bit RGBA, rows top first, of an image of at most `max_pixels`; null with
// one line in `error` otherwise. Freed with launcher_image_free.
uint8_t* launcher_image_decode_memory(const uint8_t* data, size_t size, int64_t max_pixels, int32_t* width,
                                      int32_t* height, std::string* error);

extern "C" {

// A regular file's picture (a FIFO or device is refused without blocking):
// 8-bit RGBA, rows top first, or null; freed with launcher_image_free.
uint8_t* launcher_image_load_rgba(const char* path, int32_t* width, int32_t* height);
void launcher_image_free(uint8_t* pixels);

}  // extern "C"

// Replacement images (PNG, JPEG or WebP files read whole into memory) to
// 8-bit RGBA. The format is told by the first bytes and the size read from
// the header; anything too large is refused before pixel memory is taken.
// No state: safe to call from any number of threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TextureImageProbe {
    int32_t width;
    int32_t height;
    uint8_t format;  // 0 PNG, 1 JPEG, 2 WebP
};

struct DecodedTextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // rows top first, width x 4 bytes each, R G B A
};

// Encoded files above this are refused; also the cap on any decoded size.
inline constexpr uint64_t kTextureImageMaxBytes = 67108864;

// `decoded_budget` limits width x height x 4 of this image (capped at 64 MiB;
// 0 refuses every image). False with `probe` zeroed and one message in
// `error` when the image is unknown, malformed or too large.
bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t decoded_budget, TextureImageProbe& probe,
                         std::string& error);
// The probe's checks, then the pixels. False with an empty image and one
// message in `error`.
bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t decoded_budget, DecodedTextureImage& image,
                          std::string& error);

#include "runtime/textures/texture_image.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <new>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace {

constexpr int32_t kMaxSide = 8192;
constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool is_png(const uint8_t* d, uint64_t n) {
    return n >= 8 && std::memcmp(d, kPngSignature, 8) == 0;
}

bool is_jpeg(const uint8_t* d, uint64_t n) {
    return n >= 2 && d[0] == 0xFF && d[1] == 0xD8;
}

bool is_webp(const uint8_t* d, uint64_t n) {
    return n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0;
}

bool fail(const char* message, TextureImageProbe& probe, std::string& error) {
    probe = TextureImageProbe{};
    error = message;
    return false;
}

// The checks both entry points share: format, header, side and budget.
bool probe_header(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe& probe, std::string& error) {
    probe = TextureImageProbe{};
    error.clear();
    if (!data || size == 0) return fail("texture image is empty", probe, error);
    if (size > kTextureImageMaxBytes) return fail("texture image exceeds 64 MiB encoded limit", probe, error);
    int w = 0, h = 0, channels = 0;
    uint8_t format = 0;
    const int n = static_cast<int>(size);
    if (is_png(data, size)) {
        if (!stbi_info_from_memory(data, n, &w, &h, &channels)) {
            return fail("malformed PNG texture image header", probe, error);
        }
    } else if (is_jpeg(data, size)) {
        if (!stbi_info_from_memory(data, n, &w, &h, &channels)) {
            return fail("malformed JPEG texture image header", probe, error);
        }
        format = 1;
    } else if (is_webp(data, size)) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, static_cast<size_t>(size), &features) != VP8_STATUS_OK) {
            return fail("malformed WebP texture image header", probe, error);
        }
        if (features.has_animation) return fail("animated WebP texture images are unsupported", probe, error);
        w = features.width;
        h = features.height;
        format = 2;
    } else {
        return fail("texture image must be PNG, JPEG, or WebP", probe, error);
    }
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
        return fail("texture image dimensions exceed 8192 pixels per side", probe, error);
    }
    if (uint64_t(w) * uint64_t(h) * 4 > std::min(budget, kTextureImageMaxBytes)) {
        return fail("texture image exceeds decoded RGBA budget (maximum 64 MiB)", probe, error);
    }
    probe = TextureImageProbe{w, h, format};
    return true;
}

bool decode_failed(const char* message, DecodedTextureImage& image, std::string& error) {
    image = DecodedTextureImage{};
    error = message;
    return false;
}

bool decode_pixels(const uint8_t* data, uint64_t size, const TextureImageProbe& probe, DecodedTextureImage& image,
                   std::string& error) {
    const size_t bytes = size_t(probe.width) * size_t(probe.height) * 4;
    if (probe.format == 2) {
        image.rgba.assign(bytes, 0);
        if (!WebPDecodeRGBAInto(data, static_cast<size_t>(size), image.rgba.data(), bytes, probe.width * 4)) {
            return decode_failed("malformed WebP texture image payload", image, error);
        }
    } else {
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
        if (!pixels) return decode_failed("malformed PNG/JPEG texture image payload", image, error);
        if (w != probe.width || h != probe.height) {
            stbi_image_free(pixels);
            return decode_failed("texture dimensions changed during decode", image, error);
        }
        try {
            image.rgba.assign(pixels, pixels + bytes);
        } catch (const std::bad_alloc&) {
            stbi_image_free(pixels);
            throw;
        }
        stbi_image_free(pixels);
    }
    image.width = static_cast<uint32_t>(probe.width);
    image.height = static_cast<uint32_t>(probe.height);
    return true;
}

}  // namespace

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t decoded_budget, TextureImageProbe& probe,
                         std::string& error) {
    return probe_header(data, size, decoded_budget, probe, error);
}

bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t decoded_budget, DecodedTextureImage& image,
                          std::string& error) {
    image = DecodedTextureImage{};
    TextureImageProbe probe;
    if (!probe_header(data, size, decoded_budget, probe, error)) return false;
    try {
        return decode_pixels(data, size, probe, image, error);
    } catch (const std::bad_alloc&) {
        return decode_failed("texture image allocation failed", image, error);
    }
}

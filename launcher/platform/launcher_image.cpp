/*
 * Turns encoded pictures in memory or on disk into RGBA pixels, in two stages. The probe picks the
 * format from the leading bytes, reads the sides and refuses too many pixels; the decoder runs
 * that probe first and only then allocates. PNG, JPEG and WebP go on to the shared texture
 * decoder, BMP to SDL, and TGA to the header check and pixel reader here. The TGA reader relies on
 * tga_header having accepted the same bytes. Results come from malloc whatever the format, so one
 * free function serves them all.
 */
#include "launcher/platform/launcher_image.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/textures/texture_image.h"

// Named: the launcher's sources are compiled in batches, and other files
// have helpers of these names.
namespace launcher_image_reader {
namespace {

// Built byte by byte, so neither the alignment of the pointer nor the host's byte order matters.
uint32_t le16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

bool set_error(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// ---- TGA ----

// The header of a TGA file. TGA has no signature: a file is taken as TGA
// only when every field holds a value the format allows.
struct TgaHeader {
    uint32_t id_length, map_type, type, map_first, map_length, map_bits, width, height, bits;
    bool top_first, right_to_left;
    size_t data_offset;
};

// Rounds up to whole bytes: 15 bits give 22 / 8 = 2, and 24 bits give 31 / 8 = 3.
uint32_t tga_bytes(uint32_t bits) {
    return (bits + 7) / 8;
}

bool tga_colour_bits(uint32_t bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

bool tga_header(const uint8_t* d, size_t n, TgaHeader* h) {
    if (n < 18) return false;
    h->id_length = d[0];
    h->map_type = d[1];
    h->type = d[2];
    h->map_first = le16(d + 3);
    h->map_length = le16(d + 5);
    h->map_bits = d[7];
    h->width = le16(d + 12);
    h->height = le16(d + 14);
    h->bits = d[16];
    h->top_first = (d[17] & 0x20) != 0;
    h->right_to_left = (d[17] & 0x10) != 0;
    if (h->map_type > 1 || h->width == 0 || h->height == 0) return false;
    // Bit 3 of the type marks run-length packing and is masked off, so type 10 is checked as 2 and
    // type 9 as 1.
    switch (h->type & ~8u) {
        case 1:  // colour-mapped
            if (h->map_type != 1 || h->map_length == 0 || (h->bits != 8 && h->bits != 16) ||
                !tga_colour_bits(h->map_bits))
                return false;
            break;
        case 2:  // true colour
            if (!tga_colour_bits(h->bits)) return false;
            break;
        case 3:  // grey, with alpha at 16 bits
            if (h->bits != 8 && h->bits != 16) return false;
            break;
        default:
            return false;
    }
    // A true-colour or grey file may carry a map too. It is never used for pixels, but its size
    // must be known to step over it.
    if (h->map_type == 1 && !tga_colour_bits(h->map_bits)) return false;
    const size_t map_bytes = h->map_type ? size_t{h->map_length} * tga_bytes(h->map_bits) : 0;
    // Example: no id field and 256 map entries of 24 bits give 18 + 0 + 768 = 786. The check
    // against n proves the whole map lies inside the file, which TgaReader::pixel needs when it
    // looks up a colour.
    h->data_offset = 18 + size_t{h->id_length} + map_bytes;
    return h->data_offset <= n;
}

// One stored colour to RGBA. 15- and 16-bit colours are 5:5:5 with their
// top bit ignored (files disagree on what it means); 24 and 32 bits are
// blue, green, red (and alpha).
void tga_colour(const uint8_t* p, uint32_t bits, bool grey, uint8_t* out) {
    if (grey) {
        out[0] = out[1] = out[2] = p[0];
        out[3] = bits == 16 ? p[1] : 255;
        return;
    }
    if (bits <= 16) {
        const uint32_t v = le16(p);
        // Scales 0..31 to 0..255 with both ends exact: 31 gives 255, and 16 gives 4080 / 31 = 131.
        out[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
        out[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
        out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
        out[3] = 255;
        return;
    }
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    out[3] = bits == 32 ? p[3] : 255;
}

// Walks the pixel data; pos starts at data_offset and never passes size, so size - pos cannot wrap
// below zero.
struct TgaReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    const TgaHeader& h;

    // The next stored pixel as RGBA; false when the file ends or a colour
    // index lies outside the map.
    bool pixel(uint8_t* out) {
        const uint32_t n = tga_bytes(h.bits);
        if (n > size - pos) return false;
        const uint8_t* p = data + pos;
        pos += n;
        if ((h.type & 7) != 1) {
            tga_colour(p, h.bits, (h.type & 7) == 3, out);
            return true;
        }
        const uint32_t index = h.bits == 8 ? p[0] : le16(p);
        // Indices count from map_first, while the stored table begins with that entry. With
        // map_first 16 and map_length 240, indices 16 to 255 are valid and 16 reads the first
        // stored entry. Testing the lower bound first keeps the unsigned subtraction from
        // wrapping.
        if (index < h.map_first || index - h.map_first >= h.map_length) return false;
        const size_t entry = 18 + size_t{h.id_length} + size_t{index - h.map_first} * tga_bytes(h.map_bits);
        tga_colour(data + entry, h.map_bits, false, out);
        return true;
    }
};

// Every pixel of the image, run-length packets (which may run across rows)
// included, into `out` rows top first.
bool tga_pixels(const uint8_t* data, size_t size, const TgaHeader& h, uint8_t* out) {
    TgaReader r{data, size, h.data_offset, h};
    const bool rle = (h.type & 8) != 0;
    const uint64_t total = uint64_t{h.width} * h.height;
    uint32_t run = 0;
    bool repeat = false;
    uint8_t colour[4] = {};
    for (uint64_t i = 0; i < total; ++i) {
        if (rle && run == 0) {
            if (r.pos >= size) return false;
            const uint8_t packet = data[r.pos++];
            // The low seven bits hold the length less one. 0x83 is a repeat of 4 pixels with one
            // stored colour; 0x03 is followed by 4 stored colours.
            run = (packet & 0x7Fu) + 1;
            repeat = (packet & 0x80u) != 0;
            if (repeat && !r.pixel(colour)) return false;
        }
        // Unpacked files and raw packets read a colour for each pixel; a repeat packet keeps the
        // one read with its packet byte.
        if (!rle || !repeat) {
            if (!r.pixel(colour)) return false;
        }
        if (rle) --run;
        // i counts pixels in stored order, and the flags only choose where each one lands. In a
        // file 10 rows high stored bottom first, row 0 goes to y = 9.
        const uint32_t row = static_cast<uint32_t>(i / h.width), col = static_cast<uint32_t>(i % h.width);
        const uint32_t y = h.top_first ? row : h.height - 1 - row;
        const uint32_t x = h.right_to_left ? h.width - 1 - col : col;
        std::memcpy(out + (size_t{y} * h.width + x) * 4, colour, 4);
    }
    return true;
}

// ---- BMP ----

// Sides from the header: the 12-byte core header's 16-bit ones, or the
// later headers' signed 32-bit ones (a negative height is stored top first).
bool bmp_header(const uint8_t* d, size_t n, int64_t* w, int64_t* h) {
    // 26 bytes reach the end of the height field in the longer layout, and so cover the core
    // header as well.
    if (n < 26 || d[0] != 'B' || d[1] != 'M') return false;
    const uint32_t info = le32(d + 14);
    if (info == 12) {
        *w = le16(d + 18);
        *h = le16(d + 20);
    } else if (info >= 40 && info <= 124) {
        *w = static_cast<int32_t>(le32(d + 18));
        // Widened before the sign is flipped, because the lowest 32-bit value has no positive
        // counterpart in 32 bits.
        const int64_t height = static_cast<int32_t>(le32(d + 22));
        *h = height < 0 ? -height : height;
    } else {
        return false;
    }
    return *w > 0 && *h > 0;
}

// SDL's reader, into RGBA rows top first.
bool bmp_pixels(const uint8_t* data, size_t size, int32_t w, int32_t h, uint8_t* out) {
    SDL_IOStream* io = SDL_IOFromConstMem(data, size);
    if (!io) return false;
    // The true argument makes SDL close the stream, even when loading fails.
    SDL_Surface* loaded = SDL_LoadBMP_IO(io, true);
    if (!loaded) return false;
    // `out` was sized from the probed header, so a surface with other sides is refused before
    // anything is copied.
    SDL_Surface* rgba = loaded->w == w && loaded->h == h ? SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32) : nullptr;
    SDL_DestroySurface(loaded);
    if (!rgba) return false;
    const bool locked = SDL_LockSurface(rgba);
    if (locked) {
        // Copied row by row because the surface's pitch may be larger than w * 4.
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(out + size_t(y) * size_t(w) * 4, static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch,
                        size_t(w) * 4);
        }
        SDL_UnlockSurface(rgba);
    }
    SDL_DestroySurface(rgba);
    return locked;
}

// ---- dispatch ----

bool is_decoder_format(const uint8_t* d, size_t n) {
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return (n >= 8 && std::memcmp(d, kPng, 8) == 0) || (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) ||
           (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0);
}

// The decoder's limit is in bytes, 4 for each pixel: 16777216 pixels give 67108864. Zero and
// negative limits become 0, since a negative one converted to unsigned would turn into a huge
// budget.
uint64_t rgba_budget(int64_t max_pixels) {
    return max_pixels <= 0 ? 0 : uint64_t(std::min(max_pixels, kLauncherImageMaxPixels)) * 4;
}

bool fits(int64_t w, int64_t h, int64_t max_pixels) {
    // Sides are at most 32 bits wide in every header read here, so their product fits in 64 bits.
    return w >= 1 && h >= 1 && w * h <= std::min(max_pixels, kLauncherImageMaxPixels);
}

// The vector frees its own storage, so the pixels move to a malloc block that launcher_image_free
// can release. Null means out of memory.
uint8_t* copy_out(const std::vector<uint8_t>& rgba) {
    auto* out = static_cast<uint8_t*>(std::malloc(rgba.size()));
    if (out) std::memcpy(out, rgba.data(), rgba.size());
    return out;
}

}  // namespace
}  // namespace launcher_image_reader

using namespace launcher_image_reader;

bool launcher_image_probe_memory(const uint8_t* data, size_t size, int64_t max_pixels, LauncherImageInfo* info,
                                 std::string* error) {
    if (info) *info = LauncherImageInfo{};
    if (!data || size == 0) return set_error(error, "the picture is empty");
    if (size > kLauncherImageMaxBytes) return set_error(error, "the picture is larger than 64 MiB");
    int64_t w = 0, h = 0;
    uint8_t format = 0;
    if (is_decoder_format(data, size)) {
        TextureImageProbe probe{};
        std::string why;
        if (!texture_image_probe(data, size, rgba_budget(max_pixels), probe, why)) return set_error(error, why.c_str());
        w = probe.width;
        h = probe.height;
        format = probe.format;
    } else if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        if (!bmp_header(data, size, &w, &h)) return set_error(error, "malformed BMP header");
        format = LAUNCHER_IMAGE_BMP;
    } else {
        // TGA is tried last because it has no signature; a file no other test recognises either
        // passes the field checks or is reported as unsupported.
        TgaHeader tga{};
        if (!tga_header(data, size, &tga)) return set_error(error, "the picture must be PNG, JPEG, WebP, TGA or BMP");
        w = tga.width;
        h = tga.height;
        format = LAUNCHER_IMAGE_TGA;
    }
    if (!fits(w, h, max_pixels)) return set_error(error, "the picture has too many pixels");
    // Narrowing loses nothing: both sides are at least 1 and their product is at most 16777216, so
    // neither side exceeds that.
    if (info) *info = LauncherImageInfo{static_cast<int32_t>(w), static_cast<int32_t>(h), format};
    return true;
}

uint8_t* launcher_image_decode_memory(const uint8_t* data, size_t size, int64_t max_pixels, int32_t* width,
                                      int32_t* height, std::string* error) {
    if (width) *width = 0;
    if (height) *height = 0;
    LauncherImageInfo info{};
    if (!launcher_image_probe_memory(data, size, max_pixels, &info, error)) return nullptr;
    uint8_t* out = nullptr;
    // Relies on the enum's order: the formats of the shared decoder are 0 to 2, with TGA and BMP
    // after them.
    if (info.format <= LAUNCHER_IMAGE_WEBP) {
        DecodedTextureImage image;
        std::string why;
        if (!texture_image_decode(data, size, rgba_budget(max_pixels), image, why)) {
            set_error(error, why.c_str());
            return nullptr;
        }
        out = copy_out(image.rgba);
    } else {
        out = static_cast<uint8_t*>(std::malloc(size_t(info.width) * size_t(info.height) * 4));
        if (out) {
            TgaHeader tga{};
            // The TGA header is parsed again because the probe hands back only sides and format,
            // not the data offset or map fields.
            const bool ok = info.format == LAUNCHER_IMAGE_BMP ? bmp_pixels(data, size, info.width, info.height, out)
                                                              : tga_header(data, size, &tga) && tga_pixels(data, size, tga, out);
            if (!ok) {
                std::free(out);
                set_error(error, info.format == LAUNCHER_IMAGE_BMP ? "malformed BMP pixels" : "malformed TGA pixels");
                return nullptr;
            }
        }
    }
    // Both branches arrive here with null only when their allocation failed; decoding errors have
    // already returned.
    if (!out) {
        set_error(error, "out of memory for the picture");
        return nullptr;
    }
    // The sides are written only on success; after a failure the caller sees the zeros set at the
    // top.
    if (width) *width = info.width;
    if (height) *height = info.height;
    return out;
}

extern "C" {

uint8_t* launcher_image_load_rgba(const char* path, int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!path || !*path) return nullptr;
    std::string bytes;
    if (!plat_read_regular_file(path, kLauncherImageMaxBytes, &bytes, nullptr)) return nullptr;
    return launcher_image_decode_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                        kLauncherImageMaxPixels, width, height, nullptr);
}

void launcher_image_free(uint8_t* pixels) {
    std::free(pixels);
}

}  // extern "C"

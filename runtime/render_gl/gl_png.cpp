#include "runtime/render_gl/gl_png.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kBlock = 65535;
constexpr uint32_t kAdlerMod = 65521;
constexpr size_t kAdlerRun = 5552;

struct CrcTable {
    uint32_t v[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};

uint32_t crc32(const uint8_t* p, size_t n) {
    // Built once on first use; the language makes that construction thread-safe.
    static const CrcTable s_png_crc_tbl;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = s_png_crc_tbl.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n > 0) {
        const size_t run = n < kAdlerRun ? n : kAdlerRun;
        for (size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= kAdlerMod;
        b %= kAdlerMod;
        p += run;
        n -= run;
    }
    return (b << 16) | a;
}

uint8_t* put_be32(uint8_t* o, uint32_t v) {
    o[0] = static_cast<uint8_t>(v >> 24);
    o[1] = static_cast<uint8_t>(v >> 16);
    o[2] = static_cast<uint8_t>(v >> 8);
    o[3] = static_cast<uint8_t>(v);
    return o + 4;
}

// Length, type, data and CRC of one chunk; returns the end.
uint8_t* put_chunk(uint8_t* o, const char* type, const uint8_t* data, size_t n) {
    o = put_be32(o, static_cast<uint32_t>(n));
    uint8_t* typed = o;
    std::memcpy(o, type, 4);
    o += 4;
    if (n) std::memcpy(o, data, n);
    o += n;
    return put_be32(o, crc32(typed, n + 4));
}
}  // namespace

size_t png_encode_channels(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                           uint8_t** out) {
    *out = nullptr;
    if (!pixels || width < 1 || height < 1 || (channels != 3 && channels != 4)) return 0;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t filtered = (row + 1) * static_cast<size_t>(height);
    const size_t blocks = filtered / kBlock + (filtered % kBlock ? 1 : 0);
    const size_t zlen = filtered + 5 * blocks + 6;
    const size_t total = 8 + 25 + 12 + zlen + 12;
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(filtered));
    uint8_t* z = static_cast<uint8_t*>(std::malloc(zlen));
    uint8_t* file = static_cast<uint8_t*>(std::malloc(total));
    if (!raw || !z || !file) {
        std::free(raw);
        std::free(z);
        std::free(file);
        return 0;
    }
    for (int32_t y = 0; y < height; ++y) {
        raw[(row + 1) * y] = 0;
        std::memcpy(raw + (row + 1) * y + 1, pixels + row * y, row);
    }
    uint8_t* o = z;
    *o++ = 0x78;
    *o++ = 0x01;
    for (size_t pos = 0; pos < filtered;) {
        const size_t len = filtered - pos < kBlock ? filtered - pos : kBlock;
        *o++ = pos + len == filtered ? 1 : 0;
        *o++ = static_cast<uint8_t>(len);
        *o++ = static_cast<uint8_t>(len >> 8);
        *o++ = static_cast<uint8_t>(~len);
        *o++ = static_cast<uint8_t>(~len >> 8);
        std::memcpy(o, raw + pos, len);
        o += len;
        pos += len;
    }
    o = put_be32(o, adler32(raw, filtered));
    static const uint8_t kSig[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    const uint8_t kTail[5] = {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0};
    std::memcpy(ihdr + 8, kTail, 5);
    uint8_t* f = file;
    std::memcpy(f, kSig, 8);
    f = put_chunk(f + 8, "IHDR", ihdr, sizeof(ihdr));
    f = put_chunk(f, "IDAT", z, static_cast<size_t>(o - z));
    f = put_chunk(f, "IEND", nullptr, 0);
    std::free(raw);
    std::free(z);
    *out = file;
    return static_cast<size_t>(f - file);
}

int png_write_channels(std::FILE* file, const uint8_t* pixels, int32_t width, int32_t height,
                       int32_t channels) {
    if (!file) return 0;
    uint8_t* png = nullptr;
    const size_t n = png_encode_channels(pixels, width, height, channels, &png);
    if (!n) return 0;
    std::fwrite(png, 1, n, file);
    std::free(png);
    return std::ferror(file) ? 0 : 1;
}

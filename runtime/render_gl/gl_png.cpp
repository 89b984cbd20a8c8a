#include "runtime/render_gl/gl_png.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace {
constexpr size_t kBlock = 65535;

// The running CRC before its final complement (start from all ones).
uint32_t crc_update(uint32_t c, const uint8_t* p, size_t n) {
    return ~static_cast<uint32_t>(crc32_z(~c, p, n));
}

uint32_t chunk_crc(const uint8_t* p, size_t n) {
    return crc_update(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu;
}

// Adds `n` bytes to the running Adler-32 sums.
void adler_update(uint32_t& a, uint32_t& b, const uint8_t* p, size_t n) {
    const uint32_t v = static_cast<uint32_t>(adler32_z((uLong{b} << 16) | a, p, n));
    a = v & 0xFFFFu;
    b = v >> 16;
}

uint32_t stream_adler(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    adler_update(a, b, p, n);
    return (b << 16) | a;
}

// Fills `out` with up to `n` bytes of the filtered rows (a 0 filter byte,
// then the row) from position `pos` of that stream.
void filtered_bytes(const uint8_t* pixels, size_t row, size_t pos, uint8_t* out, size_t n) {
    while (n > 0) {
        const size_t y = pos / (row + 1), x = pos % (row + 1);
        if (x == 0) {
            *out++ = 0;
            ++pos;
            --n;
            continue;
        }
        const size_t take = std::min(n, row + 1 - x);
        std::memcpy(out, pixels + y * row + (x - 1), take);
        out += take;
        pos += take;
        n -= take;
    }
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
    return put_be32(o, chunk_crc(typed, n + 4));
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
    o = put_be32(o, stream_adler(raw, filtered));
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

// The same file as png_encode_channels, streamed through one block-sized
// buffer: no picture-sized allocation, whose page faults cost more than the
// encoding itself.
int png_write_channels(std::FILE* file, const uint8_t* pixels, int32_t width, int32_t height,
                       int32_t channels) {
    if (!file || !pixels || width < 1 || height < 1 || (channels != 3 && channels != 4)) return 0;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t filtered = (row + 1) * static_cast<size_t>(height);
    const size_t blocks = filtered / kBlock + (filtered % kBlock ? 1 : 0);
    const uint64_t zlen = uint64_t{filtered} + 5 * uint64_t{blocks} + 6;
    if (zlen > 0x7FFFFFFFu) return 0;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(kBlock + 5));
    if (!block) return 0;
    static const uint8_t kSig[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    uint8_t head[8 + 25];
    std::memcpy(head, kSig, 8);
    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    const uint8_t kTail[5] = {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0};
    std::memcpy(ihdr + 8, kTail, 5);
    put_chunk(head + 8, "IHDR", ihdr, sizeof(ihdr));
    std::fwrite(head, 1, sizeof(head), file);
    uint8_t idat[10] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x78, 0x01};
    put_be32(idat, static_cast<uint32_t>(zlen));
    std::fwrite(idat, 1, sizeof(idat), file);
    uint32_t crc = crc_update(0xFFFFFFFFu, idat + 4, 6);
    uint32_t a = 1, b = 0;
    for (size_t pos = 0; pos < filtered;) {
        const size_t len = std::min(filtered - pos, kBlock);
        block[0] = pos + len == filtered ? 1 : 0;
        block[1] = static_cast<uint8_t>(len);
        block[2] = static_cast<uint8_t>(len >> 8);
        block[3] = static_cast<uint8_t>(~len);
        block[4] = static_cast<uint8_t>(~len >> 8);
        filtered_bytes(pixels, row, pos, block + 5, len);
        adler_update(a, b, block + 5, len);
        crc = crc_update(crc, block, len + 5);
        std::fwrite(block, 1, len + 5, file);
        pos += len;
    }
    std::free(block);
    uint8_t tail[4 + 4 + 12];
    put_be32(tail, (b << 16) | a);
    crc = crc_update(crc, tail, 4);
    put_be32(tail + 4, crc ^ 0xFFFFFFFFu);
    put_chunk(tail + 8, "IEND", nullptr, 0);
    std::fwrite(tail, 1, sizeof(tail), file);
    return std::ferror(file) ? 0 : 1;
}

#include "runtime/render_gl/gl_png.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/checksum.h"

namespace {
constexpr size_t kBlock = 65535;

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
    return put_be32(o, crc32_compute(typed, n + 4));
}
}  // namespace

// One allocation and one pass: the filtered rows are copied straight into
// the file's IDAT chunk, block by block, and each block is summed while it
// is still in cache.
size_t png_encode_channels(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                           uint8_t** out) {
    *out = nullptr;
    if (!pixels || width < 1 || height < 1 || (channels != 3 && channels != 4)) return 0;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t filtered = (row + 1) * static_cast<size_t>(height);
    const size_t blocks = filtered / kBlock + (filtered % kBlock ? 1 : 0);
    const size_t zlen = filtered + 5 * blocks + 6;
    const size_t total = 8 + 25 + 12 + zlen + 12;
    uint8_t* file = static_cast<uint8_t*>(std::malloc(total));
    if (!file) return 0;
    static const uint8_t kSig[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    const uint8_t kTail[5] = {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0};
    std::memcpy(ihdr + 8, kTail, 5);
    std::memcpy(file, kSig, 8);
    uint8_t* f = put_chunk(file + 8, "IHDR", ihdr, sizeof(ihdr));
    f = put_be32(f, static_cast<uint32_t>(zlen));
    uint8_t* typed = f;
    const uint8_t kIdat[6] = {'I', 'D', 'A', 'T', 0x78, 0x01};
    std::memcpy(f, kIdat, sizeof kIdat);
    f += sizeof kIdat;
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t adler = 1;
    for (size_t pos = 0; pos < filtered;) {
        const size_t len = filtered - pos < kBlock ? filtered - pos : kBlock;
        *f++ = pos + len == filtered ? 1 : 0;
        *f++ = static_cast<uint8_t>(len);
        *f++ = static_cast<uint8_t>(len >> 8);
        *f++ = static_cast<uint8_t>(~len);
        *f++ = static_cast<uint8_t>(~len >> 8);
        filtered_bytes(pixels, row, pos, f, len);
        adler = adler32_update(adler, f, len);
        crc = crc32_update(crc, typed, static_cast<size_t>(f + len - typed));
        typed = f + len;
        f += len;
        pos += len;
    }
    f = put_be32(f, adler);
    crc = crc32_update(crc, typed, static_cast<size_t>(f - typed));
    f = put_be32(f, crc ^ 0xFFFFFFFFu);
    f = put_chunk(f, "IEND", nullptr, 0);
    *out = file;
    return static_cast<size_t>(f - file);
}

namespace {
// Whole pages: every write but the last starts and ends on a page boundary of
// the file, which the kernel takes at about twice the speed of unaligned
// block-sized writes. They go straight to the descriptor (after the stream's
// own pending bytes): stdio would split each at the edge of its buffer.
constexpr size_t kStage = 256 * 1024;

struct Stage {
    std::FILE* file;
    int fd;  // -1 for a stream without one
    bool failed;
    uint8_t* buf;
    size_t used;
    uint32_t crc;    // running over the IDAT chunk's type and data
    uint32_t adler;  // running over the filtered rows
};

void flush(Stage& s) {
    const uint8_t* p = s.buf;
    size_t n = s.used;
    s.used = 0;
    if (s.fd < 0) {
        s.failed |= std::fwrite(p, 1, n, s.file) != n;
        return;
    }
    while (n > 0 && !s.failed) {
        const ssize_t w = ::write(s.fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            s.failed = true;
            break;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The stream learns the descriptor's position again (it may keep its own).
void resync(Stage& s) {
    if (s.fd < 0) return;
    const off_t at = ::lseek(s.fd, 0, SEEK_CUR);
    if (at >= 0) fseeko(s.file, at, SEEK_SET);
}

// Appends `n` bytes that `fill(dst, offset, count)` produces, in pieces that
// fit the buffer; each piece is summed by `sum` while it is still in cache.
template <class Fill, class Sum>
void append(Stage& s, size_t n, Fill fill, Sum sum) {
    for (size_t done = 0; done < n;) {
        if (s.used == kStage) flush(s);
        const size_t take = std::min(n - done, kStage - s.used);
        uint8_t* dst = s.buf + s.used;
        fill(dst, done, take);
        sum(dst, take);
        s.used += take;
        done += take;
    }
}

void append_bytes(Stage& s, const uint8_t* p, size_t n, bool in_crc) {
    append(
        s, n, [p](uint8_t* dst, size_t at, size_t count) { std::memcpy(dst, p + at, count); },
        [&s, in_crc](const uint8_t* q, size_t count) {
            if (in_crc) s.crc = crc32_update(s.crc, q, count);
        });
}
}  // namespace

// The same file as png_encode_channels, streamed through one staging buffer
// (no picture-sized allocation, whose page faults cost more than the
// encoding itself); the sums are taken over each piece as it is staged.
int png_write_channels(std::FILE* file, const uint8_t* pixels, int32_t width, int32_t height,
                       int32_t channels) {
    if (!file || !pixels || width < 1 || height < 1 || (channels != 3 && channels != 4)) return 0;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t filtered = (row + 1) * static_cast<size_t>(height);
    const size_t blocks = filtered / kBlock + (filtered % kBlock ? 1 : 0);
    const uint64_t zlen = uint64_t{filtered} + 5 * uint64_t{blocks} + 6;
    if (zlen > 0x7FFFFFFFu) return 0;
    Stage s{file, ::fileno(file), std::fflush(file) != 0, static_cast<uint8_t*>(std::malloc(kStage)), 0,
            0xFFFFFFFFu, 1};
    if (!s.buf) return 0;
    static const uint8_t kSig[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    uint8_t head[8 + 25];
    std::memcpy(head, kSig, 8);
    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    const uint8_t kTail[5] = {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0};
    std::memcpy(ihdr + 8, kTail, 5);
    put_chunk(head + 8, "IHDR", ihdr, sizeof(ihdr));
    append_bytes(s, head, sizeof(head), false);
    uint8_t idat[10] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x78, 0x01};
    put_be32(idat, static_cast<uint32_t>(zlen));
    append_bytes(s, idat, 4, false);
    append_bytes(s, idat + 4, 6, true);
    for (size_t pos = 0; pos < filtered;) {
        const size_t len = std::min(filtered - pos, kBlock);
        const uint8_t header[5] = {static_cast<uint8_t>(pos + len == filtered ? 1 : 0), static_cast<uint8_t>(len),
                                   static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(~len),
                                   static_cast<uint8_t>(~len >> 8)};
        append_bytes(s, header, sizeof(header), true);
        append(
            s, len,
            [&](uint8_t* dst, size_t at, size_t count) { filtered_bytes(pixels, row, pos + at, dst, count); },
            [&s](const uint8_t* q, size_t count) {
                s.adler = adler32_update(s.adler, q, count);
                s.crc = crc32_update(s.crc, q, count);
            });
        pos += len;
    }
    uint8_t tail[4 + 4 + 12];
    put_be32(tail, s.adler);
    append_bytes(s, tail, 4, true);
    put_be32(tail + 4, s.crc ^ 0xFFFFFFFFu);
    put_chunk(tail + 8, "IEND", nullptr, 0);
    append_bytes(s, tail + 4, 16, false);
    flush(s);
    resync(s);
    std::free(s.buf);
    return s.failed || std::ferror(file) ? 0 : 1;
}

/*
 * Scales RGBA pictures into centred squares, packs those squares into icon or PNG files, and
 * decodes a save's icon out of a memory-card image. The writers call launcher_icon_square, which
 * places the picture with fit and fills each pixel through one of three samplers, then build the
 * file in memory and write it in one go with save. The card reader loads the whole image, finds a
 * directory entry by product code and decodes the block of the same number into the pixel layout
 * the writers accept. Nothing is kept between calls.
 */
#include "launcher/platform/game_icon.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/plat_file.h"
#include "runtime/render_gl/gl_png.h"
#include "platform/plat_file.h"

namespace {

constexpr size_t kMaxPathChars = 1100;
// launcher_icon_write_ico writes the image count as 4 and allocates one 256 x 256 work square, so
// a change of sizes here must be carried over there.
constexpr int32_t kIcoSizes[4] = {16, 32, 48, 256};
constexpr size_t kIcoHeader = 6;
constexpr size_t kIcoEntry = 16;
constexpr size_t kBitmapHeader = 40;
constexpr int32_t kMaxPngSize = 1024;

// The card is 16 blocks of 8,192 bytes. Block 0 holds the directory, whose frame n describes block
// n, for n from 1 to 15.
constexpr size_t kCardBytes = 131072;
constexpr size_t kFrameBytes = 128;
constexpr size_t kBlockBytes = 8192;
constexpr uint32_t kFirstBlockInUse = 0x51;
constexpr size_t kNameOffset = 10;
constexpr size_t kIconPaletteOffset = 96;
// The palette's 16 colours of two bytes fill bytes 96 to 127, and the pixels follow directly.
constexpr size_t kIconPixelsOffset = 128;
constexpr int32_t kIconSide = 16;

// ---- Square fitting ----

struct Sums {
    // Colours are summed multiplied by alpha, so invisible pixels cannot tint the result. An
    // opaque red and a transparent green pixel of equal weight give pure red with alpha 127.5,
    // stored as 128.
    double w = 0, wa = 0, wac[3] = {0, 0, 0};
    void add(const uint8_t* px, double weight) {
        const double a = px[3];
        w += weight;
        wa += weight * a;
        for (int c = 0; c < 3; ++c) wac[c] += weight * a * px[c];
    }
};

uint8_t to_byte(double v) {
    const double r = std::floor(v + 0.5);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// With no visible contribution the pixel becomes all zeros, which also avoids dividing by zero.
void put(uint8_t* out, const Sums& s) {
    if (s.wa <= 0 || s.w <= 0) {
        std::memset(out, 0, 4);
        return;
    }
    for (int c = 0; c < 3; ++c) out[c] = to_byte(s.wac[c] / s.wa);
    out[3] = to_byte(s.wa / s.w);
}

struct Fit {
    int32_t w, h;  // the block
    int32_t x, y;  // its top-left corner in the square
};

// The longer side fills the square and the other is rounded to the nearest pixel: 640 x 480 into
// 256 gives a 256 x 192 block at y = 32. An odd remainder leaves the extra border pixel on the
// right or bottom.
Fit fit(int32_t width, int32_t height, int32_t size) {
    Fit f{};
    const int64_t s = size;
    if (width < height) {
        f.w = static_cast<int32_t>((width * s + height / 2) / height);
        f.h = size;
    } else {
        f.w = size;
        f.h = static_cast<int32_t>((height * s + width / 2) / width);
    }
    // A very narrow picture can round to 0, as 1000 x 1 into 16 does; one pixel keeps it visible
    // and keeps the samplers from dividing by zero.
    if (f.w < 1) f.w = 1;
    if (f.h < 1) f.h = 1;
    f.x = (size - f.w) / 2;
    f.y = (size - f.h) / 2;
    return f;
}

const uint8_t* pixel(const uint8_t* src, int32_t width, int32_t x, int32_t y) {
    return src + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
}

void sample_nearest(const uint8_t* src, int32_t width, int32_t height, const Fit& f, int32_t x, int32_t y,
                    uint8_t* out) {
    // Maps the centre of the target pixel, in whole numbers: from 16 to 48 pixels, x = 2 gives 80
    // / 96 = 0 and x = 3 gives 112 / 96 = 1, so each source pixel appears three times. The result
    // stays below the source width.
    const int64_t sx = ((2 * int64_t{x} + 1) * width) / (2 * int64_t{f.w});
    const int64_t sy = ((2 * int64_t{y} + 1) * height) / (2 * int64_t{f.h});
    std::memcpy(out, pixel(src, width, static_cast<int32_t>(sx), static_cast<int32_t>(sy)), 4);
}

// The source pixels [lo, hi) covers along one axis, each with its overlap.
template <typename Visit>
void overlaps(double lo, double hi, int32_t limit, Visit visit) {
    // For 1.5 to 3.0, pixel 1 is visited with 0.5 and pixel 2 with 1.0. The limit guards against
    // an upper end that rounding pushed past the last pixel.
    const int32_t first = static_cast<int32_t>(std::floor(lo));
    const int32_t last = static_cast<int32_t>(std::ceil(hi));
    for (int32_t i = first < 0 ? 0 : first; i < last && i < limit; ++i) {
        const double a = lo > i ? lo : i;
        const double b = hi < i + 1 ? hi : i + 1;
        if (b > a) visit(i, b - a);
    }
}

// Each target pixel averages the source rectangle it covers, weighting every source pixel by its
// covered width times its covered height.
void sample_area(const uint8_t* src, int32_t width, int32_t height, const Fit& f, int32_t x, int32_t y,
                 uint8_t* out) {
    const double sx = static_cast<double>(width) / f.w;
    const double sy = static_cast<double>(height) / f.h;
    Sums s;
    overlaps(y * sy, (y + 1) * sy, height, [&](int32_t py, double wy) {
        overlaps(x * sx, (x + 1) * sx, width, [&](int32_t px, double wx) { s.add(pixel(src, width, px, py), wx * wy); });
    });
    put(out, s);
}

// Position, its lower neighbour and the fraction towards the upper one.
void bilinear_axis(int32_t i, int32_t source, int32_t block, int32_t* lo, int32_t* hi, double* frac) {
    // Pixel centres are aligned, then clamped to the source. Enlarging 2 pixels to 4 gives
    // positions 0, 0.25, 0.75 and 1; at the last one both neighbours are pixel 1, so nothing past
    // the edge is read.
    double p = (i + 0.5) * source / block - 0.5;
    if (p < 0) p = 0;
    if (p > source - 1) p = source - 1;
    *lo = static_cast<int32_t>(std::floor(p));
    *hi = *lo + 1 < source ? *lo + 1 : *lo;
    *frac = p - *lo;
}

void sample_bilinear(const uint8_t* src, int32_t width, int32_t height, const Fit& f, int32_t x, int32_t y,
                     uint8_t* out) {
    int32_t x0, x1, y0, y1;
    double fx, fy;
    bilinear_axis(x, width, f.w, &x0, &x1, &fx);
    bilinear_axis(y, height, f.h, &y0, &y1, &fy);
    Sums s;
    s.add(pixel(src, width, x0, y0), (1 - fx) * (1 - fy));
    s.add(pixel(src, width, x1, y0), fx * (1 - fy));
    s.add(pixel(src, width, x0, y1), (1 - fx) * fy);
    s.add(pixel(src, width, x1, y1), fx * fy);
    put(out, s);
}

// ---- Files ----

bool path_ok(const char* path) {
    return path && *path && std::strlen(path) < kMaxPathChars;
}

bool picture_ok(const uint8_t* src, int32_t width, int32_t height) {
    return src && width > 0 && height > 0;
}

bool save(const char* path, const uint8_t* bytes, size_t n) {
    return psx::atomic_write_file(path, std::string_view(reinterpret_cast<const char*>(bytes), n), nullptr);
}

// Returns the position after the written bytes, so calls can be nested or chained.
uint8_t* put_le16(uint8_t* o, uint32_t v) {
    o[0] = static_cast<uint8_t>(v);
    o[1] = static_cast<uint8_t>(v >> 8);
    return o + 2;
}

uint8_t* put_le32(uint8_t* o, uint32_t v) {
    return put_le16(put_le16(o, v & 0xFFFF), v >> 16);
}

// One bit per pixel, padded to whole 32-bit words: 16 and 32 pixels take 4 bytes, 48 take 8.
size_t mask_row_bytes(int32_t side) {
    return 4 * ((static_cast<size_t>(side) + 31) / 32);
}

// Must equal what put_ico_image writes, since the file size and the image offsets are computed
// from it. For 16 pixels it is 40 + 1024 + 64 = 1128.
size_t ico_image_bytes(int32_t side) {
    const size_t s = static_cast<size_t>(side);
    return kBitmapHeader + s * s * 4 + s * mask_row_bytes(side);
}

// Header, colour pixels and transparency mask of one image, bottom row first.
uint8_t* put_ico_image(uint8_t* o, const uint8_t* square, int32_t side) {
    const size_t colour = static_cast<size_t>(side) * side * 4;
    const size_t mask_row = mask_row_bytes(side);
    o = put_le32(o, kBitmapHeader);
    o = put_le32(o, static_cast<uint32_t>(side));
    // The icon format counts the colour rows and the mask rows together, hence twice the side.
    o = put_le32(o, static_cast<uint32_t>(side * 2));
    o = put_le16(o, 1);
    o = put_le16(o, 32);
    o = put_le32(o, 0);
    o = put_le32(o, static_cast<uint32_t>(colour + mask_row * side));
    for (int i = 0; i < 4; ++i) o = put_le32(o, 0);
    for (int32_t y = side - 1; y >= 0; --y) {
        for (int32_t x = 0; x < side; ++x) {
            const uint8_t* p = square + (static_cast<size_t>(y) * side + x) * 4;
            *o++ = p[2];
            *o++ = p[1];
            *o++ = p[0];
            *o++ = p[3];
        }
    }
    for (int32_t y = side - 1; y >= 0; --y) {
        std::memset(o, 0, mask_row);
        // A mask bit marks a fully transparent pixel, leftmost pixel in the highest bit: x = 10
        // sets 0x20 in byte 1.
        for (int32_t x = 0; x < side; ++x)
            if (square[(static_cast<size_t>(y) * side + x) * 4 + 3] == 0) o[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        o += mask_row;
    }
    return o;
}

// ---- Memory-card save icons ----

uint32_t le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

// Upper-case letters and digits only.
std::string code_key(const char* text, size_t n) {
    // Makes differently punctuated codes comparable: "abcd_123.45" and "ABCD-12345" both become
    // "ABCD12345". Reading stops at a NUL or after n characters.
    std::string key;
    for (size_t i = 0; i < n && text[i]; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
}

bool read_card(const char* path, std::unique_ptr<uint8_t[]>* data, size_t* size) {
    struct stat st {};
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const size_t n = static_cast<size_t>(st.st_size);
    // Accepts the bare card or one with 64 or 3,904 extra bytes; the caller takes the last 131,072
    // bytes as the card.
    if (n != kCardBytes && n != kCardBytes + 64 && n != kCardBytes + 3904) return false;
    data->reset(new (std::nothrow) uint8_t[n]);
    FILE* f = plat_fopen_regular(path);
    const bool ok = *data && f && std::fread(data->get(), 1, n, f) == n;
    if (f) std::fclose(f);
    *size = n;
    return ok;
}

// The save's product code from its directory frame; empty when the frame is
// not the first block of a save with a full name.
std::string entry_key(const uint8_t* frame) {
    if (le32(frame) != kFirstBlockInUse) return {};
    const char* name = reinterpret_cast<const char*>(frame + kNameOffset);
    for (int i = 0; i < 12; ++i)
        if (name[i] == 0) return {};
    // Skips the two characters before the code: "XXABCD-12345" gives "ABCD12345".
    return code_key(name + 2, 10);
}

bool matches(const std::string& key, const char* const* serials, int32_t count) {
    for (int32_t i = 0; serials && i < count; ++i) {
        if (!serials[i]) continue;
        const std::string s = code_key(serials[i], std::strlen(serials[i]));
        if (s.empty() || s.size() > 15) continue;
        if (s == key) return true;
    }
    return false;
}

void decode_icon(const uint8_t* block, uint8_t* out) {
    for (int32_t y = 0; y < kIconSide; ++y) {
        for (int32_t x = 0; x < kIconSide; ++x) {
            // Two pixels share a byte, the left one in the low half: 0x3A gives colour 10, then
            // colour 3.
            const uint8_t byte = block[kIconPixelsOffset + y * 8 + x / 2];
            const uint32_t index = x % 2 ? byte >> 4 : byte & 0x0F;
            const uint32_t colour = le16(block + kIconPaletteOffset + index * 2);
            uint8_t* o = out + (y * kIconSide + x) * 4;
            if (colour == 0) {
                std::memset(o, 0, 4);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Red is in the lowest five bits. Repeating the top bits below stretches the range
                // fully, so 31 becomes 255 and 16 becomes 132.
                const uint32_t v = (colour >> (5 * c)) & 0x1F;
                o[c] = static_cast<uint8_t>((v << 3) | (v >> 2));
            }
            o[3] = 255;
        }
    }
}

}  // namespace

extern "C" {

void launcher_icon_square(const uint8_t* src, int32_t width, int32_t height, int32_t size, int32_t nearest,
                          uint8_t* dst) {
    if (!dst || size <= 0) return;
    // Cleared before the picture is checked, so an unusable picture leaves a transparent square;
    // the borders also rely on it.
    std::memset(dst, 0, static_cast<size_t>(size) * size * 4);
    if (!picture_ok(src, width, height)) return;
    const Fit f = fit(width, height, size);
    // A picture that already fits exactly goes to the bilinear sampler, where every fraction is 0
    // and no blending happens.
    const bool shrink = f.w < width || f.h < height;
    for (int32_t y = 0; y < f.h; ++y) {
        for (int32_t x = 0; x < f.w; ++x) {
            uint8_t* out = dst + (static_cast<size_t>(f.y + y) * size + f.x + x) * 4;
            if (nearest) sample_nearest(src, width, height, f, x, y, out);
            else if (shrink) sample_area(src, width, height, f, x, y, out);
            else sample_bilinear(src, width, height, f, x, y, out);
        }
    }
}

int32_t launcher_icon_write_ico(const char* path, const uint8_t* src, int32_t width, int32_t height,
                                int32_t nearest) {
    if (!path_ok(path) || !picture_ok(src, width, height)) return 0;
    size_t total = kIcoHeader + 4 * kIcoEntry;
    for (int32_t side : kIcoSizes) total += ico_image_bytes(side);
    std::unique_ptr<uint8_t[]> file(new (std::nothrow) uint8_t[total]);
    std::unique_ptr<uint8_t[]> square(new (std::nothrow) uint8_t[256 * 256 * 4]);
    if (!file || !square) return 0;
    uint8_t* o = put_le16(put_le16(put_le16(file.get(), 0), 1), 4);
    // The first image follows the directory at 6 + 4 * 16 = 70, the second at 70 + 1128 = 1198.
    uint32_t offset = static_cast<uint32_t>(kIcoHeader + 4 * kIcoEntry);
    // A side of 256 does not fit in a byte; the icon format writes it as 0.
    for (int32_t side : kIcoSizes) {
        *o++ = static_cast<uint8_t>(side == 256 ? 0 : side);
        *o++ = static_cast<uint8_t>(side == 256 ? 0 : side);
        *o++ = 0;
        *o++ = 0;
        o = put_le16(o, 1);
        o = put_le16(o, 32);
        o = put_le32(o, static_cast<uint32_t>(ico_image_bytes(side)));
        o = put_le32(o, offset);
        offset += static_cast<uint32_t>(ico_image_bytes(side));
    }
    // Must run in the directory's order, because the offsets above assume it.
    for (int32_t side : kIcoSizes) {
        launcher_icon_square(src, width, height, side, nearest, square.get());
        o = put_ico_image(o, square.get(), side);
    }
    return save(path, file.get(), total) ? 1 : 0;
}

int32_t launcher_icon_write_png(const char* path, const uint8_t* src, int32_t width, int32_t height, int32_t size,
                                int32_t nearest) {
    if (!path_ok(path) || !picture_ok(src, width, height) || size < 1 || size > kMaxPngSize) return 0;
    std::unique_ptr<uint8_t[]> square(new (std::nothrow) uint8_t[static_cast<size_t>(size) * size * 4]);
    if (!square) return 0;
    launcher_icon_square(src, width, height, size, nearest, square.get());
    uint8_t* png = nullptr;
    const size_t n = png_encode_channels(square.get(), size, size, 4, &png);
    const bool ok = n && save(path, png, n);
    std::free(png);
    return ok ? 1 : 0;
}

int32_t launcher_icon_from_memcard(const char* card_path, const char* const* serials, int32_t count, uint8_t* out,
                                   int32_t* entry) {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    if (!out || !read_card(card_path, &data, &size)) return 0;
    const uint8_t* card = data.get() + size - kCardBytes;
    if (card[0] != 'M' || card[1] != 'C') return 0;
    for (int32_t n = 1; n <= 15; ++n) {
        const std::string key = entry_key(card + kFrameBytes * n);
        if (key.empty() || !matches(key, serials, count)) continue;
        const uint8_t* block = card + kBlockBytes * n;
        // An unsuitable block moves on to the next entry, so a later save with the same code can
        // still supply the icon.
        if (block[0] != 'S' || block[1] != 'C' || block[2] < 0x11 || block[2] > 0x13) continue;
        decode_icon(block, out);
        if (entry) *entry = n;
        return 1;
    }
    return 0;
}

}  // extern "C"

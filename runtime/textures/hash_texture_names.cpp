// Replacement names: the file-name grammar, the rules a key must meet and the
// one canonical spelling that identifies a replacement.
#include <cstdio>
#include <cstring>
#include <limits>

#include "runtime/textures/hash_texture_internal.h"

namespace hash_texture {

namespace {

// Caps the text that is parsed and sizes the buffer in stem. The longest name the formatter can
// print is 93 characters, even with five-digit numbers throughout, so stem never cuts one short.
constexpr size_t kMaxNameBytes = 192;

// 99 is above both bases in use, so a stray character and a digit too large for the base fail the
// same test in number: 'a' gives 10 and is refused in base 10.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

std::vector<std::string> split_dashes(const std::string& text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        const size_t dash = text.find('-', start);
        tokens.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) return tokens;
        start = dash + 1;
    }
}

bool hash_token(const std::string& token, uint64_t& value) {
    return token.size() == 16 && number<uint64_t>(token, value, 16);
}

// The token count follows the mode: 7 for C16, 10 for P4 and P8, which add a palette hash after
// the texture hash and the palette range at the end. A refused name can leave key half filled, so
// the caller parses into a local.
bool parse_tokens(const std::vector<std::string>& t, HashTextureKey& key) {
    if (t.size() != 7 && t.size() != 10) return false;
    if (t[0] == "texupload") {
        key.texpage = 0;
    } else if (t[0] == "texpage") {
        key.texpage = 1;
    } else {
        return false;
    }
    std::string mode = t[1];
    // At least three characters are needed so that something is left after "ST": "STP8" sets the
    // flag and goes on as "P8", while a bare "ST" matches no mode.
    if (mode.size() >= 3 && mode.compare(0, 2, "ST") == 0) {
        key.semi_transparent = 1;
        mode.erase(0, 2);
    }
    if (mode == "P4") {
        key.mode = 0;
    } else if (mode == "P8") {
        key.mode = 1;
    } else if (mode == "C16") {
        key.mode = 2;
    } else {
        return false;
    }
    if (!hash_token(t[2], key.texture_hash)) return false;
    size_t next = 3;
    if (key.mode != 2) {
        if (t.size() != 10 || !hash_token(t[3], key.palette_hash)) return false;
        uint32_t low = 0, high = 0;
        // The dash inside "P0-15" has already split the range, so the P is on the low token alone.
        // Both ends are checked as 32-bit numbers before the casts, which would otherwise turn 256
        // into 0.
        if (t[8].empty() || t[8][0] != 'P' || !number<uint32_t>(t[8].substr(1), low, 10) || low > 255) return false;
        if (!number<uint32_t>(t[9], high, 10) || high >= 256) return false;
        key.palette_min = static_cast<uint8_t>(low);
        key.palette_max = static_cast<uint8_t>(high);
        next = 4;
    } else if (t.size() != 7) {
        return false;
    }
    return dimensions(t[next], key.width, key.height) && number<uint16_t>(t[next + 1], key.offset_x, 10) &&
           number<uint16_t>(t[next + 2], key.offset_y, 10) &&
           dimensions(t[next + 3], key.region_width, key.region_height);
}

}  // namespace

template <typename T>
bool number(const std::string& text, T& value, unsigned base) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        const int d = digit_value(c);
        if (d >= static_cast<int>(base)) return false;
        // Tests for overflow before multiplying. For uint16_t in base 10 with value 6553, digit 5
        // passes because (65535 - 5) / 10 is 6553, but digit 6 gives a bound of 6552, so 65536 is
        // refused.
        if (value > (std::numeric_limits<T>::max() - static_cast<T>(d)) / base) return false;
        value = static_cast<T>(value * base + static_cast<T>(d));
    }
    return true;
}

template bool number<uint64_t>(const std::string&, uint64_t&, unsigned);
template bool number<uint32_t>(const std::string&, uint32_t&, unsigned);
template bool number<uint16_t>(const std::string&, uint16_t&, unsigned);

bool dimensions(const std::string& text, uint16_t& width, uint16_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    return number<uint16_t>(text.substr(0, x), width, 10) && number<uint16_t>(text.substr(x + 1), height, 10) &&
           width != 0 && height != 0;
}

bool image_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

bool valid_key(const HashTextureKey& k) {
    if (k.texpage > 1 || k.mode > 2 || k.semi_transparent > 1) return false;
    if (k.width < 1 || k.width > kVramWidth || k.height < 1 || k.height > kVramHeight) return false;
    if (k.region_width == 0 || k.region_height == 0) return false;
    const uint32_t tpw = texels_per_word(k.mode);
    if (k.mode != 2 && (k.offset_x % tpw != 0 || k.region_width % tpw != 0)) return false;
    // width counts VRAM words, while offset_x and region_width count texels. At four texels per
    // word a width of 64 spans 256 texels, so offset 192 with a region of 64 just fits and one
    // word more does not.
    if (uint32_t{k.width} * tpw < uint32_t{k.offset_x} + k.region_width) return false;
    if (k.height < uint32_t{k.offset_y} + k.region_height) return false;
    if (k.texpage && (k.height != 256 || k.width != 256 / tpw || uint32_t{k.offset_x} + k.region_width > 256 ||
                      uint32_t{k.offset_y} + k.region_height > 256)) {
        return false;
    }
    if (k.mode != 2) return k.palette_min <= k.palette_max && (k.mode != 0 || k.palette_max <= 15);
    // The C16 spelling has no palette part, so nonzero palette fields would give two different
    // keys one name.
    return k.palette_hash == 0 && k.palette_min == 0 && k.palette_max == 0;
}

std::string stem(const HashTextureKey& key) {
    char buf[kMaxNameBytes];
    return hash_texture_format_name(&key, buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace hash_texture

using namespace hash_texture;

extern "C" int hash_texture_parse_name(const char* name, HashTextureKey* out) {
    if (!name || !out) return 0;
    try {
        std::string text(name);
        if (text.size() > kMaxNameBytes || text.find_first_of("/\\") != std::string::npos) return 0;
        // The extension test looks at the last dot but the key ends at the first, so "K.en.png"
        // and "K.png" name the same key. A name without a dot is accepted too, which lets
        // config.yaml aliases omit the extension.
        const size_t dot = text.find('.');
        if (dot != std::string::npos) {
            if (!image_extension(std::filesystem::path(text))) return 0;
            text.resize(dot);
        }
        HashTextureKey key{};
        if (!parse_tokens(split_dashes(text), key) || !valid_key(key)) return 0;
        *out = key;
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int hash_texture_format_name(const HashTextureKey* key, char* buf, size_t size) {
    if (!key || !buf || size == 0 || !valid_key(*key)) return 0;
    const char* kind = key->texpage ? "texpage" : "texupload";
    const char* st = key->semi_transparent ? "ST" : "";
    int n = 0;
    if (key->mode == 2) {
        n = std::snprintf(buf, size, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", kind, st, "C16",
                          static_cast<unsigned long long>(key->texture_hash), key->width, key->height, key->offset_x,
                          key->offset_y, key->region_width, key->region_height);
    } else {
        n = std::snprintf(buf, size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind, st,
                          key->mode == 0 ? "P4" : "P8", static_cast<unsigned long long>(key->texture_hash),
                          static_cast<unsigned long long>(key->palette_hash), key->width, key->height, key->offset_x,
                          key->offset_y, key->region_width, key->region_height, key->palette_min, key->palette_max);
    }
    // snprintf returns the length it needed, so a result equal to size means the terminator
    // displaced the last character. That counts as failure, though buf then holds the cut text.
    return n >= 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

/*
 * Converts setting text to numbers for pad modes, aspect ratios and internal resolution, and pad
 * modes back to text. The functions share no mutable state. The pad mode readers answer unknown
 * words with the caller's fallback, while the aspect and resolution parsers return false and leave
 * their outputs alone. Resolution text is tried against the preset table first and then as a plain
 * line count.
 */
#include "config/runtime_config.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

constexpr int32_t kAspectTermMax = 99;

// The whole text as a decimal int: leading white space and a sign accepted,
// nothing may follow the digits.
bool whole_decimal_int(const std::string& text, int32_t* out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number. The INT_MIN and INT_MAX tests matter where long is wider than int.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    if (*end != '\0') return false;
    *out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

int32_t pad_mode_from_string(const std::string& text, int32_t fallback) {
    const std::string word = lower_ascii(text);
    // Tested before the other words because the final return would otherwise turn it silently into
    // the fallback. "negcon" does take the fallback here.
    if (word == "hybrid") {
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
            "game.toml value. Use \"analog\" or \"digital\" here.");
    }
    if (word == "analog") return kPadModeAnalog;
    if (word == "digital") return kPadModeDigital;
    return fallback;
}

int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback) {
    const std::string word = lower_ascii(text);
    // "hybrid" is stored as analog, so pad_mode_to_string later gives "analog" and the original
    // word is lost.
    if (word == "analog" || word == "hybrid") return kPadModeAnalog;
    if (word == "digital") return kPadModeDigital;
    if (word == "negcon") return kPadModeNegcon;
    return fallback;
}

const char* pad_mode_to_string(int32_t mode) {
    if (mode == kPadModeDigital) return "digital";
    if (mode == kPadModeNegcon) return "negcon";
    return "analog";
}

bool parse_aspect_ratio(const std::string& text, int32_t* w, int32_t* h) {
    const size_t colon = text.find(':');
    // Splits at the first colon; in "16:9:1" the second term is "9:1", which fails as a number.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    int32_t width = 0;
    int32_t height = 0;
    if (!whole_decimal_int(text.substr(0, colon), &width)) return false;
    if (!whole_decimal_int(text.substr(colon + 1), &height)) return false;
    // Bounding the terms first keeps the products below small, at most 32 * 99 = 3168. 16:9 passes
    // with 48 >= 36 and 144 <= 288; 5:4 fails because 15 < 16. Exactly 4:3 and 32:9 are accepted.
    if (width < 1 || width > kAspectTermMax || height < 1 || height > kAspectTermMax) return false;
    // No narrower than 4:3, no wider than 32:9.
    if (3 * width < 4 * height || 9 * width > 32 * height) return false;
    *w = width;
    *h = height;
    return true;
}

}  // namespace QuelvaronV4

namespace {

constexpr int32_t kIrLinesMin = 2;
constexpr int32_t kIrLinesMax = 8640;

bool equal_ignoring_ascii_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    // The loop stops at the end of the shorter string, so this holds when both have ended: "1x"
    // does not match "11x" or "1".
    return *a == *b;
}

bool parse_line_count(const char* text, int32_t* value) {
    if (*text == '\0') return false;
    int32_t lines = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        lines = lines * 10 + (*p - '0');
        // Checking after each digit keeps the total from overflowing, however long the text is.
        if (lines > kIrLinesMax) return false;
    }
    // Rejects 0 and 1, which are not line counts; native is chosen by its preset key.
    if (lines < kIrLinesMin) return false;
    *value = lines;
    return true;
}

}  // namespace

extern "C" {

// Fixed scales are stored as -(100 + n), so 4x is -104 and cannot be taken for a line count. The
// entries must number kPsxIrPresetCount: with fewer, the rest would hold null keys, which the
// comparison in psx_ir_parse dereferences.
const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},
    {"3x", "3x", -103},          {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},
    {"7x", "7x", -107},          {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110},
    {"11x", "11x", -111},        {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114},
    {"15x", "15x", -115},        {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118},
    {"19x", "19x", -119},        {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122},
    {"23x", "23x", -123},        {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126},
    {"27x", "27x", -127},        {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130},
    {"31x", "31x", -131},        {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720},
    {"1080p", "1080p", 1080},    {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5K", 2880},
    {"8k", "8K", 4320},          {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

// "4K" matches a preset and gives 2160, "720" matches none and is read as 720 lines, and "720i"
// fails both.
bool psx_ir_parse(const char* text, int32_t* value) {
    if (text == nullptr || *text == '\0') return false;
    for (const PsxIrPreset& preset : k_psx_ir_presets) {
        if (equal_ignoring_ascii_case(text, preset.key)) {
            *value = preset.value;
            return true;
        }
    }
    return parse_line_count(text, value);
}

}  // extern "C"

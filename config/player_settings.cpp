/*
 * Holds the table of extra player settings and the code that checks and converts their texts.
 * player_setting_valid applies the limits common to all rows, then picks a check by the row's
 * kind, and the numeric kinds go through player_setting_number. Numbers are read and written with
 * from_chars and to_chars, so a comma-decimal locale cannot change them. Nothing here keeps state:
 * the table is constant and each function works from its arguments.
 */
#include "config/player_settings.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "config/runtime_config.h"

namespace QuelvaronV4 {

namespace {

// The upper end for rows without a practical limit. It is finite, so the range test needs no
// special case.
constexpr double kUnbounded = 1e12;
// The check uses >=, so the longest accepted text has 255 bytes.
constexpr size_t kMaxTextBytes = 256;
// A display-height threshold below this is not a real picture height.
constexpr double kMinLineThreshold = 240;

bool valid_choice(const PlayerSettingSpec& spec, const std::string& text) {
    // A row with no choices would give the list ",,", in which an empty text would be found; this
    // test prevents that.
    if (text.empty()) return false;
    // The commas on both sides make only complete words match: in ",off,fxaa,fxaa_hq," the text
    // "fxaa" is found and "fxa" is not. Case matters.
    const std::string list = std::string(",") + spec.choices + ",";
    return list.find("," + text + ",") != std::string::npos;
}

bool valid_resolution_word(const std::string& text) {
    int32_t value = 0;
    // Automatic resolution is a mode of its own, not a floor.
    return !text.empty() && psx_ir_parse(text.c_str(), &value) && value != -2;
}

bool valid_number(const PlayerSettingSpec& spec, const std::string& text) {
    double value = 0;
    if (!player_setting_number(text, &value)) return false;
    // from_chars accepts "nan" and "inf". A NaN compares false with both limits and would slip
    // through the range test, so isfinite is needed.
    if (!std::isfinite(value) || value < spec.min || value > spec.max) return false;
    // Judges the value and not its spelling: "2.0" and "1e2" are whole numbers, "2.5" is not.
    if (spec.kind == kPlayerSettingInteger && value != std::floor(value)) return false;
    // These two rows have a gap in their range that min and max cannot express: 0 switches the
    // limit off, 1 to 239 are refused, and 240 up to the row's maximum are accepted.
    const bool line_threshold = std::strcmp(spec.key, "match_display_max_lines") == 0 ||
                                std::strcmp(spec.key, "supersample_disable_at_lines") == 0;
    return !line_threshold || value == 0 || value >= kMinLineThreshold;
}

}  // namespace

// Rows follow the field order of PlayerSettingSpec. The 0, 0 range of choice, path and resolution
// rows is a filler that their checks do not read. Adding or removing a row means changing
// kExtraPlayerSettingCount too: with fewer rows than the count, the rest would be zeroed and their
// section and key would be null pointers.
const PlayerSettingSpec kExtraPlayerSettings[kExtraPlayerSettingCount] = {
    {"video", "antialiasing_mode", "Post-process antialiasing", "Display", kPlayerSettingChoice, 0, 0,
     "off,fxaa,fxaa_hq"},
    {"video", "bloom", "Bloom strength (0-2)", "Display", kPlayerSettingNumber, 0, 2, ""},
    {"video", "post_shader", "Post-effect chain (.pfx)", "Display", kPlayerSettingPath, 0, 0, ""},
    {"video", "supersample", "Supersample multiplier (1-4)", "Display", kPlayerSettingNumber, 1, 4, ""},
    {"video", "pgxp_tolerance", "PGXP tolerance (-1 disables clamp)", "Display", kPlayerSettingNumber, -1,
     kUnbounded, ""},
    {"video", "pgxp_position_fallback", "PGXP position fallback", "Display", kPlayerSettingBoolean, 0, 1, ""},
    {"video", "pgxp_preserve_projection", "Preserve PGXP projection", "Display", kPlayerSettingBoolean, 0, 1,
     ""},
    {"video", "pgxp_depth_buffer", "PGXP depth buffer", "Display", kPlayerSettingBoolean, 0, 1, ""},
    {"video", "fmv_chroma_smoothing", "FMV chroma smoothing", "Display", kPlayerSettingBoolean, 0, 1, ""},
    {"video", "fmv_crop_to_picture", "Crop movies to the picture", "Display", kPlayerSettingBoolean, 0, 1,
     ""},
    {"video", "texture_lod", "Texture mipmaps", "Display", kPlayerSettingChoice, 0, 0, "off,mipmap"},
    {"video", "anisotropic_filtering", "Anisotropic filtering (1-16)", "Display", kPlayerSettingInteger, 1,
     16, ""},
    {"video", "accurate_blending", "Accurate blending", "Display", kPlayerSettingBoolean, 0, 1, ""},
    {"video", "dithering", "Dithering", "Display", kPlayerSettingChoice, 0, 0, "off,on,fine"},
    {"video", "pgxp_color_correction", "PGXP color correction", "Display", kPlayerSettingBoolean, 0, 1, ""},
    {"video", "pgxp_seam", "PGXP seam correction", "Display", kPlayerSettingChoice, 0, 0, "off,fine,wide"},
    {"video", "pgxp_depth_threshold", "PGXP depth threshold", "Display", kPlayerSettingNumber, 0, kUnbounded,
     ""},
    {"video", "texture_window_batching", "Texture-window batching", "Display", kPlayerSettingBoolean, 0, 1,
     ""},
    {"video", "frame_generation_method", "Smooth-motion method", "Display", kPlayerSettingChoice, 0, 0,
     "redraw,reprojection"},
    {"video", "dynamic_resolution_min", "Automatic-resolution floor", "Display", kPlayerSettingResolution, 0,
     0, ""},
    {"video", "match_display_max_lines", "Display-match ceiling (0=none)", "Display", kPlayerSettingInteger,
     0, 8640, ""},
    {"video", "supersample_disable_at_lines", "Disable supersampling at height (0=never)", "Display",
     kPlayerSettingInteger, 0, 8640, ""},
    {"video", "geometry_correction", "PGXP vertex correction", "Display", kPlayerSettingBoolean, 0, 1, ""},
    {"video", "perspective_texturing", "Perspective-correct textures", "Display", kPlayerSettingBoolean, 0, 1,
     ""},
    {"runtime", "bios_hle_keep_intro", "Keep BIOS intro with kernel HLE", "General", kPlayerSettingBoolean, 0,
     1, ""},
    {"audio", "buffer_ms", "Audio buffer (milliseconds)", "General", kPlayerSettingInteger, 30, 500, ""},
    {"controller", "anti_deadzone", "Analog anti-deadzone (0-32767)", "General", kPlayerSettingInteger, 0,
     32767, ""},
    {"controller", "experimental_jogcon_force_feedback_invert", "Invert JogCon force feedback", "General",
     kPlayerSettingBoolean, 0, 1, ""},
    {"controller", "select_shortcuts", "Enable fallback Select shortcuts", "General", kPlayerSettingBoolean,
     0, 1, ""},
    {"runtime", "gpu_draw_timing", "GPU drawing time (some games need it to load)", "Advanced",
     kPlayerSettingBoolean, 0, 1, ""},
};

// For example "video.bloom"; the section is needed because the id must stand on its own outside
// the table.
std::string player_setting_id(const PlayerSettingSpec& spec) {
    return std::string(spec.section) + "." + spec.key;
}

std::string player_setting_text(double value) {
    char buf[64];
    // 17 significant digits are enough to read any double back exactly. The longest such text,
    // with sign, point and exponent, is about 24 characters, so 64 bytes suffice and the result
    // code needs no test.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    return std::string(buf, r.ptr);
}

namespace {

// from_chars takes neither leading white space nor a plus sign; both are
// accepted as before.
const char* skip_plus(const char* begin, const char* end) {
    while (begin != end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))) ++begin;
    // Only one plus sign is skipped, so "++1" still fails in from_chars.
    return begin != end && *begin == '+' ? begin + 1 : begin;
}

}  // namespace

bool player_setting_number(const std::string& text, double* out) {
    const char* end = text.data() + text.size();
    const char* begin = skip_plus(text.data(), end);
    double value = 0;
    const auto r = std::from_chars(begin, end, value);
    // The pointer test refuses anything after the number, including a trailing space: "1.5x" and
    // "1.5 " both fail. *out is written only on success.
    if (r.ec != std::errc() || r.ptr != end) return false;
    *out = value;
    return true;
}

double player_setting_leading_number(const std::string& text) {
    const char* end = text.data() + text.size();
    const char* begin = skip_plus(text.data(), end);
    double value = 0;
    const auto r = std::from_chars(begin, end, value);
    // Text after the number is ignored, so "12abc" gives 12. A number too large for a double gives
    // 0, as does a text without one.
    return r.ec == std::errc() ? value : 0;
}

bool player_setting_valid(const PlayerSettingSpec& spec, const std::string& text) {
    if (text.size() >= kMaxTextBytes) return false;
    // Applies to every kind, but matters most for paths, which have no further check below.
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    switch (spec.kind) {
        case kPlayerSettingBoolean:
            return text == "true" || text == "false";
        case kPlayerSettingPath:
            return true;
        case kPlayerSettingChoice:
            return valid_choice(spec, text);
        case kPlayerSettingResolution:
            return valid_resolution_word(text);
        // Integer and number rows land here, the two kinds whose min and max are read.
        default:
            return valid_number(spec, text);
    }
}

}  // namespace QuelvaronV4

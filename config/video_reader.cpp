/*
 * Fills a RuntimeConfig from the [video] table and, through read_launcher_table, one launcher
 * switch. An absent key leaves its field alone, so rc must already hold the defaults when it is
 * passed in. A value that breaks its rule ends the read with a std::runtime_error, and fields read
 * before it keep their new values. Small helpers handle words, ranges and resolutions; the group
 * functions call them in a fixed order, which decides which of several bad keys is reported.
 */
#include "config/video_reader.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "config/value_readers.h"
#include "platform/plat_file.h"

namespace QuelvaronV4 {

namespace {

using Words = std::initializer_list<std::pair<const char*, int32_t>>;

// The one parsed resolution that dynamic_resolution_min refuses; its message lists the same words
// as internal_resolution's, without "auto".
constexpr int32_t kIrAuto = -2;
// Bounds, both inclusive, for a resolution written as a TOML integer. A bare 1 is refused, while
// the scale 1x has to be written as text.
constexpr int64_t kIrLinesMin = 2;
constexpr int64_t kIrLinesMax = 8640;
constexpr int64_t kDisplayLinesMin = 240;
constexpr int32_t kFmvHoldMin = 4;
constexpr int32_t kFmvHoldMax = 3600;
constexpr int32_t kInterpolationFpsMin = 90;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Words compare exactly, letter case included.
bool find_word(const std::string& text, Words words, int32_t* value) {
    // `value` is written only on a match, so a failed lookup leaves the caller's field as it was.
    // Two words may share one number.
    for (const auto& [word, number] : words) {
        if (text == word) {
            *value = number;
            return true;
        }
    }
    return false;
}

// Reads `key` as one of `words`; `message` is the complete failure text
// apart from the offending word.
bool read_word(const TomlValue& t, const char* key, Words words, const char* message, int32_t& field) {
    if (!toml_has(t, key)) return false;
    const std::string text = toml_string(t, key);
    if (!find_word(text, words, &field)) fail(fmt::format("{}{}", message, text));
    return true;
}

bool read_int_range(const TomlValue& t, const char* key, int64_t lo, int64_t hi, const char* message,
                    int32_t& field) {
    if (!toml_has(t, key)) return false;
    const int64_t n = toml_int(t, key);
    // The bounds are cast to unsigned, so lo and hi must not be negative. With 640..7680, -1
    // becomes 2^64 - 1 and fails the upper test. The narrowing below loses nothing as long as hi
    // fits int32_t.
    if (!in_range_unsigned(n, static_cast<uint64_t>(lo), static_cast<uint64_t>(hi)))
        fail(fmt::format("{}{}", message, n));
    field = static_cast<int32_t>(n);
    return true;
}

void read_zero_or_lines(const TomlValue& t, const char* key, const char* message, int32_t& field) {
    if (!toml_has(t, key)) return;
    const int64_t n = toml_int(t, key);
    // Zero lies outside the range and means "off" or "no cap", so it is let through first: 0 and
    // 240 pass, 239 and -1 fail.
    if (n != 0 && !in_range_unsigned(n, kDisplayLinesMin, kIrLinesMax)) fail(fmt::format("{}{}", message, n));
    field = static_cast<int32_t>(n);
}

// A preset word or a line count, as text or as an integer.
bool resolution_value(const TomlValue& v, int32_t* out) {
    // Text is left wholly to psx_ir_parse; only integers meet the line bounds here. A value of
    // another type, such as a float or a boolean, gives false. Refusals are returned rather than
    // thrown because the two callers word their messages differently.
    if (toml_is_string(v)) return psx_ir_parse(toml_as_string(v).c_str(), out);
    if (!toml_is_integer(v)) return false;
    const int64_t n = toml_as_int(v);
    if (n < kIrLinesMin || n > kIrLinesMax) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

void read_resolutions(const TomlValue& t, RuntimeConfig& rc) {
    if (toml_has(t, "internal_resolution") &&
        !resolution_value(toml_get(t, "internal_resolution"), &rc.internal_resolution)) {
        fail(
            "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
            "auto, or a "
            "number of lines");
    }
    read_bool(t, "dynamic_resolution", rc.dynamic_resolution);
    if (toml_has(t, "dynamic_resolution_min")) {
        // Parsed into a local first, so that "auto" can be refused before rc changes. The key is
        // checked even when dynamic_resolution is false.
        int32_t floor = 0;
        if (!resolution_value(toml_get(t, "dynamic_resolution_min"), &floor) || floor == kIrAuto) {
            fail(
                "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                "display, or a "
                "number of lines");
        }
        rc.dynamic_resolution_min = floor;
    }
    read_int_range(
        t, "resolution_reference_lines", 120, 1024,
        "[video] resolution_reference_lines out of range (120..1024): ", rc.resolution_reference_lines);
    read_zero_or_lines(
        t, "match_display_max_lines",
        "[video] match_display_max_lines must be 0 (no cap) or 240..8640: ", rc.match_display_max_lines);
    read_zero_or_lines(
        t, "supersample_disable_at_lines",
        "[video] supersample_disable_at_lines must be 0 or 240..8640: ", rc.supersample_disable_at_lines);
    read_int_range(t, "window_width", 640, 7680,
                   "[video] window_width out of range (640..7680): ", rc.window_width);
}

void read_post_and_filters(const TomlValue& t, const std::filesystem::path& project_root, RuntimeConfig& rc) {
    read_bool(t, "antialiasing", rc.antialiasing);
    // A key of its own beside the `antialiasing` switch: neither is derived from the other here,
    // and both may be set.
    read_word(t, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": ", rc.antialiasing_mode);
    if (toml_has(t, "bloom")) {
        const double bloom = toml_number(t, "bloom");
        // Written as a negated range test so that a TOML nan fails too: every comparison with nan
        // is false, and `bloom < 0.0 || bloom > 2.0` would let it pass. The supersample test below
        // relies on the same form.
        if (!(bloom >= 0.0 && bloom <= 2.0))
            fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", bloom));
        rc.bloom = static_cast<float>(bloom);
    }
    if (toml_has(t, "post_shader")) {
        const std::string shader = toml_string(t, "post_shader");
        // An empty string acts like an absent key: nothing is resolved and post_shader keeps its
        // value. Other text is resolved with project_root.
        if (!shader.empty()) rc.post_shader = host_resolve(project_root, shader);
    }
    if (toml_has(t, "supersample")) {
        const double factor = toml_number(t, "supersample");
        if (!(factor >= 1.0 && factor <= 4.0))
            fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", factor));
        // Stored in thousandths, rounded to nearest by the added half: 1.5 gives 1500, and 1.2346
        // gives 1234.6 + 0.5, cut to 1235.
        rc.supersample_milli = static_cast<int32_t>(factor * 1000.0 + 0.5);
    }
    read_word(
        t, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
        "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": ", rc.texture_filtering);
    read_word(
        t, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
        "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": ", rc.fmv_filter);
    // Same numbering as UserSettings::renderer, so the two must change together.
    read_word(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": ", rc.renderer);
    read_bool(t, "offer_vulkan", rc.offer_vulkan);
}

void read_geometry(const TomlValue& t, RuntimeConfig& rc) {
    read_bool(t, "geometry_correction", rc.geometry_correction);
    read_bool(t, "perspective_texturing", rc.perspective_texturing);
    read_bool(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    // The flag tells a tolerance set in the file from the default, even when both have the same
    // value.
    if (toml_has(t, "pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.has_pgxp_tolerance = true;
    }
    // read_bool stands on the left because || stops at the first true operand: with the order
    // reversed, a flag that is already set would skip reading the key. The right operand keeps a
    // flag set earlier when this table lacks the key.
    rc.has_pgxp_position_fallback =
        read_bool(t, "pgxp_position_fallback", rc.pgxp_position_fallback) || rc.has_pgxp_position_fallback;
    read_bool(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    read_bool(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    // read_word writes an int32_t, so the word lands in a local and is then turned into the on/off
    // field. Without the key, texture_lod is not touched.
    int32_t lod = 0;
    if (read_word(t, "texture_lod", {{"off", 0}, {"mipmap", 1}},
                  "[video] texture_lod must be \"off\" or \"mipmap\": ", lod)) {
        rc.texture_lod = lod != 0;
    }
    if (toml_has(t, "anisotropic_filtering")) {
        const int32_t level = static_cast<int32_t>(toml_int(t, "anisotropic_filtering"));
        // Any whole level in the range is accepted, 3 as well as 4; powers of two are not
        // required.
        if (level < 1 || level > 16)
            fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", level));
        rc.anisotropic_filtering = level;
    }
    read_bool(t, "accurate_blending", rc.accurate_blending);
    // "scaled" is a second spelling of "on": both store 1.
    read_word(t, "dithering", {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}},
              "[video] dithering must be \"on\", \"fine\" or \"off\": ", rc.dithering);
    read_bool(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
    read_bool(t, "pgxp_color_correction", rc.pgxp_color_correction);
    if (toml_has(t, "pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    // Uses find_word directly because this message is complete in itself, whereas read_word would
    // append the offending word.
    if (toml_has(t, "pgxp_seam") &&
        !find_word(toml_string(t, "pgxp_seam"), {{"off", 0}, {"fine", 1}, {"wide", 2}}, &rc.pgxp_seam)) {
        fail("[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
    }
    read_bool(t, "pgxp_mod_only", rc.pgxp_mod_only);
}

void read_look_and_movies(const TomlValue& t, RuntimeConfig& rc) {
    read_word(t, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": ", rc.crt_filter);
    read_bool(t, "scanlines", rc.scanlines);
    if (toml_has(t, "scanline_strength")) {
        const double strength = toml_number(t, "scanline_strength");
        // Out-of-range strengths are clamped, not refused, unlike bloom: 1.7 becomes 1.0 and -0.2
        // becomes 0.0.
        rc.scanline_strength = strength < 0.0 ? 0.0 : (strength > 1.0 ? 1.0 : strength);
    }
    read_bool(t, "auto_skip_fmv", rc.auto_skip_fmv);
    read_bool(t, "offer_skip_fmv", rc.offer_skip_fmv);
    // Guest addresses and counts: the low 32 bits are what the guest sees.
    if (toml_has(t, "fmv_skip_total_table"))
        rc.fmv_skip_total_table = static_cast<uint32_t>(toml_int(t, "fmv_skip_total_table"));
    // These three keys are TOML integers, not the hexadecimal strings that parse_hex takes. A
    // literal such as 0x80010000 arrives as a positive 64-bit value and keeps its bits; -1 would
    // become 0xFFFFFFFF.
    if (toml_has(t, "fmv_skip_movie_id"))
        rc.fmv_skip_movie_id = static_cast<uint32_t>(toml_int(t, "fmv_skip_movie_id"));
    if (toml_has(t, "fmv_skip_end_total"))
        rc.fmv_skip_end_total = static_cast<uint32_t>(toml_int(t, "fmv_skip_end_total"));
    read_bool(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (toml_has(t, "fmv_skip_no_xa_hold")) {
        rc.fmv_skip_no_xa_hold = static_cast<int32_t>(toml_int(t, "fmv_skip_no_xa_hold"));
        // Both ends are allowed, so 4 and 3600 pass. The test runs only for a value from the file,
        // not for the default.
        if (rc.fmv_skip_no_xa_hold < kFmvHoldMin || rc.fmv_skip_no_xa_hold > kFmvHoldMax) {
            fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        }
    }
}

void read_pacing(const TomlValue& t, RuntimeConfig& rc) {
    read_bool(t, "low_latency_input", rc.low_latency_input);
    read_bool(t, "texture_window_batching", rc.texture_window_batching);
    read_bool(t, "render_thread", rc.render_thread);
    read_bool(t, "offer_render_pipeline", rc.offer_render_pipeline);
    read_bool(t, "present_thread", rc.present_thread);
    read_bool(t, "frame_generation", rc.frame_generation);
    int32_t method = 0;
    // The method is read and checked whether or not frame_generation is on, so a wrong word fails
    // even with the feature off.
    if (read_word(t, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
                  "[video] frame_generation_method must be \"redraw\"|\"reprojection\": ", method)) {
        rc.frame_generation_method = method != 0;
    }
    // The numbers match UserSettings::vsync, including -1 for adaptive, so 0 is the only value
    // that means no waiting.
    read_word(t, "vsync",
              {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
              "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": ", rc.vsync);
    read_bool(t, "frame_interpolation", rc.frame_interpolation);
    if (toml_has(t, "frame_interpolation_fps")) {
        const int32_t fps = static_cast<int32_t>(toml_int(t, "frame_interpolation_fps"));
        // 0 selects the display's rate and is exempt from the minimum. 60 and -1 are refused, 90
        // and 144 pass, and there is no upper limit here.
        if (fps != 0 && fps < kInterpolationFpsMin)
            fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = fps;
    }
    read_bool(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    if (toml_has(t, "aspect_ratio")) {
        const std::string ratio = toml_string(t, "aspect_ratio");
        // The format and the limits named in the message are left to parse_aspect_ratio; this code
        // only turns its refusal into an error that quotes the text.
        if (!parse_aspect_ratio(ratio, &rc.aspect_w, &rc.aspect_h)) {
            fail(fmt::format(
                "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. "
                "\"4:3\", \"16:9\"): {}",
                ratio));
        }
    }
}

}  // namespace

void read_video_table(const TomlValue& t, const std::filesystem::path& project_root, RuntimeConfig& rc) {
    read_int_range(t, "supersampling", 1, 32,
                   "[video] supersampling out of range (1..32): ", rc.supersampling);
    // 0 is a valid margin, so the value alone cannot show whether the file set it; the flag
    // records that. It is set only after the range test has passed.
    if (read_int_range(
            t, "depth24_trailing_margin", 0, 64,
            "[video] depth24_trailing_margin out of range (0..64): ", rc.depth24_trailing_margin)) {
        rc.has_depth24_trailing_margin = true;
    }
    read_bool(t, "fmv_crop_to_picture", rc.fmv_crop_to_picture);
    read_resolutions(t, rc);
    read_post_and_filters(t, project_root, rc);
    read_geometry(t, rc);
    read_look_and_movies(t, rc);
    read_pacing(t, rc);
}

void read_launcher_table(const TomlValue& t, RuntimeConfig& rc) {
    read_bool(t, "quick_controls", rc.quick_controls);
}

}  // namespace QuelvaronV4

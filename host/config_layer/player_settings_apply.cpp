/*
 * Converts between the host's runtime variables and the texts of the player's settings. One
 * direction builds a map from setting id to text out of the current variables; the other walks the
 * table of known settings, checks each saved text and hands it to a single dispatcher that writes
 * the variable. Both directions use the same ids and the same order of choice names, so a
 * setting's name list has to change in both places together. Three settings are also fetched from
 * or passed to the GPU code through calls instead of plain variables alone.
 */
#include "host/config_layer/player_settings_apply.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "config/player_settings.h"
#include "config/runtime_config.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampling.h"
#include "runtime/gpu/gpu_queue.h"

using QuelvaronV4::kExtraPlayerSettings;
using QuelvaronV4::PlayerSettingSpec;
using QuelvaronV4::player_setting_id;
using QuelvaronV4::player_setting_text;

namespace {

// Value::on compares with exactly "true", so these two spellings have to stay as they are for a
// written text to read back the same.
std::string bool_text(bool on) {
    return on ? "true" : "false";
}

// The name of an encoded choice; a code past the last name gives the last.
std::string choice_name(std::initializer_list<const char*> names, int32_t code) {
    // The code is clamped at both ends: with three names, -1 gives the first and 7 gives the
    // third. The list needs at least one name, since index 0 is read for a negative code.
    const int32_t last = static_cast<int32_t>(names.size()) - 1;
    return names.begin()[code < 0 ? 0 : code > last ? last : code];
}

// A value that matches a preset gives the preset's key, and any other value its decimal digits, so
// a resolution outside the table still has a text.
std::string resolution_text(int32_t value) {
    for (const PsxIrPreset& preset : k_psx_ir_presets) {
        if (preset.value == value) return preset.key;
    }
    return std::to_string(value);
}

// What one extra setting's runtime variable holds, by id.
std::map<std::string, std::string> extra_baseline(bool keep_intro, int32_t audio_buffer_ms) {
    // The ids here are the ones apply_one tests for. Integer switches become "true" for any
    // nonzero value, and the supersampling factor is divided back out of thousandths, so 1500 is
    // shown as 1.5.
    return {
        {"video.antialiasing_mode", choice_name({"off", "fxaa", "fxaa_hq"}, g_video_post_aa)},
        {"video.bloom", player_setting_text(g_video_bloom)},
        {"video.post_shader", g_video_post_shader},
        {"video.supersample", player_setting_text(g_video_ss_milli / 1000.0)},
        {"video.pgxp_tolerance", player_setting_text(g_video_pgxp_tolerance)},
        {"video.pgxp_position_fallback", bool_text(g_video_pgxp_position_fallback)},
        {"video.pgxp_preserve_projection", bool_text(g_video_pgxp_preserve_projection)},
        {"video.pgxp_depth_buffer", bool_text(g_video_pgxp_depth_buffer)},
        {"video.fmv_chroma_smoothing", bool_text(g_video_fmv_chroma)},
        {"video.fmv_crop_to_picture", bool_text(g_video_fmv_crop)},
        {"video.texture_lod", choice_name({"off", "mipmap"}, g_video_texture_lod)},
        {"video.anisotropic_filtering", std::to_string(g_video_aniso)},
        {"video.accurate_blending", bool_text(g_video_accurate_blending)},
        {"video.dithering", choice_name({"off", "on", "fine"}, g_video_dithering)},
        {"video.pgxp_color_correction", bool_text(g_video_pgxp_color_correction)},
        {"video.pgxp_seam", choice_name({"off", "fine", "wide"}, g_video_pgxp_seam)},
        {"video.pgxp_depth_threshold", player_setting_text(g_video_pgxp_depth_threshold)},
        {"video.texture_window_batching", bool_text(g_player_texture_window_batching)},
        {"video.frame_generation_method", choice_name({"redraw", "reprojection"}, g_frame_generation_method)},
        {"video.dynamic_resolution_min", resolution_text(g_video_dynres_min)},
        {"video.match_display_max_lines", std::to_string(g_video_match_max_lines)},
        {"video.supersample_disable_at_lines", std::to_string(g_video_ss_disable_at_lines)},
        {"video.geometry_correction", bool_text(g_video_geometry_correction)},
        {"video.perspective_texturing", bool_text(g_video_perspective_texturing)},
        {"runtime.bios_hle_keep_intro", bool_text(keep_intro)},
        {"runtime.gpu_draw_timing", bool_text(gpu_draw_timing())},
        {"audio.buffer_ms", std::to_string(audio_buffer_ms)},
        {"controller.anti_deadzone", std::to_string(controller_anti_deadzone)},
        {"controller.experimental_jogcon_force_feedback_invert", bool_text(g_jogcon_ffb_invert)},
        {"controller.select_shortcuts", bool_text(g_title_select_shortcuts)},
    };
}

// The text of one checked value as each kind's variables take it.
struct Value {
    // A reference, not a copy: the string it was built from has to outlive the Value.
    // apply_extra_player_settings meets this by using it within one call while the settings record
    // holds the text.
    const std::string& text;
    bool on() const { return text == "true"; }
    double number() const {
        double v = 0;
        QuelvaronV4::player_setting_number(text, &v);
        return v;
    }
    // The fraction is cut off, not rounded: 2.9 gives 2.
    int32_t integer() const { return static_cast<int32_t>(number()); }
    // Gives the position of the text in the list, or the list's length when no name matches.
    // Callers leave out the last choice and rely on this: pick({"off", "fxaa"}) gives 2 for
    // "fxaa_hq". Only a text already checked against the setting's choices may come here, because
    // an unknown one would also count as the last choice.
    int32_t pick(std::initializer_list<const char*> names) const {
        int32_t i = 0;
        for (const char* name : names) {
            if (text == name) return i;
            ++i;
        }
        return i;
    }
};

// Reverses resolution_text through the preset parser, with 0 as the starting value.
int32_t resolution_value(const std::string& text) {
    int32_t value = 0;
    psx_ir_parse(text.c_str(), &value);
    return value;
}

void apply_one(const std::string& id, const Value& v, bool& keep_intro, int32_t& audio_buffer_ms) {
    if (id == "video.antialiasing_mode") g_video_post_aa = v.pick({"off", "fxaa"});
    else if (id == "video.bloom") g_video_bloom = static_cast<float>(v.number());
    else if (id == "video.post_shader") g_video_post_shader = v.text;
    else if (id == "video.supersample") g_video_ss_milli = g_title_ss_milli = static_cast<int32_t>(v.number() * 1000 + 0.5);
    else if (id == "video.pgxp_tolerance") g_video_pgxp_tolerance_set = 1, g_video_pgxp_tolerance = static_cast<float>(v.number());
    else if (id == "video.pgxp_position_fallback") g_video_pgxp_position_fallback = v.on(), g_video_pgxp_position_fallback_set = 1;
    else if (id == "video.pgxp_preserve_projection") g_video_pgxp_preserve_projection = v.on();
    else if (id == "video.pgxp_depth_buffer") g_video_pgxp_depth_buffer = v.on();
    else if (id == "video.fmv_chroma_smoothing") g_video_fmv_chroma = v.on();
    else if (id == "video.fmv_crop_to_picture") g_video_fmv_crop = v.on();
    else if (id == "video.texture_lod") g_video_texture_lod = v.text == "off" ? 0 : 1;
    else if (id == "video.anisotropic_filtering") g_video_aniso = v.integer();
    else if (id == "video.accurate_blending") g_video_accurate_blending = v.on();
    else if (id == "video.dithering") g_video_dithering = v.pick({"off", "on"});
    else if (id == "video.pgxp_color_correction") g_video_pgxp_color_correction = v.on();
    else if (id == "video.pgxp_seam") g_video_pgxp_seam = v.pick({"off", "fine"});
    else if (id == "video.pgxp_depth_threshold") g_video_pgxp_depth_threshold = static_cast<float>(v.number());
    else if (id == "video.texture_window_batching") {
        // The variable feeds the settings pages through extra_baseline, while the renderer is told
        // by the call; with only one of the two, the shown and the active state would differ.
        g_player_texture_window_batching = v.on();
        gl_renderer_set_texture_window_batching(v.on());
    } else if (id == "video.frame_generation_method") g_frame_generation_method = v.text == "redraw" ? 0 : 1;
    else if (id == "video.dynamic_resolution_min") g_video_dynres_min = resolution_value(v.text);
    else if (id == "video.match_display_max_lines") g_video_match_max_lines = v.integer();
    else if (id == "video.supersample_disable_at_lines") g_video_ss_disable_at_lines = v.integer();
    else if (id == "video.geometry_correction") g_video_geometry_correction = v.on(), g_player_geometry_set = 1;
    else if (id == "video.perspective_texturing") g_video_perspective_texturing = v.on(), g_player_texture_set = 1;
    else if (id == "runtime.bios_hle_keep_intro") keep_intro = v.on();
    else if (id == "runtime.gpu_draw_timing") gpu_set_draw_timing(v.on());
    else if (id == "audio.buffer_ms") audio_buffer_ms = v.integer();
    else if (id == "controller.anti_deadzone") controller_anti_deadzone = v.integer();
    else if (id == "controller.experimental_jogcon_force_feedback_invert") g_jogcon_ffb_invert = v.on();
    else if (id == "controller.select_shortcuts") g_title_select_shortcuts = g_player_title_select_allowed ? v.on() : 0;
}

}  // namespace

std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int32_t audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir) {
    // Starts from the extra settings and adds the remaining ones by id. Call it after the layers
    // whose values should be shown, because it reads the variables as they are now.
    std::map<std::string, std::string> out = extra_baseline(keep_intro, audio_buffer_ms);
    out["video.fov_scale"] = player_setting_text(g_fov_scale);
    out["video.fast_boot"] = bool_text(fast_boot);
    out["video.bios_hle"] = bool_text(bios_hle);
    out["video.low_latency_input"] = bool_text(g_low_latency_input);
    out["memcard.dir"] = memcard_dir.string();
    out["controller.mouse_sensitivity"] = player_setting_text(g_mouse_sensitivity);
    out["controller.mouse_capture"] = bool_text(g_mouse_capture_wanted);
    return out;
}

void apply_extra_player_settings(const QuelvaronV4::UserSettings& settings, bool& keep_intro,
                                 int32_t& audio_buffer_ms) {
    // Walking the known settings instead of the saved record means that saved keys outside the
    // table are never applied, and that the order of writing follows the table.
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
        const std::string id = player_setting_id(spec);
        const auto it = settings.extra.find(id);
        // The check has to come before apply_one, which parses without reporting errors: a bad
        // text would otherwise be written as a number or as the last choice.
        if (it == settings.extra.end() || !QuelvaronV4::player_setting_valid(spec, it->second)) continue;
        apply_one(id, Value{it->second}, keep_intro, audio_buffer_ms);
    }
}

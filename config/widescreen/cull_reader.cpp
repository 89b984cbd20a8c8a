/*
 * Fills the off-screen reject settings of GameConfig from one parsed table. Plain address lists
 * are driven by a table of keys and fields, entries that carry instruction words go to the site
 * readers, and margins are range-checked here. Values are stored as they are read and a bad one
 * throws std::runtime_error, so cfg may be half filled after a throw.
 */
#include "config/widescreen/cull_reader.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "config/value_readers.h"
#include "config/widescreen/view_cone_reader.h"
#include "config/widescreen/cull_site_reader.h"
#include "config/widescreen/sxy_site_reader.h"

namespace QuelvaronV4 {

namespace {

constexpr int64_t kMaxClipEdgeWidth = 1024;
constexpr uint32_t kMaxGuardPixels = 256;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

void read_site_lists(const TomlValue& t, GameConfig& cfg) {
    // Pairs each TOML key with a pointer to its vector in cfg, so a new plain list needs one more
    // row here besides its field.
    const std::pair<const char*, std::vector<uint32_t>*> lists[] = {
        {"bias_sites", &cfg.cull_bias_sites},
        {"bias_lower_sites", &cfg.cull_bias_lower_sites},
        {"range_sites", &cfg.cull_range_sites},
        {"a1_sites", &cfg.cull_a1_sites},
        {"screen_x_sites", &cfg.cull_screen_x_sites},
        {"slti_sites", &cfg.cull_slti_sites},
        {"slti_lower_sites", &cfg.cull_slti_lower_sites},
        {"bltz_sites", &cfg.cull_bltz_sites},
        {"negsub_sites", &cfg.cull_negsub_sites},
        {"vxrange_sites", &cfg.cull_vxrange_sites},
        {"depth_sites", &cfg.cull_depth_sites},
        {"plane_nx_sites", &cfg.cull_plane_nx_sites},
        {"xclip_load_sites", &cfg.cull_xclip_load_sites},
        {"nclip_keep_sites", &cfg.cull_nclip_keep_sites},
        {"nclip_exact_sites", &cfg.cull_nclip_exact_sites},
        {"branch_keep_sites", &cfg.cull_branch_keep_sites},
        {"bgez_sites", &cfg.cull_bgez_sites},
        {"clip_edge_x_load_sites", &cfg.cull_clip_edge_x_load_sites},
    };
    for (const auto& [key, list] : lists) read_hex_list(t, key, *list);
}

// A missing key gives 0, which is also the lowest accepted value, so the caller cannot tell the
// two apart.
int32_t read_guard(const TomlValue& t, const char* key, const std::string& path) {
    if (!toml_has(t, key)) return 0;
    const int32_t pixels = toml_int32(t, key);
    // The cast covers the lower bound too: -1 becomes 4294967295 and is refused just as 257 is,
    // while 0 and 256 pass.
    if (static_cast<uint32_t>(pixels) > kMaxGuardPixels) {
        fail(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", path, key));
    }
    return pixels;
}

// A given list replaces the default immediates, an empty one included.
void read_immediates(const TomlValue& t, const char* key, std::vector<uint32_t>& list) {
    if (!toml_has(t, key)) return;
    list.clear();
    read_hex_list(t, key, list);
}

}  // namespace

void read_widescreen_cull(const TomlValue& t, const std::string& path, GameConfig& cfg) {
    read_site_lists(t, cfg);
    if (toml_has(t, "clip_edge_width")) {
        const int64_t width = toml_int(t, "clip_edge_width");
        // The range is tested while the value is still 64-bit; narrowing first would turn
        // 4294967297 into 1 and let it through.
        if (width < 1 || width > kMaxClipEdgeWidth) {
            fail(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", path));
        }
        cfg.cull_clip_edge_width = static_cast<uint32_t>(width);
    }
    // Each of these six assignments replaces the whole vector, so no entry that cfg held before
    // survives.
    cfg.cull_masked_reject_sites = read_masked_reject_sites(t);
    cfg.cull_packed_x_sites = read_packed_x_sites(t);
    cfg.cull_keep_sites = read_cull_keep_sites(t, path);
    cfg.cull_sxy_sites = read_sxy_cull_sites(t, path);
    cfg.cull_scale_sites = read_cull_scale_sites(t, path);
    cfg.cull_angle_sites = read_cull_angle_sites(t, path);
    if (toml_has(t, "aspect_cone")) read_aspect_cone(toml_table(t, "aspect_cone"), path, cfg);
    // Both guards are written even when their keys are absent, which resets them to 0.
    cfg.cull_guard_pixels = read_guard(t, "guard_pixels", path);
    cfg.cull_activation_guard_pixels = read_guard(t, "activation_guard_pixels", path);
    read_immediates(t, "screen_w_imms", cfg.cull_screen_w_imms);
    read_immediates(t, "screen_h_imms", cfg.cull_screen_h_imms);
    read_bool(t, "auto_screen_x", cfg.cull_auto_screen_x);
    read_bool(t, "auto_backdrop", cfg.cull_auto_backdrop);
}

}  // namespace QuelvaronV4

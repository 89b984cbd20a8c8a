/*
 * Copies background widening settings from parsed TOML into GameConfig. The public entry looks for
 * three sub-tables and handles each on its own, so one can be given without the others. Values go
 * straight into cfg as they are read, so a throw leaves the earlier ones already stored.
 */
#include "config/widescreen/background_reader.h"

#include <stdexcept>

#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

// Assigns only when the key exists, so a missing key leaves the value already in the field; a
// plain assignment would overwrite it.
void read_optional_hex_into(const TomlValue& t, const char* key, uint32_t& field) {
    if (toml_has(t, key)) field = read_optional_hex(t, key);
}

void read_bg2d(const TomlValue& t, GameConfig& cfg) {
    // These seven sites, and init_func at the end, are assigned whether or not their key is
    // present, unlike the four fields below that go through read_optional_hex_into.
    cfg.bg2d_count_site = read_optional_hex(t, "count_site");
    cfg.bg2d_startcol_site = read_optional_hex(t, "startcol_site");
    cfg.bg2d_startx_site = read_optional_hex(t, "startx_site");
    cfg.bg2d_stream_left_site = read_optional_hex(t, "stream_left_site");
    cfg.bg2d_stream_right_site = read_optional_hex(t, "stream_right_site");
    cfg.bg2d_bufbase_site = read_optional_hex(t, "bufbase_site");
    cfg.bg2d_cap_site = read_optional_hex(t, "cap_site");
    read_optional_hex_into(t, "layer_base", cfg.bg2d_layer_base);
    read_optional_hex_into(t, "ring_base", cfg.bg2d_ring_base);
    read_optional_hex_into(t, "map_size_addr", cfg.bg2d_map_size_addr);
    read_optional_hex_into(t, "layer_stride_addr", cfg.bg2d_layer_stride_addr);
    cfg.bg2d_ring_cols = read_positive_u32(t, "ring_cols", cfg.bg2d_ring_cols);
    cfg.bg2d_layer_count = read_positive_u32(t, "layer_count", cfg.bg2d_layer_count);
    cfg.bg2d_layer_struct_stride = read_positive_u32(t, "layer_struct_stride", cfg.bg2d_layer_struct_stride);
    cfg.bg2d_packet_cap = read_positive_u32(t, "packet_cap", cfg.bg2d_packet_cap);
    // The engine wraps column indices into the ring with a mask.
    if ((cfg.bg2d_ring_cols & (cfg.bg2d_ring_cols - 1)) != 0) {
        // A power of two shares no bit with the number below it: 32 & 31 is 0 and passes, while 48
        // & 47 is 32 and throws.
        throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
    }
    cfg.bg2d_init_func = read_optional_hex(t, "init_func");
}

}  // namespace

void read_widescreen_backgrounds(const TomlValue& widescreen, GameConfig& cfg) {
    if (toml_has(widescreen, "bg2d")) read_bg2d(toml_table(widescreen, "bg2d"), cfg);
    if (toml_has(widescreen, "backdrop")) {
        const TomlValue& t = toml_table(widescreen, "backdrop");
        read_hex_array(t, "x_sites", "widescreen.backdrop.x_sites", cfg.backdrop_x_sites);
        read_hex_array(t, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                       cfg.backdrop_unsquash_funcs);
    }
    if (toml_has(widescreen, "dome")) {
        read_hex_array(toml_table(widescreen, "dome"), "call_sites", "widescreen.dome.call_sites",
                       cfg.dome_call_sites);
    }
}

}  // namespace QuelvaronV4

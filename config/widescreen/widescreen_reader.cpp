/*
 * Turns the [widescreen] table of a parsed document into ws_* fields of GameConfig. The entry
 * point returns at once when the table is absent; otherwise it reads the table's own keys, then
 * passes the cull sub-table and the backgrounds to their own readers. Keys that depend on one
 * another are read together by a small helper that checks them right after reading. A bad value
 * ends the read with an exception and nothing is rolled back, so fields set before it stay changed
 * in cfg.
 */
#include "config/widescreen/widescreen_reader.h"

#include <stdexcept>

#include <fmt/format.h>

#include "config/value_readers.h"
#include "config/widescreen/background_reader.h"
#include "config/widescreen/cull_reader.h"
#include "config/widescreen/cull_site_reader.h"

namespace QuelvaronV4 {

namespace {

// Limits for a nonzero edge scale, both included. The error text in read_edge_scale spells out the
// same two numbers, so change them together.
constexpr int32_t kMinEdgeScale = 100;
constexpr int32_t kMaxEdgeScale = 400;

[[noreturn]] void fail(const std::string& path, const std::string& detail) {
    throw std::runtime_error(fmt::format("{}: [widescreen] {}", path, detail));
}

uint32_t read_address(const TomlValue& t, const char* key) {
    return parse_hex(toml_string(t, key), fmt::format("widescreen.{}", key));
}

// One of two exact words; `second` gives true.
bool read_choice(const TomlValue& t, const char* key, const char* first, const char* second,
                 const std::string& path) {
    // A missing key counts as the first word, so the caller's field becomes false whatever it held
    // before. The words are compared exactly: "Edges" is refused where "edges" passes.
    if (!toml_has(t, key)) return false;
    const std::string text = toml_string(t, key);
    if (text == first) return false;
    if (text == second) return true;
    fail(path, fmt::format("{} must be \"{}\" or \"{}\", got \"{}\"", key, first, second, text));
}

void read_sprite_tagging(const TomlValue& t, const std::string& path, GameConfig& cfg) {
    read_hex_array(t, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", cfg.ws_sprite_tag_funcs);
    if (toml_has(t, "sprite_anchor_addr")) cfg.ws_sprite_anchor_addr = read_address(t, "sprite_anchor_addr");
    // Zero stands for "no anchor", so an explicit address of 0 fails here just like a missing one.
    // An anchor without tag functions is accepted.
    if (!cfg.ws_sprite_tag_funcs.empty() && cfg.ws_sprite_anchor_addr == 0) {
        fail(path, "sprite_tag_funcs requires sprite_anchor_addr");
    }
}

void read_gameplay_gate(const TomlValue& t, const std::string& path, GameConfig& cfg) {
    const bool has_addr = toml_has(t, "gameplay_state_addr");
    // Comparing the two presence flags catches either key standing alone.
    if (has_addr != toml_has(t, "gameplay_state_values")) {
        fail(path, "gameplay_state_addr and gameplay_state_values must be set together");
    }
    if (!has_addr) return;
    cfg.ws_gameplay_state_addr = read_address(t, "gameplay_state_addr");
    read_hex_array(t, "gameplay_state_values", "widescreen.gameplay_state_values",
                   cfg.ws_gameplay_state_values);
    // Having both keys is not enough: a list without values fails too.
    if (cfg.ws_gameplay_state_values.empty()) fail(path, "gameplay_state_values must not be empty");
}

void read_left_hud_range(const TomlValue& t, const std::string& path, GameConfig& cfg) {
    const bool has_lo = toml_has(t, "nw_left_hud_packet_lo");
    if (has_lo != toml_has(t, "nw_left_hud_packet_hi")) {
        fail(path, "nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together");
    }
    if (!has_lo) return;
    cfg.ws_nw_left_hud_packet_lo = read_address(t, "nw_left_hud_packet_lo");
    cfg.ws_nw_left_hud_packet_hi = read_address(t, "nw_left_hud_packet_hi");
    // The low end must be strictly below the high end, so lo = hi = 0x1000 fails as well as a
    // swapped pair.
    if (cfg.ws_nw_left_hud_packet_lo >= cfg.ws_nw_left_hud_packet_hi) {
        fail(path, "nw_left_hud_packet range is empty or reversed");
    }
}

void read_edge_scale(const TomlValue& t, const std::string& path, GameConfig& cfg) {
    if (!toml_has(t, "nw_textured_edge_scale")) return;
    const int32_t scale = toml_int32(t, "nw_textured_edge_scale");
    // Zero skips the range test: 0, 100 and 400 pass, while 99 and 401 throw.
    if (scale != 0 && (scale < kMinEdgeScale || scale > kMaxEdgeScale)) {
        fail(path, "nw_textured_edge_scale must be 0 or in [100, 400]");
    }
    cfg.ws_nw_textured_edge_scale = scale;
}

// The first failure throws, so the order of these reads decides which error a document with
// several bad keys reports.
void read_keys(const TomlValue& t, const std::string& path, GameConfig& cfg) {
    read_sprite_tagging(t, path, cfg);
    read_bool(t, "hud_sprt_squash", cfg.ws_hud_sprt_squash);
    read_bool(t, "auto_ui_squash", cfg.ws_auto_ui_squash);
    cfg.ws_auto_ui_in_place = read_choice(t, "auto_ui_anchor", "edges", "in_place", path);
    cfg.ws_auto_ui_proportional = read_choice(t, "auto_ui_size", "original", "proportional", path);
    read_bool(t, "full_2d", cfg.ws_full_2d);
    read_bool(t, "gte_game_mode", cfg.ws_gte_game_mode);
    read_bool(t, "precise_nclip", cfg.ws_precise_nclip);
    read_gameplay_gate(t, path, cfg);
    read_bool(t, "native_wide", cfg.ws_native_wide);
    read_bool(t, "nw_hud_corners", cfg.ws_nw_hud_corners);
    read_left_hud_range(t, path, cfg);
    read_bool(t, "nw_backdrop", cfg.ws_nw_backdrop);
    read_bool(t, "clear_reveal", cfg.ws_clear_reveal);
    read_bool(t, "nw_flat_backdrop", cfg.ws_nw_flat_backdrop);
    read_bool(t, "nw_phase_backdrop", cfg.ws_nw_phase_backdrop);
    read_bool(t, "nw_textured_edges", cfg.ws_nw_textured_edges);
    read_edge_scale(t, path, cfg);
    read_bool(t, "nw_full_mirror", cfg.ws_nw_full_mirror);
    cfg.ws_signed_x_bound_sites = read_signed_x_bound_sites(t, path);
    read_bool(t, "offer", cfg.ws_offer);
    read_bool(t, "offer_ultrawide", cfg.ws_offer_ultrawide);
    read_bool(t, "adaptive_view", cfg.ws_adaptive_view);
}

}  // namespace

void read_widescreen_tables(const TomlValue& document, const std::string& path, GameConfig& cfg) {
    if (!toml_has(document, "widescreen")) return;
    const TomlValue& t = toml_table(document, "widescreen");
    read_keys(t, path, cfg);
    if (toml_has(t, "cull")) read_widescreen_cull(toml_table(t, "cull"), path, cfg);
    // Backgrounds get the whole [widescreen] table rather than a sub-table, and are read whether
    // or not a cull table exists.
    read_widescreen_backgrounds(t, cfg);
}

}  // namespace QuelvaronV4

/*
 * Reads the [netplay] table of a parsed game.toml into the GameConfig record and checks its keys
 * against each other. The only entry point is read_netplay_table, which hands the same table and
 * record to one helper per group of keys. Later helpers look at fields that earlier ones stored,
 * so the order of the calls is part of the logic. A broken rule ends in a std::runtime_error, and
 * whatever was stored before the throw stays in the record.
 */
#include "config/netplay_reader.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

// The error text in check_width_sites spells this limit out as 16, so the two change together.
constexpr size_t kWidthSitesMax = 16;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

void read_disc_requirements(const TomlValue& t, GameConfig& cfg) {
    read_bool(t, "content_negotiation", cfg.content_negotiation);
    read_bool(t, "require_cue", cfg.require_cue);
    if (toml_has(t, "required_tracks"))
        cfg.required_tracks = static_cast<int32_t>(toml_int(t, "required_tracks"));
    // The separate flag tells a written 0 from an absent key, which the number alone could not do.
    if (toml_has(t, "required_leadout_lba")) {
        cfg.required_leadout_lba = static_cast<int32_t>(toml_int(t, "required_leadout_lba"));
        cfg.has_required_leadout_lba = true;
    }
    if (toml_has(t, "required_disc_fp"))
        cfg.required_disc_fp = lower_ascii(toml_string(t, "required_disc_fp"));
    // The list goes through a local vector so that each entry can be lowered before it is
    // appended. Entries already in the record are kept.
    std::vector<std::string> fps;
    read_string_array(t, "required_disc_fps", fps);
    for (std::string& fp : fps) cfg.netplay_required_disc_fps.push_back(lower_ascii(fp));
}

void read_viewport_words(const TomlValue& t, GameConfig& cfg) {
    if (toml_has(t, "local_viewport")) cfg.local_viewport = lower_ascii(toml_string(t, "local_viewport"));
    // The test reads the record, not the table, so a value that was there before the call is
    // checked too. An empty word passes and means no split.
    if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split") {
        fail(
            fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.local_viewport));
    }
    if (toml_has(t, "local_viewport_aspect"))
        cfg.local_viewport_aspect = lower_ascii(toml_string(t, "local_viewport_aspect"));
    const std::string& aspect = cfg.local_viewport_aspect;
    if (!aspect.empty()) {
        if (aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive") {
            fail(
                fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or "
                            "\"adaptive\", got '{}'",
                            aspect));
        }
        // A known aspect word alone is not enough: without a split there is nothing for it to
        // apply to.
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
    }
}

// Runs after read_viewport_words, since it needs the final local_viewport. A key written as an
// empty string is refused here, while an absent key returns early.
void read_renderer(const TomlValue& t, GameConfig& cfg) {
    if (!toml_has(t, "local_viewport_renderer")) return;
    cfg.local_viewport_renderer = lower_ascii(toml_string(t, "local_viewport_renderer"));
    if (cfg.local_viewport_renderer != "native_wide" && cfg.local_viewport_renderer != "projection") {
        fail(fmt::format(
            "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
            cfg.local_viewport_renderer));
    }
    if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
}

// The width sites are patched in guest main RAM, so each must name one
// aligned word there, and aliases of one word would patch it twice.
void check_width_sites(const TomlValue& t, const GameConfig& cfg) {
    const std::vector<uint32_t>& sites = cfg.local_viewport_width_sites;
    if (sites.empty()) return;
    // The renderer must be named in this very table. A "projection" already present in the record
    // does not count.
    const bool projection =
        toml_has(t, "local_viewport_renderer") && cfg.local_viewport_renderer == "projection";
    if (!projection) fail("[netplay] local_viewport_width_sites requires projection renderer");
    if (sites.size() > kWidthSitesMax) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
    for (size_t i = 0; i < sites.size(); ++i) {
        if ((sites[i] & kMainRamWordMask) != 0)
            fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
        // Compares each site with those before it, at most 120 pairs for 16 sites. Masking first
        // makes two addresses that differ only in bits outside kPhysicalMask count as one word.
        for (size_t j = 0; j < i; ++j) {
            if ((sites[j] & kPhysicalMask) == (sites[i] & kPhysicalMask)) {
                fail("[netplay] duplicate local_viewport_width_sites address");
            }
        }
    }
}

void read_state_word(const TomlValue& t, GameConfig& cfg) {
    const bool has_addr = toml_has(t, "local_viewport_state_addr");
    const bool has_values = toml_has(t, "local_viewport_state_values");
    // True when exactly one of the two keys is present; with neither, the function returns below
    // without touching the record.
    if (has_addr != has_values) {
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    }
    if (!has_addr) return;
    if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
    cfg.local_viewport_state_addr =
        parse_hex(toml_string(t, "local_viewport_state_addr"), "netplay.local_viewport_state_addr");
    read_hex_array(t, "local_viewport_state_values", "netplay.local_viewport_state_values",
                   cfg.local_viewport_state_values);
    // An array written as [] gets past the pair check, because the key exists, so emptiness needs
    // its own test.
    if (cfg.local_viewport_state_values.empty())
        fail("[netplay] local_viewport_state_values must not be empty");
}

}  // namespace

void read_netplay_table(const TomlValue& document, GameConfig& cfg) {
    if (!toml_has(document, "netplay")) return;
    const TomlValue& t = toml_table(document, "netplay");
    read_disc_requirements(t, cfg);
    read_viewport_words(t, cfg);
    // The sites are stored before the renderer is read, but judged only after it, because their
    // check depends on the renderer.
    read_hex_array(t, "local_viewport_width_sites", "netplay.local_viewport_width_sites",
                   cfg.local_viewport_width_sites);
    read_renderer(t, cfg);
    check_width_sites(t, cfg);
    read_state_word(t, cfg);
}

}  // namespace QuelvaronV4

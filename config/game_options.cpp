/*
 * Reads the [[option]] tables of game_options.toml into a list, in file order. load_game_options
 * deals with the absent file and hands each table to read_option, which checks it and throws on
 * the first bad value, so one faulty option means no list at all.
 */
#include "config/game_options.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

#include "config/toml_access.h"
#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

GameOption read_option(const TomlValue& t) {
    GameOption option;
    option.name = toml_string(t, "name");
    option.addr =
        parse_hex(toml_string(t, "addr"), fmt::format("game_options [[option]] '{}' addr", option.name));
    // Stored in 32 bits as the record holds it, then checked.
    option.size = static_cast<uint32_t>(toml_int(t, "size"));
    // The option's name goes into these messages, which is why it is read before everything else.
    if (option.size != 1 && option.size != 2) {
        throw std::runtime_error(
            fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", option.name, option.size));
    }
    if (toml_has(t, "init_store_pc")) {
        option.init_store_pc = parse_hex(toml_string(t, "init_store_pc"),
                                         fmt::format("game_options '{}' init_store_pc", option.name));
    }
    // Without max there is no range, and min is not read at all.
    if (toml_has(t, "max")) {
        option.max = toml_int(t, "max");
        // min defaults to 0, so max = -1 without a min is rejected, while min = -5 with max = -1
        // is accepted. Equal bounds are allowed and leave one value.
        option.min = toml_has(t, "min") ? toml_int(t, "min") : 0;
        if (option.max < option.min) {
            throw std::runtime_error(
                fmt::format("game_options '{}' max ({}) < min ({})", option.name, option.max, option.min));
        }
        option.has_range = true;
    }
    return option;
}

}  // namespace

std::vector<GameOption> load_game_options(const std::filesystem::path& path) {
    std::vector<GameOption> options;
    if (path.empty()) return options;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    // Any failure to query the path ends here with an empty list, not just a missing file.
    if (ec || st.type() == std::filesystem::file_type::not_found) return options;
    const TomlValue doc = toml_parse_file(path);
    if (!toml_has(doc, "option")) return options;
    for (const TomlValue& t : toml_array(doc, "option")) options.push_back(read_option(toml_as_table(t)));
    return options;
}

}  // namespace QuelvaronV4

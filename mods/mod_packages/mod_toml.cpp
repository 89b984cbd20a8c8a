/*
 * Both entry points end in the same parse: the file one loads the bytes and passes them on as
 * text, so every input meets the depth and encoding check first.
 */
#include "mods/mod_packages/mod_toml.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "config/toml_access.h"
#include "mods/mod_packages/mod_files.h"

namespace QuelvaronV4 {

ModToml mod_toml_parse_file(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    // A failed read leaves as an exception, so an unreadable file is not parsed as empty text.
    if (!read_file(path, bytes, &error)) throw std::runtime_error(error);
    return mod_toml_parse_text(std::string(bytes.begin(), bytes.end()), path.string());
}

ModToml mod_toml_parse_text(const std::string& text, const std::string& name) {
    switch (toml_precheck(text)) {
        case TomlPrecheckResult::kTooDeep:
            throw std::runtime_error("TOML nesting is too deep");
        case TomlPrecheckResult::kNotUtf8:
            throw std::runtime_error("TOML text is not UTF-8");
        case TomlPrecheckResult::kOk:
            break;
    }
    std::istringstream in(text);
    return toml::parse<toml::discard_comments, std::map, std::vector>(in, name);
}

}  // namespace QuelvaronV4

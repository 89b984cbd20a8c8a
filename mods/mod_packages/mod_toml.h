// The one way the mod system parses TOML (manifests, the selection state,
// manifests inside archives). Tables are ordered maps, so key walks follow
// byte order.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <toml.hpp>

namespace QuelvaronV4 {

using ModToml = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// Reads the file through read_file's size limit and parses it. Throws a
// std::runtime_error holding read_file's message, "TOML nesting is too
// deep" or "TOML text is not UTF-8" (both refused before the parser, which
// would crash on them), or the parser's own exception. Messages carry no
// path prefix: the entry point that catches them adds it.
ModToml mod_toml_parse_file(const std::filesystem::path& path);
// Same for text already in memory; `name` stands for the file in the
// parser's messages.
ModToml mod_toml_parse_text(const std::string& text, const std::string& name);

}  // namespace QuelvaronV4

#include "config/toml_access.h"

#include <sstream>
#include <stdexcept>

#include "platform/plat_file.h"

namespace QuelvaronV4 {

namespace {

// The library parses nested arrays and inline tables recursively: a small
// hostile file nested thousands deep exhausts the stack. Real files stay far
// below this.
constexpr int kMaxNesting = 64;

size_t skip_comment(const std::string& text, size_t i) {
    while (i < text.size() && text[i] != '\n') ++i;
    return i;
}

// `i` is at the opening quote; returns the index just past the closing one
// (or the end of the text for an unterminated string, which the parser then
// reports).
size_t skip_string(const std::string& text, size_t i) {
    const char quote = text[i];
    const bool basic = quote == '"';
    const bool multi = text.compare(i, 3, std::string(3, quote)) == 0;
    i += multi ? 3 : 1;
    while (i < text.size()) {
        const char c = text[i];
        if (basic && c == '\\') {
            i += 2;
            continue;
        }
        if (!multi && c == '\n') return i;
        if (c == quote && (!multi || text.compare(i, 3, std::string(3, quote)) == 0)) {
            i += multi ? 3 : 1;
            // A multi-line string may end with up to two more quotes of its own.
            while (multi && i < text.size() && text[i] == quote) ++i;
            return i;
        }
        ++i;
    }
    return i;
}

bool nesting_within_limit(const std::string& text) {
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#') {
            i = skip_comment(text, i);
        } else if (c == '"' || c == '\'') {
            i = skip_string(text, i);
        } else {
            if (c == '[' || c == '{') {
                if (++depth > kMaxNesting) return false;
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            ++i;
        }
    }
    return true;
}

}  // namespace

TomlValue toml_parse_file(const std::filesystem::path& path) {
    std::string text;
    std::string reason;
    if (!plat_read_regular_file(path.string(), kTomlFileMaxBytes, &text, &reason))
        throw std::runtime_error(path.string() + ": cannot read: " + reason);
    if (!nesting_within_limit(text))
        throw std::runtime_error(path.string() + ": nested deeper than " + std::to_string(kMaxNesting) +
                                 " levels of brackets or braces");
    return toml_parse_text(text, path.string());
}

TomlValue toml_parse_text(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    return toml::parse(in, name);
}

const TomlValue& toml_empty_table() {
    static const TomlValue empty(toml::table{});
    return empty;
}

bool toml_has(const TomlValue& table, const std::string& key) {
    return table.is_table() && table.contains(key);
}

const TomlValue& toml_get(const TomlValue& table, const std::string& key) {
    return toml::find(table, key);
}

const TomlValue& toml_table(const TomlValue& table, const std::string& key) {
    return toml_as_table(toml::find(table, key));
}

bool toml_is_table(const TomlValue& v) {
    return v.is_table();
}
bool toml_is_array(const TomlValue& v) {
    return v.is_array();
}
bool toml_is_string(const TomlValue& v) {
    return v.is_string();
}
bool toml_is_integer(const TomlValue& v) {
    return v.is_integer();
}
bool toml_is_floating(const TomlValue& v) {
    return v.is_floating();
}
bool toml_is_boolean(const TomlValue& v) {
    return v.is_boolean();
}

std::string toml_as_string(const TomlValue& v) {
    return v.as_string().str;
}
bool toml_as_bool(const TomlValue& v) {
    return v.as_boolean();
}
int64_t toml_as_int(const TomlValue& v) {
    return v.as_integer();
}
double toml_as_float(const TomlValue& v) {
    return v.as_floating();
}
const TomlArray& toml_as_array(const TomlValue& v) {
    return v.as_array();
}
const TomlValue& toml_as_table(const TomlValue& v) {
    (void)v.as_table();
    return v;
}

std::string toml_string(const TomlValue& table, const std::string& key) {
    return toml_as_string(toml_get(table, key));
}
bool toml_bool(const TomlValue& table, const std::string& key) {
    return toml_as_bool(toml_get(table, key));
}
int64_t toml_int(const TomlValue& table, const std::string& key) {
    return toml_as_int(toml_get(table, key));
}
const TomlArray& toml_array(const TomlValue& table, const std::string& key) {
    return toml_as_array(toml_get(table, key));
}

double toml_number(const TomlValue& table, const std::string& key) {
    const TomlValue& v = toml_get(table, key);
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

}  // namespace QuelvaronV4

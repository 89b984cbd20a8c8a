#include "config/toml_access.h"

#include <sstream>

namespace QuelvaronV4 {

TomlValue toml_parse_file(const std::filesystem::path& path) {
    return toml::parse(path.string());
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

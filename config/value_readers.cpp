/*
 * Turns single TOML keys into C++ values and throws std::runtime_error with a config label when a
 * value breaks its rule. Optional keys share one pattern: toml_has is asked first, and an absent
 * key keeps the caller's value, a fallback or zero. Hexadecimal numbers go through parse_hex, from
 * one key or from a list, so the 32-bit limit and its error text exist once. The readers that take
 * an `out` vector append to it and never clear it.
 */
#include "config/value_readers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

namespace QuelvaronV4 {

namespace {

[[noreturn]] void throw_bad_hex(const std::string& text, const std::string& label) {
    throw std::runtime_error(
        fmt::format("config field '{}': expected hex string, got '{}' ({})", label, text, "stoul"));
}

// Skips the same leading white space as strtoull, so the minus found here is the one the
// conversion applied.
bool negative_sign(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i < text.size() && text[i] == '-';
}

// True for empty text too, so the caller tests the length itself. A "0x" prefix fails, since x is
// no hex digit.
bool all_hex_digits(const std::string& text) {
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

// unsigned long is 64 bits on this host, so the 32-bit limit is checked on
// the magnitude here rather than left to the conversion's range error.
uint32_t parse_hex(const std::string& text, const std::string& label) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull sets errno on overflow but never resets it, so an old ERANGE would refuse a good
    // value.
    errno = 0;
    const unsigned long long raw = std::strtoull(begin, &end, 16);
    if (end == begin || errno == ERANGE) throw_bad_hex(text, label);
    // For "-1" raw is 2^64 - 1; negating it again gives magnitude 1, which passes, and the low 32
    // bits return 0xFFFFFFFF. Testing raw itself would refuse "-1".
    const unsigned long long magnitude = negative_sign(text) ? (0ull - raw) : raw;
    if (magnitude > 0xFFFFFFFFull) throw_bad_hex(text, label);
    return static_cast<uint32_t>(raw);
}

std::string lower_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool read_bool(const TomlValue& table, const std::string& key, bool& field) {
    if (!toml_has(table, key)) return false;
    field = toml_bool(table, key);
    return true;
}

bool read_string(const TomlValue& table, const std::string& key, std::string& field) {
    if (!toml_has(table, key)) return false;
    field = toml_string(table, key);
    return true;
}

void read_hex_array(const TomlValue& table, const std::string& key, const std::string& label,
                    std::vector<uint32_t>& out) {
    if (!toml_has(table, key)) return;
    for (const TomlValue& entry : toml_array(table, key))
        out.push_back(parse_hex(toml_as_string(entry), label));
}

void read_string_array(const TomlValue& table, const std::string& key, std::vector<std::string>& out) {
    if (!toml_has(table, key)) return;
    for (const TomlValue& entry : toml_array(table, key)) out.push_back(toml_as_string(entry));
}

void read_hash_list(const TomlValue& table, const std::string& key, std::vector<std::string>& out) {
    if (!toml_has(table, key)) return;
    const TomlArray& list = toml_array(table, key);
    // An absent key is accepted, but a list that is present must name at least one hash.
    if (list.empty()) throw std::runtime_error("game." + key + " must not be empty");
    for (const TomlValue& entry : list) {
        const std::string hash = toml_as_string(entry);
        if (hash.size() != 64 || !all_hex_digits(hash)) {
            throw std::runtime_error("game." + key + " requires 64 hexadecimal characters per hash");
        }
        out.push_back(lower_ascii(hash));
    }
}

int32_t read_register_index(const TomlValue& table, const std::string& key, int32_t fallback,
                            const std::string& config_path) {
    if (!toml_has(table, key)) return fallback;
    const int32_t reg = toml_int32(table, key);
    // As unsigned, -1 becomes 0xFFFFFFFF, so one comparison refuses both ends. The fallback is
    // returned without this test.
    if (static_cast<uint32_t>(reg) > 31u) {
        throw std::runtime_error(
            fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", config_path, key));
    }
    return reg;
}

uint32_t read_positive_u32(const TomlValue& table, const std::string& key, uint32_t fallback) {
    if (!toml_has(table, key)) return fallback;
    const int64_t value = toml_int(table, key);
    // Tested on 64 bits before narrowing: 4294967296 is refused here, while a cast first would
    // turn it into 0.
    if (value < 1 || value > 0xFFFFFFFFll) {
        throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    }
    return static_cast<uint32_t>(value);
}

uint32_t read_optional_hex(const TomlValue& table, const std::string& key) {
    if (!toml_has(table, key)) return 0;
    return parse_hex(toml_string(table, key), fmt::format("widescreen.bg2d.{}", key));
}

void read_hex_list(const TomlValue& table, const std::string& key, std::vector<uint32_t>& out) {
    read_hex_array(table, key, fmt::format("widescreen.cull.{}", key), out);
}

int32_t toml_int32(const TomlValue& table, const std::string& key) {
    return static_cast<int32_t>(toml_int(table, key));
}

std::vector<const TomlValue*> table_array_entries(const TomlValue& table, const std::string& key) {
    std::vector<const TomlValue*> entries;
    if (!toml_has(table, key)) return entries;
    // The vector holds pointers to the entries and owns nothing, so `table` must outlive the
    // result.
    for (const TomlValue& entry : toml_array(table, key)) entries.push_back(&toml_as_table(entry));
    return entries;
}

}  // namespace QuelvaronV4

// The one place that touches the TOML library. Every TOML file the program
// reads goes through these helpers so that a move to another library version
// changes this file and its .cpp only, and no file reaches the parser
// unchecked.
//
// The library's own exceptions (missing key, wrong type) pass through these
// helpers unchanged: the readers are strict and report the library's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml.hpp>

namespace QuelvaronV4 {

using TomlValue = toml::value;
using TomlArray = std::vector<toml::value>;
using TomlSyntaxError = toml::syntax_error;

// Every TOML file the program reads is small; a larger one is refused unread.
constexpr uint64_t kTomlFileMaxBytes = 1024 * 1024;

// Why a file was refused before the parser saw it.
enum class TomlFileFault : int32_t {
    kNotRegularFile,  // a folder, FIFO or device
    kTooLarge,        // over kTomlFileMaxBytes
    kUnreadable,      // could not be opened or read
    kTooDeep,         // nested deeper than the parser can take
    kNotUtf8,
};

// The one-line refusal of toml_parse_file, naming the file.
class TomlFileError : public std::runtime_error {
  public:
    TomlFileError(TomlFileFault fault, const std::string& what) : std::runtime_error(what), fault_(fault) {}
    TomlFileFault fault() const { return fault_; }

  private:
    TomlFileFault fault_;
};

// The scan every TOML text passes before the parser sees it: the parser
// recurses over nested arrays, inline tables and dotted keys (a small
// hostile file exhausts the stack) and reads past its buffer on strings that
// are not UTF-8.
enum class TomlPrecheckResult : int32_t { kOk, kTooDeep, kNotUtf8 };
constexpr int32_t kTomlMaxNesting = 64;
TomlPrecheckResult toml_precheck(const std::string& text);
// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF), as every TOML string must be.
bool toml_utf8_valid(const std::string& text);

// Whole file; throws TomlSyntaxError on bad syntax (its text carries line and
// column) and a TomlFileError when it is not a regular file, is larger than
// kTomlFileMaxBytes, cannot be read, nests arrays, inline tables or dotted
// keys deeper than the parser can take, or is not UTF-8 outside its comments.
TomlValue toml_parse_file(const std::filesystem::path& path);
// Same, from text; `name` stands for the file name in error texts.
TomlValue toml_parse_text(const std::string& text, const std::string& name);

// A process-wide empty table, created once.
const TomlValue& toml_empty_table();

// True when `table` is a table holding `key`.
bool toml_has(const TomlValue& table, const std::string& key);
// The value of `key`; a missing key raises the library's error.
const TomlValue& toml_get(const TomlValue& table, const std::string& key);
// The value of `key`, which must be a table (the library's type error else).
const TomlValue& toml_table(const TomlValue& table, const std::string& key);

bool toml_is_table(const TomlValue& v);
bool toml_is_array(const TomlValue& v);
bool toml_is_string(const TomlValue& v);
bool toml_is_integer(const TomlValue& v);
bool toml_is_floating(const TomlValue& v);
bool toml_is_boolean(const TomlValue& v);

// Typed reads of one value; a value of another type raises the library's
// type error.
std::string toml_as_string(const TomlValue& v);
bool toml_as_bool(const TomlValue& v);
int64_t toml_as_int(const TomlValue& v);
double toml_as_float(const TomlValue& v);
const TomlArray& toml_as_array(const TomlValue& v);
// `v` itself when it is a table, else the library's type error.
const TomlValue& toml_as_table(const TomlValue& v);

// Typed reads of one key (missing key or wrong type: the library's error).
std::string toml_string(const TomlValue& table, const std::string& key);
bool toml_bool(const TomlValue& table, const std::string& key);
int64_t toml_int(const TomlValue& table, const std::string& key);
const TomlArray& toml_array(const TomlValue& table, const std::string& key);

// An integer converted, a float as it is; any other type raises the
// library's floating-point type error.
double toml_number(const TomlValue& table, const std::string& key);

}  // namespace QuelvaronV4

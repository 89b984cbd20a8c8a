/*
 * Guards and wraps the TOML parser. toml_parse_file reads a file under a size cap, runs
 * toml_precheck over the text and only then calls toml_parse_text, which does no checking of its
 * own. The precheck walks the bytes in one pass, steps over comments and strings, and counts
 * nesting with a state machine instead of recursing. The accessors at the end are thin calls into
 * the library.
 */
#include "config/toml_access.h"

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/plat_file.h"

namespace QuelvaronV4 {

namespace {

// Stops on the newline, not past it, so the scanner still sees the line end and resets its
// per-line state.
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
    // Three equal quotes open a multi-line string. An empty string has only two, so it counts as
    // single-line and closes on the first pass of the loop.
    const bool multi = text.compare(i, 3, std::string(3, quote)) == 0;
    i += multi ? 3 : 1;
    while (i < text.size()) {
        const char c = text[i];
        if (basic && c == '\\') {
            // Only basic strings have escapes; in single quotes a backslash is plain text. A
            // backslash as the last byte puts `i` one past the text size, which the callers' `<`
            // tests and the zero-padded byte reader below allow for.
            i += 2;
            continue;
        }
        // The line break is left for the scanner, so a missing quote does not swallow the lines
        // after it.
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

// Bytes from `i` that form one well-formed UTF-8 character, or 0.
size_t utf8_char_length(const std::string& text, size_t i) {
    // Past the end this gives 0, which is no continuation byte, so a character cut off by the end
    // of the text is refused without reading beyond the buffer.
    const auto byte = [&](size_t k) { return k < text.size() ? uint8_t(text[k]) : uint8_t(0); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    size_t n = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte (no overlongs, surrogates or > U+10FFFF)
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        // For example ED A0 80 would be the surrogate U+D800: its second byte 0xA0 is above 0x9F,
        // so the result is 0.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

bool utf8_valid(const std::string& text, size_t from, size_t to) {
    while (from < to) {
        const size_t n = utf8_char_length(text, from);
        if (n == 0) return false;
        from += n;
    }
    return true;
}

// What the parser must never see. It recurses (and the document's destructor
// after it) over nesting: open arrays and inline tables, the parts of a dotted
// key, and the parts of the [table] header the keys sit under; dotted keys
// also cost it time that grows with the square of their parts. It reads past
// the end of its buffer on a string that is not UTF-8 (comments it checks
// itself, safely).
class TomlPrecheck {
  public:
    enum Result { kOk, kTooDeep, kNotUtf8 };

    // Malformed UTF-8 returns at once, while excess nesting sets over_ and ends the loop. Bytes of
    // comments, strings and non-ASCII characters do not reach step(), so a bracket or dot inside a
    // quoted key is not counted.
    Result run(const std::string& text) {
        size_t i = 0;
        while (i < text.size() && !over_) {
            const char c = text[i];
            if (c == '#') {
                i = skip_comment(text, i);
                continue;
            }
            if (c == '"' || c == '\'') {
                const size_t end = skip_string(text, i);
                if (!utf8_valid(text, i, end)) return kNotUtf8;
                i = end;
                line_blank_ = false;
                continue;
            }
            if (uint8_t(c) >= 0x80) {
                const size_t n = utf8_char_length(text, i);
                if (n == 0) return kNotUtf8;
                line_blank_ = false;
                i += n;
                continue;
            }
            step(c);
            ++i;
        }
        return over_ ? kTooDeep : kOk;
    }

  private:
    struct Open {
        char kind;
        int dots;  // parts of the key this array or table is the value of
    };

    // Adds up every level the parser could be inside at this byte. After the header [a.b], the
    // text c.d = [[ gives 2 open brackets, 1 dot for c.d and 1 for the header, so 4.
    int depth() const { return int(open_.size()) + open_dots_ + header_dots_ + key_dots_ + owner_dots_; }
    void check() {
        if (depth() > kTomlMaxNesting) over_ = true;
    }
    bool in_inline_table() const { return !open_.empty() && open_.back().kind == '{'; }

    void push(char kind) {
        // The dots of the key before `=` move into this bracket's entry. They stay counted while
        // it is open, pop() takes the same number off, and brackets nested inside do not count
        // them again.
        open_.push_back(Open{kind, owner_dots_});
        open_dots_ += owner_dots_;
        owner_dots_ = 0;
        check();
    }
    void pop() {
        open_dots_ -= open_.back().dots;
        open_.pop_back();
        in_key_ = false;
    }

    void step(char c) {
        if (c == '\n') {
            // Inside an open bracket a line break is part of the value, so the key state is kept;
            // only at the top level does a new key or header begin.
            if (open_.empty()) {
                in_key_ = true;
                in_header_ = false;
                key_dots_ = owner_dots_ = 0;
            }
            line_blank_ = true;
            return;
        }
        const bool was_blank = line_blank_;
        if (c != ' ' && c != '\t' && c != '\r') line_blank_ = false;
        // A header needs `[` as the first visible character of a line with nothing open. In a = [
        // the key has already cleared line_blank_, so that bracket is an array.
        if (c == '[' && open_.empty() && was_blank) {
            in_header_ = in_key_ = true;
            header_dots_ = key_dots_ = 0;
            push('[');
        } else if (c == '[' || c == '{') {
            push(c);
            // The second bracket of [[a.b]] still leads to a key, whose dots must count. An array
            // after `=` holds values, where the dot of 1.5 must not.
            in_key_ = c == '{' || (in_header_ && open_.size() == 2);
            key_dots_ = 0;
        } else if ((c == ']' || c == '}') && !open_.empty()) {
            pop();
            // With [[a.b]] the first `]` leaves one bracket open, so the header's dots are settled
            // at the second. They then count for each line below until the next header.
            if (in_header_ && open_.empty()) {
                header_dots_ = key_dots_;
                key_dots_ = 0;
                in_header_ = false;
            }
        } else if (c == '.' && in_key_) {
            ++key_dots_;
            check();
        } else if (c == '=' && in_key_) {
            owner_dots_ = key_dots_;
            key_dots_ = 0;
            in_key_ = false;
        } else if (c == ',' && in_inline_table()) {
            // A comma starts a new key only in an inline table; in an array the next item is a
            // value.
            in_key_ = true;
            key_dots_ = owner_dots_ = 0;
        }
    }

    std::vector<Open> open_;
    int open_dots_ = 0;
    int header_dots_ = 0;
    int key_dots_ = 0;
    int owner_dots_ = 0;
    bool in_key_ = true;
    bool in_header_ = false;
    bool line_blank_ = true;
    bool over_ = false;
};

}  // namespace

bool toml_utf8_valid(const std::string& text) {
    return utf8_valid(text, 0, text.size());
}

TomlPrecheckResult toml_precheck(const std::string& text) {
    switch (TomlPrecheck().run(text)) {
        case TomlPrecheck::kTooDeep:
            return TomlPrecheckResult::kTooDeep;
        case TomlPrecheck::kNotUtf8:
            return TomlPrecheckResult::kNotUtf8;
        case TomlPrecheck::kOk:
            break;
    }
    return TomlPrecheckResult::kOk;
}

TomlValue toml_parse_file(const std::filesystem::path& path) {
    std::string text;
    std::string reason;
    if (!plat_read_regular_file(path.string(), kTomlFileMaxBytes, &text, &reason)) {
        // The kind of fault comes from errno, which has to be read before another call can
        // overwrite it.
        const TomlFileFault fault = errno == EISDIR || errno == EINVAL ? TomlFileFault::kNotRegularFile
                                    : errno == EFBIG                   ? TomlFileFault::kTooLarge
                                                                       : TomlFileFault::kUnreadable;
        throw TomlFileError(fault, path.string() + ": cannot read: " + reason);
    }
    switch (toml_precheck(text)) {
        case TomlPrecheckResult::kTooDeep:
            throw TomlFileError(TomlFileFault::kTooDeep, path.string() + ": nested deeper than " +
                                                             std::to_string(kTomlMaxNesting) +
                                                             " levels of arrays, tables or dotted keys");
        case TomlPrecheckResult::kNotUtf8:
            throw TomlFileError(TomlFileFault::kNotUtf8, path.string() + ": not UTF-8 text");
        case TomlPrecheckResult::kOk:
            break;
    }
    return toml_parse_text(text, path.string());
}

TomlValue toml_parse_text(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    return toml::parse(in, name);
}

const TomlValue& toml_empty_table() {
    // Built on the first call, which the language makes thread-safe for local statics.
    static const TomlValue empty(toml::table{});
    return empty;
}

bool toml_has(const TomlValue& table, const std::string& key) {
    return table.is_table() && table.contains(key);
}

const TomlValue& toml_get(const TomlValue& table, const std::string& key) {
    // The reference points into `table` and must not outlive that document.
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
// as_table() is called only for the type error it throws; returning `v` keeps the form the other
// helpers take.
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

/*
 * Turns the texts of a patch into bytes and enumeration values, and checks whether an option's
 * values fit the place they are written to. Names are looked up in small tables, while widths and
 * limits come from arrays indexed by the encoding's numeric value. An encoding outside those
 * arrays gets width and limit 0 and fits no range. The instruction check reads two little-endian
 * words and changes nothing.
 */
#include "mods/mod_packages/mod_patch_encoding.h"

#include <limits>

namespace QuelvaronV4 {

namespace {

// Both arrays are indexed by the numeric value of ModValueEncoding, so they must keep its order
// and have equal length; known() takes its bound from this one alone.
constexpr uint64_t kEncodingWidth[] = {1, 2, 4, 8};
constexpr uint64_t kEncodingMax[] = {255, 65535, 4294967295u, 4294967295u};

struct EncodingName {
    const char* name;
    ModValueEncoding value;
};
constexpr EncodingName kEncodings[] = {
    {"u8", ModValueEncoding::u8},
    {"u16le", ModValueEncoding::u16le},
    {"u32le", ModValueEncoding::u32le},
    {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
};

struct OpName {
    const char* name;
    ModIntegerPredicateOp value;
};
constexpr OpName kOps[] = {
    {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
    {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
};

// A linear search; `out` is written only on a match, which lets callers keep a preset value on
// failure.
template <typename Entry, size_t N, typename Value>
bool find_name(const Entry (&table)[N], const std::string& text, Value& out) {
    for (const Entry& entry : table) {
        if (text == entry.name) {
            out = entry.value;
            return true;
        }
    }
    return false;
}

bool hex_separator(char c) {
    return c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The cast to unsigned turns a negative value into a huge one, so a single comparison covers both
// ends.
bool known(ModValueEncoding encoding) {
    return uint32_t(encoding) < sizeof kEncodingWidth / sizeof kEncodingWidth[0];
}

uint32_t word_le(const std::vector<uint8_t>& bytes, uint64_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

}  // namespace

bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& bytes) {
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text)
        if (!hex_separator(c)) digits += c;
    // Tested before `bytes` is cleared, so this failure leaves the caller's data intact.
    // Separators are already gone, so "A B" counts as one pair and gives AB.
    if (digits.size() % 2 != 0) return false;
    bytes.clear();
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = hex_value(digits[i]);
        const int low = hex_value(digits[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

bool parse_value_encoding(const std::string& text, ModValueEncoding& out) {
    return find_name(kEncodings, text, out);
}

bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out) {
    return find_name(kOps, text, out);
}

uint64_t mod_encoding_width(ModValueEncoding encoding) {
    return known(encoding) ? kEncodingWidth[uint32_t(encoding)] : 0;
}

uint64_t mod_encoding_max(ModValueEncoding encoding) {
    return known(encoding) ? kEncodingMax[uint32_t(encoding)] : 0;
}

bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (!known(encoding)) return false;
    // The limit is moved instead of the value, as a signed overflow in the sum would be undefined
    // behaviour. After these two tests both sums can be formed.
    if (addend > 0 && (option.min > kMax - addend || option.max > kMax - addend)) return false;
    if (addend < 0 && (option.min < kMin - addend || option.max < kMin - addend)) return false;
    if (option.min + addend < 0) return false;
    // For u8 and an option of 0..250, an addend of 5 gives 255 and fits, while 6 gives 256 and
    // does not. A negative sum becomes huge when cast and is refused too.
    return uint64_t(option.max + addend) <= mod_encoding_max(encoding);
}

bool mod_linked_lui_ori(const std::vector<uint8_t>& bytes, uint64_t p) {
    // `p` is compared first, because the unsigned subtraction would wrap around for a position
    // past the end.
    if (p > bytes.size() || bytes.size() - p < 8) return false;
    const uint32_t lui = word_le(bytes, p);
    const uint32_t ori = word_le(bytes, p + 4);
    const uint32_t rt = (lui >> 16) & 31;
    // The words 3C080001 and 35088000 pass: the opcodes are 0F and 0D, and register 8 is loaded by
    // the first, then read and written by the second.
    return (lui >> 26) == 0x0F && ((lui >> 21) & 31) == 0 && rt != 0 && (ori >> 26) == 0x0D &&
           ((ori >> 21) & 31) == rt && ((ori >> 16) & 31) == rt;
}

}  // namespace QuelvaronV4

// The byte-level rules of guarded patches: hex texts, how an integer option
// value is encoded, and the integer comparison a patch can be tied to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_packages/mod_package.h"

namespace QuelvaronV4 {

// "DE AD_be ef" -> DE AD BE EF: "_" and white space are dropped, no prefix
// is understood. An odd digit count leaves `bytes` alone; a non-digit stops
// with the bytes before it. Both give false. "" gives true and no bytes.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& bytes);

// Exact, case-sensitive names; `out` is left alone on false.
bool parse_value_encoding(const std::string& text, ModValueEncoding& out);
bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out);

// Bytes an encoding occupies (8 for the LUI/ORI pair) and its largest value;
// 0 for a value outside the enumeration.
uint64_t mod_encoding_width(ModValueEncoding encoding);
uint64_t mod_encoding_max(ModValueEncoding encoding);

// Every value of the integer option's min..max, plus `addend`, is encodable;
// the sums are never formed where they would overflow.
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend);

// bytes[p..p+8) hold "lui rN, hi" then "ori rN, rN, lo" with one register
// rN other than r0 (little-endian words). False when fewer bytes remain.
bool mod_linked_lui_ori(const std::vector<uint8_t>& bytes, uint64_t p);

}  // namespace QuelvaronV4

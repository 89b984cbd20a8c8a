// The one rule for option values (conditions, constraint values, the user's
// selections) and the evaluation of an ordered_integer constraint.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mods/mod_packages/mod_package.h"

namespace QuelvaronV4 {

// True only for the canonical decimal form of a signed 64-bit value: no
// blanks, no "+", no leading zeros, no "-0".
bool parse_canonical_int64(const std::string& text, int64_t& value);

// Boolean: "true" or "false"; choice: one of its values; integer: canonical,
// within min..max and on the step grid from min.
bool valid_option_value(const ModOption& option, const std::string& value);

// Value of an option of the constraint's feature, by option id.
using ModOptionValueLookup = std::function<std::string(const std::string& option)>;

// Whether an ordered_integer constraint holds over the values the lookup
// gives; any other kind is false without a message. On failure `message`
// (when given) names the first failing pair by option label.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModOptionValueLookup& lookup, std::string* message);

}  // namespace QuelvaronV4

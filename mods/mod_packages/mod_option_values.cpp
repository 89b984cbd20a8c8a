/*
 * Decides whether option texts are acceptable and whether a chain of integer options is in order.
 * Both checks go through one strict integer parser, so a number has a single spelling everywhere.
 * The constraint check gets its values from a caller's lookup, which lets the same code judge
 * defaults or other selections.
 */
#include "mods/mod_packages/mod_option_values.h"

#include <cerrno>
#include <cstdlib>

namespace QuelvaronV4 {

bool parse_canonical_int64(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) return false;
    if (size_t(end - text.c_str()) != text.size()) return false;
    value = int64_t(v);
    // Converting back exposes other spellings: "007" gives "7" and "-0" gives "0". By now value
    // has been written, so use it only on true.
    return std::to_string(value) == text;
}

bool valid_option_value(const ModOption& option, const std::string& value) {
    if (option.type == kModOptionBoolean) return value == "true" || value == "false";
    if (option.type == kModOptionChoice) {
        for (const ModChoice& choice : option.choices)
            if (choice.value == value) return true;
        return false;
    }
    int64_t v = 0;
    if (!parse_canonical_int64(value, v)) return false;
    if (v < option.min || v > option.max || option.step <= 0) return false;
    // Unsigned subtraction avoids signed overflow over wide ranges. With min 10 and step 5, 20
    // passes (10 % 5 = 0) and 22 fails (12 % 5 = 2).
    return (uint64_t(v) - uint64_t(option.min)) % uint64_t(option.step) == 0;
}

namespace {

std::string option_name(const ModPackage& package, const ModConstraint& constraint, const std::string& id) {
    const ModOption* option = find_option(package, constraint.feature, id);
    return option ? option->label : id;
}

}  // namespace

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModOptionValueLookup& lookup, std::string* message) {
    if (constraint.kind != kModConstraintOrderedInteger) return false;
    // Comparing neighbours is enough, since the order carries along the chain.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& first_id = constraint.options[i - 1];
        const std::string& second_id = constraint.options[i];
        int64_t first = 0;
        int64_t second = 0;
        if (!parse_canonical_int64(lookup(first_id), first) || !parse_canonical_int64(lookup(second_id), second)) {
            if (message) *message = "constraint references a non-integer value";
            return false;
        }
        const bool nondecreasing = constraint.direction == kModDirectionNondecreasing;
        // Equal values pass in both directions.
        if (nondecreasing ? first <= second : first >= second) continue;
        if (message) {
            *message = option_name(package, constraint, first_id) +
                       (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                       option_name(package, constraint, second_id);
        }
        return false;
    }
    return true;
}

}  // namespace QuelvaronV4

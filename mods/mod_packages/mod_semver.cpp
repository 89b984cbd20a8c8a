/*
 * Parses version texts into three numbers and a prerelease, ranks them, and judges requirement
 * strings by that ranking. version_satisfies cuts off a range operator and leaves the order to
 * compare_semver, which parses both texts on each call; nothing is kept in between. A failed parse
 * shows only in the valid flag, so the numbers may be read only after checking it.
 */
#include "mods/mod_packages/mod_semver.h"

#include <limits>

namespace QuelvaronV4 {

namespace {

bool prerelease_byte_ok(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '+';
}

// Digits from `begin` to `end` as a non-negative int64; false on an empty
// run, a non-digit or a value above INT64_MAX.
bool read_component(const std::string& text, size_t begin, size_t end, int64_t& out) {
    if (begin == end) return false;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const int64_t digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further digit 7 still fits and gives INT64_MAX, while 8 is refused.
        if (value > (kMax - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

int sign_of_compare(const std::string& a, const std::string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_numbers(int64_t a, int64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

SemanticVersion parse_semver(const std::string& text) {
    SemanticVersion v;
    const size_t dash = text.find('-');
    // Dots after the dash must not split numbers: "1.2.3-rc.1" has its numeric part end at 5 and
    // keeps "rc.1" whole.
    const size_t numeric_end = dash == std::string::npos ? text.size() : dash;
    if (dash != std::string::npos) v.prerelease = text.substr(dash + 1);

    int64_t* const parts[3] = {&v.major, &v.minor, &v.patch};
    size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        size_t end = text.find('.', pos);
        if (end == std::string::npos || end > numeric_end) end = numeric_end;
        if (!read_component(text, pos, end, *parts[k])) return v;
        if (end < numeric_end) {
            pos = end + 1;
        } else if (k < 2) {
            return v;
        } else {
            pos = numeric_end;
        }
    }
    if (pos != numeric_end) return v;
    for (const char c : v.prerelease)
        if (!prerelease_byte_ok(c)) return v;
    v.valid = true;
    return v;
}

int compare_semver(const std::string& a, const std::string& b) {
    const SemanticVersion va = parse_semver(a);
    const SemanticVersion vb = parse_semver(b);
    // One unparsable side is enough for byte order, so "1.10" sorts below "1.9".
    if (!va.valid || !vb.valid) return sign_of_compare(a, b);
    if (const int c = compare_numbers(va.major, vb.major)) return c;
    if (const int c = compare_numbers(va.minor, vb.minor)) return c;
    if (const int c = compare_numbers(va.patch, vb.patch)) return c;
    if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
    // Digits in a prerelease are not read as numbers: "rc.10" sorts before "rc.2".
    return sign_of_compare(va.prerelease, vb.prerelease);
}

bool version_satisfies(const std::string& version, const std::string& requirement) {
    if (requirement.empty() || requirement == "*") return true;
    const auto starts = [&](const char* op) { return requirement.rfind(op, 0) == 0; };
    // The two-character operators go first; ">" would also match ">=1.0.0" and leave "=1.0.0" to
    // compare.
    if (starts(">=")) return compare_semver(version, requirement.substr(2)) >= 0;
    if (starts("<=")) return compare_semver(version, requirement.substr(2)) <= 0;
    if (starts(">")) return compare_semver(version, requirement.substr(1)) > 0;
    if (starts("<")) return compare_semver(version, requirement.substr(1)) < 0;
    if (starts("^")) {
        const std::string rest = requirement.substr(1);
        const SemanticVersion want = parse_semver(rest);
        const SemanticVersion have = parse_semver(version);
        // Only the major number is pinned: "^1.2.0" takes 1.9.3 but not 2.0.0, and "^0.2.0" takes
        // 0.9.0.
        return want.valid && have.valid && want.major == have.major && compare_semver(version, rest) >= 0;
    }
    return version == requirement;
}

}  // namespace QuelvaronV4

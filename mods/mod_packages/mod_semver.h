// Package versions: MAJOR.MINOR.PATCH with an optional "-" prerelease,
// ordered with byte-order prerelease comparison, and version requirements
// (">=", "<=", ">", "<", "^", "*" or an exact text).
#pragma once

#include <cstdint>
#include <string>

namespace QuelvaronV4 {

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;  // everything after the first "-"
    bool valid = false;
};

// Never throws; a text that does not parse gives `valid` false. The
// prerelease may hold only A-Z a-z 0-9 "." "-" "+": versions become folder
// names and plan lines, so a "/" or a control byte in one is refused here.
SemanticVersion parse_semver(const std::string& text);
// Negative, zero or positive. Two valid versions compare by number, then a
// release after its prereleases, then prereleases byte by byte; otherwise the
// whole texts compare as bytes.
int compare_semver(const std::string& a, const std::string& b);
// The operator after which the rest is taken as it stands (not trimmed).
bool version_satisfies(const std::string& version, const std::string& requirement);

}  // namespace QuelvaronV4

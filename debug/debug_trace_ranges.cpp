/*
 * Walks the text once with a pointer that parse_number and skip_space move forward, storing each
 * pair as soon as it passes its checks, so earlier slots may already be written when a later range
 * fails.
 */
#include "debug/debug_trace_ranges.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

const char* skip_space(const char* p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// One unsigned 32-bit number in C notation at p (after white space); null on
// a missing digit, a minus sign or an overflow.
const char* parse_number(const char* p, uint32_t* out) {
    p = skip_space(p);
    // strtoull would accept a minus sign and wrap the value, so it is turned away first.
    if (*p == '\0' || *p == '-') return nullptr;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(p, &end, 0);
    if (end == p || errno == ERANGE || value > 0xFFFFFFFFull) return nullptr;
    *out = static_cast<uint32_t>(value);
    return end;
}

}  // namespace

extern "C" int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* ranges, int capacity) {
    if (text == nullptr || ranges == nullptr || capacity < 0) return kTraceRangesBad;
    const char* p = skip_space(text);
    if (*p == '\0') return 0;
    int count = 0;
    for (;;) {
        uint32_t lo = 0;
        uint32_t hi = 0;
        p = parse_number(p, &lo);
        if (p == nullptr) return kTraceRangesBad;
        p = skip_space(p);
        if (*p != ',') return kTraceRangesBad;
        p = parse_number(p + 1, &hi);
        if (p == nullptr) return kTraceRangesBad;
        // Folding comes before the order check: 0x80010000,0x80020000 is stored as
        // 0x00010000,0x00020000, while 0x1FFFFFFF,0x20000000 folds to an upper end of 0 and is
        // refused.
        lo &= kPhysicalMask;
        hi &= kPhysicalMask;
        if (lo >= hi) return kTraceRangesBad;
        // Checked after the extra range has parsed, so a malformed one reads as bad, not full.
        if (count == capacity) return kTraceRangesFull;
        ranges[count++] = PsxTraceRange{lo, hi};
        p = skip_space(p);
        if (*p == '\0') return count;
        if (*p != ';') return kTraceRangesBad;
        p = skip_space(p + 1);
        // A trailing semicolon is an error: a range must follow.
        if (*p == '\0') return kTraceRangesBad;
    }
}

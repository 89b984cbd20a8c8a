// Parses a text list of guest address ranges ("lo,hi;lo,hi", C notation
// numbers, white space allowed around every token) into physical address
// pairs for a trace filter. Stateless.
#pragma once

#include <cstdint>

extern "C" {

struct PsxTraceRange {
    uint32_t lo;
    uint32_t hi;
};

inline constexpr int kTraceRangesBad = -1;
inline constexpr int kTraceRangesFull = -2;

// Stores each range folded to its 29-bit physical address (lo below hi) from
// the first slot on. Returns the number stored (0 for empty or blank text),
// kTraceRangesBad for a bad argument or syntax error, kTraceRangesFull when
// the text holds more ranges than `capacity`. On a negative result the slots
// are to be treated as unset.
int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* ranges, int capacity);

}  // extern "C"

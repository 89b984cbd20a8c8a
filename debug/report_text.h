// Bounded text building for the run report, the freeze files and the
// interpreter report. Safe inside a signal handler: no allocation, no locks,
// no stdio; the formatter understands the printf conversions these reports
// use (%s %c %d %u %ld %lu %lld %llu %x %X %lX %llX with 0-padding and a
// width, and %p).
#pragma once

#include <cstddef>
#include <cstdint>

struct ReportText {
    char* buf;
    size_t cap;   // bytes of buf; the text keeps one for its terminator
    size_t pos;   // length of the text so far
    bool cut;     // a piece was dropped because it did not fit
};

// An empty text over buf (buf[0] becomes 0 when cap is not 0).
void report_text_init(ReportText* t, char* buf, size_t cap);

// Appends one formatted piece whole, or drops it (pos unchanged, cut set)
// when it does not fit. Returns whether it was appended.
bool report_text_put(ReportText* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Appends text as the inside of a JSON string: control characters dropped
// (or turned into blanks), quotes and backslashes escaped, the escaped form
// cut to field - 1 bytes. Returns the bytes appended.
enum ReportEscapeControls : int32_t { REPORT_DROP_CONTROLS = 0, REPORT_BLANK_CONTROLS = 1 };
size_t report_text_put_escaped(ReportText* t, const char* text, size_t field, ReportEscapeControls controls);

// Lower-case hex of len bytes, whole or not at all.
bool report_text_put_hex_bytes(ReportText* t, const uint8_t* bytes, size_t len);

// Formats into a plain buffer like snprintf; returns the length the whole
// text needs (not counting the terminator).
size_t report_format(char* buf, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

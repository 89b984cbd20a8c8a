/*
 * Builds text in fixed buffers with a small printf-style formatter of its own. format_into walks
 * the format, takes the arguments and sends each character to a Sink, which stores what fits but
 * counts them all. report_text_put uses that count to keep a piece or roll it back, and
 * report_format returns it as the length needed. The escaping and hex writers skip the formatter
 * and append at pos directly. All state lives in the caller's ReportText or on the stack.
 */
#include "debug/report_text.h"

#include <cstdarg>
#include <cstring>

namespace {

// Output sink that counts everything and stores what fits.
struct Sink {
    char* out;
    size_t cap;
    size_t len;
    void ch(char c) {
        // No terminator is written here; the functions that own the sink place it.
        if (len < cap) out[len] = c;
        len++;
    }
    void str(const char* s, size_t n) {
        for (size_t i = 0; i < n; i++) ch(s[i]);
    }
};

// Digits come out lowest first and are sent in reverse; 24 places cover the 20 decimal digits of
// the largest 64-bit value. The sign goes before zeros but after blanks: -5 at width 4 gives
// "-005" with zero padding and "  -5" without.
void put_number(Sink* s, uint64_t v, bool negative, int base, bool upper, int width, bool zero) {
    char digits[24];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = set[v % (uint64_t)base];
        v /= (uint64_t)base;
    } while (v);
    int total = n + (negative ? 1 : 0);
    if (!zero)
        for (int i = total; i < width; i++) s->ch(' ');
    if (negative) s->ch('-');
    if (zero)
        for (int i = total; i < width; i++) s->ch('0');
    while (n) s->ch(digits[--n]);
}

void format_into(Sink* s, const char* fmt, va_list ap) {
    for (const char* p = fmt; *p; p++) {
        if (*p != '%') {
            s->ch(*p);
            continue;
        }
        p++;
        bool zero = false;
        int width = 0;
        if (*p == '0') {
            zero = true;
            p++;
        }
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int longs = 0;
        while (*p == 'l') {
            longs++;
            p++;
        }
        switch (*p) {
        case '%': s->ch('%'); break;
        case 'c': s->ch((char)va_arg(ap, int)); break;
        case 's': {
            const char* text = va_arg(ap, const char*);
            if (!text) text = "(null)";
            size_t n = strlen(text);
            for (size_t i = n; i < (size_t)width; i++) s->ch(' ');
            s->str(text, n);
            break;
        }
        case 'd': {
            // The number of l letters picks the argument type, which must match what the caller
            // passed or later arguments are misread.
            int64_t v = longs >= 2 ? va_arg(ap, long long) : longs ? va_arg(ap, long) : va_arg(ap, int);
            // Negating as unsigned keeps the most negative value from overflowing.
            put_number(s, v < 0 ? 0 - (uint64_t)v : (uint64_t)v, v < 0, 10, false, width, zero);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint64_t v = longs >= 2 ? va_arg(ap, unsigned long long)
                         : longs    ? va_arg(ap, unsigned long)
                                    : va_arg(ap, unsigned int);
            put_number(s, v, false, *p == 'u' ? 10 : 16, *p == 'X', width, zero);
            break;
        }
        case 'p':
            s->str("0x", 2);
            put_number(s, (uint64_t)(uintptr_t)va_arg(ap, void*), false, 16, false, 0, false);
            break;
        // The size of the argument is not known here, so going on would misread the rest. A lone %
        // at the end of the format also stops here, on the terminator.
        default: return;  // an unknown conversion ends the piece
        }
    }
}

}  // namespace

void report_text_init(ReportText* t, char* buf, size_t cap) {
    *t = ReportText{buf, cap, 0, false};
    if (cap) buf[0] = 0;
}

bool report_text_put(ReportText* t, const char* fmt, ...) {
    if (t->pos + 1 >= t->cap) {
        t->cut = true;
        return false;
    }
    Sink s{t->buf + t->pos, t->cap - t->pos, 0};
    va_list ap;
    va_start(ap, fmt);
    format_into(&s, fmt, ap);
    va_end(ap);
    // The sink's room includes the terminator's byte, so 8 bytes left take at most 7 characters. A
    // longer piece has already written over the tail, and the zero put back at pos hides it.
    if (s.len >= s.cap) {
        t->buf[t->pos] = 0;
        t->cut = true;
        return false;
    }
    t->pos += s.len;
    t->buf[t->pos] = 0;
    return true;
}

size_t report_text_put_escaped(ReportText* t, const char* text, size_t field, ReportEscapeControls controls) {
    size_t start = t->pos;
    size_t limit = t->cap ? t->cap - 1 : 0;
    size_t used = 0;
    for (const char* p = text ? text : ""; *p; p++) {
        unsigned char c = (unsigned char)*p;
        char piece[2];
        size_t n = 0;
        if (c < 32) {
            if (controls == REPORT_DROP_CONTROLS) continue;
            piece[n++] = ' ';
        } else {
            if (c == '"' || c == '\\') piece[n++] = '\\';
            piece[n++] = (char)c;
        }
        // An escape pair goes in whole or not at all: with field 4, the text ab"c gives ab, as the
        // escaped quote would need 2 + 2 + 1 bytes. Stopping here does not set cut.
        if (used + n + 1 > field || t->pos + n > limit) break;
        memcpy(t->buf + t->pos, piece, n);
        t->pos += n;
        used += n;
    }
    if (t->cap) t->buf[t->pos] = 0;
    return t->pos - start;
}

bool report_text_put_hex_bytes(ReportText* t, const uint8_t* bytes, size_t len) {
    // Two digits per byte plus the terminator must fit, so one byte needs 3 free. Zero bytes count
    // as success even in a full buffer.
    if (!t->cap || t->pos + len * 2 >= t->cap) {
        if (len) t->cut = true;
        return len == 0;
    }
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        t->buf[t->pos++] = kHex[bytes[i] >> 4];
        t->buf[t->pos++] = kHex[bytes[i] & 15];
    }
    t->buf[t->pos] = 0;
    return true;
}

size_t report_format(char* buf, size_t cap, const char* fmt, ...) {
    Sink s{buf, cap, 0};
    va_list ap;
    va_start(ap, fmt);
    format_into(&s, fmt, ap);
    va_end(ap);
    // With cap 8 and a text of 10 characters, 7 are kept and 10 is returned, so a result of cap or
    // more means the text was cut.
    if (cap) buf[s.len < cap ? s.len : cap - 1] = 0;
    return s.len;
}

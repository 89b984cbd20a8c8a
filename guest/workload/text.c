/* Text: a small printf (a switch over the conversions), a table-driven
   CRC-32 checked against the bitwise one, and string round trips. */
#include <stdarg.h>

#include "workload.h"

typedef struct Out {
    char* p;
    /* Room left, counting the byte kept for the terminator. */
    int left;
    /* Length of the full text, including what did not fit. */
    int written;
} Out;

/* Stops storing at one free byte but goes on counting. With size 4, "abcdef" leaves "abc" and a
   count of 6. */
static void put(Out* o, char c) {
    if (o->left > 1) {
        *o->p++ = c;
        o->left--;
    }
    o->written++;
}

/* Digits come out lowest first and are printed in reverse. The do loop gives zero its one digit.
   width is a minimum: 42 with width 5 and pad '0' gives 00042, and a longer number is not cut. */
static void put_unsigned(Out* o, uint32_t v, uint32_t radix, int upper, int width, char pad) {
    char digits[12];
    int n = 0;
    do {
        uint32_t d = v % radix;
        digits[n++] = (char)(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        v /= radix;
    } while (v);
    while (width-- > n) put(o, pad);
    while (n) put(o, digits[--n]);
}

/* Returns the untruncated length, so a result of size or more means the text was cut. A size of 0
   writes nothing, not even the terminator. */
int text_format(char* out, int size, const char* fmt, ...) {
    va_list ap;
    Out o = {out, size, 0};
    va_start(ap, fmt);
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            put(&o, *fmt);
            continue;
        }
        ++fmt;
        char pad = ' ';
        int width = 0;
        if (*fmt == '0') {
            pad = '0';
            ++fmt;
        }
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        switch (*fmt) {
        case 'd': {
            int32_t v = va_arg(ap, int32_t);
            if (v < 0) {
                put(&o, '-');
                /* The sign is already out and takes one column, so -42 under %05d gives -0042. The
                   unsigned negation also handles the most negative value. */
                put_unsigned(&o, 0u - (uint32_t)v, 10, 0, width - 1, pad);
            } else {
                put_unsigned(&o, (uint32_t)v, 10, 0, width, pad);
            }
            break;
        }
        case 'u': put_unsigned(&o, va_arg(ap, uint32_t), 10, 0, width, pad); break;
        case 'x': put_unsigned(&o, va_arg(ap, uint32_t), 16, 0, width, pad); break;
        case 'X': put_unsigned(&o, va_arg(ap, uint32_t), 16, 1, width, pad); break;
        case 'o': put_unsigned(&o, va_arg(ap, uint32_t), 8, 0, width, pad); break;
        case 'b': put_unsigned(&o, va_arg(ap, uint32_t), 2, 0, width, pad); break;
        case 'c': put(&o, (char)va_arg(ap, int)); break;
        case 's': {
            const char* s = va_arg(ap, const char*);
            int len = 0;
            while (s[len]) ++len;
            while (width-- > len) put(&o, pad);
            while (*s) put(&o, *s++);
            break;
        }
        case '%': put(&o, '%'); break;
        /* The format ended right after '%'. Stepping back lets the loop's own increment land on
           the terminator instead of past it. */
        case 0: --fmt; break;
        default:
            put(&o, '?');
            break;
        }
    }
    va_end(ap);
    if (o.left > 0) *o.p = 0;
    return o.written;
}

static uint32_t s_crc_table[256];

static void crc_init(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crc_table[i] = c;
    }
}

uint32_t text_crc32(const void* data, size_t n) {
    const uint8_t* p = data;
    uint32_t c = ~0u;
    /* Entry 1 is non-zero once the table is built, so it serves as the flag. Entry 0 could not,
       being 0 in the finished table too. */
    if (!s_crc_table[1]) crc_init();
    while (n--) c = s_crc_table[(c ^ *p++) & 0xFFu] ^ (c >> 8);
    return ~c;
}

static uint32_t crc_bitwise(const uint8_t* p, size_t n) {
    uint32_t c = ~0u;
    while (n--) {
        c ^= *p++;
        /* 0u - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
           applied without a branch or the table. */
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

static int32_t parse_int(const char* s, int radix) {
    int32_t v = 0;
    int neg = 0;
    if (*s == '-') {
        neg = 1;
        ++s;
    }
    for (; *s; ++s) {
        int d;
        switch (*s) {
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            d = *s - '0';
            break;
        case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
            d = *s - 'a' + 10;
            break;
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
            d = *s - 'A' + 10;
            break;
        default:
            return v;
        }
        /* Wraps modulo 2^32, so eight hex digits with the top bit set come back as the matching
           negative int32_t. */
        v = (int32_t)((uint32_t)v * (uint32_t)radix + (uint32_t)d);
    }
    return neg ? (int32_t)(0u - (uint32_t)v) : v;
}

void text_round(uint32_t seed) {
    char line[64];
    uint64_t rng = seed * 7919ull + 13;
    for (int i = 0; i < 12; ++i) {
        uint32_t r = (uint32_t)rng64_next(&rng);
        /* The shift of 0 to 8 varies the number of digits while keeping the sign. */
        int32_t v = (int32_t)r >> (i % 9);
        text_format(line, sizeof line, "%d", v);
        check(parse_int(line, 10) == v, 0x600);
        text_format(line, sizeof line, "%08X", r);
        check(parse_int(line, 16) == (int32_t)r, 0x601);
        text_format(line, sizeof line, "%x", r >> 3);
        check(parse_int(line, 16) == (int32_t)(r >> 3), 0x602);
        text_format(line, sizeof line, "%o", r & 0xFFFFFu);
        check(parse_int(line, 8) == (int32_t)(r & 0xFFFFFu), 0x603);
        int n = text_format(line, sizeof line, "[%5s|%c|%b|%%]", "ab", 'Z' - i, r & 0xFFu);
        /* The length test comes first because line[n - 1] is the last character only if nothing
           was cut. The longest case here is 20 characters. */
        check(n < (int)sizeof line && line[0] == '[' && line[n - 1] == ']', 0x604);
        uint32_t crc = text_crc32(line, (size_t)n);
        check(crc == crc_bitwise((const uint8_t*)line, (size_t)n), 0x605);
        check_mix(crc);
    }
}

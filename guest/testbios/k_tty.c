/* The console (std_io): the "tty" device, whose output goes to the DUART's
   transmit register A (0x1F802023, the debug terminal's port) or, mounted
   as the dummy console, nowhere; putchar/puts/printf on fd 1, getchar/gets
   on fd 0 (the console has no input, so they see the end at once); and the
   kernel's hang reports. */
#include <stdarg.h>

#include "kernel.h"

/* Text goes out one byte at a time: k_printf, k_puts and the echo of k_gets end in k_putchar,
   which expands tabs and line ends and writes to fd 1. The device behind that descriptor stores
   the byte in the port or drops it. Both devices carry the same name, so one can replace the other
   while callers keep using fd 1. The output column is the state kept here between calls. */
#define DUART_THRA IO8(0x1F802023u)
#define TTY_DUART 3u /* device flags: a terminal, with a port */
#define TTY_DUMMY 1u

u32 k_write(u32 fd, u32 src, u32 len);
u32 k_remove_device(u32 name);

static u32 s_column;

/* The console's init, open, in/out and ioctl: nothing to do (A0:5B-5E
   are these too). */
u32 k_dev_tty_none(void) {
    return 0;
}

static u32 tty_read(FCB* f, u32 dst, u32 len) {
    (void)f;
    (void)dst;
    (void)len;
    return 0;
}

static u32 tty_write(FCB* f, u32 src, u32 len) {
    if (f->dcb->flags == TTY_DUART)
        for (u32 i = 0; i < len; ++i) DUART_THRA = ((const u8*)src)[i];
    return len;
}

static u32 add_tty(u32 flags) {
    DCB d;
    k_fill(&d, 0, sizeof d);
    d.name = (u32) "tty";
    d.flags = flags;
    d.sector = 1;
    d.long_name = (u32) "CONSOLE";
    d.init = d.open = d.close = d.ioctl = d.inout = (u32)k_dev_tty_none;
    d.read = (u32)tty_read;
    d.write = (u32)tty_write;
    return k_add_device((u32)&d);
}

u32 k_add_tty_device(void) {
    return add_tty(TTY_DUART);
}

u32 k_add_null_device(void) {
    return add_tty(TTY_DUMMY);
}

u32 k_flush_std_io(void) {
    /* k_getchar reads fd 0 and k_putchar writes fd 1, so the two opens have to land on these
       descriptors in that order. */
    k_close(0);
    k_close(1);
    k_open((u32) "tty00:", OPEN_READ);
    k_open((u32) "tty00:", OPEN_WRITE);
    return 0;
}

/* 0: the dummy console, 1: the DUART; anything else leaves none. */
u32 k_kernel_redirect(u32 flag) {
    /* The old device goes first, as both kinds share the name; the standard files are renewed
       last, so that they find the new one. */
    k_remove_device((u32) "tty");
    if (flag == 0) k_add_null_device();
    if (flag == 1) k_add_tty_device();
    k_flush_std_io();
    return 0;
}

static void out(u8 c) {
    k_write(1, (u32)&c, 1);
}

u32 k_putchar(u32 c) {
    c &= 0xFF;
    if (c == '\t') {
        /* Spaces up to the next multiple of 8, at least one: from column 5 three go out, from
           column 8 eight. The tab itself is not sent. */
        do {
            out(' ');
        } while (++s_column & 7);
        return c;
    }
    if (c == '\n') {
        out('\r');
        s_column = 0;
    } else if (c == '\r') {
        s_column = 0;
    } else {
        ++s_column;
    }
    out((u8)c);
    return c;
}

void k_tty_text(const char* s) {
    while (*s) k_putchar((u8)*s++);
}

u32 k_puts(u32 s) {
    k_tty_text(s ? (const char*)s : "<NULL>");
    return 0;
}

u32 k_getchar(void) {
    u8 c;
    /* The mask keeps a character within 0 to 0x7F, so it can't be taken for the end value. */
    return k_read(0, (u32)&c, 1) == 1 ? c & 0x7Fu : 0xFFFFFFFFu;
}

/* A line into dst (128 bytes with its end), echoed; ends at CR or LF, or
   when the console has nothing more to give. */
u32 k_gets(u32 dst) {
    u8* d = (u8*)dst;
    u32 n = 0, literal = 0;
    for (;;) {
        u32 c = k_getchar();
        if (c == 0xFFFFFFFFu) break;
        if (!literal) {
            /* 0x16 makes the next character literal: it skips the tests below, so even a CR or a
               backspace is stored. */
            if (c == 0x16) {
                literal = 1;
                continue;
            }
            if (c == '\r' || c == '\n') break;
            if (c == 8 || c == 0x7F) {
                if (n) {
                    --n;
                    k_tty_text("\b \b");
                }
                continue;
            }
            if (c == '\t') c = ' ';
            if (c < 0x20) {
                k_putchar(7);
                continue;
            }
        }
        literal = 0;
        /* Characters beyond 126 only ring the bell, so the end mark lands at index 126 at the
           latest. Line ends and backspaces, handled above, still work. */
        if (n >= 126) {
            k_putchar(7);
            continue;
        }
        d[n++] = (u8)c;
        k_putchar(c);
    }
    d[n] = 0;
    k_putchar('\n');
    return dst;
}

/* One conversion's field: sign or prefix, zeros, digits, padding. */
typedef struct {
    int left, plus, space, alt, zero, width, precision;
} Spec;

static u32 pad(u32 n, u8 c) {
    for (u32 i = 0; i < n; ++i) k_putchar(c);
    return n;
}

static u32 field(const Spec* s, const char* prefix, const char* digits, u32 ndigits) {
    u32 np = k_strlen((u32)prefix), zeros = 0;
    if (s->precision >= 0 && (u32)s->precision > ndigits) zeros = (u32)s->precision - ndigits;
    u32 body = np + zeros + ndigits, fill = s->width > 0 && (u32)s->width > body ? (u32)s->width - body : 0;
    u32 n = 0;
    /* Zero fill yields to left alignment and to a given precision. With %+05d, 42 has a body of 3
       and a fill of 2, and the sign goes out before the zeros: +0042. With %-5.3d, 7 gives 007 and
       two spaces. */
    if (!s->left && !(s->zero && s->precision < 0)) n += pad(fill, ' ');
    k_tty_text(prefix);
    if (!s->left && s->zero && s->precision < 0) n += pad(fill, '0');
    n += pad(zeros, '0');
    for (u32 i = 0; i < ndigits; ++i) k_putchar((u8)digits[i]);
    if (s->left) n += pad(fill, ' ');
    return n + np + ndigits;
}

static u32 number(const Spec* s, u32 v, u32 base, int negative, int upper) {
    /* Filled from the end backwards. 32 bits take up to 11 octal digits and the # flag may add a
       leading 0, which makes 12; no end mark is stored, n carries the length. */
    char buf[12];
    u32 n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    if (v || s->precision != 0)
        do {
            buf[11 - n++] = set[v % base];
            v /= base;
        } while (v);
    const char* prefix = negative ? "-" : s->plus ? "+" : s->space ? " " : "";
    if (s->alt && base == 16) prefix = upper ? "0X" : "0x";
    if (s->alt && base == 8 && (n == 0 || buf[12 - n] != '0')) buf[11 - n++] = '0';
    return field(s, prefix, buf + 12 - n, n);
}

static int take_number(const char** p, va_list* ap) {
    if (**p == '*') {
        ++*p;
        return va_arg(*ap, int);
    }
    int v = 0;
    while (**p >= '0' && **p <= '9') v = v * 10 + *(*p)++ - '0';
    return v;
}

u32 k_printf(u32 fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    u32 count = 0;
    for (const char* p = (const char*)fmt; p && *p; ++p) {
        if (*p != '%') {
            k_putchar((u8)*p);
            ++count;
            continue;
        }
        Spec s = {0, 0, 0, 0, 0, 0, -1};
        /* p stays one character behind the flag being tested, which is why it is advanced once
           more after the loop. */
        for (;; ++p) {
            if (p[1] == '-') s.left = 1;
            else if (p[1] == '+') s.plus = 1;
            else if (p[1] == ' ') s.space = 1;
            else if (p[1] == '#') s.alt = 1;
            else if (p[1] == '0') s.zero = 1;
            else break;
        }
        ++p;
        s.width = take_number(&p, &ap);
        /* A negative width from a * argument means left alignment: -6 acts as the - flag with
           width 6. */
        if (s.width < 0) {
            s.left = 1;
            s.width = -s.width;
        }
        if (*p == '.') {
            ++p;
            s.precision = take_number(&p, &ap);
        }
        int half = 0;
        for (; *p == 'h' || *p == 'l' || *p == 'L'; ++p) half = *p == 'h';
        switch (*p) {
            case 'c': {
                char c = (char)va_arg(ap, int);
                s.precision = -1;
                count += field(&s, "", &c, 1);
                break;
            }
            case 's': {
                const char* str = va_arg(ap, const char*);
                if (!str) str = "<NULL>";
                u32 n = k_strlen((u32)str);
                if (s.precision >= 0 && (u32)s.precision < n) n = (u32)s.precision;
                /* Cleared once it has cut the string, or field would pad short text with zeros: ab
                   under %.5s would print as 000ab. */
                s.precision = -1;
                count += field(&s, "", str, n);
                break;
            }
            case 'd':
            case 'i':
            case 'D': {
                s32 v = va_arg(ap, s32);
                if (half && *p != 'D') v = (s16)v;
                /* Negating as unsigned also gives the right magnitude for the lowest value,
                   0x80000000. */
                count += number(&s, v < 0 ? -(u32)v : (u32)v, 10, v < 0, 0);
                break;
            }
            case 'u':
            case 'U':
            case 'o':
            case 'O':
            case 'x':
            case 'X':
            case 'p': {
                u32 v = va_arg(ap, u32);
                if (half && *p != 'U' && *p != 'O' && *p != 'p') v &= 0xFFFF;
                u32 base = (*p == 'o' || *p == 'O') ? 8 : (*p == 'u' || *p == 'U') ? 10 : 16;
                s.plus = s.space = 0;
                count += number(&s, v, base, 0, *p == 'X');
                break;
            }
            case 'n': {
                u32 at = va_arg(ap, u32);
                if (half)
                    *(u16*)at = (u16)count;
                else
                    *(u32*)at = count;
                break;
            }
            case '%':
                k_putchar('%');
                ++count;
                break;
            case 0:
                /* The format ended inside a conversion: stepping back lets the loop's ++p land on
                   the end mark again, not past it. */
                --p;
                break;
            default:
                k_putchar((u8)*p);
                ++count;
                break;
        }
    }
    va_end(ap);
    return count;
}

void k_report_hang(const char* what, u32 code) {
    k_printf((u32) "\nkernel: %s %08X\n", what, code);
    k_hang();
}

/* The kernel's C library (A0 table): memory, strings, number conversion,
   rand, sorting and searching. The answers for null pointers and lengths
   past 0x7FFFFFFF are the kernel interface's (most refuse and answer 0 or
   the destination). Where another kernel is known to get a result wrong
   (memmove's backward copy one byte long, memcmp comparing the bytes after
   the mismatch, strstr missing overlapping matches, strpbrk answering src
   when nothing matched, strtok skipping only repeats of one separator),
   these answer what the function is for. */
#include "kernel.h"

#define P(a) ((u8*)(a))
#define TOO_LONG 0x7FFFFFFFu

/* Words are moved only when both pointers are aligned, since MIPS faults on a misaligned word
   access; otherwise the byte loop does it all. It runs strictly forward, which k_memmove relies on
   when dst lies below src. */
void k_copy(void* dst, const void* src, u32 n) {
    u8* d = dst;
    const u8* s = src;
    if ((((u32)d | (u32)s) & 3) == 0)
        for (; n >= 4; n -= 4, d += 4, s += 4) *(u32*)d = *(const u32*)s;
    while (n--) *d++ = *s++;
}

void k_fill(void* dst, u8 v, u32 n) {
    u8* d = dst;
    /* Bytes go out until d is word-aligned; testing n first stops a short fill that ends before
       alignment is reached. */
    while (n && ((u32)d & 3)) {
        *d++ = v;
        --n;
    }
    /* Repeats the byte in all four lanes: 0xAB becomes 0xABABABAB. */
    const u32 w = v * 0x01010101u;
    for (; n >= 4; n -= 4, d += 4) *(u32*)d = w;
    while (n--) *d++ = v;
}

u32 k_memcpy(u32 dst, u32 src, u32 len) {
    if (dst && len <= TOO_LONG) k_copy(P(dst), P(src), len);
    return dst;
}

/* The source comes first here, and it is also what is null-checked and returned, the reverse of
   k_memcpy. */
u32 k_bcopy(u32 src, u32 dst, u32 len) {
    if (src && len <= TOO_LONG) k_copy(P(dst), P(src), len);
    return src;
}

u32 k_memset(u32 dst, u32 byte, u32 len) {
    /* A zero length answers 0, not dst, and k_bzero passes that answer on. */
    if (!dst || len == 0 || len > TOO_LONG) return 0;
    k_fill(P(dst), (u8)byte, len);
    return dst;
}

u32 k_bzero(u32 dst, u32 len) {
    return k_memset(dst, 0, len);
}

u32 k_memmove(u32 dst, u32 src, u32 len) {
    if (!dst || len > TOO_LONG) return dst;
    /* A forward copy is right when dst is not inside the source range. With src 0x100, dst 0x102
       and len 4 it would overwrite the byte at 0x102 before reading it, so that case copies from
       the last byte down. */
    if (dst <= src || dst >= src + len) {
        k_copy(P(dst), P(src), len);
    } else {
        while (len--) P(dst)[len] = P(src)[len];
    }
    return dst;
}

s32 k_memcmp(u32 a, u32 b, u32 len) {
    if (!a || !b) return 0;
    for (u32 i = 0; i < len; ++i)
        if (P(a)[i] != P(b)[i]) return (s32)P(a)[i] - (s32)P(b)[i];
    return 0;
}

s32 k_bcmp(u32 a, u32 b, u32 len) {
    return k_memcmp(a, b, len);
}

u32 k_memchr(u32 src, u32 byte, u32 len) {
    if (!src || len > TOO_LONG) return 0;
    for (u32 i = 0; i < len; ++i)
        if (P(src)[i] == (u8)byte) return src + i;
    return 0;
}

u32 k_strlen(u32 s) {
    u32 n = 0;
    if (s)
        while (P(s)[n]) ++n;
    return n;
}

u32 k_strcpy(u32 dst, u32 src) {
    if (!dst || !src) return 0;
    /* The extra byte carries the terminator, which k_strcat also depends on. */
    k_copy(P(dst), P(src), k_strlen(src) + 1);
    return dst;
}

u32 k_strncpy(u32 dst, u32 src, u32 max) {
    if (!dst || !src) return 0;
    u32 i = 0;
    for (; i < max && P(src)[i]; ++i) P(dst)[i] = P(src)[i];
    /* Zero-fills the rest up to max. When src has max or more characters there is nothing to fill
       and dst gets no terminator: "abc" with max 2 leaves just "ab". */
    for (; i < max; ++i) P(dst)[i] = 0;
    return dst;
}

u32 k_strcat(u32 dst, u32 src) {
    if (!dst || !src) return 0;
    k_strcpy(dst + k_strlen(dst), src);
    return dst;
}

u32 k_strncat(u32 dst, u32 src, u32 max) {
    if (!dst || !src) return 0;
    u8* d = P(dst) + k_strlen(dst);
    /* max bounds the characters taken from src; the terminator comes on top, so up to max + 1
       bytes are written. */
    for (u32 i = 0; i < max && P(src)[i]; ++i) *d++ = P(src)[i];
    *d = 0;
    return dst;
}

/* Characters compared as signed bytes; 0 for two null strings, -1 or 1
   when only one is null. */
static s32 compare(u32 a, u32 b, u32 max) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    for (u32 i = 0; i < max; ++i) {
        /* The sign matters above 7Fh: byte 80h counts as -128 and sorts before 'A'. */
        s32 x = (s8)P(a)[i], y = (s8)P(b)[i];
        if (x != y) return x - y;
        if (!x) break;
    }
    return 0;
}

s32 k_strcmp(u32 a, u32 b) {
    return compare(a, b, 0xFFFFFFFFu);
}

s32 k_strncmp(u32 a, u32 b, u32 max) {
    return compare(a, b, max);
}

u32 k_strchr(u32 s, u32 c) {
    if (!s) return 0;
    for (;; ++s) {
        /* Tested before the end check, so searching for 0 finds the terminator's address;
           k_strrchr keeps the same order. */
        if (*P(s) == (u8)c) return s;
        if (!*P(s)) return 0;
    }
}

u32 k_strrchr(u32 s, u32 c) {
    u32 last = 0;
    if (!s) return 0;
    for (;; ++s) {
        if (*P(s) == (u8)c) last = s;
        if (!*P(s)) return last;
    }
}

static int in_list(u8 c, u32 list) {
    for (const u8* l = P(list); *l; ++l)
        if (*l == c) return 1;
    return 0;
}

/* Length of the leading run whose membership in list equals `inside`. That must be exactly 0 or 1,
   because it is compared with in_list's result. The string's terminator always ends the run. */
static u32 span(u32 src, u32 list, int inside) {
    if (!src || !list) return 0;
    u32 n = 0;
    while (P(src)[n] && in_list(P(src)[n], list) == inside) ++n;
    return n;
}

u32 k_strspn(u32 src, u32 list) {
    return span(src, list, 1);
}

u32 k_strcspn(u32 src, u32 list) {
    return span(src, list, 0);
}

u32 k_strpbrk(u32 src, u32 list) {
    if (!src || !list) return 0;
    u32 n = span(src, list, 0);
    /* The run ended either on a listed character or on the terminator; only the former is a match. */
    return P(src)[n] ? src + n : 0;
}

u32 k_strstr(u32 str, u32 sub) {
    if (!str || !sub) return 0;
    u32 n = k_strlen(sub);
    for (; *P(str); ++str)
        if (compare(str, sub, n) == 0) return str;
    /* Reached with n == 0 only when str itself is empty, where an empty sub still matches;
       otherwise the loop has already answered. */
    return n == 0 ? str : 0;
}

/* strtok's copy of the string it splits, and where the next call goes on. */
static u8 s_tok[256];
static u32 s_tok_next;

u32 k_strtok(u32 src, u32 list) {
    if (src) {
        u32 n = k_strlen(src);
        /* Strings over 255 characters are cut so the terminator fits. */
        if (n > sizeof s_tok - 1) n = sizeof s_tok - 1;
        k_copy(s_tok, P(src), n);
        s_tok[n] = 0;
        s_tok_next = (u32)s_tok;
    }
    if (!s_tok_next || !list) return 0;
    u32 start = s_tok_next;
    /* Nothing left: clearing the pointer makes further calls with a null src answer 0 until a new
       string is given. */
    if (!*P(start)) {
        s_tok_next = 0;
        return 0;
    }
    u32 end = start + span(start, list, 0);
    if (*P(end)) {
        *P(end) = 0;
        /* Skips the whole run of separators after the token, even mixed ones: "a, b" split on ", "
           continues at "b". Returned tokens point into s_tok, so the next call with a string
           overwrites them. */
        end += 1 + span(end + 1, list, 1);
    }
    s_tok_next = end;
    return start;
}

u32 k_toupper(u32 c) {
    c &= 0xFF;
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

u32 k_tolower(u32 c) {
    c &= 0xFF;
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

u32 k_todigit(u32 c) {
    c &= 0xFF;
    if (c >= '0' && c <= '9') return c - '0';
    c = k_toupper(c);
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    /* Larger than any base convert accepts, so its digit loop stops on such a character. */
    return 9999999;
}

int k_hexdigit(u32 c) {
    return k_todigit(c) < 16;
}

s32 k_abs(s32 v) {
    return v < 0 ? -v : v;
}

static int blank(u8 c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

/* The number at src: blanks skipped, a '-' when `sign`, then the prefixes
   "0x" (hex), "0b" (binary) or "o" (octal) where the base cannot read them
   as digits; with `zero_octal` a leading 0 selects octal as well. */
static s32 convert(u32 src, u32 end, u32 base, int sign, int zero_octal) {
    if (!src) return 0;
    const u8* p = P(src);
    while (blank(*p)) ++p;
    int negative = 0;
    if (sign && *p == '-') {
        negative = 1;
        ++p;
    }
    if (base < 2 || base > 36) base = 10;
    /* p[1] is read only when p[0] is not the terminator, and the tests below reach p[2] only after
       p[1] matched a letter, so nothing past the string's end is read. */
    u32 a = k_toupper(p[0]), b = a ? k_toupper(p[1]) : 0;
    /* X would be digit 33 and B digit 11, hence the limits on base. "0x1F" in base 10 switches to
       16 and gives 1 * 16 + 15 = 31; "0x" without a hex digit after it reads as plain 0. */
    if (a == '0' && b == 'X' && base <= 16 && k_hexdigit(p[2])) {
        base = 16;
        p += 2;
    } else if (a == '0' && b == 'B' && base <= 11 && (p[2] == '0' || p[2] == '1')) {
        base = 2;
        p += 2;
    } else if (a == 'O' && base <= 24) {
        base = 8;
        p += 1;
    } else if (a == '0' && zero_octal) {
        /* The 0 is not skipped, being a valid octal digit: k_atoi reads "010" as 8, while k_strtol
           in base 10 reads 10. */
        base = 8;
    }
    u32 v = 0;
    for (u32 d; (d = k_todigit(*p)) < base; ++p) v = v * base + d;
    /* Stored even when no digit was read; it then points past any blanks, sign or prefix consumed. */
    if (end) *(u32*)end = (u32)p;
    return negative ? -(s32)v : (s32)v;
}

s32 k_strtol(u32 src, u32 end, u32 base) {
    return convert(src, end, base, 1, 0);
}

u32 k_strtoul(u32 src, u32 end, u32 base) {
    return (u32)convert(src, end, base, 0, 0);
}

s32 k_atoi(u32 src) {
    return convert(src, 0, 10, 1, 1);
}

u32 k_atob(u32 src, u32 dst) {
    /* Preset because convert returns without storing an end when src is null. */
    u32 end = src;
    s32 v = k_strtol(src, (u32)&end, 10);
    if (dst) *(s32*)dst = v;
    return end;
}

static u32 s_rand;

void k_libc_init(void) {
    s_rand = 1;
    s_tok_next = 0;
}

u32 k_rand(void) {
    /* A linear congruential step modulo 2^32; the answer takes bits 16 to 30. From seed 1 the
       state becomes 0x41C67EA6 and the first result is 0x41C6, or 16838. */
    s_rand = s_rand * 0x41C64E6Du + 0x3039u;
    return (s_rand >> 16) & 0x7FFF;
}

u32 k_srand(u32 seed) {
    s_rand = seed;
    return 0;
}

typedef s32 (*Compare)(u32 a, u32 b);

static void swap(u8* a, u8* b, u32 width) {
    for (u32 i = 0; i < width; ++i) {
        u8 t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

/* Quicksort on the middle element, recursing into the smaller side. */
static void sort(u8* lo, u32 n, u32 width, Compare cmp) {
    while (n > 1) {
        swap(lo, lo + (n / 2) * width, width);
        /* The pivot waits at lo while elements 1 to last hold those found smaller. The swap after
           the loop puts it at index last, its final place. */
        u32 last = 0;
        for (u32 i = 1; i < n; ++i)
            if (cmp((u32)(lo + i * width), (u32)lo) < 0) swap(lo + ++last * width, lo + i * width, width);
        swap(lo, lo + last * width, width);
        u32 right = n - last - 1;
        /* Recursing only into the smaller part and looping on the other keeps the stack depth to
           about log2(n), even for badly split input. */
        if (last < right) {
            sort(lo, last, width, cmp);
            lo += (last + 1) * width;
            n = right;
        } else {
            sort(lo + (last + 1) * width, right, width, cmp);
            n = last;
        }
    }
}

u32 k_qsort(u32 base, u32 nel, u32 width, u32 cmp) {
    /* cmp receives the addresses of two elements, not their values. */
    if (base && width && cmp) sort(P(base), nel, width, (Compare)cmp);
    return 0;
}

u32 k_lsearch(u32 key, u32 base, u32 nel, u32 width, u32 cmp) {
    for (u32 i = 0; base && cmp && i < nel; ++i)
        if (((Compare)cmp)(key, base + i * width) == 0) return base + i * width;
    return 0;
}

u32 k_bsearch(u32 key, u32 base, u32 nel, u32 width, u32 cmp) {
    u32 lo = 0, hi = nel;
    while (base && cmp && lo < hi) {
        /* The candidates are the half-open range lo to hi - 1, in ascending order by cmp. With nel
           5, mid is 2; a larger key moves lo to 3 and mid to 4. Among equal elements, whichever is
           probed first is returned. */
        u32 mid = (lo + hi) / 2;
        s32 r = ((Compare)cmp)(key, base + mid * width);
        if (r == 0) return base + mid * width;
        if (r < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

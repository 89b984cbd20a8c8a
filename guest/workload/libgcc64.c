/* The 64-bit division helpers gcc calls on a 32-bit MIPS. The cross
   toolchain's libgcc is built for MIPS32 (clz, mul, teq), which an R3000A
   does not have, so the program carries its own: shift and subtract, with
   the 32-bit cases done by the hardware divider. */
#include <stdint.h>

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem);
uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);

static int leading_zeros(uint64_t v) {
    int n = 0;
    if (!(v >> 32)) {
        n += 32;
        v <<= 32;
    }
    if (!(v >> 48)) {
        n += 16;
        v <<= 16;
    }
    if (!(v >> 56)) {
        n += 8;
        v <<= 8;
    }
    if (!(v >> 60)) {
        n += 4;
        v <<= 4;
    }
    if (!(v >> 62)) {
        n += 2;
        v <<= 2;
    }
    if (!(v >> 63)) n += 1;
    return n;
}

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem) {
    if (d == 0) {
        /* As the hardware divider answers for 32 bits: all ones, n left. */
        if (rem) *rem = n;
        return ~0ull;
    }
    if (!(n >> 32) && !(d >> 32)) {
        uint32_t a = (uint32_t)n, b = (uint32_t)d;
        if (rem) *rem = a % b;
        return a / b;
    }
    if (d > n) {
        if (rem) *rem = n;
        return 0;
    }
    int shift = leading_zeros(d) - leading_zeros(n);
    uint64_t q = 0;
    d <<= shift;
    for (; shift >= 0; --shift) {
        q <<= 1;
        if (n >= d) {
            n -= d;
            q |= 1;
        }
        d >>= 1;
    }
    if (rem) *rem = n;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) {
    return __udivmoddi4(n, d, 0);
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    __udivmoddi4(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
    int neg = (n < 0) != (d < 0);
    uint64_t q = __udivmoddi4(n < 0 ? 0 - (uint64_t)n : (uint64_t)n, d < 0 ? 0 - (uint64_t)d : (uint64_t)d, 0);
    return neg ? (int64_t)(0 - q) : (int64_t)q;
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t r;
    __udivmoddi4(n < 0 ? 0 - (uint64_t)n : (uint64_t)n, d < 0 ? 0 - (uint64_t)d : (uint64_t)d, &r);
    return n < 0 ? (int64_t)(0 - r) : (int64_t)r;
}

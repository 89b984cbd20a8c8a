/* 64-bit arithmetic: generators, division and remainders (the helpers in
   libgcc64.c), square roots, gcd, modular powers and 32.32 fixed point,
   each checked by an identity. */
#include "workload.h"

/* The state advances by a linear step modulo 2^64, and only the returned copy is scrambled. Any
   starting state works, zero included. */
uint64_t rng64_next(uint64_t* state) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    uint64_t x = *state;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return x;
}

/* Zero maps to itself, so the state must start non-zero; math64_round sets bit 32 for that. */
static uint64_t xorshift64(uint64_t* s) {
    uint64_t x = *s;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return *s = x;
}

static uint64_t gcd64(uint64_t a, uint64_t b) {
    while (b) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* Finds one result bit per pass, from the highest power of 4 not above v. For v = 10: bit 4 leaves
   v = 6, r = 4; bit 1 leaves v = 1, r = 3. For v = 0 bit drops to 0 and the result is 0. */
static uint32_t isqrt64(uint64_t v) {
    uint64_t r = 0, bit = 1ull << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return (uint32_t)r;
}

/* Square and multiply. Both factors stay below mod, which has 32 bits, so no product overflows 64.
   3^5 mod 7: result goes 1, 3, then 3 * 4 % 7 = 5. */
static uint32_t powmod(uint32_t base, uint32_t exp, uint32_t mod) {
    uint64_t result = 1 % mod, b = base % mod;
    while (exp) {
        if (exp & 1) result = result * b % mod;
        b = b * b % mod;
        exp >>= 1;
    }
    return (uint32_t)result;
}

typedef int64_t fix32; /* 32.32 */

/* Multiplies magnitudes in 32-bit halves and puts the sign back last, so the result rounds toward
   zero. 1.5 * 1.5 sums 1 + 0.5 + 0.5 + 0.25 = 2.25. Integer bits above 64 are lost. */
static fix32 fix_mul(fix32 a, fix32 b) {
    int neg = (a < 0) != (b < 0);
    uint64_t x = a < 0 ? 0 - (uint64_t)a : (uint64_t)a, y = b < 0 ? 0 - (uint64_t)b : (uint64_t)b;
    uint64_t xh = x >> 32, xl = x & 0xFFFFFFFFu, yh = y >> 32, yl = y & 0xFFFFFFFFu;
    uint64_t r = ((xh * yh) << 32) + xh * yl + xl * yh + ((xl * yl) >> 32);
    return neg ? (fix32)(0 - r) : (fix32)r;
}

static fix32 fix_div(fix32 a, int32_t d) {
    return a / d;
}

void math64_round(uint32_t seed) {
    uint64_t s = 0x0123456789ABCDEFull ^ ((uint64_t)seed << 20), x = seed | 0x100000000ull;
    uint32_t failures = 0;
    for (int i = 0; i < 24; ++i) {
        uint64_t n = rng64_next(&s), d = xorshift64(&x) >> (i % 40);
        if (d == 0) d = 7;
        uint64_t q = n / d, r = n % d;
        failures += !(q * d + r == n && r < d);
        /* The | 1 makes the divisor odd, hence neither zero nor the most negative value, whose
           negation would not fit. */
        int64_t sn = (int64_t)n >> (i % 7), sd = (int64_t)(d | 1) * ((i & 1) ? -1 : 1);
        int64_t sq = sn / sd, sr = sn % sd;
        failures += !(sq * sd + sr == sn && (sr == 0 || (sr < 0) == (sn < 0)));
        check_mix((uint32_t)q ^ (uint32_t)(sr >> 3));
    }
    check(failures == 0, 0x500);
    for (int i = 0; i < 8; ++i) {
        uint64_t a = rng64_next(&s) >> 20, b = rng64_next(&s) >> 24;
        uint64_t g = gcd64(a, b);
        check(g != 0 && a % g == 0 && b % g == 0 && gcd64(a / g, b / g) == 1, 0x501);
        uint64_t v = rng64_next(&s) >> (i * 3);
        uint32_t r = isqrt64(v);
        /* For r = 0xFFFFFFFF the square of r + 1 would wrap to 0, so the upper bound is skipped. */
        check((uint64_t)r * r <= v && (r == 0xFFFFFFFFu || ((uint64_t)r + 1) * ((uint64_t)r + 1) > v), 0x502);
        check_mix((uint32_t)g ^ r);
    }
    /* Fermat: a^(p-1) = 1 mod p for the prime p */
    static const uint32_t k_primes[] = {65521u, 1000003u, 2147483647u, 4294967291u};
    for (int i = 0; i < 4; ++i) {
        /* a is 2 to 1001, below every prime in the table, so it is never a multiple of one. */
        uint32_t a = 2 + (uint32_t)(rng64_next(&s) % 1000);
        check(powmod(a, k_primes[i] - 1, k_primes[i]) == 1, 0x503);
        check_mix(powmod(a, seed + 3u, k_primes[i]));
    }
    fix32 acc = (fix32)1 << 32;
    for (int i = 1; i <= 10; ++i) acc = fix_mul(acc, ((fix32)3 << 31)); /* times 1.5 */
    check(acc >> 32 == 57, 0x504);                                        /* 1.5^10 = 57.66 */
    /* Holds because signed division truncates toward zero for either sign. */
    check(fix_div(acc, -3) == -(acc / 3), 0x505);
    check_mix((uint32_t)acc);
}

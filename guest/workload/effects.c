/* Effects: many small routines stamped from one pattern with different
   constants, called through a table (their only references), each a
   different blend of the frame's numbers. They give the program the bulk
   a real game's text has. */
#include "workload.h"

/* Thirty-two integer mixers of this one signature are chained over a 16-word table that is
   refilled for each frame, and the final value goes into the running checksum. effects_run fills
   the table and keeps its last value; effects_round runs it first and then uses both to compare a
   call through the pointer table with a direct call of the same mixer. The mixers only read the
   table and keep no state, so equal arguments must give equal results. */
typedef uint32_t (*effect_fn)(uint32_t a, uint32_t b, const uint32_t* table);

/* Eight data-dependent steps: bits of acc pick a table word t, and the low three bits of acc ^ t
   pick the operation. effect_0 with a = 1, b = 2 starts at 1 * 3 + 2 = 5 and reads word (5 >> 1) &
   15 = 2; if that holds 4, case (5 ^ 4) & 7 = 1 makes acc 5 ^ (4 + 11) = 10. The index mask
   requires a table of 16 words, and sh + 3 must stay below 32. */
#define EFFECT(n, k1, k2, k3, sh)                                                        \
    static uint32_t effect_##n(uint32_t a, uint32_t b, const uint32_t* table) {          \
        uint32_t acc = a * (k1) + b;                                                     \
        for (uint32_t i = 0; i < 8; ++i) {                                                \
            uint32_t t = table[(acc >> (sh)) & 15];                                      \
            switch ((acc ^ t) & 7) {                                                     \
            case 0: acc += t * (k2); break;                                              \
            case 1: acc ^= t + (k3); break;                                              \
            case 2: acc = (acc << 3 | acc >> 29) + (k1); break;                          \
            case 3: acc -= t >> 2; break;                                                \
            case 4: acc = acc * 5 + (k3); break;                                         \
            case 5: acc ^= acc >> 7; break;                                              \
            case 6: acc += (t & 0xFF) * (k2); break;                                     \
            default: acc = ~acc + i; break;                                              \
            }                                                                            \
        }                                                                                \
        return acc ^ (acc >> (sh + 3));                                                  \
    }

/* The shift runs from 1 to 12 and starts again, so effects 0, 12 and 24 share one and differ by
   their constants. Every k1 is odd, so a * k1 loses no bits of a modulo 2^32. */
EFFECT(0, 3, 7, 11, 1) EFFECT(1, 5, 13, 17, 2) EFFECT(2, 9, 19, 23, 3) EFFECT(3, 17, 29, 31, 4)
EFFECT(4, 33, 37, 41, 5) EFFECT(5, 65, 43, 47, 6) EFFECT(6, 129, 53, 59, 7) EFFECT(7, 257, 61, 67, 8)
EFFECT(8, 7, 71, 73, 9) EFFECT(9, 11, 79, 83, 10) EFFECT(10, 13, 89, 97, 11) EFFECT(11, 19, 101, 103, 12)
EFFECT(12, 23, 107, 109, 1) EFFECT(13, 29, 113, 127, 2) EFFECT(14, 31, 131, 137, 3) EFFECT(15, 37, 139, 149, 4)
EFFECT(16, 41, 151, 157, 5) EFFECT(17, 43, 163, 167, 6) EFFECT(18, 47, 173, 179, 7) EFFECT(19, 53, 181, 191, 8)
EFFECT(20, 59, 193, 197, 9) EFFECT(21, 61, 199, 211, 10) EFFECT(22, 67, 223, 227, 11) EFFECT(23, 71, 229, 233, 12)
EFFECT(24, 73, 239, 241, 1) EFFECT(25, 79, 251, 257, 2) EFFECT(26, 83, 263, 269, 3) EFFECT(27, 89, 271, 277, 4)
EFFECT(28, 97, 281, 283, 5) EFFECT(29, 101, 293, 307, 6) EFFECT(30, 103, 311, 313, 7) EFFECT(31, 107, 317, 331, 8)

static const effect_fn k_effects[32] = {
    effect_0, effect_1, effect_2, effect_3, effect_4, effect_5, effect_6, effect_7,
    effect_8, effect_9, effect_10, effect_11, effect_12, effect_13, effect_14, effect_15,
    effect_16, effect_17, effect_18, effect_19, effect_20, effect_21, effect_22, effect_23,
    effect_24, effect_25, effect_26, effect_27, effect_28, effect_29, effect_30, effect_31,
};

static uint32_t s_table[16];
static uint32_t s_last;

/* The same effects, called through a switch instead of the table. */
static uint32_t effect_by_switch(uint32_t n, uint32_t a, uint32_t b) {
    /* Case n must name the same effect as entry n of k_effects, or the comparison in effects_round
       fails. The default takes 31, the highest n passed. */
    switch (n) {
    case 0: return effect_0(a, b, s_table);
    case 1: return effect_1(a, b, s_table);
    case 2: return effect_2(a, b, s_table);
    case 3: return effect_3(a, b, s_table);
    case 4: return effect_4(a, b, s_table);
    case 5: return effect_5(a, b, s_table);
    case 6: return effect_6(a, b, s_table);
    case 7: return effect_7(a, b, s_table);
    case 8: return effect_8(a, b, s_table);
    case 9: return effect_9(a, b, s_table);
    case 10: return effect_10(a, b, s_table);
    case 11: return effect_11(a, b, s_table);
    case 12: return effect_12(a, b, s_table);
    case 13: return effect_13(a, b, s_table);
    case 14: return effect_14(a, b, s_table);
    case 15: return effect_15(a, b, s_table);
    case 16: return effect_16(a, b, s_table);
    case 17: return effect_17(a, b, s_table);
    case 18: return effect_18(a, b, s_table);
    case 19: return effect_19(a, b, s_table);
    case 20: return effect_20(a, b, s_table);
    case 21: return effect_21(a, b, s_table);
    case 22: return effect_22(a, b, s_table);
    case 23: return effect_23(a, b, s_table);
    case 24: return effect_24(a, b, s_table);
    case 25: return effect_25(a, b, s_table);
    case 26: return effect_26(a, b, s_table);
    case 27: return effect_27(a, b, s_table);
    case 28: return effect_28(a, b, s_table);
    case 29: return effect_29(a, b, s_table);
    case 30: return effect_30(a, b, s_table);
    default: return effect_31(a, b, s_table);
    }
}

void effects_run(uint32_t frame, uint32_t seed) {
    uint32_t a = frame * 2654435761u ^ seed;
    /* Each word is derived from the one before, so the same frame and seed always rebuild the same
       table. */
    for (uint32_t i = 0; i < 16; ++i) s_table[i] = a = a * 1664525u + 1013904223u;
    uint32_t acc = seed;
    /* Each round calls all 32 effects once, each fed with the result of the last. The frame
       rotates the order: at frame 30 it begins 30, 31, 0. In round 0 every b is 0. */
    for (uint32_t round = 0; round < 4; ++round)
        for (uint32_t n = 0; n < 32; ++n) acc = k_effects[(n + frame) & 31](acc, n * round, s_table);
    s_last = acc;
    check_mix(acc);
}

void effects_round(uint32_t seed) {
    /* Has to come first: it sets s_table and s_last for the comparisons below. */
    effects_run(seed, seed ^ 0x5A5A5A5Au);
    for (uint32_t n = 0; n < 32; ++n) {
        uint32_t a = s_last + n, b = seed * n;
        check(k_effects[n](a, b, s_table) == effect_by_switch(n, a, b), 0x700 + n);
    }
}

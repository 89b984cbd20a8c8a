/* A stack machine: one switch over the opcodes (a jump table), programs in
   byte code, and each result checked against the same computation in C. */
#include "workload.h"

/* The numeric value of each name is the byte stored in the programs below and the case label
   tested in vm_run, so reordering the names renumbers both sides together. OP_COUNT is 48 and has
   no case, so running it as an opcode ends in the default branch. */
enum {
    OP_HALT, OP_PUSH, OP_PUSH8, OP_POP, OP_DUP, OP_SWAP, OP_OVER, OP_ROT,
    OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_NEG, OP_AND, OP_OR,
    OP_XOR, OP_NOT, OP_SHL, OP_SHR, OP_SAR, OP_EQ, OP_NE, OP_LT,
    OP_LE, OP_GT, OP_GE, OP_MIN, OP_MAX, OP_ABS, OP_JMP, OP_JZ,
    OP_JNZ, OP_CALL, OP_RET, OP_LOAD, OP_STORE, OP_INC, OP_DEC, OP_ARG,
    OP_POPCNT, OP_HASH, OP_SQR, OP_DUP2, OP_ROTL, OP_CLAMP, OP_SIGN, OP_NOP,
    OP_COUNT
};

/* vm_run leaves four slots of headroom below this limit, so an opcode may write above the top
   before the next depth test. */
#define STACK_MAX 64
#define CALL_MAX 16
/* Must stay a power of two, because local indexes are wrapped with LOCALS - 1: index 9 addresses
   local 1. */
#define LOCALS 8

/* Runs one program until OP_HALT and returns the top of its stack, or 0 when the stack is empty. A
   stopped program returns a code instead: -1000000 for stack depth, -2000000 for too many nested
   calls, -3000000 for a return without a call, -4000000 minus the byte for an unknown opcode.
   These are ordinary int32_t values, so a program's own result could equal one. */
int32_t vm_run(const uint8_t* code, const int32_t* args, int nargs, uint32_t* steps) {
    int32_t stack[STACK_MAX];
    /* Return addresses fit 16 bits because jump and call operands are two bytes wide. */
    uint16_t calls[CALL_MAX];
    int32_t locals[LOCALS] = {0};
    /* sp is the next free slot, so the top is stack[sp - 1]; a two-operand opcode drops sp first
       and then finds its right operand at stack[sp]. */
    int sp = 0, cp = 0;
    uint32_t pc = 0, n = 0;
    int32_t a;
    uint32_t u;
    for (;;) {
        /* After this fetch pc points at the operands, if there are any; each case must step over
           its own or the next fetch would run them as opcodes. */
        uint8_t op = code[pc++];
        ++n;
        /* Tested before each opcode: sp is at most 60 here and no opcode raises it by more than
           two, so pushes stay inside the 64 slots. */
        if (sp > STACK_MAX - 4 || sp < 0) return -1000000;
        switch (op) {
        /* The only exit that adds to *steps, with the halt itself counted; the error returns leave
           the caller's total as it was. */
        case OP_HALT:
            *steps += n;
            return sp > 0 ? stack[sp - 1] : 0;
        case OP_PUSH:
            /* Low byte first, as I32 lays it out: -100000 is stored as 60 79 FE FF in hex. The top
               byte is widened to unsigned before its shift so that it cannot run into the sign bit
               of an int. */
            stack[sp++] = (int32_t)(code[pc] | code[pc + 1] << 8 | code[pc + 2] << 16 | (uint32_t)code[pc + 3] << 24);
            pc += 4;
            break;
        /* The cast through int8_t extends the sign, so the byte 0xFF pushes -1 and the range is
           -128 to 127. */
        case OP_PUSH8: stack[sp++] = (int8_t)code[pc++]; break;
        case OP_POP: --sp; break;
        case OP_DUP: stack[sp] = stack[sp - 1]; ++sp; break;
        case OP_SWAP: a = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = a; break;
        case OP_OVER: stack[sp] = stack[sp - 2]; ++sp; break;
        /* Brings the third value to the top: a b c becomes b c a. */
        case OP_ROT:
            a = stack[sp - 3]; stack[sp - 3] = stack[sp - 2]; stack[sp - 2] = stack[sp - 1]; stack[sp - 1] = a;
            break;
        /* Add, subtract, multiply and negate go through uint32_t, where overflow wraps modulo 2^32
           instead of being undefined as it is for signed values. */
        case OP_ADD: --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] + (uint32_t)stack[sp]); break;
        case OP_SUB: --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] - (uint32_t)stack[sp]); break;
        case OP_MUL: --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] * (uint32_t)stack[sp]); break;
        /* A zero divisor gives 0 here and in OP_MOD rather than a trap. */
        case OP_DIV: --sp; stack[sp - 1] = stack[sp] ? stack[sp - 1] / stack[sp] : 0; break;
        case OP_MOD: --sp; stack[sp - 1] = stack[sp] ? stack[sp - 1] % stack[sp] : 0; break;
        case OP_NEG: stack[sp - 1] = (int32_t)(0u - (uint32_t)stack[sp - 1]); break;
        case OP_AND: --sp; stack[sp - 1] &= stack[sp]; break;
        case OP_OR: --sp; stack[sp - 1] |= stack[sp]; break;
        case OP_XOR: --sp; stack[sp - 1] ^= stack[sp]; break;
        case OP_NOT: stack[sp - 1] = ~stack[sp - 1]; break;
        /* Shift counts are taken modulo 32, so a count of 33 shifts by 1; C leaves shifts of 32 or
           more undefined. */
        case OP_SHL: --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] << (stack[sp] & 31)); break;
        case OP_SHR: --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] >> (stack[sp] & 31)); break;
        /* Shifts the signed value, so the sign is kept under gcc: -8 by 1 gives -4, where OP_SHR
           would bring in a zero bit. */
        case OP_SAR: --sp; stack[sp - 1] >>= (stack[sp] & 31); break;
        case OP_EQ: --sp; stack[sp - 1] = stack[sp - 1] == stack[sp]; break;
        case OP_NE: --sp; stack[sp - 1] = stack[sp - 1] != stack[sp]; break;
        case OP_LT: --sp; stack[sp - 1] = stack[sp - 1] < stack[sp]; break;
        case OP_LE: --sp; stack[sp - 1] = stack[sp - 1] <= stack[sp]; break;
        case OP_GT: --sp; stack[sp - 1] = stack[sp - 1] > stack[sp]; break;
        case OP_GE: --sp; stack[sp - 1] = stack[sp - 1] >= stack[sp]; break;
        case OP_MIN: --sp; if (stack[sp] < stack[sp - 1]) stack[sp - 1] = stack[sp]; break;
        case OP_MAX: --sp; if (stack[sp] > stack[sp - 1]) stack[sp - 1] = stack[sp]; break;
        case OP_ABS: if (stack[sp - 1] < 0) stack[sp - 1] = -stack[sp - 1]; break;
        /* Targets are absolute offsets from the start of the program, low byte first, not
           distances from the jump. */
        case OP_JMP: pc = code[pc] | code[pc + 1] << 8; break;
        /* The condition is popped whether or not the jump is taken; when it is not, pc + 2 steps
           over the unused target. */
        case OP_JZ: a = stack[--sp]; pc = a == 0 ? (uint32_t)(code[pc] | code[pc + 1] << 8) : pc + 2; break;
        case OP_JNZ: a = stack[--sp]; pc = a != 0 ? (uint32_t)(code[pc] | code[pc + 1] << 8) : pc + 2; break;
        case OP_CALL:
            if (cp >= CALL_MAX) return -2000000;
            /* Saves the address after the two operand bytes. Only this address is saved: a
               subroutine shares the stack and locals with its caller, which is how the one in
               k_primes reads n from local 1. */
            calls[cp++] = (uint16_t)(pc + 2);
            pc = code[pc] | code[pc + 1] << 8;
            break;
        case OP_RET:
            if (cp == 0) return -3000000;
            pc = calls[--cp];
            break;
        case OP_LOAD: stack[sp++] = locals[code[pc++] & (LOCALS - 1)]; break;
        case OP_STORE: locals[code[pc++] & (LOCALS - 1)] = stack[--sp]; break;
        case OP_INC: locals[code[pc++] & (LOCALS - 1)] += 1; break;
        case OP_DEC: locals[code[pc++] & (LOCALS - 1)] -= 1; break;
        /* An index at or past nargs pushes 0 instead of reading beyond args. */
        case OP_ARG: a = code[pc++]; stack[sp++] = a < nargs ? args[a] : 0; break;
        case OP_POPCNT:
            u = (uint32_t)stack[sp - 1];
            /* u & (u - 1) clears the lowest set bit, so the loop runs once per set bit: 12 becomes
               8, then 0, and counts 2. */
            for (a = 0; u; u &= u - 1) ++a;
            stack[sp - 1] = a;
            break;
        /* c_mix repeats these steps by hand; a change to the constant or a shift has to be made in
           both. */
        case OP_HASH:
            u = (uint32_t)stack[sp - 1];
            u ^= u >> 16;
            u *= 0x45D9F3Bu;
            u ^= u >> 16;
            stack[sp - 1] = (int32_t)u;
            break;
        case OP_SQR: stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] * (uint32_t)stack[sp - 1]); break;
        /* Copies the top pair, a b to a b a b, the largest growth of any opcode. */
        case OP_DUP2: stack[sp] = stack[sp - 2]; stack[sp + 1] = stack[sp - 1]; sp += 2; break;
        case OP_ROTL:
            --sp;
            a = stack[sp] & 31;
            /* With a count of 0 the right shift is masked to 0 too, and x | x is x; an unmasked 32
               would be an undefined shift. */
            stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] << a | (uint32_t)stack[sp - 1] >> ((32 - a) & 31));
            break;
        case OP_CLAMP:
            /* Takes value, low, high with high on top. After the drop they sit at sp - 1, sp and
               sp + 1; the high bound is applied last, so it wins if the bounds cross. */
            sp -= 2;
            if (stack[sp - 1] < stack[sp]) stack[sp - 1] = stack[sp];
            if (stack[sp - 1] > stack[sp + 1]) stack[sp - 1] = stack[sp + 1];
            break;
        case OP_SIGN: stack[sp - 1] = (stack[sp - 1] > 0) - (stack[sp - 1] < 0); break;
        case OP_NOP: break;
        default:
            return -4000000 - op;
        }
    }
}

/* Emits a jump target low byte first, the order the jump cases read: W(30) gives 30, 0. The
   argument is expanded more than once, so it must have no side effects. */
#define W(v) (uint8_t)(v), (uint8_t)((v) >> 8)
#define I32(v) (uint8_t)(v), (uint8_t)((v) >> 8), (uint8_t)((v) >> 16), (uint8_t)((uint32_t)(v) >> 24)

/* sum of i * i for i < arg0 */
static const uint8_t k_sum_squares[] = {
    OP_PUSH8, 0, OP_STORE, 0,               /* 0: s = 0 */
    OP_PUSH8, 0, OP_STORE, 1,               /* 4: i = 0 */
    OP_LOAD, 1, OP_ARG, 0, OP_LT, OP_JZ, W(30), /* 8 */
    OP_LOAD, 1, OP_SQR, OP_LOAD, 0, OP_ADD, OP_STORE, 0, /* 16 */
    OP_INC, 1, OP_JMP, W(8),                /* 24 */
    OP_NOP, OP_LOAD, 0, OP_HALT,            /* 29 */
};

/* gcd(arg0, arg1) by remainders */
static const uint8_t k_gcd[] = {
    OP_ARG, 0, OP_ABS, OP_ARG, 1, OP_ABS,   /* 0: a b */
    OP_DUP, OP_JZ, W(18),                    /* 6 */
    OP_DUP, OP_ROT, OP_SWAP, OP_MOD, OP_JMP, W(6), /* 10: a b -> b a%b */
    OP_NOP,                                  /* 17 */
    OP_POP, OP_HALT,                         /* 18 */
};

/* fib(arg0) */
static const uint8_t k_fib[] = {
    OP_PUSH8, 0, OP_PUSH8, 1, OP_ARG, 0, OP_STORE, 2,   /* 0: a b, n */
    OP_LOAD, 2, OP_JZ, W(24),                          /* 8 */
    OP_DUP, OP_ROT, OP_ADD, OP_DEC, 2, OP_JMP, W(8),   /* 13: a b -> b a+b */
    OP_NOP, OP_NOP, OP_NOP,                            /* 21 */
    OP_POP, OP_HALT,                                   /* 24 */
};

/* primes below arg0 by trial division, through a subroutine */
static const uint8_t k_primes[] = {
    OP_PUSH8, 0, OP_STORE, 0,                          /* 0: count */
    OP_PUSH8, 2, OP_STORE, 1,                          /* 4: n = 2 */
    OP_LOAD, 1, OP_ARG, 0, OP_LT, OP_JZ, W(30),        /* 8 */
    OP_CALL, W(34),                                    /* 16: is_prime(n) -> 0/1 */
    OP_LOAD, 0, OP_ADD, OP_STORE, 0, OP_INC, 1,        /* 19 */
    OP_JMP, W(8),                                      /* 26 */
    OP_NOP,                                            /* 29 */
    OP_LOAD, 0, OP_HALT, OP_NOP,                       /* 30 */
    /* 34: is_prime: d = 2; while d * d <= n: if n % d == 0 return 0; d++ */
    OP_PUSH8, 2, OP_STORE, 2,                          /* 34 */
    OP_LOAD, 2, OP_SQR, OP_LOAD, 1, OP_LE, OP_JZ, W(63), /* 38 */
    OP_LOAD, 1, OP_LOAD, 2, OP_MOD, OP_JZ, W(66),      /* 47 */
    OP_INC, 2, OP_JMP, W(38),                          /* 55 */
    OP_NOP, OP_NOP, OP_NOP,                            /* 60 */
    OP_PUSH8, 1, OP_RET,                               /* 63 */
    OP_PUSH8, 0, OP_RET,                               /* 66 */
};

/* Collatz steps of arg0 */
static const uint8_t k_collatz[] = {
    OP_PUSH8, 0, OP_STORE, 0, OP_ARG, 0, OP_STORE, 1,  /* 0 */
    OP_LOAD, 1, OP_PUSH8, 1, OP_GT, OP_JZ, W(48),      /* 8: loop */
    OP_INC, 0, OP_LOAD, 1, OP_PUSH8, 1, OP_AND, OP_JZ, W(38), /* 16 */
    OP_LOAD, 1, OP_PUSH8, 3, OP_MUL, OP_PUSH8, 1, OP_ADD, /* 26: odd */
    OP_JMP, W(43), OP_NOP,                             /* 34 */
    OP_LOAD, 1, OP_PUSH8, 1, OP_SHR,                   /* 38: even */
    OP_STORE, 1, OP_JMP, W(8),                         /* 43 */
    OP_LOAD, 0, OP_HALT,                               /* 48 */
};

/* a mix of the rest: hash chains, clamps, rotations, popcounts */
static const uint8_t k_mix[] = {
    OP_ARG, 0, OP_STORE, 0, OP_PUSH8, 16, OP_STORE, 1, /* 0 */
    OP_LOAD, 1, OP_JZ, W(45),                          /* 8: loop */
    OP_LOAD, 0, OP_HASH, OP_DUP, OP_POPCNT, OP_ROTL,   /* 13 */
    OP_PUSH, I32(-100000), OP_PUSH, I32(100000000), OP_CLAMP, /* 19 */
    OP_DUP, OP_SIGN, OP_ADD, OP_PUSH8, 7, OP_XOR,      /* 30 */
    OP_NOT, OP_NEG,                                    /* 36 */
    OP_STORE, 0, OP_DEC, 1, OP_JMP, W(8),              /* 38 */
    OP_LOAD, 0, OP_HALT,                               /* 45 */
};

/* The same computations in C. */
static int32_t c_sum_squares(int32_t n) {
    int32_t s = 0;
    /* The sum wraps in unsigned arithmetic like OP_ADD. For n = 4 it is 0 + 1 + 4 + 9 = 14. */
    for (int32_t i = 0; i < n; ++i) s = (int32_t)((uint32_t)s + (uint32_t)(i * i));
    return s;
}
static int32_t c_gcd(int32_t a, int32_t b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    /* For 12 and 18 the pair goes 18 12, 12 6, 6 0 and the result is 6; a zero b returns a at
       once. */
    while (b) {
        int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}
static int32_t c_fib(int32_t n) {
    int32_t a = 0, b = 1;
    /* n must not be negative, since the loop ends only when the count reaches zero. Five passes
       take a through 1, 1, 2, 3, 5. */
    while (n--) {
        int32_t t = (int32_t)((uint32_t)a + (uint32_t)b);
        a = b;
        b = t;
    }
    return a;
}
static int32_t c_primes(int32_t below) {
    int32_t count = 0;
    for (int32_t n = 2; n < below; ++n) {
        int prime = 1;
        /* A composite n has a divisor no larger than its square root, so the search can stop
           there; for 2 and 3 the loop never runs and they count as primes. With below = 10 the
           count is 4. */
        for (int32_t d = 2; d * d <= n; ++d)
            if (n % d == 0) {
                prime = 0;
                break;
            }
        count += prime;
    }
    return count;
}
static int32_t c_collatz(int32_t n) {
    int32_t steps = 0;
    /* Any n up to 1 takes no steps. Starting from 3 the values are 10, 5, 16, 8, 4, 2, 1, so the
       result is 7. */
    while (n > 1) {
        ++steps;
        n = (n & 1) ? n * 3 + 1 : (int32_t)((uint32_t)n >> 1);
    }
    return steps;
}
/* Follows k_mix operation by operation; because clamp, sign step and xor do not commute, the order
   has to match the byte code. */
static int32_t c_mix(int32_t v) {
    for (int i = 16; i; --i) {
        uint32_t u = (uint32_t)v;
        u ^= u >> 16;
        u *= 0x45D9F3Bu;
        u ^= u >> 16;
        int32_t p = 0;
        for (uint32_t b = u; b; b &= b - 1) ++p;
        /* OP_ROTL masks its count, so a popcount of 32 has to rotate by 0 here as well. */
        p &= 31;
        int32_t c = (int32_t)(u << p | u >> ((32 - p) & 31));
        if (c < -100000) c = -100000;
        if (c > 100000000) c = 100000000;
        c += (c > 0) - (c < 0);
        c ^= 7;
        /* Complement then negate adds one. A value clamped to 100000000 becomes 100000001 by its
           sign, 100000006 by the xor and 100000007 here. */
        v = (int32_t)(0u - ~(uint32_t)c);
    }
    return v;
}

/* Pairs a program with its C counterpart. Arguments are drawn from lo up to lo + span - 1, so span
   must not be zero. */
typedef struct VmCase {
    const uint8_t* code;
    int32_t (*direct)(int32_t, int32_t);
    int32_t lo, span;
} VmCase;

/* These adapters give each C function the two-argument signature that VmCase stores, ignoring b
   where the program reads only its first argument. */
static int32_t d_sum_squares(int32_t a, int32_t b) { (void)b; return c_sum_squares(a); }
static int32_t d_gcd(int32_t a, int32_t b) { return c_gcd(a, b); }
static int32_t d_fib(int32_t a, int32_t b) { (void)b; return c_fib(a); }
static int32_t d_primes(int32_t a, int32_t b) { (void)b; return c_primes(a); }
static int32_t d_collatz(int32_t a, int32_t b) { (void)b; return c_collatz(a); }
static int32_t d_mix(int32_t a, int32_t b) { return c_mix(a ^ b); }

static const VmCase k_cases[] = {
    {k_sum_squares, d_sum_squares, 10, 90},
    {k_gcd, d_gcd, 1000, 90000},
    {k_fib, d_fib, 5, 40},
    {k_primes, d_primes, 40, 200},
    {k_collatz, d_collatz, 3, 2000},
    {k_mix, d_mix, -50000, 100000},
};

/* Runs each program three times on arguments derived from seed and compares it with its C
   counterpart. The same seed repeats the same arguments, results and step total. */
void vm_round(uint32_t seed) {
    uint32_t steps = 0;
    for (uint32_t i = 0; i < sizeof k_cases / sizeof k_cases[0]; ++i) {
        const VmCase* c = &k_cases[i];
        for (int rep = 0; rep < 3; ++rep) {
            seed = seed * 1103515245u + 12345u;
            /* Both arguments come from different shifts of one generator step, since the lowest
               bits of such a generator repeat quickly. For k_fib, 5 plus a remainder below 40
               gives 5 to 44. */
            int32_t args[2] = {c->lo + (int32_t)((seed >> 8) % (uint32_t)c->span),
                               c->lo + (int32_t)((seed >> 4) % (uint32_t)c->span)};
            /* k_mix reads only its first argument while d_mix xors both, so the second must be 0
               for them to agree. */
            if (c->code == k_mix) args[1] = 0;
            int32_t got = vm_run(c->code, args, 2, &steps);
            int32_t want = c->direct(args[0], args[1]);
            /* The id names the program, not the repetition: a mismatch in k_primes, entry 3,
               reports 0x103. */
            check(got == want, 0x100 + i);
            check_mix((uint32_t)got);
        }
    }
    /* The opcode total over all the runs goes into the checksum too, so a changed path shows even
       when the results agree. */
    check_mix(steps);
}

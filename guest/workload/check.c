/* The self-check: each module checks its results against a second way of
   computing them and mixes every result into a running checksum. */
#include "workload.h"

static uint32_t s_sum;
static uint32_t s_failures;
static uint32_t s_first_failure;

void check_init(void) {
    s_sum = 0x811C9DC5u;
    s_failures = 0;
    s_first_failure = 0;
    RESULT_WORDS[0] = RESULT_PASS;
    RESULT_WORDS[1] = 0;
    RESULT_WORDS[2] = 0;
    RESULT_WORDS[3] = 0;
}

void check_mix(uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        s_sum ^= value & 0xFFu;
        s_sum *= 0x01000193u;
        value >>= 8;
    }
}

void check(int ok, uint32_t id) {
    check_mix(id);
    if (ok) return;
    if (s_failures++ == 0) s_first_failure = id;
    RESULT_WORDS[0] = RESULT_FAIL;
    RESULT_WORDS[2] = s_failures;
    RESULT_WORDS[4] = s_first_failure;
}

uint32_t check_sum(void) {
    return s_sum;
}

uint32_t check_failures(void) {
    return s_failures;
}

void check_round_done(void) {
    RESULT_WORDS[1] += 1;
    RESULT_WORDS[3] = s_sum;
}

#include "check.h"

static uint32_t s_run, s_failed, s_first;

void check_eq(uint32_t id, uint32_t got, uint32_t want) {
    ++s_run;
    if (got == want) return;
    if (!s_failed++) s_first = id;
    printf("FAIL %s #%d: got %08X, want %08X\n", g_program, id, got, want);
}

void check(uint32_t id, int ok) {
    check_eq(id, ok != 0, 1);
}

void finish(void) {
    RESULT[1] = s_run;
    RESULT[2] = s_failed;
    RESULT[3] = s_first;
    RESULT[0] = s_failed ? 0 : 0x53534150u; /* "PASS" */
    printf("%s: %d checks, %d failed\n", g_program, s_run, s_failed);
}

void wait_vblanks(uint32_t n) {
    I_MASK |= 1;
    ExitCriticalSection();
    uint32_t start = KERNEL_VBLANKS;
    while (KERNEL_VBLANKS - start < n) {
    }
}

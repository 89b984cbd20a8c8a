#include "check.h"

/* The counts live in the result block, outside the program, so a program
   that loads and runs itself again keeps them. */
#define RUN RESULT[1]
#define FAILED RESULT[2]
#define FIRST RESULT[3]

void check_start(void) {
    RESULT[0] = 0;
    RUN = FAILED = FIRST = 0;
}

void check_eq(uint32_t id, uint32_t got, uint32_t want) {
    RUN = RUN + 1;
    if (got == want) return;
    if (FAILED == 0) FIRST = id;
    FAILED = FAILED + 1;
    printf("FAIL %s #%d: got %08X, want %08X\n", g_program, id, got, want);
}

void check(uint32_t id, int ok) {
    check_eq(id, ok != 0, 1);
}

void finish(void) {
    RESULT[0] = FAILED ? 0 : 0x53534150u; /* "PASS" */
    printf("%s: %d checks, %d failed\n", g_program, RUN, FAILED);
}

void wait_vblanks(uint32_t n) {
    I_MASK |= 1;
    ExitCriticalSection();
    uint32_t start = KERNEL_VBLANKS;
    while (KERNEL_VBLANKS - start < n) {
    }
}

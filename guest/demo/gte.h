/* The geometry coprocessor as the demo drives it: macros (the demo is built
   without inlining) around its registers and commands. Each move into the
   coprocessor is followed by two instructions before a command reads it. */
#pragma once

#include <stdint.h>

#define GTE_CTC(reg, value) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" ::"r"(value))
#define GTE_MTC(reg, value) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" ::"r"(value))
#define GTE_MFC(reg)                                                  \
    ({                                                                \
        uint32_t gte_v_;                                              \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(gte_v_)); \
        gte_v_;                                                       \
    })
/* The vertex at p (x | y << 16, then z) into input vector n. */
#define GTE_LOAD_V(n0, n1, p) \
    __asm__ volatile("lwc2 $" #n0 ", 0(%0)\n\tlwc2 $" #n1 ", 4(%0)\n\tnop\n\tnop" ::"r"(p) : "memory")
#define GTE_LOAD_V0(p) GTE_LOAD_V(0, 1, p)
#define GTE_LOAD_V1(p) GTE_LOAD_V(2, 3, p)
#define GTE_LOAD_V2(p) GTE_LOAD_V(4, 5, p)
/* Screen XY n (0, 1 or 2, oldest first) stored at p. */
#define GTE_STORE_SXY(n, p) __asm__ volatile("swc2 $" #n ", 0(%0)" ::"r"(p) : "memory")
#define GTE_CMD(op) __asm__ volatile("nop\n\tnop\n\tcop2 " #op ::: "memory")
#define GTE_RTPS() GTE_CMD(0x0180001)  /* perspective transformation of V0 */
#define GTE_RTPT() GTE_CMD(0x0280030)  /* of V0, V1 and V2 */
#define GTE_NCLIP() GTE_CMD(0x1400006) /* normal clip of the screen XY fifo */
#define GTE_AVSZ3() GTE_CMD(0x158002D) /* average of SZ1..SZ3 */
#define GTE_AVSZ4() GTE_CMD(0x168002E) /* average of SZ0..SZ3 */

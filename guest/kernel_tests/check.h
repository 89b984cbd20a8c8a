/* Self-checks of the kernel test programs: each check has a number; the
   result block at 0x801FF000 holds "PASS" once every check passed (else 0),
   the checks run, the checks failed and the first failed check's number;
   words 8 and up are the programs' own.
   A failure is also printed on the TTY ("FAIL <program> #<number>: got
   <value>, want <value>"). */
#pragma once

#include <stdint.h>

#include "bios.h"

#define RESULT ((volatile uint32_t*)0x801FF000u)
#define KERNEL_VBLANKS (*(volatile uint32_t*)0x80000500u)
#define I_STAT (*(volatile uint32_t*)0x1F801070u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)

extern const char* g_program;
/* The counts cleared: the first thing a program does. */
void check_start(void);
void check(uint32_t id, int ok);
void check_eq(uint32_t id, uint32_t got, uint32_t want);
/* Writes the result block and prints "<program>: <n> checks, <f> failed". */
void finish(void);
/* The VBlank interrupt on (I_MASK bit 0, SR IEc and IM2), then `n` VBlanks
   counted by the kernel. */
void wait_vblanks(uint32_t n);

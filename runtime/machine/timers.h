// Root counters: three 16-bit counters (system clock, dot clock, horizontal
// blank, system clock / 8) with target and wrap interrupts, advanced lazily
// by the device catch-up and exact at every guest read.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kTimersBase = 0x1F801100,
    kTimersCount = 3,
};

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
// Hands the counters every cycle the catch-up gave them: before something
// they count by (the line length) changes.
void timers_settle(void);
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3]);
void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]);
// Counter `index` as a read would find it; changes nothing, so another
// thread (the freeze watchdog's snapshot) may call it.
uint32_t timers_get_debug(uint32_t index, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* fired);
void timers_tick(int ticks);

#ifdef __cplusplus
}
#endif

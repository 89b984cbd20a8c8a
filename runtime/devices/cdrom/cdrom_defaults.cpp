// Minimal defaults for the CD-ROM pieces that are not built yet. Each one keeps the final
// signature so that its real module replaces it here without touching the controller.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"

// ---- Diagnostics: trace and histories ------------------------------------------------

// Replaced by the 65,536-record trace ring. Weak so that a test can record the trace.
__attribute__((weak)) void trace_cdrom(char kind, uint32_t a, uint32_t b, uint8_t c) {
    (void)kind;
    (void)a;
    (void)b;
    (void)c;
}

// Replaced by the 8,192-record command history ring.
void record_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count) {
    (void)kind;
    (void)cmd;
    (void)params;
    (void)count;
}

// Replaced by the 8,192-record sector history ring.
void record_sector_history(int32_t block, int32_t size, uint8_t mode, uint8_t raw_flag, const uint8_t* data,
                           const CdSectorHeaderRecord* header) {
    (void)block;
    (void)size;
    (void)mode;
    (void)raw_flag;
    (void)data;
    (void)header;
}

// Replaced by the diagnostics rings: each empties its ring and zeroes its counter.
extern "C" void cdrom_debug_clear_trace(void) {}
extern "C" void cdrom_debug_clear_command_history(void) {}
extern "C" void cdrom_debug_clear_sector_history(void) {}

// ---- Save states and rewind ----------------------------------------------------------

// Replaced by the save-state slots: slot names carry no disc suffix yet.
extern "C" __attribute__((weak)) void savestate_set_disc_scope(int number) {
    (void)number;
}

// Replaced by rewind: with no snapshot ring there is nothing to drop.
extern "C" __attribute__((weak)) int psx_rewind_discard_history(void) {
    return 0;
}

// Replaced by the save-state menu.
extern "C" __attribute__((weak)) void psx_savestate_menu_note_slots_changed(void) {}

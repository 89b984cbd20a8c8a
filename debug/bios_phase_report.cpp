/*
 * Prints at most one line to stdout about how the BIOS phase ended, with counts drawn from the
 * interpreter's per-address table. Installing sets a game-entry callback and an atexit callback;
 * both end in print_line, where s_lines lets just the first successful print through. The line is
 * made by sorting table entries into four places and formatting their sums.
 */
#include "debug/bios_phase_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
extern uint64_t s_frame_count;
extern void (*g_fntrace_game_entry_hook)(void);
int fntrace_is_game_started(void);
}

namespace {

constexpr size_t kLineLimit = 383;
// The shell's RAM copy at 0x30000 comes from ROM 0x1FC18000.
constexpr uint32_t kShellRamToRom = 0x1FBE8000u;

bool s_installed = false;
int s_lines = 0;

void print_line(const char* end, bool full) {
    if (s_lines != 0) return;
    BiosPhaseCounts counts;
    if (full) bios_phase_count_table(g_dirty_ram_pc_table, kDirtyPcTableSize, &counts);
    char line[kLineLimit + 2];
    int n = bios_phase_format(line, sizeof line, end, s_frame_count, full ? &counts : nullptr);
    // A line that does not fit is dropped before s_lines moves, so a later call may still print.
    // 383 characters pass; 384 would fit the buffer but are refused.
    if (n < 0 || (size_t)n > kLineLimit) return;
    fprintf(stdout, "%s\n", line);
    fflush(stdout);
    ++s_lines;
}

}  // namespace

extern "C" {

int bios_phase_place(unsigned p) {
    if (p < 0x10000u) return 0;
    if (p >= 0x30000u && p <= 0x5AFFFu) return 1;
    if (p >= 0x5B000u && p <= 0x97FEFu) return 2;
    // Takes the gap from 0x10000 to 0x2FFFF as well as addresses from 0x97FF0 up.
    return 3;
}

void bios_phase_count_table(const DirtyPcEntry* table, size_t count, BiosPhaseCounts* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    if (!table) return;
    for (size_t i = 0; i < count; ++i) {
        const DirtyPcEntry& e = table[i];
        if (e.pc == 0 || e.hits == 0) continue;
        // Drops the top three bits, so 0x80030000 and 0xA0030000 both count as 0x30000.
        uint32_t p = e.pc & 0x1FFFFFFFu;
        int place = bios_phase_place(p);
        // A zero entry count marks the first address of a place; without that test the zeroed
        // minimum would never be replaced. The increment must therefore stay last.
        if (out->entries[place] == 0 || p < out->lowest[place]) out->lowest[place] = p;
        if (out->entries[place] == 0 || p > out->highest[place]) out->highest[place] = p;
        out->hits[place] += e.hits;
        ++out->entries[place];
    }
}

int bios_phase_format(char* buf, size_t size, const char* end, uint64_t frame, const BiosPhaseCounts* c) {
    if (!buf || size == 0) return -1;
    if (!end) end = "?";
    int n;
    if (!c) {
        n = snprintf(buf, size, "quelvaron: bios phase: end=%s frame=%llu", end, (unsigned long long)frame);
    } else {
        char shell_rom[32] = "none";
        // A lowest address of 0x30000 prints as 0x1FC18000. Without shell entries the bounds are
        // just zeros, so "none" stays.
        if (c->entries[1] > 0)
            snprintf(shell_rom, sizeof shell_rom, "0x%08X-0x%08X", c->lowest[1] + kShellRamToRom,
                     c->highest[1] + kShellRamToRom);
        uint64_t total = c->hits[0] + c->hits[1] + c->hits[2] + c->hits[3];
        n = snprintf(buf, size,
                     "quelvaron: bios phase: end=%s frame=%llu disp_interp=%llu kernel=%llu shell=%llu "
                     "shell_tail=%llu other=%llu shell_pcs=%u shell_rom=%s",
                     end, (unsigned long long)frame, (unsigned long long)total, (unsigned long long)c->hits[0],
                     (unsigned long long)c->hits[1], (unsigned long long)c->hits[2], (unsigned long long)c->hits[3],
                     (unsigned)c->entries[1], shell_rom);
    }
    if (n < 0 || (size_t)n >= size) {
        buf[0] = '\0';
        return -1;
    }
    return n;
}

void bios_phase_on_game_entry(void) {
    print_line("game_entry", true);
}

void bios_phase_on_exit(void) {
    // Silent when the entry line was already printed. A started game whose entry line is missing
    // gets the short form without counts.
    if (fntrace_is_game_started())
        print_line("latch_without_entry", false);
    else
        print_line("exit_no_game_entry", true);
}

int bios_phase_report_install(void) {
    if (s_installed) return 0;
    s_installed = true;
    g_fntrace_game_entry_hook = bios_phase_on_game_entry;
    atexit(bios_phase_on_exit);
    return 0;
}

int bios_phase_report_lines(void) {
    return s_lines;
}

}  // extern "C"
